/*
 * Keeps a block of recent-file entries at the tail of each attached menu. What the menu holds at
 * Attach is left alone; whatever follows is discarded and rebuilt from the list.
 */
#include "platform/gui/MRUMenu.h"


#include "platform/gui/QtString.h"
#include "platform/gui/RecentFileList.h"

namespace brimlow {

TMRUMenu::TMRUMenu(const TRecentFileList& list, QObject* parent) : QObject(parent), FList(list) {}

void TMRUMenu::Attach(QMenu* menu) {
    FMenus.push_back({menu, static_cast<int>(menu->actions().size())});
    const size_t index = FMenus.size() - 1;
    // The lambda keeps the index, not a reference, because a later Attach may reallocate FMenus.
    connect(menu, &QMenu::aboutToShow, this, [this, index] { Rebuild(FMenus[index]); });
    Rebuild(FMenus[index]);
}

void TMRUMenu::Refresh() {
    for (TAttached& a : FMenus) Rebuild(a);
}

void TMRUMenu::Rebuild(TAttached& a) {
    if (!a.Menu) return;
    const QList<QAction*> actions = a.Menu->actions();
    for (qsizetype i = a.FixedCount; i < actions.size(); ++i) {
        a.Menu->removeAction(actions[i]);
        // Deletion is deferred so that a Refresh called from OnClick does not destroy the action
        // still emitting triggered.
        actions[i]->deleteLater();
    }
    int number = 1;
    for (const String& name : FList.Items()) {
        QString caption = ToQString(name);
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = a.Menu->addAction(QStringLiteral("&%1 ").arg(number++) + caption);
        connect(action, &QAction::triggered, this, [this, name] {
            if (OnClick) OnClick(name);
        });
    }
}

} // namespace brimlow
