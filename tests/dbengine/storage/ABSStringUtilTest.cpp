/*
 * Checks LIKE matching on 8-bit and wide text, case mapping, bit access and the temporary name
 * generator. The pattern tests are tables of text, pattern and expected answer, each row naming or
 * showing one rule, and the escape rules are run through both matchers so that the two cannot
 * drift apart. Matching is expected to finish in time proportional to text length times pattern
 * length, and a dangling escape character is an error rather than a mismatch. The names are
 * checked for form first and then for uniqueness over a long run.
 */
#include "dbengine/storage/ABSStringUtil.h"

#include <gtest/gtest.h>

#include <set>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/CodePage.h"
#include "platform/core/Guid.h"

using namespace brimlow;

TEST(LikePattern, Cases) {
    // The flag escape decides whether the backslash passed below has a special meaning, and ci
    // whether letter case is ignored.
    struct Case { const char* rule; const char* text; const char* pattern; bool escape; bool ci; bool match; };
    // In "aXbXbXc" the first run settles on the first b and is not reopened; the second then grows
    // over "XbX" until c matches the end. The rows with used-up text make sure that runs left over
    // in the pattern may be empty, while any other character left over means no match.
    const Case cases[] = {
        {"prefix", "abc", "a%", false, false, true},
        {"suffix", "abc", "%c", false, false, true},
        {"one character", "abc", "a_c", false, false, true},
        {"anything", "abc", "%", false, false, true},
        {"inner run", "abc", "%b%", false, false, true},
        {"run may be empty", "ab", "a%b", false, false, true},
        {"no match", "abc", "a%d", false, false, false},
        {"literal must match whole text", "abc", "ab", false, false, false},
        {"empty text, lone run", "", "%", false, false, true},
        {"empty text, one character", "", "_", false, false, false},
        {"empty text, run then literal", "", "%a", false, false, false},
        {"used-up text matches a rest of runs", "a", "a%%", false, false, true},
        {"used-up text matches several runs", "ab", "%b%%", false, false, true},
        {"used-up text, empty pattern rest", "a", "a", false, false, true},
        {"escaped run is literal", "a%", "a\\%", true, false, true},
        {"escaped run is not a run", "ab", "a\\%", true, false, false},
        {"escaped one-character wildcard", "a_", "a\\_", true, false, true},
        {"escape off: backslash is literal", "a\\b", "a\\_", false, false, true},
        {"case counts", "ABC", "abc", false, false, false},
        {"case ignored", "ABC", "abc", false, true, true},
        {"backtracking to the last run", "aXbXbXc", "a%b%c", false, false, true},
        {"many runs, no match", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%ab", false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ABSMatchLikePattern(c.text, c.pattern, c.escape, '\\', c.ci), c.match) << c.rule;
}

// The escape character is read before the wildcards, so "%" and "_" can be escape characters too; a
// pattern whose last character is an escape character that escapes nothing is refused.
TEST(LikePattern, TheEscapeCharacterComesFirst) {
    struct Case { const char* text; const char* pattern; char escape; bool match; };
    // With "%" as the escape character "50%%" means the literal text 50%, so neither "50" nor
    // "50%x" matches. In "a!%%" the first percent sign is escaped and the second is still a run,
    // which is why "a%" and "a%c" match and "ab" does not.
    const Case cases[] = {
        {"50%", "50%%", '%', true},  {"50", "50%%", '%', false},   {"50%x", "50%%", '%', false},
        {"a%%", "a%%%%", '%', true}, {"a%b", "a%%_", '%', true},   {"a_b", "a__b", '_', true},
        {"axb", "a__b", '_', false}, {"a_", "a__", '_', true},     {"a_x", "a__%", '_', true},
        {"a!", "a!!", '!', true},    {"a%", "a!%%", '!', true},    {"ab", "a!%%", '!', false},
        {"a%c", "a!%%", '!', true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ABSMatchLikePattern(c.text, c.pattern, true, c.escape, false), c.match) << c.pattern << " " << c.text;
        // The rows are plain ASCII, so conversion through the ANSI code page gives the same
        // characters in both forms.
        const String wide = AnsiToString(c.text), widePattern = AnsiToString(c.pattern);
        EXPECT_EQ(ABSMatchLikePatternWide(wide, widePattern, true, static_cast<char16_t>(c.escape), false), c.match)
            << c.pattern << " " << c.text << " (wide)";
    }
    // An odd number of trailing backslashes leaves one with nothing to escape: of three, the first
    // two form a literal backslash and the third dangles. The error is raised although the text
    // "a" is already used up by then.
    for (const char* pattern : {"a\\", "a\\\\\\", "\\"}) {
        EXPECT_THROW(ABSMatchLikePattern("a", pattern, true, '\\', false), EABSException) << pattern;
        EXPECT_THROW(ABSMatchLikePatternWide(u"a", AnsiToString(pattern), true, u'\\', false), EABSException) << pattern;
    }
    // Here the final percent sign is the escape character, not a run, so it dangles in the same
    // way.
    EXPECT_THROW(ABSMatchLikePattern("50%", "50%", true, '%', false), EABSException);
    EXPECT_TRUE(ABSMatchLikePattern("a\\", "a\\", false, '\\', false)) << "without ESCAPE a backslash is literal";
}

TEST(LikePattern, LinearRunsOnLongTexts) {
    // Exponential with naive recursion; the greedy matcher does it in len(text) x len(pattern) steps.
    const std::string text(20000, 'a');
    // The text has no b, so the failure shows only once the last run has gone through to the end.
    // At 20,000 characters the greedy matcher stays under half a million steps.
    EXPECT_FALSE(ABSMatchLikePattern(text, "%a%a%a%a%a%a%a%a%a%a%b", false, '\\', false));
    EXPECT_TRUE(ABSMatchLikePattern(text + "b", "%a%a%a%a%a%a%a%a%a%a%b", false, '\\', false));
}

TEST(LikePattern, WideAndCodePageTextUseTheCollation) {
    // Ignoring case, при takes ПРИ, the run takes "ВЕТ " with its blank, and М_Р takes мир. With
    // case counted the first letter already differs.
    EXPECT_TRUE(ABSMatchLikePatternWide(u"ПРИВЕТ мир", u"при%М_Р", false, u'\\', true));
    EXPECT_FALSE(ABSMatchLikePatternWide(u"ПРИВЕТ мир", u"при%М_Р", false, u'\\', false));
    EXPECT_TRUE(ABSMatchLikePatternWide(u"100%", u"100!%", true, u'!', false));
    // The same text as 8-bit text in the system ANSI code page.
    const AnsiString text = StringToAnsi(u"ПРИВЕТ мир"), pattern = StringToAnsi(u"при%М_Р");
    // Ten characters must give ten bytes, so this needs a code page with one byte per Cyrillic
    // letter. In UTF-8 the text would take 19 bytes.
    ASSERT_EQ(text.size(), 10u);
    EXPECT_TRUE(ABSMatchLikePattern(text, pattern, false, '\\', true));
    EXPECT_FALSE(ABSMatchLikePattern(text, pattern, false, '\\', false));
}

TEST(StringRoutines, CaseMappingBitsAndTemporaryNames) {
    EXPECT_EQ(ABSWideUpperCase(u"abc ёж"), u"ABC ЁЖ");
    EXPECT_EQ(ABSWideLowerCase(u"ABC ЁЖ"), u"abc ёж");
    EXPECT_EQ(ABSWideUpperCase(u""), u"");

    uint8_t bits[2] = {0, 0};
    // Bits are numbered from the low end of each byte: 9 / 8 selects byte 1 and 9 % 8 selects bit
    // 1, mask 02 hex.
    ABSSetBit(true, 9, bits);
    EXPECT_EQ(bits[1], 0x02) << "bit 9 is bit 1 of byte 1";
    EXPECT_TRUE(ABSGetBit(9, bits));
    EXPECT_FALSE(ABSGetBit(8, bits));
    ABSSetBit(true, 0, bits);
    // Clearing must touch its own bit alone; bit 0 of the other byte stays set.
    ABSSetBit(false, 9, bits);
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[1], 0x00);

    const String a = ABSGenerateTemporaryName(u"TEMPORARY_TABLE_"), b = ABSGenerateTemporaryName(u"TEMPORARY_TABLE_");
    // The prefix has 16 characters and the GUID in braces 38. The opening brace is at index 16, so
    // the dashes fall at 25, 30, 35 and 40.
    ASSERT_EQ(a.size(), 54u);
    EXPECT_EQ(a.substr(0, 17), u"TEMPORARY_TABLE_{");
    EXPECT_EQ(a.back(), u'}');
    for (size_t i : {25u, 30u, 35u, 40u}) EXPECT_EQ(a[i], u'-') << i;
    EXPECT_NE(a, b);
    // Written over a name of another length (or a former one): the same form, a name of its own.
    for (String over : {String(u"x"), String(200, u'x'), a}) {
        ABSGenerateTemporaryName(u"TEMPORARY_TABLE_", over);
        ASSERT_EQ(over.size(), 54u);
        EXPECT_EQ(over.substr(0, 16), u"TEMPORARY_TABLE_");
        EXPECT_TRUE(TryStringToGUID(StringView(over).substr(16)).has_value()) << Utf16ToUtf8(over);
        EXPECT_NE(over, a);
        EXPECT_NE(over, b);
    }
    // Every name of a process differs from every other one, across the bytes the names vary in.
    std::set<String> names;
    // 70,000 is more than the 65,536 values of two bytes, so names that varied in two bytes alone
    // would have to repeat and leave the set smaller.
    for (int i = 0; i < 70000; ++i) names.insert(ABSGenerateTemporaryName(u"T"));
    EXPECT_EQ(names.size(), 70000u);
}
