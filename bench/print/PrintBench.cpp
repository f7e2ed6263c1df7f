// Paginates and prints to PDF (QPrinter, A4, 20 mm margins) a long document of mixed styles with 20
// pictures (about 100 pages), beside QTextDocument::print of the same content to a PDF with the same paper
// and margins, in the same run. Each figure is the best of several runs, ours and the peer's taking
// turns; ours covers copying the source, laying it out, paginating and drawing every page.
//
// Target: at least as fast as QTextDocument::print. Exit code 1 when missed.
//
// Usage: print [paragraphs] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"
#include "testing/MixedDocumentFixture.h"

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
    const int paragraphs = argc > 1 ? std::max(testing::kPictures * 2, std::atoi(argv[1])) : 1500;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::vector<testing::Para> text = testing::MakeText(paragraphs);
    std::vector<QByteArray> pngs;
    for (int i = 0; i < testing::kPictures; ++i) pngs.push_back(testing::MakePng(i));
    TRVStyle style;
    testing::SetUpStyles(style);
    TRVRootData doc(&style);
    testing::BuildOurs(doc, text, pngs);
    TSource source(doc);
    const QString oursFile = QDir::temp().filePath(QStringLiteral("brimlow-print-bench-ours.pdf"));
    const QString peerFile = QDir::temp().filePath(QStringLiteral("brimlow-print-bench-peer.pdf"));

    double ours = 1e30, peer = 1e30;
    int oursPages = 0, peerPages = -1;
    for (int r = 0; r < runs; ++r) {
        {
            QPrinter printer(QPrinter::HighResolution);
            SetUpPrinter(printer, oursFile);
            TRVQtPrintDevice device(printer, TRVQtTextMeasurer::Shared());
            TRVPrint print(TRVQtTextMeasurer::Shared(), device);
            print.AssignSource(&source);
            const auto t0 = Clock::now();
            oursPages = print.FormatPages({TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents,
                                           TRVDisplayOption::rvdoBullets});
            if (!print.Print(u"Рецепт", 1, false)) {
                std::printf("printing failed\n");
                return 2;
            }
            ours = std::min(ours, Ms(t0, Clock::now()));
        }
        {
            QTextDocument peerDoc;
            testing::BuildPeer(peerDoc, text, pngs);
            QPrinter printer(QPrinter::HighResolution);
            SetUpPrinter(printer, peerFile);
            const auto t0 = Clock::now();
            peerDoc.print(&printer);
            peer = std::min(peer, Ms(t0, Clock::now()));
        }
    }
    // The peer's page count as a PDF reader sees it (pdfinfo from poppler-utils, when installed).
    {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {peerFile});
        if (info.waitForFinished(30000)) {
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
            if (m.hasMatch()) peerPages = m.captured(1).toInt();
        }
    }
    QFile::remove(oursFile);
    QFile::remove(peerFile);
    std::printf("document: %d paragraphs, %d items, %d pictures; A4, 20 mm margins\n", paragraphs, doc.ItemCount(),
                testing::kPictures);
    std::printf("pages: ours %d, QTextDocument %d\n", oursPages, peerPages);
    std::printf("paginate + print to PDF: ours %8.2f ms   QTextDocument::print %8.2f ms   ratio %.2f (target <= 1.0)\n",
                ours, peer, ours / peer);
    const bool ok = ours <= peer;
    std::printf("%s\n", ok ? "target met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
