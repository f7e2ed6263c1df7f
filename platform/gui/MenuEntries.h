// Menu entries that stand for actions. One action may sit in several menus, each with its own
// accelerator letter (and, in some menus, its own caption), so every menu gets its own entry: the entry
// shows its caption, the action's shortcut beside it (not bound a second time) and the action's icon,
// follows the action's enabled, checkable, checked and visible states, and triggers the action.
#pragma once

#include <QAction>
#include <QPointer>
#include <QStringList>

namespace brimlow {

class TMenuItemAction : public QAction {
public:
    // caption: the entry's text without accelerator; empty: the action's own text.
    TMenuItemAction(QAction* source, const QString& caption, QObject* parent);

    QAction* Source() const { return FSource; }
    // The caption without accelerator marks and shortcut.
    QString Caption() const { return FCaption; }
    // The caption with its accelerator mark ("&" before the letter).
    void SetMarkedCaption(const QString& marked);

private:
    void Sync();

    QPointer<QAction> FSource;
    QString FCaption;
    QString FMarked;
};

// The captions of one menu with an accelerator letter each ("&" before it), unique within the menu
// regardless of letter case: every caption whose first letter no earlier caption took gets it; the
// others, in order, the first free letter that starts a word, else the first free letter or digit;
// none when every one is taken. Marks already in the
// captions are removed first ("&&" stays a literal "&").
QStringList AssignAccelerators(const QStringList& captions);
// A caption without its accelerator marks ("&&" becomes "&").
QString StripAccelerator(const QString& caption);

} // namespace brimlow
