/*
 * Shows a form that turns the user's choices into a print request and points the given printer at
 * the chosen target. The constructor fills the controls from the initial request and the printer's
 * current state, then connects the signals; from there the controls themselves hold the choices,
 * and Request() reads them back when asked. OK runs accept(), which changes the printer through
 * RVSelectPrinter and closes the form once that succeeds, while Cancel leaves the printer as it
 * was. The page range, copies and collation are not set on the printer here: they travel in the
 * request.
 */
#include "richtext/controls/qt/print/RVPrintDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"

namespace brimlow {

TRVPrintDialog::TRVPrintDialog(QPrinter& printer, const TRVPrintRequest& initial, QWidget* parent)
    : QDialog(parent), FPrinter(printer), FRequest(initial) {
    setObjectName(QStringLiteral("PrintDialog"));
    setWindowTitle(QStringLiteral("Печать"));
    // Puts the bounds in order before anything uses them, because std::clamp below needs a lower
    // bound no greater than the upper one. Bounds of 0 and 0 become 1 and 1.
    FRequest.MinPage = std::max(1, initial.MinPage);
    FRequest.MaxPage = std::max(FRequest.MinPage, initial.MaxPage);
    auto* layout = new QVBoxLayout(this);

    auto* printerBox = new QGroupBox(QStringLiteral("Принтер"), this);
    auto* printerForm = new QFormLayout(printerBox);
    Printer = new QComboBox(printerBox);
    Printer->setObjectName(QStringLiteral("Printer"));
    Printer->addItems(RVPrinterNames());
    // findText gives -1 for a printer that is no longer listed. Entry 0 then stands in, and it
    // exists even without system printers because RVPrinterNames appends "PDF".
    const int current = Printer->findText(RVSelectedPrinterName(printer));
    Printer->setCurrentIndex(current >= 0 ? current : 0);
    printerForm->addRow(QStringLiteral("Имя:"), Printer);
    auto* fileRow = new QHBoxLayout;
    FileName = new QLineEdit(printerBox);
    FileName->setObjectName(QStringLiteral("FileName"));
    if (printer.outputFormat() == QPrinter::PdfFormat) FileName->setText(printer.outputFileName());
    BrowseButton = new QPushButton(QStringLiteral("Обзор..."), printerBox);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    fileRow->addWidget(FileName);
    fileRow->addWidget(BrowseButton);
    printerForm->addRow(QStringLiteral("Файл PDF:"), fileRow);
    layout->addWidget(printerBox);

    auto* rangeBox = new QGroupBox(QStringLiteral("Печатать"), this);
    auto* rangeLayout = new QVBoxLayout(rangeBox);
    AllPages = new QRadioButton(QStringLiteral("Все страницы"), rangeBox);
    AllPages->setObjectName(QStringLiteral("AllPages"));
    PageRange = new QRadioButton(QStringLiteral("Страницы"), rangeBox);
    PageRange->setObjectName(QStringLiteral("PageRange"));
    FromPage = new QSpinBox(rangeBox);
    FromPage->setObjectName(QStringLiteral("FromPage"));
    ToPage = new QSpinBox(rangeBox);
    ToPage->setObjectName(QStringLiteral("ToPage"));
    for (QSpinBox* box : {FromPage, ToPage}) box->setRange(FRequest.MinPage, FRequest.MaxPage);
    // A page outside the bounds moves to the nearest one: with pages 1 to 10, an initial 15
    // becomes 10.
    FromPage->setValue(std::clamp(initial.FromPage, FRequest.MinPage, FRequest.MaxPage));
    ToPage->setValue(std::clamp(initial.ToPage, FRequest.MinPage, FRequest.MaxPage));
    (initial.AllPages ? AllPages : PageRange)->setChecked(true);
    auto* pagesRow = new QHBoxLayout;
    pagesRow->addWidget(PageRange);
    pagesRow->addWidget(new QLabel(QStringLiteral("с"), rangeBox));
    pagesRow->addWidget(FromPage);
    pagesRow->addWidget(new QLabel(QStringLiteral("по"), rangeBox));
    pagesRow->addWidget(ToPage);
    rangeLayout->addWidget(AllPages);
    rangeLayout->addLayout(pagesRow);
    layout->addWidget(rangeBox);

    auto* copiesBox = new QGroupBox(QStringLiteral("Копии"), this);
    auto* copiesForm = new QFormLayout(copiesBox);
    Copies = new QSpinBox(copiesBox);
    Copies->setObjectName(QStringLiteral("Copies"));
    Copies->setRange(1, kMaxCopies);
    Copies->setValue(std::clamp(initial.Copies, 1, kMaxCopies));
    copiesForm->addRow(QStringLiteral("Число копий:"), Copies);
    Collate = new QCheckBox(QStringLiteral("Разобрать по копиям"), copiesBox);
    Collate->setObjectName(QStringLiteral("Collate"));
    Collate->setChecked(initial.Collate);
    copiesForm->addRow(Collate);
    layout->addWidget(copiesBox);

    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    OkButton->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // The signals are connected after the initial values are set. Connected earlier, filling
    // FromPage and ToPage would check PageRange and could override initial.AllPages.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Printer, &QComboBox::currentIndexChanged, this, [this] { PrinterChanged(); });
    connect(BrowseButton, &QPushButton::clicked, this, [this] { Browse(); });
    // Typing a page number chooses the range.
    for (QSpinBox* box : {FromPage, ToPage})
        connect(box, &QSpinBox::valueChanged, this, [this] { PageRange->setChecked(true); });
    // The printer was selected before its signal was connected, so the enabled state of the file
    // controls has to be set once by hand.
    PrinterChanged();
}

// Disabling the field keeps its text, so a user who switches to another printer and back to "PDF"
// finds the file name still there.
void TRVPrintDialog::PrinterChanged() {
    const bool pdf = Printer->currentText() == kRVPdfPrinterName;
    FileName->setEnabled(pdf);
    BrowseButton->setEnabled(pdf);
}

// The save dialog starts from the name already typed, and cancelling it leaves that name
// untouched.
void TRVPrintDialog::Browse() {
    TFileDialog dialog;
    dialog.Kind = TFileDialog::TKind::Save;
    dialog.Filter = u"Документы PDF (*.pdf)|*.pdf|Все файлы (*.*)|*.*";
    dialog.FileName = FromQString(FileName->text());
    dialog.OverwritePrompt = true;
    if (dialog.Execute(this)) FileName->setText(ToQString(dialog.FileName));
}

// Starting from FRequest carries the corrected MinPage and MaxPage through, since no control edits
// them.
TRVPrintRequest TRVPrintDialog::Request() const {
    TRVPrintRequest r = FRequest;
    r.AllPages = AllPages->isChecked();
    // Pages entered in reverse are swapped: from 8 to 3 gives 3 to 8. The range is filled in even
    // when AllPages is checked.
    r.FromPage = std::min(FromPage->value(), ToPage->value());
    r.ToPage = std::max(FromPage->value(), ToPage->value());
    r.Copies = Copies->value();
    r.Collate = Collate->isChecked();
    return r;
}

void TRVPrintDialog::accept() {
    const QString name = Printer->currentText();
    QString file = FileName->text().trimmed();
    // A PDF name without a suffix gets one, so "report" becomes "report.pdf" while "report.txt"
    // stays as typed. Only the local copy changes, not the text in the field.
    if (name == kRVPdfPrinterName && !file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    // Tested before RVSelectPrinter, which also refuses an empty PDF name, so that the user is
    // told about the file and not about an unavailable printer.
    if (name == kRVPdfPrinterName && file.isEmpty()) {
        ShowError(u"Укажите файл, в который печатать PDF.");
        return;
    }
    // A system printer can disappear after the list was filled. The printer is then unchanged and
    // the dialog stays open for another choice.
    if (!RVSelectPrinter(FPrinter, name, file)) {
        ShowError(u"Принтер \"" + FromQString(name) + u"\" недоступен.");
        return;
    }
    QDialog::accept();
}

} // namespace brimlow
