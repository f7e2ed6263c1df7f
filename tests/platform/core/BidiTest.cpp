// The bidirectional algorithm's levels and reordering, on texts whose levels are worked out by hand
// from the Unicode rules (R letters Hebrew alef..dalet, EN digits, WS spaces, S tab).
#include <gtest/gtest.h>

#include "platform/core/Bidi.h"

namespace brimlow {
namespace bidi_test {

std::string Levels(StringView text, int base, int start = 0, int end = -1, const std::vector<uint8_t>& embedding = {}) {
    TBidiParagraph p;
    p.Set(text, base, embedding);
    std::vector<uint8_t> levels;
    p.LineLevels(start, end < 0 ? static_cast<int>(text.size()) : end, levels);
    std::string out;
    for (uint8_t l : levels) out.push_back(static_cast<char>('0' + l));
    return out;
}

TEST(Bidi, LevelsOfMixedText) {
    struct Case {
        const char* rule;
        const char16_t* text;
        int base;
        std::string levels;
    } cases[] = {
        {"left to right with a right-to-left word", u"ab \u05D0\u05D1 cd", 0, "00011000"},
        {"right to left with a latin word", u"\u05D0\u05D1 ab \u05D2", 1, "1112211"},
        {"digits in right-to-left text go up two", u"\u05D0 12 \u05D1", 1, "112211"},
        {"trailing spaces and a tab take the paragraph's level", u"\u05D0\u05D1 \t\u05D2 ", 0, "110010"},
    };
    for (const Case& c : cases) EXPECT_EQ(Levels(c.text, c.base), c.levels) << c.rule;
    // Line rules apply per line: the space ending the first line takes the paragraph's level.
    EXPECT_EQ(Levels(u"\u05D0 \u05D1", 0, 0, 2), "10");
    // Digits inside an explicit right-to-left embedding: two numbers read from the right.
    EXPECT_EQ(Levels(u"x 12 34", 0, 0, -1, {0, 0, 1, 1, 1, 1, 1}), "0022122");
}

TEST(Bidi, FirstStrongDirectionAndQuickCheck) {
    EXPECT_EQ(BidiFirstStrongDirection(u"12 \u05D0 abc"), 1);
    EXPECT_EQ(BidiFirstStrongDirection(u"12 abc \u05D0"), 0);
    EXPECT_EQ(BidiFirstStrongDirection(u"12 ..."), -1);
    EXPECT_TRUE(BidiHasRightToLeft(u"abc \u0645"));
    EXPECT_TRUE(BidiHasRightToLeft(u"abc \u200F"));
    EXPECT_FALSE(BidiHasRightToLeft(u"\u0411\u043E\u0440\u0449 abc 12"));
}

TEST(Bidi, VisualOrderReversesRunsFromTheHighestLevelDown) {
    struct Case {
        std::vector<uint8_t> levels;
        std::vector<int> order;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 2}},
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        {{1, 2, 2, 1}, {3, 1, 2, 0}},
        {{0, 1, 2, 1, 0}, {0, 3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        std::vector<int> order;
        BidiVisualOrder(c.levels.data(), static_cast<int>(c.levels.size()), order);
        EXPECT_EQ(order, c.order);
    }
}

} // namespace bidi_test
} // namespace brimlow
