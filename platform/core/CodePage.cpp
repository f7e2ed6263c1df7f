#include "platform/core/CodePage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

// ---- iconv names ------------------------------------------------------------------------------------

struct NameRow {
    int codePage;
    std::initializer_list<const char*> names; // tried in order; the first that opens is used
};

// Windows code page numbers -> iconv names. Numbers missing here are tried as "CP<n>" and "IBM<n>"
// (the OEM and EBCDIC numbers are shared with IBM's numbering).
const NameRow kNameTable[] = {
    {37, {"IBM037"}}, {437, {"CP437", "IBM437"}}, {500, {"IBM500"}}, {708, {"ISO-8859-6"}},
    {737, {"CP737"}}, {775, {"CP775", "IBM775"}}, {850, {"CP850", "IBM850"}}, {852, {"CP852", "IBM852"}},
    {855, {"CP855", "IBM855"}}, {857, {"CP857", "IBM857"}}, {858, {"IBM858"}}, {860, {"CP860", "IBM860"}},
    {861, {"CP861", "IBM861"}}, {862, {"CP862", "IBM862"}}, {863, {"CP863", "IBM863"}},
    {864, {"CP864", "IBM864"}}, {865, {"CP865", "IBM865"}}, {866, {"CP866", "IBM866"}},
    {869, {"CP869", "IBM869"}}, {874, {"CP874", "WINDOWS-874"}}, {875, {"IBM875"}},
    {932, {"CP932", "WINDOWS-31J", "SHIFT_JIS"}}, {936, {"CP936", "GBK"}}, {949, {"CP949", "UHC"}},
    {950, {"CP950", "BIG5"}}, {1026, {"IBM1026"}}, {1047, {"IBM1047"}},
    {1250, {"CP1250", "WINDOWS-1250"}}, {1251, {"CP1251", "WINDOWS-1251"}},
    {1252, {"CP1252", "WINDOWS-1252"}}, {1253, {"CP1253", "WINDOWS-1253"}},
    {1254, {"CP1254", "WINDOWS-1254"}}, {1255, {"CP1255", "WINDOWS-1255"}},
    {1256, {"CP1256", "WINDOWS-1256"}}, {1257, {"CP1257", "WINDOWS-1257"}},
    {1258, {"CP1258", "WINDOWS-1258"}}, {1361, {"CP1361", "JOHAB"}},
    {10000, {"MACINTOSH", "MAC"}}, {10006, {"MAC-GREEK", "MACGREEK"}},
    {10007, {"CP10007", "MAC-CYRILLIC", "MACCYRILLIC"}}, {10017, {"MAC-UK", "MACUKRAINIAN"}},
    {10029, {"MAC-CENTRALEUROPE"}}, {10079, {"MAC-IS", "MACIS"}}, {10081, {"MAC-TURKISH", "MACTURKISH"}},
    {20127, {"ANSI_X3.4-1968", "US-ASCII"}}, {20866, {"KOI8-R"}}, {21866, {"KOI8-U"}},
    {20932, {"EUC-JP"}}, {51932, {"EUC-JP"}}, {20936, {"GB2312", "EUC-CN"}}, {51936, {"EUC-CN", "GB2312"}},
    {51949, {"EUC-KR"}}, {54936, {"GB18030"}}, {52936, {"HZ-GB-2312"}},
    {28591, {"ISO-8859-1"}}, {28592, {"ISO-8859-2"}}, {28593, {"ISO-8859-3"}}, {28594, {"ISO-8859-4"}},
    {28595, {"ISO-8859-5"}}, {28596, {"ISO-8859-6"}}, {28597, {"ISO-8859-7"}}, {28598, {"ISO-8859-8"}},
    {38598, {"ISO-8859-8"}}, {28599, {"ISO-8859-9"}}, {28600, {"ISO-8859-10"}}, {28601, {"ISO-8859-11"}},
    {28603, {"ISO-8859-13"}}, {28604, {"ISO-8859-14"}}, {28605, {"ISO-8859-15"}}, {28606, {"ISO-8859-16"}},
    {50220, {"ISO-2022-JP"}}, {50221, {"ISO-2022-JP"}}, {50222, {"ISO-2022-JP"}}, {50225, {"ISO-2022-KR"}},
    {50227, {"ISO-2022-CN"}}, {12000, {"UTF-32LE"}}, {12001, {"UTF-32BE"}},
    {CP_UTF7, {"UTF-7"}}, {CP_UTF8, {"UTF-8"}},
};

