#include "app/frmMainMDI.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/AppVersion.h"
#include "app/Config.h"
#include "app/frmBook.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/gui/MRUMenu.h"
#include "platform/gui/MdiWindows.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "platform/gui/WindowPlacement.h"

namespace brimlow {

TBrimlowMainForm* BrimlowMainForm = nullptr;
const char* const kMakerSite = "https://fennimar.example";
const char* const kMakerHost = "fennimar.example";

namespace {

constexpr StringView kPlacementSection = u"BrimlowMainForm";

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QAction* MakeAction(QObject* owner, const char* caption, const char* hint, const QKeySequence& shortcut = {}) {
    auto* a = new QAction(Q(caption), owner);
    if (hint[0] != '\0') {
        a->setStatusTip(Q(hint));
        a->setToolTip(Q(hint));
    }
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

// Creates an empty book file; true when the file exists afterwards. Book files are made with the book
// file schema; until then this says so and creates nothing.
bool CreateNewBook(const String&) {
    ShowInformation(u"Создание новых книг появится в следующей версии программы.");
    return false;
}

String NotFoundMessage(const String& FileName) { return u"Файл '" + FileName + u"' не найден."; }

} // namespace

TBrimlowMainForm::TBrimlowMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("BrimlowMainForm"));
    const QString title = QStringLiteral("Brimlow ") + QLatin1String(kAppVersion);
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setGeometry(340, 119, 856, 561);

    MdiArea = new QMdiArea(this);
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(MdiArea);

    OpenDialog.Kind = TFileDialog::TKind::Open;
    OpenDialog.Filter = u"Все известные форматы|*.qbk;*.jcb|Brimlow (*.qbk)|*.qbk|"
                        u"Julie CookBook (*.jcb)|*.jcb|Все файлы (*.*)|*.*";
    SaveDialog.Kind = TFileDialog::TKind::Save;
    SaveDialog.Title = u"Сохранить как...";
    SaveDialog.OverwritePrompt = true;

    FMRUMenu = new TMRUMenu(FMRUList, this);
    FMRUMenu->OnClick = [this](const String& name) { MRUListClick(name); };

    CreateActions();
    CreateMenus();
    CreateToolBars();

    StatusBarLabel = new QLabel(this);
    StatusBarLabel->setMinimumHeight(22);
    StatusBarLabel->setTextFormat(Qt::PlainText);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(26);
    statusBar()->addWidget(StatusBarLabel, 1);

    FMRUList.SetText(Config->RecentFiles);
    FMRUList.DropMissing();

    RestoreWindowPlacement(Config->IniFile(), kPlacementSection, *this);
    BrimlowMainForm = this;
}

TBrimlowMainForm::~TBrimlowMainForm() {
    CloseAllBookForms();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed book windows
    Config->RecentFiles = FMRUList.Text();
    SaveWindowPlacement(Config->IniFile(), kPlacementSection, *this);
    Config->Save();
    if (BrimlowMainForm == this) BrimlowMainForm = nullptr;
}

void TBrimlowMainForm::CreateActions() {
    actFileNew = MakeAction(this, "Новый", "Создать новый файл", QKeySequence(Qt::CTRL | Qt::Key_N));
    actFileNew->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    actFileOpen = MakeAction(this, "Открыть...", "Открыть существующий файл", QKeySequence(Qt::CTRL | Qt::Key_O));
    actFileOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    actPrintSetup = MakeAction(this, "Параметры печати...", "настройка параметров печати");
    actFileExit = MakeAction(this, "Выход", "Выйти из программы", QKeySequence(Qt::ALT | Qt::Key_X));
    actSetup = MakeAction(this, "Настройки...", "", QKeySequence(Qt::Key_F9));
    actSetup->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    actCloseAll = MakeAction(this, "Закрыть все", "");
    actAbout = MakeAction(this, "О программе...", "");
    actAbout->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    const std::string site = std::string("Перейти на сайт \"Fennimar\" (") + kMakerHost + ")";
    actFennimarLink = MakeAction(this, site.c_str(), site.c_str());
    actFennimarLink->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));

    connect(actFileNew, &QAction::triggered, this, [this] { actFileNewClick(); });
    connect(actFileOpen, &QAction::triggered, this, [this] { actFileOpenClick(); });
    connect(actPrintSetup, &QAction::triggered, this, [this] { actPrintSetupClick(); });
    connect(actFileExit, &QAction::triggered, this, [this] { close(); });
    connect(actSetup, &QAction::triggered, this, [this] { actSetupClick(); });
    connect(actCloseAll, &QAction::triggered, this, [this] { actCloseAllClick(); });
    connect(actAbout, &QAction::triggered, this, [this] { actAboutClick(); });
    connect(actFennimarLink, &QAction::triggered, this, [this] { actFennimarLinkClick(); });

    WindowActions = new TMdiWindows(MdiArea, this);
    WindowActions->Close->setText(Q("Закрыть"));
    WindowActions->Close->setStatusTip(Q("Закрыть окно"));
    WindowActions->Close->setToolTip(Q("Закрыть окно"));
    WindowActions->Cascade->setText(Q("Каскад"));
    WindowActions->TileHorizontal->setText(Q("Черепица горизонтально"));
    WindowActions->TileVertical->setText(Q("Черепица вертикально"));
    WindowActions->MinimizeAll->setText(Q("Минимизировать все"));
    WindowActions->Arrange->setText(Q("Упорядочить"));
}

void TBrimlowMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    bar->setFont(font);

    FileMenu = bar->addMenu(Q("Файл"));
    FileMenu->addAction(actFileNew);
    FileMenu->addAction(actFileOpen);
    FileMenu->addSeparator();
    FileMenu->addAction(actPrintSetup);
    FileMenu->addSeparator();
    FileMenu->addAction(actFileExit);
    FileMenu->addSeparator();
    FMRUMenu->Attach(FileMenu);

    RecipeMenu = bar->addMenu(Q("Рецепт"));
    ViewMenu = bar->addMenu(Q("Вид"));
    EditMenu = bar->addMenu(Q("Правка"));
    FormatMenu = bar->addMenu(Q("Формат"));
    InsertMenu = bar->addMenu(Q("Вставка"));

    ServiceMenu = bar->addMenu(Q("Сервис"));
    ServiceMenu->addAction(actSetup);

    WindowMenu = bar->addMenu(Q("Окно"));
    WindowMenu->addAction(WindowActions->Close);
    WindowMenu->addAction(WindowActions->Cascade);
    WindowMenu->addAction(WindowActions->TileHorizontal);
    WindowMenu->addAction(WindowActions->TileVertical);
    WindowMenu->addAction(WindowActions->MinimizeAll);
    WindowMenu->addAction(WindowActions->Arrange);
    WindowMenu->addSeparator();
    WindowMenu->addAction(actCloseAll);
    WindowMenu->addSeparator();
    WindowActions->AttachWindowList(WindowMenu);

    HelpMenu = bar->addMenu(QStringLiteral("?"));
    HelpMenu->addAction(actAbout);
    UpdateMenuVisibility();
}

void TBrimlowMainForm::UpdateMenuVisibility() {
    for (QMenu* m : {FileMenu, RecipeMenu, ViewMenu, EditMenu, FormatMenu, InsertMenu, ServiceMenu, WindowMenu,
                     HelpMenu})
        m->menuAction()->setVisible(!m->actions().isEmpty());
}

void TBrimlowMainForm::CreateToolBars() {
    TBToolbar1 = new QToolBar(QStringLiteral("Toolbar1"), this);
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    addToolBar(Qt::TopToolBarArea, TBToolbar1);
    TBToolbar1->addAction(actFileNew);
    auto* openButton = new QToolButton(TBToolbar1);
    openButton->setDefaultAction(actFileOpen);
    auto* recentMenu = new QMenu(openButton);
    FMRUMenu->Attach(recentMenu);
    openButton->setMenu(recentMenu);
    openButton->setPopupMode(QToolButton::MenuButtonPopup);
    TBToolbar1->addWidget(openButton);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(actSetup);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(actFennimarLink);
    TBToolbar1->addAction(actAbout);

    addToolBarBreak(Qt::TopToolBarArea);
    TBToolbar2 = new QToolBar(QStringLiteral("Toolbar2"), this);
    TBToolbar2->setObjectName(QStringLiteral("TBToolbar2"));
    addToolBar(Qt::TopToolBarArea, TBToolbar2);
    // The font boxes follow the focused editor; they stay disabled while there is none.
    cbFontName = new QComboBox(TBToolbar2);
    cbFontName->setFixedWidth(145);
    cbFontName->setEditable(true);
    cbFontName->setEnabled(false);
    TBToolbar2->addWidget(cbFontName);
    cbFontSize = new QComboBox(TBToolbar2);
    cbFontSize->setFixedWidth(55);
    cbFontSize->setEditable(true);
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        cbFontSize->addItem(QString::number(size));
    cbFontSize->setCurrentIndex(-1);
    cbFontSize->setEnabled(false);
    TBToolbar2->addWidget(cbFontSize);
}

