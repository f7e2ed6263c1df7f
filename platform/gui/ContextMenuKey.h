// Shift+F10 opens the context menu of the focused widget, as the menu key does: with this filter
// installed on the application, the key sends the focused widget a keyboard context-menu event at its
// current item (a list or tree), its caret (a text box) or its middle.
#pragma once

#include <QObject>

namespace brimlow {

class TContextMenuKey : public QObject {
public:
    // Installs itself on the application; removed when destroyed.
    explicit TContextMenuKey(QObject* parent);
    ~TContextMenuKey() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace brimlow
