// Printing without Qt: pagination of laid-out documents and print jobs on a recording device. The fake
// measurer makes every line of 10-point text 20 pixels high and every character 10 pixels wide; on A4
// with 20 mm margins the text area is 170 x 257 mm = 642.5 x 971.3 pixels, so 48 lines fit a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "EditorTestSupport.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/formats/RVRTFTypes.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/NoteFixture.h"
#include "testing/DocumentPrintSource.h"
#include "testing/RecordingCanvas.h"
#include "testing/RecordingPrintDevice.h"

namespace brimlow {
namespace print_test {

using testing::TDocumentPrintSource;
using testing::TRecordedCall;

constexpr TColor kBeige = (212 << 16) | (240 << 8) | 250; // RGB 250, 240, 212

class Print : public ::testing::Test {
public:
    Print() {
        style.TextStyles().Items(0).SetSize(10);
        print.AssignSource(&source);
    }
    TParaInfo& Para(int index) {
        while (style.ParaStyles().Count() <= index) style.ParaStyles().Add();
        TParaInfo& p = style.ParaStyles().Items(index);
        p.SetAlignment(TRVAlignment::rvaLeft);
        return p;
    }
    // Paragraphs "L1" .. "Ln" in paragraph style paraOf(k) (1-based k).
    template <class ParaOf>
    void AddLines(int n, ParaOf paraOf) {
        for (int k = 1; k <= n; ++k) {
            const std::string s = "L" + std::to_string(k);
            source.Doc.AddNL(String(s.begin(), s.end()), 0, paraOf(k));
        }
    }
    void AddLines(int n) { AddLines(n, [](int) { return 0; }); }
    int Format() { return print.FormatPages({TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents, TRVDisplayOption::rvdoBullets}); }
    // Height of each page's bands, in 20-pixel lines.
    std::vector<double> LinesPerPage() const {
        std::vector<double> out;
        for (int p = 1; p <= print.PagesCount(); ++p) {
            double h = 0;
            for (const TRVPageBand& b : print.Page(p).Bands) h += b.Height();
            out.push_back(h / 20);
        }
        return out;
    }
    // The first text drawn on each recorded page of a job.
    static std::vector<std::string> FirstTexts(const testing::TRecordingPrintDevice::TJob& job) {
        std::vector<std::string> out;
        for (const auto& page : job.Pages) {
            const auto texts = page->Of(TRecordedCall::TextOut);
            out.push_back(texts.empty() ? "" : std::string(texts[0].Text.begin(), texts[0].Text.end()));
        }
        return out;
    }

