/*
 * Runs data through a chain of protections and supplies the checksum, byte-swap and scrambling
 * helpers beside it. Buffers, strings, streams and files all end in the same sequence: CodeInit
 * once, CodeBuf for each piece in order, then CodeDone. Files are opened here and handed to
 * CodeStream, while strings go through CodeBuffer with a text conversion before or after. The base
 * steps only pass the call down the chain, so the actual transformation comes from derived
 * classes. The progress procedure is the one piece of changeable state shared by the whole
 * process, and a mutex guards it.
 */
#include "dbengine/storage/ABSDecUtil.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "dbengine/storage/ABSSecret.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"

namespace brimlow {

namespace {

constexpr int32_t kChunkSize = 4096;

// A local static is built on first use, so the lock also works when called from another file's
// static initialiser.
std::mutex& ProgressLock() {
    static std::mutex lock;
    return lock;
}

TProtectionProgress& ProgressProcedure() {
    static TProtectionProgress progress;
    return progress;
}

// The procedure is copied under the lock and called outside it, so it may itself call
// SetProtectionProgress without deadlock, and a replacement made meanwhile cannot destroy it while
// it runs.
void ReportProgress(const TProtection* sender, int64_t current, int64_t maximal) {
    TProtectionProgress progress;
    {
        std::lock_guard<std::mutex> g(ProgressLock());
        progress = ProgressProcedure();
    }
    if (progress) progress(sender, current, maximal);
}

constexpr std::array<uint16_t, 256> MakeCRC16Table() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each step handles one bit, lowest first. Entry 128 shifts down to 1 in seven steps, and
        // the eighth gives 0xA001.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
        t[i] = static_cast<uint16_t>(c);
    }
    return t;
}
constexpr std::array<uint16_t, 256> kCRC16Table = MakeCRC16Table();

// Releases a buffer's contents before it is freed.
struct WipedChunk {
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(kChunkSize);
    // Wiping in the destructor also covers the exit by exception, when a read, a write or a coding
    // step throws.
    ~WipedChunk() { WipeBytes(Bytes.data(), Bytes.size()); }
};

} // namespace

// An empty function turns reporting off. A report already under way on another thread may still
// call the previous procedure after this returns.
void SetProtectionProgress(TProtectionProgress progress) {
    std::lock_guard<std::mutex> g(ProgressLock());
    ProgressProcedure() = std::move(progress);
}

// --- protections ---

TProtection::TProtection(std::shared_ptr<TProtection> protection) : FProtection(std::move(protection)) {}

// The value depends on the exact spelling of ClassName, so renaming a class changes its identity.
uint16_t TProtection::Identity() const {
    const std::string_view name = ClassName();
    return static_cast<uint16_t>(~CRC16(0x1234, name.data(), static_cast<int32_t>(name.size())));
}

void TProtection::SetProtection(std::shared_ptr<TProtection> value) {
    if (value == FProtection) return;
    // The walk covers the new chain before anything is assigned, which is why a refused value
    // leaves the old chain in place. Null skips the loop and simply unchains.
    for (const TProtection* p = value.get(); p != nullptr; p = p->FProtection.get())
        if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
    FProtection = std::move(value);
}

void TProtection::CodeInit(TPAction action) {
    if (FProtection) FProtection->CodeInit(action);
}

void TProtection::CodeDone(TPAction action) {
    if (FProtection) FProtection->CodeDone(action);
}

// An override that does not call this base method ends the chain at itself; calling it before or
// after its own work decides which protection sees the data first.
void TProtection::CodeBuf(void* buffer, int32_t size, TPAction action) {
    if (FProtection) FProtection->CodeBuf(buffer, size, action);
}

int32_t TProtection::CodeBuffer(void* buffer, int32_t size, TPAction action) {
    CodeInit(action);
    CodeBuf(buffer, size, action);
    CodeDone(action);
    return size;
}

