// The book window: its controls, opening a book (format detection, the database road, the ".jcb"
// message), building the tree from the tree query, saving and closing.
#include "app/frmBook.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppIcons.h"
#include "app/BookItem.h"
#include "app/BookTables.h"
#include "app/BookTreeDrag.h"
#include "app/Config.h"
#include "app/EngineDialogs.h"
#include "app/FailureText.h"
#include "app/BookSurvey.h"
#include "app/ItemView.h"
#include "app/RVUtils.h"
#include "app/RepairReport.h"
#include "app/TreePlacement.h"
#include "app/Visual.h"
#include "app/frmMainMDI.h"
#include "app/frmStat.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/dataset/Component.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/TextBoxKeys.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

constexpr const char16_t* kTreeQuery = u"select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode";
constexpr const char kDatabaseSignature[] = "ZIV0EDIRARIDEVUD"; // the first 16 bytes of a database file
constexpr const char16_t* kUnknownFormat = u"Неизвестный формат файла";
constexpr const char16_t* kNoRecipesTable =
    u"Внутренняя ошибка: таблица рецептов не найдена. Обратитесь к разработчикам.";
constexpr const char16_t* kSettingsRecreated =
    u"ВНИМАНИЕ! \rФайл был восстановлен после повреждения! В результате повреждения, возможно, было утеряно "
    u"форматирование в некоторых текстах.";
// A book the engine could open only to read says so in its window's caption and, when it has opened,
// in the status line.
constexpr const char16_t* kReadOnlyCaption = u" (только чтение)";
constexpr const char16_t* kReadOnlyStatus = u"; книга открыта только для чтения: изменения в неё не записываются";
// The tree's change delay: a selection of the user is shown (and the item left written back) once it
// has stayed this long.
constexpr int kTreeChangeDelayMs = 50;
// Draws of a database name before giving up (names are registered per window, so clashes are rare).
constexpr int kDatabaseNameTries = 1000;

