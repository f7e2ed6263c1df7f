// The protection framework under the engine's ciphers and hashes: reference-counted objects that
// transform data chunk by chunk and can be chained, so that one protection's output passes through the
// next. Beside it: CRC-16, 32-bit byte swapping, the time-seeded scrambler that protections use to wipe
// state, and (in ABSStringFormats.h) the text forms in which byte results are written and read.
//
// A chain is a list: SetProtection refuses anything that would lead back to the object itself, so a
// chain always ends and frees itself when its first object goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/storage/ABSStringFormats.h"
#include "platform/core/EnumSet.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

class TStream;

enum class TPAction : uint8_t { paEncode, paDecode, paScramble, paCalc, paWipe };
BRIMLOW_ENUM_LAST(TPAction, TPAction::paWipe)
using TPActions = EnumSet<TPAction>;
static_assert(TPActions::PackedBytes == 1);
inline constexpr TPActions kAllPActions = TPActions::fromBits(0x1F);

class EProtection : public Exception {
public:
    using Exception::Exception;
};

// The process-wide progress procedure of stream and file coding: (sender, current, maximal); it is
// called at the start, after each chunk and with (0, 0) at the end.
using TProtectionProgress = std::function<void(const class TProtection* sender, int64_t current, int64_t maximal)>;
void SetProtectionProgress(TProtectionProgress progress);

class TProtection : public std::enable_shared_from_this<TProtection> {
public:
    // Chains `protection` after this object; Actions are all five.
    explicit TProtection(std::shared_ptr<TProtection> protection = nullptr);
    virtual ~TProtection() = default;
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // The class's name, as the class registries and Identity use it.
    virtual const char* ClassName() const = 0;
    // not CRC-16(0x1234, the class name's bytes): a 16-bit value per class.
    uint16_t Identity() const;

    const std::shared_ptr<TProtection>& Protection() const { return FProtection; }
    // Raises EProtection "Circular Protection detected, Protection Object is invalid." when the new
    // chain would lead back to this object; the old chain then stays.
    void SetProtection(std::shared_ptr<TProtection> value);
    TPActions Actions() const { return FActions; }
    void SetActions(TPActions actions) { FActions = actions; }

    // Codes the whole buffer in place (start, one chunk, end); answers size.
    int32_t CodeBuffer(void* buffer, int32_t size, TPAction action);
    // Codes dataSize bytes of source from its position (dataSize < 0: all of it from position 0) in
    // 4096-byte chunks into dest at its position; dest nullptr codes source in place; paCalc writes
    // nothing. Stops early when source ends. source nullptr does nothing.
    void CodeStream(TStream* source, TStream* dest, int64_t dataSize, TPAction action);
    // Codes a whole file: into a new file dest when the names differ and dest is not blank (or only
    // reads for paCalc), else in place. Names are file-system bytes.
    void CodeFile(const std::string& source, const std::string& dest, TPAction action);
    // paDecode: source decoded from the format, then decoded by the chain, returned raw. Every other
    // action: source coded, the result encoded into the format. Empty source: empty result. format -1
    // is the default format.
    std::string CodeString(std::string_view source, TPAction action, int32_t format = -1);

protected:
    // The three coding steps; the base forwards them to the chained protection.
    virtual void CodeInit(TPAction action);
    virtual void CodeDone(TPAction action);
    virtual void CodeBuf(void* buffer, int32_t size, TPAction action);

private:
    std::shared_ptr<TProtection> FProtection;
    TPActions FActions = kAllPActions;
};

// CRC-16 with the reflected polynomial 0xA001 and no final inversion, continued from crc; a null
// buffer or size < 1 answers crc.
[[nodiscard]] uint16_t CRC16(uint16_t crc, const void* buffer, int32_t size);

// The processor class: 3 (no alignment-check flag), 4 (no identification flag) or the family the
// processor reports. On x86-64 always 4 or more.
int32_t GetCPUType();

// Byte order of one 32-bit value, and of `count` values from source to dest (may be the same).
[[nodiscard]] uint32_t SwapInteger(uint32_t value);
void SwapIntegerBuffer(const void* source, void* dest, int32_t count);

// A seed from the time of day in milliseconds mixed with both halves of the high-resolution counter.
[[nodiscard]] uint32_t TimeSeed();
// Scrambles the buffer in place, byte by byte from the seed (seed := ((seed xor byte in the low
// byte) * 134775813 + 1); byte := seed >> 24); answers the final seed.
uint32_t ScrambleBuffer(uint32_t seed, void* buffer, int32_t size);

} // namespace brimlow