const char* NativeUtf16Name() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

bool NameOpens(const std::string& name) {
    iconv_t cd = iconv_open(NativeUtf16Name(), name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    cd = iconv_open(name.c_str(), NativeUtf16Name());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

std::optional<std::string> FindIconvName(int codePage) {
    for (const auto& row : kNameTable) {
        if (row.codePage != codePage) continue;
        for (const char* n : row.names)
            if (NameOpens(n)) return std::string(n);
        return std::nullopt;
    }
    if (codePage <= 2 || codePage >= 10000) return std::nullopt;
    for (const char* prefix : {"CP", "IBM"}) {
        std::string n = prefix + std::to_string(codePage);
        if (NameOpens(n)) return n;
    }
    return std::nullopt;
}

// ---- descriptor pools -------------------------------------------------------------------------------

// iconv descriptors carry shift state and may not be used by two threads at once: each thread leases
// one from the pool of its direction and gives it back, reset, when done.
class IconvPool {
public:
    IconvPool(std::string to, std::string from) : FTo(std::move(to)), FFrom(std::move(from)) {}
    ~IconvPool() {
        for (iconv_t cd : FFree) iconv_close(cd);
    }
    IconvPool(const IconvPool&) = delete;
    IconvPool& operator=(const IconvPool&) = delete;

    iconv_t Acquire() {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (!FFree.empty()) {
                iconv_t cd = FFree.back();
                FFree.pop_back();
                return cd;
            }
        }
        iconv_t cd = iconv_open(FTo.c_str(), FFrom.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw EOutOfMemory(S("Cannot open the conversion from " + FFrom + " to " + FTo));
        return cd;
    }
    void Release(iconv_t cd) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
        std::lock_guard<std::mutex> g(FLock);
        FFree.push_back(cd);
    }

private:
    std::string FTo, FFrom;
    std::mutex FLock;
    std::vector<iconv_t> FFree;
};

class Lease {
public:
    explicit Lease(IconvPool& pool) : FPool(pool), FCd(pool.Acquire()) {}
    ~Lease() { FPool.Release(FCd); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    iconv_t Get() const { return FCd; }

private:
    IconvPool& FPool;
    iconv_t FCd;
};

struct Converter {
    explicit Converter(const std::string& name)
        : Name(name), Decoder(NativeUtf16Name(), name), Encoder(name, NativeUtf16Name()) {}
    std::string Name;
    IconvPool Decoder;
    IconvPool Encoder;
    // Byte -> character table of a single-byte code page whose bytes decode one by one.
    std::once_flag TableOnce;
    bool HasTable = false;
    std::array<char16_t, 256> Table{};
    // Character -> byte table of such a code page (kUnmappedChar: iconv decides), made on first use.
    std::once_flag EncodeTableOnce;
    std::unique_ptr<uint16_t[]> EncodeTable;
};
constexpr uint16_t kUnmappedChar = kSingleByteUnmapped;

// Code pages whose conversion does not go through iconv.
bool IsDirectCodePage(int cp) { return cp == CP_UTF16LE || cp == CP_UTF16BE || cp == CP_SYMBOL; }

// Code pages whose bytes 0x00-0x7F are the ASCII characters, both ways: ASCII text (names of files,
// tables and fields, mostly) converts without a converter being opened. The Windows ANSI code pages,
// the ISO 8859 family, KOI8-R and KOI8-U, the Cyrillic DOS and Mac code pages, US-ASCII and UTF-8.
bool IsAsciiCompatible(int cp) {
    return (cp >= 1250 && cp <= 1258) || (cp >= 28591 && cp <= 28606 && cp != 28602) || cp == 20866 || cp == 21866 || cp == 866 ||
           cp == 10007 || cp == 10017 || cp == 20127 || cp == CP_UTF8;
}

// Converter of a resolved code page number, or null when no iconv name opens. Entries live until the
// process ends, so the returned pointer stays valid. The first look-up of a code page takes a lock and
// opens the converter; it then enters a fixed table of resolved code pages that later look-ups read
// without a lock (an entry is published whole, with release order, and never changes or goes).
struct ResolvedCodePage {
    int CodePage;
    Converter* Conv;
};
constexpr size_t kResolvedSlots = 128; // a power of two; code pages past it take the lock each time
std::atomic<const ResolvedCodePage*> gResolved[kResolvedSlots];

size_t ResolvedSlot(int cp) { return (static_cast<uint32_t>(cp) * 2654435761u >> 16) & (kResolvedSlots - 1); }

Converter* FindConverterLocked(int cp) {
    static std::mutex lock;
    static std::unordered_map<int, std::unique_ptr<Converter>> table;
    static std::vector<std::unique_ptr<ResolvedCodePage>> published;
    std::lock_guard<std::mutex> g(lock);
    auto it = table.find(cp);
    if (it != table.end()) return it->second.get();
    std::unique_ptr<Converter> c;
    if (!IsDirectCodePage(cp))
        if (auto name = FindIconvName(cp)) c = std::make_unique<Converter>(*name);
    Converter* result = c.get();
    table.emplace(cp, std::move(c));
    // Only code pages that convert take a slot: numbers from damaged input cannot crowd them out.
    if (result == nullptr) return nullptr;
    for (size_t n = 0, slot = ResolvedSlot(cp); n < kResolvedSlots; ++n, slot = (slot + 1) & (kResolvedSlots - 1)) {
        if (gResolved[slot].load(std::memory_order_relaxed) != nullptr) continue;
        published.push_back(std::make_unique<ResolvedCodePage>(ResolvedCodePage{cp, result}));
        gResolved[slot].store(published.back().get(), std::memory_order_release);
        break;
    }
    return result;
}

Converter* FindConverter(int cp) {
    for (size_t n = 0, slot = ResolvedSlot(cp); n < kResolvedSlots; ++n, slot = (slot + 1) & (kResolvedSlots - 1)) {
        const ResolvedCodePage* e = gResolved[slot].load(std::memory_order_acquire);
        if (e == nullptr) break;
        if (e->CodePage == cp) return e->Conv;
    }
    return FindConverterLocked(cp);
}

// ---- double-byte code pages -------------------------------------------------------------------------

struct ByteRange { uint8_t lo, hi; };
struct DbcsInfo {
    int codePage;
    std::initializer_list<ByteRange> lead;
    std::initializer_list<ByteRange> trail;
};
const DbcsInfo kDbcs[] = {
    {932, {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x40, 0x7E}, {0x80, 0xFC}}},
    {936, {{0x81, 0xFE}}, {{0x40, 0x7E}, {0x80, 0xFE}}},
    {949, {{0x81, 0xFE}}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}},
    {950, {{0x81, 0xFE}}, {{0x40, 0x7E}, {0xA1, 0xFE}}},
    {1361, {{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}, {{0x31, 0x7E}, {0x81, 0xFE}}},
};

const DbcsInfo* FindDbcs(int resolvedCp) {
    for (const auto& d : kDbcs)
        if (d.codePage == resolvedCp) return &d;
    return nullptr;
}

bool InRanges(std::initializer_list<ByteRange> ranges, uint8_t b) {
    for (const auto& r : ranges)
        if (b >= r.lo && b <= r.hi) return true;
    return false;
}

// Bytes taken by one "?" for a broken or unmappable sequence starting at `pos`.
size_t BrokenSequenceLength(int cp, std::string_view in, size_t pos) {
    if (const DbcsInfo* d = FindDbcs(cp)) {
        if (pos + 1 < in.size() && InRanges(d->lead, static_cast<uint8_t>(in[pos])) &&
            InRanges(d->trail, static_cast<uint8_t>(in[pos + 1])))
            return 2;
    }
    return 1;
}

// ---- conversions ------------------------------------------------------------------------------------

// Grows `out` (a buffer written through iconv's cursor) so that at least `need` bytes are free.
template <typename Str>
void EnsureRoom(Str& out, char*& cursor, size_t& left, size_t need) {
    if (left >= need) return;
    char* base = reinterpret_cast<char*>(out.data());
    const size_t used = static_cast<size_t>(cursor - base);
    const size_t unitSize = sizeof(typename Str::value_type);
    size_t units = out.size() * 2 + (need + unitSize - 1) / unitSize + 16;
    out.resize(units);
    base = reinterpret_cast<char*>(out.data());
    cursor = base + used;
    left = out.size() * unitSize - used;
}

// Runs `cd` over `in`; `onBroken(offset)` tells how many input bytes one replacement covers, and
// `replacement` (bytes) is written for it after flushing the converter's pending output.
// `initialUnits` is the expected output size; the output follows what `out` holds already.
template <typename Str, typename OnBroken>
Str RunIconv(iconv_t cd, std::string_view in, size_t initialUnits, std::string_view replacement,
             OnBroken onBroken, Str out = Str()) {
    using Unit = typename Str::value_type;
    const size_t kept = out.size();
    out.resize(kept + initialUnits + 16);
    char* cursor = reinterpret_cast<char*>(out.data() + kept);
    size_t left = (out.size() - kept) * sizeof(Unit);
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    auto flush = [&] {
        while (iconv(cd, nullptr, nullptr, &cursor, &left) == static_cast<size_t>(-1)) {
            if (errno != E2BIG) break;
            EnsureRoom(out, cursor, left, left + 16);
        }
    };
    while (inLeft > 0) {
        if (iconv(cd, &inp, &inLeft, &cursor, &left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            EnsureRoom(out, cursor, left, left + 16);
            continue;
        }
        // EILSEQ (invalid or unmappable) or EINVAL (cut off at the end): one replacement.
        const size_t offset = static_cast<size_t>(inp - in.data());
        size_t skip = onBroken(offset);
        if (skip == 0) skip = 1;
        if (skip > inLeft) skip = inLeft;
        flush();
        EnsureRoom(out, cursor, left, replacement.size());
        std::memcpy(cursor, replacement.data(), replacement.size());
        cursor += replacement.size();
        left -= replacement.size();
        inp += skip;
        inLeft -= skip;
    }
    flush();
    const size_t used = static_cast<size_t>(cursor - reinterpret_cast<char*>(out.data()));
    out.resize(used / sizeof(Unit));
    return out;
}

String DecodeDirect(int cp, std::string_view in) {
    String out;
    if (cp == CP_SYMBOL) {
        out.reserve(in.size());
        for (char c : in) {
            auto b = static_cast<uint8_t>(c);
            out.push_back(static_cast<char16_t>(b < 0x20 ? b : 0xF000 + b));
        }
        return out;
    }
    const bool little = cp == CP_UTF16LE;
    out.reserve(in.size() / 2 + 1);
    size_t i = 0;
    for (; i + 1 < in.size(); i += 2) {
        auto b0 = static_cast<uint8_t>(in[i]), b1 = static_cast<uint8_t>(in[i + 1]);
        out.push_back(static_cast<char16_t>(little ? (b0 | b1 << 8) : (b1 | b0 << 8)));
    }
    if (i < in.size()) out.push_back(u'?');
    return out;
}

AnsiString EncodeDirect(int cp, StringView in, char defaultChar, bool* used) {
    AnsiString out;
    if (cp == CP_SYMBOL) {
        out.reserve(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            char16_t c = in[i];
            if (c < 0x20) out.push_back(static_cast<char>(c));
            else if (c >= 0xF020 && c <= 0xF0FF) out.push_back(static_cast<char>(c & 0xFF));
            else {
                out.push_back(defaultChar);
                if (used) *used = true;
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
                    ++i;
            }
        }
        return out;
    }
    const bool little = cp == CP_UTF16LE;
    out.reserve(in.size() * 2);
    for (char16_t c : in) {
        char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out.push_back(little ? lo : hi);
        out.push_back(little ? hi : lo);
    }
    return out;
}

int ValidatedSetting(int codePage) {
    if (codePage <= CP_MACCP || !IsCodePageSupported(codePage))
        throw EConvertError(u"Code page " + IntToStr(codePage) + u" is not supported");
    return codePage;
}

std::atomic<int> gAnsiCodePage{1251};
std::atomic<int> gOemCodePage{866};
std::atomic<int> gMacCodePage{10007};

} // namespace

int CodePageSettings::AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }
int CodePageSettings::OemCodePage() { return gOemCodePage.load(std::memory_order_relaxed); }
int CodePageSettings::MacCodePage() { return gMacCodePage.load(std::memory_order_relaxed); }
void CodePageSettings::SetAnsiCodePage(int cp) { gAnsiCodePage.store(ValidatedSetting(cp)); }
void CodePageSettings::SetOemCodePage(int cp) { gOemCodePage.store(ValidatedSetting(cp)); }
void CodePageSettings::SetMacCodePage(int cp) { gMacCodePage.store(ValidatedSetting(cp)); }

