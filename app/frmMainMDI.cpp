#include "app/frmMainMDI.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QStatusTipEvent>

#include "app/AppIcons.h"
#include "app/AppVersion.h"
#include "app/Config.h"
#include "app/FailureText.h"
#include "app/frmAbout.h"
#include "app/frmBook.h"
#include "app/frmHyperLink.h"
#include "app/frmSearch.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/gui/ContextMenuKey.h"
#include "platform/gui/FindDialog.h"
#include "platform/gui/MRUMenu.h"
#include "platform/gui/MdiWindows.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "platform/gui/TextBoxKeys.h"
#include "platform/gui/WindowPlacement.h"

namespace brimlow {

TBrimlowMainForm* BrimlowMainForm = nullptr;

namespace {

constexpr StringView kPlacementSection = u"BrimlowMainForm";
constexpr StringView kToolBarsSection = u"ToolBars"; // a Boolean per tool bar name: shown

// Why a name given to open is no book file: a folder, or nothing at all.
String NotFoundMessage(const String& FileName) {
    if (DirectoryExists(FileName)) return u"'" + FileName + u"' — это папка, а не файл книги.";
    return u"Файл '" + FileName + u"' не найден.";
}

// Runs the enabling rules once the events that may change what they look at (input, focus, windows
// shown, hidden or activated) have been handled. Not every event dispatcher says when it is about to
// wait (the one of the X11 platform does not), so the rules also run from here.
class TRulesTrigger : public QObject {
public:
    explicit TRulesTrigger(TBrimlowMainForm& form) : QObject(&form), FForm(form) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: case QEvent::FocusIn: case QEvent::FocusOut: case QEvent::Show:
        case QEvent::Hide: case QEvent::WindowActivate: case QEvent::WindowDeactivate: case QEvent::Close:
            if (!FPending) {
                FPending = true;
                QMetaObject::invokeMethod(this, [this] {
                    FPending = false;
                    FForm.UpdateActions();
                }, Qt::QueuedConnection);
            }
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TBrimlowMainForm& FForm;
    bool FPending = false;
};

} // namespace

TBrimlowMainForm::TBrimlowMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("BrimlowMainForm"));
    const QString title = QStringLiteral("Brimlow ") + QLatin1String(kAppVersion);
    // No application display name: the platform would append it to every window and message box title.
    setWindowTitle(title);
    setWindowIcon(ProgramIcon());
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
    CreateContextMenus();
    ConnectEditingCommands();

    StatusBarLabel = new QLabel(this);
    StatusBarLabel->setMinimumHeight(22);
    StatusBarLabel->setTextFormat(Qt::PlainText);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(26);
    statusBar()->addWidget(StatusBarLabel, 1);

    FMRUList.SetText(Config->RecentFiles);
    FMRUList.DropMissing();

    WidenForToolBars();
    RestoreWindowPlacement(Config->IniFile(), kPlacementSection, *this);
    RestoreToolBarsShown();
    BrimlowMainForm = this;
    new TTextBoxKeys(this); // Ctrl+Del in the name box deletes a word, not the recipe
    new TContextMenuKey(this); // Shift+F10 opens the focused control's menu

    // The enabling rules run whenever the event loop is about to wait for events, and after the events
    // that may change their answers.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { UpdateActions(); });
    new TRulesTrigger(*this);
    UpdateActions();
}

TBrimlowMainForm::~TBrimlowMainForm() {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) disconnect(dispatcher, nullptr, this, nullptr);
    CloseAllBookForms();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed book windows
    // A window that refused to close (its item could not be written) goes now, while the recently used
    // files it reports to still exist.
    for (QMdiSubWindow* window : MdiArea->subWindowList()) delete window;
    Config->RecentFiles = FMRUList.Text();
    SaveWindowPlacement(Config->IniFile(), kPlacementSection, *this);
    SaveToolBarsShown();
    Config->Save();
    if (BrimlowMainForm == this) BrimlowMainForm = nullptr;
}

