// Lays out and paints a 10,000-paragraph document in mixed styles with 20 pictures, links, tables with
// links in their cells and bulleted lists (testing/MixedDocumentFixture.h) at width 800, beside
// the same text in Qt's QTextDocument (setTextWidth, documentLayout()->documentSize(), drawContents into
// a QImage), in the same run; then lays out again after one paragraph changed; then composes one recipe
// the way the book window shows it (four RVF loads, composition, layout, first paint of 800 x 600).
// Painting covers the whole document for both, in bands of 800 x 600 pixels drawn into one image.
// Ours measures text by adding up character advances, without shaping or kerning (RVQtTextMeasurer.h);
// QTextDocument as its users get it shapes and kerns, which is more work. So the peer runs twice: as it
// comes (its ratio says that ours does less) and with its fonts set to no kerning, no hinting and
// PreferNoShaping, the same measuring as ours where the font allows (the like-for-like ratio, which
// the target holds to). The document heights of all three are printed, with the difference of ours.
// Every figure is the best of several runs, ours and the peers taking turns (the order changing from
// run to run).
//
// The resize phase takes the first paragraphs of the same text that make 1 MB (UTF-8) and steps the
// width from 800 down to 600 pixels and back by 10, each step timed to the end of painting one view of
// 800 x 600: ours lays out what the view shows (Reflow) and paints it; the peer (without shaping or
// kerning) gets setTextWidth and draws the same view, laying out what its drawing needs. That work
// differs, so those times stand without a ratio; the ratio compares each step carried on to a whole
// layout on both sides (ours settles the rest, the peer is asked for its document size), and the two
// document heights after the steps are printed. The view sits
// at the start of the document and, in a second series, at its middle; each is painted once before the
// first step (a window is shown before it is resized). Between steps ours is left
// stale (the widget settles it from the event loop); after the last step the rest settles in 4 ms
// slices, whose count, total and longest are printed beside one full layout.
//
// Targets: full layout and paint at most 1.0x the time of QTextDocument without shaping or kerning;
// one-paragraph relayout under 1 ms; composing and showing one recipe under 5 ms; every resize step
// under 16 ms. Exit code 1 when one is missed.
//
// Usage: view_layout [paragraphs] [runs] | view_layout --quick (2,000 paragraphs, 2 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/graphics/PngImage.h"
#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/qt/RVQtCanvas.h"
#include "richtext/model/RVGraphicItem.h"
#include "testing/MixedDocumentFixture.h"
#include "testing/RecipeFixture.h"
#include "testing/Spread.h"

using namespace brimlow;
using brimlow::testing::Spread;
using brimlow::testing::SpreadOf;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

constexpr int kWidth = 800, kHeight = 600;
using testing::kPictures;
using testing::MakeText;
using testing::MakePng;
using testing::Para;
using testing::BuildOurs;
using testing::BuildPeer;
using testing::SetUpStyles;

// Paints the whole document in bands of the view's size.
double PaintOurs(TRVFormatter& f, QImage& band) {
    double painted = 0;
    QPainter painter(&band);
    TRVQtCanvas canvas(painter, TRVQtTextMeasurer::Shared(), TRVPictureCache::Shared());
    for (double y = 0; y < f.Document().DocumentHeight; y += kHeight) {
        TRVPaintRequest r;
        r.Clip = TRectF{0, y, kWidth, y + kHeight};
        r.OriginY = y;
        r.Background = clWhite;
        RVPaintDocument(f, canvas, r);
        painted += kHeight;
    }
    return painted;
}

void PaintPeer(QTextDocument& doc, QImage& band) {
    QPainter painter(&band);
    const double h = doc.documentLayout()->documentSize().height();
    for (double y = 0; y < h; y += kHeight) {
        painter.save();
        painter.fillRect(QRectF(0, 0, kWidth, kHeight), Qt::white);
        painter.translate(0, -y);
        doc.drawContents(&painter, QRectF(0, y, kWidth, kHeight));
        painter.restore();
    }
}

// The widths of the resize steps: 790 .. 600 and back to 800.
std::vector<int> ResizeWidths() {
    std::vector<int> w;
    for (int x = kWidth - 10; x >= 600; x -= 10) w.push_back(x);
    for (int x = 610; x <= kWidth; x += 10) w.push_back(x);
    return w;
}