int ResolveCodePage(int codePage) {
    switch (codePage) {
    case CP_ACP: return GetACP();
    case CP_OEMCP: return GetOEMCP();
    case CP_MACCP: return GetMACCP();
    default: return codePage;
    }
}

bool IsCodePageSupported(int codePage) {
    const int cp = ResolveCodePage(codePage);
    return IsDirectCodePage(cp) || FindConverter(cp) != nullptr;
}

std::optional<std::string> CodePageIconvName(int codePage) {
    if (Converter* c = FindConverter(ResolveCodePage(codePage))) return c->Name;
    return std::nullopt;
}

namespace {
// The decoded bytes after the text `out` holds already.
String DecodeIconv(Converter& c, int cp, std::string_view bytes, String out = String()) {
    static const char16_t question = u'?';
    Lease lease(c.Decoder);
    return RunIconv<String>(lease.Get(), bytes, bytes.size(),
                            std::string_view(reinterpret_cast<const char*>(&question), sizeof question),
                            [&](size_t offset) { return BrokenSequenceLength(cp, bytes, offset); }, std::move(out));
}

// Builds the byte table for single-byte code pages. Not for those whose decoder composes a letter and
// a following accent into one character (1255, 1258): there bytes do not decode one by one.
void PrepareTable(Converter& c, int cp) {
    std::call_once(c.TableOnce, [&] {
        if (CodePageMaxCharSize(cp) != 1 || cp == 1255 || cp == 1258) return;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const String s = DecodeIconv(c, cp, std::string_view(&byte, 1));
            c.Table[static_cast<size_t>(b)] = s.size() == 1 ? s[0] : u'?';
        }
        c.HasTable = true;
    });
}
// Builds the character -> byte table of a single-byte code page from the characters its bytes decode
// to, each encoded once through iconv, so the table gives exactly what iconv gives for them.
void PrepareEncodeTable(Converter& c, int cp) {
    PrepareTable(c, cp);
    if (!c.HasTable) return;
    std::call_once(c.EncodeTableOnce, [&] {
        auto table = std::make_unique<uint16_t[]>(0x10000);
        std::fill_n(table.get(), 0x10000, kUnmappedChar);
        Lease lease(c.Encoder);
        for (const char16_t ch : c.Table) {
            if (table[ch] != kUnmappedChar) continue;
            bool broken = false;
            const std::string_view in(reinterpret_cast<const char*>(&ch), sizeof ch);
            const AnsiString r = RunIconv<AnsiString>(lease.Get(), in, 1, "?", [&](size_t) {
                broken = true;
                return sizeof ch;
            });
            if (!broken && r.size() == 1) table[ch] = static_cast<uint8_t>(r[0]);
        }
        c.EncodeTable = std::move(table);
    });
}

