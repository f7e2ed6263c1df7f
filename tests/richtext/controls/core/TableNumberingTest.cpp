// Editor commands that move, drop or bring back table cells keep the footnotes and list items of the
// cells (and of a table nested in one) in the document's numbering, in document order; undo gives back
// the numbering and bytes from before, redo those from after; the document saves as RVF and RTF.
#include <gtest/gtest.h>

#include <functional>

#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVTable.h"
#include "testing/NumberedLists.h"
#include "tests/richtext/controls/core/EditorTestSupport.h"

namespace brimlow {
namespace table_numbering_test {

using V = std::vector<String>;

// "x" with a footnote, the numbered 2x2 table (item 2), "end" with a footnote.
struct TNumberedTableDoc : testing::TEditFixture {
    TNumberedTableDoc() {
        Doc.AddNL(u"x", 0, 0);
        testing::AddNote(Doc, u"before");
        testing::AddNumberedCellsTable(Doc);
        Doc.AddNL(u"end", 0, 0);
        testing::AddNote(Doc, u"after");
        Format();
        Loaded();
    }
    std::string RTF() {
        TMemoryStream s;
        EXPECT_TRUE(Doc.SaveRTFToStream(s, u"", false, 0, clNone, nullptr, nullptr, true, nullptr, nullptr));
        return std::string(s.View());
    }
};

TEST(TableNumbering, CellCommandsKeepTheCellsNotesAndListItemsNumbered) {
    const V start{u"before 1", u"a 2", u"one #1", u"c 3", u"n 4", u"two #2", u"d 5", u"after 6"};
    struct Case {
        const char* rule;
        std::function<bool(TRVEditor&)> command;
        V numbering;
    };
    const Case cases[] = {
        {"merging column 0 moves (1,0) and its nested table before (0,1)",
         [](TRVEditor& e) {
             e.SelectCells(2, 0, 0, 1, 0);
             return e.MergeCells();
         },
         {u"before 1", u"a 2", u"c 3", u"n 4", u"two #1", u"one #2", u"d 5", u"after 6"}},
        {"merging all four cells keeps reading order", [](TRVEditor& e) {
             e.SelectCells(2, 0, 0, 1, 1);
             return e.MergeCells();
         },
         start},
        {"deleting row 1 drops its notes and the nested table's",
         [](TRVEditor& e) { return e.EditCell(2, 1, 1) && e.DeleteRows(); },
         {u"before 1", u"a 2", u"one #1", u"after 3"}},
        {"deleting column 0 drops its notes and the nested table's",
         [](TRVEditor& e) { return e.EditCell(2, 0, 0) && e.DeleteCols(); },
         {u"before 1", u"one #1", u"d 2", u"after 3"}},
        {"clearing row 1 drops its notes and the nested table's",
         [](TRVEditor& e) {
             e.SelectCells(2, 1, 0, 0, 1);
             return e.ClearSelectedCells();
         },
         {u"before 1", u"a 2", u"one #1", u"after 3"}},
        {"splitting a cell moves nothing", [](TRVEditor& e) { return e.EditCell(2, 1, 0) && e.SplitCells(true, 2); },
         start},
        {"pasting the table's RVF before \"end\" numbers its cells after the first table's",
         [](TRVEditor& e) {
             RegisterRVItemTypes();
             TRVRootData part(e.Document().GetRVStyle());
             part.SetOptions(e.Document().GetOptions());
             testing::AddNumberedCellsTable(part);
             TMemoryStream rvf;
             if (!part.SaveRVFToStream(rvf, false, clNone, nullptr, nullptr)) return false;
             rvf.SetPosition(0);
             e.SetSelectionBounds(3, 0, 3, 0);
             return e.InsertRVFFromStreamEd(rvf);
         },
         {u"before 1", u"a 2", u"one #1", u"c 3", u"n 4", u"two #2", u"d 5", u"a 6", u"one #3", u"c 7", u"n 8",
          u"two #4", u"d 9", u"after 10"}},
        {"inserting a row moves nothing", [](TRVEditor& e) { return e.EditCell(2, 0, 0) && e.InsertRows(false); },
         start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TNumberedTableDoc f;
        ASSERT_EQ(testing::Numbering(f.Doc), start);
        const std::string before = f.RVF();
        ASSERT_TRUE(c.command(*f.Ed));
        EXPECT_EQ(testing::Numbering(f.Doc), c.numbering);
        const std::string after = f.RVF();
        // RTF holds the text of every note (it ends the note's footnote group).
        auto noteTextsInRTF = [&] {
            const std::string rtf = f.RTF();
            for (const String& entry : c.numbering) {
                if (entry.find(u'#') != String::npos) continue;
                EXPECT_NE(rtf.find(" " + Utf16ToUtf8(entry.substr(0, entry.find(u' '))) + "}"), std::string::npos)
                    << Utf16ToUtf8(entry);
            }
        };
        noteTextsInRTF();
        f.Ed->Undo();
        EXPECT_EQ(testing::Numbering(f.Doc), start);
        EXPECT_EQ(f.RVF(), before);
        f.Ed->Redo();
        EXPECT_EQ(testing::Numbering(f.Doc), c.numbering);
        EXPECT_EQ(f.RVF(), after);
        f.Ed->Undo();
        EXPECT_EQ(testing::Numbering(f.Doc), start);
        // What undo kept (the cells merged away or deleted) is freed; the document still saves whole.
        f.Ed->Redo();
        f.Ed->ClearUndo();
        EXPECT_EQ(f.RVF(), after);
        noteTextsInRTF();
    }
}

// A merge whose main cell (or a cell merged before another) ends in a list marker with no text after
// it: the next cell's first paragraph comes after an empty text item that completes the marker's
// paragraph. Undo gives back the cells as they were, that empty item gone; redo merges them again.
TEST(TableNumbering, MergingAfterABareListMarkerUndoesToTheSameBytes) {
    // The cells of one row, item by item: "*x" a list item x, "*" at the end or before another "*" a list
    // marker with nothing after it, a letter a paragraph of it.
    struct Case {
        const char* rule;
        std::vector<const char*> cells;
        V merged;
    };
    const Case cases[] = {
        {"the main cell ends in a bare marker", {"*a*", "b"}, {u"a #1", u" #2"}},
        {"a middle cell ends in a bare marker", {"a", "*b*", "*c"}, {u"b #1", u" #2", u"c #3"}},
        {"the merged cell is a bare marker", {"*a", "*", "d"}, {u"a #1", u" #2"}},
        {"every cell is a bare marker", {"*", "*", "*"}, {u" #1", u" #2", u" #3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        testing::TEditFixture f;
        f.Style.ListStyles().Add().Levels().Add();
        f.Doc.AddNL(u"x", 0, 0);
        const int cols = static_cast<int>(c.cells.size());
        auto table = std::make_unique<TRVTableItemInfo>(1, cols, &f.Doc);
        for (int col = 0; col < cols; ++col) {
            TRVTableCellData& cell = *table->GetCells(0, col);
            cell.Clear();
            for (const char* k = c.cells[static_cast<size_t>(col)]; *k; ++k) {
                if (*k == '*' && k[1] && k[1] != '*') {
                    testing::AddListItem(cell, std::u16string(1, static_cast<char16_t>(*++k)));
                } else if (*k == '*') {
                    cell.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&cell, 0, 0, 1, false));
                    cell.AddMarkerInList(cell.ItemCount() - 1);
                } else {
                    cell.AddNL(std::u16string(1, static_cast<char16_t>(*k)), 0, 0);
                }
            }
        }
        f.Doc.AddItemR({}, std::move(table));
        f.Doc.AddNL(u"end", 0, 0);
        f.Format();
        f.Loaded();
        const V start = testing::Numbering(f.Doc);
        const std::string before = f.RVF();
        f.Ed->SelectCells(1, 0, 0, 0, cols - 1);
        ASSERT_TRUE(f.Ed->MergeCells());
        EXPECT_EQ(testing::Numbering(f.Doc), c.merged);
        const std::string after = f.RVF();
        for (int round = 0; round < 2; ++round) {
            f.Ed->Undo();
            EXPECT_EQ(f.RVF(), before);
            EXPECT_EQ(testing::Numbering(f.Doc), start);
            f.Ed->Redo();
            EXPECT_EQ(f.RVF(), after);
            EXPECT_EQ(testing::Numbering(f.Doc), c.merged);
        }
    }
}

} // namespace table_numbering_test
} // namespace brimlow
