// A second process for the file-lock tests: opens a file through TFileHandle and reports, by its exit
// code, whether an open, a lock or a lock test succeeded. It is spawned (never forked) by the tests, so
// it owns its own open file descriptions.
//
//   FileLockHelper open|lock|test|hold <path> <access r|w|rw> <share x|dw|dr|dn> [offset length]
//
//   open  exit 0 when the open is admitted
//   lock  opens, then exit 0 when LockRange(offset, length) succeeds
//   test  opens, then exit 0 when IsRangeLocked(offset, length) answers true
//   hold  opens (and locks when a range is given), writes "ready\n" and keeps everything until its
//         standard input ends; exit 0
// Exit 1: the open or the lock was refused, or the test answered false. Exit 3: bad arguments or
// another failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/core/FileLock.h"
#include "platform/core/Files.h"

using namespace brimlow;

namespace file_lock_helper {
bool ParseAccess(const char* s, TFileAccess& a) {
    if (std::strcmp(s, "r") == 0) a = TFileAccess::faRead;
    else if (std::strcmp(s, "w") == 0) a = TFileAccess::faWrite;
    else if (std::strcmp(s, "rw") == 0) a = TFileAccess::faReadWrite;
    else return false;
    return true;
}

bool ParseShare(const char* s, TFileShare& sh) {
    if (std::strcmp(s, "x") == 0) sh = TFileShare::fsExclusive;
    else if (std::strcmp(s, "dw") == 0) sh = TFileShare::fsDenyWrite;
    else if (std::strcmp(s, "dr") == 0) sh = TFileShare::fsDenyRead;
    else if (std::strcmp(s, "dn") == 0) sh = TFileShare::fsDenyNone;
    else return false;
    return true;
}
} // namespace file_lock_helper

int main(int argc, char** argv) {
    using namespace file_lock_helper;
    if (argc != 5 && argc != 7) return 3;
    const std::string command = argv[1];
    TFileAccess access;
    TFileShare share;
    if (!ParseAccess(argv[3], access) || !ParseShare(argv[4], share)) return 3;
    const bool hasRange = argc == 7;
    const long long offset = hasRange ? std::atoll(argv[5]) : 0;
    const long long length = hasRange ? std::atoll(argv[6]) : 0;

    TFileHandle file;
    if (!file.Open(FromFileSystemName(argv[2]), access, share))
        return file.LastError() == kErrSharingViolation ? 1 : 3;
    if (command == "open") return 0;
    if (command == "lock") return hasRange && file.LockRange(offset, length) ? 0 : 1;
    if (command == "test") return hasRange && file.IsRangeLocked(offset, length) ? 0 : 1;
    if (command != "hold") return 3;
    if (hasRange && !file.LockRange(offset, length)) return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
