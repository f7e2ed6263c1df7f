// A second process for the tests of book files shared between processes. It is spawned (never
// forked), so its file handle, locks and session slots are its own.
//
//   BookHelper FILE stream SEED FROM
//       Opens the book single-user and makes the commits FROM, FROM + 1, ... of the seeded commit
//       stream (testing/CommitStream.h), each without a flush, printing "committed N" (N commits done)
//       after each, until it is killed or 10,000 commits are done.
//   BookHelper FILE multi|single [exclusive|readonly] [wait]
//       Opens the book and a cursor on Recipes (exclusive, or asking only to read, when asked). Prints
//       "open readonly 1|0", or "error CODE" for an engine error and ends. Then reads commands, one a line, until its standard
//       input ends:  "count" prints the record count;  "rows" prints it and every row read
//       (testing::BookRowsLine);  "insert ID" inserts a row with that ID and prints "inserted", or
//       "error CODE". Lock waits pass on a manual clock (a refused lock is answered at once), or on the
//       real clock with "wait" (the engine's standard wait, for a test that lets this process wait for
//       a lock another process holds a while).
// Exit 0, or 3 on bad arguments.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Clock.h"
#include "testing/BookFile.h"
#include "testing/CommitStream.h"

using namespace brimlow;

namespace book_helper {

int RunStream(const char* file, uint32_t seed, int32_t from) {
    const testing::CommitStream stream(seed);
    testing::BookRows rows = stream.RowsAfter(from);
    testing::BookFile book(Utf8ToUtf16(file));
    for (int32_t n = from; n < from + 10000; ++n) {
        stream.Commit(n, rows, &book, false);
        std::printf("committed %d\n", n + 1);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace book_helper

int main(int argc, char** argv) {
    using namespace book_helper;
    if (argc < 3) return 3;
    if (std::strcmp(argv[2], "stream") == 0) {
        if (argc < 5) return 3;
        return RunStream(argv[1], static_cast<uint32_t>(std::stoul(argv[3])), std::stoi(argv[4]));
    }
    const bool multi = std::strcmp(argv[2], "multi") == 0;
    const bool exclusive = argc > 3 && std::strcmp(argv[3], "exclusive") == 0;
    const bool readOnly = argc > 3 && std::strcmp(argv[3], "readonly") == 0;
    bool realWaits = false;
    for (int i = 3; i < argc; ++i) realWaits = realWaits || std::strcmp(argv[i], "wait") == 0;
    ManualClock clock;
    std::optional<ScopedClockOverride> useClock;
    if (!realWaits) useClock.emplace(clock);
    std::unique_ptr<testing::BookFile> book;
    try {
        testing::BookOpenOptions options;
        options.MultiUser = multi;
        options.ReadOnly = readOnly;
        book = std::make_unique<testing::BookFile>(Utf8ToUtf16(argv[1]), options, u"");
        book->OpenTable(u"Recipes", exclusive);
    } catch (const EABSException& e) {
        std::printf("error %d\n", e.NativeError());
        std::fflush(stdout);
        return 0;
    }
    std::printf("open readonly %d\n", book->Data().ReadOnly() ? 1 : 0);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        try {
            if (line == "count") {
                std::printf("%lld\n", static_cast<long long>(book->Table().InternalGetRecordCount(&book->Cursor())));
            } else if (line == "rows") {
                const long long count = book->Table().InternalGetRecordCount(&book->Cursor());
                const testing::BookRows rows = testing::ReadBookRows(*book);
                std::printf("%lld %s\n", count, testing::BookRowsLine(rows).c_str());
            } else if (line.rfind("insert ", 0) == 0) {
                testing::BookRecipe r;
                r.ID = std::stoi(line.substr(7));
                r.Name = "from the helper";
                book->Insert(r);
                std::printf("inserted\n");
            }
        } catch (const EABSException& e) {
            std::printf("error %d\n", e.NativeError());
        } catch (const std::exception&) { // refused without an engine error
            std::printf("error 0\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
