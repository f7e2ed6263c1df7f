#include "dbengine/storage/ABSPageChangeFeed.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/storage/ABSCompression.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"

namespace brimlow {

namespace page_change_feed {

constexpr char kMagic[8] = {'P', 'A', 'G', 'E', 'F', 'E', 'E', 'D'};
constexpr int64_t kEndOffset = 24;
constexpr int64_t kRetiredOffset = 32;

// The salt of a sound header, 0 for anything else.
uint32_t HeaderSalt(const uint8_t* h) {
    if (std::memcmp(h, kMagic, 8) != 0 || LoadLE<uint32_t>(h + 8) != TABSPageChangeFeed::kVersion ||
        LoadLE<uint32_t>(h + 16) != 0 || LoadLE<uint32_t>(h + 20) != ABSCalcCRC32(0, h, 20))
        return 0;
    return LoadLE<uint32_t>(h + 12);
}

// The shared words, read and written whole by every process (the platform is little-endian).
std::atomic_ref<uint64_t> EndWord(uint8_t* map) { return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(map + kEndOffset)); }
std::atomic_ref<uint32_t> RetiredWord(uint8_t* map) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map + kRetiredOffset));
}

struct Fd {
    int V = -1;
    ~Fd() {
        if (V >= 0) ::close(V);
    }
};

} // namespace page_change_feed

String TABSPageChangeFeed::PathFor(StringView bookPath) { return String(bookPath) + u"-changes"; }

TABSPageChangeFeed::TABSPageChangeFeed(StringView bookPath) : FPath(PathFor(bookPath)), FSysPath(FileSystemName(FPath)) {}

TABSPageChangeFeed::~TABSPageChangeFeed() { Unmap(); }

void TABSPageChangeFeed::Unmap() {
    if (FMap != nullptr) ::munmap(FMap, size_t(kFileSize));
    FMap = nullptr;
    FWritable = false;
    FSalt = 0;
    FOffset = 0;
    FOpen = false;
    FOpenPages.clear();
}

uint64_t TABSPageChangeFeed::LoadEnd() const {
    return page_change_feed::EndWord(FMap).load(std::memory_order_acquire);
}

bool TABSPageChangeFeed::Map(bool create) {
    using namespace page_change_feed;
    Unmap();
    Fd fd;
    if (create) {
        // Made whole under a temporary name and then put in place, so that no process maps a file
        // whose header is not written yet.
        fd.V = ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd.V < 0 && errno == ENOENT) {
            const std::string temp = FSysPath + ".new";
            ::unlink(temp.c_str());
            Fd t;
            t.V = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (t.V < 0) return false;
            uint32_t salt = 0;
            SystemRandomBytes(&salt, sizeof salt);
            if (salt == 0) salt = 1;
            uint8_t h[kHeaderSize] = {};
            std::memcpy(h, kMagic, 8);
            StoreLE<uint32_t>(h + 8, kVersion);
            StoreLE<uint32_t>(h + 12, salt);
            StoreLE<uint32_t>(h + 20, ABSCalcCRC32(0, h, 20));
            StoreLE<uint64_t>(h + kEndOffset, uint64_t(kHeaderSize));
            if (::ftruncate(t.V, kFileSize) != 0 || ::pwrite(t.V, h, kHeaderSize, 0) != kHeaderSize ||
                ::rename(temp.c_str(), FSysPath.c_str()) != 0) {
                ::unlink(temp.c_str());
                return false;
            }
            fd.V = t.V;
            t.V = -1;
        }
    } else {
        fd.V = ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd.V < 0 && (errno == EACCES || errno == EROFS)) fd.V = ::open(FSysPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd.V < 0) return false;
    const int flags = ::fcntl(fd.V, F_GETFL);
    const bool writable = flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
    struct stat st {};
    if (::fstat(fd.V, &st) != 0 || st.st_size != kFileSize) return false;
    void* p = ::mmap(nullptr, size_t(kFileSize), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd.V, 0);
    if (p == MAP_FAILED) return false;
    FMap = static_cast<uint8_t*>(p);
    FWritable = writable;
    FSalt = HeaderSalt(FMap);
    if (FSalt == 0) {
        Unmap();
        return false;
    }
    return true;
}

bool TABSPageChangeFeed::Following() const {
    if (FMap == nullptr || page_change_feed::RetiredWord(FMap).load(std::memory_order_acquire) != 0) return false;
    const uint64_t end = LoadEnd();
    return end >= FOffset && end <= uint64_t(kFileSize);
}

