// The book window's printing: the composed view laid out on the application printer's pages, the print
// dialog, the preview window.
#include <QTabWidget>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmPreview.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/Dialogs.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/print/RVPrintDialog.h"
#include "richtext/controls/qt/print/RVPrintPreview.h"
#include "richtext/controls/qt/print/RVQtPrintDevice.h"

namespace brimlow {

namespace {

constexpr const char16_t* kPrintTitle = u"Рецепт";
constexpr TRVDisplayOptions kPrintedExtras{TRVDisplayOption::rvdoImages, TRVDisplayOption::rvdoComponents,
                                           TRVDisplayOption::rvdoBullets};

// False, with the reason shown, when the view could not be laid out on pages.
bool PagesReady(const TRVPrint& print) {
    if (print.PagesCount() > 0) return true;
    ShowError(print.ErrorText().empty() ? String(u"Нечего печатать.") : print.ErrorText());
    return false;
}

} // namespace

TRVPrintRequest& TBookForm::PrintChoices() {
    static TRVPrintRequest choices;
    return choices;
}

void TBookForm::PreparePrinting() {
    if (PageControl->currentWidget() == TabEdit) {
        SaveCurrent();
        ShowCurrent();
    }
    if (!RVPrint) RVPrint = std::make_unique<TRVPrint>(TRVQtTextMeasurer::Shared(), RVApplicationPrintDevice());
    // Pages are white whatever the view shows; the view gets its colour back even when laying out fails.
    const TColor color = Viewer->Color();
    Viewer->SetColor(clWhite);
    ScopeGuard restore([&] { Viewer->SetColor(color); });
    RVPrint->AssignSource(Viewer);
    RVPrint->FormatPages(kPrintedExtras);
}

void TBookForm::PrintCurrent() {
    PreparePrinting();
    if (!PagesReady(*RVPrint)) return;
    TRVPrintRequest request = PrintChoices();
    request.MinPage = 1;
    request.MaxPage = RVPrint->PagesCount();
    request.FromPage = 1;
    request.ToPage = RVPrint->PagesCount();
    TRVPrintDialog dialog(RVApplicationPrinter(), request, this);
    if (!RunModal(dialog)) return;
    // The paper may have changed with the printer: the pages are laid out again.
    PreparePrinting();
    if (!PagesReady(*RVPrint)) return;
    const int pages = RVPrint->PagesCount();
    request = dialog.Request();
    PrintChoices() = request;
    if (!request.AllPages && request.FromPage > pages) {
        ShowError(u"Страниц с " + IntToStr(request.FromPage) + u" по " + IntToStr(request.ToPage) + u" нет: в рецепте их " +
                  IntToStr(pages) + u".");
        return;
    }
    if (!RVPrintRequested(*RVPrint, request, kPrintTitle))
        ShowError(u"Не удалось напечатать: задание печати не началось или прервалось.");
}

void TBookForm::PrintPreview() {
    PreparePrinting();
    if (!PagesReady(*RVPrint)) return;
    bool print = false;
    {
        TPrintPreviewForm form(FOwner);
        form.RVPrintPreview->SetZoomMode(TRVZoomMode::rvzmFullPage);
        form.RVPrintPreview->SetRVPrint(RVPrint.get());
        print = RunModal(form);
    }
    if (print) PrintCurrent();
}

} // namespace brimlow
