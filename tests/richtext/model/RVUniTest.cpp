/*
 * Checks the text helpers that work on raw strings, where a byte string holds either 8-bit text in
 * some code page or UTF-16 with the low byte first. The tests cover conversion between the two,
 * detection of the kind, replacing, searching and number texts. What needs care throughout is the
 * unit: some functions count characters and others bytes, and positions in strings start at 1. The
 * code page test compares with an external iconv tool and is skipped without it.
 */
#include <gtest/gtest.h>

#include "../../platform/core/CodePageTestSupport.h"
#include "platform/core/CodePage.h"
#include "richtext/model/RVFuncs.h"
#include "richtext/model/RVUni.h"

namespace brimlow::test {
namespace rv_uni_test {

const TRVItemOptions kUnicode{TRVItemOption::rvioUnicode};

TEST(RawText, LengthsAndCopiesCountCharacters) {
    const TRVRawByteString abc = StringToRawUnicode(u"abc");
    // The length is passed explicitly because the literal holds zero bytes; without it the string
    // would end after the first letter.
    EXPECT_EQ(abc, std::string("a\0b\0c\0", 6));
    EXPECT_EQ(RawTextLength(abc, kUnicode), 3);
    EXPECT_EQ(RawTextLength(abc, {}), 6);
    // Start and count are in characters, so character 2 is bytes 3 and 4 of the raw string.
    EXPECT_EQ(CopyRawText(abc, 2, 1, kUnicode), std::string("b\0", 2));
    // A count past the end is cut to what is left. A start one past the end, 4 for three
    // characters, gives nothing, while 5 or 0 throws.
    EXPECT_EQ(CopyRawText("abcdef", 5, 9, {}), "ef");
    EXPECT_EQ(CopyRawText("abc", 4, 1, {}), "");
    EXPECT_THROW(CopyRawText("abc", 5, 1, {}), EListError);
    EXPECT_THROW(CopyRawText(abc, 0, 1, kUnicode), EListError);
    EXPECT_EQ(RawUnicodeToString(abc), u"abc");
}

TEST(RawText, CodePageConversionsMatchIconv) {
    if (!IconvToolAvailable()) GTEST_SKIP() << "no iconv tool";
    const struct {
        int CodePage;
        const char* Iconv;
        const char* Utf8;
    } cases[] = {{1251, "CP1251", "Съешь же ещё этих мягких французских булок"},
                 {1252, "CP1252", "Déjà vu — café"},
                 {866, "CP866", "Привет, мир"},
                 {932, "CP932", "日本語のテキスト"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Iconv);
        // The result is dereferenced without a check, which relies on the availability test at the
        // top and on the tool knowing the code page.
        const std::string bytes = *RunIconvTool("UTF-8", c.Iconv, c.Utf8);
        const std::string utf16 = *RunIconvTool("UTF-8", "UTF-16LE", c.Utf8);
        EXPECT_EQ(AnsiToUnicodeText(c.CodePage, bytes), utf16);
        EXPECT_EQ(UnicodeToAnsiText(c.CodePage, utf16), bytes);
        EXPECT_EQ(RawTextToString(bytes, false, c.CodePage), Utf8ToUtf16(c.Utf8));
        EXPECT_EQ(StringToRawText(Utf8ToUtf16(c.Utf8), false, c.CodePage), bytes);
        EXPECT_EQ(AnsiToUTF8Text(c.CodePage, bytes), c.Utf8);
    }
    // Code page 0 is the system ANSI code page; an unknown one converts with it too.
    AnsiCodePageScope scope(1251);
    const std::string cyr = *RunIconvTool("UTF-8", "CP1251", "Ёж");
    EXPECT_EQ(AnsiToUnicodeText(0, cyr), StringToRawUnicode(u"Ёж"));
    EXPECT_EQ(AnsiToUnicodeText(12345, cyr), StringToRawUnicode(u"Ёж"));
    // The first letter exists in code page 1251 and becomes one byte; the second does not and
    // becomes a question mark instead of being dropped.
    EXPECT_EQ(UnicodeToAnsiText(1251, StringToRawUnicode(u"Ё\u4E2D")), cyr.substr(0, 1) + "?");
}

TEST(Charsets, TablesOfCodePagesAndLanguages) {
    EXPECT_EQ(CharsetToCodePage(DEFAULT_CHARSET), 0);
    EXPECT_EQ(CharsetToCodePage(RUSSIAN_CHARSET), 1251);
    EXPECT_EQ(CharsetToCodePage(OEM_CHARSET), 1);
    EXPECT_EQ(CharsetToCodePage(MAC_CHARSET), 2);
    EXPECT_EQ(CodePageToCharset(1251), RUSSIAN_CHARSET);
    EXPECT_EQ(CodePageToCharset(65001), DEFAULT_CHARSET);
    EXPECT_EQ(CharsetToLanguage(RUSSIAN_CHARSET), 1049);
    EXPECT_EQ(CharsetToLanguage(SYMBOL_CHARSET), 1024);
    EXPECT_EQ(LanguageToLocale(1049), 0x0419u | (1u << 10));
}

TEST(TextKind, DetectsUtf16And8BitText) {
    EXPECT_EQ(DetectStringTextKind(""), rvtkEmpty);
    EXPECT_EQ(DetectStringTextKind("abc"), rvtkOddLength);
    EXPECT_EQ(DetectStringTextKind("\xFF\xFE"), rvtkUnicode);
    // The length is even, so it does not settle the matter as it does for the three letters above,
    // and the bytes themselves have to be examined.
    EXPECT_EQ(DetectStringTextKind(std::string(600, 'a')), rvtkAnsi);
    std::string late(600, 'a');
    late[550] = '\0'; // beyond the bytes looked at
    TReadOnlyMemoryStream s(late);
    EXPECT_EQ(DetectStreamTextKind(s), rvtkAnsi);
    // Detection moves the stream and does not return to the start, so a caller that reads the text
    // afterwards has to reposition it.
    EXPECT_EQ(s.Position(), 502);
    EXPECT_EQ(DetectStringTextKind(std::string("a\0b\0", 4)), rvtkUnicode);
}

TEST(TextKind, BigEndianMarkIsSwapped) {
    // Read in the wrong byte order, the mark FEFF appears as FFFE and the letter 0041 as 4100. The
    // function drops the mark from the span and swaps the remaining units in place, so the buffer
    // must be writable.
    std::u16string be = {0xFFFE, 0x4100, 0x4200};
    std::span<char16_t> units(be.data(), be.size());
    SkipUnicodeBOM(units);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0], u'A');
    EXPECT_EQ(units[1], u'B');
}

