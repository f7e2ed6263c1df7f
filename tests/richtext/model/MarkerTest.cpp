/*
 * Checks list markers: how counters and texts are computed from list levels, how format strings
 * are expanded, and how markers are stored. The numbering tests put markers in a list, recount it
 * against the style sheet and read back the counter and display text of each. The record tests
 * compare saved bytes or text with literal records and make sure that damaged ones are refused.
 * The last test joins the parts by adding markers to a document and deleting one.
 */
#include <gtest/gtest.h>

#include "richtext/model/RVListFormat.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "tests/richtext/model/RVFItemRecord.h"

namespace brimlow::test {
namespace marker_test {


// A style sheet with one list style of two levels; markers are (level) or (level, reset start).
class Numbering : public ::testing::Test {
protected:
    Numbering() {
        style.ListStyles().Add();
        Level(0, TRVListType::rvlstDecimal, u"%0:s.");
        Level(1, TRVListType::rvlstDecimal, u"%0:s.%1:s.");
    }
    // Adds levels until index i exists, then sets type and format. Options and start value of an
    // existing level stay as they were, so a test that redefines a level keeps them.
    TRVListLevel& Level(int i, TRVListType type, const char16_t* format) {
        TRVListLevelCollection& levels = style.ListStyles()[0].Levels();
        while (levels.Count() <= i) levels.Add();
        levels.Items(i).SetListType(type);
        levels.Items(i).SetFormatString(format);
        return levels.Items(i);
    }
    struct M {
        int Level;
        bool Reset = false;
        int StartFrom = 0;
    };
    // Numbers the markers; answers "counter:display" of each.
    std::vector<std::string> Number(std::initializer_list<M> markers) {
        // The list holds plain pointers to the markers in owned, so it is emptied before they are
        // destroyed.
        list.ClearAndFree();
        owned.clear();
        for (const M& m : markers) {
            owned.push_back(std::make_unique<TRVMarkerItemInfo>(nullptr, 0, m.Level, m.StartFrom, m.Reset));
            list.Append(owned.back().get());
        }
        // Counters and display texts are filled in here, from marker 0 on; until then the markers
        // just carry their settings.
        list.RecalcCounters(0, &style);
        std::vector<std::string> r;
        for (const auto& m : owned) r.push_back(std::to_string(m->Counter) + ":" + Utf16ToUtf8(m->DisplayString));
        return r;
    }
    TRVStyle style;
    TRVMarkerList list;
    std::vector<std::unique_ptr<TRVMarkerItemInfo>> owned;
};

using V = std::vector<std::string>;

TEST_F(Numbering, LevelsCountAndResetAsTheLevelOptionsSay) {
    EXPECT_EQ(Number({{0}, {0}, {0}}), (V{"1:1.", "2:2.", "3:3."}));
    // The sub-item shows its parent's counter, 2, before its own 1. It does not disturb level 0,
    // which goes on to 3.
    EXPECT_EQ(Number({{0}, {0}, {1}, {0}}), (V{"1:1.", "2:2.", "1:2.1.", "3:3."}));
    // Without rvloLevelReset a second group of sub-items continues the first.
    style.ListStyles()[0].Levels().Items(1).SetOptions({TRVListLevelOption::rvloContinuous});
    // The third sub-item gets 3 although a new level-0 item came between, and its text takes the
    // new parent number: 3.3.
    EXPECT_EQ(Number({{0}, {0}, {1}, {1}, {0}, {1}}), (V{"1:1.", "2:2.", "1:2.1.", "2:2.2.", "3:3.", "3:3.3."}));
}

TEST_F(Numbering, FirstMarkerDeeperThanLevelZero) {
    // Level 0 has no marker yet: its argument is level 0's StartFrom; the level-0 marker after the
    // deeper one counts as the second.
    style.ListStyles()[0].Levels().Items(0).SetStartFrom(4);
    // The sub-item borrows 4 as its parent number and thereby uses it up, so the level-0 marker
    // gets 5.
    EXPECT_EQ(Number({{1}, {0}}), (V{"1:4.1.", "5:5."}));
}

TEST_F(Numbering, ResetRestartsAndTheNextContinues) {
    // The marker with the reset flag takes its own start value, 5, and the one after it counts on
    // from there.
    EXPECT_EQ(Number({{0}, {0, true, 5}, {0}}), (V{"1:1.", "5:5.", "6:6."}));
}

TEST_F(Numbering, LegalStyleWritesHigherLevelsAsDecimal) {
    Level(0, TRVListType::rvlstLowerAlpha, u"%0:s.");
    TRVListLevel& sub = Level(1, TRVListType::rvlstDecimal, u"%0:s.%1:s.");
    EXPECT_EQ(Number({{0}, {0}, {1}}), (V{"1:a.", "2:b.", "1:b.1."}));
    sub.SetOptions(sub.Options() | TRVListLevelOption::rvloLegalStyleNumbering);
    // The parent's "b" turns into 2 in the sub-item's text, while the parent's own marker still
    // reads "b.".
    EXPECT_EQ(Number({{0}, {0}, {1}}), (V{"1:a.", "2:b.", "1:2.1."}));
    Level(1, TRVListType::rvlstUpperRoman, u"%0:s.%1:s").SetOptions({TRVListLevelOption::rvloLegalStyleNumbering});
    EXPECT_EQ(Number({{0}, {1}}), (V{"1:a.", "1:1.I"})) << "the level's own part is never converted";
}

TEST_F(Numbering, BulletsLevelsBeyondTheLastAndMarkersWithoutLevel) {
    Level(0, TRVListType::rvlstBullet, u"%s\u00B7");
    // A bullet has no counter text, so "%s" expands to nothing and the dot remains; the counter
    // itself still runs.
    EXPECT_EQ(Number({{0}}), (V{"1:\u00B7"}));
    Level(0, TRVListType::rvlstDecimal, u"(%0:s)");
    // The last level has the format "%0:s.%1:s.", which gives "1.1." from the parent's 1 and its
    // own 1.
    EXPECT_EQ(Number({{0}, {7}}), (V{"1:(1)", "1:1.1."})) << "level 7 of two takes the last level";
    EXPECT_EQ(Number({{0}, {-1}}), (V{"1:(1)", "0:"})) << "no level: counter 0, no text";
}

TEST(ListFormat, OnlyTheFormsOfListLevelsAndEmptyTextForAnythingElse) {
    // Argument 0 gives "a", argument 1 "b", and so on, so a result shows which arguments were
    // taken. A plain "%s" continues after the last index: in "%1:s.%0:s.%s" it follows 0 and takes
    // argument 1.
    const auto args = [](int64_t i) { return String(1, static_cast<char16_t>(u'a' + i)); };
    const struct {
        const char16_t* Format;
        int64_t Args;
        const char16_t* Result;
    } cases[] = {
        {u"%s-%s", 2, u"a-b"},
        {u"%1:s.%0:s.%s", 2, u"b.a.b"},
        {u"100%%", 1, u"100%"},
        {u"%S", 1, u"a"},
        {u"%s%s", 1, u""},           // the second argument is not supplied
        {u"%2:s", 2, u""},
        {u"%d", 1, u""},             // another type
        {u"%5s", 1, u""},            // a width
        {u"%-s", 1, u""},
        {u"%0:", 1, u""},
        {u"50%", 1, u""},            // a lone "%" at the end
        {u"%99999999999999999999999:s", 3, u""},
        {u"no placeholders", 0, u"no placeholders"},
    };
    for (const auto& c : cases) EXPECT_EQ(RVFormatListString(c.Format, c.Args, args), c.Result) << Utf16ToUtf8(c.Format);
    // One character over the limit is refused even though the format has no placeholder to expand.
    const String huge(kRVMaxMarkerText + 1, u'x');
    EXPECT_EQ(RVFormatListString(huge, 0, args), u"");
    const String many = [] {
        String f;
        for (int i = 0; i < 40000; ++i) f += u"%0:s";
        return f;
    }();
    // 40,000 placeholders of 5 characters each would give 200,000; the answer is an empty text,
    // not a shortened one.
    EXPECT_EQ(RVFormatListString(many, 1, [](int64_t) { return String(5, u'x'); }), u"") << "a result too long";
}

TEST(ListFormat, CounterTexts) {
    // Roman numerals have no zero, hence the "?", whereas a letter counter of 0 gives an empty
    // text.
    EXPECT_EQ(RVMarkerCounterText(0, TRVListType::rvlstUpperRoman), u"?");
    EXPECT_EQ(RVMarkerCounterText(1994, TRVListType::rvlstLowerRoman), u"mcmxciv");
    EXPECT_EQ(RVMarkerCounterText(4000, TRVListType::rvlstUpperRoman), u"MMMM");
    // A number this large would need over two million letters M, so it is written in decimal.
    EXPECT_EQ(RVMarkerCounterText(2147483647, TRVListType::rvlstUpperRoman), u"2147483647");
    // After Z, at 26, the letters start again with two places: 27 is AA and 28 is AB.
    EXPECT_EQ(RVMarkerCounterText(27, TRVListType::rvlstUpperAlpha), u"AA");
    EXPECT_EQ(RVMarkerCounterText(28, TRVListType::rvlstLowerAlpha), u"ab");
    EXPECT_EQ(RVMarkerCounterText(0, TRVListType::rvlstUpperAlpha), u"");
    EXPECT_EQ(RVMarkerCounterText(-3, TRVListType::rvlstDecimal), u"-3");
    EXPECT_EQ(RVMarkerCounterText(3, TRVListType::rvlstBullet), u"");
}

class MarkerRecords : public ::testing::Test {
protected:
    MarkerRecords() {
        TRVListLevel& level = style.ListStyles().Add().Levels().Add();
        level.SetListType(TRVListType::rvlstDecimal);
        level.SetFormatString(u"%0:s");
        // The second list style has no levels; its name contains quotes to test how names are
        // escaped in records.
        style.ListStyles().Add().SetStyleName(u"Steps \"A\"");
    }
    TRVStyle style;
    TRVRootData doc{&style};
};

TEST_F(MarkerRecords, MarkerTailInNumbersAndNames) {
    TRVMarkerItemInfo marker(&doc, 1, 1, 5, true);
    // The last four numbers are list, level, start value and reset flag, in the order of the
    // constructor's arguments except that the start value comes before the flag there too.
    EXPECT_EQ(SavedRecord(marker, doc), "-11 0 0 0 0 0 1 1 5 1\r\n");
    marker.NoHTMLImageSize = true;
    // The extra property raises the line count to 1 and follows on a line of its own, after the
    // marker's four values.
    EXPECT_EQ(SavedRecord(marker, doc), "-11 1 0 0 0 0 1 1 5 1\r\nnohtmlsize=1\r\n");
    marker.NoHTMLImageSize = false;
    doc.SetRVFOptions(doc.GetRVFOptions() | TRVFOption::rvfoUseStyleNames);
    // With names in use, the paragraph style and the list style are quoted, and a quote inside a
    // name is doubled.
    EXPECT_EQ(SavedRecord(marker, doc), "-11 0 \"Paragraph Style\" 0 0 0 \"Steps \"\"A\"\"\" 1 5 1\r\n");

    TReadRecord r = ReadItemRecord("-11 0 0 0 0 0 \"Steps \"\"A\"\"\" 2 3 0\r\n", doc);
    ASSERT_TRUE(r.Ok);
    const auto& m = static_cast<const TRVMarkerItemInfo&>(*r.Item);
    EXPECT_EQ(m.ListNo, 1);
    EXPECT_EQ(m.Level, 2);
    EXPECT_EQ(m.StartFrom, 3);
    EXPECT_FALSE(m.Reset);
    EXPECT_FALSE(m.SameAsPrev());
    TReadRecord unknown = ReadItemRecord("-11 0 0 0 0 0 \"Nope\" 0 1 1\r\n", doc);
    ASSERT_TRUE(unknown.Ok);
    // An unknown list name does not fail the record; the marker falls back to list 0.
    EXPECT_EQ(static_cast<const TRVMarkerItemInfo&>(*unknown.Item).ListNo, 0);
    EXPECT_FALSE(ReadItemRecord("-11 0 0 0 0 0 0 1 5\r\n", doc).Ok) << "all four values are needed";
    EXPECT_FALSE(ReadItemRecord("-11 0 0 0 0 0\r\n", doc).Ok);
}

TEST_F(MarkerRecords, MarkerListRecordSizedAndHex) {
    TRVMarkerItemInfo a(&doc, 0, 0, 1, false), b(&doc, 1, 2, 7, true);
    a.Counter = 1;
    b.Counter = 9;
    TRVMarkerList markers;
    markers.Append(&a);
    markers.Append(&b);
    const std::string unsized = LE32(0) + LE32(2) +                                  // reserved, N
                                LE32(0) + LE32(0) + Bytes({0}) + LE32(1) + LE32(1) + // list, level, reset, start, counter
                                LE32(1) + LE32(2) + Bytes({1}) + LE32(7) + LE32(9);
    TMemoryStream sized;
    markers.SaveToStream(sized, 2, true);
    // A marker takes 4 + 4 + 1 + 4 + 4 = 17 bytes. Two of them and the 8 bytes in front make 42,
    // and the size prefix, which does not count itself, brings the total to 46.
    ASSERT_EQ(sized.Size(), 46);
    EXPECT_EQ(sized.View(), LE32(42) + unsized);
    TMemoryStream text;
    // Asks for five markers of a list that has two; the record states and holds the two that
    // exist.
    markers.SaveTextToStream(text, 5);
    EXPECT_EQ(text.View(), StringToHexText(unsized) + "\r\n");

    TRVMarkerList back;
    // Writing left the position at the end, so the stream is rewound before it is read.
    sized.SetPosition(0);
    back.LoadFromStream(sized, &doc, true);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Marker(1)->ListNo, 1);
    EXPECT_EQ(back.Marker(1)->Level, 2);
    EXPECT_TRUE(back.Marker(1)->Reset);
    EXPECT_EQ(back.Marker(1)->StartFrom, 7);
    EXPECT_EQ(back.Marker(1)->Counter, 9);
    back.LoadText(StringToHexText(unsized), &doc);
    // The list already held two markers, so loading replaces the contents instead of adding to
    // them.
    EXPECT_EQ(back.Count(), 2);
}

TEST_F(MarkerRecords, HostileMarkerListRecordsEndTheRead) {
    const std::string cases[] = {
        LE32(0) + LE32(-1),                          // negative count
        LE32(0) + LE32(0x7FFFFFFF),                  // a count the bytes cannot hold
        LE32(0) + LE32(1) + LE32(0) + LE32(0),       // cut inside a marker
        LE32(0),                                     // no count
    };
    for (const std::string& c : cases) {
        // A new list for each case, so that nothing left by one failed read can affect the next.
        TRVMarkerList list;
        EXPECT_THROW(list.LoadBinary(c, &doc), EReadError);
    }
    TRVMarkerList list;
    EXPECT_THROW(list.LoadText("0000000", &doc), EReadError) << "odd hexadecimal text holds nothing";
    // The size prefix promises 1000 bytes, but 8 follow.
    const std::string tooBigBytes = LE32(1000) + LE32(0) + LE32(0);
    TReadOnlyMemoryStream tooBig(tooBigBytes);
    EXPECT_THROW(list.LoadFromStream(tooBig, &doc, true), EReadError);
}

TEST_F(MarkerRecords, MarkersInADocumentAreNumberedAsTheyArrive) {
    for (int i = 0; i < 3; ++i) {
        doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 1, false));
        // The marker is registered by its index, so it must be in the document first. The text
        // added after it continues the same paragraph.
        doc.AddMarkerInList(doc.ItemCount() - 1);
        doc.AddNL(u"item", 0, -1);
    }
    TRVMarkerList* markers = doc.GetMarkers(false);
    ASSERT_TRUE(markers);
    ASSERT_EQ(markers->Count(), 3);
    EXPECT_EQ(markers->Marker(2)->Counter, 3);
    // The level's format has no dot, so the text is the bare number followed by a space.
    EXPECT_EQ(markers->Marker(2)->AsText(0, &doc, {}, {}, false, false), "3 ");
    // Removes the first marker together with its text. The former third marker is now at index 1,
    // and its counter drops from 3 to 2.
    doc.DeleteItems(0, 2);
    EXPECT_EQ(markers->Marker(1)->Counter, 2) << "deleting a marker recounts the rest";
}

} // namespace marker_test
} // namespace brimlow::test
