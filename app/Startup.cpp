#include "app/Startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

#include "app/Config.h"
#include "app/frmMainMDI.h"
#include "platform/core/Files.h"
#include "platform/gui/FileAssociation.h"
#include "platform/gui/PictureDecoding.h"
#include "platform/gui/QtString.h"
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
    FSignals.reset();
    FInstanceServer.reset();
    FMainForm.reset();
    Config.reset();
}

bool TBrimlowProgram::Begin(const std::vector<String>& params) {
    FParams = params;
    if (!FParams.empty()) FParams[0] = AbsolutePath(FParams[0]);
    Config = std::make_unique<TConfig>();
    Config->Load();
    if (!Config->isSingleInstance) return true;
    const String path = !FParams.empty() && FileExists(FParams[0]) ? FParams[0] : String();
    if (!SendToRunningInstance(DefaultInstanceName(), path)) return true;
    Config.reset();
    return false;
}

void TBrimlowProgram::Start() {
    QApplication::setApplicationName(QStringLiteral("Brimlow"));
    // The standard dialogs in Russian, when the translations are installed.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    // The item kinds that stored documents may hold, before any document exists.
    RegisterRVItemTypes();
    // Style sheets open INI files and the user's settings through the settings store.
    InstallIniStoreOpeners();
    // Export draws and encodes pictures through Qt.
    InstallPictureConverter();
    FMainForm = std::make_unique<TBrimlowMainForm>();
    FMainForm->show();

    FInstanceServer = std::make_unique<TSingleInstanceServer>();
    TBrimlowMainForm* form = FMainForm.get();
    FInstanceServer->OnActivate = [form] { form->BringToFront(); };
    FInstanceServer->OnOpenFile = [form](const String& path) { form->LoadFile(path); };
    FInstanceServer->Listen(DefaultInstanceName());
    FSignals = std::make_unique<TTerminationSignals>([form] { CloseWhenNoDialogRuns(form, 50); });

    RegisterFileType(u".qbk", FromQString(QCoreApplication::applicationFilePath()), u"", 1);

    if (!FParams.empty()) {
        if (FileExists(FParams[0])) FMainForm->LoadFile(FParams[0]);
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
    r.IconFile = String(IconFile);
    const String home = UserDataHome();
    if (home.empty()) return;
    WriteFileTypeRegistration(home, r);
    RefreshFileTypeDatabases(home);
}

int BrimlowMain(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<String> params;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) params.push_back(FromQString(args[i]));
    TBrimlowProgram program;
    if (!program.Begin(params)) return 0;
    program.Start();
    return program.Run();
}

} // namespace brimlow
