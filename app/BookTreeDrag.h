// Dragging an item of a book window's tree: the drag object with its cursors, and the tree view that
// starts it. A drag shows the drag cursor (one page) where it may drop, the multi-drag cursor (a stack of
// pages) there while Ctrl is held, and the no-drop cursor elsewhere. The drop itself is the book
// window's (TBookForm::TreeViewDragDrop); the drag never removes anything from the source tree.
#pragma once

#include <cstdint>

#include <QPixmap>
#include <QTreeWidget>

namespace brimlow {

// The platform's drag cursors.
enum class TDragCursor : uint8_t { crDrag, crMultiDrag, crNoDrop };

// The drop action a drop target answers for each cursor: the drag shows a cursor per action.
Qt::DropAction DropActionOfCursor(TDragCursor cursor);

class TMyDragObject {
public:
    // Requires: tree outlives the object.
    explicit TMyDragObject(QTreeWidget& tree) : FTree(tree) {}

    QTreeWidget& Control() const { return FTree; }
    // Accepted: the multi-drag cursor while Ctrl is held, else the drag cursor; not accepted: the no-drop
    // cursor. X and Y (the position in the target) do not change it.
    TDragCursor GetDragCursor(bool Accepted, int X, int Y, Qt::KeyboardModifiers modifiers) const;
    // Runs the drag of the tree's selected items to its end (offering the copy and link actions only,
    // whose cursors are the drag and multi-drag cursors); answers the action the target took.
    Qt::DropAction Execute();

    // The cursor's picture (32 x 32, hot spot at 0, 0).
    static QPixmap CursorPixmap(TDragCursor cursor);
    // The drag of a book tree in progress in this program; none outside a drag.
    static TMyDragObject* Current();

private:
    QTreeWidget& FTree;
};

// The tree of a book window: its drags run through TMyDragObject.
class TBookTreeView : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // A key or mouse button of the user is being handled: a selection changed now is the user's.
    bool HandlingUserInput() const { return FUserInput > 0; }

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int FUserInput = 0;
};

} // namespace brimlow
