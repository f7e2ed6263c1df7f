/*
 * Shows the program's dialogs with Qt, behind one replaceable provider. The free functions and
 * TFileDialog::Execute call DialogProvider(), a timing wrapper that forwards to whatever
 * CurrentProvider() points at: the Qt dialogs, or the provider that a ScopedDialogProvider has put
 * there. The wrapper adds the time of the outermost call to gDialogWaitMs, which TWorkStopwatch
 * subtracts from its own elapsed time. Code that opens a dialog without going through
 * DialogProvider() is neither timed nor answered by a replacement.
 */
#include "platform/gui/Dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>

#include "platform/core/Clock.h"
#include "platform/gui/QtColor.h"
#include "platform/gui/QtString.h"

namespace brimlow {

// Splits at each bar, then joins the parts in pairs. "Text (*.txt)|*.txt;*.log" gives two parts
// and the one filter "Text (*.txt *.log)". An empty filter gives a single empty part, hence no
// pair and an empty result.
std::vector<String> ConvertDialogFilter(StringView filter) {
    std::vector<String> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = filter.find(u'|', start);
        parts.emplace_back(filter.substr(start, bar == StringView::npos ? StringView::npos : bar - start));
        if (bar == StringView::npos) break;
        start = bar + 1;
    }
    std::vector<String> out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        String description = parts[i];
        String patterns = parts[i + 1];
        for (char16_t& c : patterns)
            if (c == u';') c = u' ';
        const size_t open = description.rfind(u'(');
        if (!description.empty() && description.back() == u')' && open != String::npos) {
            // Cuts the old parenthesis and the blanks before it, so that the join below leaves
            // exactly one blank before the patterns.
            description.resize(open);
            while (!description.empty() && description.back() == u' ') description.pop_back();
        }
        out.push_back(description + u" (" + patterns + u")");
    }
    return out;
}

namespace {

class TQtDialogs final : public IDialogProvider {
public:
    bool ShowMessage(TMsgDlgType type, const String& caption, const String& text, QWidget* parent) override {
        return Show(type, caption, text, String(), parent);
    }

    void ShowDetailedMessage(TMsgDlgType type, const String& caption, const String& text, const String& details,
                             QWidget* parent) override {
        // This call returns no answer, so a confirmation is shown as information with OK instead
        // of a Yes and No whose result would be lost.
        Show(type == TMsgDlgType::mtConfirmation ? TMsgDlgType::mtInformation : type, caption, text, details, parent);
    }

    static bool Show(TMsgDlgType type, const String& caption, const String& text, const String& details, QWidget* parent) {
        // Both tables are indexed by the value of TMsgDlgType, so their order must follow the
        // enum: warning, error, information, confirmation. A new enum value needs an entry in
        // each.
        static const char* const kTitles[] = {"Предупреждение", "Ошибка", "Информация", "Подтверждение"};
        static const QMessageBox::Icon kIcons[] = {QMessageBox::Warning, QMessageBox::Critical,
                                                   QMessageBox::Information, QMessageBox::Question};
        const auto t = static_cast<size_t>(type);
        QMessageBox box(kIcons[t], caption.empty() ? QString::fromUtf8(kTitles[t]) : ToQString(caption),
                        MessageBoxText(text), QMessageBox::NoButton, parent ? parent : QApplication::activeWindow());
        // Without this Qt guesses the format, and a text that looks like markup would be rendered
        // as rich text.
        box.setTextFormat(Qt::PlainText);
        if (!details.empty()) box.setDetailedText(ToQStringLines(details));
        if (type == TMsgDlgType::mtConfirmation) {
            QPushButton* yes = box.addButton(QString::fromUtf8("Да"), QMessageBox::YesRole);
            box.addButton(QString::fromUtf8("Нет"), QMessageBox::NoRole);
            box.setDefaultButton(yes);
            box.exec();
            // Only the Yes button counts as consent; dismissing the box with Esc or its close
            // button gives false.
            return box.clickedButton() == yes;
        }
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.exec();
        return true;
    }

