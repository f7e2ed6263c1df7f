/*
 * Connects the window actions to one QMdiArea and lays out its child windows. Cascading and
 * closing are left to Qt, while tiling and the row of minimised windows are computed here from the
 * viewport's size. Activation changes refresh the enabled state of the actions, and opening the
 * attached menu refreshes it again before the window list is rebuilt.
 */
#include "platform/gui/MdiWindows.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace brimlow {

TMdiWindows::TMdiWindows(QMdiArea* area, QObject* parent)
    : QObject(parent),
      Close(new QAction(this)),
      Cascade(new QAction(this)),
      TileHorizontal(new QAction(this)),
      TileVertical(new QAction(this)),
      MinimizeAll(new QAction(this)),
      Arrange(new QAction(this)),
      FArea(area) {
    connect(Close, &QAction::triggered, area, &QMdiArea::closeActiveSubWindow);
    connect(Cascade, &QAction::triggered, area, &QMdiArea::cascadeSubWindows);
    connect(TileHorizontal, &QAction::triggered, this, [this] { Tile(true); });
    connect(TileVertical, &QAction::triggered, this, [this] { Tile(false); });
    connect(MinimizeAll, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* w : FArea->subWindowList()) w->showMinimized();
        ArrangeMinimized();
    });
    connect(Arrange, &QAction::triggered, this, [this] { ArrangeMinimized(); });
    connect(area, &QMdiArea::subWindowActivated, this, [this] { UpdateActions(); });
    UpdateActions();
}

void TMdiWindows::UpdateActions() {
    bool any = false;
    for (const QMdiSubWindow* w : FArea->subWindowList()) any = any || !w->isHidden(); // closing ones are hidden
    for (QAction* a : {Close, Cascade, TileHorizontal, TileVertical, MinimizeAll, Arrange}) a->setEnabled(any);
}

void TMdiWindows::Tile(bool horizontal) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : FArea->subWindowList())
        if (!w->isMinimized() && w->isVisible()) windows << w;
    if (windows.isEmpty()) return;
    const QRect area = FArea->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = windows[i];
        // Leaves the maximised state first, so that the geometry below is applied to a normal
        // window.
        if (w->isMaximized()) w->showNormal();
        if (horizontal) {
            // Both edges come from the same formula, so neighbours meet exactly and the last one
            // ends at the border. With height 100 and three windows the edges are 0, 33, 66 and
            // 100, giving heights 33, 33 and 34.
            const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
            w->setGeometry(0, top, area.width(), bottom - top);
        } else {
            const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
            w->setGeometry(left, 0, right - left, area.height());
        }
    }
}

void TMdiWindows::ArrangeMinimized() {
    const QRect area = FArea->viewport()->rect();
    int x = 0, y = area.height();
    for (QMdiSubWindow* w : FArea->subWindowList()) {
        if (!w->isMinimized()) continue;
        const QSize s = w->size();
        // Wraps to a new row above. In an area 500 by 400, windows of 200 by 30 land at (0, 370),
        // (200, 370) and (0, 340). The x > 0 test keeps a window wider than the area from leaving
        // an empty row.
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            y -= s.height();
        }
        w->move(x, y - s.height());
        x += s.width();
    }
}

void TMdiWindows::AttachWindowList(QMenu* menu) {
    FMenu = menu;
    // Marks where the list begins: RebuildList removes every action from this position on, so
    // fixed entries must be in the menu before this call.
    FFixedCount = static_cast<int>(menu->actions().size());
    connect(menu, &QMenu::aboutToShow, this, [this] { RebuildList(); });
}

void TMdiWindows::RebuildList() {
    if (!FMenu) return;
    UpdateActions();
    const QList<QAction*> actions = FMenu->actions();
    for (qsizetype i = FFixedCount; i < actions.size(); ++i) {
        FMenu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    int number = 1;
    for (QMdiSubWindow* w : FArea->subWindowList(QMdiArea::CreationOrder)) {
        // In a Qt window title a doubled [*] stands for a literal one; menu text has no such rule,
        // so the pair is reduced.
        QString caption = w->windowTitle().replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = FMenu->addAction(QStringLiteral("&%1 ").arg(number++) + caption);
        a->setCheckable(true);
        a->setChecked(w == FArea->activeSubWindow());
        // The window may be destroyed while its entry still exists, so the handler holds a guarded
        // pointer and checks it.
        QPointer<QMdiSubWindow> target(w);
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            FArea->setActiveSubWindow(target);
        });
    }
}

} // namespace brimlow