    TRVStyle style;
    TDocumentPrintSource source{&style};
    testing::TFakeTextMeasurer measurer;
    testing::TRecordingPrintDevice device;
    TRVPrint print{measurer, device};
};

TEST_F(Print, PageAreaIsPaperLessMarginsInWholePixels) {
    AddLines(1);
    ASSERT_EQ(Format(), 1);
    EXPECT_EQ(print.PageArea().Width(), 642);
    EXPECT_EQ(print.PageArea().Height(), 971);
    EXPECT_EQ(print.PageArea().Left, 75); // 20 mm = 75.6 pixels
    // Margins that leave no room: no pages and a reason.
    print.LeftMarginMM = 120;
    print.RightMarginMM = 100;
    EXPECT_EQ(Format(), 0);
    EXPECT_FALSE(print.ErrorText().empty());
}

TEST_F(Print, PageBreakAndKeepRules) {
    struct Case {
        const char* rule;
        int lines;
        std::function<void(Print&)> setUp;
        std::vector<double> expected;
    } cases[] = {
        {"48 lines a page", 150, [](Print&) {}, {48, 48, 48, 6}},
        {"a break before paragraph 5", 10,
         [](Print& t) { t.source.Doc.SetPageBreakBefore(4, true); }, {4, 6}},
        {"a break before the first paragraph makes no empty page", 10,
         [](Print& t) { t.source.Doc.SetPageBreakBefore(0, true); }, {10}},
        {"keep-with-next on line 48 moves it to page 2 with the next", 60,
         [](Print& t) { t.source.Doc.GetItem(47)->ParaNo = 1; t.Para(1).SetOptions({TRVParaOption::rvpaoKeepWithNext}); },
         {47, 13}},
        {"a chain of keep-with-next lines moves together", 60,
         [](Print& t) {
             for (int i = 45; i < 48; ++i) t.source.Doc.GetItem(i)->ParaNo = 1;
             t.Para(1).SetOptions({TRVParaOption::rvpaoKeepWithNext});
         },
         {45, 15}},
        {"keep-with-next on the last line of the document changes nothing", 48,
         [](Print& t) { t.source.Doc.GetItem(47)->ParaNo = 1; t.Para(1).SetOptions({TRVParaOption::rvpaoKeepWithNext}); },
         {48}},
    };
    for (const Case& c : cases) {
        source.Doc.Clear();
        style.ParaStyles().Items(0).SetOptions({});
        AddLines(c.lines);
        c.setUp(*this);
        Format();
        EXPECT_EQ(LinesPerPage(), c.expected) << c.rule;
    }
}

TEST_F(Print, KeepTogetherMovesAWholeParagraphAndGivesWayWhenItExceedsAPage) {
    Para(1).SetOptions({TRVParaOption::rvpaoKeepLinesTogether});
    // Lines 1..45 alone, then one paragraph of five 60-character words (a word a line), then 10 more.
    AddLines(45);
    String words;
    for (int w = 0; w < 5; ++w) words += String(60, u'a' + w) + u" ";
    source.Doc.AddNL(words, 0, 1);
    for (int k = 0; k < 10; ++k) source.Doc.AddNL(u"x", 0, 0);
    Format();
    EXPECT_EQ(LinesPerPage(), (std::vector<double>{45, 15}));
    // Without the rule the paragraph splits after line 48.
    Para(1).SetOptions({});
    Format();
    EXPECT_EQ(LinesPerPage(), (std::vector<double>{48, 12}));
    // A kept paragraph of 60 lines is taller than a page: the rule gives way.
    source.Doc.Clear();
    Para(1).SetOptions({TRVParaOption::rvpaoKeepLinesTogether});
    AddLines(10);
    words.clear();
    for (int w = 0; w < 60; ++w) words += String(60, u'a') + u" ";
    source.Doc.AddNL(words, 0, 1);
    Format();
    EXPECT_EQ(LinesPerPage(), (std::vector<double>{48, 22}));
}

TEST_F(Print, TallPicturesSplitIntoPiecesOrShrink) {
    auto addPicture = [&](int minHeightOnPage) {
        auto pic = std::make_unique<TRVGraphicItemInfo>(&source.Doc);
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->LoadFromBytes(testing::BmpBytes(10, 3000));
        pic->Image = std::move(bitmap);
        pic->Spacing = 0;
        pic->SetMinHeightOnPage(minHeightOnPage);
        source.Doc.AddItemR({}, std::move(pic));
    };
    addPicture(100);
    ASSERT_EQ(Format(), 4);
    std::vector<double> pieces;
    for (int p = 1; p <= 4; ++p) {
        ASSERT_EQ(print.Page(p).Bands.size(), 1u);
        EXPECT_EQ(print.Page(p).Bands[0].Scale, 1);
        pieces.push_back(print.Page(p).Bands[0].Height());
    }
    EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), 0.0), 3000);
    for (double h : pieces) {
        EXPECT_GE(h, 100);
        EXPECT_LE(h, 971);
    }
    // The rest after the last piece shares its page with what follows.
    source.Doc.AddNL(u"after", 0, 0);
    ASSERT_EQ(Format(), 4);
    EXPECT_EQ(print.Page(4).Bands[0].Height(), pieces[3] + 20);

    // A picture that may not split is drawn smaller to fit, whole.
    source.Doc.Clear();
    addPicture(0);
    ASSERT_EQ(Format(), 1);
    const TRVPageBand& band = print.Page(1).Bands.at(0);
    EXPECT_DOUBLE_EQ(band.Height(), 971);
    EXPECT_DOUBLE_EQ(band.DocBottom - band.DocTop, 3000);
}

TEST_F(Print, FootnotesPrintAtTheFootOfTheirPageNumberedPerPage) {
    auto addNote = [&](const char16_t* text) {
        auto note = std::make_unique<TRVFootnoteItemInfo>(&source.Doc, 0, 0, false);
        note->Document().AddNL(text, 0, 0);
        note->ParaNo = -1;
        source.Doc.AddItem(u"", std::move(note));
    };
    AddLines(10);
    addNote(u"NoteA");
    AddLines(50);
    addNote(u"NoteB");
    auto viewTexts = [&] {
        std::vector<String> out;
        for (int i = 0; i < source.Doc.ItemCount(); ++i)
            if (auto* n = dynamic_cast<TRVFootnoteItemInfo*>(source.Doc.GetItem(i))) out.push_back(n->Text);
        return out;
    };
    const std::vector<String> before = viewTexts();
    ASSERT_EQ(before, (std::vector<String>{u"1", u"2"}));
    for (bool reset : {true, false}) {
        style.SetFootnotePageReset(reset);
        ASSERT_EQ(Format(), 2) << reset;
        ASSERT_EQ(print.Page(1).Footnotes.size(), 1u);
        ASSERT_EQ(print.Page(2).Footnotes.size(), 1u);
        EXPECT_EQ(print.Page(1).Footnotes[0].Number, 1);
        EXPECT_EQ(print.Page(2).Footnotes[0].Number, reset ? 2 - 1 : 2);
        // Page 1: 46 lines and the note (rule space 12 + one 20-pixel line) in 971 pixels.
        EXPECT_EQ(LinesPerPage()[0], 46);
        EXPECT_EQ(viewTexts(), before) << "the view keeps its numbers";
        // On paper the note text lies below the rule, at the page's foot.
        device.Jobs.clear();
        ASSERT_TRUE(print.Print(u"n", 1, true));
        const auto& page2 = *device.Jobs.at(0).Pages.at(1);
        const auto rules = page2.Of(TRecordedCall::Line);
        ASSERT_FALSE(rules.empty());
        double noteY = -1;
        std::vector<String> numbers;
        for (const TRecordedCall& c : page2.Of(TRecordedCall::TextOut)) {
            if (c.Text == u"NoteB") noteY = c.Y1;
            if (c.Text == u"1" || c.Text == u"2") numbers.push_back(c.Text);
        }
        EXPECT_GT(noteY, rules.back().Y1);
        EXPECT_LE(noteY, print.PageArea().Bottom);
        EXPECT_EQ(numbers, (std::vector<String>{reset ? u"1" : u"2"})) << "the reference shows the page's number";
    }
}

