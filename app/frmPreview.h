// The print preview window "Предварительный просмотр": a bar with "Печать" (closes with OK, the caller
// then prints) and "Закрыть", the preview of the print object's pages (whole pages, wheel step 5), a page
// scroll bar on the right running 1..pages and a status line "Страница n из N" (both follow pages stepped
// to with the preview's keys). Made for each use by the
// book window (TBookForm::PrintPreview), which attaches its print object first.
#pragma once

#include <QDialog>

class QPushButton;
class QScrollBar;
class QStatusBar;

namespace brimlow {

class TRVPrint;
class TRVPrintPreview;

class TPrintPreviewForm : public QDialog {
public:
    explicit TPrintPreviewForm(QWidget* parent = nullptr);

    QPushButton* btnPrint;
    QPushButton* btnClose;
    TRVPrintPreview* RVPrintPreview;
    QScrollBar* ScrollBar;
    QStatusBar* StatusBar;

    // Lays the pages out again when the document or the printer changed since they were laid out, then
    // the scroll bar runs 1..pages and stands at 1 and the first page is shown. Runs when the window is
    // shown and whenever it becomes active again (an activation that finds the pages current keeps the
    // page shown).
    void FormActivate();
    // The scroll bar moved to position: that page is shown and named in the status line.
    void ScrollBarChange(int position);

private:
    void ShowPageStatus();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace brimlow
