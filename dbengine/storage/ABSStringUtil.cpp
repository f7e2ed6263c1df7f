#include "dbengine/storage/ABSStringUtil.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/Guid.h"

namespace brimlow {

namespace {

// One pattern element at a position of the pattern.
struct LikeToken {
    enum Kind : uint8_t { AnyRun, AnyOne, Literal } K;
    char16_t Ch;
    size_t Len; // pattern characters it takes
};

// Requires: the pattern passed CheckEscapes, so an escape character is never the last one.
template <typename View, typename Ch>
LikeToken TokenAt(View pattern, size_t p, bool useEscape, Ch escapeChar) {
    const Ch c = pattern[p];
    // The escape comes first: with ESCAPE '%' the pair "%%" is a literal "%", not two runs.
    if (useEscape && c == escapeChar) return {LikeToken::Literal, static_cast<char16_t>(pattern[p + 1]), 2};
    if (c == Ch('%')) return {LikeToken::AnyRun, 0, 1};
    if (c == Ch('_')) return {LikeToken::AnyOne, 0, 1};
    return {LikeToken::Literal, static_cast<char16_t>(c), 1};
}

template <typename View, typename Ch>
void CheckEscapes(View pattern, bool useEscape, Ch escapeChar, const String& shownPattern) {
    if (!useEscape) return;
    for (size_t p = 0; p < pattern.size(); ++p)
        if (pattern[p] == escapeChar && ++p == pattern.size())
            RaiseABSError(20394, "LIKE pattern '%s' ends in its escape character, which escapes nothing",
                          shownPattern);
}

// Greedy matching that backtracks only to the last "%": each "%" is resumed at most once per text
// position, so the work is bounded by len(text) x len(pattern).
template <typename View, typename Ch, typename Eq>
bool MatchLike(View text, View pattern, bool useEscape, Ch escapeChar, Eq eq) {
    size_t t = 0, p = 0;
    bool haveRun = false;
    size_t runP = 0, runT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const LikeToken k = TokenAt(pattern, p, useEscape, escapeChar);
            if (k.K == LikeToken::AnyRun) {
                haveRun = true;
                runP = ++p;
                runT = t;
                continue;
            }
            if (k.K == LikeToken::AnyOne || (k.K == LikeToken::Literal && eq(text[t], k.Ch))) {
                ++t;
                p += k.Len;
                continue;
            }
        }
        if (!haveRun) return false;
        p = runP;
        t = ++runT;
    }
    // The text is used up: what is left of the pattern must be made of runs only.
    while (p < pattern.size() && TokenAt(pattern, p, useEscape, escapeChar).K == LikeToken::AnyRun) ++p;
    return p == pattern.size();
}

bool SameChar(char16_t a, char16_t b, bool caseInsensitive) {
    return a == b || CollateCompare(StringView(&a, 1), StringView(&b, 1), caseInsensitive) == 0;
}

// Each byte of the ANSI code page read alone as UTF-16 (U+FFFD where a byte is no character alone).
using ByteTable = std::array<char16_t, 256>;

std::shared_ptr<const ByteTable> AnsiByteTable() {
    static std::mutex lock;
    static std::unordered_map<int, std::shared_ptr<const ByteTable>> tables;
    const int cp = ResolveCodePage(CP_ACP);
    std::lock_guard<std::mutex> g(lock);
    auto& t = tables[cp];
    if (!t) {
        auto table = std::make_shared<ByteTable>();
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const auto s = TryMultiByteToString(cp, std::string_view(&byte, 1));
            (*table)[static_cast<size_t>(b)] = s && s->size() == 1 ? (*s)[0] : char16_t(0xFFFD);
        }
        t = std::move(table);
    }
    return t;
}

} // namespace

bool ABSMatchLikePattern(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar,
                         bool caseInsensitive) {
    const auto table = AnsiByteTable();
    auto eq = [&](char a, char16_t patternChar) {
        const char16_t b = static_cast<char16_t>(static_cast<uint8_t>(patternChar));
        return static_cast<uint8_t>(a) == b ||
               SameChar((*table)[static_cast<uint8_t>(a)], (*table)[b], caseInsensitive);
    };
    CheckEscapes(pattern, useEscape, escapeChar, AnsiToString(pattern));
    return MatchLike(text, pattern, useEscape, escapeChar, eq);
}

bool ABSMatchLikePatternWide(StringView text, StringView pattern, bool useEscape, char16_t escapeChar,
                             bool caseInsensitive) {
    auto eq = [&](char16_t a, char16_t b) { return SameChar(a, b, caseInsensitive); };
    CheckEscapes(pattern, useEscape, escapeChar, String(pattern));
    return MatchLike(text, pattern, useEscape, escapeChar, eq);
}

String ABSWideUpperCase(StringView s) { return AnsiUpperCase(s); }
String ABSWideLowerCase(StringView s) { return AnsiLowerCase(s); }

bool ABSWideSameUpperCase(StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && UnicodeUpper(a[i]) != UnicodeUpper(b[i])) return false;
    return true;
}

void ABSSetBit(bool value, int32_t bitNo, uint8_t* buffer) {
    const uint8_t mask = static_cast<uint8_t>(1u << (bitNo % 8));
    if (value)
        buffer[bitNo / 8] |= mask;
    else
        buffer[bitNo / 8] &= static_cast<uint8_t>(~mask);
}

void ABSGenerateTemporaryName(StringView prefix, String& name) {
    // The names only have to differ within this process (temporary tables and indexes live in its
    // memory and in unnamed files): one random GUID is drawn once, and each name XORs a counter into
    // its node bytes and first group instead of asking the system for 16 random bytes per name, which
    // was a system call per result table of every query.
    static const TGUID base = CreateGUID();
    static std::atomic<uint64_t> counter{0};
    const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    TGUID g = base;
    for (int i = 0; i < 6; ++i) g.D4[7 - i] = static_cast<uint8_t>(g.D4[7 - i] ^ ((n >> (8 * i)) & 0xFF));
    g.D1 ^= static_cast<uint32_t>(n >> 48);
    name.resize(prefix.size() + kGUIDTextLength);
    std::copy(prefix.begin(), prefix.end(), name.begin());
    GUIDToChars(g, name.data() + prefix.size());
}

String ABSGenerateTemporaryName(StringView prefix) {
    String name;
    ABSGenerateTemporaryName(prefix, name);
    return name;
}

} // namespace brimlow