TEST_F(Print, EndnoteTextsFollowTheLastLine) {
    AddLines(3);
    auto note = std::make_unique<TRVEndnoteItemInfo>(&source.Doc, 0, 0, false);
    note->Document().AddNL(u"EndText", 0, 0);
    note->ParaNo = -1;
    source.Doc.AddItem(u"", std::move(note));
    ASSERT_EQ(Format(), 1);
    ASSERT_TRUE(print.Print(u"e", 1, true));
    const auto texts = device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::TextOut);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().Text, u"EndText");
    EXPECT_NEAR(texts.back().Y1, print.PageArea().Top + 3 * 20 + 16, 1e-9) << "on the line after the third";
}

// A note's reference mark in a superscript style stands raised, as superscript text does; the mark that
// begins a footnote's own text has the width of its number (the text after it starts beside it), and an
// endnote's own mark is printed too.
TEST_F(Print, NoteMarksStandRaisedTakeTheirWidthAndPrintInEveryNoteText) {
    TFontInfo& super = style.TextStyles().Items(style.AddTextStyle());
    super.SetSize(10);
    super.SetSubSuperScriptType(TRVSubSuperScriptType::rvsssSuperScript);
    const int sup = style.TextStyles().Count() - 1;
    auto addNote = [&](std::unique_ptr<TCustomRVNoteItemInfo> note, const char16_t* text) {
        auto mark = std::make_unique<TRVNoteReferenceItemInfo>(&note->Document(), sup);
        mark->ParaNo = 0;
        note->Document().AddItem(u"", std::move(mark));
        note->Document().AddNL(text, 0, -1);
        note->ParaNo = -1;
        source.Doc.AddItem(u"", std::move(note));
    };
    source.Doc.AddNL(u"Salt", 0, 0);
    addNote(std::make_unique<TRVFootnoteItemInfo>(&source.Doc, sup, 1, false), u"Fine");
    source.Doc.AddNL(u"Pepper", 0, -1);
    addNote(std::make_unique<TRVEndnoteItemInfo>(&source.Doc, sup, 1, false), u"Hot");
    String endnoteNumber;
    for (int i = 0; i < source.Doc.ItemCount(); ++i)
        if (auto* e = dynamic_cast<TRVEndnoteItemInfo*>(source.Doc.GetItem(i))) endnoteNumber = e->Text;
    ASSERT_FALSE(endnoteNumber.empty());
    ASSERT_EQ(Format(), 1);
    ASSERT_TRUE(print.Print(u"n", 1, true));
    const auto texts = device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::TextOut);
    auto index = [&](const String& text, size_t from = 0) {
        for (size_t k = from; k < texts.size(); ++k)
            if (texts[k].Text == text) return k;
        return texts.size();
    };
    const size_t salt = index(u"Salt"), bodyMark = index(u"1"), fine = index(u"Fine"), hot = index(u"Hot");
    ASSERT_LT(salt, texts.size());
    ASSERT_LT(bodyMark, texts.size());
    ASSERT_LT(fine, texts.size());
    ASSERT_LT(hot, texts.size());
    EXPECT_LT(texts[bodyMark].Y1, texts[salt].Y1 - 1) << "the body's mark stands above the baseline";
    // The footnote's own mark, on the line of its text, and the text beside it.
    const size_t footMark = index(u"1", bodyMark + 1);
    ASSERT_LT(footMark, texts.size());
    EXPECT_GE(texts[fine].X1, texts[footMark].X1 + 4) << "the text after the mark begins beside it";
    // The endnote's text begins with its mark.
    ASSERT_GT(hot, 0u);
    EXPECT_EQ(texts[hot - 1].Text, endnoteNumber);
    EXPECT_LT(texts[hot - 1].X1, texts[hot].X1);
}

