// The engine's dialogs: the password prompt, information and warning boxes, the Yes/No question and
// the wait form of long operations. The engine calls them through this interface; the headless default
// answers without showing anything, and a program with windows installs its own at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/query/ABSDlgWait.h"
#include "platform/core/String.h"

namespace brimlow {

class IABSEngineUi {
public:
    virtual ~IABSEngineUi() = default;
    // Asks for a database password (caption "Database authentication"). True to continue with the
    // text put into password; false to cancel.
    virtual bool PromptPassword(String& password) = 0;
    virtual void ShowInformation(StringView text) = 0;
    virtual void ShowWarning(StringView text) = 0;
    // True for Yes.
    virtual bool AskYesNo(StringView text) = 0;
    // The wait form of a long operation: shown with a text, told the progress (answering whether to go
    // on), then closed. By default a TfrmWait over CreateWaitView() runs them (none without a view).
    virtual void ShowWait(StringView text);
    // Makes a wait form visible at once, without waiting for its timer.
    virtual void RevealWait();
    virtual bool WaitProgress(int32_t percentDone);
    virtual void CloseWait();
    // The view of a new wait form; nullptr (the default) shows none.
    virtual std::unique_ptr<IABSWaitView> CreateWaitView() { return nullptr; }
    // The wait form running now (nullptr when none).
    TfrmWait* WaitForm() const { return FWaitForm.get(); }

private:
    std::unique_ptr<IABSWaitView> FWaitView; // declared before the form: the form goes first
    std::unique_ptr<TfrmWait> FWaitForm;
};

// Shows nothing: cancels the password prompt, answers No, keeps the texts of the boxes, never shows or
// aborts a wait.
class TABSHeadlessEngineUi : public IABSEngineUi {
public:
    bool PromptPassword(String&) override { return false; }
    void ShowInformation(StringView text) override { Messages.emplace_back(text); }
    void ShowWarning(StringView text) override { Messages.emplace_back(text); }
    bool AskYesNo(StringView text) override {
        Messages.emplace_back(text);
        return false;
    }

    std::vector<String> Messages; // every text shown, in order
};

// The dialogs in effect (the headless default until one is installed).
IABSEngineUi& EngineUi();
// Installs ui (not owned; nullptr restores the default) and returns the one it replaces. Requires: ui
// outlives its installation.
IABSEngineUi* SetEngineUi(IABSEngineUi* ui);

} // namespace brimlow
