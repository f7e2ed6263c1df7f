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
#include "platform/zidoduvez/core/RVFormatter.h"
#include "platform/zidoduvez/core/RVPainter.h"
#include "platform/zidoduvez/qt/RVQtCanvas.h"
#include "richtext/model/RVGraphicItem.h"
#include "testing/RecipeFixture.h"

using namespace brimlow;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

constexpr int kWidth = 800, kHeight = 600, kPictures = 20;

struct Run {
    int Style;
    std::u16string Text;
};
struct Para {
    int ParaStyle;
    std::vector<Run> Runs;
    int Picture = -1; // a picture at the end of the paragraph
};

// Text styles: 0 body 10 pt, 1 bold 12 pt, 2 italic 10 pt, 3 dark red 11 pt, 4 link. Paragraph styles:
// 0 left, 1 justified, 2 centred.
struct StyleSpec {
    int Size;
    bool Bold, Italic;
    TColor Color;
};
const StyleSpec kStyles[] = {{10, false, false, clBlack}, {12, true, false, clBlack}, {10, false, true, 0x333333},
                             {11, false, false, 0x000080}, {10, false, false, clBlue}};

std::vector<Para> MakeText(int paragraphs) {
    static const char16_t* const kWords[] = {u"соль", u"перец", u"мука", u"масло", u"сахар", u"яйца", u"молоко",
                                             u"вода", u"лук", u"чеснок", u"обжарить", u"варить", u"минут",
                                             u"до", u"готовности", u"на", u"медленном", u"огне", u"tomato", u"basil"};
    std::vector<Para> text;
    unsigned seed = 12345;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < paragraphs; ++i) {
        Para p;
        p.ParaStyle = static_cast<int>(next(3));
        const int runs = 2 + static_cast<int>(next(3));
        for (int r = 0; r < runs; ++r) {
            Run run;
            run.Style = r == 0 ? 1 : static_cast<int>(next(5));
            const int words = 4 + static_cast<int>(next(16));
            for (int w = 0; w < words; ++w) run.Text += std::u16string(kWords[next(20)]) + u" ";
            p.Runs.push_back(std::move(run));
        }
        if (i % (paragraphs / kPictures) == paragraphs / kPictures / 2) p.Picture = i % kPictures;
        text.push_back(std::move(p));
    }
    return text;
}

QByteArray MakePng(int n) {
    QImage image(200 + n * 5, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7 + n * 13) & 255, (y * 5) & 255, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void SetUpStyles(TRVStyle& style) {
    while (style.TextStyles().Count() < 5) style.AddTextStyle();
    for (int i = 0; i < 5; ++i) {
        TFontInfo& f = style.TextStyles().Items(i);
        f.SetFontName(u"DejaVu Sans");
        f.SetSize(kStyles[i].Size);
        TFontStyles st;
        if (kStyles[i].Bold) st.Include(TFontStyle::fsBold);
        if (kStyles[i].Italic) st.Include(TFontStyle::fsItalic);
        f.SetStyle(st);
        f.SetColor(kStyles[i].Color);
    }
    style.TextStyles().Items(4).SetJump(true);
    while (style.ParaStyles().Count() < 3) style.ParaStyles().Add();
    style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
    style.ParaStyles().Items(1).SetAlignment(TRVAlignment::rvaJustify);
    style.ParaStyles().Items(2).SetAlignment(TRVAlignment::rvaCenter);
}

void BuildOurs(TRVRootData& doc, const std::vector<Para>& text, const std::vector<QByteArray>& pngs) {
    for (const Para& p : text) {
        for (size_t r = 0; r < p.Runs.size(); ++r) doc.AddNL(p.Runs[r].Text, p.Runs[r].Style, r == 0 ? p.ParaStyle : -1);
        if (p.Picture >= 0) {
            auto png = std::make_unique<TPngImage>();
            const QByteArray& b = pngs[static_cast<size_t>(p.Picture)];
            png->LoadFromBytes(std::string_view(b.constData(), static_cast<size_t>(b.size())));
            auto item = std::make_unique<TRVGraphicItemInfo>(&doc, std::move(png), TRVVAlign::rvvaBaseline);
            item->ParaNo = -1;
            doc.AddItemR({}, std::move(item));
        }
    }
}

void BuildPeer(QTextDocument& doc, const std::vector<Para>& text, const std::vector<QByteArray>& pngs) {
    doc.setUndoRedoEnabled(false);
    doc.setDocumentMargin(5);
    for (int i = 0; i < kPictures; ++i)
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("img%1").arg(i)),
                        QImage::fromData(pngs[static_cast<size_t>(i)], "PNG"));
    QTextCharFormat formats[5];
    for (int i = 0; i < 5; ++i) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(kStyles[i].Size);
        f.setBold(kStyles[i].Bold);
        f.setItalic(kStyles[i].Italic);
        formats[i].setFont(f);
        formats[i].setForeground(RVQColor(kStyles[i].Color));
    }
    QTextBlockFormat blocks[3];
    blocks[0].setAlignment(Qt::AlignLeft);
    blocks[1].setAlignment(Qt::AlignJustify);
    blocks[2].setAlignment(Qt::AlignHCenter);
    QTextCursor cursor(&doc);
    bool first = true;
    for (const Para& p : text) {
        if (first) cursor.setBlockFormat(blocks[p.ParaStyle]);
        else cursor.insertBlock(blocks[p.ParaStyle]);
        first = false;
        for (const Run& r : p.Runs)
            cursor.insertText(QString::fromStdU16String(r.Text), formats[r.Style]);
        if (p.Picture >= 0) cursor.insertImage(QStringLiteral("img%1").arg(p.Picture));
    }
}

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