// Tables are copied for printing through RVF, which makes tables only once the item types are
// registered (as the program does at start-up).
class PrintTable : public Print {
public:
    PrintTable() { RegisterRVItemTypes(); }
    // A table of rows x cols cells, each cell's paragraphs given by text(row, col) ("\n" between them),
    // with the given geometry; added to the source.
    template <class Text>
    TRVTableItemInfo& AddTable(int rows, int cols, Text text, int cellBorder, int padding, int spacing) {
        auto t = std::make_unique<TRVTableItemInfo>(rows, cols, &source.Doc);
        t->SetBorderWidth(1);
        t->SetBorderVSpacing(2);
        t->SetCellBorderWidth(cellBorder);
        t->SetCellVPadding(padding);
        t->SetCellHPadding(padding);
        t->SetCellVSpacing(spacing);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                TRVTableCellData& cell = *t->GetCells(r, c);
                cell.Clear();
                const std::string all = text(r, c);
                size_t from = 0;
                for (;;) {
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
    // Every text drawn on each printed page, in drawing order.
    std::vector<std::vector<std::string>> PrintedTexts() {
        device.Jobs.clear();
        EXPECT_TRUE(print.Print(u"t", 1, true));
        std::vector<std::vector<std::string>> out;
        for (const auto& page : device.Jobs.at(0).Pages) {
            out.emplace_back();
            for (const TRecordedCall& c : page->Of(TRecordedCall::TextOut)) out.back().emplace_back(c.Text.begin(), c.Text.end());
        }
        return out;
    }
};

TEST_F(PrintTable, EightyRowsRepeatTheHeadingRowAtopEveryPage) {
    // Border 1, border spacing 2, cell borders 1, padding 1, cell spacing 2: a row is 20 + 2 + 2 = 24
    // pixels of cell box and 2 of spacing. The row bounds lie in the middle of the spacing, so the heading
    // row (0) takes 1 + 2 + 24 + 1 = 28 pixels, rows 1..78 take 26 each and the last 1 + 24 + 2 + 1 = 28.
    // Page 1: "top" (20), the heading (28) and 35 rows (910) = 958 of 971; later pages: the heading
    // (28) and up to 36 rows (936) = 964. So rows 1..35, 36..71 and 72..79.
    source.Doc.AddNL(u"top", 0, 0);
    TRVTableItemInfo& t = AddTable(80, 2, [](int r, int c) {
        if (r == 0) return std::string(c == 0 ? "Name" : "Qty");
        return (c == 0 ? "r" : "q") + std::to_string(r);
    }, 1, 1, 2);
    t.SetHeadingRowCount(1);
    ASSERT_EQ(Format(), 3);
    auto rows = [](int from, int to) {
        std::vector<std::string> out{"Name", "Qty"};
        for (int r = from; r <= to; ++r) {
            out.push_back("r" + std::to_string(r));
            out.push_back("q" + std::to_string(r));
        }
        return out;
    };
    std::vector<std::string> page1 = rows(1, 35);
    page1.insert(page1.begin(), "top");
    EXPECT_EQ(PrintedTexts(), (std::vector<std::vector<std::string>>{page1, rows(36, 71), rows(72, 79)}));
    // The heading is a band of its own at the top of the later pages.
    for (int p : {2, 3}) {
        const TRVPageBand& head = print.Page(p).Bands.at(0);
        EXPECT_EQ(head.PageTop, 0);
        EXPECT_DOUBLE_EQ(head.DocBottom - head.DocTop, 28);
    }
    // Without heading rows nothing repeats: the rows move up by the heading's height.
    t.SetHeadingRowCount(0);
    ASSERT_EQ(Format(), 3);
    const auto texts = PrintedTexts();
    EXPECT_EQ(texts.at(1).at(0), "r36");
    EXPECT_EQ(texts.at(1).size(), 2u * 37) << "37 rows of 26 = 962";
}

TEST_F(PrintTable, CellTextKeepsTheCellGapOfRTFFromTheBorders) {
    // Two cells of 1000 twips with a cell gap of 108 twips and no padding: the gap is the padding,
    // px(108) = 7; each column is px(1000) = 67 less twice that, 53; no borders or spacing. So "A" stands
    // 7 pixels into the table and "B" 7 + 53 + 7 + 7 = 74.
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 \\trowd\\trgaph108\\cellx1000\\cellx2000"
                            "\\intbl A\\cell B\\cell\\row}";
    TReadOnlyMemoryStream in(rtf);
    ASSERT_EQ(source.Doc.LoadRTFFromStream(in), TRVRTFErrorCode::rtf_ec_OK);
    ASSERT_EQ(Format(), 1);
    ASSERT_TRUE(print.Print(u"t", 1, true));
    std::map<String, double> x;
    for (const TRecordedCall& c : device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::TextOut)) x[c.Text] = c.X1;
    ASSERT_EQ(x.size(), 2u);
    EXPECT_DOUBLE_EQ(x[u"A"], print.PageArea().Left + 7);
    EXPECT_DOUBLE_EQ(x[u"B"], print.PageArea().Left + 74);
    // The screen's layout is the same.
    TRVFormatter screen(source.Doc, measurer);
    screen.Format(600);
    const auto* t = dynamic_cast<const TRVTableItemInfo*>(source.Doc.GetItem(0));
    ASSERT_NE(t, nullptr);
    double cx = 0, cy = 0;
    RVCellContentOrigin(*t, *t->GetCells(0, 1), cx, cy);
    EXPECT_EQ(cx, 74);
}

TEST_F(PrintTable, RowPageBreaksAndHeadingRowsKeptWithTheFirstBodyRow) {
    // Cell spacing 0 and no cell borders or padding: every row is 20 pixels, the first and the last
    // add the outer border (1) and its spacing (2), so the table of 10 rows is 206 pixels.
    struct Case {
        const char* rule;
        int linesBefore;
        int heading;
        std::vector<int> breakRows;
        std::vector<std::string> firstOfPages; // the first text of each page
    } cases[] = {
        {"a row with a break starts a page", 0, 0, {6}, {"r0", "r6"}},
        {"a break before the first body row is not made", 0, 1, {1}, {"r0"}},
        {"a break before a later body row repeats the heading", 0, 1, {4}, {"r0", "r0"}},
        {"a break before row 0 (no heading rows) is not made", 0, 0, {0}, {"r0"}},
        // 47 lines take 940 pixels: the heading (23) fits, the first body row would not: both move.
        {"heading rows go with the first body row", 47, 1, {}, {"L1", "r0"}},
    };
    for (const Case& c : cases) {
        source.Doc.Clear();
        AddLines(c.linesBefore);
        TRVTableItemInfo& t = AddTable(10, 1, [](int r, int) { return "r" + std::to_string(r); }, 0, 0, 0);
        t.SetHeadingRowCount(c.heading);
        for (int r : c.breakRows) t.Rows().Items(r)->PageBreakBefore = true;
        Format();
        std::vector<std::string> first;
        for (const auto& page : PrintedTexts()) first.push_back(page.empty() ? "" : page[0]);
        EXPECT_EQ(first, c.firstOfPages) << c.rule;
    }
}

TEST_F(PrintTable, RowsSplitBetweenLinesOfTheirCellsOrMoveWhole) {
    // One row of two cells after 45 lines (900 pixels; 71 left on page 1). Cell A holds five lines
    // (0-20 .. 80-100 from the content top), cell B three, the second after 10 pixels of space (0-20,
    // 30-50, 50-70). Places where no line of either cell is cut: 20 and 80 (40 and 60 cut B's lines,
    // 50 and 70 cut A's). So a splitting row puts a1 and b1 on page 1 (cutting at 60 would fit 3 lines
    // of A); a row that may not split moves whole. No borders, padding or cell spacing; the outer border
    // (1) and its spacing (2) lie above and below the row.
    Para(1).SetSpaceBefore(10);
    auto build = [&](bool split) {
        source.Doc.Clear();
        AddLines(45);
        TRVTableItemInfo& t = AddTable(1, 2, [](int, int c) { return std::string(c == 0 ? "a1\na2\na3\na4\na5" : "b1\nb2\nb3"); }, 0, 0, 0);
        t.GetCells(0, 1)->GetItem(1)->ParaNo = 1;
        TRVTablePrintOptions options = t.PrintOptions();
        if (split) options.Include(TRVTablePrintOption::rvtoRowsSplit);
        else options.Exclude(TRVTablePrintOption::rvtoRowsSplit);
        t.SetPrintOptions(options);
        return Format();
    };
    auto tail = [](std::vector<std::string> page) {
        page.erase(std::remove_if(page.begin(), page.end(), [](const std::string& s) { return s[0] == 'L'; }), page.end());
        return page;
    };
    ASSERT_EQ(build(true), 2);
    auto texts = PrintedTexts();
    EXPECT_EQ(tail(texts.at(0)), (std::vector<std::string>{"a1", "b1"}));
    EXPECT_EQ(texts.at(1), (std::vector<std::string>{"a2", "a3", "a4", "a5", "b2", "b3"}));
    ASSERT_EQ(build(false), 2);
    texts = PrintedTexts();
    EXPECT_EQ(tail(texts.at(0)), std::vector<std::string>{});
    EXPECT_EQ(texts.at(1), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "b1", "b2", "b3"}));

    // A row taller than a page splits even when rows may not: between lines, nothing drawn twice.
    source.Doc.Clear();
    std::string tall;
    for (int k = 1; k <= 60; ++k) tall += (k > 1 ? "\n" : "") + ("c" + std::to_string(k));
    TRVTableItemInfo& t = AddTable(1, 1, [&](int, int) { return tall; }, 0, 0, 0);
    t.SetPrintOptions({});
    ASSERT_EQ(Format(), 2);
    texts = PrintedTexts();
    EXPECT_EQ(texts.at(0).size() + texts.at(1).size(), 60u);
    EXPECT_EQ(texts.at(0).size(), 48u) << "3 pixels of border and spacing, then 48 lines of 20 in 971";
    EXPECT_EQ(texts.at(1).front(), "c49");
}

