// Printing without Qt: pagination of laid-out documents and print jobs on a recording device. The fake
// measurer makes every line of 10-point text 20 pixels high and every character 10 pixels wide; on A4
// with 20 mm margins the text area is 170 x 257 mm = 642.5 x 971.3 pixels, so 48 lines fit a page.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "EditorTestSupport.h"
#include "platform/zidoduvez/core/print/RVPrint.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/RecordingPrintDevice.h"

namespace brimlow {
namespace {

using testing::TRecordedCall;

// Runs the print engine from a laid-out document to recorded drawing calls and checks both ends.
// The fixture fills a source document, Format paginates it, and the tests then read the page bands
// and footnotes directly or start a job and inspect what the recording device kept. Formatting has
// to come before printing, because a job draws the pages that the last formatting produced. Page
// numbers given to the print object start at 1, while the recorded jobs and their pages are
// indexed from 0.
class TSourceDoc : public IRVPrintSource {
public:
    explicit TSourceDoc(TRVStyle* style) : Doc(style) {}
    TCustomRVFormattedData& PrintData() override { return Doc; }
    TColor PrintColor() const override { return Color; }
    TRVRootData Doc;
    TColor Color = clWhite;
};

constexpr TColor kBeige = (212 << 16) | (240 << 8) | 250; // RGB 250, 240, 212

// Members are public because the set-up lambdas in the case tables reach them through a Print
// reference; protected access from a test's derived class would not compile that way.
class Print : public ::testing::Test {
public:
    Print() {
        style.TextStyles().Items(0).SetSize(10);
        print.AssignSource(&source);
    }
    // Adds paragraph styles until the index exists, so a test can ask for style 1 without
    // preparing it. Only the alignment is set here: options given to a style earlier stay until
    // they are replaced.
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
            // Copying the characters one by one widens them to UTF-16, which is correct because
            // the text is plain ASCII.
            source.Doc.AddNL(String(s.begin(), s.end()), 0, paraOf(k));
        }
    }
    void AddLines(int n) { AddLines(n, [](int) { return 0; }); }
    // Returns the number of pages, or 0 when nothing can be paginated, so tests can assert on the
    // call itself.
    int Format() { return print.FormatPages({TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents, TRVDisplayOption::rvdoBullets}); }
    // Height of each page's bands, in 20-pixel lines.
    std::vector<double> LinesPerPage() const {
        // Sums the bands' height on paper, so footnotes at the foot are not counted. A page with
        // 960 pixels of bands gives exactly 48, which lets the tests compare doubles for equality.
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
            // A page without text yields an empty string instead of being skipped, so positions in
            // the result still match the printed pages.
            out.push_back(texts.empty() ? "" : std::string(texts[0].Text.begin(), texts[0].Text.end()));
        }
        return out;
    }

    // Declaration order matters: the source takes the style's address and the print object takes
    // the measurer and the device, so each must be built first. Destruction runs in reverse, and
    // the print object goes before what it refers to.
    TRVStyle style;
    TSourceDoc source{&style};
    testing::TFakeTextMeasurer measurer;
    testing::TRecordingPrintDevice device;
    TRVPrint print{measurer, device};
};

TEST_F(Print, PageAreaIsPaperLessMarginsInWholePixels) {
    AddLines(1);
    ASSERT_EQ(Format(), 1);
    EXPECT_EQ(print.PageArea().Width(), 642);
    EXPECT_EQ(print.PageArea().Height(), 971);
    // The fraction is cut off, not rounded: 75.6 would round to 76.
    EXPECT_EQ(print.PageArea().Left, 75); // 20 mm = 75.6 pixels
    // Margins that leave no room: no pages and a reason.
    print.LeftMarginMM = 120;
    print.RightMarginMM = 100;
    // The side margins now add up to 220 mm on paper 210 mm wide, which leaves a negative width.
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
        // Only style 0 is reset. Style 1 may still carry keep-with-next from an earlier case,
        // which has no effect until a set-up assigns that style to an item.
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
    // A word is 600 pixels wide and the text area 642, so two never share a line and the paragraph
    // has as many lines as words.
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
    // The tall paragraph starts right after the ten lines instead of on a new page: 38 of its
    // lines fill page 1 and the other 22 go to page 2.
    EXPECT_EQ(LinesPerPage(), (std::vector<double>{48, 22}));
}

