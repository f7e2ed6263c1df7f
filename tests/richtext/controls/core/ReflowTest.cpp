// Laying out a new width in slices: what shows first, the rest stale until settled. After settling the
// layout equals a full layout item by item; while settling, the hit-test, caret and painting answer as
// a full layout does relative to the paragraph they read, and never read or draw a stale line.
// The fake measurer: at s points every character is s pixels wide, lines are 2 s high.
#include <gtest/gtest.h>

#include <string>

#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/edit/RVEditor.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeTextMeasurer.h"
#include "testing/RecordingCanvas.h"

namespace brimlow {
namespace ReflowTest {

using testing::TRecordedCall;

// Every layout figure of a document: its paragraphs, lines and display items, the items' first display
// item and jump numbers, and the cells of its tables.
std::string Dump(const TCustomRVFormattedData& doc) {
    std::string out;
    auto num = [&](double v) { out += std::to_string(v) + " "; };
    num(doc.DocumentHeight);
    num(doc.DocumentWidth);
    num(doc.FormattedWidth);
    out += "\n";
    for (const TRVFormattedParagraph& p : doc.Paragraphs) {
        out += "P " + std::to_string(p.FirstItemNo) + ".." + std::to_string(p.LastItemNo) + " d" +
               std::to_string(p.FirstDrawItemNo) + " j" + std::to_string(p.JumpCount) + (p.BorderFromPrevious ? " <" : "") +
               (p.BorderToNext ? " >" : "") + " ";
        num(p.Top);
        num(p.Height);
        num(p.ExtentRight);
        num(p.ContentRect.Left);
        num(p.ContentRect.Top);
        num(p.ContentRect.Right);
        num(p.ContentRect.Bottom);
        out += "\n";
        for (const TRVFormattedLine& l : p.Lines) {
            out += " L " + std::to_string(l.FirstDrawItem) + "+" + std::to_string(l.DrawItemCount) + " ";
            num(l.Top);
            num(l.Height);
            num(l.BaseLine);
            out += "\n";
        }
        for (const TRVDrawLineInfo& d : p.DrawItems) {
            out += "  D " + std::to_string(d.ItemNo) + ":" + std::to_string(d.Offs) + "+" + std::to_string(d.Length) +
                   (d.FromNewLine ? " nl" : "") + (d.FromNewPara ? " np" : "") + " ";
            num(d.Left);
            num(d.Top);
            num(d.Width);
            num(d.Height);
            num(d.BaseLine);
            num(d.SpaceExtra);
            out += "\n";
        }
    }
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        out += "I" + std::to_string(i) + " d" + std::to_string(item->DrawItemNo) + " j" + std::to_string(item->JumpID);
        if (auto* table = dynamic_cast<const TRVTableItemInfo*>(item)) {
            for (int r = 0; r < table->RowCount(); ++r)
                for (int c = 0; c < table->ColCount(); ++c)
                    if (const TRVTableCellData* cell = table->GetCells(r, c))
                        out += "\n cell " + std::to_string(r) + "," + std::to_string(c) + " " +
                               std::to_string(cell->FirstJumpNo()) + " " + Dump(*cell);
        }
        out += "\n";
    }
    return out;
}

// Paragraphs of many lengths and styles, links, runs of bordered paragraphs that join, and tables whose
// cells hold text and a link (text style 1 is larger, 2 a link; paragraph style 1 justified, 2 boxed).
void FillDocument(TRVRootData& doc) {
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    for (int i = 0; i < 80; ++i) {
        std::u16string text;
        for (int w = 0; w < (i * 7) % 40 + 1; ++w) text += w % 3 ? u"word " : u"longerword ";
        const int para = i % 9 < 3 ? 2 : i % 2;
        doc.AddNL(text, i % 5 == 0 ? 1 : 0, para);
        if (i % 4 == 1) doc.AddNL(u"link here", 2, -1);
        if (i % 4 == 2) doc.AddNL(u" and more text after it", 0, -1);
        if (i % 16 == 7) {
            auto t = std::make_unique<TRVTableItemInfo>(2, 2, &doc);
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c) {
                    TRVTableCellData& cell = *t->GetCells(r, c);
                    cell.Clear();
                    cell.AddNL(u"cell text that wraps in narrow columns", 0, 0);
                    if (r == c) cell.AddNL(u"cell link", 2, -1);
                }
            t->SetBorderWidth(1);
            t->SetCellPadding(2);
            doc.AddItemR({}, std::move(t));
        }
    }
}

