// Text boxes keep their editing keys. A window's shortcuts normally win over the focused widget, and
// some text boxes do not claim all their editing keys (a line edit lets Ctrl+Del go to a shortcut): with
// this filter installed on the application, a focused, writable text box (line edit, spin box, text edit,
// or an enabled widget with the Boolean property kTextBoxProperty, as the rich-text editors) gets the
// standard editing keys (deleting, moving and selecting by word or line, undo, redo, cut, copy,
// paste, select all) before any shortcut. Other keys (function keys, Ctrl+N, ...) still reach the window.
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace brimlow {

// A widget that edits text by itself sets this property to true.
inline constexpr const char* kTextBoxProperty = "textBox";

// Whether the key is one of the standard editing keys of text boxes.
bool IsTextEditingKey(const QKeyEvent& event);
// Whether the widget is a writable text box.
bool IsWritableTextBox(const QWidget* widget);

class TTextBoxKeys : public QObject {
public:
    // Installs itself on the application; removed when destroyed.
    explicit TTextBoxKeys(QObject* parent);
    ~TTextBoxKeys() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace brimlow
