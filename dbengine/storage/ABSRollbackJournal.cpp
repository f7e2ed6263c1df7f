/*
 * Saves the earlier bytes of a database file's header area and page runs in a side file, and reads
 * them back only as far as their checksums hold. An image is laid out in a memory buffer, then
 * written at an offset and, when asked, synced. The salt, append position, record count and a copy
 * of the header carry an open journal from Begin through Append to Seal, in that order; a position
 * of -1 makes the latter two raise. Reading uses none of that state except the file handle: it
 * goes by the salt and count stored in the file.
 */
#include "dbengine/storage/ABSRollbackJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"

namespace brimlow {

namespace {

constexpr char kMagic[8] = {'R', 'O', 'L', 'L', 'B', 'A', 'C', 'K'};
constexpr uint32_t kVersion = 2;
constexpr int64_t kRecordHead = 12; // page number, offset, length
constexpr int64_t kHeaderSize = 48;
// The header area of a database file is 380 bytes, more when the file starts with foreign bytes; a
// journal naming more than this is not one of ours.
constexpr int64_t kMaxHeaderArea = int64_t(1) << 24;

// head: the record's kRecordHead bytes, followed by its data.
uint32_t RecordCRC(uint32_t salt, const uint8_t* head, int64_t dataSize) {
    // The checksum covers the page number, offset and length as well as the data, so a record with
    // a damaged head fails just like one with damaged bytes.
    return ABSCalcCRC32(salt, head, kRecordHead + dataSize);
}

// Moves all count bytes with pread or pwrite (call), resuming after short transfers and interrupts.
template <typename Byte, typename Call>
bool TransferAll(Call call, int fd, Byte* p, int64_t count, int64_t offset) {
    while (count > 0) {
        const ssize_t n = call(fd, p, size_t(count), offset);
        if (n < 0 && errno == EINTR) continue;
        // A read that returns 0 has met the end of the file; counting it as failure ends the loop
        // and lets Read take a short file for an incomplete journal.
        if (n <= 0) return false;
        p += n;
        count -= n;
        offset += n;
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, int64_t count, int64_t offset) {
    return TransferAll(::pwrite, fd, p, count, offset);
}
bool ReadAll(int fd, uint8_t* p, int64_t count, int64_t offset) {
    return TransferAll(::pread, fd, p, count, offset);
}

void SyncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "/a/b-journal" gives "/a", "/b-journal" gives "/", and a bare "b-journal" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ABSRecordFileOp(TABSFileOpKind::fokSyncFolder, FromFileSystemName(folder));
    if (ABSDeviceSyncs()) (void)::fsync(fd);
    ::close(fd);
}

} // namespace

String TABSRollbackJournal::PathFor(StringView bookPath) { return String(bookPath) + u"-journal"; }

TABSRollbackJournal::TABSRollbackJournal(StringView bookPath)
    : FPath(PathFor(bookPath)), FSysPath(FileSystemName(FPath)) {}

TABSRollbackJournal::~TABSRollbackJournal() {
    if (FFd >= 0) ::close(FFd);
}

bool TABSRollbackJournal::OpenForWriting(bool& created) {
    created = false;
    if (FFd >= 0) return true;
    // The first open does not create, and only ENOENT leads on to O_CREAT with O_EXCL, so created
    // is true just when this call made the file. After a false result errno is still that of the
    // failed open, which the callers report.
    FFd = ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
    if (FFd < 0 && errno == ENOENT) {
        FFd = ::open(FSysPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        created = FFd >= 0;
        if (created) ABSRecordFileOp(TABSFileOpKind::fokCreate, FPath);
    }
    if (FFd >= 0) (void)::fchmod(FFd, 0600); // the journal holds the book's bytes: the owner's only
    return FFd >= 0;
}

namespace {

constexpr uint32_t kOpenCount = 0xFFFFFFFFu;

// Appends the records of pages to out, checksummed with salt.
void StoreRecords(std::vector<uint8_t>& out, const std::vector<TABSJournalPage>& pages, uint32_t salt) {
    size_t size = out.size();
    // A run of 100 bytes takes 12 + 100 + 4 = 116. Summing first lets the buffer grow once, behind
    // whatever out already holds.
    for (const TABSJournalPage& page : pages) size += size_t(kRecordHead) + page.Bytes.size() + 4;
    size_t at = out.size();
    out.resize(size);
    for (const TABSJournalPage& page : pages) {
        uint8_t* r = out.data() + at;
        const int64_t n = int64_t(page.Bytes.size());
        StoreLE<int32_t>(r, page.PageNo);
        StoreLE<int32_t>(r + 4, page.Offset);
        StoreLE<int32_t>(r + 8, int32_t(n));
        std::memcpy(r + kRecordHead, page.Bytes.data(), size_t(n));
        // Stored last, because the checksum is taken over the head and data as they now lie in the
        // buffer.
        StoreLE<uint32_t>(r + kRecordHead + n, RecordCRC(salt, r, n));
        at += size_t(kRecordHead + n + 4);
    }
}

} // namespace

void TABSRollbackJournal::Write(const TABSJournalImage& image, bool sync) { WriteImage(image, sync, false); }

void TABSRollbackJournal::Begin(const TABSJournalImage& image, bool sync) { WriteImage(image, sync, true); }

void TABSRollbackJournal::WriteImage(const TABSJournalImage& image, bool sync, bool open) {
    bool created = false;
    // Reset before anything can fail, so that a failed write leaves no open journal for Append or
    // Seal to continue.
    FAppendAt = -1;
    if (!OpenForWriting(created)) {
        const int err = errno;
        RaiseABSError(20311, "Cannot write rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s", FPath, err,
                      SystemErrorMessage(err));
    }
    // Each journal draws a salt of its own, unrelated to the last one's, so that records left from an
    // earlier journal never check out. A CRC-32 is linear in its seed: salts one apart differ in their
    // low bits only, just as the page numbers of nearby pages do, and a torn record naming a page
    // nearby would check out over an earlier journal's record.
    uint32_t salt = 0;
    // Draws again only when the salt equals the one before it; FSaltDrawn keeps the initial 0 of
    // FSalt from counting as an earlier salt.
    do
        SystemRandomBytes(&salt, sizeof salt);
    while (FSaltDrawn && salt == FSalt);
    FSalt = salt;
    FSaltDrawn = true;
    const int64_t h = int64_t(image.HeaderArea.size());
    // Room for the header, the header area and its checksum; StoreRecords adds the rest. With a
    // header area of 380 bytes the first record starts at 48 + 380 + 4 = 432.
    std::vector<uint8_t> out(size_t(kHeaderSize + h + 4));
    uint8_t* p = out.data();
    std::memcpy(p, kMagic, 8);
    StoreLE<uint32_t>(p + 8, kVersion);
    StoreLE<uint32_t>(p + 12, uint32_t(image.PageSize));
    StoreLE<uint32_t>(p + 16, open ? kOpenCount : uint32_t(image.Pages.size()));
    StoreLE<int64_t>(p + 20, image.OriginalSize);
    StoreLE<int64_t>(p + 28, h);
    StoreLE<int32_t>(p + 36, image.HeaderState);
    StoreLE<uint32_t>(p + 40, salt);
    // Must follow the stores above, since it covers them. The seed is 0 because the salt is itself
    // among these bytes: a reader has to check them before it can use it.
    StoreLE<uint32_t>(p + 44, ABSCalcCRC32(0, p, 44));
    std::memcpy(p + kHeaderSize, image.HeaderArea.data(), size_t(h));
    StoreLE<uint32_t>(p + kHeaderSize + h, ABSCalcCRC32(salt, image.HeaderArea.data(), h));
    StoreRecords(out, image.Pages, salt);
    // Set before the write, so that Invalidate still acts on a journal that reached the file only
    // in part.
    FHasContent = true;
    // The file is not cut first, so the end of a longer earlier journal may stay behind this one.
    // Read stops at the count, or in an open journal at the first record that fails under the new
    // salt.
    WriteAt(out, 0, sync, created);
    if (open) {
        FAppendAt = int64_t(out.size());
        FOpenRecords = uint32_t(image.Pages.size());
        FOpenHeader.assign(out.begin(), out.begin() + kHeaderSize);
    }
}

void TABSRollbackJournal::Append(const std::vector<TABSJournalPage>& pages, bool sync) {
    if (FAppendAt < 0 || FFd < 0 || !FHasContent)
        RaiseABSError(20311, "Cannot write rollback journal '%s': it holds no open transaction", FPath);
    std::vector<uint8_t> out;
    // The salt of Begin is used again, because Read checks the records with the one salt in the
    // header.
    StoreRecords(out, pages, FSalt);
    const int64_t at = FAppendAt;
    FAppendAt = -1; // a failed append leaves the journal closed to further records
    WriteAt(out, at, sync, false);
    FAppendAt = at + int64_t(out.size());
    FOpenRecords += uint32_t(pages.size());
}

void TABSRollbackJournal::Seal(bool sync) {
    if (FAppendAt < 0 || FFd < 0 || !FHasContent || FOpenHeader.size() != size_t(kHeaderSize))
        RaiseABSError(20311, "Cannot write rollback journal '%s': it holds no open transaction", FPath);
    std::vector<uint8_t> header = FOpenHeader;
    // Begin with 2 pages and Append with 3 give a count of 5 in place of the open marker. From
    // then on a bad fourth record makes Read return nothing, where the open journal would have
    // given the first three.
    StoreLE<uint32_t>(header.data() + 16, FOpenRecords);
    StoreLE<uint32_t>(header.data() + 44, ABSCalcCRC32(0, header.data(), 44));
    FAppendAt = -1;
    WriteAt(header, 0, sync, false);
}

void TABSRollbackJournal::WriteAt(const std::vector<uint8_t>& out, int64_t offset, bool sync, bool created) {
    ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, offset, out.data(), int64_t(out.size()));
    bool ok = WriteAll(FFd, out.data(), int64_t(out.size()), offset);
    if (ok && sync) {
        ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
        // Where device syncs are turned off the step counts as done. The folder is synced only
        // after the file's own bytes, and only for a file just created.
        ok = !ABSDeviceSyncs() || ::fdatasync(FFd) == 0;
        if (ok && created) SyncFolderOf(FSysPath);
    }
    if (!ok) {
        const int err = errno;
        RaiseABSError(20311, "Cannot write rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s", FPath, err,
                      SystemErrorMessage(err));
    }
}

void TABSRollbackJournal::Clear(bool sync) {
    if (FFd < 0) {
        // Without a handle, a missing or empty file needs no work, and returning here avoids
        // creating one just to empty it.
        if (!HasContent()) return;
        bool created = false;
        if (!OpenForWriting(created)) {
            if (!sync) return;
            const int err = errno;
            RaiseABSError(20311, "Cannot write rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s", FPath, err,
                          SystemErrorMessage(err));
        }
    }
    ABSRecordFileOp(TABSFileOpKind::fokSetSize, FPath, 0);
    FAppendAt = -1;
    bool ok = ::ftruncate(FFd, 0) == 0;
    // Stays true when the cut fails, since the old content is then still in the file. Without sync
    // the caller is not told of that failure.
    if (ok) FHasContent = false;
    if (ok && sync) {
        ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
        ok = !ABSDeviceSyncs() || ::fdatasync(FFd) == 0;
    }
    if (!ok && sync) {
        const int err = errno;
        RaiseABSError(20311, "Cannot write rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s", FPath, err,
                      SystemErrorMessage(err));
    }
}

void TABSRollbackJournal::Invalidate() {
    if (FFd < 0 || !FHasContent) return;
    FAppendAt = -1;
    const uint8_t zeros[sizeof kMagic] = {};
    ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, 0, zeros, sizeof zeros);
    // Read refuses the zeroed magic, yet HasContent still answers true, as it looks only at the
    // file's size.
    if (WriteAll(FFd, zeros, sizeof zeros, 0)) FHasContent = false;
}

