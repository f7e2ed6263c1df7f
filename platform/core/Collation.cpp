#include "platform/core/Collation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <dlfcn.h>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uvernum.h>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

// ---- the collation library ------------------------------------------------------------------------------

// The collation library is loaded on first use, not with the program: a process that compares no text
// (or only ASCII names) does not pay for loading and relocating it.
#define BRIMLOW_ICU_TEXT2(x) #x
#define BRIMLOW_ICU_TEXT(x) BRIMLOW_ICU_TEXT2(x)

struct IcuFunctions {
    decltype(&ucol_open) Open;
    decltype(&ucol_close) Close;
    decltype(&ucol_setStrength) SetStrength;
    decltype(&ucol_setReorderCodes) SetReorderCodes;
    decltype(&ucol_getAttribute) GetAttribute;
    decltype(&ucol_strcoll) StrColl;
    decltype(&ucol_getSortKey) GetSortKey;
    decltype(&u_errorName) ErrorName;
    decltype(&u_toupper) ToUpper;
    decltype(&u_tolower) ToLower;
    decltype(&u_isalnum) IsAlnum;
};

IcuFunctions LoadIcu() {
    const char* library = "libicui18n.so." BRIMLOW_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM);
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw EConvertError(S(std::string("The collation library cannot be loaded: ") + (why ? why : library)));
    }
    // The library stays loaded until the process ends.
    auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (function == nullptr)
            throw EConvertError(S(std::string("The collation library lacks ") + name));
    };
    IcuFunctions f{};
    find(f.Open, BRIMLOW_ICU_TEXT(ucol_open));
    find(f.Close, BRIMLOW_ICU_TEXT(ucol_close));
    find(f.SetStrength, BRIMLOW_ICU_TEXT(ucol_setStrength));
    find(f.SetReorderCodes, BRIMLOW_ICU_TEXT(ucol_setReorderCodes));
    find(f.GetAttribute, BRIMLOW_ICU_TEXT(ucol_getAttribute));
    find(f.StrColl, BRIMLOW_ICU_TEXT(ucol_strcoll));
    find(f.GetSortKey, BRIMLOW_ICU_TEXT(ucol_getSortKey));
    find(f.ErrorName, BRIMLOW_ICU_TEXT(u_errorName));
    find(f.ToUpper, BRIMLOW_ICU_TEXT(u_toupper));
    find(f.ToLower, BRIMLOW_ICU_TEXT(u_tolower));
    find(f.IsAlnum, BRIMLOW_ICU_TEXT(u_isalnum));
    return f;
}

const IcuFunctions& Icu() {
    static const IcuFunctions functions = LoadIcu(); // loaded again on the next call if it raised
    return functions;
}

// ---- collators --------------------------------------------------------------------------------------

// The two collators of one locale. Comparing through a collator is a const operation and safe from
// several threads at once; a set is replaced as a whole when the locale changes.
struct Collators {
    std::string Locale;
    UCollator* Exact = nullptr;
    UCollator* NoCase = nullptr;
    ~Collators() {
        if (Exact) Icu().Close(Exact);
        if (NoCase) Icu().Close(NoCase);
    }
};

std::shared_ptr<const Collators> MakeCollators(const std::string& locale) {
    auto c = std::make_shared<Collators>();
    c->Locale = locale;
    UErrorCode status = U_ZERO_ERROR;
    c->Exact = Icu().Open(locale.c_str(), &status);
    if (U_SUCCESS(status)) c->NoCase = Icu().Open(locale.c_str(), &status);
    if (U_SUCCESS(status)) Icu().SetStrength(c->NoCase, UCOL_SECONDARY);
    // Scripts keep the common order (Latin before Greek before Cyrillic) even where the locale would
    // move its own script first, as the texts this system keeps were always sorted that way.
    const int32_t noReordering[] = {UCOL_REORDER_CODE_NONE};
    if (U_SUCCESS(status)) Icu().SetReorderCodes(c->Exact, noReordering, 1, &status);
    if (U_SUCCESS(status)) Icu().SetReorderCodes(c->NoCase, noReordering, 1, &status);
    if (U_FAILURE(status))
        throw EConvertError(S("Collation locale '" + locale + "' is not available: " + Icu().ErrorName(status)));
    return c;
}

