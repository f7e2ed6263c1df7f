/*
 * Checks list levels, list styles and their collections: default values, the properties they
 * store, comparison, HTML output, identifiers and merging. The storage tests write an object
 * through the component stream and compare the bytes with records put together by hand, or feed
 * such records to a reader. Some getters have effects that the order of the steps depends on:
 * reading a level's font or picture creates it, and asking a list for its identifier draws one.
 * Image-list tags further need the collection to be attached to a document.
 */
#include <gtest/gtest.h>

#include "platform/core/Random.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/formats/RVComponentStream.h"
#include "tests/richtext/model/RVFItemRecord.h"
#include "tests/richtext/model/RVStyleTestSupport.h"

namespace brimlow::test {
namespace list_styles_test {

// The property records an object writes in the component stream, and reading records back.
std::string Written(const TRVPersistent& obj) {
    TMemoryStream s;
    TRVWriter writer(s);
    writer.WriteProperties(obj);
    return std::string(s.View());
}
// Applies the records in the order given, so a later one can override an earlier one. An error
// from a record passes to the caller and leaves the records before it applied.
void ReadRecords(TRVPersistent& obj, const std::string& records) {
    TRVReader reader(std::string_view{records});
    while (!reader.AtEnd()) reader.ReadProperty(obj);
}
// A property record by hand: the name as a short string, then the value.
std::string Record(std::string_view name, const std::string& value) {
    // The length takes one byte, so a name may have at most 255 characters.
    return Bytes({static_cast<int>(name.size())}) + std::string(name) + value;
}
std::string AnsiValue(std::string_view text) { return Bytes({6, static_cast<int>(text.size())}) + std::string(text); }
// The mask keeps the low byte, so a negative number goes out in two's complement, for example -1
// as 0xFF.
std::string IntValue(int8_t v) { return Bytes({2, v & 0xFF}); }

// The name must be a published property of the object, as the result of Find is used without a
// check.
bool IsStored(const TRVPersistent& obj, const char* name) { return obj.Properties().Find(name)->IsStoredValue(obj); }

TEST(ListLevels, NewLevelDefaultsAndWhatItStores) {
    TRVStyle style;
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    EXPECT_EQ(level.ListType(), TRVListType::rvlstBullet);
    EXPECT_EQ(level.FormatString(), u"\u00B7");
    EXPECT_EQ(level.FirstIndent(), 10);
    EXPECT_EQ(level.StartFrom(), 1);
    EXPECT_EQ(level.GetDisplayName(), u"bullet 0/0/10");
    // A level that still has its defaults writes no records at all.
    EXPECT_EQ(Written(level), "");

    // Reading Picture or Font creates the object, and then it is stored whatever it holds.
    EXPECT_FALSE(IsStored(level, "Picture"));
    EXPECT_FALSE(IsStored(level, "Font"));
    (void)level.Font();
    (void)level.Picture();
    EXPECT_TRUE(IsStored(level, "Font"));
    EXPECT_TRUE(IsStored(level, "Picture"));
    // Whether the font is stored and what it stores are separate questions: the object exists and
    // counts as stored, yet its values are the defaults.
    EXPECT_TRUE(StoredPropertyNames(level.Font()).empty()) << "Arial 8 stores nothing";
    level.Font().SetSize(10);
    level.Font().SetName(u"Symbol");
    EXPECT_EQ(StoredPropertyNames(level.Font()), (std::vector<std::string>{"Height", "Name"}));
    // 10 points at 96 pixels per inch are 10 * 96 / 72 = 13.3, rounded to 13; the minus sign marks
    // a character height.
    EXPECT_EQ(level.Font().Height(), -13);

    level.SetListType(TRVListType::rvlstUpperRoman);
    level.SetOptions({TRVListLevelOption::rvloLegalStyleNumbering});
    // Properties of the font are listed under its name, and the format string and indents are
    // absent because they still have their defaults.
    EXPECT_EQ(StoredPropertyNames(level),
              (std::vector<std::string>{"ListType", "Font.Height", "Font.Name", "Options"}));
}

TEST(ListLevels, FormatStringsTravelAsDefinedHexProperties) {
    TRVListLevel level;
    level.SetFormatString(u"%0:s.");
    level.SetFormatStringW(u"\u2192");
    // The 8-bit form takes two digits for a character and the UTF-16 form four: "%" is 25 in one
    // and 0025 in the other. The order of the records is part of the check.
    EXPECT_EQ(Written(level), Record("FormatStringWCode", AnsiValue("2192")) +
                                  Record("FormatStringCode", AnsiValue("25303A732E")) +
                                  Record("FormatStringCodeW", AnsiValue("00250030003A0073002E")));

    // The 8-bit form comes first; the UTF-16 form that follows keeps characters the code page lacks.
    TRVListLevel back;
    // 3F2E is "?.", the lossy form of a circled digit one with a dot. The record after it replaces
    // the "?" with the real character, 2460.
    ReadRecords(back, Record("FormatStringCode", AnsiValue("3F2E")) + Record("FormatStringCodeW", AnsiValue("2460002E")) +
                          Record("FormatStringWCode", AnsiValue("25CF")));
    EXPECT_EQ(back.FormatString(), u"\u2460.");
    EXPECT_EQ(back.FormatStringW(), u"\u25CF");
    EXPECT_THROW(ReadRecords(back, Record("ILTag", IntValue(3))), EReadError) << "no image-list tag while not attached";

    // Hex that is not well-formed decodes in part, never past what is there.
    TRVListLevel odd;
    // Seven digits do not divide into groups of four, so the whole value is dropped. In the second
    // value the first group gives "A" and decoding stops at ZZZZ, so the valid 0042 after it is
    // not used.
    ReadRecords(odd, Record("FormatStringCodeW", AnsiValue("0041004")) +
                         Record("FormatStringWCode", AnsiValue("0041ZZZZ0042")));
    EXPECT_EQ(odd.FormatString(), u"") << "a length that is not a multiple of four gives nothing";
    EXPECT_EQ(odd.FormatStringW(), u"A");
}

TEST(ListLevels, ImageListTagOnlyWhileAttachedToADocument) {
    TRVStyle style;
    TRVRootData doc(&style);
    TCustomImageList images, other;
    images.Tag = 7;
    other.Tag = 9;
    // Stands in for the host, which turns a stored tag into an image list; tag 9 is the one it
    // knows.
    doc.OnRVFImageListNeeded = [&](int tag) { return tag == 9 ? &other : nullptr; };
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    level.SetImageList(&images);
    EXPECT_EQ(Written(level), "");
    // Attaching the collection to a document is what makes the tag property appear; the same level
    // wrote nothing a moment ago.
    style.ListStyles().FRVData = &doc;
    EXPECT_EQ(Written(level), Record("ILTag", IntValue(7)));
    ReadRecords(level, Record("ILTag", IntValue(9)));
    EXPECT_EQ(level.ImageList(), &other);
    // The level refers to a list it does not own, so it has to drop the pointer when told that the
    // list is going away.
    style.ListStyles().ImageListRemoved(&other);
    EXPECT_EQ(level.ImageList(), nullptr);
}

TEST(ListLevels, EqualityAndSimilarity) {
    TRVListLevel a, b;
    EXPECT_TRUE(a.IsSimpleEqual(b));
    EXPECT_EQ(a.SimilarityValue(a), 6300);
    // The call is made for its effect: the getter creates the font object.
    b.Font(); // a default font counts as no font
    EXPECT_TRUE(a.IsSimpleEqual(b));
    b.Font().SetColor(clRed);
    EXPECT_FALSE(a.IsSimpleEqual(b));
    b.SetFont(nullptr);
    b.SetStartFrom(5);
    EXPECT_TRUE(a.IsSimpleEqual(b)) << "StartFrom counts for numbered levels only";
    b.SetListType(TRVListType::rvlstDecimal);
    // Identical levels score 6300; a different list type brings the score down to 1300 or less.
    EXPECT_LE(a.SimilarityValue(b), 1300);
    // Pictures compare by size and saved bytes.
    TRVPicture picture;
    picture.SetGraphic(TBitmap::FromPixels(2, 2, [](int32_t, int32_t) { return clWhite; }));
    TRVListLevel p1, p2;
    p1.SetPicture(&picture);
    // The picture shown by a level is made transparent when it is assigned.
    EXPECT_TRUE(p1.Picture().Graphic()->Transparent());
    EXPECT_FALSE(p1.IsSimpleEqual(p2));
    p2.SetPicture(&picture);
    EXPECT_TRUE(p1.IsSimpleEqual(p2));
    p2.Assign(a);
    // Asks with HasPictureObject, because calling Picture() would create the very object whose
    // absence is checked.
    EXPECT_FALSE(p2.HasPictureObject());
}

TEST(ListLevels, HTMLListTags) {
    TRVListInfo list;
    list.Levels().Add().SetLeftIndent(10);
    TRVListLevel& sub = list.Levels().Add();
    sub.SetListType(TRVListType::rvlstLowerAlpha);
    sub.SetLeftIndent(24);
    sub.SetFirstIndent(-12);
    TMemoryStream s;
    sub.HTMLOpenTag(s, true);
    sub.HTMLCloseTag(s, true);
    list.Levels().Items(0).HTMLOpenTag(s, false);
    // HTML margins of nested lists add up, so the sub-level writes its left indent relative to its
    // parent: 24 - 10 = 14. Passing false leaves out the style attribute.
    EXPECT_EQ(s.View(), "<ol type=\"a\" style=\"text-indent: -12px; margin-left: 14px; list-style-position: outside;\">"
                        "</ol><ul>");
    sub.SetMarkerIndent(30);
    // The text version has no nesting, so the margin is the full 24, and the text indent is 30 -
    // 24 = 6.
    EXPECT_EQ(sub.GetIndentCSSForTextVersion(), "text-indent: 6px; margin-left: 24px;");
}

TEST(ListStyles, IdentifiersAreDrawnOnceFromTheSeededSource) {
    // Must come before the first identifier is drawn, since the expected value below is the first
    // number of this sequence.
    SetRandSeed(12345);
    TRVStyle style;
    TRVListInfo& list = style.ListStyles().Add();
    EXPECT_EQ(list.StyleName(), u"List Style");
    EXPECT_EQ(list.ListIDField(), 0);
    // The field is 0 until this call, which draws an identifier and keeps it; the second call
    // returns the same one.
    const int32_t id = list.ListID();
    EXPECT_NE(id, 0);
    EXPECT_EQ(list.ListID(), id);
    ASSERT_GT(id, 32767) << "the seed draws a large identifier, stored as a 32-bit integer";
    // The leading byte 4 marks a 32-bit integer, the form needed because the value does not fit in
    // 16 bits.
    EXPECT_EQ(Written(list), Record("StyleName", AnsiValue("List Style")) + Record("Levels", Bytes({14, 0})) +
                                 Record("LstID", Bytes({4}) + LE32(id)));
    RandomSource same(12345);
    EXPECT_EQ(id, same.Next(2147483647)) << "the process-wide source, seeded";

    // Copies keep the identifier only where the collection allows it.
    TRVStyle other;
    other.SetListStyles(style.ListStyles());
    EXPECT_EQ(other.ListStyles()[0].ListIDField(), 0);
    other.ListStyles().FRaveDoveAllowAssignListID = true;
    other.SetListStyles(style.ListStyles());
    EXPECT_EQ(other.ListStyles()[0].ListIDField(), id);
}

TEST(ListStyles, LookUpsAndTheirTreatmentOfNamesAndIdentifiers) {
    TRVStyle style;
    TRVListInfos& lists = style.ListStyles();
    TRVListInfo& a = lists.Add();
    a.Levels().Add().SetListType(TRVListType::rvlstDecimal);
    TRVListInfo probe;
    probe.SetStyleName(u"Other name");
    probe.Levels().Add().SetListType(TRVListType::rvlstDecimal);
    EXPECT_EQ(lists.FindSuchStyle(probe, false), 0) << "names and identifiers do not count";
    EXPECT_FALSE(probe.IsSimpleEqualEx(a, TRVIntegerList())) << "the merge compares identifiers";
    probe.Levels().Items(0).SetFirstIndent(20);
    EXPECT_EQ(lists.FindSuchStyle(probe, false), -1);
    // The last argument tells whether to add a missing style: false answers -1, true appends a
    // copy and returns its index.
    EXPECT_EQ(lists.FindSuchStyle(probe, true), 1);
    EXPECT_FALSE(lists[1].Standard());
    // The levels alone decide the match; the name "x" differs from that of the style found and
    // would serve for a newly added one.
    EXPECT_EQ(lists.FindStyleWithLevels(probe.Levels(), u"x", false), 1);
    TRVListLevelCollection bullets(nullptr);
    bullets.Add();
    EXPECT_EQ(lists.FindStyleWithLevels(bullets, u"Bullets", true), 2);
    EXPECT_EQ(lists[2].StyleName(), u"Bullets");
    EXPECT_TRUE(lists[2].OneLevelPreview());
    EXPECT_THROW(lists.Items(3), EListError);

    TRVListInfo empty;
    // With no levels, "all numbered" holds trivially while "has numbering" does not, so the two
    // answers are not interchangeable.
    EXPECT_TRUE(empty.AllNumbered());
    EXPECT_FALSE(empty.HasNumbering());
}

TEST(ListStyles, SmartMergeMatchesANumberedListStyleOnce) {
    TRVStyle style, incoming;
    TRVListInfo& existing = style.ListStyles().Add();
    existing.Levels().Add().SetListType(TRVListType::rvlstDecimal);
    // Needed so that both copies take over the identifier of the existing list and look the same
    // to the merge.
    incoming.ListStyles().FRaveDoveAllowAssignListID = true;
    incoming.ListStyles().Add().Assign(existing);
    incoming.ListStyles().Add().Assign(existing);
    TRVIntegerList mapping;
    style.ListStyles().MergeWith(incoming.ListStyles(), TRVStyleMergeMode::rvs_merge_SmartMerge, mapping);
    // Entry i gives the new index of incoming style i. The first copy matches style 0, which is
    // then used up, so its twin is added as style 1.
    EXPECT_EQ(mapping.Values(), (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(style.ListStyles().Count(), 2);
    EXPECT_EQ(style.ListStyles()[1].ListIDField(), existing.ListID()) << "the added copy keeps the identifier";
}

} // namespace list_styles_test
} // namespace brimlow::test
