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

// The wait form: the operation's text, a progress bar and "Abort". It stays hidden during the first
// ShowDelayMs (half a second), and for good when the operation is past half-way by then.
class TWaitForm : public QDialog {
public:
    explicit TWaitForm(QWidget* parent = nullptr);
    void Start(const QString& text);
    void SetProgress(int percentDone);
    // The operation ended: hidden, and not shown by the delay any more.
    void Finish();
    bool Terminated() const { return FTerminated; }
    int ShowDelayMs = 500;
    QLabel* Text;
    QProgressBar* Progress;
    QPushButton* AbortButton;

private:
    bool FTerminated = false;
    bool FClosed = false;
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
    void ShowWait(StringView text) override;
    bool WaitProgress(int32_t percentDone) override;
    void CloseWait() override;

    // The wait form while an operation runs; nullptr otherwise.
    TWaitForm* WaitForm() const { return FWait; }
    // How long a wait form stays hidden after an operation starts.
    int WaitShowDelayMs = 500;

private:
    IABSEngineUi* FPrevious;
    QPointer<TWaitForm> FWait;
};

} // namespace brimlow
