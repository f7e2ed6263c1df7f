// Saving a selection as RVF: the range the formatted document answers, text items cut at character
// positions, the list marker of a paragraph the selection starts in, nothing for no selection, and a
// selection inside a table cell. Expected bytes are written by hand from the record forms.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"

namespace brimlow::test {
namespace rvf_selection_test {

const std::string kVersion = "-8 1 3 1\r\n";

// Makes doc answer the selection startItemNo:startOffs .. endItemNo:endOffs.
void Select(TCustomRVFormattedData& doc, int startItemNo, int startOffs, int endItemNo, int endOffs) {
    doc.OnGetSelectionBounds = [=](int& a, int& ao, int& b, int& bo) {
        a = startItemNo, ao = startOffs, b = endItemNo, bo = endOffs;
        return true;
    };
}

std::string SaveSelection(TCustomRVData& doc) {
    TMemoryStream s;
    EXPECT_TRUE(doc.SaveRVFToStream(s, true, clNone, nullptr, nullptr));
    return std::string(s.View());
}

TEST(RVFSelection, PartOfOneTextItem) {
    const struct {
        const char* Rule;
        TRVFOptions Options;
        int StartOffs, EndOffs;
        std::string Expected;
    } cases[] = {
        {"inside the item: no paragraph reference", {}, 2, 5, kVersion + "0 1 -1 8 3 0\r\n620063006400\r\n"},
        {"from the item's start: its paragraph", {}, 1, 4, kVersion + "0 1 0 8 3 0\r\n610062006300\r\n"},
        {"binary RVF", kBinary, 2, 5, kVersion + "0 1 -1 8 0 0\r\n" + Bytes({'b', 0, 'c', 0, 'd', 0, 0x29, 0x20})},
    };
    for (const auto& c : cases) {
        RVFDoc d(c.Options);
        d.Doc.AddNL(u"abcdef", 0, 0);
        Select(d.Doc, 0, c.StartOffs, 0, c.EndOffs);
        const std::string rvf = SaveSelection(d.Doc);
        EXPECT_EQ(rvf, c.Expected) << c.Rule;

        RVFDoc pasted(c.Options);
        ASSERT_TRUE(pasted.Insert(rvf, 0)) << c.Rule;
        ASSERT_EQ(pasted.Doc.ItemCount(), 1) << c.Rule;
        EXPECT_EQ(pasted.Doc.GetItemTextW(0), String(u"abcdef").substr(c.StartOffs - 1, c.EndOffs - c.StartOffs))
            << c.Rule;
    }
}

TEST(RVFSelection, NothingSelectedWritesNoItems) {
    RVFDoc d;
    d.Doc.AddNL(u"abc", 0, 0);
    EXPECT_EQ(SaveSelection(d.Doc), kVersion) << "no selection source";
    d.Doc.OnGetSelectionBounds = [](int&, int&, int&, int&) { return false; };
    EXPECT_EQ(SaveSelection(d.Doc), kVersion);
    Select(d.Doc, 0, 1, 5, 1);
    EXPECT_EQ(SaveSelection(d.Doc), kVersion) << "a range past the document";
}

// A list paragraph "xyz" after its marker, then the paragraph "next".
TEST(RVFSelection, StartingInAListParagraphBeginsWithItsMarker) {
    RVFDoc d;
    d.Style.ListStyles().Add().Levels().Add();
    d.Doc.AddNL(u"first", 0, 0);
    d.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Doc, 0, 0, 1, false));
    d.Doc.AddNL(u"xyz", 0, -1);
    d.Doc.AddNL(u"next", 0, 0);
    Select(d.Doc, 2, 1, 3, 3);
    const std::string rvf = SaveSelection(d.Doc);
    EXPECT_EQ(rvf, kVersion +
                       "-11 0 0 0 0 0 0 0 1 0\r\n"       // the marker, paragraph reference 0
                       "0 1 -1 9 3 0\r\n780079007A00\r\n" // continues the marker's line
                       "0 1 0 8 3 0\r\n6E006500\r\n");   // "ne" starts its paragraph

    RVFDoc pasted;
    pasted.Style.ListStyles().Add().Levels().Add();
    ASSERT_TRUE(pasted.Insert(rvf, 0));
    ASSERT_EQ(pasted.Doc.ItemCount(), 3);
    EXPECT_EQ(pasted.Doc.GetItem(0)->StyleNo, rvsnListMarker);
    EXPECT_EQ(pasted.Doc.GetItemTextW(1), u"xyz");
    EXPECT_TRUE(pasted.Doc.GetItem(1)->SameAsPrev());
    EXPECT_EQ(pasted.Doc.GetItemTextW(2), u"ne");
}

