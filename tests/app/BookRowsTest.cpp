// The rows of an open book: new rows, positions and parents rewritten row by row, deletion, the saved
// position, and the write-back that goes only to the row of the item's ID.
#include <gtest/gtest.h>

#include "app/BookRows.h"
#include "app/ShownItem.h"
#include "BookRowsSupport.h"

namespace brimlow {
namespace book_rows_test {

using namespace brimlow::testing;
using Part = TItemPart;

class BookRowsTest : public ::testing::Test {
protected:
    TempDir Dir;
    OpenBook Book{Dir.File("rows.qbk")};
    TBookRows Rows{*Book.Recipes, *Book.Settings};

    int32_t Add(TBookItemType type, int32_t parent, const char16_t* name) { return Rows.InsertItem(type, parent, name); }
};

TEST_F(BookRowsTest, NewRowsGetEngineIDsRatingZeroAndTheirColumns) {
    const int32_t s = Add(TBookItemType::biSection, 0, u"Супы");
    const int32_t r = Add(TBookItemType::biRecipe, s, u"Борщ");
    EXPECT_NE(s, r);
    const RowsImage rows = Book.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(s).ItemType, 0);
    EXPECT_EQ(rows.at(s).ParentID, 0);
    EXPECT_EQ(rows.at(r).ItemType, 1);
    EXPECT_EQ(rows.at(r).ParentID, s);
    EXPECT_EQ(rows.at(r).Name, u"Борщ");
    EXPECT_EQ(rows.at(r).Mark, 0);
    for (const std::string& p : rows.at(r).Parts) EXPECT_EQ(p, "");
}

TEST_F(BookRowsTest, PositionAndParentRewriteOnlyTheirRowAndSkipMissingRows) {
    const int32_t a = Add(TBookItemType::biSection, 0, u"A");
    const int32_t b = Add(TBookItemType::biSection, 0, u"B");
    const int32_t c = Add(TBookItemType::biRecipe, a, u"C");
    RowsImage before = Book.Rows();

    ASSERT_TRUE(Rows.SetLevelSortCode(c, 1, 7));
    RowsImage after = Book.Rows();
    EXPECT_EQ(ChangedRows(before, after), std::set<int32_t>{c});
    EXPECT_EQ(after.at(c).Level, 1);
    EXPECT_EQ(after.at(c).SortCode, 7);

    before = after;
    ASSERT_TRUE(Rows.SetParentID(c, b));
    after = Book.Rows();
    EXPECT_EQ(ChangedRows(before, after), std::set<int32_t>{c});
    EXPECT_EQ(after.at(c).ParentID, b);
    EXPECT_EQ(after.at(c).Level, 1); // the parent alone moves nothing else

    // A depth beyond a byte is stored modulo 256.
    ASSERT_TRUE(Rows.SetLevelSortCode(b, 257, 0));
    EXPECT_EQ(Book.Rows().at(b).Level, 1);

    before = Book.Rows();
    EXPECT_FALSE(Rows.SetLevelSortCode(9999, 3, 3));
    EXPECT_FALSE(Rows.SetParentID(9999, a));
    EXPECT_FALSE(Rows.DeleteRow(9999));
    EXPECT_EQ(Book.Rows(), before);
}

TEST_F(BookRowsTest, DeleteRemovesOnlyThatRow) {
    const int32_t a = Add(TBookItemType::biSection, 0, u"A");
    const int32_t b = Add(TBookItemType::biRecipe, a, u"B");
    const RowsImage before = Book.Rows();
    ASSERT_TRUE(Rows.DeleteRow(a));
    RowsImage after = Book.Rows();
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(after.at(b), before.at(b));
}

TEST_F(BookRowsTest, SavedPositionComesBackAfterAWalkAndSurvivesADeletedRow) {
    const int32_t a = Add(TBookItemType::biRecipe, 0, u"A");
    const int32_t b = Add(TBookItemType::biRecipe, 0, u"B");
    const int32_t c = Add(TBookItemType::biRecipe, 0, u"C");
    ASSERT_TRUE(Rows.LocateID(b));
    Rows.SavePos();
    Rows.SetLevelSortCode(a, 0, 5);
    Rows.SetLevelSortCode(c, 0, 6);
    Rows.RestorePos();
    EXPECT_EQ(Rows.ReadHead().ID, b);

    ASSERT_TRUE(Rows.LocateID(c));
    Rows.SavePos();
    Rows.DeleteRow(c);
    Rows.RestorePos(); // the row is gone: no failure, and the book stays usable
    EXPECT_TRUE(Rows.LocateID(a));
    EXPECT_EQ(Rows.ReadHead().Name, u"A");
}

TEST_F(BookRowsTest, WriteBackStoresGivenColumnsIntoTheRowOfItsIDOnly) {
    const int32_t a = Add(TBookItemType::biRecipe, 0, u"A");
    const int32_t b = Add(TBookItemType::biRecipe, 0, u"B");
    // Bytes with every value, zeros and a size over one BLOB block.
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 256);
    TItemWrite w;
    w.ID = b;
    w.Name = u"Пирог";
    w.Mark = 4;
    w.Parts = {RawBytes("descr"), RawBytes(big), RawBytes("cook"), RawBytes("note")};
    ASSERT_TRUE(Rows.LocateID(a)); // another row is current: the write goes by ID
    RowsImage before = Book.Rows();
    ASSERT_TRUE(Rows.WriteItem(w));
    RowsImage after = Book.Rows();
    EXPECT_EQ(ChangedRows(before, after), std::set<int32_t>{b});
    EXPECT_EQ(after.at(b).Name, u"Пирог");
    EXPECT_EQ(after.at(b).Mark, 4);
    EXPECT_EQ(after.at(b).Parts[0], "descr");
    EXPECT_EQ(after.at(b).Parts[1], big);
    EXPECT_EQ(after.at(b).Parts[3], "note");

