// Modal windows, font and colour dialogs and captioned messages through the headless provider; the
// system's own font dialog.
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/gui/ColorBox.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/HeadlessDialogs.h"

using namespace brimlow;

namespace modal_dialogs_test {

// A dialog that refuses OK while its name is empty, and counts how often it was shown.
class TNameDialog : public QDialog {
public:
    TNameDialog() {
        setObjectName(QStringLiteral("NameDialog"));
        Name = new QLineEdit(this);
        Name->setObjectName(QStringLiteral("Name"));
        Flag = new QCheckBox(this);
        Flag->setObjectName(QStringLiteral("Flag"));
        Choice = new QComboBox(this);
        Choice->setObjectName(QStringLiteral("Choice"));
        Choice->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        Count = new QSpinBox(this);
        Count->setObjectName(QStringLiteral("Count"));
        Count->setRange(-100, 100);
        Color = new TColorBox(this);
        Color->setObjectName(QStringLiteral("Color"));
        Color->OnChange = [this](TColor) { ++ColorChanges; };
        auto* more = new QPushButton(this);
        more->setObjectName(QStringLiteral("More"));
        connect(more, &QPushButton::clicked, this, [this] { ++MoreClicks; });
    }
    void accept() override {
        if (!Name->text().isEmpty()) QDialog::accept();
    }
    void showEvent(QShowEvent* e) override {
        ++Shown;
        QDialog::showEvent(e);
    }

    QLineEdit* Name;
    QCheckBox* Flag;
    QComboBox* Choice;
    QSpinBox* Count;
    TColorBox* Color;
    int MoreClicks = 0, Shown = 0, ColorChanges = 0;
};

TEST(ModalDialogs, ScriptsSetControlsByNameAndAnswer) {
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    TNameDialog d;

    dialogs.Scripts.push_back({QStringLiteral("NameDialog"),
                               {{QStringLiteral("Name"), QStringLiteral("борщ")},
                                {QStringLiteral("Flag"), true},
                                {QStringLiteral("Choice"), QStringLiteral("c")},
                                {QStringLiteral("Count"), -5},
                                {QStringLiteral("Color"), static_cast<qlonglong>(clRed)},
                                {QStringLiteral("More"), {}}},
                               nullptr,
                               true});
    EXPECT_TRUE(RunModal(d));
    EXPECT_EQ(d.Shown, 1); // its show handling ran
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.Name->text(), QStringLiteral("борщ"));
    EXPECT_TRUE(d.Flag->isChecked());
    EXPECT_EQ(d.Choice->currentIndex(), 2);
    EXPECT_EQ(d.Count->value(), -5);
    EXPECT_EQ(d.Color->SelectedColor(), clRed);
    EXPECT_EQ(d.ColorChanges, 1); // as if the user chose it
    EXPECT_EQ(d.MoreClicks, 1);

    // OK refused by the window: the run ends cancelled and says so.
    dialogs.Scripts.push_back({QString(), {{QStringLiteral("Name"), QString()}}, nullptr, true});
    EXPECT_FALSE(RunModal(d));
    ASSERT_EQ(dialogs.ModalRuns.size(), 2u);
    EXPECT_TRUE(dialogs.ModalRuns[1].Refused);

    // Cancel; no script; a script for another window; an unknown control.
    dialogs.Scripts.push_back({QString(), {{QStringLiteral("Name"), QStringLiteral("x")}}, nullptr, false});
    EXPECT_FALSE(RunModal(d));
    EXPECT_FALSE(RunModal(d));
    EXPECT_TRUE(dialogs.ScriptErrors.empty());
    dialogs.Scripts.push_back({QStringLiteral("OtherDialog"), {}, nullptr, true});
    EXPECT_FALSE(RunModal(d));
    dialogs.Scripts.push_back({QString(), {{QStringLiteral("Missing"), 1}}, nullptr, true});
    EXPECT_TRUE(RunModal(d)); // the name is still "x"
    EXPECT_EQ(dialogs.ScriptErrors.size(), 2u);
    EXPECT_EQ(dialogs.ModalRuns.size(), 6u);
}