TEST_F(Print, TallPicturesSplitIntoPiecesOrShrink) {
    auto addPicture = [&](int minHeightOnPage) {
        auto pic = std::make_unique<TRVGraphicItemInfo>(&source.Doc);
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->LoadFromBytes(testing::BmpBytes(10, 3000));
        pic->Image = std::move(bitmap);
        // Without spacing the bands hold the picture's pixels alone, so the pieces can be summed
        // to exactly 3000.
        pic->Spacing = 0;
        pic->SetMinHeightOnPage(minHeightOnPage);
        source.Doc.AddItemR({}, std::move(pic));
    };
    addPicture(100);
    // Three full pages take 3 x 971 = 2913 pixels and leave 87, less than the minimum piece of
    // 100. Earlier pieces must therefore give up at least 13 pixels for the last one to be tall
    // enough.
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
    // The text joins the picture's last piece in the same band, which grows by one 20-pixel line.
    EXPECT_EQ(print.Page(4).Bands[0].Height(), pieces[3] + 20);

    // A picture that may not split is drawn smaller to fit, whole.
    source.Doc.Clear();
    addPicture(0);
    ASSERT_EQ(Format(), 1);
    const TRVPageBand& band = print.Page(1).Bands.at(0);
    // Height is measured on paper, after scaling, while DocTop and DocBottom stay in document
    // pixels. Here 3000 document pixels are drawn at a scale of about 0.32.
    EXPECT_DOUBLE_EQ(band.Height(), 971);
    EXPECT_DOUBLE_EQ(band.DocBottom - band.DocTop, 3000);
}

TEST_F(Print, FootnotesPrintAtTheFootOfTheirPageNumberedPerPage) {
    auto addNote = [&](const char16_t* text) {
        auto note = std::make_unique<TRVFootnoteItemInfo>(&source.Doc, 0, 0, false);
        note->Document().AddNL(text, 0, 0);
        // Paragraph number -1 continues the current paragraph, so the reference sits on the last
        // added line and adds no line of its own.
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
        // The note takes 12 + 20 pixels and leaves 939: 46 lines need 920, and a 47th would need
        // 940. The other 14 of the 60 lines go to page 2, along with NoteB's reference.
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
        // Starting at -1 makes the comparison with the rule fail if the note's text is never
        // drawn.
        double noteY = -1;
        std::vector<String> numbers;
        for (const TRecordedCall& c : page2.Of(TRecordedCall::TextOut)) {
            if (c.Text == u"NoteB") noteY = c.Y1;
            // The body lines read "L47" and so on, so a bare digit can only come from a note's
            // number.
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
    // Three 20-pixel lines come first, and the recorded Y1 lies 16 pixels into the fourth.
    EXPECT_NEAR(texts.back().Y1, print.PageArea().Top + 3 * 20 + 16, 1e-9) << "on the line after the third";
}

TEST_F(Print, JobsPrintTheChosenPagesCopiesAndOrder) {
    AddLines(150);
    // With 48 lines a page, the pages begin with L1, L49, L97 and L145, which is how the cases
    // below recognise them.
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
    // Page failure is switched off again so that the next refusal can only come from the device
    // rejecting the job.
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
    // The colour is restored before printing, so a white page proves that the job uses the colour
    // read during formatting.
    source.Color = remembered;
    ASSERT_TRUE(print.Print(u"t", 1, true));
    const auto fills = device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::FillRect);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].Brush.Color, clWhite);
    // The first fill covers the whole sheet, margins included, not just the page area.
    EXPECT_EQ(fills[0].Rect, (TRectF{0, 0, print.PaperWidth(), print.PaperHeight()}));
    EXPECT_EQ(source.Color, kBeige);
    // Without the road the paper takes the colour the view had at formatting.
    Format();
    device.Jobs.clear();
    ASSERT_TRUE(print.Print(u"t", 1, true));
    EXPECT_EQ(device.Jobs.at(0).Pages.at(0)->Of(TRecordedCall::FillRect).at(0).Brush.Color, kBeige);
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
    // Dropping the pages leaves the source assigned and its 60 lines intact, so formatting again
    // brings both pages back.
    ASSERT_EQ(Format(), 2);
    // The pages are a copy: the source may be changed and freed while they exist.
    source.Doc.Clear();
    ASSERT_TRUE(print.Print(u"t", 1, true));
    EXPECT_EQ(FirstTexts(device.Jobs.at(0)), (std::vector<std::string>{"L1", "L49"}));
    print.AssignSource(nullptr);
    EXPECT_EQ(print.PagesCount(), 0);
    // Having no source differs from having an empty one: it gives no pages, where the empty
    // document gave one.
    EXPECT_EQ(Format(), 0);
}

} // namespace
} // namespace brimlow
