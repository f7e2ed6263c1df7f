// Builds 100,000 paragraphs of text in 20 text styles into a document of our model and normalises it
// (every paragraph is added as two runs, which normalisation joins), then builds the same text into
// Qt's QTextDocument through a QTextCursor as a peer. Prints items per second and heap bytes per item
// (in-use heap measured with mallinfo2, so both sides are counted the same way).
//
// Usage: document_build [paragraphs]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

using namespace brimlow;

namespace {

// Both builders pick style i % 20 for paragraph i, so the two documents change style at the same
// places.
constexpr int kStyles = 20;
using Clock = std::chrono::steady_clock;

size_t HeapInUse() { return mallinfo2().uordblks; }
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The two runs of paragraph i: a lead and the rest of a recipe-like line.
std::vector<std::u16string> MakeRuns(int paragraphs) {
    static const char16_t* const kWords[] = {u"Соль", u"перец", u"мука", u"масло", u"сахар", u"яйца",
                                             u"молоко", u"вода", u"лук", u"чеснок"};
    std::vector<std::u16string> runs;
    // The cast comes before the doubling, so the product is worked out in size_t and not in int.
    runs.reserve(static_cast<size_t>(paragraphs) * 2);
    for (int i = 0; i < paragraphs; ++i) {
        std::u16string lead = u"Шаг " + Utf8ToUtf16(std::to_string(i + 1)) + u": ";
        std::u16string rest;
        // Steps of 3 modulo 10 give six different words per paragraph: i = 0 takes indices 0, 3,
        // 6, 9, 2, 5.
        for (int w = 0; w < 6; ++w) rest += std::u16string(kWords[(i + w * 3) % 10]) + u" ";
        rest += u"по вкусу.";
        // Paragraph i ends up at runs[2 * i] and runs[2 * i + 1]; both builders index by this
        // layout, so the push order matters.
        runs.push_back(std::move(lead));
        runs.push_back(std::move(rest));
    }
    return runs;
}

struct Result {
    double BuildSeconds = 0;
    double NormaliseSeconds = 0;
    size_t Bytes = 0;
    long Items = 0;
};

Result BuildOurs(const std::vector<std::u16string>& runs, int paragraphs) {
    Result r;
    const size_t heap0 = HeapInUse();
    // Declared before doc, which is given the raw pointer, so the styles are destroyed after the
    // document.
    auto style = std::make_unique<TRVStyle>();
    while (style->TextStyles().Count() < kStyles) style->TextStyles().Add();
    auto doc = std::make_unique<TRVRootData>(style.get());
    // Taken once the styles and the empty document exist, so Bytes holds only what adding and
    // normalising the text leaves allocated.
    const size_t heap1 = HeapInUse();
    const auto t0 = Clock::now();
    for (int i = 0; i < paragraphs; ++i) {
        const int s = i % kStyles;
        doc->AddNL(runs[2 * static_cast<size_t>(i)], s, i % 2);
        // -1 continues the paragraph that the lead opened with i % 2. Both runs share style s,
        // which lets normalisation join them.
        doc->AddNL(runs[2 * static_cast<size_t>(i) + 1], s, -1);
    }
    const auto t1 = Clock::now();
    doc->MassSimpleConcateAll();
    const auto t2 = Clock::now();
    malloc_trim(0);
    r.BuildSeconds = Seconds(t0, t1);
    r.NormaliseSeconds = Seconds(t1, t2);
    r.Bytes = HeapInUse() - heap1;
    r.Items = doc->ItemCount();
    // Two runs per paragraph must have become one item; a mismatch is only reported, and the
    // figures are still returned.
    if (r.Items != paragraphs) std::fprintf(stderr, "unexpected item count %ld\n", r.Items);
    (void)heap0;
    return r;
}

// NormaliseSeconds stays 0 here, as there is no separate joining step to time.
Result BuildQt(const std::vector<std::u16string>& runs, int paragraphs) {
    Result r;
    std::vector<QTextCharFormat> formats(kStyles);
    for (int s = 0; s < kStyles; ++s) {
        formats[static_cast<size_t>(s)].setFontFamilies({QStringLiteral("Arial")});
        formats[static_cast<size_t>(s)].setFontPointSize(10 + s % 5);
        formats[static_cast<size_t>(s)].setFontWeight(s % 2 ? QFont::Bold : QFont::Normal);
    }
    QTextBlockFormat centered;
    centered.setAlignment(Qt::AlignHCenter);
    const QTextBlockFormat plain;
    // The formats already exist and stay out of the count, while the document object itself is
    // included.
    const size_t heap1 = HeapInUse();
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false); // the peer at its leanest: our model keeps no undo either
    const auto t0 = Clock::now();
    {
        QTextCursor cursor(doc.get());
        for (int i = 0; i < paragraphs; ++i) {
            // A new QTextDocument already holds one empty block, which paragraph 0 fills;
            // inserting one for it too would make blockCount one too high.
            if (i > 0) cursor.insertBlock(i % 2 ? centered : plain);
            const QTextCharFormat& f = formats[static_cast<size_t>(i % kStyles)];
            for (int k = 0; k < 2; ++k) {
                const std::u16string& run = runs[2 * static_cast<size_t>(i) + static_cast<size_t>(k)];
                // QChar and char16_t are both 16 bits wide. The QString copies the run, and that
                // copy falls within the timed span.
                cursor.insertText(QString(reinterpret_cast<const QChar*>(run.data()), static_cast<qsizetype>(run.size())), f);
            }
        }
    }
    const auto t1 = Clock::now();
    malloc_trim(0);
    r.BuildSeconds = Seconds(t0, t1);
    r.Bytes = HeapInUse() - heap1;
    r.Items = doc->blockCount();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so the per-item divisions never see
    // zero paragraphs.
    const int paragraphs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const std::vector<std::u16string> runs = MakeRuns(paragraphs);
    const long added = 2L * paragraphs;

    const Result ours = BuildOurs(runs, paragraphs);
    const Result qt = BuildQt(runs, paragraphs);

    // Normalising counts towards our time, since the peer's build time covers all of its work.
    const double oursTotal = ours.BuildSeconds + ours.NormaliseSeconds;
    std::printf("paragraphs: %d in %d text styles, %ld runs added\n", paragraphs, kStyles, added);
    std::printf("model:         build %.3f s, normalise %.3f s, %.0f runs/s, %ld items, %.1f bytes/item\n",
                ours.BuildSeconds, ours.NormaliseSeconds, added / oursTotal, ours.Items,
                double(ours.Bytes) / double(ours.Items));
    std::printf("QTextDocument: build %.3f s, %.0f runs/s, %ld blocks, %.1f bytes/block\n", qt.BuildSeconds,
                added / qt.BuildSeconds, qt.Items, double(qt.Bytes) / double(qt.Items));
    const bool faster = oursTotal < qt.BuildSeconds;
    const bool smaller = double(ours.Bytes) / ours.Items < double(qt.Bytes) / qt.Items;
    std::printf("model is %s and %s than the peer\n", faster ? "faster" : "NOT faster", smaller ? "smaller" : "NOT smaller");
    // The exit code is 0 only when the model wins on both time and bytes per item; a tie counts as
    // a loss.
    return faster && smaller ? 0 : 1;
}
