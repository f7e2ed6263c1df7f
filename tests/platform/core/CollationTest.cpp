#include "platform/core/Collation.h"

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "tests/platform/core/CodePageTestSupport.h"

using namespace brimlow;
using brimlow::test::AnsiCodePageScope;

namespace collation_test {

// Bytes of UTF-8 text in a code page, from the iconv tool.
std::string ToolBytes(const char* toolName, const std::string& utf8) {
    auto r = brimlow::test::RunIconvTool("UTF-8", toolName, utf8);
    return r.value_or("<iconv failed>");
}

TEST(Collation, RussianOrder) {
    EXPECT_EQ(CollationSettings::Locale(), "ru");
    struct Case { const char* rule; String a, b; int exact, noCase; };
    const Case cases[] = {
        {"alphabet, not code order (ё is coded after я)", u"ёж", u"жук", -1, -1},
        {"ё sorts with е: the next letters decide", u"ёлка", u"ель", -1, -1},
        {"ё after е when all else is equal", u"еж", u"ёж", -1, -1},
        {"ё is not е even without case", u"Ёж", u"еж", 1, 1},
        {"lower case before upper case", u"арбуз", u"Арбуз", -1, 0},
        {"case is weaker than letters", u"Арбуз", u"банан", -1, -1},
        {"a prefix comes first", u"сок", u"Сокол", -1, -1},
        {"equal texts", u"щи", u"щи", 0, 0},
        {"Latin before Cyrillic", u"zebra", u"арбуз", -1, -1},
        {"empty first", u"", u"а", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollateCompare(c.a, c.b), c.exact) << c.rule;
        EXPECT_EQ(CollateCompare(c.b, c.a), -c.exact) << c.rule;
        EXPECT_EQ(CollateCompare(c.a, c.b, true), c.noCase) << c.rule;
        EXPECT_EQ(AnsiCompareText(c.a, c.b), c.noCase) << c.rule;
    }
    std::vector<String> words = {u"ель", u"Ёлка", u"ёж", u"Елена", u"еж", u"жук", u"ёлка"};
    std::sort(words.begin(), words.end(),
              [](const String& a, const String& b) { return AnsiCompareStr(a, b) < 0; });
    const std::vector<String> expected = {u"еж", u"ёж", u"Елена", u"ёлка", u"Ёлка", u"ель", u"жук"};
    EXPECT_EQ(words, expected);
    EXPECT_TRUE(AnsiSameText(u"ПРИВЕТ", u"привет"));
    EXPECT_FALSE(AnsiSameStr(u"ПРИВЕТ", u"привет"));
}

TEST(Collation, LengthLimit) {
    struct Case { String a, b; size_t n; bool ignoreCase; int result; };
    const Case cases[] = {
        {u"абвгд", u"абвЖЖ", 3, false, 0},
        {u"абвгд", u"абвЖЖ", 4, false, -1},
        {u"АБВx", u"абвy", 3, true, 0},
        {u"АБВx", u"абвy", 3, false, 1},
        {u"аб", u"абв", 5, false, -1},  // a shorter side takes part as a whole
        {u"абв", u"аб", 2, false, 0},
        {u"x", u"y", 0, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollateCompareN(c.a, c.b, c.n, c.ignoreCase), c.result)
            << Utf16ToUtf8(c.a) << " / " << Utf16ToUtf8(c.b) << " n=" << c.n;
}

TEST(Collation, EightBitTextInTheAnsiCodePage) {
    const std::string ezh = ToolBytes("CP1251", "еж"), yozh = ToolBytes("CP1251", "ёж");
    EXPECT_EQ(AnsiCompareStr(ezh, yozh), -1);
    EXPECT_EQ(AnsiCompareText(ToolBytes("CP1251", "АБ"), ToolBytes("CP1251", "аб")), 0);
    EXPECT_TRUE(AnsiSameText(ToolBytes("CP1251", "Щи"), ToolBytes("CP1251", "щИ")));
    EXPECT_FALSE(AnsiSameStr(ToolBytes("CP1251", "Щи"), ToolBytes("CP1251", "щИ")));
    EXPECT_EQ(CollateCompareN(ToolBytes("CP1251", "абвг"), ToolBytes("CP1251", "абвя"), 3), 0);

    // Byte 0xC0 is a Cyrillic letter in 1251 (after every Latin one) and an accented A in 1252.
    EXPECT_EQ(CollateCompare(std::string_view("\xC0"), std::string_view("b")), 1);
    {
        AnsiCodePageScope latin(1252);
        EXPECT_EQ(CollateCompare(std::string_view("\xC0"), std::string_view("b")), -1);
    }
    EXPECT_EQ(CollateCompare(std::string_view("\xC0"), std::string_view("b")), 1);

    AnsiCodePageScope scope(932);
    // Three bytes cut 日 after its lead byte: only "a" takes part on both sides.
    const std::string a = ToolBytes("CP932", "a日"), b = ToolBytes("CP932", "a本");
    EXPECT_EQ(CollateCompareN(a, b, 2), 0);
    EXPECT_NE(CollateCompareN(a, b, 3), 0);
}

TEST(Collation, LocaleSetting) {
    // Swedish puts ö after z; Russian (like the common order) treats it as an o.
    EXPECT_EQ(CollateCompare(u"ö", u"z"), -1);
    CollationSettings::SetLocale("sv");
    EXPECT_EQ(CollationSettings::Locale(), "sv");
    EXPECT_EQ(CollateCompare(u"ö", u"z"), 1);
    // Other threads see the new locale too.
    int seen = 0;
    std::thread([&] { seen = CollateCompare(u"ö", u"z"); }).join();
    EXPECT_EQ(seen, 1);
    CollationSettings::SetLocale("ru");
    EXPECT_EQ(CollateCompare(u"ö", u"z"), -1);
}

int KeyOrder(const std::string& a, const std::string& b) {
    const int c = a.compare(b); // unsigned bytes, a prefix first
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename Text>
std::string KeyOf(const Text& text, bool ignoreCase) {
    std::string key = "prefix kept";
    AppendCollationKey(text, ignoreCase, key);
    EXPECT_EQ(key.substr(0, 11), "prefix kept");
    key.erase(0, 11);
    // Ends with its only zero byte, so no key is a prefix of another.
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(key.find('\0'), key.size() - 1);
    return key;
}

// Every pair of texts: the keys' byte order against the collator, both with and without case.
template <typename Text>
void ExpectKeysOrderAsTheCollator(const std::vector<Text>& texts) {
    for (bool ignoreCase : {false, true}) {
        std::vector<std::string> keys;
        for (const Text& t : texts) keys.push_back(KeyOf(t, ignoreCase));
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = 0; j < texts.size(); ++j)
                ASSERT_EQ(KeyOrder(keys[i], keys[j]), CollateCompare(texts[i], texts[j], ignoreCase))
                    << "text " << i << " against " << j << (ignoreCase ? " ignoring case" : "");
    }
}

TEST(CollationKey, OrdersAsTheCollator) {
    // Texts the collation calls equal though they differ, case pairs, accents, ё against е, ignorable
    // control characters, a combining accent against the composed letter, prefixes, digits and signs.
    const std::vector<String> tricky = {
        u"", u"а", u"А", u"аб", u"Аб", u"аБ", u"АБ", u"б", u"еж", u"ёж", u"Ёж", u"Еж", u"ель", u"ёлка", u"Ёлка",
        u"e", u"E", u"é", u"É", u"e\u0301", u"ea", u"éa", u"eb", u"a\u0001b", u"ab", u"a\u0002", u"a",
        u"A", u"z", u"Z", u"zebra", u"Zebra", u"арбуз", u"Арбуз", u"банан", u"сок", u"Сокол", u"ß", u"ss",
        u"SS", u"1", u"10", u"2", u"a b", u"a-b", u"ab ", u"a'b", u"ｗ", u"w", u"W", u"ΣΑΣ", u"σας", u"日本",
        u"\U00010428", u"\U00010400", u"щи", u"ЩИ", u"щИ"};
    ExpectKeysOrderAsTheCollator(tricky);

    // A seeded run of short texts over a small alphabet, so that equal, case-equal and near texts are
    // common.
    const String alphabet = u"aAbBeEéÉеЕёЁжЖzZ1 -\u0001\u0301";
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<String> random;
    for (int i = 0; i < 400; ++i) {
        String t;
        for (uint32_t k = 0, n = rng() % 7; k < n; ++k) t += alphabet[rng() % alphabet.size()];
        random.push_back(t);
    }
    ExpectKeysOrderAsTheCollator(random);
}

TEST(CollationKey, EightBitTextConvertsAsTheComparison) {
    // Code page 1251: Cyrillic with ё, the case pairs, Latin, signs, a control character; and texts
    // longer than the comparison's short-text buffer that differ only at the end.
    std::vector<std::string> texts;
    for (const char* utf8 : {"", "еж", "ёж", "Ёж", "ЕЖ", "жук", "Жук", "ель", "ёлка", "Елена", "abc", "ABC", "Abc",
                             "a-b", "ab", "№1", "щи"})
        texts.push_back(ToolBytes("CP1251", utf8));
    texts.push_back(std::string("a\x01") + "b");
    texts.push_back(std::string(300, 'x') + "a");
    texts.push_back(std::string(300, 'x') + "A");
    texts.push_back(std::string(300, 'x') + "b");
    texts.push_back(std::string(300, '\xE6') + "a"); // keys longer than 512 bytes
    texts.push_back(std::string(300, '\xC6') + "a");
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::string bytes = "aAeE-1 \x01\xE5\xC5\xB8\xA8\xE6\xC6\xFF\xDF\xC0";
    for (int i = 0; i < 300; ++i) {
        std::string t;
        for (uint32_t k = 0, n = rng() % 6; k < n; ++k)
            t += rng() % 8 ? bytes[rng() % bytes.size()] : static_cast<char>(1 + rng() % 255);
        texts.push_back(t);
    }
    ExpectKeysOrderAsTheCollator(texts);

    // A multi-byte code page goes through the general conversion.
    AnsiCodePageScope scope(932);
    ExpectKeysOrderAsTheCollator(std::vector<std::string>{ToolBytes("CP932", "a日"), ToolBytes("CP932", "a本"),
                                                          ToolBytes("CP932", "A日"), "a", "b"});
}

// Equality decided on bytes must be the collation's own answer wherever it decides, and it must
// decline where the bytes cannot tell (other bytes, a multi-byte code page, a collation that ignores
// punctuation and spaces).
TEST(Collation, EqualityByBytesAgreesWithTheCollation) {
    std::vector<std::string> texts;
    for (char c = 0x20; c <= 0x7E; ++c) texts.emplace_back(1, c);
    for (const char* t : {"", "ab", "a b", "a-b", "a_b", "AB", "Ab", "aB", "abc", "ab ", "recipe 12", "Recipe 12"})
        texts.emplace_back(t);
    int decided = 0;
    for (bool ignoreCase : {false, true})
        for (const std::string& a : texts)
            for (const std::string& b : texts) {
                bool equal = false;
                if (!CollateEqualByBytes(a, b, ignoreCase, equal)) continue;
                ++decided;
                ASSERT_EQ(equal, CollateCompare(a, b, ignoreCase) == 0)
                    << "'" << a << "' / '" << b << "' ignoreCase " << ignoreCase;
            }
    EXPECT_EQ(decided, 2 * static_cast<int>(texts.size() * texts.size())) << "printable ASCII is decided";
    // The same texts in UTF-16: the equality tests answer as the comparisons do (which always ask the
    // collation); with the default locale's collators made, printable ASCII is still decided by units,
    // as it is before they are made.
    CollationSettings::SetLocale("ru");
    bool equal = false;
    EXPECT_TRUE(CollateEqualByBytes("Recipe", "rECIPE", true, equal) && equal);
    for (const std::string& a : texts)
        for (const std::string& b : texts) {
            const String x(a.begin(), a.end()), y(b.begin(), b.end());
            ASSERT_EQ(AnsiSameText(x, y), AnsiCompareText(x, y) == 0) << "'" << a << "' / '" << b << "'";
            ASSERT_EQ(AnsiSameStr(x, y), AnsiCompareStr(x, y) == 0) << "'" << a << "' / '" << b << "'";
        }
    EXPECT_TRUE(AnsiSameText(u"Ёлка", u"ёЛКА")) << "other letters are left to the collation";
    EXPECT_FALSE(AnsiSameText(u"Ёлка", u"елка"));

    EXPECT_FALSE(CollateEqualByBytes(ToolBytes("CP1251", "еж"), "ab", false, equal)) << "a Cyrillic letter";
    EXPECT_FALSE(CollateEqualByBytes(std::string_view("a\x01b"), "ab", false, equal)) << "a control character";
    {
        AnsiCodePageScope scope(932);
        EXPECT_FALSE(CollateEqualByBytes("ab", "ab", false, equal)) << "a multi-byte code page";
    }
    // Punctuation and spaces that count only at the last level make "a b" equal to "ab".
    CollationSettings::SetLocale("en@colAlternate=shifted");
    EXPECT_EQ(CollateCompare(std::string_view("a b"), std::string_view("ab")), 0);
    EXPECT_FALSE(CollateEqualByBytes("a b", "ab", false, equal));
    EXPECT_TRUE(AnsiSameStr(u"a b", u"ab")) << "UTF-16 names too are left to the collation";
    CollationSettings::SetLocale("ru");
    EXPECT_TRUE(CollateEqualByBytes("a b", "ab", false, equal));
    EXPECT_FALSE(equal);
}

TEST(CaseMapping, KeepsTheLength) {
    struct Case { const char* rule; String in, upper, lower; };
    const Case cases[] = {
        {"Cyrillic", u"Ёлка и ёж", u"ЁЛКА И ЁЖ", u"ёлка и ёж"},
        {"sharp s and ligatures have no one-unit upper case", u"straße ﬁx", u"STRAßE ﬁX", u"straße ﬁx"},
        {"Latin-1 and its neighbours", u"ÿé", u"ŸÉ", u"ÿé"},
        {"Greek sigma maps one to one", u"ΣΑΣ", u"ΣΑΣ", u"σασ"},
        {"dotted capital I lowers to plain i", u"\u0130", u"\u0130", u"i"},
        {"surrogates stay", u"\U00010428\U00010400", u"\U00010428\U00010400", u"\U00010428\U00010400"},
        {"digits and signs stay", u"12 №%", u"12 №%", u"12 №%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiUpperCase(c.in), c.upper) << c.rule;
        EXPECT_EQ(AnsiLowerCase(c.in), c.lower) << c.rule;
    }
}

// Expected bytes are the iconv tool's encoding of the mapped text.
TEST(CaseMapping, EightBitText) {
    EXPECT_EQ(AnsiUpperCase(ToolBytes("CP1251", "абё abc ъ")), ToolBytes("CP1251", "АБЁ ABC Ъ"));
    EXPECT_EQ(AnsiLowerCase(ToolBytes("CP1251", "АБЁ ABC Ъ")), ToolBytes("CP1251", "абё abc ъ"));
    // µ's upper case (Greek Μ) is missing from 1252 and ß has none: both stay.
    EXPECT_EQ(MultiByteUpperCase(1252, ToolBytes("CP1252", "ÿµßé")), ToolBytes("CP1252", "ŸµßÉ"));
    EXPECT_EQ(MultiByteLowerCase(CP_OEMCP, ToolBytes("CP866", "ЖЁ")), ToolBytes("CP866", "жё"));
    // Double-byte characters map within the code page; half-width katakana and cut lead bytes stay.
    const std::string mixed = ToolBytes("CP932", "ａｂЖｶa") + "\x82";
    EXPECT_EQ(MultiByteUpperCase(932, mixed), ToolBytes("CP932", "ＡＢЖｶA") + "\x82");
    EXPECT_EQ(MultiByteUpperCase(12345, "ab\xE9"), "AB\xE9");
}

} // namespace collation_test