void TProtection::CodeStream(TStream* source, TStream* dest, int64_t dataSize, TPAction action) {
    if (source == nullptr) return;
    if (dataSize < 0) {
        source->SetPosition(0);
        dataSize = source->Size();
    }
    TStream* target = dest != nullptr ? dest : source;
    WipedChunk chunk;
    ReportProgress(this, 0, dataSize);
    CodeInit(action);
    int64_t done = 0;
    while (done < dataSize) {
        const int64_t want = std::min<int64_t>(kChunkSize, dataSize - done);
        // In-place coding must write each chunk back where it was read. For 10000 bytes from
        // position 0, the second chunk is read at 4096, the position returns there from 8192, and
        // the write leaves it at 8192 for the last 1808 bytes.
        const int64_t readAt = source->Position();
        const int64_t got = source->Read(chunk.Bytes.data(), want);
        // An early end of the source still reaches CodeDone and the closing report.
        if (got <= 0) break;
        CodeBuf(chunk.Bytes.data(), static_cast<int32_t>(got), action);
        if (action != TPAction::paCalc) {
            if (dest == nullptr) source->SetPosition(readAt);
            target->WriteBuffer(chunk.Bytes.data(), got);
        }
        done += got;
        ReportProgress(this, done, dataSize);
    }
    CodeDone(action);
    ReportProgress(this, 0, 0);
}

void TProtection::CodeFile(const std::string& source, const std::string& dest, TPAction action) {
    const String sourceName = FromFileSystemName(source);
    // paCalc takes this branch even when both names are equal, so the file is opened for reading
    // only.
    const bool separate = (source != dest && !dest.empty()) || action == TPAction::paCalc;
    if (separate) {
        TFileStream in(sourceName, fmOpenRead | fmShareDenyNone);
        if (action == TPAction::paCalc) {
            CodeStream(&in, nullptr, -1, action);
            return;
        }
        TFileStream out(FromFileSystemName(dest), fmCreate);
        CodeStream(&in, &out, -1, action);
        out.SetSize(out.Position());
    } else {
        TFileStream file(sourceName, fmOpenReadWrite | fmShareExclusive);
        CodeStream(&file, nullptr, -1, action);
    }
}

std::string TProtection::CodeString(std::string_view source, TPAction action, int32_t format) {
    if (source.empty()) return {};
    if (action == TPAction::paDecode) {
        std::string bytes = FormatToStr(source, format);
        // A non-empty text may still decode to no bytes, and then the chain is not run at all.
        if (!bytes.empty()) CodeBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), action);
        return bytes;
    }
    std::string bytes(source);
    CodeBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), action);
    std::string text = StrToFormat(bytes, format);
    WipeBytes(bytes.data(), bytes.size());
    return text;
}

// --- CRC-16, processor class, byte order, scrambling ---

uint16_t CRC16(uint16_t crc, const void* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) return crc;
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Feeding the result back as crc continues the sum, so data may be split anywhere. From crc 0,
    // the byte 0x80 picks entry 128 and gives 0xA001.
    for (int32_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCRC16Table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

int32_t GetCPUType() {
#if defined(__x86_64__) || defined(__i386__)
    // Every 64-bit x86 processor has the alignment-check and identification flags: the class is the
    // family it reports (with the extended family where the base family is 15), and at least 4.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 4;
    int32_t family = static_cast<int32_t>((eax >> 8) & 0xF);
    // Base family 15 with extended family 8 gives 23; a base family of 6 stays 6.
    if (family == 0xF) family += static_cast<int32_t>((eax >> 20) & 0xFF);
    return family < 4 ? 4 : family;
#else
    return 4;
#endif
}

uint32_t SwapInteger(uint32_t value) { return __builtin_bswap32(value); }

void SwapIntegerBuffer(const void* source, void* dest, int32_t count) {
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < count; ++i, s += 4, d += 4) {
        uint32_t v;
        // Copying through v allows unaligned addresses, and reading the whole value before writing
        // lets source and dest be the same buffer.
        std::memcpy(&v, s, 4);
        v = __builtin_bswap32(v);
        std::memcpy(d, &v, 4);
    }
}

uint32_t TimeSeed() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const uint32_t ms = static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                                              now.tv_nsec / 1000000);
    timespec counter{};
    clock_gettime(CLOCK_MONOTONIC, &counter);
    const uint64_t ticks = uint64_t(counter.tv_sec) * 1000000000u + uint64_t(counter.tv_nsec);
    // The low half of the nanosecond counter separates calls within one millisecond; the high half
    // changes about every 4.3 seconds.
    return ms ^ static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32);
}

uint32_t ScrambleBuffer(uint32_t seed, void* buffer, int32_t size) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < size; ++i) {
        // Arithmetic wraps at 32 bits, and each output byte depends on all bytes before it. Seed 0
        // and byte 1 give 134775814 (0x08088406), so the byte becomes 0x08. Passing the returned
        // seed on continues the same sequence in another buffer.
        seed = ((seed & 0xFFFFFF00u) | ((seed ^ p[i]) & 0xFFu)) * 134775813u + 1u;
        p[i] = static_cast<uint8_t>(seed >> 24);
    }
    return seed;
}

} // namespace brimlow