TEST_F(PrintTable, TheSourceKeepsWherePagesBeganAndShowsItUnderPageBreakMarks) {
    using B = TRVSoftPageBreakInfo;
    // 150 one-line paragraphs: pages begin at items 48, 96 and 144 (text offsets count from 1).
    AddLines(150);
    ASSERT_EQ(Format(), 4);
    EXPECT_EQ(source.Doc.SoftPageBreaks, (std::vector<B>{{48, 1, -1}, {96, 1, -1}, {144, 1, -1}}));

    // The 80-row table of the heading test: pages 2 and 3 begin at rows 36 and 72 of item 1.
    source.Doc.Clear();
    source.Doc.AddNL(u"top", 0, 0);
    TRVTableItemInfo& t = AddTable(80, 2, [](int r, int) { return "r" + std::to_string(r); }, 1, 1, 2);
    t.SetHeadingRowCount(1);
    ASSERT_EQ(Format(), 3);
    EXPECT_EQ(source.Doc.SoftPageBreaks, (std::vector<B>{{1, 0, 36}, {1, 0, 72}}));

    // Shown in the view at the row's top: "top" is 20 pixels, row r's cells start at 4 + 26 r.
    TRVFormatter view(source.Doc, measurer);
    view.Format(642);
    EXPECT_EQ(t.GetSoftPageBreakDY(36), 4 + 26 * 36);
    EXPECT_EQ(t.GetSoftPageBreakDY(80), t.Fmt->FHeight);
    auto marks = [&](bool show) {
        testing::TRecordingCanvas canvas;
        TRVPaintRequest r;
        r.Clip = TRectF{0, 0, 642, 3000};
        r.ShowPageBreaks = show;
        RVPaintDocument(view, canvas, r);
        std::vector<double> ys;
        for (const TRecordedCall& c : canvas.Of(TRecordedCall::Line))
            if (c.Pen.Color == style.SoftPageBreakColor()) ys.push_back(c.Y1);
        return ys;
    };
    EXPECT_EQ(marks(true), (std::vector<double>{20 + 4 + 26 * 36, 20 + 4 + 26 * 72}));
    EXPECT_EQ(marks(false), std::vector<double>{});
}

