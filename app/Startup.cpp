#include "app/Startup.h"

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "app/AppVersion.h"
#include "app/Config.h"
#include "app/EngineDialogs.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "platform/core/ScopeGuard.h"
#include "app/frmMainMDI.h"
#include "platform/core/Files.h"
#include "platform/gui/FileAssociation.h"
#include "platform/gui/PictureDecoding.h"
#include "platform/gui/QtString.h"
#include "platform/gui/QtTranslations.h"
#include "platform/gui/SettingsStore.h"
#include "platform/gui/SingleInstance.h"
#include "platform/gui/TerminationSignals.h"
#include "richtext/model/RVItemRegistry.h"

namespace brimlow {

namespace {

// A command-line file as a full path, so that a running copy and the recently used files do not
// depend on this process's working folder.
String AbsolutePath(const String& name) {
    if (name.empty()) return name;
    return FromQString(QFileInfo(ToQString(name)).absoluteFilePath());
}

// Closes the main window as the Exit command does, once the message boxes and dialogs that run have
// been closed (they run under operations that must end first); gives up waiting after `tries` rounds.
void CloseWhenNoDialogRuns(QPointer<TBrimlowMainForm> form, int tries) {
    if (!form) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && tries > 0) {
        modal->close();
        QTimer::singleShot(20, form, [form, tries] { CloseWhenNoDialogRuns(form, tries - 1); });
        return;
    }
    form->close();
}

} // namespace

TBrimlowProgram::TBrimlowProgram() = default;

TBrimlowProgram::~TBrimlowProgram() {
    if (FEngineSupportAddress) ABSSetSupportAddress(*FEngineSupportAddress);
    FSignals.reset();
    FInstanceServer.reset();
    FMainForm.reset();
    FEngineDialogs.reset();
    FTranslations.reset();
    Config.reset();
}

bool TBrimlowProgram::Begin(const std::vector<String>& params) {
    FParams = params;
    if (!FParams.empty()) FParams[0] = AbsolutePath(FParams[0]);
    Config = std::make_unique<TConfig>();
    Config->Load();
    if (!Config->isSingleInstance) return true;
    // A missing file goes to the running copy too, which says so as its Open command would.
    const String path = !FParams.empty() ? FParams[0] : String();
    if (!SendToRunningInstance(DefaultInstanceName(), path)) return true;
    Config.reset();
    return false;
}

void TBrimlowProgram::Start() {
    QApplication::setApplicationName(QStringLiteral("Brimlow"));
    // The standard dialogs in Russian.
    FTranslations = std::make_unique<TRussianTranslations>();
    if (!FTranslations->QtCatalogueLoaded())
        std::fprintf(stderr, "Brimlow: Qt's Russian translations are not installed; Qt's own dialogs speak English\n");

    // The item kinds that stored documents may hold, before any document exists.
    RegisterRVItemTypes();
    // Style sheets open INI files and the user's settings through the settings store.
    InstallIniStoreOpeners();
    // Export draws and encodes pictures through Qt.
    InstallPictureConverter();
    // A repair that fails names the about box's address, the only one the program has.
    FEngineSupportAddress = ABSSetSupportAddress(Utf8ToUtf16(kMakerMail));
    // The engine asks for passwords, repairs and waits through windows from now on.
    FEngineDialogs = std::make_unique<TEngineDialogs>();
    FMainForm = std::make_unique<TBrimlowMainForm>();
    FMainForm->show();

    FInstanceServer = std::make_unique<TSingleInstanceServer>();
    TBrimlowMainForm* form = FMainForm.get();
    FInstanceServer->OnActivate = [form] { form->BringToFront(); };
    FInstanceServer->OnOpenFile = [form](const String& path) { form->LoadFile(path); };
    FInstanceServer->Listen(DefaultInstanceName());
    FSignals = std::make_unique<TTerminationSignals>([form] { CloseWhenNoDialogRuns(form, 50); });

    // Only an installed program associates book files with itself: an entry pointing into a build tree
    // would break when the tree goes.
    const String program = FromQString(QCoreApplication::applicationFilePath());
    if (!RunsFromBuildTree(program)) RegisterFileType(u".qbk", program, u"", 1);
    else std::fprintf(stderr, "Brimlow: started from the build tree; .qbk files are not associated with it\n");

    if (!FParams.empty()) {
        FMainForm->LoadFile(FParams[0]); // a missing file or a folder ends in LoadFile's message
    } else if (Config->isLoadLast && !FMainForm->MRUList().Items().empty()) {
        const String last = FMainForm->MRUList().Items().front();
        if (FileExists(last)) FMainForm->LoadFile(last);
    }
}

int TBrimlowProgram::Run() { return QApplication::exec(); }

void RegisterFileType(StringView Ext, StringView ProgramPath, StringView IconFile, int /*IconIndex*/) {
    String type = String(Ext);
    if (!type.empty() && type.front() == u'.') type.erase(0, 1);
    TFileTypeRegistration r;
    r.Extension = String(Ext);
    r.MimeType = u"application/x-brimlow-" + AsciiLowerCase(type);
    r.Description = u"Книга рецептов Brimlow";
    r.AppName = u"Brimlow";
    r.DesktopId = u"brimlow";
    r.ProgramPath = String(ProgramPath);
    r.Comment = u"Книги рецептов: разделы, рецепты, оформленный текст и рисунки";
    r.Categories = u"Office;";
    r.IconName = IconFile.empty() ? String(u"brimlow") : String(IconFile);
    if (IconFile.empty()) {
        QFile svg(QStringLiteral(":/icons/brimlow.svg"));
        if (svg.open(QIODevice::ReadOnly)) r.IconSvg = svg.readAll().toStdString();
    }
    const String home = UserDataHome();
    if (home.empty()) return;
    WriteFileTypeRegistration(home, r);
    RefreshFileTypeDatabases(home);
}

bool RunsFromBuildTree(StringView programPath) {
#ifdef BRIMLOW_BUILD_DIR
    const String tree = Utf8ToUtf16(BRIMLOW_BUILD_DIR) + u"/";
    return StringView(programPath).substr(0, tree.size()) == tree;
#else
    (void)programPath;
    return false;
#endif
}

int BrimlowMain(int argc, char** argv) {
    // The file dialog's dates and size units in Russian, like the rest of the program.
    UseRussianDatesAndUnits();
    QApplication app(argc, argv);
    // The engine's session list and shared databases live as long as the program; books close before.
    ABSEngineStartup();
    ScopeGuard engineShutdown([] { ABSEngineShutdown(); });
    std::vector<String> params;
    // --quit-after-start: the program starts as usual (the book named after it opened) and closes as
    // the Exit command does once its windows have been painted; start-up is measured with it.
    bool quitAfterStart = false;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--quit-after-start")) quitAfterStart = true;
        else params.push_back(FromQString(args[i]));
    }
    TBrimlowProgram program;
    if (!program.Begin(params)) return 0;
    program.Start();
    if (quitAfterStart) {
        QPointer<TBrimlowMainForm> form = program.MainForm();
        QTimer::singleShot(0, form, [form] {
            form->repaint();
            CloseWhenNoDialogRuns(form, 0);
        });
    }
    return program.Run();
}

} // namespace brimlow