std::mutex gCollatorLock;
std::shared_ptr<const Collators> gCollators;   // guarded by gCollatorLock; null until first use
std::atomic<uint64_t> gCollatorGeneration{1};  // changes whenever gCollators is replaced

// The current set, cached per thread so that comparisons take no lock.
const Collators& CurrentCollators() {
    thread_local std::shared_ptr<const Collators> cached;
    thread_local uint64_t cachedGeneration = 0;
    const uint64_t generation = gCollatorGeneration.load(std::memory_order_acquire);
    if (!cached || cachedGeneration != generation) {
        std::lock_guard<std::mutex> g(gCollatorLock);
        if (!gCollators) gCollators = MakeCollators("ru");
        cached = gCollators;
        cachedGeneration = gCollatorGeneration.load(std::memory_order_acquire);
    }
    return *cached;
}

int Collate(StringView a, StringView b, bool ignoreCase) {
    const Collators& c = CurrentCollators();
    const UCollator* coll = ignoreCase ? c.NoCase : c.Exact;
    // ICU takes int32_t lengths; longer texts are compared on their first 2^31-1 units.
    auto len = [](StringView s) { return static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX)); };
    switch (Icu().StrColl(coll, a.data(), len(a), b.data(), len(b))) {
    case UCOL_LESS: return -1;
    case UCOL_GREATER: return 1;
    default: return 0;
    }
}

// The decoding table of the ANSI code page when it is a single-byte one, else nullptr; looked up again
// only when the setting changes.
const char16_t* AnsiDecodeTable() {
    thread_local int cachedCodePage = -1;
    thread_local const char16_t* cachedTable = nullptr;
    const int cp = GetACP();
    if (cp != cachedCodePage) {
        cachedTable = SingleByteDecodeTable(cp);
        cachedCodePage = cp;
    }
    return cachedTable;
}

// Cuts 8-bit text in the ANSI code page to `maxChars` bytes without leaving a lone lead byte at the end.
std::string_view CutAnsi(std::string_view s, size_t maxChars) {
    if (s.size() <= maxChars) return s;
    size_t pos = 0;
    while (pos < maxChars) {
        size_t next = NextCharPos(CP_ACP, s, pos);
        if (next > maxChars) break;
        pos = next;
    }
    return s.substr(0, pos);
}

// ---- 8-bit case tables ------------------------------------------------------------------------------

struct CaseTables {
    std::array<uint8_t, 256> Upper;
    std::array<uint8_t, 256> Lower;
};

// The character `mapped` as bytes of the code page, when it has exactly `length` bytes there and reads
// back as itself.
std::optional<AnsiString> EncodeExactly(int cp, char16_t mapped, size_t length) {
    bool used = false;
    auto bytes = TryStringToMultiByte(cp, StringView(&mapped, 1), '?', &used);
    if (!bytes || used || bytes->size() != length) return std::nullopt;
    auto back = TryMultiByteToString(cp, *bytes);
    if (!back || *back != StringView(&mapped, 1)) return std::nullopt;
    return bytes;
}

// Maps one character of `length` bytes; the original when there is no partner of the same length.
AnsiString MapCharacter(int cp, std::string_view piece, bool upper) {
    auto text = TryMultiByteToString(cp, piece);
    if (!text || text->size() != 1) return AnsiString(piece);
    const char16_t c = (*text)[0];
    const char16_t m = upper ? UnicodeUpper(c) : UnicodeLower(c);
    if (m == c) return AnsiString(piece);
    return EncodeExactly(cp, m, piece.size()).value_or(AnsiString(piece));
}

std::shared_ptr<const CaseTables> BuildCaseTables(int cp) {
    auto t = std::make_shared<CaseTables>();
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::string_view piece(&byte, 1);
        t->Upper[static_cast<size_t>(b)] = static_cast<uint8_t>(MapCharacter(cp, piece, true)[0]);
        t->Lower[static_cast<size_t>(b)] = static_cast<uint8_t>(MapCharacter(cp, piece, false)[0]);
    }
    return t;
}

