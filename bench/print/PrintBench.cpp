// Paginates and prints to PDF (QPrinter, A4, 20 mm margins) a long document of mixed styles with 20
// pictures, links, tables with links in their cells and bulleted lists (about 100 pages;
// testing/MixedDocumentFixture.h), beside QTextDocument::print of the same content to a PDF with the same paper
// and margins, in the same run. Ours measures text by adding up character advances, without shaping or
// kerning; QTextDocument as its users get it shapes and kerns, which is more work. So the peer prints
// twice: as it comes (its ratio says that ours does less) and with its fonts set to no kerning, no
// hinting and PreferNoShaping, the same measuring as ours where the font allows (the like-for-like
// ratio, which the target holds to). The page counts of all three are printed (the peers' as pdfinfo
// reads their files). Each figure is the median of several runs (with the least and greatest), ours and the peers taking turns (the
// order changing from run to run); ours covers copying the source, laying it out, paginating and
// drawing every page.
//
// Target: at least as fast as QTextDocument::print without shaping or kerning. Exit code 1 when missed.
//
// Usage: print [paragraphs] [runs] | print --quick (300 paragraphs, 2 runs)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"
#include "testing/MixedDocumentFixture.h"
#include "testing/Spread.h"

using namespace brimlow;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct TSource : IRVPrintSource {
    explicit TSource(TRVRootData& doc) : Doc(doc) {}
    TCustomRVFormattedData& PrintData() override { return Doc; }
    TColor PrintColor() const override { return clWhite; }
    TRVRootData& Doc;
};

// A4 without printer margins: ours sets its own 20 mm margins, and QTextDocument::print lays a document
// without a page size out with 2 cm margins of its own inside the printer's page.
void SetUpPrinter(QPrinter& printer, const QString& file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = argc > 1 && QByteArray(argv[1]) == "--quick";
    const int paragraphs = quick ? 300 : argc > 1 ? std::max(testing::kPictures * 2, std::atoi(argv[1])) : 1500;
    const int runs = quick ? 2 : argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::vector<testing::Para> text = testing::MakeText(paragraphs);
    std::vector<QByteArray> pngs;
    for (int i = 0; i < testing::kPictures; ++i) pngs.push_back(testing::MakePng(i));
    TRVStyle style;
    testing::SetUpStyles(style);
    TRVRootData doc(&style);
    testing::BuildOurs(doc, text, pngs);
    TSource source(doc);
    // [0] ours, [1] QTextDocument as it comes, [2] QTextDocument without shaping or kerning.
    const QString files[3] = {QDir::temp().filePath(QStringLiteral("brimlow-print-bench-ours.pdf")),
                              QDir::temp().filePath(QStringLiteral("brimlow-print-bench-peer.pdf")),
                              QDir::temp().filePath(QStringLiteral("brimlow-print-bench-peer-unshaped.pdf"))};
    std::vector<double> times[3];
    int pages[3] = {0, -1, -1};
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < 3; ++k) {
            const int side = (k + r) % 3;
            QPrinter printer(QPrinter::HighResolution);
            SetUpPrinter(printer, files[side]);
            if (side == 0) {
                TRVQtPrintDevice device(printer, TRVQtTextMeasurer::Shared());
                TRVPrint print(TRVQtTextMeasurer::Shared(), device);
                print.AssignSource(&source);
                const auto t0 = Clock::now();
                pages[0] = print.FormatPages({TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents,
                                              TRVDisplayOption::rvdoBullets});
                if (!print.Print(u"Рецепт", 1, false)) {
                    std::printf("printing failed\n");
                    return 2;
                }
                times[0].push_back(Ms(t0, Clock::now()));
            } else {
                QTextDocument peerDoc;
                testing::BuildPeer(peerDoc, text, pngs, side == 2);
                const auto t0 = Clock::now();
                peerDoc.print(&printer);
                times[side].push_back(Ms(t0, Clock::now()));
            }
        }
    // The peers' page counts as a PDF reader sees them (pdfinfo from poppler-utils, when installed).
    for (int side = 1; side <= 2; ++side) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {files[side]});
        if (info.waitForFinished(30000)) {
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
            if (m.hasMatch()) pages[side] = m.captured(1).toInt();
        }
    }
    for (const QString& f : files) QFile::remove(f);
    std::printf("document: %d paragraphs, %d items, %d pictures, %d tables, bulleted lists, links; A4, 20 mm margins\n",
                paragraphs, doc.ItemCount(), testing::kPictures, testing::kTables);
    std::printf("pages: ours %d; QTextDocument %d, without shaping or kerning %d\n", pages[0], pages[1], pages[2]);
    // Beside each ratio: a page count more than 2 % off.
    const auto pagesNote = [&](int side) {
        if (pages[side] <= 0 || std::abs(pages[0] - pages[side]) * 50 <= pages[side]) return std::string();
        return "; the page counts differ by " + std::to_string(std::lround(100.0 * (pages[0] - pages[side]) / pages[side])) +
               " %";
    };
    double best[3];
    for (int side = 0; side < 3; ++side) {
        const testing::Spread spread = testing::SpreadOf(times[side]);
        best[side] = spread.Median;
        std::printf("%s: least / median / greatest %.2f / %.2f / %.2f ms\n",
                    side == 0 ? "ours" : side == 1 ? "QTextDocument::print" : "QTextDocument::print without shaping or kerning",
                    spread.Min, spread.Median, spread.Max);
    }
    std::printf("paginate + print to PDF: ours %8.2f ms   QTextDocument::print %8.2f ms   ratio %.2f (ours does less: no "
                "shaping or kerning%s)\n",
                best[0], best[1], best[0] / best[1], pagesNote(1).c_str());
    std::printf("paginate + print to PDF: ours %8.2f ms   QTextDocument::print without shaping or kerning %8.2f ms   "
                "ratio %.2f (the same measuring%s; target <= 1.0)\n",
                best[0], best[2], best[0] / best[2], pagesNote(2).c_str());
    const bool ok = best[0] <= best[2];
    std::printf("%s\n", ok ? "target met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
