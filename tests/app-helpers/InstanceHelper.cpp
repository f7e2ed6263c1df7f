// The program's start-up as the real program runs it, with dialogs answered headlessly. Reports on
// stdout, one line each: "message <text>" for every message box, "handed-over" when a running copy
// took the start over, "ready" once started, "book <file>" for every book window that appears. SIGTERM
// closes the main window (which saves the settings), as in the program.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <set>

#include "app/Startup.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"

using namespace brimlow;

namespace instance_helper {
void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
} // namespace instance_helper

int main(int argc, char** argv) {
    using namespace instance_helper;
    QApplication app(argc, argv);
    ABSEngineStartup();
    // Shut down after everything below (book windows close their databases first).
    ScopeGuard engineShutdown([] { ABSEngineShutdown(); });
    THeadlessDialogs dialogs;
    dialogs.OnMessage = [](const THeadlessDialogs::TMessage& m) { Report("message " + Utf16ToUtf8(m.Text)); };
    ScopedDialogProvider scope(dialogs);

    std::vector<String> params;
    for (int i = 1; i < argc; ++i) params.push_back(Utf8ToUtf16(argv[i]));
    TBrimlowProgram program;
    if (!program.Begin(params)) {
        Report("handed-over");
        return 0;
    }
    program.Start();
    Report("ready");

    std::set<String> reported;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!program.MainForm()) return;
        for (TBookForm* form : program.MainForm()->BookForms())
            if (reported.insert(form->FileName()).second) Report("book " + Utf16ToUtf8(form->FileName()));
    });
    poll.start(10);
    return program.Run();
}
