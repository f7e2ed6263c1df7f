// Lays out and paints a 10,000-paragraph document in mixed styles with 20 pictures at width 800, beside
// the same text in Qt's QTextDocument (setTextWidth, documentLayout()->documentSize(), drawContents into
// a QImage), in the same run; then lays out again after one paragraph changed; then composes one recipe
// the way the book window shows it (four RVF loads, composition, layout, first paint of 800 x 600).
// Painting covers the whole document for both, in bands of 800 x 600 pixels drawn into one image.
// Every figure is the best of several runs, ours and the peer's taking turns.
//
// Targets: full layout and paint at most 1.0x QTextDocument's time; one-paragraph relayout under 1 ms;
// composing and showing one recipe under 5 ms. Exit code 1 when one is missed.
//
// Usage: view_layout [paragraphs] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

using namespace brimlow;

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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int paragraphs = argc > 1 ? std::max(kPictures * 2, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::vector<Para> text = MakeText(paragraphs);
    std::vector<QByteArray> pngs;
    for (int i = 0; i < kPictures; ++i) pngs.push_back(MakePng(i));

    TRVStyle style;
    SetUpStyles(style);
    TRVRootData doc(&style);
    BuildOurs(doc, text, pngs);
    TRVFormatter formatter(doc, TRVQtTextMeasurer::Shared());
    QImage band(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);

    double oursLayout = 1e30, oursPaint = 1e30, peerLayout = 1e30, peerPaint = 1e30;
    double oursHeight = 0, peerHeight = 0;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        formatter.Format(kWidth);
        auto t1 = Clock::now();
        PaintOurs(formatter, band);
        auto t2 = Clock::now();
        oursLayout = std::min(oursLayout, Ms(t0, t1));
        oursPaint = std::min(oursPaint, Ms(t1, t2));
        oursHeight = doc.DocumentHeight;

        QTextDocument peer;
        BuildPeer(peer, text, pngs);
        t0 = Clock::now();
        peer.setTextWidth(kWidth);
        peerHeight = peer.documentLayout()->documentSize().height();
        t1 = Clock::now();
        PaintPeer(peer, band);
        t2 = Clock::now();
        peerLayout = std::min(peerLayout, Ms(t0, t1));
        peerPaint = std::min(peerPaint, Ms(t1, t2));
    }

    // One paragraph changes in the middle.
    double relayout = 1e30;
    const int middle = doc.Paragraphs[doc.Paragraphs.size() / 2].FirstItemNo;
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

    const double ours = oursLayout + oursPaint, peer = peerLayout + peerPaint;
    std::printf("document: %d paragraphs, %d items, %d pictures, width %d\n", paragraphs, doc.ItemCount(), kPictures,
                kWidth);
    std::printf("height: ours %.0f px, QTextDocument %.0f px\n", oursHeight, peerHeight);
    std::printf("layout:        ours %8.2f ms   QTextDocument %8.2f ms   ratio %.2f\n", oursLayout, peerLayout,
                oursLayout / peerLayout);
    std::printf("paint:         ours %8.2f ms   QTextDocument %8.2f ms   ratio %.2f\n", oursPaint, peerPaint,
                oursPaint / peerPaint);
    std::printf("layout+paint:  ours %8.2f ms   QTextDocument %8.2f ms   ratio %.2f (target <= 1.0)\n", ours, peer,
                ours / peer);
    std::printf("relayout of one paragraph: %.3f ms (target < 1 ms)\n", relayout);
    std::printf("one recipe (4 RVF loads + compose + layout + first paint): %.3f ms (target < 5 ms)\n", recipe);
    std::printf("10 MB paragraph without a break opportunity: %.1f ms, %zu lines\n", hugeText, hugeLines);
    std::printf("100,000-item paragraph: %.1f ms, %zu lines\n", manyItems, manyLines);
    const bool ok = ours <= peer && relayout < 1.0 && recipe < 5.0;
    std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
