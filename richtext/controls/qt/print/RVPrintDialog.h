// The print dialog: the printer (the system's printers, then "PDF", which writes to a file the user
// names), every page or a range of pages, the number of copies and whether they are collated. It fills
// a TRVPrintRequest that RVPrintRequested carries out; on OK it points the printer at the chosen one
// (refusing, and staying open, when PDF has no file). There is no print-to-file option: the PDF printer
// is the way to a file.
#pragma once

#include <QDialog>

#include "richtext/controls/core/print/RVPrint.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace brimlow {

class TRVPrintDialog : public QDialog {
public:
    static constexpr int kMaxCopies = 999;

    // Starts from initial (its range of pages, its choices) and the printer's current selection.
    // Requires: printer outlives the dialog.
    TRVPrintDialog(QPrinter& printer, const TRVPrintRequest& initial, QWidget* parent = nullptr);
    // What the user chose (meaningful after OK).
    TRVPrintRequest Request() const;

    // Selects the printer (and says why not, staying open, when it cannot).
    void accept() override;

    QComboBox* Printer;
    QLineEdit* FileName;       // the PDF file; enabled for "PDF" only
    QPushButton* BrowseButton; // chooses the PDF file with the save dialog
    QRadioButton* AllPages;
    QRadioButton* PageRange;
    QSpinBox* FromPage;
    QSpinBox* ToPage;
    QSpinBox* Copies;
    QCheckBox* Collate;
    QPushButton* OkButton;

private:
    void PrinterChanged();
    void Browse();

    QPrinter& FPrinter;
    TRVPrintRequest FRequest;
};

} // namespace brimlow
