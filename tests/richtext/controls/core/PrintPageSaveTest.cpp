// One printed page saved as RVF and read back holds exactly what the page shows: the words drawn on the
// page (the recording canvas, independent of how the range of the page is found) are the words of the
// document read back, for every page; paragraphs the page cuts are marked in the layout block. The fake
// measurer makes a line 20 pixels high; an A4 page with 20 mm margins holds 971 pixels of text.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "platform/core/Stream.h"
#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/DocumentPrintSource.h"
#include "testing/RecordingCanvas.h"
#include "testing/RecordingPrintDevice.h"

namespace brimlow {
namespace print_page_save_test {

using testing::TDocumentPrintSource;
using testing::TRecordedCall;

// The words only one of two sorted lists holds, each marked with the list's sign.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    std::string out;
    for (const std::string& w : onlyA) out += " +" + w;
    for (const std::string& w : onlyB) out += " -" + w;
    return out;
}

std::vector<std::string> Words(StringView text) {
    std::vector<std::string> out;
    std::string word;
    for (char16_t c : text) {
        if (c == u' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(c));
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

void WordsOf(TCustomRVData& doc, std::vector<std::string>& out) {
    for (int i = 0; i < doc.ItemCount(); ++i) {
        if (doc.GetItem(i)->IsText()) {
            for (std::string& w : Words(doc.GetItemTextW(i))) out.push_back(w);
        } else if (auto* table = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(i))) {
            for (int r = 0; r < table->RowCount(); ++r)
                for (int c = 0; c < table->ColCount(); ++c)
                    if (TRVTableCellData* cell = table->GetCells(r, c)) WordsOf(*cell, out);
        }
    }
}

class PrintPageSave : public ::testing::Test {
protected:
    PrintPageSave() {
        RegisterRVItemTypes();
        style.TextStyles().Items(0).SetSize(10);
        style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
        print.AssignSource(&source);
    }
    void AddParagraphs(const std::string& prefix, int n) {
        for (int k = 1; k <= n; ++k) {
            const std::string s = prefix + std::to_string(k);
            source.Doc.AddNL(String(s.begin(), s.end()), 0, 0);
        }
    }
    // A table without cell borders, padding or spacing (a line of cell text is a 20-pixel row), the
    // outer border 1 and its spacing 2; cell (r, c) holds the paragraphs text(r, c) ("\n" between).
    template <class Text>
    TRVTableItemInfo& AddTable(int rows, int cols, Text text) {
        auto t = std::make_unique<TRVTableItemInfo>(rows, cols, &source.Doc);
        t->SetBorderWidth(1);
        t->SetBorderVSpacing(2);
        t->SetCellBorderWidth(0);
        t->SetCellVPadding(0);
        t->SetCellHPadding(0);
        t->SetCellVSpacing(0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                TRVTableCellData& cell = *t->GetCells(r, c);
                cell.Clear();
                std::string all = text(r, c);
                for (size_t from = 0;;) {
                    const size_t nl = all.find('\n', from);
                    const std::string part = all.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
                    cell.AddNL(String(part.begin(), part.end()), 0, 0);
                    if (nl == std::string::npos) break;
                    from = nl + 1;
                }
            }
        TRVTableItemInfo& ref = *t;
        source.Doc.AddItemR({}, std::move(t));
        return ref;
    }
    std::vector<std::string> Printed(int pageNo) {
        testing::TRecordingCanvas canvas;
        print.DrawPage(pageNo, canvas);
        std::vector<std::string> out;
        for (const TRecordedCall& c : canvas.Of(TRecordedCall::TextOut))
            for (std::string& w : Words(c.Text)) out.push_back(w);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Page pageNo saved and read back into a document of its own: its words, and its layout block.
    std::vector<std::string> ReadBack(int pageNo, TRVLayoutInfo& layout) {
        TMemoryStream stream;
        EXPECT_TRUE(print.SavePageAsRVF(stream, pageNo)) << pageNo;
        stream.SetPosition(0);
        TRVRootData back(&style);
        back.SetRVFOptions(TRVFOptions(back.GetRVFOptions()).Include(TRVFOption::rvfoLoadLayout));
        TColor color = clNone;
        EXPECT_TRUE(back.LoadRVFFromStream(stream, color, nullptr, &layout)) << pageNo;
        std::vector<std::string> out;
        WordsOf(back, out);
        std::sort(out.begin(), out.end());
        return out;
    }
    int Format() { return print.FormatPages({TRVDisplayOption::rvdoImages}); }

    TRVStyle style;
    TDocumentPrintSource source{&style};
    testing::TFakeTextMeasurer measurer;
    testing::TRecordingPrintDevice device;
    TRVPrint print{measurer, device};
};

TEST_F(PrintPageSave, APageReadsBackWithTheTextItShowsAndNothingElse) {
    // Page 1: 30 paragraphs (600 pixels), the border and spacing (3), the heading row and rows 1..17
    // (360). Page 2: the heading row again, rows 18..29, then the long paragraph of 800 words (about 61
    // lines of 64 characters) runs over into page 3, where ten short paragraphs follow.
    AddParagraphs("alpha", 30);
    TRVTableItemInfo& t = AddTable(30, 2, [](int r, int c) {
        if (r == 0) return std::string(c == 0 ? "Name" : "Qty");
        return (c == 0 ? "r" : "q") + std::to_string(r);
    });
    t.SetHeadingRowCount(1);
    std::string longText;
    for (int k = 1; k <= 800; ++k) longText += (k > 1 ? " " : "") + ("w" + std::to_string(k));
    source.Doc.AddNL(String(longText.begin(), longText.end()), 0, 0);
    AddParagraphs("omega", 10);
    ASSERT_EQ(Format(), 3);
    std::vector<TRVLayoutInfo> layouts(3);
    for (int p = 1; p <= 3; ++p) {
        const std::vector<std::string> back = ReadBack(p, layouts[p - 1]), printed = Printed(p);
        EXPECT_EQ(back, printed) << "page " << p << ":" << Difference(back, printed);
    }

    TRVLayoutInfo layout;
    const std::vector<std::string> page2 = ReadBack(2, layout);
    auto has = [&](const std::string& w) { return std::find(page2.begin(), page2.end(), w) != page2.end(); };
    EXPECT_TRUE(has("Name") && has("r18") && has("q29") && has("w1")) << "the heading, the rows and the text of page 2";
    EXPECT_FALSE(has("alpha30") || has("r17") || has("omega1") || has("w800")) << "nothing of pages 1 and 3";
    // Page 2 starts with a new paragraph (the rest of the table) and cuts the long one; page 3 goes on
    // with it.
    EXPECT_TRUE(layouts[1].Loaded);
    EXPECT_EQ(layouts[1].FirstParaAborted, 0);
    EXPECT_EQ(layouts[1].LastParaAborted, 1);
    EXPECT_EQ(layouts[2].FirstParaAborted, 1);
    EXPECT_EQ(layouts[2].LastParaAborted, 0);
    EXPECT_EQ(layouts[0].LastParaAborted, 0) << "the table's rows end page 1, no paragraph is cut";
}

TEST_F(PrintPageSave, ACellCutByThePageBoundaryKeepsItsLinesOnEachPage) {
    // After 45 paragraphs (900 pixels) one row of two cells: 40 and 3 lines. The row splits between lines
    // (three lines of each cell stay on page 1) and goes on over the next page.
    AddParagraphs("p", 45);
    AddTable(1, 2, [](int, int c) {
        std::string s;
        const int n = c == 0 ? 40 : 3;
        for (int k = 1; k <= n; ++k) s += (k > 1 ? "\n" : "") + std::string(c == 0 ? "a" : "b") + std::to_string(k);
        return s;
    });
    AddParagraphs("z", 2);
    ASSERT_EQ(Format(), 2);
    for (int p = 1; p <= 2; ++p) {
        TRVLayoutInfo layout;
        const std::vector<std::string> back = ReadBack(p, layout), printed = Printed(p);
        EXPECT_EQ(back, printed) << "page " << p << ":" << Difference(back, printed);
    }
    ASSERT_NE(Printed(1), Printed(2));
}

} // namespace print_page_save_test
} // namespace brimlow
