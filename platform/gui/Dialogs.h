// Message boxes, file, font and colour dialogs, and modal windows. Every text from outside (file names,
// exception messages) is shown as plain text. Everything goes through a replaceable provider so that
// tests and headless runs can answer without a screen (see HeadlessDialogs.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/String.h"

class QDialog;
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

// What a font dialog shows and returns.
struct TFontChoice {
    String Name = u"Arial";
    int32_t Size = 10; // points
    TColor Color = clWindowText;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    uint8_t Charset = 1;
    friend bool operator==(const TFontChoice&, const TFontChoice&) = default;
};

class IDialogProvider {
public:
    virtual ~IDialogProvider() = default;
    // Shows a message box; true for OK or Yes, false for No. Confirmations offer Yes and No, the others
    // OK. An empty caption gives the type's own ("Ошибка", "Предупреждение", ...).
    virtual bool ShowMessage(TMsgDlgType type, const String& caption, const String& text, QWidget* parent) = 0;
    virtual bool ExecuteFileDialog(TFileDialog& dialog, QWidget* parent) = 0;
    // Runs the dialog modally; true when it ended accepted. The dialog does its confirming work in its
    // accept() and may refuse there (it then stays open).
    virtual bool RunModal(QDialog& dialog) = 0;
    // Font and colour dialogs: true when confirmed; the value then holds the choice. The font dialog
    // keeps the colour and character set it was given.
    virtual bool ExecuteFontDialog(TFontChoice& font, QWidget* parent) = 0;
    virtual bool ExecuteColorDialog(TColor& color, QWidget* parent) = 0;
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

// The message boxes of the program; the parent is the active window. An empty caption: the type's own.
void ShowError(const String& text, const String& caption = {});
void ShowInformation(const String& text, const String& caption = {});
void ShowWarning(const String& text, const String& caption = {});
bool AskConfirmation(const String& text, const String& caption = {}); // true for Yes

// Modal windows and the common dialogs through the provider.
bool RunModal(QDialog& dialog);
bool ExecuteFontDialog(TFontChoice& font, QWidget* parent = nullptr);
bool ExecuteColorDialog(TColor& color, QWidget* parent = nullptr);

} // namespace brimlow
