// A second process for the page-store tests. It is spawned (never forked), so its locks are its own.
//
//   PageStoreHelper connect FILE multi|single
//       Opens the database and connects one session. Prints "slot N" (multi-user) or "single 1|0"
//       (whether the single-user connection was had), then "readonly 1|0" and "ready"; keeps the
//       connection until its standard input ends, then disconnects.
//   PageStoreHelper trylocks FILE LOCKSPAGE SESSION
//       Opens the database multi-user and asks, as session SESSION and with a single try each, for
//       every table lock type ltIS .. ltX on the table whose locks file starts at LOCKSPAGE, releasing
//       each granted lock at once. Prints one character per type: 1 granted, 0 refused.
// Exit 0 on success, 3 on bad arguments or an engine error (its message on standard error).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSSystemFiles.h"
#include "dbengine/storage/ABSTableLockManager.h"
#include "platform/core/Files.h"

using namespace brimlow;

namespace page_store_helper {

void WaitForEndOfInput() {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

int Connect(const String& file, bool multiUser) {
    TABSDiskPageManager pm;
    bool readOnly = false, repair = false;
    pm.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multiUser);
    TABSSystemDirectory directory(pm);
    directory.LoadDirectory();
    TABSActiveSessionsFile sessions(pm);
    sessions.OpenFile(directory.GetFileFirstPageNo(TABSDBFileType::dbftActiveSessionsList));
    bool single = false;
    int32_t slot = 0;
    if (multiUser) {
        slot = sessions.MultiUserConnect();
        std::printf("slot %d\n", slot);
    } else {
        single = sessions.SingleUserConnect();
        if (!single) readOnly = true; // the connection is refused: the database is used read-only
        std::printf("single %d\n", single ? 1 : 0);
    }
    std::printf("readonly %d\nready\n", readOnly ? 1 : 0);
    std::fflush(stdout);
    WaitForEndOfInput();
    if (multiUser) sessions.MultiUserDisconnect(slot);
    if (single) sessions.SingleUserDisconnect();
    return 0;
}

int TryLocks(const String& file, int32_t locksPage, int32_t session) {
    TABSDiskPageManager pm;
    bool readOnly = false, repair = false, multiUser = true;
    pm.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multiUser);
    TABSTableLocksFile locks(pm);
    locks.OpenFile(locksPage);
    TABSDatabaseTableLockManager manager(locks.MaxSessionCount(), pm);
    std::string answer;
    for (int t = 0; t < kLockTypeCount; ++t) {
        const auto type = static_cast<TABSLockType>(t);
        const bool granted = manager.LockTable(session, type, locks, 1, 0);
        if (granted) manager.UnlockTable(session, type, locks);
        answer += granted ? '1' : '0';
    }
    std::printf("%s\n", answer.c_str());
    return 0;
}

} // namespace page_store_helper

int main(int argc, char** argv) {
    using namespace page_store_helper;
    try {
        if (argc == 4 && std::strcmp(argv[1], "connect") == 0)
            return Connect(FromFileSystemName(argv[2]), std::strcmp(argv[3], "multi") == 0);
        if (argc == 5 && std::strcmp(argv[1], "trylocks") == 0)
            return TryLocks(FromFileSystemName(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 3;
}