// Up to `count` bytes from the start of a regular file, read without blocking on a FIFO or device.
// Raises EFOpenError when the file cannot be opened or is not a regular file.
std::string ReadFileHead(const String& path, size_t count) {
    const std::string name = FileSystemName(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(u"Файл \"" + path + u"\" не удаётся открыть: " + RussianSystemErrorMessage(errno) + u".");
    ScopeGuard closeFile([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw EFOpenError(u"Это не файл книги, а папка или устройство: \"" + path + u"\".");
    std::string head(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, head.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    head.resize(got);
    return head;
}

// A name for a book window's database that no database of the default session has yet.
String FreeDatabaseName() {
    static int next = 0;
    TABSSession* session = Sessions() ? Sessions()->DefaultSession() : nullptr;
    for (int i = 0; i < kDatabaseNameTries; ++i) {
        String name = u"DB" + IntToStr(++next);
        if (!session || !session->FindDatabase(name)) return name;
    }
    throw Exception(u"Нет свободного имени для базы данных книги");
}

// Link targets are the items' tags, kept as strings in every control of the window.
void KeepTagsAsStrings(TCustomRaveDove& control) {
    TRVOptions options = control.Options();
    options.Include(TRVOption::rvoTagsArePChars);
    control.SetOptions(options);
}

void SetupEditor(ZIdodUvezEdit& editor) {
    KeepTagsAsStrings(editor);
    editor.setProperty(kTextBoxProperty, true); // Ctrl+Del deletes a word here, not the recipe
    // Tab types a tab in the text and goes to the next cell in a table.
    editor.SetEditorOptions(TRVEditorOptions{TRVEditorOption::rvoCtrlJumps, TRVEditorOption::rvoWantTabs});
    editor.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                     TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoSaveBinary});
    TRVRTFReaderProperties* rtf = editor.RVData().GetRTFReadProperties();
    rtf->SetUnicodeMode(TRVReaderUnicode::rvruMixed);
    rtf->SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    rtf->SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    rtf->SetUseHypertextStyles(true);
    editor.setEnabled(false);
}

QFont PixelFont(const char* family, int pixels) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TBookForm::TBookForm(TBrimlowMainForm* owner) : FOwner(owner) {
    RVStyle = std::make_unique<TRVStyle>();
    BuildControls();
    BuildSearchPage();
    ConnectPageKeys();
    ConnectPasteEvents();
    DB = std::make_unique<TABSDatabase>();
    DB->SetSessionName(u"Default");
    DB->SetExclusive(false);
    DB->SetMaxConnections(500);
    DB->SetMultiUser(false);
    DB->OnNeedRepair = [this](TComponent*, bool& doRepair) { DBNeedRepair(doRepair); };
    TblRecipes = std::make_unique<TABSTable>();
    TblRecipes->SetTableName(u"Recipes");
    TblSettings = std::make_unique<TABSTable>();
    TblSettings->SetTableName(u"Settings");
    DBQuery = std::make_unique<TABSQuery>();

    SetCaption(u"Новая книга");
    PageControl->setCurrentIndex(0);
    PageControl1->setCurrentIndex(0);
    PageControl->setTabVisible(PageControl->indexOf(TabSearch), false);
    PageControl->setTabVisible(PageControl->indexOf(TabEdit), false);
    // The platform's default text and paragraph styles and one list style of one level.
    RVStyle->ResetTextStyles();
    RVStyle->ResetParaStyles();
    RVStyle->ListStyles().Add().Levels().Add();
    Viewer->SetColor(Config ? Config->BackGround : kDefaultBackGround);
    ApplyAnimationSetting();
    ConnectItemEvents();
    ConnectTreeEvents();
    ConnectLinkEvents();
    ShowCurrent();
}

void TBookForm::BuildControls() {
    MainSplitter = new QSplitter(Qt::Horizontal, this);
    MainSplitter->setHandleWidth(2);
    MainSplitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MainSplitter);

    TreeView = new TBookTreeView(MainSplitter);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setColumnCount(1);
    TreeView->setMinimumWidth(50);
    TreeView->setIndentation(19);
    TreeView->setFont(PixelFont("Verdana", 12));
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setMouseTracking(true); // hot tracking
    TreeView->setUniformRowHeights(true);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (FOwner && FOwner->TreeViewMenu) FOwner->TreeViewMenu->popup(TreeView->viewport()->mapToGlobal(at));
    });
    // The user's selection is followed once it has settled for the tree's change delay (running through
    // the tree with the arrow keys neither shows nor writes back every item on the way); a selection the
    // program makes is followed at once.
    FTreeChangeTimer = new QTimer(this);
    FTreeChangeTimer->setSingleShot(true);
    FTreeChangeTimer->setInterval(kTreeChangeDelayMs);
    connect(FTreeChangeTimer, &QTimer::timeout, this, [this] { FollowTreeSelection(); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] {
        if (Busy()) return;
        if (static_cast<TBookTreeView*>(TreeView)->HandlingUserInput()) FTreeChangeTimer->start();
        else FollowTreeSelection();
    });
    // Section pictures follow the expanded state.
    connect(TreeView, &QTreeWidget::itemExpanded, TreeView->viewport(), qOverload<>(&QWidget::update));
    connect(TreeView, &QTreeWidget::itemCollapsed, TreeView->viewport(), qOverload<>(&QWidget::update));

    PageControl = new QTabWidget(MainSplitter);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setFont(PixelFont("Verdana", 13));
    MainSplitter->setStretchFactor(0, 0);
    MainSplitter->setStretchFactor(1, 1);
    MainSplitter->setSizes({305, 600});

    TabView = new QWidget;
    Viewer = new ZIdodUvez(TabView);
    Viewer->setObjectName(QStringLiteral("Viewer"));
    Viewer->SetStyle(RVStyle.get());
    KeepTagsAsStrings(*Viewer);
    Viewer->setFrameShape(QFrame::NoFrame);
    Viewer->SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                      TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoSaveBinary,
                                      TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles,
                                      TRVFOption::rvfoSaveLayout, TRVFOption::rvfoLoadLayout});
    Viewer->RVData().GetRTFReadProperties()->SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    Viewer->RVData().GetRTFReadProperties()->SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    ViewNotice = new QLabel(TabView);
    ViewNotice->setObjectName(QStringLiteral("ViewNotice"));
    ViewNotice->setTextFormat(Qt::PlainText);
    ViewNotice->setWordWrap(true);
    ViewNotice->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: #5a4000; padding: 4px; "
                                             "border-bottom: 1px solid #d8b84c; }"));
    ViewNotice->hide();
    auto* viewLayout = new QVBoxLayout(TabView);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(0);
    viewLayout->addWidget(ViewNotice);
    viewLayout->addWidget(Viewer);
    PageControl->addTab(TabView, QStringLiteral("Просмотр"));

    TabEdit = new QWidget;
    auto* editLayout = new QVBoxLayout(TabEdit);
    LabelName = new QLabel(QStringLiteral("Название рецепта"), TabEdit);
    Panel1_1 = new QWidget(TabEdit);
    Panel1_1->setObjectName(QStringLiteral("Panel1_1"));
    NameEdit = new QLineEdit(Panel1_1);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    NameEdit->setFont(PixelFont("Tahoma", 19));
    NameEdit->setMaxLength(255);
    NameEdit->setEnabled(false);
    LabelName->setBuddy(NameEdit);
    // The panel is as high as the box; Panel1_1Resize gives the box the panel's width.
    Panel1_1->setFixedHeight(NameEdit->sizeHint().height());
    Panel1_1->installEventFilter(this);
    PageControl1 = new QTabWidget(TabEdit);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    const struct {
        QWidget*& sheet;
        ZIdodUvezEdit*& editor;
        const char* caption;
        const char* name;
    } sheets[] = {{SheetDescr, edDescr, "Описание", "edDescr"},
                  {SheetIngredients, edStruct, "Состав", "edStruct"},
                  {SheetPreparation, edCook, "Приготовление", "edCook"},
                  {SheetComment, edComment, "Примечание", "edComment"}};
    for (const auto& s : sheets) {
        s.sheet = new QWidget;
        s.editor = new ZIdodUvezEdit(s.sheet);
        s.editor->setObjectName(QLatin1String(s.name));
        s.editor->SetStyle(RVStyle.get());
        SetupEditor(*s.editor);
        auto* l = new QVBoxLayout(s.sheet);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(s.editor);
        PageControl1->addTab(s.sheet, QString::fromUtf8(s.caption));
    }
    edComment->SetRVFParaStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
    auto* markRow = new QHBoxLayout;
    Label6 = new QLabel(QStringLiteral("Оценка"), TabEdit);
    MarkCombo = new QComboBox(TabEdit);
    MarkCombo->setObjectName(QStringLiteral("MarkCombo"));
    for (int i = 0; i < kRatingCount; ++i) MarkCombo->addItem(TreeImage(i + 2), ToQString(RatingNames()[static_cast<size_t>(i)]));
    MarkCombo->setEnabled(false);
    Label6->setBuddy(MarkCombo);
    markRow->addWidget(Label6);
    markRow->addWidget(MarkCombo);
    markRow->addStretch(1);
    editLayout->addWidget(LabelName);
    editLayout->addWidget(Panel1_1);
    editLayout->addWidget(PageControl1, 1);
    editLayout->addLayout(markRow);
    PageControl->addTab(TabEdit, QStringLiteral("Редактирование"));

    TabSearch = new QWidget;
    PageControl->addTab(TabSearch, QStringLiteral("Результаты поиска"));

    // The hidden editor shares the style sheet: storing its document stores the book's styles.
    tmpRV = new ZIdodUvezEdit(this);
    tmpRV->setObjectName(QStringLiteral("tmpRV"));
    tmpRV->setVisible(false);
    tmpRV->SetStyle(RVStyle.get());
    tmpRV->SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                     TRVFOption::rvfoIgnoreUnknownPicFmt, TRVFOption::rvfoIgnoreUnknownCtrls,
                                     TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoConvLargeImageIdxToZero,
                                     TRVFOption::rvfoSaveBinary, TRVFOption::rvfoSaveBack, TRVFOption::rvfoLoadBack});
    KeepTagsAsStrings(*tmpRV);
    tmpRV->RVData().GetRTFReadProperties()->SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    tmpRV->RVData().GetRTFReadProperties()->SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    tmpRV->RVData().GetRTFReadProperties()->SetIgnorePictures(false);
}