std::shared_ptr<const CaseTables> CaseTablesOf(int cp) {
    static std::mutex lock;
    static std::unordered_map<int, std::shared_ptr<const CaseTables>> tables;
    std::lock_guard<std::mutex> g(lock);
    auto& t = tables[cp];
    if (!t) t = BuildCaseTables(cp);
    return t;
}

AnsiString MapMultiByte(int codePage, std::string_view s, bool upper) {
    const int cp = ResolveCodePage(codePage);
    if (!IsCodePageSupported(cp)) return upper ? AsciiUpperCase(s) : AsciiLowerCase(s);
    const auto tables = CaseTablesOf(cp);
    const auto& table = upper ? tables->Upper : tables->Lower;
    AnsiString out(s);
    for (size_t pos = 0; pos < s.size();) {
        const size_t next = NextCharPos(cp, s, pos);
        if (next == pos + 1) {
            out[pos] = static_cast<char>(table[static_cast<uint8_t>(s[pos])]);
        } else {
            const AnsiString mapped = MapCharacter(cp, s.substr(pos, next - pos), upper);
            out.replace(pos, next - pos, mapped); // same length by construction
        }
        pos = next;
    }
    return out;
}

} // namespace

std::string CollationSettings::Locale() { return CurrentCollators().Locale; }

void CollationSettings::SetLocale(const std::string& locale) {
    auto c = MakeCollators(locale); // outside the lock: may take a while and may throw
    std::lock_guard<std::mutex> g(gCollatorLock);
    gCollators = std::move(c);
    gCollatorGeneration.fetch_add(1, std::memory_order_acq_rel);
}

int CollateCompare(StringView a, StringView b, bool ignoreCase) { return Collate(a, b, ignoreCase); }

int CollateCompareN(StringView a, StringView b, size_t maxChars, bool ignoreCase) {
    return Collate(a.substr(0, std::min(a.size(), maxChars)), b.substr(0, std::min(b.size(), maxChars)),
                   ignoreCase);
}

int CollateCompare(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a == b) return 0; // the same bytes are the same text
    // Short texts of a single-byte code page are decoded on the stack: index keys compare here often.
    constexpr size_t kShortText = 256;
    const char16_t* table = AnsiDecodeTable();
    if (table == nullptr || a.size() > kShortText || b.size() > kShortText)
        return Collate(AnsiToString(a), AnsiToString(b), ignoreCase);
    char16_t x[kShortText], y[kShortText];
    for (size_t i = 0; i < a.size(); ++i) x[i] = table[static_cast<uint8_t>(a[i])];
    for (size_t i = 0; i < b.size(); ++i) y[i] = table[static_cast<uint8_t>(b[i])];
    return Collate(StringView(x, a.size()), StringView(y, b.size()), ignoreCase);
}

int CollateCompareN(std::string_view a, std::string_view b, size_t maxChars, bool ignoreCase) {
    return CollateCompare(CutAnsi(a, maxChars), CutAnsi(b, maxChars), ignoreCase);
}

void AppendCollationKey(StringView text, bool ignoreCase, std::string& out) {
    const Collators& c = CurrentCollators();
    const UCollator* coll = ignoreCase ? c.NoCase : c.Exact;
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    // Most keys fit the buffer on the stack; a longer one is asked for again at its full size.
    uint8_t buffer[512];
    const int32_t need = Icu().GetSortKey(coll, text.data(), length, buffer, static_cast<int32_t>(sizeof buffer));
    if (need <= 0) throw EConvertError(S("The collation made no sort key for a text"));
    if (static_cast<size_t>(need) <= sizeof buffer) {
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(need));
        return;
    }
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(need));
    const int32_t made =
        Icu().GetSortKey(coll, text.data(), length, reinterpret_cast<uint8_t*>(&out[at]), need);
    if (made != need) throw EConvertError(S("The collation made no sort key for a text"));
}

