// The drag of a book tree's item: which cursor it shows, and the drop action that selects that cursor.
#include "app/BookTreeDrag.h"

#include <QImage>
#include <gtest/gtest.h>

namespace brimlow::BookTreeDragTest {

// Each row goes through both mappings in turn: GetDragCursor turns acceptance and keys into a
// cursor, and that result, not the expected cursor, goes to DropActionOfCursor. A wrong cursor can
// therefore fail both checks of its row.
TEST(TreeDrag, CursorFollowsAcceptanceAndTheCtrlKey) {
    QTreeWidget tree;
    const TMyDragObject drag(tree);
    const struct {
        const char* Rule;
        bool Accepted;
        Qt::KeyboardModifiers Keys;
        TDragCursor Cursor;
        Qt::DropAction Action;
    } kCases[] = {
        {"accepted: the drag cursor", true, Qt::NoModifier, TDragCursor::crDrag, Qt::CopyAction},
        {"accepted with Ctrl: the multi-drag cursor", true, Qt::ControlModifier, TDragCursor::crMultiDrag, Qt::LinkAction},
        {"Ctrl among other keys", true, Qt::ControlModifier | Qt::ShiftModifier, TDragCursor::crMultiDrag, Qt::LinkAction},
        {"Shift alone changes nothing", true, Qt::ShiftModifier, TDragCursor::crDrag, Qt::CopyAction},
        {"not accepted: no drop", false, Qt::NoModifier, TDragCursor::crNoDrop, Qt::IgnoreAction},
        {"not accepted, Ctrl or not", false, Qt::ControlModifier, TDragCursor::crNoDrop, Qt::IgnoreAction},
    };
    for (const auto& c : kCases) {
        // The position stays at 10, 10 for the whole table, so the rows differ only in acceptance
        // and keys.
        const TDragCursor cursor = drag.GetDragCursor(c.Accepted, 10, 10, c.Keys);
        EXPECT_EQ(cursor, c.Cursor) << c.Rule;
        EXPECT_EQ(DropActionOfCursor(cursor), c.Action) << c.Rule;
    }
    // No drag runs outside TMyDragObject::Execute.
    EXPECT_EQ(TMyDragObject::Current(), nullptr);
}

// The pixmaps are turned into QImage because its comparison goes by content: two cursors drawn
// alike would be equal even when they were built separately.
TEST(TreeDrag, EachCursorHasAPictureOfItsOwn) {
    const QImage drag = TMyDragObject::CursorPixmap(TDragCursor::crDrag).toImage();
    const QImage multi = TMyDragObject::CursorPixmap(TDragCursor::crMultiDrag).toImage();
    const QImage none = TMyDragObject::CursorPixmap(TDragCursor::crNoDrop).toImage();
    for (const QImage* image : {&drag, &multi, &none}) {
        // The size is asserted first, since the pixel reads below need coordinates inside the
        // picture.
        ASSERT_EQ(image->size(), QSize(32, 32));
        EXPECT_NE(image->pixelColor(1, 2).alpha(), 0) << "the arrow's tip sits at the hot spot";
    }
    EXPECT_NE(drag, multi);
    EXPECT_NE(drag, none);
    EXPECT_NE(multi, none);
    // The multi-drag cursor shows more than one page: more of it is drawn.
    auto drawn = [](const QImage& image) {
        // Counts the pixels that are not fully transparent; each comparison adds 0 or 1, so a 32
        // by 32 picture gives at most 1024.
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alpha() != 0;
        return n;
    };
    EXPECT_GT(drawn(multi), drawn(drag));
}

} // namespace brimlow::BookTreeDragTest