void TBookForm::FollowTreeSelection() {
    FTreeChangeTimer->stop();
    try {
        TreeViewChanging();
        TreeViewChange();
    } catch (const std::exception& e) {
        ShowFailure(String(), e); // the item stays modified when its write-back failed
    }
}

void TBookForm::FlushTreeChange() {
    if (FTreeChangeTimer->isActive()) FollowTreeSelection();
}

TBookForm::~TBookForm() {
    CloseDatabase();
    // The nodes go before the index that points to them.
    NodeList.Clear();
    TreeView->clear();
    if (!FFileName.empty() && FOwner) FOwner->AddRecentFile(FFileName);
    // The controls share RVStyle: they go before it does.
    delete tmpRV;
    delete MainSplitter;
}

void TBookForm::CloseDatabase() noexcept {
    try {
        DBQuery->Close();
        if (DB->Connected()) DB->Close();
    } catch (...) { // closing cannot be refused; the engine keeps the file consistent
    }
}

// --- opening ----------------------------------------------------------------------------------------

void TBookForm::Open(const String& FileName) {
    if (AsciiUpperCase(ExtractFileExt(FileName)) == u".JCB") {
        ImportJulieCookBook(FileName);
        SetFileName(FileName.substr(0, FileName.size() - 4) + u".qbk");
        return;
    }
    const std::string head = ReadFileHead(FileName, 16);
    if (head == kDatabaseSignature) {
        OpenDBAndLoadData(FileName);
        SetFileName(FileName);
        return;
    }
    if (head.compare(0, 7, kOldBookMagic) == 0 && head.size() >= 7) {
        OpenOldFormat(FileName);
        return;
    }
    throw Exception(kUnknownFormat);
}