TEST_F(PrintTable, ADocumentWithLinksInTextCellsAndNotesAndAListPrintsWhole) {
    // Link targets are strings here, as in the program's controls; the print copy must read them.
    source.Doc.SetOptions(source.Doc.GetOptions() | TRVOption::rvoTagsArePChars);
    style.TextStyles().Items(style.AddTextStyle()).SetJump(true);
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    level.SetFormatString(u"\u2022");
    source.Doc.AddNLATag("Web", 1, 0, TRVTag::FromString(u"http://example.com/"));
    source.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&source.Doc, 0, 0, 1, false));
    source.Doc.AddMarkerInList(source.Doc.ItemCount() - 1);
    source.Doc.AddNL(u"Item", 0, -1);
    auto note = std::make_unique<TRVFootnoteItemInfo>(&source.Doc, 0, 0, false);
    note->Document().AddNLATag("NoteLink", 1, 0, TRVTag::FromString(u"recipe:7"));
    note->ParaNo = -1;
    source.Doc.AddItem(u"", std::move(note));
    TRVTableItemInfo& table = AddTable(1, 2, [](int, int c) { return c == 0 ? "Cell" : ""; }, 1, 1, 1);
    table.GetCells(0, 1)->Clear();
    table.GetCells(0, 1)->AddNLATag("CellLink", 1, 0, TRVTag::FromString(u"recipe:12"));
    ASSERT_EQ(Format(), 1) << Utf16ToUtf8(print.ErrorText());
    ASSERT_TRUE(print.Print(u"t", 1, true));
    std::vector<String> texts;
    for (const TRecordedCall& c : device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::TextOut)) texts.push_back(c.Text);
    for (const char16_t* expected : {u"Web", u"\u2022", u"Item", u"Cell", u"CellLink", u"NoteLink"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << Utf16ToUtf8(expected);
}

// Footnotes of table cells, nested ones included, print at the foot of the page that shows their row,
// numbered with the others in document order; a cell's endnote text follows the last line.
TEST_F(PrintTable, FootnotesOfCellsAndNestedCellsPrintAtTheFootOfTheirRowsPage) {
    auto addNote = [](TCustomRVData& where, const char16_t* before, const char16_t* text, bool endnote = false) {
        if (*before) where.AddNL(before, 0, 0);
        testing::AddNote(where, text, endnote);
    };
    style.SetFootnotePageReset(false);
    addNote(source.Doc, u"BodyA", u"NoteA");
    TRVTableItemInfo& table = AddTable(1, 2, [](int, int) { return std::string(); }, 1, 1, 1);
    table.GetCells(0, 0)->Clear();
    addNote(*table.GetCells(0, 0), u"Cell", u"NoteCell");
    addNote(*table.GetCells(0, 0), u"", u"NoteEnd", true);
    auto nested = std::make_unique<TRVTableItemInfo>(1, 1, table.GetCells(0, 1));
    nested->GetCells(0, 0)->Clear();
    addNote(*nested->GetCells(0, 0), u"Deep", u"NoteDeep");
    table.GetCells(0, 1)->Clear();
    table.GetCells(0, 1)->AddItemR({}, std::move(nested));
    addNote(source.Doc, u"BodyB", u"NoteB");
    ASSERT_EQ(Format(), 1);
    const std::vector<TRVPageFootnote>& notes = print.Page(1).Footnotes;
    ASSERT_EQ(notes.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(notes[static_cast<size_t>(k)].Note, k);
        EXPECT_EQ(notes[static_cast<size_t>(k)].Number, k + 1);
    }
    // The marks in the text and cells (the endnote's in lower roman), the endnote text after the last
    // line, then the footnote texts at the foot.
    std::vector<std::string> shown;
    const auto onPaper = PrintedTexts();
    for (const std::string& t : onPaper.at(0))
        if (t.size() == 1 || t.starts_with("Note")) shown.push_back(t);
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "i", "3", "4", "NoteEnd", "NoteA", "NoteCell", "NoteDeep", "NoteB"}));

    // A cell's footnote goes with its row to the next page and no other page shows it.
    source.Doc.Clear();
    AddLines(44);
    TRVTableItemInfo& rows = AddTable(6, 1, [](int r, int) { return "R" + std::to_string(r); }, 1, 1, 1);
    addNote(*rows.GetCells(4, 0), u"", u"NoteR4");
    ASSERT_EQ(Format(), 2);
    const auto pages = PrintedTexts();
    auto pageOf = [&](const std::string& text) {
        for (size_t p = 0; p < pages.size(); ++p)
            if (std::find(pages[p].begin(), pages[p].end(), text) != pages[p].end()) return static_cast<int>(p) + 1;
        return 0;
    };
    ASSERT_EQ(pageOf("R0"), 1);
    ASSERT_EQ(pageOf("R4"), 2);
    EXPECT_EQ(pageOf("NoteR4"), 2);
    EXPECT_TRUE(print.Page(1).Footnotes.empty());
    EXPECT_EQ(print.Page(2).Footnotes.size(), 1u);
}

