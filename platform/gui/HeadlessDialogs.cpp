#include "platform/gui/HeadlessDialogs.h"

namespace brimlow {

bool THeadlessDialogs::ShowMessage(TMsgDlgType type, const String& text, QWidget*) {
    Messages.push_back({type, text});
    if (OnMessage) OnMessage(Messages.back());
    if (type != TMsgDlgType::mtConfirmation) return true;
    if (Answers.empty()) return DefaultAnswer;
    const bool a = Answers.front();
    Answers.pop_front();
    return a;
}

bool THeadlessDialogs::ExecuteFileDialog(TFileDialog& dialog, QWidget*) {
    FileDialogs.push_back(dialog);
    if (FileNames.empty()) return false;
    const std::optional<String> name = FileNames.front();
    FileNames.pop_front();
    if (!name) return false;
    dialog.FileName = *name;
    return true;
}

} // namespace brimlow