void TABSRollbackJournal::Sync() {
    const int fd = FFd >= 0 ? FFd : ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return; // nothing of it to put on the device
    ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
    const bool ok = !ABSDeviceSyncs() || ::fdatasync(fd) == 0;
    // Taken before the close below, which may overwrite errno.
    const int err = errno;
    if (fd != FFd) ::close(fd);
    if (!ok)
        RaiseABSError(20311, "Cannot write rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s", FPath, err,
                      SystemErrorMessage(err));
}

void TABSRollbackJournal::Close() {
    FAppendAt = -1;
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

void TABSRollbackJournal::Remove() {
    Close();
    // A file that is already gone is no error; only a removal that took place is recorded.
    if (::unlink(FSysPath.c_str()) == 0) ABSRecordFileOp(TABSFileOpKind::fokRemove, FPath);
    FHasContent = false;
}

bool TABSRollbackJournal::HasContent() const {
    struct stat st;
    return ::stat(FSysPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The journal is outside input: every size is checked against the file before it is used.
std::optional<TABSJournalImage> TABSRollbackJournal::Read(int32_t pageSize, int64_t headerAreaSize) {
    const int fd = FFd >= 0 ? FFd : ::open(FSysPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every return path, but only if it was opened here; the object's own
    // handle stays open.
    struct Closer {
        int Fd;
        bool Own;
        ~Closer() {
            if (Own) ::close(Fd);
        }
    } closer{fd, fd != FFd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kHeaderSize) return std::nullopt;
    const int64_t size = st.st_size;
    uint8_t head[kHeaderSize];
    if (!ReadAll(fd, head, kHeaderSize, 0)) return std::nullopt;
    // No other field is used until the magic, version and header checksum agree.
    if (std::memcmp(head, kMagic, 8) != 0 || LoadLE<uint32_t>(head + 8) != kVersion ||
        LoadLE<uint32_t>(head + 44) != ABSCalcCRC32(0, head, 44))
        return std::nullopt;
    TABSJournalImage image;
    image.PageSize = int32_t(LoadLE<uint32_t>(head + 12));
    const int64_t count = LoadLE<uint32_t>(head + 16);
    image.OriginalSize = LoadLE<int64_t>(head + 20);
    const int64_t h = LoadLE<int64_t>(head + 28);
    image.HeaderState = LoadLE<int32_t>(head + 36);
    const uint32_t salt = LoadLE<uint32_t>(head + 40);
    if (image.PageSize != pageSize || h != headerAreaSize || h <= 0 || h > kMaxHeaderArea ||
        image.OriginalSize < h)
        return std::nullopt;
    int64_t at = kHeaderSize + h + 4;
    const bool open = count == kOpenCount;
    // The smallest record takes 12 + 1 + 4 = 17 bytes. In a file of 600 bytes with records from
    // 432, 168 / 17 allows 9, so a count of 10 is refused before memory is reserved for it.
    if (!open && count > (size - at) / (kRecordHead + 1 + 4)) return std::nullopt;
    image.HeaderArea.resize(size_t(h));
    uint8_t crc[4];
    if (!ReadAll(fd, image.HeaderArea.data(), h, kHeaderSize) || !ReadAll(fd, crc, 4, kHeaderSize + h) ||
        LoadLE<uint32_t>(crc) != ABSCalcCRC32(salt, image.HeaderArea.data(), h))
        return std::nullopt;
    std::vector<uint8_t> r(static_cast<size_t>(kRecordHead + pageSize + 4));
    if (!open) image.Pages.reserve(size_t(count));
    for (int64_t i = 0; open || i < count; ++i) {
        // An open journal ends at its first record that is cut off or does not check out.
        if (size - at < kRecordHead + 1 + 4 || !ReadAll(fd, r.data(), kRecordHead, at))
            return open ? std::optional(std::move(image)) : std::nullopt;
        const int32_t pageNo = LoadLE<int32_t>(r.data());
        const int32_t offset = LoadLE<int32_t>(r.data() + 4);
        const int32_t n = LoadLE<int32_t>(r.data() + 8);
        // Testing offset against pageSize - n avoids the overflow that offset + n could have. For
        // pages of 4096 bytes and n = 100, offset 3996 passes and 3997 fails. It also holds n to
        // pageSize, so the read below fits the buffer r.
        if (pageNo < 0 || offset < 0 || n < 1 || offset > pageSize - n || size - at < kRecordHead + n + 4 ||
            !ReadAll(fd, r.data() + kRecordHead, n + 4, at + kRecordHead) ||
            LoadLE<uint32_t>(r.data() + kRecordHead + n) != RecordCRC(salt, r.data(), n))
            return open ? std::optional(std::move(image)) : std::nullopt;
        image.Pages.push_back({pageNo, offset, std::vector<uint8_t>(r.begin() + kRecordHead, r.begin() + kRecordHead + n)});
        at += kRecordHead + n + 4;
    }
    // Reached only by a journal with a count, once that many records have checked out; an open one
    // returns from inside the loop.
    return image;
}

} // namespace brimlow
