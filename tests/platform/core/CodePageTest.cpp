#include "platform/core/CodePage.h"

#include <iconv.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "platform/core/SingleByteText.h"
#include "tests/platform/core/CodePageTestSupport.h"

using namespace brimlow;
using brimlow::test::AnsiCodePageScope;
using brimlow::test::RunIconvTool;

namespace code_page_test {

// A heap copy of exactly the given bytes, so that reading one byte past the end trips ASan.
class ExactBytes {
public:
    explicit ExactBytes(const std::string& s) : FSize(s.size()), FData(new char[s.size() ? s.size() : 1]) {
        std::copy(s.begin(), s.end(), FData.get());
    }
    std::string_view View() const { return {FData.get(), FSize}; }

private:
    size_t FSize;
    std::unique_ptr<char[]> FData;
};

const char* const kCyrillic = "Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖ";

// Each sample converted by the iconv tool (UTF-8 -> the code page's usual name) gives the reference
// bytes; both directions must agree with it.
TEST(CodePage, ConversionsAgreeWithTheIconvTool) {
    if (!brimlow::test::IconvToolAvailable()) GTEST_SKIP() << "/usr/bin/iconv missing";
    struct Case { int codePage; const char* toolName; std::string utf8; };
    const Case cases[] = {
        {1251, "CP1251", std::string(kCyrillic) + " № «»"},
        {866, "CP866", std::string(kCyrillic) + " ─│┼"},
        {10007, "CP10007", std::string(kCyrillic) + " № ¢"},
        {20866, "KOI8-R", kCyrillic},
        {1252, "CP1252", "Œuvre à la crème brûlée — 20 € “quoted” ÿ"},
        {10000, "MACINTOSH", "Crème brûlée — ƒ ™ ÿ π"},
        {1253, "CP1253", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία"},
        {932, "CP932", "日本語のテキスト、ｶﾀｶﾅ ASCII ～①"},
        {936, "CP936", "简体中文测试，汉字 ABC"},
        {950, "CP950", "繁體中文測試，漢字 ABC"},
        {CP_UTF8, "UTF-8", "Ж€😀"},
        {CP_UTF16LE, "UTF-16LE", "Ж€😀"},
    };
    for (const auto& c : cases) {
        const auto reference = RunIconvTool("UTF-8", c.toolName, c.utf8);
        ASSERT_TRUE(reference) << c.toolName;
        const String text = S(c.utf8);
        EXPECT_EQ(StringToMultiByte(c.codePage, text), *reference) << c.codePage;
        EXPECT_EQ(MultiByteToString(c.codePage, ExactBytes(*reference).View()), text) << c.codePage;
        EXPECT_TRUE(IsStringConvertibleToCodePage(text, c.codePage)) << c.codePage;
    }
    // The pseudo numbers go through the settings.
    EXPECT_EQ(StringToMultiByte(CP_ACP, S(kCyrillic)), StringToMultiByte(1251, S(kCyrillic)));
    EXPECT_EQ(StringToMultiByte(CP_OEMCP, u"Ж"), "\x86");
    EXPECT_EQ(StringToAnsi(u"Ж"), "\xC6");
    EXPECT_EQ(AnsiToString("\xC6"), u"Ж");
}

// ASCII text converts without a converter in the code pages that keep ASCII as it is: every ASCII
// character, controls included, as the iconv tool converts it, both ways; a text with one other
// character still goes through the conversion.
TEST(CodePage, AsciiTextAgreesWithTheIconvTool) {
    if (!brimlow::test::IconvToolAvailable()) GTEST_SKIP() << "/usr/bin/iconv missing";
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
    ascii += '\0';
    const String text(ascii.begin(), ascii.end());
    const std::pair<int, const char*> pages[] = {
        {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},
        {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},
        {1258, "CP1258"},       {28591, "ISO-8859-1"},  {28595, "ISO-8859-5"},  {28600, "ISO-8859-10"},
        {28601, "ISO-8859-11"}, {28603, "ISO-8859-13"}, {28606, "ISO-8859-16"}, {20866, "KOI8-R"},
        {21866, "KOI8-U"},      {866, "CP866"},         {10007, "MAC-CYRILLIC"}, {20127, "US-ASCII"},
        {CP_UTF8, "UTF-8"}};
    for (const auto& [cp, name] : pages) {
        const auto reference = RunIconvTool("UTF-8", name, ascii);
        ASSERT_TRUE(reference) << name;
        EXPECT_EQ(StringToMultiByte(cp, text), *reference) << name;
        EXPECT_EQ(MultiByteToString(cp, ExactBytes(*reference).View()), text) << name;
    }
    EXPECT_EQ(StringToMultiByte(1251, u"Table Ж"), "Table \xC6");
    EXPECT_EQ(MultiByteToString(1251, "Table \xC6"), u"Table Ж");
}

// The byte table of single-byte code pages decodes each byte as the conversion does; other code pages
// have none.
TEST(CodePage, SingleByteDecodeTables) {
    for (const int cp : {1251, 866, 1252, 20866}) {
        const char16_t* table = SingleByteDecodeTable(cp);
        ASSERT_NE(table, nullptr) << cp;
        for (int b = 1; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const String one = MultiByteToString(cp, std::string_view(&byte, 1));
            ASSERT_EQ(one.size(), 1u) << cp << " " << b;
            EXPECT_EQ(table[b], one[0]) << cp << " " << b;
        }
    }
    EXPECT_EQ(SingleByteDecodeTable(CP_ACP), SingleByteDecodeTable(1251));
    for (const int cp : {932, CP_UTF8, CP_UTF16LE, CP_SYMBOL}) EXPECT_EQ(SingleByteDecodeTable(cp), nullptr) << cp;
}

// The decoder of a single-byte code page gives what the conversion gives for texts with ASCII runs
// broken at every place and of every length (read from exact heap copies: no byte past the end), and
// goes by its table where the table does not keep ASCII as it is.
TEST(CodePage, SingleByteDecoderDecodesAsTheConversion) {
    const std::string ascii = "Salat s gribami i lukom 12345678";
    for (const int cp : {1251, 1252, 866}) {
        const SingleByteDecoder decoder(SingleByteDecodeTable(cp));
        ASSERT_NE(decoder.Table(), nullptr) << cp;
        for (size_t length = 0; length <= ascii.size(); ++length) {
            for (size_t at = 0; at <= length; ++at) {
                std::string text = ascii.substr(0, length);
                if (at < length) text[at] = '\xC0'; // outside ASCII, decoded by each of these code pages
                const ExactBytes bytes(text);
                std::vector<char16_t> out(text.size() + 1, u'#');
                decoder.Decode(bytes.View().data(), text.size(), out.data());
                ASSERT_EQ(String(out.data(), text.size()), MultiByteToString(cp, text)) << cp << " " << length << " " << at;
                ASSERT_EQ(out[text.size()], u'#') << "nothing written past the text";
            }
        }
    }
    std::vector<char16_t> shifted(256);
    for (int b = 0; b < 256; ++b) shifted[b] = static_cast<char16_t>(0x400 + b);
    const SingleByteDecoder decoder(shifted.data());
    const std::string text = "abcdefghijklmnop";
    std::vector<char16_t> out(text.size());
    decoder.Decode(text.data(), text.size(), out.data());
    for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(out[i], 0x400 + static_cast<uint8_t>(text[i])) << i;
}

// Encoding into single-byte code pages goes by a table: for every character it gives what a
// conversion of that character alone through iconv gives ("?" where iconv has no byte).
TEST(CodePage, SingleByteEncodingAgreesWithIconv) {
    for (const int cp : {1251, 1252, 866, 10007}) {
        ASSERT_NE(SingleByteEncodeTable(cp), nullptr) << cp;
        const std::optional<std::string> name = CodePageIconvName(cp);
        ASSERT_TRUE(name) << cp;
        iconv_t cd = iconv_open(name->c_str(), "UTF-16LE");
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << *name;
        int mapped = 0;
        for (uint32_t c = 1; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const char16_t unit = static_cast<char16_t>(c);
            char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
            char out[8];
            char* inp = in;
            char* outp = out;
            size_t inLeft = 2, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == sizeof out - 1;
            const std::string expected = ok ? std::string(1, out[0]) : "?";
            mapped += ok;
            ASSERT_EQ(StringToMultiByte(cp, StringView(&unit, 1)), expected) << cp << " U+" << std::hex << c;
        }
        EXPECT_GE(mapped, 200) << cp;
        iconv_close(cd);
    }
    for (const int cp : {932, CP_UTF8, CP_UTF16LE, CP_SYMBOL}) EXPECT_EQ(SingleByteEncodeTable(cp), nullptr) << cp;
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
    struct Case { const char* rule; int codePage; String text; std::string bytes; };
    const Case cases[] = {
        {"CJK and a surrogate pair count one each", 1251, u"a\u65E5\U0001F600b\u0416", "a??b\xC6"},
        {"unpaired surrogates", 1251, String(u"x") + char16_t(0xD800) + u"y" + char16_t(0xDC00), "x?y?"},
        {"high surrogate at the end", 1252, String(u"z") + char16_t(0xD83D), "z?"},
        {"no best-fit substitution", 1252, u"\u0101\u0107", "??"},
        {"unmappable in a composing code page", 1258, u"a\u0416b", "a?b"},
        {"symbol code page takes only its private-use range", CP_SYMBOL, u"\uF041A\x01", "A?\x01"},
    };
    for (const auto& c : cases) {
        bool used = false;
        EXPECT_EQ(StringToMultiByte(c.codePage, c.text, '?', &used), c.bytes) << c.rule;
        EXPECT_TRUE(used) << c.rule;
    }
    bool used = true;
    EXPECT_EQ(StringToMultiByte(1251, u"\u0416", '*', &used), "\xC6");
    EXPECT_FALSE(used);
    EXPECT_EQ(StringToMultiByte(1251, u"\u65E5?", '*', &used), "*?");
    EXPECT_TRUE(used);
}

// Broken input is decoded with "?" as documented in CodePage.h and never read past its end.
TEST(CodePage, BrokenMultiByteInputGivesQuestionMarks) {
    struct Case { const char* rule; int codePage; std::string bytes; String text; };
    const Case cases[] = {
        {"lead byte at the end", 932, "a\x82", u"a?"},
        {"lead byte before a line break keeps the break", 932, "\x82\nb", u"?\nb"},
        {"lead byte before a non-trail byte", 950, "\xA4\x30z", u"?0z"},
        {"lead byte alone", 936, "\x81", u"?"},
        {"unassigned pair is one character", 932, "\x85\x40x", u"?x"},
        {"valid pair after a broken one", 932, "\x82 \x82\xA0", u"? \u3042"},
        {"unassigned single byte of a double-byte code page", 932, "\xA0x", u"?x"},
        {"truncated UTF-8", CP_UTF8, "a\xE2\x82", u"a??"},
        {"invalid UTF-8 byte", CP_UTF8, "\xFFok", u"?ok"},
        {"unassigned single byte", 1251, "a\x98z", u"a?z"},
        {"pending output of a combining code page comes first", 1258, "a\x81z", u"a?z"},
        {"odd UTF-16 byte", CP_UTF16LE, std::string("a\0b", 3), u"a?"},
        {"symbol code page", CP_SYMBOL, "\x01\x41", u"\x01\uF041"},
    };
    for (const auto& c : cases) {
        ExactBytes bytes(c.bytes);
        EXPECT_EQ(MultiByteToString(c.codePage, bytes.View()), c.text) << c.rule;
    }
    EXPECT_EQ(MultiByteToString(932, ""), u"");
    EXPECT_EQ(StringToMultiByte(932, u""), "");
}

TEST(CodePage, LongTextAndManyThreads) {
    // Long enough to make the converters grow their buffers several times.
    String text;
    for (int i = 0; i < 5000; ++i) text += u"日本語ｶﾅabc";
    const AnsiString bytes = StringToMultiByte(932, text);
    EXPECT_EQ(bytes.size(), 5000u * (3 * 2 + 2 + 3));
    EXPECT_EQ(MultiByteToString(932, bytes), text);
    // Several threads share the cached converters.
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ok, t] {
            const int cp = t % 2 ? 932 : 1251;
            const String expected = t % 2 ? u"Жж日" : u"Жж?"; // JIS has Cyrillic letters
            for (int i = 0; i < 200; ++i)
                if (MultiByteToString(cp, StringToMultiByte(cp, u"Жж日")) == expected) ++ok[static_cast<size_t>(t)];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, std::vector<int>(4, 200));
}

TEST(CodePage, ConvertibilityTest) {
    struct Case { String text; int codePage; bool convertible; };
    const Case cases[] = {
        {u"Привет, €!", 1251, true},     {u"Привет 日本", 1251, false}, {u"日本ｶﾅ", 932, true},
        {u"\u0101", 1252, false},        {u"", 1251, true},             {u"\U0001F600", CP_UTF8, true},
        {String(1, char16_t(0xD800)), CP_UTF8, false},                  {String(1, char16_t(0xD800)), CP_UTF16LE, true},
        {u"abc", 12345, false},          {u"Ё", CP_ACP, true},          {u"Ё", 1252, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStringConvertibleToCodePage(c.text, c.codePage), c.convertible)
            << Utf16ToUtf8(c.text) << " in " << c.codePage;
}

TEST(CodePage, SettingsAndSupport) {
    EXPECT_EQ(GetACP(), 1251);
    EXPECT_EQ(GetOEMCP(), 866);
    EXPECT_EQ(GetMACCP(), 10007);
    EXPECT_EQ(ResolveCodePage(CP_MACCP), 10007);
    EXPECT_EQ(ResolveCodePage(1253), 1253);
    EXPECT_EQ(CodePageIconvName(CP_ACP), "CP1251");
    EXPECT_TRUE(IsCodePageSupported(850));   // through the "CP<n>" fallback
    EXPECT_FALSE(IsCodePageSupported(12345));
    EXPECT_THROW(CodePageSettings::SetAnsiCodePage(12345), EConvertError);
    EXPECT_THROW(CodePageSettings::SetAnsiCodePage(CP_OEMCP), EConvertError);
    EXPECT_EQ(GetACP(), 1251);
    {
        AnsiCodePageScope scope(1252);
        EXPECT_EQ(AnsiToString("\xE9"), u"\u00E9");
        // An unsupported code page converts with the system ANSI code page.
        EXPECT_EQ(MultiByteToString(12345, "\xE9"), u"\u00E9");
        EXPECT_EQ(StringToMultiByte(12345, u"\u00E9\u0416"), "\xE9?");
        EXPECT_FALSE(TryMultiByteToString(12345, "x"));
    }
    EXPECT_EQ(AnsiToString("\xE9"), u"\u0439");
}

TEST(CodePage, DoubleByteCodePages) {
    EXPECT_TRUE(IsDBCSCodePage(932));
    EXPECT_FALSE(IsDBCSCodePage(1251));
    EXPECT_FALSE(IsDBCSCodePage(CP_UTF8));
    struct Lead { int codePage; uint8_t byte; bool lead; };
    const Lead leads[] = {
        {932, 0x82, true}, {932, 0xA1, false}, {932, 0xE0, true}, {932, 0x41, false},
        {936, 0x81, true}, {936, 0x80, false}, {949, 0xB0, true}, {950, 0xA4, true}, {1251, 0xC0, false},
    };
    for (const auto& l : leads)
        EXPECT_EQ(IsDBCSLeadByteEx(l.codePage, l.byte), l.lead) << l.codePage << " " << int(l.byte);

    // 日 (2 bytes) 本 (2) a ｶ (1, half-width katakana) and a lead byte cut off at the end.
    const std::string text = StringToMultiByte(932, u"日本aｶ") + "\x82";
    ASSERT_EQ(text.size(), 7u);
    EXPECT_EQ(MultiByteCharCount(932, text), 5u);
    EXPECT_EQ(NextCharPos(932, text, 0), 2u);
    EXPECT_EQ(NextCharPos(932, text, 4), 5u);
    EXPECT_EQ(NextCharPos(932, text, 6), 7u);
    EXPECT_EQ(MultiByteCharCount(CP_UTF8, "a\xD0\x96\xE2\x82"), 3u);
    EXPECT_EQ(MultiByteCharCount(1251, "abc"), 3u);

    EXPECT_EQ(CodePageMaxCharSize(1251), 1);
    EXPECT_EQ(CodePageMaxCharSize(950), 2);
    EXPECT_EQ(CodePageMaxCharSize(CP_UTF8), 4);
    EXPECT_EQ(CodePageMaxCharSize(12345), 0);
    EXPECT_FALSE(IsSystemCodePageMultiByte());
    AnsiCodePageScope scope(932);
    EXPECT_TRUE(IsSystemCodePageMultiByte());
}

TEST(CodePage, CharsetTable) {
    struct Row { uint8_t charset; std::optional<int> codePage; };
    const Row rows[] = {
        {ANSI_CHARSET, 1252},       {DEFAULT_CHARSET, 1251},  {SYMBOL_CHARSET, 42},     {MAC_CHARSET, 10007},
        {SHIFTJIS_CHARSET, 932},    {HANGEUL_CHARSET, 949},   {JOHAB_CHARSET, 1361},    {GB2312_CHARSET, 936},
        {CHINESEBIG5_CHARSET, 950}, {GREEK_CHARSET, 1253},    {TURKISH_CHARSET, 1254},  {VIETNAMESE_CHARSET, 1258},
        {HEBREW_CHARSET, 1255},     {ARABIC_CHARSET, 1256},   {BALTIC_CHARSET, 1257},   {RUSSIAN_CHARSET, 1251},
        {THAI_CHARSET, 874},        {EASTEUROPE_CHARSET, 1250}, {OEM_CHARSET, 866},     {99, std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(CodePageOfCharset(r.charset), r.codePage) << int(r.charset);
    struct Back { int codePage; std::optional<uint8_t> charset; };
    const Back backs[] = {
        {1251, RUSSIAN_CHARSET}, {CP_ACP, RUSSIAN_CHARSET}, {932, SHIFTJIS_CHARSET}, {42, SYMBOL_CHARSET},
        {CP_OEMCP, OEM_CHARSET}, {866, OEM_CHARSET},        {CP_MACCP, MAC_CHARSET}, {10000, MAC_CHARSET},
        {1361, JOHAB_CHARSET},   {CP_UTF8, std::nullopt},
    };
    for (const auto& b : backs) EXPECT_EQ(CharsetOfCodePage(b.codePage), b.charset) << b.codePage;
    AnsiCodePageScope scope(1253);
    EXPECT_EQ(CodePageOfCharset(DEFAULT_CHARSET), 1253);
    EXPECT_EQ(CharsetOfCodePage(CP_ACP), GREEK_CHARSET);
}

// "cp bytes text" lines (bytes in hex, text as UTF-16LE in hex) -> cases.
struct CodecSample {
    int codePage;
    std::string bytes;
    String text;
};
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}
std::vector<CodecSample> ParseSamples(const std::string& printed) {
    std::vector<CodecSample> out;
    std::istringstream lines(printed);
    std::string cp, bytes, text;
    while (lines >> cp >> bytes >> text) {
        const std::string units = FromHex(text);
        String t;
        for (size_t i = 0; i + 1 < units.size(); i += 2)
            t += static_cast<char16_t>(static_cast<uint8_t>(units[i]) | static_cast<uint8_t>(units[i + 1]) << 8);
        out.push_back({std::stoi(cp), FromHex(bytes), t});
    }
    return out;
}

// Every byte of the single-byte code pages decodes as python3's codecs decode it ("?" where they have
// no character), after ASCII runs of the lengths around the eight-byte steps and before one; the
// characters they have encode back to the bytes python3 gives. (The Mac code pages other than Central
// European and the EBCDIC 875 and 1026 tables differ between python3's revision and the system's, and
// are left out.)
TEST(CodePage, SingleByteCodePagesAgreeWithPythonCodecs) {
    const std::optional<std::string> printed = brimlow::test::RunPython(R"(
pages = [(1250,'cp1250'),(1251,'cp1251'),(1252,'cp1252'),(1253,'cp1253'),(1254,'cp1254'),(1256,'cp1256'),
         (1257,'cp1257'),(866,'cp866'),(437,'cp437'),(850,'cp850'),(852,'cp852'),(855,'cp855'),(857,'cp857'),
         (860,'cp860'),(861,'cp861'),(862,'cp862'),(863,'cp863'),(864,'cp864'),(865,'cp865'),(869,'cp869'),
         (874,'cp874'),(737,'cp737'),(775,'cp775'),(10029,'mac_latin2'),(20866,'koi8_r'),(21866,'koi8_u'),
         (37,'cp037'),(500,'cp500')] + [(28590 + i, 'iso8859_%d' % i) for i in (1,2,3,4,5,6,7,8,9,10,11,13,14,15,16)]
for cp, codec in pages:
    for prefix in (b'', b'Sup', b'Borscht', b'Pelmeni!', b'Vareniki', b'Sirniki s medom', b'Kulebyaka s kapustoi'):
        data = prefix + bytes(range(0x80, 0x100)) + bytes(range(0, 0x80))
        text = data.decode(codec, errors='replace').replace('\ufffd', '?')
        print(cp, data.hex(), text.encode('utf-16-le').hex())
    known = bytes(b for b in range(256) if len(bytes([b]).decode(codec, errors='ignore')) == 1)
    print(-cp, known.decode(codec).encode(codec).hex(), known.decode(codec).encode('utf-16-le').hex())
)");
    ASSERT_TRUE(printed) << "/usr/bin/python3 failed";
    const std::vector<CodecSample> samples = ParseSamples(*printed);
    ASSERT_EQ(samples.size(), 43u * 8);
    for (const CodecSample& s : samples) {
        if (s.codePage < 0) {
            EXPECT_EQ(StringToMultiByte(-s.codePage, s.text), s.bytes) << -s.codePage;
            continue;
        }
        EXPECT_EQ(MultiByteToString(s.codePage, ExactBytes(s.bytes).View()), s.text) << s.codePage;
    }
}

// Multi-byte code pages and UTF-8 decode and encode as python3's codecs do, after ASCII runs of several
// lengths; a letter and the accent after it still compose in 1258 after an ASCII run.
TEST(CodePage, MultiByteCodePagesAgreeWithPythonCodecs) {
    const std::optional<std::string> printed = brimlow::test::RunPython(R"(
pages = [(932,'cp932'),(936,'gbk'),(949,'cp949'),(950,'cp950'),(54936,'gb18030'),(65001,'utf-8')]
texts = {932: '日本語のレシピ、ｶﾀｶﾅ', 936: '简体中文食谱，汉字', 949: '한국어 요리법', 950: '繁體中文食譜，漢字',
         54936: '简体中文食谱 € Ж', 65001: 'Борщ € 😀 日本'}
for cp, codec in pages:
    for prefix in ('', 'Sup', 'Pelmeni!', 'Vareniki', 'Sirniki s medom'):
        text = prefix + texts[cp] + ' tail'
        print(cp, text.encode(codec).hex(), text.encode('utf-16-le').hex())
)");
    ASSERT_TRUE(printed) << "/usr/bin/python3 failed";
    const std::vector<CodecSample> samples = ParseSamples(*printed);
    ASSERT_EQ(samples.size(), 6u * 5);
    for (const CodecSample& s : samples) {
        EXPECT_EQ(MultiByteToString(s.codePage, ExactBytes(s.bytes).View()), s.text) << s.codePage;
        EXPECT_EQ(StringToMultiByte(s.codePage, s.text), s.bytes) << s.codePage;
    }
    EXPECT_EQ(MultiByteToString(1258, "Vietnamese cafe\xEC"), u"Vietnamese caf\u00E9");
}

// Threads that meet code pages for the first time at once all decode and encode as one thread does.
TEST(CodePage, FirstUseFromManyThreads) {
    const int pages[] = {28604, 28606, 857, 861, 863, 869, 775, 737, 874, 1257, 20127, 28603};
    const size_t count = std::size(pages);
    const std::string bytes = "Recipe \xC0\xC1\xE0\xFE\x80 end";
    const String text = u"Recipe Ж é";
    std::vector<std::vector<std::pair<String, AnsiString>>> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < count; ++k) {
                const int cp = pages[(k + t) % count];
                seen[t].emplace_back(MultiByteToString(cp, bytes), StringToMultiByte(cp, text));
            }
        });
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < seen.size(); ++t)
        for (size_t k = 0; k < count; ++k) {
            const int cp = pages[(k + t) % count];
            EXPECT_EQ(seen[t][k].first, MultiByteToString(cp, bytes)) << cp;
            EXPECT_EQ(seen[t][k].second, StringToMultiByte(cp, text)) << cp;
        }
}

} // namespace code_page_test