    // Copies the settings into a QFileDialog, runs it and writes back the name and filter index.
    // When the user cancels, the function returns before the first write, so d keeps what it had.
    bool ExecuteFileDialog(TFileDialog& d, QWidget* parent) override {
        QFileDialog dialog(parent ? parent : QApplication::activeWindow(), ToQString(d.Title));
        const bool saving = d.Kind == TFileDialog::TKind::Save;
        dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // AnyFile lets the user enter a name that does not exist yet, which saving needs;
        // FileMustExist has an effect only when opening.
        dialog.setFileMode(!saving && d.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the option is set only to switch the question
        // off.
        if (saving && !d.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        QStringList filters;
        for (const String& f : ConvertDialogFilter(d.Filter)) filters << ToQString(f);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // FilterIndex counts from 1 and the list from 0. An index outside the list, such as 0
            // or 4 with three filters, leaves the dialog's own initial choice.
            if (d.FilterIndex >= 1 && d.FilterIndex <= filters.size())
                dialog.selectNameFilter(filters[d.FilterIndex - 1]);
        }
        // The folder is set before the name, since a name without a path is looked up in the
        // dialog's current folder.
        if (!d.InitialDir.empty()) dialog.setDirectory(ToQString(d.InitialDir));
        if (!d.FileName.empty()) dialog.selectFile(ToQString(d.FileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        d.FileName = FromQString(dialog.selectedFiles().first());
        // Finds the chosen filter by its text: position 1 becomes FilterIndex 2, and of two equal
        // filters the first is reported. When the text is not in the list, FilterIndex stays as it
        // was.
        const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
        if (index >= 0) d.FilterIndex = static_cast<int>(index) + 1;
        return true;
    }

    bool RunModal(QDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }

    bool ExecuteFontDialog(TFontChoice& font, QWidget* parent) override {
        QFont initial(ToQString(font.Name));
        // Qt accepts only point sizes above 0, so a zero or negative size starts the dialog at 1.
        initial.setPointSize(std::max(1, font.Size));
        initial.setBold(font.Bold);
        initial.setItalic(font.Italic);
        initial.setUnderline(font.Underline);
        initial.setStrikeOut(font.StrikeOut);
        // The dialog finds its style entry by the font's style name: name the face that this weight and
        // slant select, else it starts on the family's first face (an oblique one for some families).
        initial.setStyleName(QFontInfo(initial).styleName());
        QFontDialog dialog(initial, parent ? parent : QApplication::activeWindow());
        // A family the system lacks (or a face it cannot show) starts on another entry of the lists:
        // what the user leaves as the dialog showed it keeps the font's own value.
        const QFont shown = dialog.currentFont();
        if (dialog.exec() != QDialog::Accepted) return false;
        const QFont chosen = dialog.selectedFont();
        // Each property is compared with what the dialog showed at first, not with the font passed
        // in. If the missing family "Foo" was shown as "Arial" and the user changes only the size,
        // Name stays "Foo" and Size changes.
        if (chosen.family() != shown.family()) font.Name = FromQString(chosen.family());
        // pointSize() is -1 for a font sized in pixels; such a value must not reach Size.
        if (chosen.pointSize() > 0 && chosen.pointSize() != shown.pointSize()) font.Size = chosen.pointSize();
        if (chosen.bold() != shown.bold()) font.Bold = chosen.bold();
        if (chosen.italic() != shown.italic()) font.Italic = chosen.italic();
        if (chosen.underline() != shown.underline()) font.Underline = chosen.underline();
        if (chosen.strikeOut() != shown.strikeOut()) font.StrikeOut = chosen.strikeOut();
        return true;
    }

    bool ExecuteColorDialog(TColor& color, QWidget* parent) override {
        const QColor initial = ToQColor(color);
        // An invalid starting colour is replaced by black. getColor returns an invalid colour on
        // cancel, which leaves the caller's colour untouched.
        const QColor chosen =
            QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::black), parent ? parent : QApplication::activeWindow());
        if (!chosen.isValid()) return false;
        color = FromQColor(chosen);
        return true;
    }
};

// Returns a reference to the pointer itself, so that ScopedDialogProvider can assign through it.
// The function-local statics are built on first use, whatever the order in which other globals are
// initialised.
IDialogProvider*& CurrentProvider() {
    static TQtDialogs qt;
    static IDialogProvider* current = &qt;
    return current;
}

// Total time of finished outermost dialog calls and the number of calls now running. Neither has a
// lock: dialogs run on the GUI thread, as Qt widgets require.
uint64_t gDialogWaitMs = 0;
int gDialogDepth = 0;

// Counts the time of the outermost dialog call.
class TDialogTimer {
public:
    // Only the call that raises the depth from 0 reads the clock. With an outer dialog from 1000
    // to 2000 and a nested one from 1200 to 1500, the total grows by 1000, not 1300.
    TDialogTimer() : FStart(gDialogDepth++ == 0 ? Clock().TickCountMs() : 0) {}
    ~TDialogTimer() {
        if (--gDialogDepth == 0) gDialogWaitMs += Clock().TickCountMs() - FStart;
    }
    // A copy would lower the depth a second time in its destructor.
    TDialogTimer(const TDialogTimer&) = delete;
    TDialogTimer& operator=(const TDialogTimer&) = delete;

private:
    uint64_t FStart;
};

// Forwards every call to the provider in effect and times it.
class TTimedDialogs final : public IDialogProvider {
public:
    bool ShowMessage(TMsgDlgType type, const String& caption, const String& text, QWidget* parent) override {
        // The timer lives until the forwarded call has returned or thrown, so the depth is
        // restored on every way out. The other methods rely on the same scope.
        TDialogTimer timer;
        return CurrentProvider()->ShowMessage(type, caption, text, parent);
    }
    void ShowDetailedMessage(TMsgDlgType type, const String& caption, const String& text, const String& details,
                             QWidget* parent) override {
        TDialogTimer timer;
        CurrentProvider()->ShowDetailedMessage(type, caption, text, details, parent);
    }
    bool ExecuteFileDialog(TFileDialog& dialog, QWidget* parent) override {
        TDialogTimer timer;
        return CurrentProvider()->ExecuteFileDialog(dialog, parent);
    }
    bool RunModal(QDialog& dialog) override {
        TDialogTimer timer;
        return CurrentProvider()->RunModal(dialog);
    }
    bool ExecuteFontDialog(TFontChoice& font, QWidget* parent) override {
        TDialogTimer timer;
        return CurrentProvider()->ExecuteFontDialog(font, parent);
    }
    bool ExecuteColorDialog(TColor& color, QWidget* parent) override {
        TDialogTimer timer;
        return CurrentProvider()->ExecuteColorDialog(color, parent);
    }
};

} // namespace

bool TFileDialog::Execute(QWidget* parent) { return DialogProvider().ExecuteFileDialog(*this, parent); }

// Fallback for providers that override only ShowMessage, whose answer is dropped. The two CRs end
// the text's line and add the empty one: "A" and "B" give "A\r\rB".
void IDialogProvider::ShowDetailedMessage(TMsgDlgType type, const String& caption, const String& text,
                                          const String& details, QWidget* parent) {
    ShowMessage(type, caption, details.empty() ? text : text + u"\r\r" + details, parent);
}

QString MessageBoxText(const String& text) {
    QString out = ToQStringLines(text);
    // Starts at 1 and stops before the last character because both neighbours are read; texts
    // shorter than three characters skip the loop. "file,\nname" becomes "file, name", while
    // "Done.\nnext" keeps its break because of the full stop.
    for (qsizetype i = 1; i + 1 < out.size(); ++i)
        if (out[i] == QLatin1Char('\n') && (out[i - 1] == QLatin1Char(',') || out[i - 1].isLetter()) && out[i + 1].isLower())
            out[i] = QLatin1Char(' ');
    return out;
}

// The wrapper looks up the current provider at each call, so a reference kept by a caller follows
// later replacements.
IDialogProvider& DialogProvider() {
    static TTimedDialogs timed;
    return timed;
}

uint64_t DialogWaitMs() { return gDialogWaitMs; }

TWorkStopwatch::TWorkStopwatch() : FStart(Clock().TickCountMs()), FWaited(gDialogWaitMs) {}

uint64_t TWorkStopwatch::ElapsedMs() const {
    const uint64_t elapsed = Clock().TickCountMs() - FStart;
    const uint64_t waited = gDialogWaitMs - FWaited;
    // The waited time can exceed the elapsed time when the watch was made inside an open dialog.
    // Made at 1000 in a dialog lasting from 0 to 5000 and read at 5200, it has 4200 elapsed and
    // 5000 waited; the unsigned difference would wrap, so the result is 0.
    return elapsed > waited ? elapsed - waited : 0;
}

// FPrevious is initialised before the body replaces the pointer, which lets nested scopes form a
// chain back to the Qt dialogs. Ending scopes out of order would restore a provider whose own
// scope is already over.
ScopedDialogProvider::ScopedDialogProvider(IDialogProvider& provider) : FPrevious(CurrentProvider()) {
    CurrentProvider() = &provider;
}

ScopedDialogProvider::~ScopedDialogProvider() { CurrentProvider() = FPrevious; }

void ShowError(const String& text, const String& caption) {
    DialogProvider().ShowMessage(TMsgDlgType::mtError, caption, text, nullptr);
}
void ShowInformation(const String& text, const String& caption) {
    DialogProvider().ShowMessage(TMsgDlgType::mtInformation, caption, text, nullptr);
}
void ShowWarning(const String& text, const String& caption) {
    DialogProvider().ShowMessage(TMsgDlgType::mtWarning, caption, text, nullptr);
}
bool AskConfirmation(const String& text, const String& caption) {
    return DialogProvider().ShowMessage(TMsgDlgType::mtConfirmation, caption, text, nullptr);
}
// The empty caption makes the Qt dialogs use the title of the message type.
void ShowErrorDetails(const String& text, const String& details) {
    DialogProvider().ShowDetailedMessage(TMsgDlgType::mtError, String(), text, details, nullptr);
}
void ShowWarningDetails(const String& text, const String& details) {
    DialogProvider().ShowDetailedMessage(TMsgDlgType::mtWarning, String(), text, details, nullptr);
}

bool RunModal(QDialog& dialog) { return DialogProvider().RunModal(dialog); }
bool ExecuteFontDialog(TFontChoice& font, QWidget* parent) { return DialogProvider().ExecuteFontDialog(font, parent); }
bool ExecuteColorDialog(TColor& color, QWidget* parent) { return DialogProvider().ExecuteColorDialog(color, parent); }

} // namespace brimlow