void AppendCollationKey(std::string_view text, bool ignoreCase, std::string& out) {
    constexpr size_t kShortText = 256;
    const char16_t* table = AnsiDecodeTable();
    if (table == nullptr || text.size() > kShortText) {
        AppendCollationKey(AnsiToString(text), ignoreCase, out);
        return;
    }
    char16_t x[kShortText];
    for (size_t i = 0; i < text.size(); ++i) x[i] = table[static_cast<uint8_t>(text[i])];
    AppendCollationKey(StringView(x, text.size()), ignoreCase, out);
}

namespace {
bool SameByUnits(StringView a, StringView b, bool ignoreCase, bool& equal);
} // namespace

int AnsiCompareStr(StringView a, StringView b) { return Collate(a, b, false); }
int AnsiCompareText(StringView a, StringView b) { return Collate(a, b, true); }
bool AnsiSameStr(StringView a, StringView b) {
    bool equal = false;
    return SameByUnits(a, b, false, equal) ? equal : Collate(a, b, false) == 0;
}
bool AnsiSameText(StringView a, StringView b) {
    bool equal = false;
    return SameByUnits(a, b, true, equal) ? equal : Collate(a, b, true) == 0;
}
int AnsiCompareStr(std::string_view a, std::string_view b) { return CollateCompare(a, b, false); }
int AnsiCompareText(std::string_view a, std::string_view b) { return CollateCompare(a, b, true); }
bool AnsiSameStr(std::string_view a, std::string_view b) { return CollateCompare(a, b, false) == 0; }
bool AnsiSameText(std::string_view a, std::string_view b) { return CollateCompare(a, b, true) == 0; }

namespace {
char16_t KeepLength(char16_t c, UChar32 mapped) {
    if (mapped < 0 || mapped > 0xFFFF || (mapped >= 0xD800 && mapped <= 0xDFFF)) return c;
    return static_cast<char16_t>(mapped);
}
} // namespace

bool IsUnicodeLetterOrDigit(char16_t c) {
    if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    return Icu().IsAlnum(c) != 0;
}

namespace {
char16_t MapUpper(char16_t c) {
    if (c < 0x80) return AsciiUpper(c);
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    return KeepLength(c, Icu().ToUpper(c));
}

char16_t MapLower(char16_t c) {
    if (c < 0x80) return AsciiLower(c);
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    return KeepLength(c, Icu().ToLower(c));
}

// Every UTF-16 unit's mapping, made once (the mapping does not depend on the locale): whole-book
// searches fold megabytes of text.
using UnitTable = std::array<char16_t, 0x10000>;
std::unique_ptr<const UnitTable> MakeUnitTable(char16_t (*map)(char16_t)) {
    auto t = std::make_unique<UnitTable>();
    for (uint32_t c = 0; c < 0x10000; ++c) (*t)[c] = map(static_cast<char16_t>(c));
    return t;
}
} // namespace

char16_t UnicodeUpper(char16_t c) {
    if (c < 0x80) return AsciiUpper(c); // without making the table
    static const std::unique_ptr<const UnitTable> table = MakeUnitTable(MapUpper);
    return (*table)[c];
}

char16_t UnicodeLower(char16_t c) {
    if (c < 0x80) return AsciiLower(c);
    static const std::unique_ptr<const UnitTable> table = MakeUnitTable(MapLower);
    return (*table)[c];
}

namespace {
String MapUnits(StringView s, char16_t (*map)(char16_t)) {
    String r(s.size(), u'\0');
    std::transform(s.begin(), s.end(), r.begin(), map);
    return r;
}
} // namespace

String AnsiUpperCase(StringView s) { return MapUnits(s, UnicodeUpper); }
String AnsiLowerCase(StringView s) { return MapUnits(s, UnicodeLower); }

AnsiString MultiByteUpperCase(int codePage, std::string_view s) { return MapMultiByte(codePage, s, true); }
AnsiString MultiByteLowerCase(int codePage, std::string_view s) { return MapMultiByte(codePage, s, false); }
AnsiString AnsiUpperCase(std::string_view s) { return MapMultiByte(CP_ACP, s, true); }
AnsiString AnsiLowerCase(std::string_view s) { return MapMultiByte(CP_ACP, s, false); }