// Widens the leading ASCII bytes of `bytes` into `out` (room for bytes.size() units), eight bytes a
// step while they last; answers how many were widened.
size_t WidenAsciiPrefix(std::string_view bytes, char16_t* out) {
    const size_t n = bytes.size();
    const char* in = bytes.data();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        for (int k = 0; k < 8; ++k) out[i + k] = static_cast<char16_t>(static_cast<uint8_t>(in[i + k]));
    }
    for (; i < n && static_cast<uint8_t>(in[i]) < 0x80; ++i) out[i] = static_cast<char16_t>(in[i]);
    return i;
}
} // namespace

// One pass over the bytes: in code pages that keep ASCII as it is, the leading ASCII bytes are widened
// as they are read (a text of ASCII alone needs no converter); the rest goes by the code page's byte
// table, or through iconv where it has none. The text handed to iconv starts with the last ASCII byte:
// the decoders of 1255 and 1258 compose a letter with the accents that follow it.
std::optional<String> TryMultiByteToString(int codePage, std::string_view bytes) {
    const int cp = ResolveCodePage(codePage);
    if (IsDirectCodePage(cp)) return DecodeDirect(cp, bytes);
    const bool asciiCompatible = IsAsciiCompatible(cp);
    if (bytes.empty() && asciiCompatible) return String();
    String out(bytes.size(), u'\0');
    const size_t ascii = asciiCompatible ? WidenAsciiPrefix(bytes, out.data()) : 0;
    if (ascii == bytes.size() && asciiCompatible) return out;
    Converter* c = FindConverter(cp);
    if (!c) return std::nullopt;
    if (bytes.empty()) return String();
    PrepareTable(*c, cp);
    if (c->HasTable) {
        const char16_t* table = c->Table.data();
        for (size_t i = ascii; i < bytes.size(); ++i) out[i] = table[static_cast<uint8_t>(bytes[i])];
        return out;
    }
    const size_t cut = ascii > 0 ? ascii - 1 : 0;
    out.resize(cut);
    return DecodeIconv(*c, cp, bytes.substr(cut), std::move(out));
}

