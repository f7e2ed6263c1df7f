// A second process for the tests of record edits between connections: a multi-user session on a
// book file and a local cursor on its Recipes table, driven one command a line from standard input.
// It is spawned (never forked), so its file handle and locks are its own.
//
//   CursorHelper FILE
//       Prints "open", or "error CODE" for an engine error and ends. Then answers each command with
//       one line until its standard input ends:
//         "read ID"    1 when the row of that ID was found and read, else 0
//         "edit"       the cursor's result code of starting an edit of the row read
//         "post MARK"  sets Mark and posts the edit; the result code
//         "cancel"     cancels the edit; "ok"
//         "insert ID"  inserts a row with that ID (and ParentID); the result code
//         "delete"     deletes the row read; the result code
//         "mark"       the Mark of the row read
//         "descr"      the Descr value of the row read, as text on one line
//         "start", "commit"   a transaction of the session; "ok"
//         "locktable"  1 when a shared lock of the whole table was taken (one try), else 0
//         "unlocktable" releases it; "ok"
//         "diebook N"  the process ends at once (exit 9) when the book file is synced for the Nth
//                      time from now (its pages written, its journal not spent yet); "ok"
//         "diejournal N"  the same at the Nth sync of the journal (the book not touched yet); "ok"
//       An engine error that escapes a command prints "error CODE".
// Lock waits pass on a manual clock: a refused lock is answered at once.
// Exit 0, or 3 on bad arguments.
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "RecipesCursorSupport.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace cursor_helper {

// Ends the process at the Nth sync of the file whose path ends in the suffix, before the sync.
struct DieAtSync : IABSFileOpRecorder {
    std::string Suffix;
    int Left = 0;
    void RecordFileOp(const TABSFileOp& op) override {
        const bool match = op.Path.size() >= Suffix.size() && op.Path.compare(op.Path.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
        if (op.Kind == TABSFileOpKind::fokSync && match && --Left == 0) ::_exit(9);
    }
};

} // namespace cursor_helper

int main(int argc, char** argv) {
    if (argc != 2) return 3;
    ManualClock clock;
    ScopedClockOverride useClock(clock);
    TABSLocalSession session;
    TRecipesCursor rc;
    try {
        session.DatabaseName = u"Book";
        session.DatabaseFileName = Utf8ToUtf16(argv[1]);
        session.MultiUser = true;
        session.SessionName = u"Helper";
        session.SetConnected(true);
        rc.Open(&session);
    } catch (const EABSException& e) {
        std::printf("error %d\n", e.NativeError());
        return 0;
    }
    std::printf("open\n");
    std::fflush(stdout);
    cursor_helper::DieAtSync die;
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const int32_t arg = space == std::string::npos ? 0 : std::stoi(line.substr(space + 1));
        try {
            if (command == "read") {
                std::printf("%d\n", rc.Read(arg) ? 1 : 0);
            } else if (command == "edit") {
                std::printf("%d\n", rc.Edit());
            } else if (command == "post") {
                rc.SetInt(rfMark, arg);
                std::printf("%d\n", rc.Post(false));
            } else if (command == "cancel") {
                rc.Cursor.InternalCancel(false);
                std::printf("ok\n");
            } else if (command == "insert") {
                rc.Append();
                rc.SetInt(rfID, arg);
                rc.SetInt(rfParentID, arg);
                std::printf("%d\n", rc.Post(true));
            } else if (command == "delete") {
                std::printf("%d\n", rc.Delete());
            } else if (command == "mark") {
                std::printf("%lld\n", static_cast<long long>(rc.Int(rfMark)));
            } else if (command == "descr") {
                std::printf("%s\n", rc.ReadBlob(rfDescr).c_str());
            } else if (command == "start") {
                session.StartTransaction();
                std::printf("ok\n");
            } else if (command == "locktable") {
                std::printf("%d\n", rc.Cursor.LockTable(TABSLockType::ltS, 1, 0, false) ? 1 : 0);
            } else if (command == "unlocktable") {
                rc.Cursor.UnlockTable(TABSLockType::ltS, false);
                std::printf("ok\n");
            } else if (command == "diebook" || command == "diejournal") {
                die.Suffix = command == "diebook" ? std::string(argv[1]) : std::string(argv[1]) + "-journal";
                die.Left = arg;
                ABSSetFileOpRecorder(&die);
                std::printf("ok\n");
            } else if (command == "commit") {
                session.Commit(false);
                std::printf("ok\n");
            } else {
                std::printf("unknown\n");
            }
        } catch (const EABSException& e) {
            std::printf("error %d\n", e.NativeError());
        }
        std::fflush(stdout);
    }
    return 0;
}
