// TRVPrintPreview: shows one formatted page of a TRVPrint at a time, as the printer will print it (the
// same pages, drawn at the preview's scale). The zoom is the whole page in the window, the page's width,
// or a percentage (100 %: 96 page pixels on 96 screen pixels). The wheel scrolls a page larger than the
// window; Ctrl+wheel zooms by WheelStep percent a notch; a click toggles between the whole page and 100 %;
// the context menu chooses the whole page, the page's width or a percentage. Pages are stepped through
// by First, Prev, Next and Last, and by keys: Page Down and Page Up scroll a page larger than the window
// and step to the next or previous page at its bottom or top, Ctrl+Page Down / Ctrl+Page Up step at
// once, Home and End show the first and the last page.
#pragma once

#include <functional>
#include <memory>

#include <QAbstractScrollArea>

class QMenu;

#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/model/RVDocParams.h" // TRVZoomMode

namespace brimlow {

class TRVPictureCache;

class TRVPrintPreview : public QAbstractScrollArea {
public:
    static constexpr int kMinZoom = 10, kMaxZoom = 500;
    static constexpr double kBorder = 10; // grey space around the page, screen pixels

    explicit TRVPrintPreview(QWidget* parent = nullptr);
    ~TRVPrintPreview() override;

    // The print object whose pages are shown (not owned; none: an empty window).
    TRVPrint* RVPrint() const { return FPrint; }
    void SetRVPrint(TRVPrint* print);

    TRVZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TRVZoomMode mode);
    // The zoom in percent (what the mode gives, for the whole page and the page's width).
    int ZoomPercent() const;
    // Sets a percentage (kept within kMinZoom..kMaxZoom); the mode becomes rvzmCustom.
    void SetZoomPercent(int percent);
    int WheelStep = 5;
    // The zoom choices of the context menu, the current one checked: "Страница целиком", "По ширине
    // страницы", then 50 %, 75 %, 100 %, 150 % and 200 %. Owned by the caller.
    QMenu* CreateZoomMenu(QWidget* parent);

    // The page shown, from 1 (0 without pages); a number outside the pages is clamped.
    int PageNo() const { return FPageNo; }
    void SetPageNo(int pageNo);
    int PagesCount() const { return FPrint ? FPrint->PagesCount() : 0; }
    // Page stepping; nothing happens past either end.
    void First() { SetPageNo(1); }
    void Prev() { SetPageNo(FPageNo - 1); }
    void Next() { SetPageNo(FPageNo + 1); }
    void Last() { SetPageNo(PagesCount()); }
    // The page shown changed (by SetPageNo, stepping, keys or a new layout).
    std::function<void(TRVPrintPreview* sender)> OnPageChange;

    // Takes the print object's pages as they are now (after a FormatPages): the page number is clamped
    // and the scroll ranges follow the page size.
    void UpdateView();
    // Lays the print object's pages out again when the document or the paper changed since (see
    // TRVPrint::FormatPagesIfStale), then shows them from the first page; true when it laid out.
    bool Relayout();

    // Screen pixels per page pixel at the current zoom.
    double Scale() const;
    // The page's top left corner in the window, screen pixels.
    QPointF PageOrigin() const;
    // Draws the page shown on canvas (window coordinates).
    void PaintPageOn(TCanvas& canvas);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateScrollBars();

    TRVPrint* FPrint = nullptr;
    TRVZoomMode FZoomMode = TRVZoomMode::rvzmFullPage;
    int FZoomPercent = 100;
    int FPageNo = 0;
    std::unique_ptr<TRVPictureCache> FPictures;
};

} // namespace brimlow