const uint16_t* SingleByteEncodeTable(int codePage) {
    const int cp = ResolveCodePage(codePage);
    if (IsDirectCodePage(cp)) return nullptr;
    Converter* c = FindConverter(cp);
    if (!c) return nullptr;
    PrepareEncodeTable(*c, cp);
    return c->EncodeTable.get();
}

const char16_t* SingleByteDecodeTable(int codePage) {
    const int cp = ResolveCodePage(codePage);
    if (IsDirectCodePage(cp)) return nullptr;
    Converter* c = FindConverter(cp);
    if (!c) return nullptr;
    PrepareTable(*c, cp);
    return c->HasTable ? c->Table.data() : nullptr;
}

std::optional<AnsiString> TryStringToMultiByte(int codePage, StringView text, char defaultChar,
                                               bool* usedDefaultChar) {
    if (usedDefaultChar) *usedDefaultChar = false;
    const int cp = ResolveCodePage(codePage);
    if (IsDirectCodePage(cp)) return EncodeDirect(cp, text, defaultChar, usedDefaultChar);
    // One pass: ASCII narrowed as it is read (in code pages that keep it), the rest by the code page's
    // table while every character is in it; else the whole text through iconv.
    const bool asciiCompatible = IsAsciiCompatible(cp);
    AnsiString out(text.size(), '\0');
    size_t i = 0;
    if (asciiCompatible) {
        for (; i < text.size() && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
        if (i == text.size()) return out;
    }
    Converter* c = FindConverter(cp);
    if (!c) return std::nullopt;
    if (text.empty()) return AnsiString();
    PrepareEncodeTable(*c, cp);
    if (c->EncodeTable) {
        const uint16_t* table = c->EncodeTable.get();
        for (; i < text.size(); ++i) {
            const uint16_t b = table[text[i]];
            if (b == kUnmappedChar) break;
            out[i] = static_cast<char>(b);
        }
        if (i == text.size()) return out;
    }
    const std::string_view in(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    Lease lease(c->Encoder);
    return RunIconv<AnsiString>(lease.Get(), in, text.size(), std::string_view(&defaultChar, 1), [&](size_t offset) {
        if (usedDefaultChar) *usedDefaultChar = true;
        const size_t unit = offset / 2;
        const bool pair = text[unit] >= 0xD800 && text[unit] <= 0xDBFF && unit + 1 < text.size() &&
                          text[unit + 1] >= 0xDC00 && text[unit + 1] <= 0xDFFF;
        return pair ? size_t{4} : size_t{2};
    });
}

String MultiByteToString(int codePage, std::string_view bytes) {
    if (auto r = TryMultiByteToString(codePage, bytes)) return std::move(*r);
    if (auto r = TryMultiByteToString(CP_ACP, bytes)) return std::move(*r);
    return String(bytes.size(), u'?');
}

AnsiString StringToMultiByte(int codePage, StringView text, char defaultChar, bool* usedDefaultChar) {
    if (auto r = TryStringToMultiByte(codePage, text, defaultChar, usedDefaultChar)) return std::move(*r);
    if (auto r = TryStringToMultiByte(CP_ACP, text, defaultChar, usedDefaultChar)) return std::move(*r);
    if (usedDefaultChar) *usedDefaultChar = !text.empty();
    return AnsiString(text.size(), defaultChar);
}

String AnsiToString(std::string_view bytes) { return MultiByteToString(CP_ACP, bytes); }
AnsiString StringToAnsi(StringView text) { return StringToMultiByte(CP_ACP, text); }

bool IsStringConvertibleToCodePage(StringView text, int codePage) {
    bool used = false;
    auto bytes = TryStringToMultiByte(codePage, text, '?', &used);
    if (!bytes || used) return false;
    auto back = TryMultiByteToString(codePage, *bytes);
    return back && *back == text;
}

bool IsDBCSCodePage(int codePage) { return FindDbcs(ResolveCodePage(codePage)) != nullptr; }

bool IsDBCSLeadByteEx(int codePage, uint8_t byte) {
    const DbcsInfo* d = FindDbcs(ResolveCodePage(codePage));
    return d && InRanges(d->lead, byte);
}

int CodePageMaxCharSize(int codePage) {
    const int cp = ResolveCodePage(codePage);
    if (!IsCodePageSupported(cp)) return 0;
    if (FindDbcs(cp)) return 2;
    switch (cp) {
    case CP_UTF16LE: case CP_UTF16BE: case 20936: case 51936: case 51949: return 2;
    case 20932: case 51932: return 3;
    case 12000: case 12001: case 54936: case CP_UTF8: return 4;
    case 50220: case 50221: case 50222: case 50225: case 50227: case 52936: case CP_UTF7: return 5;
    default: return 1;
    }
}

bool IsSystemCodePageMultiByte() { return CodePageMaxCharSize(CP_ACP) > 1; }

size_t NextCharPos(int codePage, std::string_view bytes, size_t pos) {
    if (pos >= bytes.size()) return bytes.size();
    const int cp = ResolveCodePage(codePage);
    const auto b = static_cast<uint8_t>(bytes[pos]);
    if (const DbcsInfo* d = FindDbcs(cp)) {
        return (InRanges(d->lead, b) && pos + 1 < bytes.size()) ? pos + 2 : pos + 1;
    }
    if (cp == CP_UTF8 && b >= 0xC0) {
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        size_t i = pos + 1;
        while (i < bytes.size() && i < pos + len && (static_cast<uint8_t>(bytes[i]) & 0xC0) == 0x80) ++i;
        return i;
    }
    return pos + 1;
}

size_t MultiByteCharCount(int codePage, std::string_view bytes) {
    const int cp = ResolveCodePage(codePage);
    if (!FindDbcs(cp) && cp != CP_UTF8) return bytes.size();
    size_t n = 0;
    for (size_t pos = 0; pos < bytes.size(); pos = NextCharPos(cp, bytes, pos)) ++n;
    return n;
}

namespace {
struct CharsetRow { uint8_t charset; int codePage; };
// The charsets whose code page is fixed (the rest depend on the settings).
const CharsetRow kCharsets[] = {
    {ANSI_CHARSET, 1252}, {SYMBOL_CHARSET, CP_SYMBOL}, {SHIFTJIS_CHARSET, 932}, {HANGEUL_CHARSET, 949},
    {JOHAB_CHARSET, 1361}, {GB2312_CHARSET, 936}, {CHINESEBIG5_CHARSET, 950}, {GREEK_CHARSET, 1253},
    {TURKISH_CHARSET, 1254}, {VIETNAMESE_CHARSET, 1258}, {HEBREW_CHARSET, 1255}, {ARABIC_CHARSET, 1256},
    {BALTIC_CHARSET, 1257}, {RUSSIAN_CHARSET, 1251}, {THAI_CHARSET, 874}, {EASTEUROPE_CHARSET, 1250},
};
} // namespace

std::optional<int> CodePageOfCharset(uint8_t charset) {
    switch (charset) {
    case DEFAULT_CHARSET: return GetACP();
    case MAC_CHARSET: return GetMACCP();
    case OEM_CHARSET: return GetOEMCP();
    default: break;
    }
    for (const auto& r : kCharsets)
        if (r.charset == charset) return r.codePage;
    return std::nullopt;
}

std::optional<uint8_t> CharsetOfCodePage(int codePage) {
    if (codePage == CP_OEMCP) return OEM_CHARSET;
    if (codePage == CP_MACCP || (codePage >= 10000 && codePage <= 10099)) return MAC_CHARSET;
    const int cp = ResolveCodePage(codePage);
    for (const auto& r : kCharsets)
        if (r.codePage == cp) return r.charset;
    if (cp == GetOEMCP()) return OEM_CHARSET;
    return std::nullopt;
}

} // namespace brimlow