void TBookForm::ImportJulieCookBook(const String&) {
    ShowInformation(u"Функция импорта *.jcb не реализована в этой версии...");
}

void TBookForm::DBNeedRepair(bool& doRepair) {
    // The window repairs the book itself (OpenDBAndLoadData): it first reads what the damaged file still
    // shows, so that its report can say what the repair lost.
    FRepairWanted = true;
    doRepair = false;
}

namespace {

// Raised by OpenDB when the engine found that the book needs repair.
class ERepairNeeded : public Exception {
public:
    ERepairNeeded() : Exception(u"Файл книги повреждён, и восстановить его не удалось.") {}
};

// Whether a failure while opening a book is damage that a repair may mend (not a book another program
// holds, nor a reason the system gave, nor the program's own refusal).
bool IsDamage(const std::exception& e) {
    if (dynamic_cast<const ERepairNeeded*>(&e)) return true;
    return (dynamic_cast<const EABSException*>(&e) || dynamic_cast<const EDatabaseError*>(&e)) &&
           DescribeFailure(e).Kind == TFailureKind::fkDamaged;
}

constexpr const char16_t* kNoReadableBook = u"Файл повреждён: книгу из него прочитать не удалось. Файл оставлен как был.";

} // namespace

void TBookForm::OpenDB(const String& FileName) {
    if (DB->Connected()) CloseDatabase();
    FDamageSeen = false;
    if (!FRepair) FDamageBackup.clear();
    FRepairWanted = false;
    const String name = FreeDatabaseName();
    DB->SetDatabaseName(name);
    TblRecipes->SetDatabaseName(name);
    TblSettings->SetDatabaseName(name);
    DB->SetDatabaseFileName(FileName);
    // The engine says whether it could open the file for writing; the components keep what the last
    // file's open told them until they are told otherwise.
    DB->SetReadOnly(false);
    for (TABSDataSet* set : std::initializer_list<TABSDataSet*>{TblRecipes.get(), TblSettings.get(), DBQuery.get()})
        set->SetReadOnly(false);
    {
        // A repair the engine makes while opening without asking (a file of an older version) reports
        // what it lost in the engine's words: kept for the report.
        TRepairLogCatcher catcher;
        DB->Open();
        if (!catcher.Log().empty() && !FRepair) {
            FRepair = std::make_unique<TRepairFacts>();
            FRepair->Log = ParseRepairLog(catcher.Log());
            FRepair->LogText = catcher.Log();
        }
    }
    if (FRepairWanted) throw ERepairNeeded();
    if (!TblRecipes->Exists()) {
        // A repair that kept the book's other table keeps the book: its tree's table is made anew,
        // empty, as a new book has it, and the report says that every item was lost. A repair that kept
        // neither table read nothing of the book.
        if (!FRepair) throw Exception(kNoRecipesTable);
        if (!TblSettings->Exists()) throw Exception(u"Файл повреждён: книгу из него прочитать не удалось.");
        FDamageSeen = true;
        BackupBeforeFirstWrite(); // nothing when a repair kept a copy already
        CreateRecipesTable(*TblRecipes);
        FRepair->RecipesRecreated = true;
    }
    if (!TblSettings->Exists()) {
        FDamageSeen = true;
        BackupBeforeFirstWrite(); // nothing when a repair kept a copy already
        CreateSettingsTable(*TblSettings);
        // After a repair its report says so.
        if (FRepair) FRepair->SettingsRecreated = true;
        else ShowInformation(kSettingsRecreated);
    }
    TblRecipes->Open();
    TblSettings->Open();
}

