/*
 * Turns Shift+F10 into a keyboard context menu event for the focused widget, through an
 * application-wide event filter that lasts as long as its object. Item views get the menu at their
 * current item, other widgets at their caret, with the centre as fallback.
 */
#include "platform/gui/ContextMenuKey.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>

namespace brimlow {

TContextMenuKey::TContextMenuKey(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

TContextMenuKey::~TContextMenuKey() { qApp->removeEventFilter(this); }

bool TContextMenuKey::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* focus = QApplication::focusWidget();
    // The filter also sees the press for other receivers, such as the window, so only the focus
    // widget's own delivery counts. Modifiers must match exactly: Ctrl+Shift+F10 passes through.
    if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier || !focus || watched != focus)
        return QObject::eventFilter(watched, event);
    // A scroll area's menu belongs to its viewport, whose coordinates the position is in.
    QWidget* target = focus;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(focus)) target = area->viewport();
    QPoint at = target->rect().center();
    if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
        // An item scrolled wholly out of view leaves the position at the centre.
        if (const QModelIndex current = view->currentIndex(); current.isValid())
            if (const QRect item = view->visualRect(current); item.intersects(target->rect())) at = item.center();
    } else if (const QRect caret = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect(); caret.isValid()) {
        // The caret rectangle is in the focus widget's coordinates, so a viewport target needs it
        // mapped.
        at = target == focus ? caret.center() : target->mapFrom(focus, caret.center());
    }
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), key->modifiers());
    QApplication::sendEvent(target, &menu);
    return true;
}

} // namespace brimlow