TEST_F(PrintTable, TablePrintOptionsDecideColoursAndRaisedBorders) {
    // A table in lime with a yellow cell, a raised outer border and lowered cell borders.
    TRVTableItemInfo& t = AddTable(1, 1, [](int, int) { return std::string("x"); }, 1, 1, 1);
    t.SetColor(clLime);
    t.GetCells(0, 0)->SetColor(clYellow);
    t.SetBorderStyle(TRVTableBorderStyle::rvtbRaised);
    t.SetBorderColor(clNavy);
    t.SetCellBorderStyle(TRVTableBorderStyle::rvtbLowered);
    t.SetCellBorderColor(clMaroon);
    auto fills = [&](TRVTablePrintOptions options) {
        t.SetPrintOptions(options);
        Format();
        device.Jobs.clear();
        EXPECT_TRUE(print.Print(u"t", 1, true));
        std::set<TColor> colours;
        for (const TRecordedCall& c : device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::FillRect)) colours.insert(c.Brush.Color);
        colours.erase(clWhite); // the paper
        return colours;
    };
    using O = TRVTablePrintOption;
    EXPECT_EQ(fills({O::rvtoHalftoneBorders}), (std::set<TColor>{clLime, clYellow, clBtnHighlight, clBtnShadow}))
        << "colours kept, borders in their shades as on screen";
    EXPECT_EQ(fills({O::rvtoWhiteBackground}), (std::set<TColor>{clNavy, clMaroon}))
        << "on white, borders solid in their own colours";
    EXPECT_EQ(fills({O::rvtoWhiteBackground, O::rvtoHalftoneBorders}), (std::set<TColor>{clBtnHighlight, clBtnShadow}));
}

// A table wider than the page's text area (its own width 1,200 pixels, and a 900-pixel table in its last
// cell) is laid out no wider than the area when printed, every text inside it; the view keeps the widths.
TEST_F(PrintTable, ATableWiderThanThePageShrinksToItInPrint) {
    TRVTableItemInfo& t = AddTable(2, 3, [](int r, int c) { return "R" + std::to_string(r) + "C" + std::to_string(c) + " some words"; }, 1, 2, 2);
    t.SetBestWidth(1200);
    TRVTableCellData& last = *t.GetCells(1, 2);
    auto inner = std::make_unique<TRVTableItemInfo>(1, 2, &last);
    inner->SetBestWidth(900);
    for (int c = 0; c < 2; ++c) {
        inner->GetCells(0, c)->Clear();
        inner->GetCells(0, c)->AddNL(c == 0 ? u"Inner0" : u"Inner1 end", 0, 0);
    }
    last.AddItemR({}, std::move(inner));
    ASSERT_EQ(Format(), 1);
    const std::vector<std::vector<std::string>> printed = PrintedTexts();
    std::string all;
    for (const std::string& text : printed.at(0)) all += text + "|";
    for (const char* expected : {"R0C2", "R1C2", "Inner0", "Inner1"}) EXPECT_NE(all.find(expected), std::string::npos) << all;
    // The fake measurer: every character as wide as the font's size in points.
    for (const TRecordedCall& c : device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::TextOut)) {
        const size_t shown = c.Text.find_last_not_of(u' ') + 1;
        EXPECT_LE(c.X1 + c.Font.Size * static_cast<double>(shown), print.PageArea().Right + 1e-9) << Utf16ToUtf8(c.Text);
    }
    TRVFormatter view(source.Doc, measurer);
    view.Format(print.PageArea().Width());
    EXPECT_GE(t.Width(), 1200) << "the view lays the table out as wide as it asks";
}