class Reflow : public ::testing::Test {
protected:
    Reflow() {
        style.TextStyles().Items(0).SetSize(10);
        style.TextStyles().Items(1).SetSize(20);
        while (style.TextStyles().Count() < 3) style.TextStyles().Add();
        style.TextStyles().Items(2).SetSize(10);
        style.TextStyles().Items(2).SetJump(true);
        while (style.ParaStyles().Count() < 3) style.ParaStyles().Add();
        style.ParaStyles().Items(1).SetAlignment(TRVAlignment::rvaJustify);
        TParaInfo& boxed = style.ParaStyles().Items(2);
        boxed.Border().SetStyle(TRVBorderStyle::rvbSingle);
        boxed.Border().SetWidth(2);
        boxed.Border().BorderOffsets().SetAll(3);
        FillDocument(doc);
    }

    // The layout a full Format gives at width.
    std::string Full(double width) {
        formatter.Format(width);
        return Dump(doc);
    }
    // Settles in the smallest slices (one paragraph each); answers the number of slices.
    int SettleInSlices() {
        int slices = 0;
        while (!formatter.SettleSome(0) && slices <= static_cast<int>(doc.Paragraphs.size())) ++slices;
        return slices + 1;
    }
    int StaleCount() const {
        int n = 0;
        for (size_t i = 0; i < doc.Paragraphs.size(); ++i) n += formatter.IsStale(i);
        return n;
    }

    TRVStyle style;
    TRVRootData doc{&style};
    testing::TFakeTextMeasurer measurer;
    TRVFormatter formatter{doc, measurer};
};