namespace {

bool IsPrintableAscii(std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Whether byte comparison can stand for the collators on printable ASCII: punctuation and spaces
// count (not ignorable), and no printable character is equal to nothing or to another one (with the
// case-blind collator: only to its other case). Checked once per set of collators.
bool PrintableAsciiCollatesPlainly(const Collators& c) {
    UErrorCode status = U_ZERO_ERROR;
    for (const UCollator* coll : {c.Exact, c.NoCase})
        if (Icu().GetAttribute(coll, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE || U_FAILURE(status))
            return false;
    for (char16_t x = 0x20; x <= 0x7E; ++x) {
        if (Icu().StrColl(c.Exact, &x, 1, nullptr, 0) == UCOL_EQUAL) return false;
        for (char16_t y = static_cast<char16_t>(x + 1); y <= 0x7E; ++y) {
            if (Icu().StrColl(c.Exact, &x, 1, &y, 1) == UCOL_EQUAL) return false;
            const bool sameLetter = AsciiLower(x) == AsciiLower(y);
            if ((Icu().StrColl(c.NoCase, &x, 1, &y, 1) == UCOL_EQUAL) != sameLetter) return false;
        }
    }
    return true;
}

bool DecodesPrintableAsciiAsItself(const char16_t* table) {
    if (table == nullptr) return false;
    for (int b = 0x20; b <= 0x7E; ++b)
        if (table[b] != static_cast<char16_t>(b)) return false;
    return true;
}

// The default collation locale tells printable ASCII apart plainly (the collation tests check it with
// the collators made), so that names compared before any text needs the collation library (the
// session and database names at start-up) do not make its collators.
constexpr bool kDefaultLocaleCollatesAsciiPlainly = true;

// Whether the current collation tells printable ASCII apart plainly; checked once per set of collators,
// and taken as known while the default locale's have not been made.
bool CollationPlainForAscii() {
    thread_local uint64_t checkedGeneration = 0;
    thread_local bool plain = false;
    const uint64_t generation = gCollatorGeneration.load(std::memory_order_acquire);
    if (generation != checkedGeneration) {
        // A set made after the generation was read is checked again on the next call.
        bool made = false;
        {
            std::lock_guard<std::mutex> g(gCollatorLock);
            made = gCollators != nullptr;
        }
        plain = made ? PrintableAsciiCollatesPlainly(CurrentCollators()) : kDefaultLocaleCollatesAsciiPlainly;
        checkedGeneration = generation;
    }
    return plain;
}

template <class Unit>
bool AsciiEqual(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b, bool ignoreCase) {
    if (!ignoreCase) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Unit x, Unit y) {
               return AsciiLower(static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(x))) ==
                      AsciiLower(static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(y)));
           });
}

bool IsPrintableAscii(StringView s) {
    for (const char16_t c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Equality of UTF-16 texts decided on their units, as CollateEqualByBytes decides on bytes.
bool SameByUnits(StringView a, StringView b, bool ignoreCase, bool& equal) {
    if (!IsPrintableAscii(a) || !IsPrintableAscii(b) || !CollationPlainForAscii()) return false;
    equal = AsciiEqual(a, b, ignoreCase);
    return true;
}

} // namespace

bool CollateEqualByBytes(std::string_view a, std::string_view b, bool ignoreCase, bool& equal) {
    thread_local const char16_t* checkedTable = nullptr;
    thread_local bool tablePlain = false;
    const char16_t* table = AnsiDecodeTable();
    if (table != checkedTable) {
        tablePlain = DecodesPrintableAsciiAsItself(table);
        checkedTable = table;
    }
    if (!tablePlain || !IsPrintableAscii(a) || !IsPrintableAscii(b) || !CollationPlainForAscii()) return false;
    equal = AsciiEqual(a, b, ignoreCase);
    return true;
}

} // namespace brimlow
