// The print device over a QPrinter: the application's printer, or a PDF file (Qt's PDF output). Pages
// are drawn with the Qt canvas through a painter scaled from 96-ppi pixels to the printer's resolution,
// with (0, 0) at the paper's corner; the job's title becomes the document name (a PDF's Title).
#pragma once

#include <memory>

#include <QPainter>
#include <QPrinter>
#include <QStringList>

#include "richtext/controls/core/print/RVPrintDevice.h"

namespace brimlow {

class TRVPictureCache;
class TRVQtCanvas;
class TRVQtTextMeasurer;

class TRVQtPrintDevice : public IRVPrintDevice {
public:
    // Requires: printer and measurer outlive the device.
    TRVQtPrintDevice(QPrinter& printer, TRVQtTextMeasurer& measurer);
    ~TRVQtPrintDevice() override;
    TRVQtPrintDevice(const TRVQtPrintDevice&) = delete;
    TRVQtPrintDevice& operator=(const TRVQtPrintDevice&) = delete;

    QPrinter& Printer() const { return FPrinter; }

    TRVPaperSize Paper() const override;
    bool BeginJob(StringView title) override;
    TCanvas* BeginPage() override;
    bool EndPage() override;
    bool EndJob() override;
    void AbortJob() override;

private:
    QPrinter& FPrinter;
    TRVQtTextMeasurer& FMeasurer;
    QPainter FPainter;
    std::unique_ptr<TRVPictureCache> FPictures;
    std::unique_ptr<TRVQtCanvas> FCanvas;
    int FPagesBegun = 0;
};

// The application's one printer, shared by printing, printer setup and the preview (A4 unless changed).
QPrinter& RVApplicationPrinter();
// The print device over the application's printer.
TRVQtPrintDevice& RVApplicationPrintDevice();

// The printer that writes PDF files, listed after the system's printers.
inline const QString kRVPdfPrinterName = QStringLiteral("PDF");
// The printers a user may choose: the system's, then "PDF".
QStringList RVPrinterNames();
// Points the printer at the named one: "PDF" writes to pdfFile (which the user chose; required), a
// system printer prints there. False, with the printer unchanged, for an unknown name or no PDF file.
bool RVSelectPrinter(QPrinter& printer, const QString& name, const QString& pdfFile = QString());
// The name of the printer the printer prints to ("PDF" for PDF output).
QString RVSelectedPrinterName(const QPrinter& printer);

} // namespace brimlow
