// Message boxes, file, font and colour dialogs, and modal windows. Every text from outside (file names,
// exception messages) is shown as plain text. Everything goes through a replaceable provider so that
// tests and headless runs can answer without a screen (see HeadlessDialogs.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/String.h"

class QDialog;
class QString;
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
    // A message box (OK only) whose further text the user can unfold: the system's own wording of a
    // failure beside the program's. By default the details follow the text after an empty line.
    virtual void ShowDetailedMessage(TMsgDlgType type, const String& caption, const String& text,
                                     const String& details, QWidget* parent);
    virtual bool ExecuteFileDialog(TFileDialog& dialog, QWidget* parent) = 0;
    // Runs the dialog modally; true when it ended accepted. The dialog does its confirming work in its
    // accept() and may refuse there (it then stays open).
    virtual bool RunModal(QDialog& dialog) = 0;
    // Font and colour dialogs: true when confirmed; the value then holds the choice. The font dialog
    // keeps the colour and character set it was given.
    virtual bool ExecuteFontDialog(TFontChoice& font, QWidget* parent) = 0;
    virtual bool ExecuteColorDialog(TColor& color, QWidget* parent) = 0;
};

// The provider in effect: the innermost ScopedDialogProvider's, else the Qt dialogs. Calls through it
// are timed (DialogWaitMs).
IDialogProvider& DialogProvider();
// Milliseconds spent in dialogs so far in this run, by the clock in effect (Clock()): a dialog shown
// from within another counts once. What an operation spent waiting for the user is the difference of
// two readings.
uint64_t DialogWaitMs();

// The milliseconds an operation has worked since the watch was made: the time in dialogs left out.
class TWorkStopwatch {
public:
    TWorkStopwatch();
    uint64_t ElapsedMs() const;

private:
    uint64_t FStart;
    uint64_t FWaited;
};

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
// An error or warning box with unfoldable details (none when empty).
void ShowErrorDetails(const String& text, const String& details);
void ShowWarningDetails(const String& text, const String& details);
// How a message box lays out a text: the line breaks of the text (CR, LF, or a pair) become lines,
// except one that continues a sentence (after a comma or a letter, before a lower-case letter), which
// the box's own word wrap replaces by a blank.
QString MessageBoxText(const String& text);

// Modal windows and the common dialogs through the provider.
bool RunModal(QDialog& dialog);
bool ExecuteFontDialog(TFontChoice& font, QWidget* parent = nullptr);
bool ExecuteColorDialog(TColor& color, QWidget* parent = nullptr);

} // namespace brimlow