    // Parts and rating not given keep their stored values.
    TItemWrite partial;
    partial.ID = b;
    partial.Name = u"Пирог 2";
    partial.Parts[2] = RawBytes();
    before = after;
    ASSERT_TRUE(Rows.WriteItem(partial));
    after = Book.Rows();
    EXPECT_EQ(after.at(b).Mark, 4);
    EXPECT_EQ(after.at(b).Parts[1], big);
    EXPECT_EQ(after.at(b).Parts[2], "");
    EXPECT_EQ(after.at(b).Name, u"Пирог 2");

    // A missing row: false, and no row anywhere changes.
    TItemWrite lost = w;
    lost.ID = 4242;
    before = Book.Rows();
    EXPECT_FALSE(Rows.WriteItem(lost));
    EXPECT_EQ(Book.Rows(), before);
}

TEST_F(BookRowsTest, StylesGoIntoTheSettingsRowAndARowLostToDamageIsMadeAgain) {
    Rows.WriteStyles("styles-1");
    EXPECT_EQ(Rows.ReadStyles(), "styles-1");
    Book.Settings->First();
    Book.Settings->Delete();
    EXPECT_EQ(Rows.ReadStyles(), "");
    Rows.WriteStyles("styles-2");
    EXPECT_EQ(Rows.ReadStyles(), "styles-2");
    EXPECT_EQ(Book.Settings->FieldByName(u"Version")->AsInteger(), 6);
    EXPECT_EQ(Book.Settings->RecordCount(), 1);
}

// The write-back decisions for what the edit page showed and what the user changed.
TEST(ShownItemTest, DamagedPartsAndOutOfRangeRatingsAreWrittenOnlyWhenEdited) {
    TItemHead recipe{7, 0, 1, 9, u"R"};
    TShownItem s;
    s.Shown(recipe, {false, true, false, false}); // ingredients could not be read
    EXPECT_EQ(TShownItem::ComboIndexOf(9), -1);
    EXPECT_EQ(TShownItem::ComboIndexOf(-1), -1);
    EXPECT_EQ(TShownItem::ComboIndexOf(3), 3);
    EXPECT_TRUE(s.WritesPart(Part::ipDescr));
    EXPECT_FALSE(s.WritesPart(Part::ipStruct));
    EXPECT_EQ(s.MarkToWrite(-1), std::nullopt); // untouched out-of-range rating stays stored
    s.PartEdited(Part::ipStruct);
    s.MarkChanged();
    EXPECT_TRUE(s.WritesPart(Part::ipStruct));
    EXPECT_EQ(s.MarkToWrite(2), 2);
    EXPECT_EQ(s.MarkToWrite(-1), 0); // clamped into 0..4
    EXPECT_EQ(s.MarkToWrite(11), 4);
    s.Written();
    EXPECT_TRUE(s.WritesPart(Part::ipStruct)); // now the row holds what the editor holds
    EXPECT_EQ(s.MarkToWrite(2), std::nullopt);

    TItemHead section{8, 0, 0, 0, u"S"};
    s.Shown(section, {});
    s.MarkChanged();
    EXPECT_TRUE(s.WritesPart(Part::ipDescr));
    EXPECT_FALSE(s.WritesPart(Part::ipStruct));
    EXPECT_FALSE(s.WritesPart(Part::ipComment));
    EXPECT_EQ(s.MarkToWrite(3), std::nullopt);
    EXPECT_EQ(s.ID(), 8);
    s.Clear();
    EXPECT_FALSE(s.Valid());
}

} // namespace book_rows_test
} // namespace brimlow
