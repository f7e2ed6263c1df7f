/*
 * Paints one page of a print object in a scrollable window and lets the user zoom and step through
 * the pages. The state is the page number, the zoom mode with its percentage, and the two scroll
 * bars; Scale() and PageOrigin() derive the page's size and place from it each time, so no
 * geometry is cached. Input handlers change that state through SetPageNo, SetZoomMode and
 * SetZoomPercent, which request a repaint, and paintEvent draws from whatever holds then. After
 * the print object has been formatted anew, UpdateView or Relayout must run so that the page
 * number and scroll ranges match it.
 */
#include "richtext/controls/qt/print/RVPrintPreview.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "richtext/controls/core/print/RVPlacedCanvas.h"
#include "richtext/controls/qt/RVPictureCache.h"
#include "richtext/controls/qt/RVQtCanvas.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"

namespace brimlow {

TRVPrintPreview::TRVPrintPreview(QWidget* parent)
    : QAbstractScrollArea(parent), FPictures(std::make_unique<TRVPictureCache>()) {
    viewport()->setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that every pixel gets painted, so Qt does not erase the background first.
    // paintEvent keeps the promise by filling the whole viewport before anything else.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

// Defined here because TRVPictureCache is only forward-declared in the header, and unique_ptr
// needs the complete type to delete it.
TRVPrintPreview::~TRVPrintPreview() = default;

void TRVPrintPreview::SetRVPrint(TRVPrint* print) {
    FPrint = print;
    UpdateView();
}

void TRVPrintPreview::SetZoomMode(TRVZoomMode mode) {
    FZoomMode = mode;
    UpdateScrollBars();
    viewport()->update();
}

// The scroll ranges depend on the scale, so they are recomputed after the mode and percentage are
// both set.
void TRVPrintPreview::SetZoomPercent(int percent) {
    FZoomPercent = std::clamp(percent, kMinZoom, kMaxZoom);
    FZoomMode = TRVZoomMode::rvzmCustom;
    UpdateScrollBars();
    viewport()->update();
}

int TRVPrintPreview::ZoomPercent() const { return static_cast<int>(std::lround(Scale() * 100)); }

// Scrolls to the top even when the number stays the same, so Home on page 1 returns to its top.
// The handler runs last, when the new page number can already be read, and is not called if the
// number did not change.
void TRVPrintPreview::SetPageNo(int pageNo) {
    const int count = PagesCount();
    const int old = FPageNo;
    // The empty case is split off because std::clamp needs ordered bounds, and 1 to 0 is not a
    // valid range.
    FPageNo = count == 0 ? 0 : std::clamp(pageNo, 1, count);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    if (FPageNo != old && OnPageChange) OnPageChange(this);
}

void TRVPrintPreview::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Home: First(); break;
    case Qt::Key_End: Last(); break;
    case Qt::Key_PageDown:
        // A page that fits the window has a scroll range of 0 to 0, so it counts as being at its
        // bottom and the key steps at once.
        if (ctrl || bar->value() >= bar->maximum()) {
            // Without this test Next() on the last page would be clamped to the same page and
            // would still scroll it back to the top.
            if (FPageNo < PagesCount()) Next();
        } else {
            bar->setValue(bar->value() + bar->pageStep());
        }
        break;
    case Qt::Key_PageUp:
        if (ctrl || bar->value() <= bar->minimum()) {
            // On page 1 nothing moves. Without the test the line below would throw the view to the
            // bottom of that page.
            if (FPageNo > 1) {
                Prev();
                // Stepping back lands on the bottom of the page, where reading left off.
                if (!ctrl) bar->setValue(bar->maximum());
            }
        } else {
            bar->setValue(bar->value() - bar->pageStep());
        }
        break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

// A page number of 0 means nothing was shown yet, so the view starts at page 1; SetPageNo turns
// that back into 0 if there are no pages.
void TRVPrintPreview::UpdateView() {
    SetPageNo(FPageNo == 0 ? 1 : FPageNo);
    UpdateScrollBars();
}

bool TRVPrintPreview::Relayout() {
    if (!FPrint || !FPrint->FormatPagesIfStale()) return false;
    // Clearing the number makes UpdateView start at page 1 and makes SetPageNo see a change, so
    // OnPageChange fires even if page 1 was already shown.
    FPageNo = 0;
    UpdateView();
    viewport()->update();
    return true;
}

// The fitting modes measure the viewport without the border on both sides and never let it drop
// below 1 pixel, which keeps the scale positive. A viewport of 820 x 620 leaves 800 x 600; paper
// of 800 x 1000 then gives min(1.0, 0.6) = 0.6 for the whole page and 1.0 for the page's width.
// Without a print object or a usable paper size the stored percentage is used, which avoids
// dividing by zero.
double TRVPrintPreview::Scale() const {
    if (!FPrint || FPrint->PaperWidth() <= 0 || FPrint->PaperHeight() <= 0) return FZoomPercent / 100.0;
    const double w = std::max(1.0, viewport()->width() - 2 * kBorder);
    const double h = std::max(1.0, viewport()->height() - 2 * kBorder);
    switch (FZoomMode) {
    case TRVZoomMode::rvzmFullPage: return std::min(w / FPrint->PaperWidth(), h / FPrint->PaperHeight());
    case TRVZoomMode::rvzmPageWidth: return w / FPrint->PaperWidth();
    case TRVZoomMode::rvzmCustom: break;
    }
    return FZoomPercent / 100.0;
}

QPointF TRVPrintPreview::PageOrigin() const {
    const double s = Scale();
    const double pageW = FPrint ? FPrint->PaperWidth() * s : 0;
    // A narrow page is centred, and a wide one starts at the border and moves left by the scroll
    // position.
    const double x = std::max(kBorder, (viewport()->width() - pageW) / 2) - horizontalScrollBar()->value();
    return QPointF(x, kBorder - verticalScrollBar()->value());
}

void TRVPrintPreview::UpdateScrollBars() {
    if (!FPrint) return;
    const double s = Scale();
    // Rounded up so that the last partial pixel can be reached. Paper of 800 x 1000 at scale 1 in
    // a 600 x 500 viewport needs 820 x 1020, which gives ranges of 0 to 220 and 0 to 520.
    const int w = static_cast<int>(std::ceil(FPrint->PaperWidth() * s + 2 * kBorder));
    const int h = static_cast<int>(std::ceil(FPrint->PaperHeight() * s + 2 * kBorder));
    horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void TRVPrintPreview::PaintPageOn(TCanvas& canvas) {
    if (!FPrint || FPageNo < 1 || FPageNo > FPrint->PagesCount()) return;
    const QPointF origin = PageOrigin();
    TRVPlacedCanvas placed(canvas, origin.x(), origin.y(), Scale());
    FPrint->DrawPage(FPageNo, placed);
}

void TRVPrintPreview::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(128, 128, 128));
    if (!FPrint || FPageNo < 1) return;
    const double s = Scale();
    const QPointF origin = PageOrigin();
    const QRectF page(origin, QSizeF(FPrint->PaperWidth() * s, FPrint->PaperHeight() * s));
    // The shadow is drawn before the clip is set, because the clip to the page would cut it off.
    painter.fillRect(page.translated(3, 3), QColor(64, 64, 64));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.save();
    painter.setClipRect(page);
    TRVQtCanvas canvas(painter, TRVQtTextMeasurer::Shared(), *FPictures);
    PaintPageOn(canvas);
    painter.restore();
}

void TRVPrintPreview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TRVPrintPreview::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 units for one wheel notch, so 240 is two notches and adds 10 percent with a
    // WheelStep of 5. Zooming starts from the effective percentage, so leaving a fitting mode
    // continues from the size on screen.
    const int notches = event->angleDelta().y() / 120;
    if (event->modifiers() & Qt::ControlModifier) {
        if (notches != 0) SetZoomPercent(ZoomPercent() + notches * WheelStep);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// A percentage is checked only in custom mode and on an exact match: at 110 % nothing is checked,
// nor is 100 % when a fitting mode happens to give that size. The preview is the context of the
// connections, so they end if it is destroyed before the menu.
QMenu* TRVPrintPreview::CreateZoomMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    auto add = [&](const QString& text, bool current, auto apply) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(current);
        connect(action, &QAction::triggered, this, apply);
    };
    add(QStringLiteral("Страница целиком"), FZoomMode == TRVZoomMode::rvzmFullPage,
        [this] { SetZoomMode(TRVZoomMode::rvzmFullPage); });
    add(QStringLiteral("По ширине страницы"), FZoomMode == TRVZoomMode::rvzmPageWidth,
        [this] { SetZoomMode(TRVZoomMode::rvzmPageWidth); });
    menu->addSeparator();
    for (int percent : {50, 75, 100, 150, 200})
        add(QStringLiteral("%1 %").arg(percent), FZoomMode == TRVZoomMode::rvzmCustom && FZoomPercent == percent,
            [this, percent] { SetZoomPercent(percent); });
    return menu;
}

void TRVPrintPreview::contextMenuEvent(QContextMenuEvent* event) {
    // exec() blocks until the menu closes, so the chosen action has run by the time the pointer
    // deletes the menu. Without it, each right click would leave another menu behind as a child of
    // the preview.
    std::unique_ptr<QMenu> menu(CreateZoomMenu(this));
    menu->exec(event->globalPos());
}

void TRVPrintPreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TRVPrintPreview::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    // Page-width mode and every percentage go to the whole page; the next click then goes to 100
    // %.
    if (FZoomMode == TRVZoomMode::rvzmFullPage) {
        SetZoomPercent(100);
    } else {
        SetZoomMode(TRVZoomMode::rvzmFullPage);
    }
}

// The page's place is read from the scroll bars while painting, so a repaint is enough and the
// distances are not needed.
void TRVPrintPreview::scrollContentsBy(int, int) { viewport()->update(); }

} // namespace brimlow
