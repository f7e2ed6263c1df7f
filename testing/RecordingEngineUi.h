// An engine dialog layer for tests: records every call and answers from queues (prompts: a password
// or a cancel; questions: Yes or No; the wait form's Abort), installed for the lifetime of the object.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "dbengine/query/ABSEngineUi.h"

namespace brimlow::testing {

class TRecordingEngineUi : public IABSEngineUi {
public:
    TRecordingEngineUi() : FPrevious(SetEngineUi(this)) {}
    ~TRecordingEngineUi() override { SetEngineUi(FPrevious); }
    TRecordingEngineUi(const TRecordingEngineUi&) = delete;
    TRecordingEngineUi& operator=(const TRecordingEngineUi&) = delete;

    bool PromptPassword(String& password) override {
        Calls.push_back(u"password");
        if (Passwords.empty() || !Passwords.front()) {
            if (!Passwords.empty()) Passwords.pop_front();
            return false;
        }
        password = *Passwords.front();
        Passwords.pop_front();
        return true;
    }
    void ShowInformation(StringView text) override { Calls.push_back(u"information: " + String(text)); }
    void ShowWarning(StringView text) override { Calls.push_back(u"warning: " + String(text)); }
    bool AskYesNo(StringView text) override {
        Calls.push_back(u"question: " + String(text));
        if (Answers.empty()) return false;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void ShowWait(StringView text) override { Calls.push_back(u"wait: " + String(text)); }
    bool WaitProgress(int32_t percentDone) override {
        WaitPercents.push_back(percentDone);
        return !AbortWait;
    }
    void CloseWait() override { Calls.push_back(u"wait closed"); }

    std::deque<std::optional<String>> Passwords; // nullopt: the user cancels
    std::deque<bool> Answers;
    std::vector<String> Calls;
    std::vector<int32_t> WaitPercents; // every progress the wait form was told
    bool AbortWait = false;            // the user has pressed "Abort"

private:
    IABSEngineUi* FPrevious;
};

} // namespace brimlow::testing