bool TBrimlowMainForm::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        StatusBarLabel->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TBrimlowMainForm::closeEvent(QCloseEvent* event) {
    CloseAllBookForms();
    event->accept();
}

std::vector<TBookForm*> TBrimlowMainForm::BookForms() const {
    std::vector<TBookForm*> forms;
    const QList<QMdiSubWindow*> windows = MdiArea->subWindowList(QMdiArea::StackingOrder);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if ((*it)->isHidden()) continue; // closed, waiting to be freed
        if (auto* form = dynamic_cast<TBookForm*>((*it)->widget())) forms.push_back(form);
    }
    return forms;
}

TBookForm* TBrimlowMainForm::ActiveBookForm() const {
    QMdiSubWindow* active = MdiArea->activeSubWindow();
    return active ? dynamic_cast<TBookForm*>(active->widget()) : nullptr;
}

void TBrimlowMainForm::AddRecentFile(const String& FileName) { FMRUList.Add(FileName); }

TBookForm* TBrimlowMainForm::CreateBookForm() {
    const bool onlyOne = BookForms().empty();
    auto* form = new TBookForm(this);
    QMdiSubWindow* window = MdiArea->addSubWindow(form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(style()->standardIcon(QStyle::SP_FileIcon));
    if (onlyOne) window->showMaximized();
    else window->show();
    WindowActions->UpdateActions();
    return form;
}

void TBrimlowMainForm::CloseAllBookForms() {
    // Each closed window is freed once the current event has been handled (never under a method of
    // its own that is still running); freeing puts its file back in the recently used files.
    for (TBookForm* form : BookForms()) form->parentWidget()->close();
    WindowActions->UpdateActions();
}

bool TBrimlowMainForm::IsFileOpen(const String& FileName) {
    for (TBookForm* form : BookForms()) {
        if (!SameFileOrName(form->FileName(), FileName)) continue;
        ShowInformation(u"Файл " + FileName + u" уже открыт!");
        auto* window = static_cast<QMdiSubWindow*>(form->parentWidget());
        if (window->isMinimized()) window->showNormal();
        MdiArea->setActiveSubWindow(window);
        return true;
    }
    return false;
}

void TBrimlowMainForm::LoadFile(const String& FileName) {
    if (IsFileOpen(FileName)) return;
    if (!FileExists(FileName)) {
        ShowError(NotFoundMessage(FileName));
        return;
    }
    TBookForm* form = CreateBookForm();
    try {
        form->Open(FileName);
        FMRUList.Remove(FileName);
    } catch (const Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(Utf8ToUtf16(e.what()));
    }
}

void TBrimlowMainForm::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TBrimlowMainForm::actFileNewClick() {
    SaveDialog.Filter = u"Brimlow (*.qbk)|*.qbk|Все файлы|*.*";
    SaveDialog.FileName = u"Новая книга";
    if (!SaveDialog.Execute(this)) return;
    String name = SaveDialog.FileName;
    if (ExtractFileExt(name).empty()) name += u".qbk";
    if (!CreateNewBook(name)) return;
    try {
        CreateBookForm()->OpenDBAndLoadData(name);
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
}

void TBrimlowMainForm::actFileOpenClick() {
    OpenDialog.FileName.clear();
    if (OpenDialog.Execute(this) && !IsFileOpen(OpenDialog.FileName)) LoadFile(OpenDialog.FileName);
}

void TBrimlowMainForm::MRUListClick(const String& FileName) {
    if (!FileExists(FileName)) {
        ShowError(NotFoundMessage(FileName));
        return;
    }
    LoadFile(FileName);
}

void TBrimlowMainForm::actCloseAllClick() { CloseAllBookForms(); }

void TBrimlowMainForm::actSetupClick() {
    // The settings dialog tells every book window when it was confirmed (OnConfigChanged).
    ShowInformation(u"Окно настроек появится в следующей версии программы.");
}

void TBrimlowMainForm::actAboutClick() { ShowInformation(u"Brimlow " + S(kAppVersion)); }

void TBrimlowMainForm::actPrintSetupClick() {
    if (!FPrinter) FPrinter = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(FPrinter.get(), this);
    dialog.exec();
}

void TBrimlowMainForm::actFennimarLinkClick() {
    QDesktopServices::openUrl(QUrl(QLatin1String(kMakerSite) + QStringLiteral("/?frombl") + QLatin1String(kAppVersion)));
}

} // namespace brimlow
