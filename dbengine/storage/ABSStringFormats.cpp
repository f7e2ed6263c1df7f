/*
 * Turns byte strings into printable text and back through a process-wide list of stateless form
 * objects. StrToFormat and FormatToStr look a form up by number, ask its IsValid, and only then
 * let StrTo encode or ToStr decode. In the character tables a digit's position is its value, and
 * the hexadecimal and UU coders reach their table through the virtual CharTable, so a derived form
 * changes alphabet by overriding that alone. Apart from the copy form, the decoders skip
 * characters that are no digits; refusing foreign characters is left to IsValid. One mutex guards
 * the list, but forms are used after it is released.
 */
#include "dbengine/storage/ABSStringFormats.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/core/Format.h"

namespace brimlow {

namespace {

using namespace std::string_view_literals;

// Each table is the form's digits followed by the further characters it skips.
constexpr std::string_view kHexTable = "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
// The capitals stand among the further characters so that IsValid lets upper-case input through;
// HexNibble still reads them as digits.
constexpr std::string_view kHexLTable = "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
constexpr std::string_view kMime64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r"sv;
// Zero is written as "`". The space sits at index 64, past the digits, so decoding skips it
// instead of reading it as zero.
constexpr std::string_view kUUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r"sv;
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r"sv;

// Being below 64, a full line's length fits in one digit; being a multiple of 3, it leaves a short
// group possible only on the last line.
constexpr int32_t kUULineBytes = 45;

// Index of c in the table, or -1.
int32_t TableIndex(std::string_view table, char c) {
    const size_t i = table.find(c);
    return i == std::string_view::npos ? -1 : static_cast<int32_t>(i);
}

bool AllInTable(std::string_view value, std::string_view table) {
    return std::all_of(value.begin(), value.end(), [&](char c) { return table.find(c) != std::string_view::npos; });
}

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverse look-up of a 64-digit alphabet: digit value or -1.
std::array<int8_t, 256> DigitValues(std::string_view digits) {
    std::array<int8_t, 256> v;
    v.fill(-1);
    // The cast keeps the index in 0 to 255 where char is signed.
    for (size_t i = 0; i < digits.size(); ++i) v[static_cast<uint8_t>(digits[i])] = static_cast<int8_t>(i);
    return v;
}

// Each line is a length digit, then four digits per three bytes, highest six bits first. With the
// UU digits "Cat" has length 3, giving "#", and the group 0x436174 splits into 16, 54, 5, 52, so
// the result is "#0V%T". Empty input gives no line at all.
std::string EncodeUULines(std::string_view value, std::string_view digits) {
    std::string out;
    out.reserve(value.size() / 3 * 4 + value.size() / kUULineBytes + 8);
    for (size_t line = 0; line < value.size(); line += kUULineBytes) {
        const size_t n = std::min<size_t>(kUULineBytes, value.size() - line);
        out += digits[n];
        for (size_t i = 0; i < n; i += 3) {
            uint32_t group = 0;
            for (size_t k = 0; k < 3; ++k)
                group = (group << 8) | (i + k < n ? static_cast<uint8_t>(value[line + i + k]) : 0u);
            for (int shift = 18; shift >= 0; shift -= 6) out += digits[(group >> shift) & 63];
        }
    }
    return out;
}

// Alternates between a length digit and the groups that length calls for. Line breaks need no
// handling because the digit reader passes over them. A length of 0 reads no group, and the next
// digit is taken as a length again.
std::string DecodeUULines(std::string_view value, std::string_view table, const std::string& name) {
    const std::array<int8_t, 256> digit = DigitValues(table.substr(0, 64));
    std::string out;
    out.reserve(value.size() / 4 * 3 + 3);
    size_t pos = 0;
    // The next digit's value, skipping other characters; -1 at the end.
    auto next = [&]() -> int {
        while (pos < value.size()) {
            const int d = digit[static_cast<uint8_t>(value[pos++])];
            if (d >= 0) return d;
        }
        return -1;
    };
    for (;;) {
        const int length = next();
        if (length < 0) break;
        if (length > kUULineBytes) throw EStringFormat(FormatA("Input is not an valid %s Format.", name));
        for (int remaining = length; remaining > 0;) {
            uint32_t group = 0;
            for (int k = 0; k < 4; ++k) {
                const int d = next();
                if (d < 0) return out; // the text ends inside a group: what is whole is kept
                group = (group << 6) | static_cast<uint32_t>(d);
            }
            // The remaining length cuts off the zero bytes that padded the last group: for length
            // 1 all four digits are read but one byte is stored.
            for (int k = 0; k < 3 && remaining > 0; ++k, --remaining)
                out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
        }
    }
    return out;
}

} // namespace

// --- copy, hexadecimal ---

bool TStringFormat::IsValid(std::string_view, bool) const { return true; }

std::string TStringFormat_HEX::ToStr(std::string_view value) const {
    std::string out;
    out.reserve(value.size() / 2);
    bool restarted = false;
    int high = -1;
    for (char c : value) {
        // Drops what a prefix left behind: in "0x1F" the "0" is already held as a high nibble when
        // "x" clears it, and the result is the single byte 0x1F. Only the first such character
        // restarts; later ones are skipped like other non-digits.
        if (!restarted && (c == 'X' || c == 'x' || c == '$')) {
            restarted = true;
            out.clear();
            high = -1;
            continue;
        }
        const int nibble = HexNibble(c);
        if (nibble < 0) continue;
        if (high < 0) {
            high = nibble;
        } else {
            out += static_cast<char>((high << 4) | nibble);
            high = -1;
        }
    }
    return out;
}

std::string TStringFormat_HEX::StrTo(std::string_view value) const {
    const std::string_view digits = CharTable().substr(0, 16);
    std::string out;
    out.reserve(value.size() * 2);
    for (char c : value) {
        const auto b = static_cast<uint8_t>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The Base64 form inherits this check, and the virtual CharTable makes it test against that form's
// own characters.
bool TStringFormat_HEX::IsValid(std::string_view value, bool toStr) const {
    return !toStr || AllInTable(value, CharTable());
}

std::string_view TStringFormat_HEX::CharTable() const { return kHexTable; }
std::string_view TStringFormat_HEXL::CharTable() const { return kHexLTable; }

// --- Base64 ---

std::string_view TStringFormat_MIME64::CharTable() const { return kMime64Table; }

std::string TStringFormat_MIME64::StrTo(std::string_view value) const {
    const std::string_view digits = kMime64Table.substr(0, 64);
    std::string out;
    out.reserve((value.size() + 2) / 3 * 4);
    for (size_t i = 0; i < value.size(); i += 3) {
        const size_t n = std::min<size_t>(3, value.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<uint8_t>(value[i + k]) : 0u);
        // n bytes need n + 1 digits, the rest becomes "=". The single byte "A" (0x41) gives the
        // digits 16 and 16, hence "QQ==".
        for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string TStringFormat_MIME64::ToStr(std::string_view value) const {
    static const std::array<int8_t, 256> digit = DigitValues(kMime64Table.substr(0, 64));
    std::string out;
    out.reserve(value.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;
    int pads = 0;
    auto flush = [&] {
        // Capped at two pads, so a group yields at least one byte, even "====" or a lone trailing
        // digit.
        const int bytes = 3 - std::min(pads, 2);
        for (int k = 0; k < bytes; ++k) out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
        group = 0;
        count = 0;
        pads = 0;
    };
    for (char c : value) {
        const int d = digit[static_cast<uint8_t>(c)];
        if (d < 0 && c != '=') continue;
        // A pad shifts in six zero bits so that the digits before it keep their place in the
        // 24-bit group.
        group = (group << 6) | static_cast<uint32_t>(d < 0 ? 0 : d);
        if (d < 0) ++pads;
        if (++count == 4) flush();
    }
    if (count > 0) { // the missing characters count as "="
        while (count < 4) {
            group <<= 6;
            ++pads;
            ++count;
        }
        flush();
    }
    return out;
}

// --- UU and XX ---

std::string_view TStringFormat_UU::CharTable() const { return kUUTable; }
std::string_view TStringFormat_XX::CharTable() const { return kXXTable; }

std::string TStringFormat_UU::StrTo(std::string_view value) const { return EncodeUULines(value, CharTable()); }

std::string TStringFormat_UU::ToStr(std::string_view value) const { return DecodeUULines(value, CharTable(), Name()); }

bool TStringFormat_UU::IsValid(std::string_view value, bool toStr) const {
    if (!toStr) return true;
    const std::string_view table = CharTable();
    int32_t expected = 0; // data digits still expected on the current line
    for (char c : value) {
        const int32_t index = TableIndex(table, c);
        if (index < 0) return false;
        if (index >= 64) continue;
        if (expected == 0) {
            if (index > kUULineBytes) return false;
            // Digits that carry data, rounded up: 1 byte needs 2, 2 need 3, 45 need 60. The
            // encoder still fills a short group to four digits, but those extra digits have value
            // 0 and are read here as empty lines, so its own output passes.
            expected = (index * 4 + 2) / 3;
        } else {
            --expected;
        }
    }
    return expected == 0;
}

// --- registry ---

namespace {

struct FormatRegistry {
    std::mutex Lock;
    std::vector<const TStringFormat*> Formats;

    // The forms are function statics finished before the registry itself, so they are destroyed
    // after it and its pointers stay valid.
    FormatRegistry() {
        static const TStringFormat copy;
        static const TStringFormat_HEX hex;
        static const TStringFormat_HEXL hexl;
        static const TStringFormat_MIME64 mime64;
        static const TStringFormat_UU uu;
        static const TStringFormat_XX xx;
        Formats = {&copy, &hex, &hexl, &mime64, &uu, &xx};
    }
};

FormatRegistry& Registry() {
    static FormatRegistry registry;
    return registry;
}

const TStringFormat& CheckedFormat(int32_t format) {
    const TStringFormat* f = FindStringFormat(format);
    if (f == nullptr) throw EStringFormat(FormatA("String Format \"%d\" not exists.", format));
    return *f;
}

} // namespace

void RegisterStringFormat(const TStringFormat& format) {
    if (format.Format() == -1) return;
    FormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // Bound by reference so that a replacement takes over the old entry's place in the list.
    // Format() runs under the lock, which is not re-entrant, so an override must not call back
    // into the registry.
    for (const TStringFormat*& f : r.Formats)
        if (f->Format() == format.Format()) {
            f = &format;
            return;
        }
    r.Formats.push_back(&format);
}

// Matches by address, not by number: removing a form that was replaced leaves its replacement
// registered, and removing the replacement does not bring the earlier form back.
void UnregisterStringFormat(const TStringFormat& format) {
    FormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    std::erase(r.Formats, &format);
}

// The pointer is handed out beyond the lock, so unregistering a form does not end its use by
// callers that already found it.
const TStringFormat* FindStringFormat(int32_t format) {
    if (format == -1) format = kDefaultStringFormat;
    FormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    for (const TStringFormat* f : r.Formats)
        if (f->Format() == format) return f;
    return nullptr;
}

std::vector<const TStringFormat*> RegisteredStringFormats() {
    FormatRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    return r.Formats;
}

std::string StrToFormat(std::string_view value, int32_t format) {
    const TStringFormat& f = CheckedFormat(format);
    if (!f.IsValid(value, false)) throw EStringFormat(FormatA("Input can not be convert to %s Format.", f.Name()));
    return f.StrTo(value);
}

// The look-up comes before the test for empty input, so an unknown number raises even when there
// is nothing to decode.
std::string FormatToStr(std::string_view value, int32_t format) {
    const TStringFormat& f = CheckedFormat(format);
    if (value.empty()) return {};
    if (!f.IsValid(value, true)) throw EStringFormat(FormatA("Input is not an valid %s Format.", f.Name()));
    return f.ToStr(value);
}

} // namespace brimlow