void TBookForm::RepairBook(const String& FileName) {
    auto facts = std::make_unique<TRepairFacts>();
    facts->Before = SurveyBookFile(FileName);
    try {
        facts->LogText = DB->RepairDatabase(); // a copy of the damaged file first, then the rewrite in place
    } catch (const std::exception& e) {
        const TFailureText failure = DescribeFailure(e);
        if (failure.Kind == TFailureKind::fkSystem || failure.Kind == TFailureKind::fkHeldByAnotherProgram)
            throw Exception(u"Файл книги повреждён, а восстановить его не удалось. " + failure.Reason);
        throw Exception(kNoReadableBook); // the file was not rewritten
    }
    facts->Log = ParseRepairLog(facts->LogText);
    FDamageBackup = facts->Log.Backup; // no second copy before the first write
    FRepair = std::move(facts);
}

void TBookForm::SurveyRepairedBook(const String& FileName) {
    TRepairFacts& facts = *FRepair;
    facts.BookName = ExtractFileName(FileName);
    facts.Tree = FTreeDamage;
    facts.StylesUnreadable = FStylesLost;
    facts.After = SurveyBookTables(*TblRecipes, TblSettings.get(), [this](const RawBytes& bytes) {
        const bool whole = LoadPartIntoControl(*tmpRV, bytes);
        ClearDocument(*tmpRV);
        return whole;
    });
}

void TBookForm::PutDamagedFileBack(const String& FileName) {
    const String backup = FRepair ? FRepair->Log.Backup : String();
    if (!backup.empty() && std::rename(FileSystemName(backup).c_str(), FileSystemName(FileName).c_str()) == 0)
        throw Exception(kNoReadableBook);
    throw Exception(u"Файл повреждён: книгу из него прочитать не удалось." +
                    (backup.empty() ? String() : u" Повреждённый файл сохранён как " + backup + u"."));
}

void TBookForm::ReportRepair() {
    const TRepairReport report = MakeRepairReport(*FRepair);
    const bool warn = report.Lost || !report.Complete || report.StylesUnknown || report.TreeDamaged;
    DialogProvider().ShowDetailedMessage(warn ? TMsgDlgType::mtWarning : TMsgDlgType::mtInformation,
                                         String(), report.Text, FRepair->LogText, nullptr);
}