TEST(Replace, EndsEvenWhenTheNewTextHoldsTheOld) {
    AnsiString s = "aa";
    ReplaceAnsiStrForward(s, "a", "aa");
    EXPECT_EQ(s, "aaaa");
    s = "aa";
    ReplaceAnsiStr(s, "a", "aa");
    EXPECT_EQ(s, "aaaa");
    s = "aabb";
    // Removing the inner pair leaves "ab" again, which the renewed search finds and removes. A
    // single forward pass would stop at "ab".
    ReplaceAnsiStr(s, "ab", ""); // searched again over the changed text
    EXPECT_EQ(s, "");
    String w = u"x\ty";
    ReplaceStrW(w, u"\t", u"    ");
    EXPECT_EQ(w, u"x    y");
    EXPECT_EQ(ReplaceTabsA("\ta\t", 2), "  a  ");
    // In raw form the second character is the bytes 00 09. A search by bytes would take its 09 for
    // a tab, so the comparison has to go by whole units.
    EXPECT_EQ(ReplaceTabsW(StringToRawUnicode(u"\t\u0900"), 1), StringToRawUnicode(u" \u0900"));
}

TEST(Search, UnitScansAndPositions) {
    const String s = u"hello";
    EXPECT_EQ(RVWStrScan(s.data(), u'l', 5), s.data() + 2);
    EXPECT_EQ(RVWStrScan(s.data(), u'l', 0), nullptr);
    EXPECT_EQ(RVWStrPos(s.data(), u"lo", 5, 2), s.data() + 3);
    EXPECT_EQ(RVWStrPos(s.data(), u"lo", 1, 2), nullptr);
    // The result is a byte position counted from 1: the letter is unit 1, its first byte has
    // offset 2, so the answer is 3. A result of 0 means not found.
    EXPECT_EQ(RawUnicodeCharPos(s.data(), 5, u'e'), 3);
    EXPECT_EQ(RawUnicodeCharPos(s.data(), -1, u'e'), 0);
}

TEST(SharedTexts, NumbersHintsAndScriptSizes) {
    // Two thirds of the size, rounded to the nearest: 10 gives 6.67 and so 7, 11 gives 7.33 and so
    // 7, 13 gives 8.67 and so 9.
    const int sizes[][2] = {{12, 8}, {10, 7}, {11, 7}, {13, 9}, {14, 9}};
    for (const auto& c : sizes) EXPECT_EQ(SubSuperScriptFontSize(c[0]), c[1]) << c[0];
    EXPECT_EQ(RomanNumber(1994), u"MCMXCIV");
    EXPECT_EQ(RomanNumber(0), u"?");
    // Letters count without a zero digit: 52 is 1 * 26 + 26, hence A and Z, and 53 is 2 * 26 + 1,
    // hence B and A.
    EXPECT_EQ(AlphaNumber(52), u"AZ");
    EXPECT_EQ(AlphaNumber(53), u"BA");
    EXPECT_EQ(AlphaNumber(0), u"");
    // A double quote inside the hint would end the HTML attribute, so it becomes a single one.
    // Plain text has no such limit and keeps it.
    EXPECT_EQ(MakeHintAttribute(TRVSaveFormat::rvsfHTML, u"a\"b"), u"title=\"a'b\"");
    EXPECT_EQ(MakeHintAttribute(TRVSaveFormat::rvsfHTML, u"<b>&"), u"title=\"&lt;b&gt;&amp;\"");
    EXPECT_EQ(MakeHintAttribute(TRVSaveFormat::rvsfRTF, u"h"), u"\\o \"h\"");
    EXPECT_EQ(MakeHintAttribute(TRVSaveFormat::rvsfText, u"a\"b"), u"a\"b");
    EXPECT_EQ(MakeHintAttribute(TRVSaveFormat::rvsfHTML, u""), u"");
}

} // namespace rv_uni_test
} // namespace brimlow::test
