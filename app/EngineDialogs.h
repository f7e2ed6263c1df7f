// The engine's dialogs with windows: the password prompt (hidden echo), the engine's messages and
// Yes/No questions (the repair question among them) through the program's dialog provider, and the wait
// form of long operations with its "Abort" button. Installed at start-up for as long as the program runs.
#pragma once

#include <QDialog>
#include <QPointer>

#include "dbengine/query/ABSEngineUi.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace brimlow {

// "Database authentication": the label "Password:" over a field that shows no characters, OK and Cancel.
class TPasswordDialog : public QDialog {
public:
    explicit TPasswordDialog(QWidget* parent = nullptr);
    QLineEdit* PasswordEdit;
};

// The window of the engine's wait form (its timing and buttons' effects are the form's own): the
// operation's text, a progress bar, "Abort" and "Background Mode". Made for each long operation,
// without a parent (its owner is the engine's dialogs, not a window that may close first).
class TWaitView final : public QDialog, public IABSWaitView {
public:
    explicit TWaitView(IABSEngineUi& owner);
    void SetMessage(StringView text) override;
    void SetProgress(int32_t percentDone) override;
    void ShowForm() override;
    void HideForm() override;
    void MinimizeApplication() override;
    void RestoreApplication() override;
    void ProcessMessages() override;

    QLabel* Text;
    QProgressBar* Progress;
    QPushButton* AbortButton;
    QPushButton* BackgroundButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IABSEngineUi& FOwner;
    QPointer<QWidget> FApplication; // the main window, minimised in the background mode
    QPointer<QWidget> FActiveBefore;
};

class TEngineDialogs final : public IABSEngineUi {
public:
    TEngineDialogs();
    ~TEngineDialogs() override; // uninstalls itself when still installed
    TEngineDialogs(const TEngineDialogs&) = delete;
    TEngineDialogs& operator=(const TEngineDialogs&) = delete;

    bool PromptPassword(String& password) override;
    void ShowInformation(StringView text) override;
    void ShowWarning(StringView text) override;
    bool AskYesNo(StringView text) override;
    std::unique_ptr<IABSWaitView> CreateWaitView() override;

    // The window of the wait form while an operation runs; nullptr otherwise.
    TWaitView* WaitView() const { return FView; }

private:
    IABSEngineUi* FPrevious;
    TWaitView* FView = nullptr; // owned by the running wait form
};

// While it lives, the engine's warnings (the log of a repair made while a book opens) are kept instead of
// shown; everything else goes on to the dialogs it replaced.
class TRepairLogCatcher final : public IABSEngineUi {
public:
    TRepairLogCatcher();
    ~TRepairLogCatcher() override;
    TRepairLogCatcher(const TRepairLogCatcher&) = delete;
    TRepairLogCatcher& operator=(const TRepairLogCatcher&) = delete;

    // The warnings kept, one after the other.
    const String& Log() const { return FLog; }

    bool PromptPassword(String& password) override { return FPrevious->PromptPassword(password); }
    void ShowInformation(StringView text) override { FPrevious->ShowInformation(text); }
    void ShowWarning(StringView text) override;
    bool AskYesNo(StringView text) override { return FPrevious->AskYesNo(text); }
    void ShowWait(StringView text) override { FPrevious->ShowWait(text); }
    void RevealWait() override { FPrevious->RevealWait(); }
    bool WaitProgress(int32_t percentDone) override { return FPrevious->WaitProgress(percentDone); }
    void CloseWait() override { FPrevious->CloseWait(); }

private:
    IABSEngineUi* FPrevious;  // the dialogs in effect before
    IABSEngineUi* FInstalled; // what was installed before (none for the engine's default)
    String FLog;
};

} // namespace brimlow
