// Shows a recently used files list at the end of menus ("&1 name", ...), rebuilt each time a menu
// opens, and reports the chosen name.
#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QMenu>
#include <QPointer>

#include "platform/core/String.h"

namespace brimlow {

class TRecentFileList;

class TMRUMenu : public QObject {
public:
    // Requires: `list` outlives this object.
    TMRUMenu(const TRecentFileList& list, QObject* parent);

    // The entries follow what the menu holds now.
    void Attach(QMenu* menu);
    // Rebuilds the entries of every attached menu now.
    void Refresh();

    std::function<void(const String& name)> OnClick;

private:
    struct TAttached {
        QPointer<QMenu> Menu;
        int FixedCount;
    };
    void Rebuild(TAttached& a);

    const TRecentFileList& FList;
    std::vector<TAttached> FMenus;
};

} // namespace brimlow
