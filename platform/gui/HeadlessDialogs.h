// A dialog provider without a screen: records every message and file dialog and answers them from
// queues. For tests and unattended runs.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gui/Dialogs.h"

namespace brimlow {

class THeadlessDialogs final : public IDialogProvider {
public:
    struct TMessage {
        TMsgDlgType Type;
        String Text;
    };

    std::vector<TMessage> Messages;   // every message shown, in order
    std::deque<bool> Answers;         // answers to confirmations; when empty, DefaultAnswer
    bool DefaultAnswer = false;
    // File dialogs: a name confirms with that name, nullopt cancels; an empty queue cancels.
    std::deque<std::optional<String>> FileNames;
    std::vector<TFileDialog> FileDialogs; // each file dialog as it was run
    std::function<void(const TMessage&)> OnMessage;

    bool ShowMessage(TMsgDlgType type, const String& text, QWidget* parent) override;
    bool ExecuteFileDialog(TFileDialog& dialog, QWidget* parent) override;
};

} // namespace brimlow
