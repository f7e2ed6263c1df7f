/*
 * Answers dialogs from queues prepared in advance and records each request, so code that asks the
 * user can run without a screen. Messages, file, font and colour requests are stored first and
 * then answered from their own queue. RunModal takes the next script, fills the dialog's controls
 * through SetControl, runs its steps and closes the dialog. Mismatches are collected in
 * ScriptErrors instead of stopping the run.
 */
#include "platform/gui/HeadlessDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include "platform/gui/ColorBox.h"

namespace brimlow {

namespace {

// An empty queue and a queued nullopt look the same to the caller: both mean that the user
// cancelled.
template <typename T>
std::optional<T> TakeFront(std::deque<std::optional<T>>& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<T> v = std::move(queue.front());
    queue.pop_front();
    return v;
}

// Searches depth first by the text of column 0, so of several items with the same text the topmost
// in tree order is found.
QTreeWidgetItem* FindTreeItem(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* item = parent->child(i);
        if (item->text(0) == text) return item;
        if (QTreeWidgetItem* found = FindTreeItem(item, text)) return found;
    }
    return nullptr;
}

} // namespace

bool THeadlessDialogs::ShowMessage(TMsgDlgType type, const String& caption, const String& text, QWidget*) {
    Messages.push_back({type, text, caption, String()});
    // The handler runs before the answer is taken, so an answer it queues still counts for this
    // message.
    if (OnMessage) OnMessage(Messages.back());
    if (type != TMsgDlgType::mtConfirmation) return true;
    if (Answers.empty()) return DefaultAnswer;
    const bool a = Answers.front();
    Answers.pop_front();
    return a;
}

void THeadlessDialogs::ShowDetailedMessage(TMsgDlgType type, const String& caption, const String& text,
                                           const String& details, QWidget*) {
    Messages.push_back({type, text, caption, details});
    if (OnMessage) OnMessage(Messages.back());
}

bool THeadlessDialogs::ExecuteFileDialog(TFileDialog& dialog, QWidget*) {
    // Recorded before the name is filled in, so the record shows what the caller asked for.
    FileDialogs.push_back(dialog);
    const std::optional<String> name = TakeFront(FileNames);
    if (!name) return false;
    dialog.FileName = *name;
    return true;
}

bool THeadlessDialogs::ExecuteFontDialog(TFontChoice& font, QWidget*) {
    FontDialogs.push_back(font);
    const std::optional<TFontChoice> chosen = TakeFront(Fonts);
    if (!chosen) return false;
    font = *chosen;
    return true;
}

bool THeadlessDialogs::ExecuteColorDialog(TColor& color, QWidget*) {
    ColorDialogs.push_back(color);
    const std::optional<TColor> chosen = TakeFront(Colors);
    if (!chosen) return false;
    color = *chosen;
    return true;
}

void THeadlessDialogs::SetControl(QDialog& dialog, const QString& name, const QVariant& value) {
    QWidget* w = dialog.findChild<QWidget*>(name);
    if (!w) {
        ScriptErrors.push_back(dialog.objectName() + QStringLiteral(": no control ") + name);
        return;
    }
    if (auto* box = qobject_cast<TColorBox*>(w)) box->ChooseColor(static_cast<TColor>(value.toLongLong()));
    else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // A string value selects by entry text, anything else by index. findText gives -1 for an
        // unknown text, which the range check below reports.
        const int index = value.typeId() == QMetaType::QString ? combo->findText(value.toString()) : value.toInt();
        if (index < 0 || index >= combo->count()) ScriptErrors.push_back(name + QStringLiteral(": no entry ") + value.toString());
        else combo->setCurrentIndex(index);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(value.toString());
    else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) text->setPlainText(value.toString());
    else if (auto* rich = qobject_cast<QTextEdit*>(w)) rich->setPlainText(value.toString());
    else if (auto* spin = qobject_cast<QSpinBox*>(w)) spin->setValue(value.toInt());
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // A Bool sets the state of a checkable button directly; otherwise the button is clicked,
        // which runs its clicked handlers.
        if (button->isCheckable() && value.typeId() == QMetaType::Bool) button->setChecked(value.toBool());
        else button->click();
    } else if (auto* list = qobject_cast<QListWidget*>(w)) list->setCurrentRow(value.toInt());
    else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        QTreeWidgetItem* item = FindTreeItem(tree->invisibleRootItem(), value.toString());
        if (item) tree->setCurrentItem(item);
        else ScriptErrors.push_back(name + QStringLiteral(": no item ") + value.toString());
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) tabs->setCurrentIndex(value.toInt());
    else if (auto* stack = qobject_cast<QStackedWidget*>(w)) stack->setCurrentIndex(value.toInt());
    else ScriptErrors.push_back(name + QStringLiteral(": cannot be set"));
}

// Without a script the dialog is shown and rejected. With one, the controls are set in the
// script's order, then Steps runs, and accept() is called only if the dialog is still open.
bool THeadlessDialogs::RunModal(QDialog& dialog) {
    TModalRun run;
    run.Dialog = dialog.objectName();
    std::optional<TDialogScript> script;
    if (!Scripts.empty()) {
        script = std::move(Scripts.front());
        Scripts.pop_front();
    }
    // An empty script name fits any dialog. A script for another dialog is used up and dropped, so
    // this dialog is cancelled and the next script waits for the next one.
    if (script && !script->Dialog.isEmpty() && script->Dialog != dialog.objectName()) {
        ScriptErrors.push_back(QStringLiteral("expected ") + script->Dialog + QStringLiteral(", got ") + dialog.objectName());
        script.reset();
    }
    // Shown as a modal window would be (its show handling runs), but never on a screen.
    const bool offScreen = dialog.testAttribute(Qt::WA_DontShowOnScreen);
    dialog.setAttribute(Qt::WA_DontShowOnScreen, true);
    // Clears a result left from an earlier run, which could otherwise be read as acceptance.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    if (script) {
        for (const auto& [name, value] : script->Set) SetControl(dialog, name, value);
        if (script->Steps) script->Steps(dialog);
        if (!dialog.isVisible()) run.Accepted = dialog.result() == QDialog::Accepted; // closed by a step
        else if (script->Accept) {
            // A dialog may refuse in its own accept() and stay open. Its result is then still
            // Rejected, which is recorded as Refused before the dialog is rejected below.
            dialog.accept();
            run.Accepted = dialog.result() == QDialog::Accepted;
            run.Refused = !run.Accepted;
        }
    }
    if (!run.Accepted) dialog.reject();
    dialog.hide();
    // Puts the caller's attribute back, so the same dialog can later appear on a screen.
    dialog.setAttribute(Qt::WA_DontShowOnScreen, offScreen);
    ModalRuns.push_back(run);
    return run.Accepted;
}

} // namespace brimlow