void TBrimlowMainForm::SaveToolBarsShown() {
    for (QToolBar* bar : {TBToolbar1, TBToolbar2})
        if (bar) Config->IniFile().WriteBool(kToolBarsSection, FromQString(bar->objectName()), !bar->isHidden());
}

void TBrimlowMainForm::RestoreToolBarsShown() {
    for (QToolBar* bar : {TBToolbar1, TBToolbar2})
        if (bar) bar->setHidden(!Config->IniFile().ReadBool(kToolBarsSection, FromQString(bar->objectName()), true));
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
    // A book window that runs a long operation, or could not write its item back, stays open: so does
    // the program.
    if (BookForms().empty()) event->accept();
    else event->ignore();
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
    return active && !active->isHidden() ? dynamic_cast<TBookForm*>(active->widget()) : nullptr;
}

void TBrimlowMainForm::AddRecentFile(const String& FileName) { FMRUList.Add(FileName); }

TBookForm* TBrimlowMainForm::CreateBookForm() {
    const bool onlyOne = BookForms().empty();
    auto* form = new TBookForm(this);
    QMdiSubWindow* window = MdiArea->addSubWindow(form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(TreeImage(0));
    if (onlyOne) window->showMaximized();
    else window->show();
    // Painted now: an open or import that follows may run a while before the event loop would paint
    // it, and the window must not show what was there before.
    if (isVisible()) window->repaint();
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
    } catch (const std::exception& e) {
        // A window left without a book (a file of no known format, a book that cannot be read) goes
        // before the message; one that holds what an import converted before it failed stays.
        CloseIfEmpty(form);
        const TFailureText failure = DescribeFailure(e);
        if (failure.Kind == TFailureKind::fkHeldByAnotherProgram)
            ShowErrorDetails(u"Книга \"" + FileName + u"\" открыта другой программой.\rЗакройте её там, чтобы открыть здесь.",
                             failure.Details);
        else
            ShowFailure(u"Не удалось открыть файл \"" + FileName + u"\".", e);
    }
}

void TBrimlowMainForm::CloseIfEmpty(TBookForm* form) {
    if (form->HasBook()) return;
    form->parentWidget()->close();
    WindowActions->UpdateActions();
}

void TBrimlowMainForm::WidenForToolBars() {
    // The first start's size was chosen for other fonts: where a tool bar needs more room, the window
    // widens (as far as the screen allows, moved left if it would leave it).
    int need = 0;
    for (const QToolBar* bar : findChildren<QToolBar*>()) need = std::max(need, bar->sizeHint().width());
    const QRect screen = this->screen()->availableGeometry();
    const int width = std::min(std::max(this->width(), need + 16), screen.width() - 16);
    if (width <= this->width()) return;
    QRect r(geometry().topLeft(), QSize(width, height()));
    if (r.right() > screen.right() - 8) r.moveRight(screen.right() - 8);
    setGeometry(r);
}

void TBrimlowMainForm::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TBrimlowMainForm::MRUListClick(const String& FileName) {
    if (!FileExists(FileName)) {
        ShowError(NotFoundMessage(FileName));
        return;
    }
    LoadFile(FileName);
}

TSearchForm* TBrimlowMainForm::SearchForm() {
    if (!FSearchForm) FSearchForm = new TSearchForm(this);
    return FSearchForm;
}

TLinkForm* TBrimlowMainForm::LinkForm() {
    if (!FLinkForm) FLinkForm = new TLinkForm(this);
    return FLinkForm;
}

TAboutBox* TBrimlowMainForm::AboutBox() {
    if (!FAboutBox) FAboutBox = new TAboutBox(this);
    return FAboutBox;
}

TFindDialog* TBrimlowMainForm::FindDialog() {
    if (!FFindDialog) {
        FFindDialog = new TFindDialog(this);
        FFindDialog->OnFind = [this] { FindDialogFind(); };
    }
    return FFindDialog;
}

} // namespace brimlow
