/*
 * Runs print jobs on a QPrinter and chooses which printer or PDF file that QPrinter writes to. A
 * job is BeginJob, then BeginPage and EndPage for each page, then EndJob or AbortJob; an active
 * FPainter is what marks a job as running. The canvas given out by BeginPage belongs to the device
 * and is gone once the job ends. The functions at the end keep the shared printer and device and
 * translate between printer names and QPrinter settings.
 */
#include "richtext/controls/qt/print/RVQtPrintDevice.h"

#include <QPageLayout>
#include <QPrinterInfo>

#include "platform/gui/QtString.h"
#include "richtext/controls/qt/RVPictureCache.h"
#include "richtext/controls/qt/RVQtCanvas.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"

namespace brimlow {

TRVQtPrintDevice::TRVQtPrintDevice(QPrinter& printer, TRVQtTextMeasurer& measurer)
    : FPrinter(printer), FMeasurer(measurer) {}

// A job still running when the device goes away is cancelled, not finished.
TRVQtPrintDevice::~TRVQtPrintDevice() { AbortJob(); }

TRVPaperSize TRVQtPrintDevice::Paper() const {
    const QRectF full = FPrinter.pageLayout().fullRect(QPageLayout::Millimeter);
    return TRVPaperSize{full.width(), full.height()};
}

bool TRVQtPrintDevice::BeginJob(StringView title) {
    // Drops a job left open, since the one painter can serve a single job at a time.
    AbortJob();
    FPrinter.setDocName(ToQString(title));
    // Pages are drawn from the paper's corner; the margins are the page layout's own business.
    FPrinter.setFullPage(true);
    FPagesBegun = 0;
    if (!FPainter.begin(&FPrinter)) return false;
    FPictures = std::make_unique<TRVPictureCache>();
    FCanvas = std::make_unique<TRVQtCanvas>(FPainter, FMeasurer, *FPictures);
    return true;
}

TCanvas* TRVQtPrintDevice::BeginPage() {
    if (!FPainter.isActive()) return nullptr;
    // QPainter::begin has already opened the first page, so newPage is called from the second page
    // on. Calling it for the first would put out a blank sheet.
    if (FPagesBegun > 0 && !FPrinter.newPage()) return nullptr;
    ++FPagesBegun;
    // The painter keeps its transform from page to page, so without the reset the scales would
    // multiply. At 600 dpi the factor is 600 / 96 = 6.25.
    FPainter.resetTransform();
    const double scale = FPrinter.resolution() / 96.0;
    FPainter.scale(scale, scale);
    // Each page starts with default drawing tools, so nothing set on one page leaks into the next.
    FCanvas->Font = TCanvasFont{};
    FCanvas->Brush = TCanvasBrush{};
    FCanvas->Pen = TCanvasPen{};
    return FCanvas.get();
}

bool TRVQtPrintDevice::EndPage() { return FPainter.isActive(); }

bool TRVQtPrintDevice::EndJob() {
    if (!FPainter.isActive()) return false;
    // The canvas refers to the painter and the picture cache, so it goes first.
    FCanvas.reset();
    const bool ok = FPainter.end();
    FPictures.reset();
    return ok && FPrinter.printerState() != QPrinter::Error;
}

void TRVQtPrintDevice::AbortJob() {
    if (!FPainter.isActive()) return;
    // Aborting comes before end(), which would otherwise complete the job normally.
    FPrinter.abort();
    FCanvas.reset();
    FPainter.end();
    FPictures.reset();
}

QPrinter& RVApplicationPrinter() {
    // The printer is created on first use and never deleted, so it is still there when the static
    // device below is destroyed at exit and calls AbortJob.
    static QPrinter* printer = [] {
        auto* p = new QPrinter(QPrinter::HighResolution);
        p->setPageSize(QPageSize(QPageSize::A4));
        p->setPageOrientation(QPageLayout::Portrait);
        return p;
    }();
    return *printer;
}

TRVQtPrintDevice& RVApplicationPrintDevice() {
    static TRVQtPrintDevice device(RVApplicationPrinter(), TRVQtTextMeasurer::Shared());
    return device;
}

QStringList RVPrinterNames() {
    QStringList names = QPrinterInfo::availablePrinterNames();
    names.removeAll(kRVPdfPrinterName); // a system printer of that name is hidden behind ours
    names.append(kRVPdfPrinterName);
    return names;
}

bool RVSelectPrinter(QPrinter& printer, const QString& name, const QString& pdfFile) {
    if (name == kRVPdfPrinterName) {
        // Both refusals come before the first setter, which is what leaves the printer unchanged
        // on failure.
        if (pdfFile.isEmpty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
        return true;
    }
    if (!QPrinterInfo::availablePrinterNames().contains(name)) return false;
    // Clears the file name left by an earlier PDF choice, so that output goes to the printer and
    // not to a file.
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    return true;
}

QString RVSelectedPrinterName(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat ? kRVPdfPrinterName : printer.printerName();
}

} // namespace brimlow