String TBookForm::LoadingTimeText(uint64_t elapsedMs) {
    String ms = IntToStr(static_cast<int64_t>(elapsedMs % 1000));
    while (ms.size() < 3) ms.insert(ms.begin(), u'0');
    return u"Файл загружен за " + IntToStr(static_cast<int64_t>(elapsedMs / 1000)) + u"." + ms + u" секунд";
}

void TBookForm::LoadBook(const String& FileName) {
    FTreeDamage = TTreeDamage();
    FStylesLost = false;
    OpenDB(FileName);
    SetFileName(FileName);
    DBQuery->SetDatabaseName(DB->DatabaseName());
    DBQuery->SetSQLText(kTreeQuery);
    DBQuery->SetRequestLive(true);
    DBQuery->Open();
    DBQuery->First();
    LoadTree();
    DBQuery->Close();
    // The book always has the style sheet's row; where it is missing or unreadable, the book's
    // formatting is lost and the texts show in the default styles.
    TblSettings->First();
    FStylesLost = TblSettings->IsEmpty() || !LoadFieldToRV(*TblSettings, u"Styles", *tmpRV);
    if (FStylesLost) FDamageSeen = true;
}

void TBookForm::ResetToEmpty() noexcept {
    TreeView->clear();
    NodeList.Clear();
    CloseDatabase();
    FFileName.clear();
    SetCaption(u"Новая книга");
    try {
        ShowCurrent();
    } catch (...) { // nothing is shown
    }
}

void TBookForm::OpenDBAndLoadData(const String& FileName) {
    const TWorkStopwatch work;
    FRepair.reset();
    ScopeGuard forget([this] { FRepair.reset(); });
    try {
        try {
            LoadBook(FileName);
        } catch (const std::exception& e) {
            // A damaged book is repaired (a copy of it kept beside it) and opened again; a book of which
            // nothing can be read is refused and left as it was.
            if (!IsDamage(e) || FRepair) throw;
            ResetToEmpty();
            RepairBook(FileName);
            try {
                LoadBook(FileName);
            } catch (const std::exception&) {
                // Not even the repaired file is a book: the damaged one goes back in its place.
                ResetToEmpty();
                PutDamagedFileBack(FileName);
            }
        }
        if (FRepair) SurveyRepairedBook(FileName);
    } catch (...) {
        // A book that cannot be read whole is not shown in part: the window stays empty and usable,
        // and nothing is written into the file.
        ResetToEmpty();
        throw;
    }
    SelectFirstNode();
    if (FOwner && FOwner->StatusBarLabel)
        FOwner->StatusBarLabel->setText(ToQString(LoadingTimeText(work.ElapsedMs()) +
                                                  (IsReadOnly() ? String(kReadOnlyStatus) : String())));
    if (FRepair) ReportRepair();
    else if (!FTreeDamage.Empty() || FStylesLost)
        ShowWarning(OpenDamageText(ExtractFileName(FileName), FTreeDamage, FStylesLost));
}

void TBookForm::SelectFirstNode() {
    QTreeWidgetItem* first = TreeView->topLevelItem(0);
    if (first) {
        // The change shows it, unless a long operation (an import) is running: its changes are not followed.
        const bool shownByChange = !Busy() && TreeView->currentItem() != first;
        TreeView->setCurrentItem(first);
        if (shownByChange) return;
        first->setSelected(true);
    }
    TreeViewChange();
}

