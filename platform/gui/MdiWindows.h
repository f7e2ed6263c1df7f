// The window commands of an MDI frame (close, cascade, tile horizontally and vertically, minimise all,
// arrange the minimised ones) and the list of its child windows at the end of a menu. The commands are
// enabled while child windows exist; the frame gives them their captions.
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMdiArea;
class QMenu;

namespace brimlow {

class TMdiWindows : public QObject {
public:
    // Requires: `area` outlives this object.
    TMdiWindows(QMdiArea* area, QObject* parent);

    QAction* Close;
    QAction* Cascade;
    QAction* TileHorizontal; // one above the other, each the full width
    QAction* TileVertical;   // side by side, each the full height
    QAction* MinimizeAll;
    QAction* Arrange;        // the minimised windows in a row along the bottom

    // The child windows ("&1 caption", ...) follow what the menu holds now, rebuilt when it opens; the
    // active one is checked and choosing one activates it.
    void AttachWindowList(QMenu* menu);
    void UpdateActions();

private:
    void Tile(bool horizontal);
    void ArrangeMinimized();
    void RebuildList();

    QMdiArea* FArea;
    QPointer<QMenu> FMenu;
    int FFixedCount = 0;
};

} // namespace brimlow
