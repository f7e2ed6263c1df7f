// Converts one older-format book through the main window with dialogs answered headlessly, for the
// tests that feed it damaged files in a process of its own (allocation limits apply to it alone).
//   app_import_helper OLDFILE NEWBOOK [OLDFILE NEWBOOK ...]
// Each pair in a main window of its own; confirmations are answered Yes, the save dialog with NEWBOOK.
// Reports on stdout, one line each: "message <type> <text>" (line breaks as "|") for every message box,
// then "book <file name of the window>" or "nobook <file name>", and "done" after each pair.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "app/Config.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/model/RVItemRegistry.h"

using namespace brimlow;

namespace import_helper {
void Report(std::string line) {
    for (char& c : line)
        if (c == '\r' || c == '\n') c = '|';
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
const char* TypeName(TMsgDlgType t) {
    switch (t) {
    case TMsgDlgType::mtWarning: return "warning";
    case TMsgDlgType::mtError: return "error";
    case TMsgDlgType::mtInformation: return "information";
    case TMsgDlgType::mtConfirmation: return "confirmation";
    }
    return "?";
}
} // namespace import_helper

int main(int argc, char** argv) {
    using namespace import_helper;
    if (argc < 3 || argc % 2 == 0) {
        std::fputs("usage: app_import_helper OLDFILE NEWBOOK [OLDFILE NEWBOOK ...]\n", stderr);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ABSEngineStartup();
    ScopeGuard engineShutdown([] { ABSEngineShutdown(); });
    RegisterRVItemTypes();
    QTemporaryDir settings;
    Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(settings.filePath(QStringLiteral("settings.ini")))));
    Config->Load();
    ScopeGuard configGone([] { Config.reset(); });
    THeadlessDialogs dialogs;
    dialogs.DefaultAnswer = true;
    dialogs.OnMessage = [](const THeadlessDialogs::TMessage& m) {
        Report(std::string("message ") + TypeName(m.Type) + " " + Utf16ToUtf8(m.Text));
    };
    ScopedDialogProvider scope(dialogs);
    for (int i = 1; i + 1 < argc; i += 2) {
        dialogs.FileNames = {Utf8ToUtf16(argv[i + 1])};
        {
            TBrimlowMainForm main;
            main.LoadFile(Utf8ToUtf16(argv[i]));
            for (TBookForm* form : main.BookForms())
                Report(std::string(form->HasBook() ? "book " : "nobook ") + Utf16ToUtf8(form->FileName()));
        }
        Report("done");
    }
    return 0;
}