TEST(ModalDialogs, StepsMayRunNestedWindows) {
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    TNameDialog outer, inner;
    inner.setObjectName(QStringLiteral("Inner"));
    bool innerResult = false;
    dialogs.Scripts.push_back({QStringLiteral("NameDialog"), {{QStringLiteral("Name"), QStringLiteral("a")}},
                               [&](QDialog&) { innerResult = RunModal(inner); }, true});
    dialogs.Scripts.push_back({QStringLiteral("Inner"), {{QStringLiteral("Name"), QStringLiteral("b")}}, nullptr, true});
    EXPECT_TRUE(RunModal(outer));
    EXPECT_TRUE(innerResult);
    EXPECT_EQ(inner.Name->text(), QStringLiteral("b"));
    // A step that closes the window itself decides the answer.
    dialogs.Scripts.push_back({QString(), {}, [](QDialog& d) { d.reject(); }, true});
    EXPECT_FALSE(RunModal(outer));
}

TEST(ModalDialogs, CaptionedMessagesFontAndColourDialogs) {
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    ShowWarning(u"Искомый текст не найден", u"Поиск");
    ShowError(u"e");
    ASSERT_EQ(dialogs.Messages.size(), 2u);
    EXPECT_EQ(dialogs.Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(dialogs.Messages[0].Caption, u"Поиск");
    EXPECT_TRUE(dialogs.Messages[1].Caption.empty());

    TFontChoice font;
    font.Name = u"Verdana";
    TFontChoice chosen;
    chosen.Name = u"Tahoma";
    chosen.Size = 14;
    chosen.Bold = true;
    dialogs.Fonts = {chosen, std::nullopt};
    EXPECT_TRUE(ExecuteFontDialog(font));
    EXPECT_EQ(font, chosen);
    EXPECT_FALSE(ExecuteFontDialog(font));
    EXPECT_EQ(font, chosen);
    ASSERT_EQ(dialogs.FontDialogs.size(), 2u);
    EXPECT_EQ(dialogs.FontDialogs[0].Name, u"Verdana");

    TColor color = clBlack;
    dialogs.Colors = {clRed};
    EXPECT_TRUE(ExecuteColorDialog(color));
    EXPECT_EQ(color, clRed);
    EXPECT_FALSE(ExecuteColorDialog(color)); // an empty queue cancels
    EXPECT_EQ(color, clRed);
}

// The system's font dialog gives back the font it was opened with when confirmed at once, in every
// weight and slant: for an installed family whose first face is an oblique one, and for a family the
// system lacks (the dialog then shows another one). What is changed in it is taken.
TEST(ModalDialogs, FontDialogKeepsWhatIsLeftAndTakesWhatIsChanged) {
    // Runs the dialog on font; change (if any) sets the dialog's font before it is confirmed.
    auto confirm = [](TFontChoice& font, std::function<void(QFontDialog&)> change) {
        QTimer::singleShot(0, [change] {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            if (change) change(*dialog);
            dialog->accept();
        });
        return ExecuteFontDialog(font);
    };
    auto shown = [](const TFontChoice& f) {
        return Utf16ToUtf8(f.Name) + " " + std::to_string(f.Size) + (f.Bold ? " bold" : "") + (f.Italic ? " italic" : "");
    };
    for (const char16_t* family : {u"DejaVu Sans", u"Brimlow Missing Family"}) {
        for (const bool bold : {false, true}) {
            for (const bool italic : {false, true}) {
                TFontChoice font;
                font.Name = family;
                font.Size = 11;
                font.Bold = bold;
                font.Italic = italic;
                const TFontChoice opened = font;
                ASSERT_TRUE(confirm(font, nullptr));
                EXPECT_EQ(shown(font), shown(opened));
                EXPECT_EQ(font, opened);
            }
        }
    }
    TFontChoice font;
    font.Name = u"Brimlow Missing Family";
    font.Size = 11;
    ASSERT_TRUE(confirm(font, [](QFontDialog& d) {
        QFont f(QStringLiteral("DejaVu Sans"), 14);
        f.setBold(true);
        f.setStyleName(QFontInfo(f).styleName());
        d.setCurrentFont(f);
    }));
    EXPECT_EQ(shown(font), "DejaVu Sans 14 bold");
}

TEST(ModalDialogs, ColorBoxEntriesAndTheOtherColourEntry) {
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    TColorBox box;
    box.SetNoneCaption(u"Нет");
    box.SetAutoColor(clWindow, u"Авто");
    ASSERT_EQ(box.count(), 2 + 16 + 1);
    EXPECT_EQ(box.itemText(0), QStringLiteral("Нет"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("Авто"));
    EXPECT_EQ(box.itemText(box.count() - 1), QStringLiteral("Другой..."));

    std::vector<TColor> changes;
    box.OnChange = [&](TColor c) { changes.push_back(c); };
    box.SetSelectedColor(clNone);
    EXPECT_EQ(box.currentIndex(), 0);
    box.SetSelectedColor(clWindow);
    EXPECT_EQ(box.currentIndex(), 1);
    // A colour of no entry gets one (before "Другой..."), named in words, its components in the tip.
    box.SetSelectedColor(0x00D4F0FA);
    EXPECT_EQ(box.count(), 2 + 16 + 2);
    EXPECT_EQ(box.currentText(), QStringLiteral("Свой цвет"));
    EXPECT_EQ(box.itemData(box.currentIndex(), Qt::ToolTipRole).toString(),
              QStringLiteral("Красный 250, зелёный 240, синий 212"));
    EXPECT_TRUE(changes.empty()); // set by the program: no change event

    // The user picks a standard colour; then "Другой..." confirmed and cancelled.
    emit box.activated(2); // black
    dialogs.Colors = {RGBColor(1, 2, 3), std::nullopt};
    emit box.activated(box.count() - 1);
    EXPECT_EQ(box.SelectedColor(), RGBColor(1, 2, 3));
    emit box.activated(box.count() - 1);
    EXPECT_EQ(box.SelectedColor(), RGBColor(1, 2, 3));
    EXPECT_EQ(changes, (std::vector<TColor>{clBlack, RGBColor(1, 2, 3)}));
    EXPECT_EQ(dialogs.ColorDialogs, (std::vector<TColor>{clBlack, RGBColor(1, 2, 3)}));
}

// An operation's working time leaves out the time the user spent in its dialogs, nested ones counted
// once.
TEST(WorkStopwatch, TimeInDialogsIsNotWork) {
    ManualClock clock;
    ScopedClockOverride clockScope(clock);
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    dialogs.OnMessage = [&](const THeadlessDialogs::TMessage& m) {
        clock.Advance(263000); // the user reads the message
        if (m.Text == u"внешнее") ShowInformation(u"вложенное");
    };
    const TWorkStopwatch work;
    clock.Advance(1400);
    ShowInformation(u"внешнее");
    clock.Advance(2);
    EXPECT_EQ(work.ElapsedMs(), 1402u);
}

// A message's hand-made breaks in mid-sentence give way to the box's own wrapping; breaks between
// sentences, before lists and blank lines stay.
TEST(MessageBoxText, BreaksInsideASentenceBecomeBlanks) {
    const struct {
        const char16_t* In;
        const char* Out;
    } kCases[] = {
        {u"Файл не удаётся\rоткрыть, он\r\nзанят.", "Файл не удаётся открыть, он занят."},
        {u"Готово.\rДля уменьшения размера", "Готово.\nДля уменьшения размера"},
        {u"Потеряно:\r– часть", "Потеряно:\n– часть"},
        {u"Первое\r\rвторое", "Первое\n\nвторое"},
        {u"Меню\r\"Файл\"", "Меню\n\"Файл\""},
    };
    for (const auto& c : kCases) EXPECT_EQ(MessageBoxText(c.In), QString::fromUtf8(c.Out)) << c.Out;
}

} // namespace modal_dialogs_test
