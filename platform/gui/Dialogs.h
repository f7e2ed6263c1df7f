// Message boxes and file dialogs. Every text from outside (file names, exception messages) is shown as
// plain text. The dialogs go through a replaceable provider so that tests and headless runs can answer
// them without a screen (see HeadlessDialogs.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/String.h"

class QWidget;

namespace brimlow {

enum class TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation };

// The settings of a file dialog; Execute runs it through the current provider.
class TFileDialog {
public:
    enum class TKind : uint8_t { Open, Save };

    TKind Kind = TKind::Open;
    String Title;
    String Filter;          // "Description|*.a;*.b|Description|*.c" pairs
    int FilterIndex = 1;    // 1-based, as chosen last
    String FileName;        // proposed name in, chosen name out
    String InitialDir;
    bool OverwritePrompt = false; // Save: ask before replacing an existing file
    bool FileMustExist = false;   // Open: only existing files can be chosen

    // True when the user confirmed; FileName then holds the chosen name.
    bool Execute(QWidget* parent = nullptr);
};

// The file dialog's name filters in the Qt form "Description (*.a *.b)". A description that already
// ends with a parenthesised part gets it replaced by the patterns; an odd last part is ignored.
std::vector<String> ConvertDialogFilter(StringView filter);

class IDialogProvider {
public:
    virtual ~IDialogProvider() = default;
    // Shows a message box; true for OK or Yes, false for No. Confirmations offer Yes and No, the others OK.
    virtual bool ShowMessage(TMsgDlgType type, const String& text, QWidget* parent) = 0;
    virtual bool ExecuteFileDialog(TFileDialog& dialog, QWidget* parent) = 0;
};

// The provider in effect: the innermost ScopedDialogProvider's, else the Qt dialogs.
IDialogProvider& DialogProvider();

// Requires: `provider` outlives the scope; scopes nest and end in reverse order.
class ScopedDialogProvider {
public:
    explicit ScopedDialogProvider(IDialogProvider& provider);
    ~ScopedDialogProvider();
    ScopedDialogProvider(const ScopedDialogProvider&) = delete;
    ScopedDialogProvider& operator=(const ScopedDialogProvider&) = delete;

private:
    IDialogProvider* FPrevious;
};

// The message boxes of the program; the parent is the active window.
void ShowError(const String& text);
void ShowInformation(const String& text);
void ShowWarning(const String& text);
bool AskConfirmation(const String& text); // true for Yes

} // namespace brimlow