TEST(RVFSelection, WholeItemsAcrossParagraphs) {
    RVFDoc d;
    d.Doc.AddNL(u"ab", 0, 0);
    d.Doc.AddNL(u"cd", 0, 0);
    d.Doc.AddNL(u"ef", 0, 0);
    Select(d.Doc, 0, 2, 2, 2);
    EXPECT_EQ(SaveSelection(d.Doc), kVersion +
                                         "0 1 -1 8 3 0\r\n6200\r\n"      // "b"
                                         "0 1 0 8 3 0\r\n63006400\r\n"   // "cd" whole
                                         "0 1 0 8 3 0\r\n6500\r\n");     // "e"
}

TEST(RVFSelection, PlainTextOfTheSelection) {
    RVFDoc d;
    d.Doc.AddNL(u"ab", 0, 0);
    d.Doc.AddNL(u"cd", 0, 0);
    Select(d.Doc, 0, 2, 1, 2);
    TMemoryStream s;
    ASSERT_TRUE(d.Doc.SaveTextToStream(u"", s, 80, true, false, false, false));
    EXPECT_EQ(std::string(s.View()), "b\r\nc");
}

TEST(RVFSelection, ASelectionInAChosenCellIsTheCellsOwnSave) {
    RVFDoc d;
    d.Doc.AddNL(u"before", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(2, 2, &d.Doc);
    TRVTableItemInfo* t = table.get();
    d.Doc.AddItemR({}, std::move(table));
    TRVTableCellData& cell = *t->Cells(1, 0);
    cell.Clear();
    cell.AddNL(u"abcdef", 0, 0);
    d.Doc.AssignChosenRVData(&cell, t);
    Select(cell, 0, 2, 0, 5);
    EXPECT_EQ(SaveSelection(d.Doc), kVersion + kVersion + "0 1 -1 8 3 0\r\n620063006400\r\n");
}

} // namespace
} // namespace brimlow::test

namespace brimlow::test {
namespace rvf_page_test {

const std::string kVersion = "-8 1 3 1\r\n";

// Two list items "xyz" and "abcdef", then the paragraph "next"; the page shows "cdef" and "ne".
TEST(RVFPage, APageThatCutsAListParagraphCarriesItsListAndTheMarkersBeforeIt) {
    RVFDoc d(TRVFOptions{TRVFOption::rvfoSaveLayout});
    d.Style.ListStyles().Add().Levels().Add();
    for (const char16_t* text : {u"xyz", u"abcdef"}) {
        d.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Doc, 0, 0, 1, false));
        d.Doc.AddMarkerInList(d.Doc.ItemCount() - 1);
        d.Doc.AddNL(text, 0, -1);
    }
    d.Doc.AddNL(u"next", 0, 0);
    d.Doc.OnGetPageRange = [](TRVSaveRange& r) {
        r.StartItemNo = 3;
        r.StartOffs = 3;
        r.EndItemNo = 4;
        r.EndOffs = 3;
    };
    TRVLayoutInfo layout;
    TMemoryStream s;
    ASSERT_TRUE(d.Doc.SaveRVFToStreamEx(s, TRVFSaveScope::rvfss_Page, clNone, nullptr, &layout));
    EXPECT_EQ(layout.FirstParaAborted, 1);
    EXPECT_EQ(layout.LastParaAborted, 1);
    EXPECT_EQ(layout.FirstMarkerListNo, 0);
    EXPECT_EQ(layout.FirstMarkerLevel, 0);
    // The markers up to the one of the cut paragraph: reserved 0, count 2, then ListNo, Level, Reset,
    // StartFrom and Counter of each.
    const std::string markers = "00000000" "02000000"
                                "00000000" "00000000" "00" "01000000" "01000000"
                                "00000000" "00000000" "00" "01000000" "02000000";
    // Margins part (six zero numbers and the reading direction) and paragraph part: first and last
    // paragraphs cut, list 0 level 0.
    const std::string block = "00000000" "29000000" + std::string(48, '0') + "00" +
                              "01000000" "01000000" "00000000" "00000000";
    EXPECT_EQ(std::string(s.View()), kVersion +
                                         "-9 2 0 0 0 0 6\r\n\r\n" + markers + "\r\n" +
                                         "-9 2 0 0 0 0 3\r\n\r\n" + block + "\r\n" +
                                         "0 1 0 9 3 0\r\n6300640065006600\r\n" // "cdef", the page's first item
                                         "0 1 0 8 3 0\r\n6E006500\r\n");      // "ne"
    // A page without a range of its own (no page layout) is the whole document, cutting nothing.
    d.Doc.OnGetPageRange = nullptr;
    TRVLayoutInfo whole;
    TMemoryStream all;
    ASSERT_TRUE(d.Doc.SaveRVFToStreamEx(all, TRVFSaveScope::rvfss_Page, clNone, nullptr, &whole));
    EXPECT_EQ(whole.FirstParaAborted, 0);
    EXPECT_EQ(whole.LastParaAborted, 0);
    EXPECT_EQ(std::string(all.View()).find("-9 2 0 0 0 0 6"), std::string::npos) << "no markers before the first item";
}

} // namespace rvf_page_test
} // namespace brimlow::test