bool TABSPageChangeFeed::HasNews() const { return !Following() || LoadEnd() != FOffset; }

bool TABSPageChangeFeed::CatchUp(std::vector<int32_t>& changed) {
    using namespace page_change_feed;
    if (!Following()) {
        // A new file (or none): it is followed from its present end.
        if (Map(false)) {
            const uint64_t end = LoadEnd();
            if (end >= uint64_t(kHeaderSize) && end <= uint64_t(kFileSize)) FOffset = end;
            else Unmap();
        }
        return false;
    }
    const uint64_t end = LoadEnd();
    const uint8_t* p = FMap + FOffset;
    const uint8_t* const stop = FMap + end;
    bool sound = true;
    while (p < stop && sound) {
        if (stop - p < 8) break;
        const uint32_t word = LoadLE<uint32_t>(p);
        const uint32_t flags = word & (kOpensFlag | kClosesFlag), n = word & ~(kOpensFlag | kClosesFlag);
        const int64_t body = 4 + int64_t(4) * n;
        if (n > kMaxRecordPages || stop - p < body + 4 || LoadLE<uint32_t>(p + body) != ABSCalcCRC32(FSalt, p, body))
            break;
        if (flags == kOpensFlag) {
            sound = !FOpen; // else the writer of the open commit died while it was open
            FOpen = true;
            FOpenPages.clear();
            for (uint32_t i = 0; i < n; ++i) FOpenPages.push_back(LoadLE<int32_t>(p + 4 + int64_t(4) * i));
            changed.insert(changed.end(), FOpenPages.begin(), FOpenPages.end());
            std::sort(FOpenPages.begin(), FOpenPages.end());
        } else if (flags == kClosesFlag && n == 0) {
            sound = FOpen;
            FOpen = false;
            FOpenPages.clear();
        } else {
            sound = false;
        }
        p += body + 4;
    }
    if (p != stop || !sound) {
        Unmap(); // a damaged file, or a commit left open: nothing of it is trusted
        return false;
    }
    FOffset = end;
    return true;
}

bool TABSPageChangeFeed::Append(std::span<const int32_t> pages, uint32_t flag) {
    using namespace page_change_feed;
    // Everyone loses track: cheaper than the record.
    if (pages.size() > kMaxRecordPages) return Remove();
    const int64_t record = 8 + int64_t(4) * int64_t(pages.size());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Following() && FWritable && LoadEnd() == FOffset && int64_t(FOffset) + record <= kFileSize) {
            FRecord.resize(size_t(record));
            StoreLE<uint32_t>(FRecord.data(), uint32_t(pages.size()) | flag);
            for (size_t i = 0; i < pages.size(); ++i) StoreLE<int32_t>(FRecord.data() + 4 + 4 * i, pages[i]);
            StoreLE<uint32_t>(FRecord.data() + record - 4, ABSCalcCRC32(FSalt, FRecord.data(), record - 4));
            std::memcpy(FMap + FOffset, FRecord.data(), size_t(record));
            FOffset += uint64_t(record);
            EndWord(FMap).store(FOffset, std::memory_order_release);
            return true;
        }
        // Full, damaged, not read to its end, or none: a new file (the old one retired first).
        if (attempt == 0 && (!Remove() || !Map(true))) break;
        // The file was made just now, under the header lock: it holds no record to read.
        FOffset = LoadEnd();
    }
    return Remove();
}

bool TABSPageChangeFeed::Remove() {
    using namespace page_change_feed;
    // Whatever file stands at the path is retired, mapped by this object or not.
    {
        page_change_feed::Fd fd;
        fd.V = ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd.V >= 0) {
            // A file a reader may follow (its size and header sound) must say so before it goes.
            uint8_t h[kHeaderSize];
            struct stat st {};
            if (::fstat(fd.V, &st) == 0 && st.st_size == kFileSize && ::pread(fd.V, h, kHeaderSize, 0) == kHeaderSize &&
                HeaderSalt(h) != 0) {
                uint8_t one[4];
                StoreLE<uint32_t>(one, 1);
                if (::pwrite(fd.V, one, 4, kRetiredOffset) != 4) {
                    if (FMap != nullptr && FWritable) RetiredWord(FMap).store(1, std::memory_order_release);
                    Unmap();
                    return false;
                }
            }
        }
    }
    if (FMap != nullptr && FWritable) RetiredWord(FMap).store(1, std::memory_order_release);
    Unmap();
    return ::unlink(FSysPath.c_str()) == 0 || errno == ENOENT;
}

} // namespace brimlow