TEST_F(Print, JobsPrintTheChosenPagesCopiesAndOrder) {
    AddLines(150);
    ASSERT_EQ(Format(), 4);
    ASSERT_TRUE(print.PrintPages(2, 3, u"Рецепт", 1, false));
    ASSERT_EQ(device.Jobs.size(), 1u);
    EXPECT_EQ(device.Jobs[0].Title, u"Рецепт");
    EXPECT_TRUE(device.Jobs[0].Ended);
    EXPECT_EQ(FirstTexts(device.Jobs[0]), (std::vector<std::string>{"L49", "L97"}));

    struct Case {
        const char* rule;
        int first, last, copies;
        bool collate;
        std::vector<std::string> pages; // first line of each printed page
    } cases[] = {
        {"collated copies repeat the range", 1, 4, 2, true, {"L1", "L49", "L97", "L145", "L1", "L49", "L97", "L145"}},
        {"uncollated copies repeat each page", 1, 4, 2, false, {"L1", "L1", "L49", "L49", "L97", "L97", "L145", "L145"}},
        {"the range is clamped to the pages", 0, 9, 1, true, {"L1", "L49", "L97", "L145"}},
        {"copies below 1 count as 1", 4, 4, 0, true, {"L145"}},
    };
    for (const Case& c : cases) {
        device.Jobs.clear();
        ASSERT_TRUE(print.PrintPages(c.first, c.last, u"t", c.copies, c.collate)) << c.rule;
        ASSERT_EQ(device.Jobs.size(), 1u) << c.rule;
        EXPECT_EQ(FirstTexts(device.Jobs[0]), c.pages) << c.rule;
    }
    // An empty range starts no job; a job that fails is dropped and answers false.
    device.Jobs.clear();
    EXPECT_FALSE(print.PrintPages(3, 2, u"t", 1, true));
    EXPECT_TRUE(device.Jobs.empty());
    device.FailAtPage = 1;
    EXPECT_FALSE(print.Print(u"t", 1, true));
    EXPECT_TRUE(device.Jobs.at(0).Aborted);
    device.FailAtPage = -1;
    device.RefuseJobs = true;
    EXPECT_FALSE(print.Print(u"t", 1, true));
}

TEST_F(Print, PagesTakeTheSourceColourAtFormattingAndShowNoSelection) {
    AddLines(2);
    source.Color = kBeige;
    // The application's road: white while formatting, the view's colour restored after.
    const TColor remembered = source.Color;
    source.Color = clWhite;
    Format();
    source.Color = remembered;
    ASSERT_TRUE(print.Print(u"t", 1, true));
    const auto fills = device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::FillRect);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].Brush.Color, clWhite);
    EXPECT_EQ(fills[0].Rect, (TRectF{0, 0, print.PaperWidth(), print.PaperHeight()}));
    EXPECT_EQ(source.Color, kBeige);
    // Without the road the paper takes the colour the view had at formatting.
    Format();
    device.Jobs.clear();
    ASSERT_TRUE(print.Print(u"t", 1, true));
    EXPECT_EQ(device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::FillRect).at(0).Brush.Color, kBeige);
}

TEST_F(Print, StalePagesAreLaidOutAgainOnTheirColourAndOptions) {
    AddLines(60);
    source.Color = clWhite;
    ASSERT_EQ(print.FormatPages({}), 2);
    source.Color = kBeige;
    EXPECT_FALSE(print.FormatPagesIfStale()) << "current pages stay";
    AddLines(60);
    print.SourceChanged();
    ASSERT_TRUE(print.FormatPagesIfStale());
    EXPECT_EQ(print.PagesCount(), 3);
    device.PaperSize = TRVPaperSize{297, 210}; // A4 across: 170 mm of text, 32 lines a page
    ASSERT_TRUE(print.FormatPagesIfStale());
    EXPECT_EQ(print.PagesCount(), 4);
    EXPECT_FALSE(print.FormatPagesIfStale());
    ASSERT_TRUE(print.Print(u"t", 1, true));
    EXPECT_EQ(device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::FillRect).at(0).Brush.Color, clWhite)
        << "the colour the pages were first laid out with";
}

TEST_F(Print, SourceChangesDropThePagesAndAnEmptySourceGivesOnePage) {
    ASSERT_EQ(Format(), 1) << "an empty document prints one empty page";
    EXPECT_TRUE(print.Page(1).Bands.empty());
    AddLines(60);
    ASSERT_EQ(Format(), 2);
    print.SourceChanged();
    EXPECT_EQ(print.PagesCount(), 0);
    EXPECT_FALSE(print.Print(u"t", 1, true));
    EXPECT_TRUE(device.Jobs.empty());
    ASSERT_EQ(Format(), 2);
    // The pages are a copy: the source may be changed and freed while they exist.
    source.Doc.Clear();
    ASSERT_TRUE(print.Print(u"t", 1, true));
    EXPECT_EQ(FirstTexts(device.Jobs.at(0)), (std::vector<std::string>{"L1", "L49"}));
    print.AssignSource(nullptr);
    EXPECT_EQ(print.PagesCount(), 0);
    EXPECT_EQ(Format(), 0);
}

} // namespace print_test
} // namespace brimlow