// The first paragraphs of text that make `bytes` of UTF-8.
std::vector<Para> FirstBytes(const std::vector<Para>& text, size_t bytes) {
    std::vector<Para> out;
    size_t total = 0;
    for (const Para& p : text) {
        if (total >= bytes) break;
        for (const testing::Run& r : p.Runs) total += QString::fromStdU16String(r.Text).toUtf8().size();
        out.push_back(p);
    }
    return out;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct ResizeFigures {
    std::vector<double> Ours[2], Peer[2]; // [0] view at the start, [1] in the middle
    // The same step carried to a whole layout on both sides: ours settles the rest after painting
    // the view, the peer is asked for its document size after painting it (which lays out all of it).
    std::vector<double> OursFull[2], PeerFull[2];
    double OursHeight = 0, PeerHeight = 0; // after the last step (width 800)
    double OursCpuMax[2] = {0, 0};        // the slowest step of ours on the thread's processor clock
    double SettleTotal = 0, SettleLongest = 0, FullLayout = 1e30;
    int SettleSlices = 0;
};

// One run of the resize phase; `oursFirst` decides who goes first at each step.
void ResizeRun(const std::vector<Para>& text, const std::vector<QByteArray>& pngs, bool oursFirst, ResizeFigures& f) {
    TRVStyle style;
    SetUpStyles(style);
    TRVRootData doc(&style);
    BuildOurs(doc, text, pngs);
    TRVFormatter formatter(doc, TRVQtTextMeasurer::Shared());
    QTextDocument peer;
    BuildPeer(peer, text, pngs, true);
    QImage band(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto t0 = Clock::now();
    formatter.Format(kWidth);
    f.FullLayout = std::min(f.FullLayout, Ms(t0, Clock::now()));
    peer.setTextWidth(kWidth);
    peer.documentLayout()->documentSize();
    const auto paintOurs = [&](double top, int w) {
        QPainter painter(&band);
        TRVQtCanvas canvas(painter, TRVQtTextMeasurer::Shared(), TRVPictureCache::Shared());
        TRVPaintRequest r;
        r.Clip = TRectF{0, top, static_cast<double>(w), top + kHeight};
        r.OriginY = top;
        r.Background = clWhite;
        RVPaintDocument(formatter, canvas, r);
    };
    const auto paintPeer = [&](double top, int w) {
        QPainter painter(&band);
        painter.fillRect(QRectF(0, 0, w, kHeight), Qt::white);
        painter.translate(0, -top);
        peer.drawContents(&painter, QRectF(0, top, w, kHeight));
    };
    for (int where = 0; where < 2; ++where) {
        const double oursTop = where ? doc.DocumentHeight / 2 : 0;
        const double peerTop = where ? peer.documentLayout()->documentSize().height() / 2 : 0;
        // The view is shown once before the window is resized.
        paintOurs(oursTop, kWidth);
        paintPeer(peerTop, kWidth);
        for (int w : ResizeWidths()) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == oursFirst) {
                    const double cpu = ThreadCpuMs();
                    const auto a = Clock::now();
                    formatter.Reflow(w, oursTop, kHeight);
                    paintOurs(oursTop, w);
                    f.Ours[where].push_back(Ms(a, Clock::now()));
                    f.OursCpuMax[where] = std::max(f.OursCpuMax[where], ThreadCpuMs() - cpu);
                    while (formatter.Settling()) formatter.SettleSome(1000);
                    f.OursFull[where].push_back(Ms(a, Clock::now()));
                } else {
                    const auto a = Clock::now();
                    peer.setTextWidth(w);
                    paintPeer(peerTop, w);
                    f.Peer[where].push_back(Ms(a, Clock::now()));
                    peer.documentLayout()->documentSize();
                    f.PeerFull[where].push_back(Ms(a, Clock::now()));
                }
            }
        }
    }
    f.OursHeight = doc.DocumentHeight;
    f.PeerHeight = peer.documentLayout()->documentSize().height();
    // A last step left stale, whose rest settles in slices, as the widget's event loop would run them.
    formatter.Reflow(kWidth - 10, 0, kHeight);
    paintOurs(0, kWidth - 10);
    t0 = Clock::now();
    while (formatter.Settling()) {
        const auto a = Clock::now();
        formatter.SettleSome(4);
        f.SettleLongest = std::max(f.SettleLongest, Ms(a, Clock::now()));
        ++f.SettleSlices;
    }
    f.SettleTotal = Ms(t0, Clock::now());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int paragraphs = quick ? 2000 : argc > 1 ? std::max(kPictures * 2, std::atoi(argv[1])) : 10000;
    const int runs = quick ? 2 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::vector<Para> text = MakeText(paragraphs);
    std::vector<QByteArray> pngs;
    for (int i = 0; i < kPictures; ++i) pngs.push_back(MakePng(i));

    TRVStyle style;
    SetUpStyles(style);
    TRVRootData doc(&style);
    BuildOurs(doc, text, pngs);
    TRVFormatter formatter(doc, TRVQtTextMeasurer::Shared());
    QImage band(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);

    // [0] ours, [1] QTextDocument as it comes, [2] QTextDocument without shaping or kerning.
    double layout[3] = {1e30, 1e30, 1e30}, paint[3] = {1e30, 1e30, 1e30}, height[3] = {0, 0, 0};
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < 3; ++k) {
            const int side = (k + r) % 3;
            Clock::time_point t0, t1, t2;
            if (side == 0) {
                t0 = Clock::now();
                formatter.Format(kWidth);
                t1 = Clock::now();
                PaintOurs(formatter, band);
                t2 = Clock::now();
                height[0] = doc.DocumentHeight;
            } else {
                QTextDocument peer;
                BuildPeer(peer, text, pngs, side == 2);
                t0 = Clock::now();
                peer.setTextWidth(kWidth);
                height[side] = peer.documentLayout()->documentSize().height();
                t1 = Clock::now();
                PaintPeer(peer, band);
                t2 = Clock::now();
            }
            layout[side] = std::min(layout[side], Ms(t0, t1));
            paint[side] = std::min(paint[side], Ms(t1, t2));
        }

    // One paragraph changes in the middle.
    double relayout = 1e30;
    // (the first paragraph from the middle on that starts with text: not a table, not a list item)
    size_t middleParagraph = doc.Paragraphs.size() / 2;
    while (!doc.GetItem(doc.Paragraphs[middleParagraph].FirstItemNo)->IsText()) ++middleParagraph;
    const int middle = doc.Paragraphs[middleParagraph].FirstItemNo;
    for (int r = 0; r < runs * 4; ++r) {
        doc.SetItemTextW(middle, r % 2 ? u"Короткий абзац." : u"Абзац стал длиннее: соль, перец, мука и масло, "
                                                              u"всё по вкусу, варить до готовности.");
        const auto t0 = Clock::now();
        formatter.ItemsChanged(middle, middle, middle);
        formatter.Update();
        relayout = std::min(relayout, Ms(t0, Clock::now()));
    }

    // One recipe: four RVF loads, composition, layout and the first screen.
    TRVStyle recipeStyle;
    testing::SetUpRecipeStyles(recipeStyle);
    const testing::TRecipeParts parts = testing::MakeRecipeParts(recipeStyle, false);
    double recipe = 1e30;
    for (int r = 0; r < runs * 4; ++r) {
        TRVRootData view(&recipeStyle), editor(&recipeStyle);
        for (TRVRootData* d : {&view, &editor}) d->SetOptions(d->GetOptions() | TRVOption::rvoTagsArePChars);
        TRVFormatter f(view, TRVQtTextMeasurer::Shared());
        const auto t0 = Clock::now();
        testing::ComposeRecipe(view, editor, u"Борщ украинский", parts);
        f.Format(kWidth);
        {
            QPainter painter(&band);
            TRVQtCanvas canvas(painter, TRVQtTextMeasurer::Shared(), TRVPictureCache::Shared());
            TRVPaintRequest req;
            req.Clip = TRectF{0, 0, kWidth, kHeight};
            req.Background = clWhite;
            RVPaintDocument(f, canvas, req);
        }
        recipe = std::min(recipe, Ms(t0, Clock::now()));
    }

    // Bounded inputs: 10 MB of text without a break opportunity in one paragraph, and a paragraph of
    // 100,000 items.
    double hugeText = 0, manyItems = 0;
    size_t hugeLines = 0, manyLines = 0;
    {
        TRVRootData big(&style);
        big.AddNL(std::u16string(5 * 1024 * 1024, u'ж'), 0, 0); // 5 M UTF-16 units = 10 MB
        TRVFormatter f(big, TRVQtTextMeasurer::Shared());
        auto t0 = Clock::now();
        f.Format(kWidth);
        hugeText = Ms(t0, Clock::now());
        hugeLines = big.Paragraphs[0].Lines.size();
        TRVRootData many(&style);
        many.AddNL(u"a", 0, 0);
        for (int i = 1; i < 100000; ++i) many.AddNL(i % 2 ? u"bc " : u"d", i % 5, -1);
        TRVFormatter g(many, TRVQtTextMeasurer::Shared());
        t0 = Clock::now();
        g.Format(kWidth);
        manyItems = Ms(t0, Clock::now());
        manyLines = many.Paragraphs[0].Lines.size();
    }

    // Resizing a 1 MB document.
    const std::vector<Para> megabyte = FirstBytes(MakeText(std::max(paragraphs, 10000)), 1 << 20);
    ResizeFigures resize;
    for (int r = 0; r < std::max(2, runs / 2); ++r) ResizeRun(megabyte, pngs, r % 2 == 0, resize);

    const double ours = layout[0] + paint[0], peer = layout[2] + paint[2], shaped = layout[1] + paint[1];
    std::printf("document: %d paragraphs, %d items, %d pictures, %d tables, bulleted lists, links; width %d\n",
                paragraphs, doc.ItemCount(), kPictures, testing::kTables, kWidth);
    std::printf("height: ours %.0f px; QTextDocument %.0f px (ours %+.1f %%), without shaping or kerning %.0f px (ours "
                "%+.1f %%)\n",
                height[0], height[1], 100 * (height[0] / height[1] - 1), height[2], 100 * (height[0] / height[2] - 1));
    const char* const peers[] = {"", "QTextDocument, shaped and kerned", "QTextDocument without shaping or kerning"};
    for (int side = 1; side <= 2; ++side) {
        // What stands beside each ratio: what the peer does more, and a layout of another height.
        std::string text = side == 1 ? " (ours does less: no shaping or kerning" : " (the same measuring";
        const double differs = 100 * (height[0] / height[side] - 1);
        if (std::fabs(differs) > 2) text += "; the heights differ by " + std::to_string(std::lround(differs)) + " %";
        text += ")";
        const char* note = text.c_str();
        std::printf("against %s:\n", peers[side]);
        std::printf("  layout:        ours %8.2f ms   peer %8.2f ms   ratio %.2f%s\n", layout[0], layout[side],
                    layout[0] / layout[side], note);
        std::printf("  paint:         ours %8.2f ms   peer %8.2f ms   ratio %.2f%s\n", paint[0], paint[side],
                    paint[0] / paint[side], note);
        std::printf("  layout+paint:  ours %8.2f ms   peer %8.2f ms   ratio %.2f%s%s\n", ours, side == 1 ? shaped : peer,
                    ours / (side == 1 ? shaped : peer), note, side == 2 ? " (target <= 1.0)" : "");
    }
    std::printf("relayout of one paragraph: %.3f ms (target < 1 ms)\n", relayout);
    std::printf("one recipe (4 RVF loads + compose + layout + first paint): %.3f ms (target < 5 ms)\n", recipe);
    std::printf("10 MB paragraph without a break opportunity: %.1f ms, %zu lines\n", hugeText, hugeLines);
    std::printf("100,000-item paragraph: %.1f ms, %zu lines\n", manyItems, manyLines);
    std::printf("resize steps of a 1 MB document (%zu paragraphs), 800 -> 600 -> 800 by 10 px; peer: QTextDocument "
                "without shaping or kerning; min / median / max ms:\n",
                megabyte.size());
    std::printf("  to the end of painting one 800 x 600 view (ours lays out what the view shows, the peer what its "
                "drawing needs: no ratio, the work differs):\n");
    double slowestStep = 0;
    for (int where = 0; where < 2; ++where) {
        const Spread o = SpreadOf(resize.Ours[where]), p = SpreadOf(resize.Peer[where]);
        slowestStep = std::max(slowestStep, resize.OursCpuMax[where]);
        std::printf("    view at the %s: ours %6.2f / %6.2f / %6.2f (processor clock: the slowest %.2f)   peer %6.2f / "
                    "%6.2f / %6.2f (%zu steps)\n",
                    where ? "middle" : "start ", o.Min, o.Median, o.Max, resize.OursCpuMax[where], p.Min, p.Median,
                    p.Max, resize.Ours[where].size());
    }
    std::printf("  the same step to a whole layout on both sides (the view painted, then every paragraph laid out):\n");
    for (int where = 0; where < 2; ++where) {
        const Spread o = SpreadOf(resize.OursFull[where]), p = SpreadOf(resize.PeerFull[where]);
        std::printf("    view at the %s: ours %6.2f / %6.2f / %6.2f   peer %6.2f / %6.2f / %6.2f   median ratio %.2f\n",
                    where ? "middle" : "start ", o.Min, o.Median, o.Max, p.Min, p.Median, p.Max, o.Median / p.Median);
    }
    std::printf("  document height after the steps (width 800): ours %.0f px, peer %.0f px (ours %+.1f %%)\n",
                resize.OursHeight, resize.PeerHeight, 100 * (resize.OursHeight / resize.PeerHeight - 1));
    std::printf("  target: every step of ours < 16 ms, held to on the processor clock (the wall clock also counts "
                "waiting for a shared machine)\n");
    std::printf("  settling the rest after the last step (last run): %d slices of 4 ms, %.1f ms in all, the longest %.2f ms "
                "(one full layout: %.1f ms)\n",
                resize.SettleSlices, resize.SettleTotal, resize.SettleLongest, resize.FullLayout);
    const bool ok = ours <= peer && relayout < 1.0 && recipe < 5.0 && slowestStep < 16.0;
    std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