TEST_F(Reflow, SettledLayoutEqualsAFullLayoutItemByItem) {
    struct Case {
        const char* rule;
        double from, to;
        double topShare; // where the view begins, as a share of the document's height
    };
    const Case cases[] = {
        {"narrower, view at the start", 600, 300, 0},
        {"narrower, view in the middle: the part above settles after the part below", 600, 260, 0.5},
        {"wider, view near the end", 250, 700, 0.9},
        {"a width where tables and long words overflow", 400, 60, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string expected = Full(c.to);
        formatter.Format(c.from);
        formatter.Reflow(c.to, doc.DocumentHeight * c.topShare, 150);
        ASSERT_TRUE(formatter.Settling());
        EXPECT_GT(StaleCount(), 40);
        EXPECT_GT(SettleInSlices(), 40);
        EXPECT_FALSE(formatter.Settling());
        EXPECT_EQ(StaleCount(), 0);
        EXPECT_EQ(Dump(doc), expected);
    }
}

TEST_F(Reflow, WhatShowsIsLaidOutAtOnceAndTheFirstParagraphShownStaysWhereItWas) {
    formatter.Format(600);
    // A paragraph in the middle that no border group joins from above.
    size_t middle = doc.Paragraphs.size() / 2;
    while (doc.Paragraphs[middle].BorderFromPrevious) ++middle;
    const double top = doc.Paragraphs[middle].Top + 1;
    const int first = doc.FindParagraphAtY(top);
    const double firstTop = doc.Paragraphs[static_cast<size_t>(first)].Top;
    const double aboveHeight = doc.Paragraphs[static_cast<size_t>(first) - 1].Height;
    formatter.Reflow(300, top, 120);
    EXPECT_EQ(doc.FormattedWidth, 300);
    EXPECT_EQ(doc.Paragraphs[static_cast<size_t>(first)].Top, firstTop);
    EXPECT_TRUE(formatter.IsStale(static_cast<size_t>(first) - 1));
    EXPECT_EQ(doc.Paragraphs[static_cast<size_t>(first) - 1].Height, aboveHeight); // stands in until laid out
    for (int i = first; doc.Paragraphs[static_cast<size_t>(i)].Top < top + 120; ++i)
        EXPECT_FALSE(formatter.IsStale(static_cast<size_t>(i))) << i;
    // A stale paragraph's lines, broken for 600 pixels, do not widen the document.
    EXPECT_EQ(doc.DocumentWidth, 300);
}

TEST_F(Reflow, EditsWhileSettlingLayOutOnlyWhatTheyChange) {
    const std::string before = Full(600);
    formatter.Reflow(300, 0, 100);
    const int stale = StaleCount();
    // A paragraph far below the view (stale) and one in it change.
    size_t farPara = doc.Paragraphs.size() - 3;
    while (!doc.GetItem(doc.Paragraphs[farPara].FirstItemNo)->IsText()) --farPara;
    const int far = doc.Paragraphs[farPara].FirstItemNo;
    const int near = doc.Paragraphs[0].FirstItemNo;
    doc.SetItemTextW(far, u"a new text for the paragraph that is long enough to wrap at three hundred pixels");
    doc.SetItemTextW(near, u"short");
    formatter.ItemsChanged(far, far, far);
    formatter.ItemsChanged(near, near, near);
    formatter.Update();
    // The changed paragraph and at most its neighbours (an edit may join or split them).
    EXPECT_LT(StaleCount(), stale);
    EXPECT_GE(StaleCount(), stale - 3);
    EXPECT_FALSE(formatter.IsStale(static_cast<size_t>(doc.FindParagraphOfItem(far))));
    SettleInSlices();
    const std::string settled = Dump(doc);
    EXPECT_EQ(settled, Full(300));
    EXPECT_NE(settled, before);
}

TEST_F(Reflow, EditsAndCaretMovesWhileSettlingGoAsOnAFullLayout) {
    // The same edits and moves on a twin document laid out in full at the new width, and on this one
    // while it settles, with slices of settling between them: the caret lands on the same positions
    // (moves by lines read paragraphs that may be stale) and the documents end laid out alike.
    auto run = [&](TRVRootData& d, TRVFormatter& f, bool settling) {
        TRVSelection selection;
        TRVEditor ed(d, &f, selection);
        f.Format(600);
        if (settling) {
            f.Reflow(320, d.DocumentHeight / 2, 100);
        } else {
            f.Format(320);
        }
        std::vector<TRVPosition> carets;
        const int n = d.ItemCount();
        int step = 0;
        for (int item : {n - 5, 3, n / 2, n / 3, (2 * n) / 3, n - 1}) {
            if (!d.GetItem(item)->IsText()) ++item;
            // Moves through paragraphs no edit has touched.
            ed.SetSelectionBounds(item - 2, 5, item - 2, 5);
            for (TRVEditor::TMove move : {TRVEditor::TMove::LineEnd, TRVEditor::TMove::Down, TRVEditor::TMove::Down,
                                          TRVEditor::TMove::LineStart, TRVEditor::TMove::Up}) {
                ed.MoveCaret(move, false);
                carets.push_back(selection.Caret);
            }
            ed.SetSelectionBounds(item, 3, item, 3);
            EXPECT_TRUE(ed.InsertParagraph(false)); // splits
            EXPECT_TRUE(ed.InsertText(u"new words typed in "));
            for (TRVEditor::TMove move : {TRVEditor::TMove::Down, TRVEditor::TMove::LineEnd, TRVEditor::TMove::Down,
                                          TRVEditor::TMove::Up, TRVEditor::TMove::Up, TRVEditor::TMove::LineStart}) {
                ed.MoveCaret(move, false);
                carets.push_back(selection.Caret);
            }
            ed.Backspace(); // joins with the paragraph above when at its start
            if (settling && ++step % 2) f.SettleSome(0);
        }
        // A selection over several paragraphs deleted, then part of the work undone.
        ed.SetSelectionBounds(n / 4, 1, n / 4 + 9, 1);
        EXPECT_TRUE(ed.DeleteSelection());
        ed.Undo();
        ed.Undo();
        if (settling) {
            EXPECT_TRUE(f.Settling());
            while (!f.SettleSome(0)) {
            }
        }
        return std::make_pair(carets, Dump(d));
    };
    TRVRootData twin(&style);
    FillDocument(twin);
    TRVFormatter twinFormatter(twin, measurer);
    const auto expected = run(twin, twinFormatter, false);
    const auto got = run(doc, formatter, true);
    ASSERT_EQ(got.first.size(), expected.first.size());
    for (size_t i = 0; i < got.first.size(); ++i) EXPECT_EQ(got.first[i], expected.first[i]) << i;
    EXPECT_EQ(got.second, expected.second);
}

TEST_F(Reflow, HitTestAndCaretWhileSettlingAnswerAsAFullLayout) {
    // The answers of a full layout, relative to the paragraph they fall in.
    formatter.Format(280);
    struct Probe {
        size_t paragraph;
        double x, dy;
        TRVPosition hit;
    };
    std::vector<Probe> probes;
    std::vector<std::pair<TRVPosition, TRectF>> carets; // caret rects relative to their paragraph's top
    for (size_t i = 0; i < doc.Paragraphs.size(); ++i) {
        const TRVFormattedParagraph& p = doc.Paragraphs[i];
        for (const TRVFormattedLine& l : p.Lines)
            for (double x : {0.0, 37.0, 151.0, 275.0}) {
                const double dy = l.Top + l.Height / 2;
                probes.push_back({i, x, dy, RVHitTest(formatter, x, p.Top + dy).Position});
            }
        for (int item = p.FirstItemNo; item <= p.LastItemNo; ++item)
            for (int offs : {doc.GetOffsBeforeItem(item), doc.GetOffsAfterItem(item)}) {
                TRectF r = RVCaretRect(formatter, {item, offs});
                r.Offset(0, -p.Top);
                carets.push_back({{item, offs}, r});
            }
    }
    ASSERT_GT(probes.size(), 500u);

    formatter.Format(640);
    formatter.Reflow(280, doc.DocumentHeight / 3, 100);
    // The caret of a stale paragraph lays it out first.
    for (auto it = carets.rbegin(); it != carets.rend(); ++it) {
        TRectF r = RVCaretRect(formatter, it->first);
        const int para = doc.FindParagraphOfItem(it->first.ItemNo);
        EXPECT_FALSE(formatter.IsStale(static_cast<size_t>(para)));
        r.Offset(0, -doc.Paragraphs[static_cast<size_t>(para)].Top);
        EXPECT_EQ(r.Left, it->second.Left);
        EXPECT_EQ(r.Top, it->second.Top);
        EXPECT_EQ(r.Bottom, it->second.Bottom);
    }
    // Every paragraph is laid out now: points anywhere answer as in the full layout.
    EXPECT_FALSE(formatter.Settling());
    for (const Probe& p : probes)
        EXPECT_EQ(RVHitTest(formatter, p.x, doc.Paragraphs[p.paragraph].Top + p.dy).Position, p.hit) << p.paragraph;

    // A point in the first line of a stale paragraph lays that paragraph out and answers as the full layout.
    formatter.Format(640);
    formatter.Reflow(280, 0, 50);
    int checked = 0;
    for (const Probe& p : probes) {
        if (!formatter.IsStale(p.paragraph) || p.dy >= doc.Paragraphs[p.paragraph].Lines[0].Height) continue;
        EXPECT_EQ(RVHitTest(formatter, p.x, doc.Paragraphs[p.paragraph].Top + p.dy).Position, p.hit) << p.paragraph;
        EXPECT_FALSE(formatter.IsStale(p.paragraph));
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

TEST_F(Reflow, PaintingWhileSettlingDrawsNoStaleLine) {
    // What a full layout paints of six paragraphs, relative to the top of the first.
    auto paint = [&](double top, double bottom) {
        testing::TRecordingCanvas canvas;
        TRVPaintRequest r;
        r.Clip = TRectF{0, top, 300, bottom};
        r.OriginY = top;
        RVPaintDocument(formatter, canvas, r);
        std::string out;
        for (const TRecordedCall& c : canvas.Of(TRecordedCall::TextOut))
            out += std::string(c.Text.begin(), c.Text.end()) + "@" + std::to_string(c.X1) + "," + std::to_string(c.Y1) + "\n";
        return out;
    };
    formatter.Format(300);
    size_t k = 40; // the first of six paragraphs that no border group joins from above
    while (doc.Paragraphs[k].BorderFromPrevious) ++k;
    const TRVFormattedParagraph& from = doc.Paragraphs[k];
    const TRVFormattedParagraph& to = doc.Paragraphs[k + 5];
    const double span = to.Top + to.Height - from.Top;
    const std::string expected = paint(from.Top, from.Top + span);
    ASSERT_NE(expected.find("word"), std::string::npos);

    formatter.Format(700);
    formatter.Reflow(300, 0, 80);
    ASSERT_TRUE(formatter.IsStale(k));
    const double top = doc.Paragraphs[k].Top;
    EXPECT_EQ(paint(top, top + span), expected);
    for (size_t i = k; i <= k + 5; ++i) EXPECT_FALSE(formatter.IsStale(i)) << i;
    EXPECT_TRUE(formatter.IsStale(k + 7)); // nothing past the painted area
}

} // namespace ReflowTest
} // namespace brimlow
