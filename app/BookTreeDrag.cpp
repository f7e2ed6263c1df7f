/*
 * Runs a drag from the book tree and draws its cursors. The view's startDrag makes a
 * TMyDragObject, whose Execute packs the selected items, ties each cursor picture to a drop action
 * and blocks until the drag ends. GetDragCursor and DropActionOfCursor together turn acceptance
 * and the Ctrl key into the action that selects the picture. The view also counts the key and
 * mouse presses it is handling.
 */
#include "app/BookTreeDrag.h"

#include "platform/core/ScopeGuard.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace brimlow {

namespace {

// Set only while Execute is inside exec; the object it points to lives on the stack of startDrag.
TMyDragObject* gCurrentDrag = nullptr;

constexpr int kCursorSize = 32;

// The arrow of every drag cursor: its tip at the hot spot.
void DrawArrow(QPainter& p) {
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 16);
    arrow.lineTo(4, 12);
    arrow.lineTo(7, 18);
    arrow.lineTo(9, 17);
    arrow.lineTo(6, 11);
    arrow.lineTo(11, 11);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
}

// A page below the arrow at (x, y).
void DrawPage(QPainter& p, int x, int y) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(x, y, 10, 12);
    p.drawLine(x + 2, y + 4, x + 8, y + 4);
    p.drawLine(x + 2, y + 7, x + 8, y + 7);
}

} // namespace

Qt::DropAction DropActionOfCursor(TDragCursor cursor) {
    switch (cursor) {
    case TDragCursor::crDrag: return Qt::CopyAction;
    case TDragCursor::crMultiDrag: return Qt::LinkAction;
    case TDragCursor::crNoDrop: break;
    }
    return Qt::IgnoreAction;
}

TDragCursor TMyDragObject::GetDragCursor(bool Accepted, int, int, Qt::KeyboardModifiers modifiers) const {
    if (!Accepted) return TDragCursor::crNoDrop;
    return modifiers.testFlag(Qt::ControlModifier) ? TDragCursor::crMultiDrag : TDragCursor::crDrag;
}

QPixmap TMyDragObject::CursorPixmap(TDragCursor cursor) {
    QPixmap pixmap(kCursorSize, kCursorSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    switch (cursor) {
    case TDragCursor::crDrag: DrawPage(p, 10, 16); break;
    case TDragCursor::crMultiDrag:
        // Drawn from back to front, each page 3 pixels left of and below the one before. The last
        // ends at y = 18 + 12 = 30, still inside the 32-pixel picture.
        DrawPage(p, 16, 12);
        DrawPage(p, 13, 15);
        DrawPage(p, 10, 18);
        break;
    case TDragCursor::crNoDrop:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(12.5, 14.5, 15, 15));
        p.drawLine(QPointF(15, 17), QPointF(25, 27));
        break;
    }
    DrawArrow(p);
    return pixmap;
}

TMyDragObject* TMyDragObject::Current() { return gCurrentDrag; }

Qt::DropAction TMyDragObject::Execute() {
    const QModelIndexList indexes = FTree.selectionModel() ? FTree.selectionModel()->selectedIndexes() : QModelIndexList();
    QMimeData* data = FTree.model()->mimeData(indexes);
    if (!data) return Qt::IgnoreAction;
    // Not deleted here: the drag takes over the mime data, and Qt deletes the drag object itself
    // after exec.
    auto* drag = new QDrag(&FTree);
    drag->setMimeData(data);
    for (TDragCursor c : {TDragCursor::crDrag, TDragCursor::crMultiDrag, TDragCursor::crNoDrop})
        drag->setDragCursor(CursorPixmap(c), DropActionOfCursor(c));
    // The previous value is put back afterwards instead of null, so a nested drag would not hide
    // the outer one.
    TMyDragObject* outer = gCurrentDrag;
    gCurrentDrag = this;
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    gCurrentDrag = outer;
    return done;
}

void TBookTreeView::keyPressEvent(QKeyEvent* event) {
    // A count, not a flag: if handling one event leads to another, the inner one's end must not
    // clear the state of the outer. The guard lowers it even when the base handler throws.
    ++FUserInput;
    ScopeGuard done([this] { --FUserInput; });
    QTreeWidget::keyPressEvent(event);
}

void TBookTreeView::mousePressEvent(QMouseEvent* event) {
    ++FUserInput;
    ScopeGuard done([this] { --FUserInput; });
    QTreeWidget::mousePressEvent(event);
}

void TBookTreeView::startDrag(Qt::DropActions) {
    // Never a move action: the view would remove the dragged rows itself afterwards.
    TMyDragObject(*this).Execute();
}

} // namespace brimlow
