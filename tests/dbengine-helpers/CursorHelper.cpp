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
//         "stream ID"  inserts rows ID, ID + 1, ... each committed on its own, printing "committed N"
//                      after row N, until it is killed (at most 100,000 rows; a failed insert prints
//                      "code C" and ends the stream)
//       An engine error that escapes a command prints "error CODE".
// Lock waits pass on a manual clock: a refused lock is answered at once.
// Exit 0, or 3 on bad arguments.
#include <cstdio>
#include <iostream>
#include <string>

#include "RecipesCursorSupport.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Clock.h"

using namespace brimlow;
using namespace brimlow::testing;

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
            } else if (command == "stream") {
                for (int32_t id = arg; id < arg + 100000; ++id) {
                    rc.Append();
                    rc.SetInt(rfID, id);
                    rc.SetInt(rfParentID, id);
                    const int32_t code = rc.Post(true);
                    if (code != 0) {
                        std::printf("code %d\n", code);
                        break;
                    }
                    std::printf("committed %d\n", id);
                    std::fflush(stdout);
                }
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