void TBookForm::LoadTree() {
    BeginBusy();
    ScopeGuard endBusy([this] { EndBusy(); });
    TVisual progress(this);
    TVisual* const outer = Visual;
    Visual = &progress;
    ScopeGuard restoreVisual([outer] { Visual = outer; });
    progress.Start(u"Загрузка", u"Открывается \"" + ExtractFileName(FFileName) + u"\"", 0,
                   static_cast<int32_t>(DBQuery->RecordCount()));
    TreeView->setUpdatesEnabled(false);
    ScopeGuard bulkEnd([this] { TreeView->setUpdatesEnabled(true); });
    TField* id = DBQuery->FieldByName(u"ID");
    TField* parentID = DBQuery->FieldByName(u"ParentID");
    TField* itemType = DBQuery->FieldByName(u"ItemType");
    TField* mark = DBQuery->FieldByName(u"Mark");
    TField* name = DBQuery->FieldByName(u"Name");
    // Every row is read first: over damaged rows a parent may come after its children.
    std::vector<TTreeRow> rows;
    std::vector<std::unique_ptr<TTreeNode>> nodes;
    while (!DBQuery->Eof()) {
        // A stored kind other than recipe is taken for a section, as the view treats it.
        const TBookItemType type = itemType->AsInteger() == static_cast<int>(TBookItemType::biRecipe)
                                       ? TBookItemType::biRecipe
                                       : TBookItemType::biSection;
        rows.push_back({id->AsInteger(), parentID->AsInteger(), type == TBookItemType::biSection});
        nodes.push_back(MakeTreeNode(rows.back().ID, rows.back().ParentID, name->AsString(),
                                     static_cast<int16_t>(mark->AsInteger()), type));
        DBQuery->Next();
        progress.NextVisual();
    }
    const TTreePlan plan = PlanTree(rows);
    for (size_t r = 0; r < rows.size(); ++r) NodeList.AddNode(nodes[r].get(), rows[r].ID);
    std::vector<TTreeNode*> placed(rows.size());
    auto place = [&](int r, TTreeNode* parent) {
        placed[static_cast<size_t>(r)] = nodes[static_cast<size_t>(r)].get();
        if (parent) parent->addChild(nodes[static_cast<size_t>(r)].release());
        else TreeView->addTopLevelItem(nodes[static_cast<size_t>(r)].release());
    };
    for (int r : plan.TopLevel) place(r, nullptr);
    // Parents before their children: a row's children are placed once the row itself is.
    for (size_t k = 0; k < plan.TopLevel.size(); ++k) {
        std::vector<int> pending{plan.TopLevel[k]};
        while (!pending.empty()) {
            const int r = pending.back();
            pending.pop_back();
            for (int c : plan.Children[static_cast<size_t>(r)]) {
                place(c, placed[static_cast<size_t>(r)]);
                pending.push_back(c);
            }
        }
    }
    // The rows placed otherwise than they say are named when the book has opened.
    for (size_t r = 0; r < rows.size(); ++r) {
        const String text = FromQString(placed[r]->text(0));
        switch (plan.How[r]) {
        case TTreePlacement::tpInOrder: break;
        case TTreePlacement::tpParentReadLater: FTreeDamage.ParentReadLater.push_back(text); break;
        case TTreePlacement::tpNoSection: FTreeDamage.NoSection.push_back(text); break;
        case TTreePlacement::tpCircle: FTreeDamage.Circle.push_back(text); break;
        }
    }
    if (!FTreeDamage.Empty()) FDamageSeen = true; // a copy of the book before its first change
    progress.Stop();
}

void TBookForm::BeginBusy() {
    // The tree's selection and the edit page stay as they are while the operation walks the rows.
    if (FBusy++ == 0) {
        TreeView->setEnabled(false);
        TabEdit->setEnabled(false);
    }
    if (FOwner) FOwner->UpdateActions();
}

void TBookForm::EndBusy() {
    if (--FBusy == 0) {
        TreeView->setEnabled(true);
        TabEdit->setEnabled(true);
    }
    if (FOwner) FOwner->UpdateActions();
    if (FBusy == 0 && FCloseDeferred) {
        FCloseDeferred = false;
        // Closed once the operation has returned all the way: the window is never freed under it.
        QMetaObject::invokeMethod(this, [this] { (parentWidget() ? parentWidget() : this)->close(); }, Qt::QueuedConnection);
    }
}

bool TBookForm::HasBook() const { return DB->Connected(); }

// --- the tree ---------------------------------------------------------------------------------------

TTreeNode* TBookForm::Selected() const { return AsNode(TreeView->currentItem()); }

