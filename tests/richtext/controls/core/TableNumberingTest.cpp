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

} // namespace table_numbering_test
} // namespace brimlow
