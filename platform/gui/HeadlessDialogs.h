// A dialog provider without a screen: records every message, file, font and colour dialog and every
// modal window, and answers them from queues. For tests and unattended runs.
//
// A modal window is answered by the next script: the window is shown without reaching the screen (so
// its show handling runs), the script sets its controls by object name, runs its further steps, and
// answers OK (the window's accept(), which may refuse) or Cancel. Without a script the window is
// cancelled.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QVariant>

#include "platform/gui/Dialogs.h"

namespace brimlow {

struct TDialogScript {
    // The window's object name; another window gets no answer but Cancel (and an error is noted).
    QString Dialog;
    // Controls by object name and the values they get, in order: a line edit or text box its text, a
    // check box or radio button its state (Boolean), another button is clicked (any value), a combo box
    // an index (integer) or an entry (text), a colour box a colour (integer TColor), a spin box its
    // value, a list or tab/stack its index, a tree the first item with that text.
    std::vector<std::pair<QString, QVariant>> Set;
    std::function<void(QDialog&)> Steps; // after Set; may run nested dialogs
    bool Accept = true;
};

class THeadlessDialogs final : public IDialogProvider {
public:
    struct TMessage {
        TMsgDlgType Type;
        String Text;
        String Caption; // empty: the type's own
        String Details; // what the user can unfold; empty for none
    };
    struct TModalRun {
        QString Dialog;        // the window's object name
        bool Accepted = false; // ended with OK
        bool Refused = false;  // the script answered OK and the window refused it
    };

    std::vector<TMessage> Messages;   // every message shown, in order
    std::deque<bool> Answers;         // answers to confirmations; when empty, DefaultAnswer
    bool DefaultAnswer = false;
    // File dialogs: a name confirms with that name, nullopt cancels; an empty queue cancels.
    std::deque<std::optional<String>> FileNames;
    std::vector<TFileDialog> FileDialogs; // each file dialog as it was run
    // Font and colour dialogs: a value confirms with it, nullopt (or an empty queue) cancels.
    std::deque<std::optional<TFontChoice>> Fonts;
    std::vector<TFontChoice> FontDialogs; // the font each font dialog was given
    std::deque<std::optional<TColor>> Colors;
    std::vector<TColor> ColorDialogs;
    // Modal windows.
    std::deque<TDialogScript> Scripts;
    std::vector<TModalRun> ModalRuns;
    std::vector<QString> ScriptErrors; // unknown controls, values a control cannot take, wrong windows
    std::function<void(const TMessage&)> OnMessage;

    bool ShowMessage(TMsgDlgType type, const String& caption, const String& text, QWidget* parent) override;
    void ShowDetailedMessage(TMsgDlgType type, const String& caption, const String& text, const String& details,
                             QWidget* parent) override;
    bool ExecuteFileDialog(TFileDialog& dialog, QWidget* parent) override;
    bool RunModal(QDialog& dialog) override;
    bool ExecuteFontDialog(TFontChoice& font, QWidget* parent) override;
    bool ExecuteColorDialog(TColor& color, QWidget* parent) override;

private:
    void SetControl(QDialog& dialog, const QString& name, const QVariant& value);
};

} // namespace brimlow