TTreeNode* TBookForm::FindNodeByID(int32_t ID) {
    if (ID == 0) return nullptr;
    int index = 0;
    TTreeNode* node = nullptr;
    if (NodeList.GetNodeByID(ID, index, node)) return node;
    // Not indexed: look through the whole tree (and index what is found).
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it) {
        TTreeNode* candidate = AsNode(*it);
        if (candidate->Data() && candidate->Data()->ID == ID) {
            node = candidate;
            NodeList.AddNode(node, ID);
        }
    }
    return node;
}

std::unique_ptr<TTreeNode> TBookForm::MakeTreeNode(int32_t ID, int32_t ParentID, const String& Name, int16_t Mark,
                                                    TBookItemType ItemType) {
    auto data = std::make_unique<TNodeData>();
    data->ItemType = ItemType;
    data->ID = ID;
    data->ParentID = ParentID;
    data->Mark = Mark;
    auto node = std::make_unique<TTreeNode>(std::move(data));
    node->setText(0, ToQString(Name));
    return node;
}

TTreeNode* TBookForm::AddTreeNode(int32_t ID, int32_t ParentID, const String& Name, int16_t Mark, TBookItemType ItemType) {
    TTreeNode* node = MakeTreeNode(ID, ParentID, Name, Mark, ItemType).release();
    // A parent that is missing, or is a recipe (which has no children), leaves the node at the top.
    // Every node enters NodeList as it is made, so the index alone answers here (a look through the
    // whole tree per row without parent would make a damaged book slow to open).
    int index = 0;
    TTreeNode* parent = nullptr;
    if (ParentID != 0) NodeList.GetNodeByID(ParentID, index, parent);
    if (parent && parent->Data() && parent->Data()->ItemType == TBookItemType::biSection) parent->addChild(node);
    else TreeView->addTopLevelItem(node);
    NodeList.AddNode(node, ID);
    return node;
}

void TBookForm::GetSectionName(const TTreeNode* Node, String& Name) const {
    Name.clear();
    if (!Node) return;
    for (const QTreeWidgetItem* p = Node->parent(); p; p = p->parent())
        Name = Name.empty() ? FromQString(p->text(0)) : FromQString(p->text(0)) + u" \\ " + Name;
}

// --- saving and closing -----------------------------------------------------------------------------

void TBookForm::Save() {
    if (!DB->Connected()) return;
    SaveCurrent();
    DB->FlushBuffers();
    // Commits may wait in the engine's redo log beside the book: written back into the book file and
    // synced, so that the file alone (copied, backed up, mailed) holds everything saved.
    DB->Checkpoint();
    isModified = false;
}

void TBookForm::SetFileName(const String& Name) {
    FFileName = Name;
    SetCaption(ExtractFileName(Name) + (IsReadOnly() ? String(kReadOnlyCaption) : String()));
}

bool TBookForm::IsReadOnly() const { return DB->Connected() && DB->ReadOnly(); }

void TBookForm::SetCaption(const String& Text) {
    // "[*]" would be taken for the modified mark; doubled, it stands for itself.
    setWindowTitle(ToQString(Text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void TBookForm::closeEvent(QCloseEvent* event) {
    if (Busy()) {
        // Refused now, done once the running operation ends.
        FCloseDeferred = true;
        event->ignore();
        return;
    }
    FTreeChangeTimer->stop(); // the shown item is the one written back
    if (isModified && DB->Connected()) {
        try {
            SaveCurrent();
        } catch (const std::exception& e) {
            // The item could not be written: the window stays so that nothing typed is lost. A book open
            // only to read never takes the change: the user may close it without.
            const bool readOnly = DescribeFailure(e).Kind == TFailureKind::fkReadOnly;
            if (!readOnly) ShowFailure(String(), e);
            if (!readOnly || !AskConfirmation(u"Книга «" + ExtractFileName(FFileName) + u"» открыта только для "
                                              u"чтения, и изменения в неё не записываются.\rЗакрыть её без этих изменений?")) {
                event->ignore();
                return;
            }
        }
    }
    CloseDatabase();
    event->accept();
}

} // namespace brimlow
