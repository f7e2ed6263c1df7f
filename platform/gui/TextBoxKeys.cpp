/*
 * Filters the events of the whole application and claims editing keys for text boxes. Before Qt
 * tries a shortcut, it sends the focused widget a ShortcutOverride event; accepting it makes Qt
 * deliver the key as an ordinary key press instead. The filter accepts the event when the receiver
 * is a writable text box and the key a standard editing one, and passes on the rest.
 */
#include "platform/gui/TextBoxKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace brimlow {

bool IsTextEditingKey(const QKeyEvent& event) {
    static const QKeySequence::StandardKey kKeys[] = {
        QKeySequence::Delete,           QKeySequence::Backspace,          QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,  QKeySequence::DeleteEndOfLine,    QKeySequence::DeleteCompleteLine,
        QKeySequence::Undo,             QKeySequence::Redo,               QKeySequence::Cut,
        QKeySequence::Copy,             QKeySequence::Paste,              QKeySequence::SelectAll,
        QKeySequence::MoveToNextChar,   QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord, QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine,
        QKeySequence::SelectNextChar,   QKeySequence::SelectPreviousChar, QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord, QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
    };
    for (QKeySequence::StandardKey k : kKeys)
        if (event.matches(k)) return true;
    return false;
}

bool IsWritableTextBox(const QWidget* w) {
    // The property decides before the class does, so for a widget that sets it only the enabled
    // state counts and read-only is not asked. An unset property reads as false.
    if (w->property(kTextBoxProperty).toBool()) return w->isEnabled();
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return !spin->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
    return false;
}

TTextBoxKeys::TTextBoxKeys(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

TTextBoxKeys::~TTextBoxKeys() { qApp->removeEventFilter(this); }

bool TTextBoxKeys::eventFilter(QObject* watched, QEvent* event) {
    // The order of the tests matters: the event type makes the cast to QKeyEvent valid, and
    // isWidgetType the one to QWidget.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        IsWritableTextBox(static_cast<QWidget*>(watched)) && IsTextEditingKey(*static_cast<QKeyEvent*>(event))) {
        event->accept(); // the key goes to the text box, not to a shortcut
        // Stops only this query from reaching the widget; the key press that follows has another
        // type and passes the filter.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brimlow
