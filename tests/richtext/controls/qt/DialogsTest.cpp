// The editing dialogs offscreen, each pressed by its button: replace on an editor, the symbol grid,
// bullets and numbering, a picture's size with kept proportions; and the actions that open them.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/gui/HeadlessDialogs.h"
#include "richtext/controls/qt/RVActions.h"
#include "richtext/controls/qt/RVDialogs.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "testing/RecipeFixture.h"
#include "tests/richtext/controls/core/EditorTestSupport.h"

namespace brimlow {
namespace dialogs_test {

// Presses the editing dialogs' own widgets and checks both what each dialog reports and what
// reaches the document. The first tests build a dialog directly and click it without running it
// modally. The later ones trigger an action that runs the dialog itself, so the answer has to be
// queued beforehand, either with WhenShown or as a script in a headless provider. The tests share
// a fixture of one style sheet and one editor using it, so applied formatting is read back through
// the style number at the caret.
class EditorDialogs : public ::testing::Test {
protected:
    EditorDialogs() {
        testing::SetUpRecipeStyles(style);
        ed.SetStyle(&style);
        ed.resize(400, 300);
    }
    // Joins the item texts with a bar after each, so item borders show in comparisons: two items
    // give "a|b|", and an empty document gives an empty string.
    String Text() {
        String all;
        for (int i = 0; i < ed.ItemCount(); ++i) all += ed.RVData().GetItemTextW(i) + u"|";
        return all;
    }
    // Declared before the editor that holds a pointer to it, so it is built first and destroyed
    // last.
    TRVStyle style;
    ZIdodUvezEdit ed;
};

TEST_F(EditorDialogs, ReplaceFindsReplacesAndReplacesAll) {
    ed.AddNL(u"соль и соль", 0, 0);
    ed.AddNL(u"Соль", 0, 0);
    ed.Format();
    TRVReplaceDialog dialog(ed);
    dialog.FindEdit->setText(QStringLiteral("соль"));
    dialog.ReplaceEdit->setText(QStringLiteral("сахар"));
    // Matching case leaves the capitalised word in the second paragraph out of every search below,
    // which is why the counts stay low.
    dialog.MatchCase->setChecked(true);
    QTest::mouseClick(dialog.FindNextButton, Qt::LeftButton);
    EXPECT_EQ(ed.GetSelText(), u"соль");
    // One click does two things: it replaces the selected match and then selects the next one, so
    // the selection reads the same as before the click.
    QTest::mouseClick(dialog.ReplaceButton, Qt::LeftButton);
    EXPECT_EQ(Text(), u"сахар и соль|Соль|");
    EXPECT_EQ(ed.GetSelText(), u"соль") << "the next match is selected";
    // One lower-case match is left by now, so the status counts 1 and not the replacement made by
    // the previous button.
    QTest::mouseClick(dialog.ReplaceAllButton, Qt::LeftButton);
    EXPECT_EQ(Text(), u"сахар и сахар|Соль|") << "Соль differs in case";
    EXPECT_EQ(dialog.Status->text(), QStringLiteral("Заменено: 1"));
    QTest::mouseClick(dialog.FindNextButton, Qt::LeftButton);
    EXPECT_EQ(dialog.Status->text(), QStringLiteral("Искомый текст не найден"));
    // Takes back only the last replacement. The first word stays replaced because the single
    // Replace was an undo step of its own.
    ed.Undo();
    EXPECT_EQ(Text(), u"сахар и соль|Соль|") << "replace all is one undo step";
}

TEST_F(EditorDialogs, SymbolGridShowsCodesAndInserts) {
    TRVSymbolDialog dialog(QFont(QStringLiteral("DejaVu Sans"), 10));
    // Nothing has been called on the dialog yet, so the constructor itself must have filled the
    // grid.
    ASSERT_GT(dialog.Grid->rowCount(), 10);
    EXPECT_FALSE(dialog.InsertButton->isEnabled()) << "nothing chosen yet";
    ASSERT_TRUE(dialog.Select(U'\u00B0'));
    // The label gives the code in hexadecimal and decimal: B0 is 11 * 16 = 176.
    EXPECT_EQ(dialog.Code->text(), QStringLiteral("U+00B0 (176)"));
    // A refused code must leave the earlier choice alone, as the accepted result below is still
    // U+00B0.
    EXPECT_FALSE(dialog.Select(0x7F)) << "no controls";
    QTest::mouseClick(dialog.InsertButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Selected(), U'\u00B0');
}

TEST_F(EditorDialogs, ListDialogFillsTheRequestOrRemoves) {
    // A default request opens the dialog on the bullet entry with the start number off, so its box
    // is disabled until the check box is ticked.
    TRVListDialog dialog(TRVListRequest{});
    EXPECT_EQ(dialog.Type->currentText(), QStringLiteral("Маркер"));
    EXPECT_FALSE(dialog.StartFrom->isEnabled());
    // Picks the entry by its visible text, so the order of the list may change without breaking
    // the test; a missing text would give index -1.
    dialog.Type->setCurrentIndex(dialog.Type->findText(QStringLiteral("1, 2, 3")));
    // The box counts levels from 1 and the request from 0, so 2 here comes back as 1.
    dialog.Level->setValue(2);
    dialog.UseStartFrom->setChecked(true);
    EXPECT_TRUE(dialog.StartFrom->isEnabled());
    dialog.StartFrom->setValue(5);
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TRVListRequest r = dialog.Request();
    EXPECT_FALSE(r.Remove);
    EXPECT_EQ(r.Type, TRVListType::rvlstDecimal);
    EXPECT_EQ(r.Level, 1);
    EXPECT_TRUE(r.UseStartFrom);
    EXPECT_EQ(r.StartFrom, 5);

    // Feeds the collected request into a second dialog, so reading a request in and writing it out
    // must agree on the list type.
    TRVListDialog removing(r);
    EXPECT_EQ(removing.Type->currentText(), QStringLiteral("1, 2, 3")) << "opens with what it is given";
    // Removing also ends with Accepted, so a caller can't tell it from OK by the result and has to
    // look at Remove.
    QTest::mouseClick(removing.RemoveButton, Qt::LeftButton);
    EXPECT_EQ(removing.result(), QDialog::Accepted);
    EXPECT_TRUE(removing.Request().Remove);
}

TEST_F(EditorDialogs, PictureSizeKeepsProportionsWhenAsked) {
    TRVPictureSizeDialog dialog(200, 100);
    // Height follows from the original 200 x 100: 100 * 100 / 200 = 50.
    dialog.WidthBox->setValue(100);
    EXPECT_EQ(dialog.HeightBox->value(), 50);
    dialog.KeepProportions->setChecked(false);
    dialog.HeightBox->setValue(70);
    EXPECT_EQ(dialog.WidthBox->value(), 100);
    // The ratio is that of the original picture, not of the 100 x 70 left by the free edit: height
    // 30 gives 30 * 200 / 100 = 60, where the edited size would give about 43.
    dialog.KeepProportions->setChecked(true);
    dialog.HeightBox->setValue(30);
    EXPECT_EQ(dialog.WidthBox->value(), 60);
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.PictureWidth(), 60);
    EXPECT_EQ(dialog.PictureHeight(), 30);
}

// Presses the button of the next modal dialog once it shows (the action runs it with exec).
template <typename TDialog, typename F>
void WhenShown(F&& press) {
    // The timer fires once an event loop runs, which here is the one inside the dialog's exec.
    // WhenShown has returned by then, so the callable is captured by copy.
    QTimer::singleShot(0, [press] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TDialog*>(w); d && d->isVisible()) {
                // The callable has to close the dialog, otherwise exec doesn't return and the
                // triggering test stays blocked.
                press(*d);
                return;
            }
        ADD_FAILURE() << "no dialog showed";
    });
}

TEST_F(EditorDialogs, ActionsOpenTheirDialogsAndApplyWhatTheyCollect) {
    ed.show();
    ed.Format();
    TRVAction* properties = CreateRVAction("rvActionItemProperties1", &ed);
    TRVAction* list = CreateRVAction("rvActionParaList1", &ed);
    TRVAction* charCase = CreateRVAction("rvActionCharCase1", &ed);
    ASSERT_TRUE(properties && list && charCase);
    EXPECT_EQ(properties->shortcut(), QKeySequence(QStringLiteral("Alt+Return")));
    for (TRVAction* a : {properties, list, charCase}) a->SetControl(&ed);

    // Leaves the caret after the word with nothing selected: there is no picture for the
    // properties action, yet the case action still finds the word to change.
    ed.Editor().InsertText(u"соль");
    properties->Update();
    EXPECT_FALSE(properties->isEnabled()) << "text at the caret";
    charCase->Update();
    EXPECT_TRUE(charCase->isEnabled());
    charCase->trigger();
    EXPECT_EQ(Text(), u"СОЛЬ|");

    auto bitmap = std::make_unique<TBitmap>();
    // The 200 x 100 size gives the 2 : 1 ratio behind the expected height further down.
    bitmap->LoadFromBytes(testing::BmpBytes(200, 100));
    // InsertPicture takes a reference to a base-class pointer, so the bitmap is first moved into a
    // variable of that type.
    std::unique_ptr<TGraphic> graphic = std::move(bitmap);
    ASSERT_TRUE(ed.Editor().InsertPicture("", graphic, TRVVAlign::rvvaBaseline));
    properties->Update();
    EXPECT_TRUE(properties->isEnabled());
    // Queued before the trigger, because the trigger doesn't return until the dialog has closed.
    WhenShown<TRVPictureSizeDialog>([](TRVPictureSizeDialog& d) {
        d.WidthBox->setValue(100);
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    });
    properties->trigger();
    int width = 0, height = 0;
    // Reads the size back from the picture at the caret. Only the width was typed, so the height
    // of 50 shows that the dialog's kept proportions reached the document.
    ASSERT_TRUE(RVGetPictureSize(ed.Editor(), width, height));
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 50);

    WhenShown<TRVListDialog>([](TRVListDialog& d) {
        d.Type->setCurrentIndex(d.Type->findText(QStringLiteral("1, 2, 3")));
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
    });
    list->trigger();
    int listNo = -1, level = -1;
    ASSERT_TRUE(ed.Editor().GetCurrentListInfo(listNo, level));
    // The list becomes a style in the shared sheet, so its type is looked up there by the number
    // found at the caret.
    EXPECT_EQ(style.ListStyles().Items(listNo).Levels().Items(0).ListType(), TRVListType::rvlstDecimal);
}

TEST_F(EditorDialogs, ColourDialogsOpenAtTheShownColourAndApplyOnlyAChoice) {
    ed.show();
    // A symbolic system colour rather than plain black. The dialog has to show it as black, but an
    // untouched OK must not store that black in its place.
    style.TextStyles().Items(0).SetColor(clWindowText);
    ed.Editor().InsertText(u"соль");
    ed.Editor().SelectAll();
    TRVAction* color = CreateRVAction("rvActionFontColor1", &ed);
    TRVAction* back = CreateRVAction("rvActionFontBackColor1", &ed);
    ASSERT_TRUE(color && back);
    color->SetControl(&ed);
    back->SetControl(&ed);
    // Looks the style up afresh on each call, since applying a format can move the text to another
    // style number and a kept reference would show the old one.
    auto textStyle = [&]() -> const TFontInfo& { return style.TextStyles().Items(ed.Editor().CurTextStyleNo()); };
    // The steps run in order on the same text, and each starts from the colours the one before
    // left: the fourth opens at yellow because the third applied it.
    struct Step {
        const char* rule;
        TRVAction* action;
        QColor opensAt;
        std::function<void(TRVColorDialog&)> press;
        // TColor keeps blue in the high byte and red in the low one, the reverse of QColor's
        // argument order: QColor(255, 255, 0) is 0x00FFFF and QColor(0, 0, 128) is 0x800000.
        TColor color, backColor; // of the text afterwards
    } steps[] = {
        {"the window-text colour opens as black; OK on it changes nothing", color, QColor(0, 0, 0),
         [](TRVColorDialog& d) { QTest::mouseClick(d.OkButton, Qt::LeftButton); }, clWindowText, clNone},
        {"no background opens as white; OK on it leaves no background", back, QColor(255, 255, 255),
         [](TRVColorDialog& d) { QTest::mouseClick(d.OkButton, Qt::LeftButton); }, clWindowText, clNone},
        {"a chosen background applies", back, QColor(255, 255, 255),
         [](TRVColorDialog& d) {
             d.Picker->setCurrentColor(QColor(255, 255, 0));
             QTest::mouseClick(d.OkButton, Qt::LeftButton);
         },
         clWindowText, 0x00FFFF},
        {"the background dialog opens at it; \"Нет\" removes it", back, QColor(255, 255, 0),
         [](TRVColorDialog& d) { QTest::mouseClick(d.NoneButton, Qt::LeftButton); }, clWindowText, clNone},
        {"a chosen text colour applies", color, QColor(0, 0, 0),
         [](TRVColorDialog& d) {
             EXPECT_EQ(d.NoneButton, nullptr) << "text always has a colour";
             d.Picker->setCurrentColor(QColor(0, 0, 128));
             QTest::mouseClick(d.OkButton, Qt::LeftButton);
         },
         0x800000, clNone},
    };
    for (const Step& s : steps) {
        QColor opened;
        WhenShown<TRVColorDialog>([&](TRVColorDialog& d) {
            // Read before the press, which may change the picker. Capturing locals by reference
            // works because the trigger returns only after this has run.
            opened = d.Picker->currentColor();
            s.press(d);
        });
        s.action->trigger();
        EXPECT_EQ(opened, s.opensAt) << s.rule;
        EXPECT_EQ(textStyle().Color(), s.color) << s.rule;
        EXPECT_EQ(textStyle().BackColor(), s.backColor) << s.rule;
    }
}

// The font, colour and paragraph actions ask the program's dialog provider, as every other dialog
// does: a provider without a screen answers them here.
TEST_F(EditorDialogs, FontColourAndParagraphDialogsGoThroughTheProvider) {
    THeadlessDialogs dialogs;
    // Declared after the provider it refers to, so the scope ends before the provider is
    // destroyed.
    ScopedDialogProvider scope(dialogs);
    ed.show();
    ed.Editor().InsertText(u"соль");
    ed.Editor().SelectAll();
    auto action = [&](const char* name) {
        TRVAction* a = CreateRVAction(name, &ed);
        // The fatal ASSERT macros can't be used in a function that returns a value, so a null is
        // reported here and stops the test at the ASSERT_TRUE below.
        EXPECT_NE(a, nullptr) << name;
        if (a) a->SetControl(&ed);
        return a;
    };
    TRVAction* fonts = action("rvActionFonts1");
    TRVAction* color = action("rvActionFontColor1");
    TRVAction* paragraph = action("rvActionParagraph1");
    ASSERT_TRUE(fonts && color && paragraph);
    auto textStyle = [&]() -> const TFontInfo& { return style.TextStyles().Items(ed.Editor().CurTextStyleNo()); };
    auto paraStyle = [&]() -> const TParaInfo& { return style.ParaStyles().Items(ed.Editor().CurParaStyleNo()); };

    // The font dialog opens at the text's font; a cancel changes nothing, a choice applies whole.
    const String name = textStyle().FontName();
    const int32_t size = textStyle().Size();
    // An empty optional stands for a cancelled dialog. The provider still records the font it was
    // asked to open with, which is checked next.
    dialogs.Fonts = {std::nullopt};
    fonts->trigger();
    ASSERT_EQ(dialogs.FontDialogs.size(), 1u);
    EXPECT_EQ(dialogs.FontDialogs[0].Name, name);
    EXPECT_EQ(dialogs.FontDialogs[0].Size, size);
    EXPECT_EQ(textStyle().FontName(), name);
    TFontChoice chosen;
    chosen.Name = u"DejaVu Serif";
    chosen.Size = 14;
    chosen.Color = 0x0000FF;
    chosen.Bold = true;
    chosen.StrikeOut = true;
    // Refills the queue with one answer for the next opening. Italic is left unset in the choice,
    // so the style must come out without it.
    dialogs.Fonts = {chosen};
    fonts->trigger();
    EXPECT_EQ(textStyle().FontName(), u"DejaVu Serif");
    EXPECT_EQ(textStyle().Size(), 14);
    EXPECT_EQ(textStyle().Color(), TColor(0x0000FF));
    EXPECT_TRUE(textStyle().Style().Contains(TFontStyle::fsBold));
    EXPECT_TRUE(textStyle().Style().Contains(TFontStyle::fsStrikeOut));
    EXPECT_FALSE(textStyle().Style().Contains(TFontStyle::fsItalic));

    // The colour dialog: a colour picked in it applies.
    TDialogScript pick;
    // The script is matched to the dialog by this name, and the static_cast in its steps depends
    // on that match.
    pick.Dialog = QStringLiteral("RVColorDialog");
    pick.Steps = [](QDialog& d) { static_cast<TRVColorDialog&>(d).Picker->setCurrentColor(QColor(0, 128, 0)); };
    dialogs.Scripts.push_back(pick);
    color->trigger();
    EXPECT_EQ(textStyle().Color(), TColor(0x008000));

    // The paragraph dialog: its controls by name; a cancelled one changes nothing.
    dialogs.Scripts.push_back({QStringLiteral("RVParagraphDialog"),
                               {{QStringLiteral("Alignment"), 2}, {QStringLiteral("LeftIndent"), 20},
                                {QStringLiteral("SpaceAfter"), 6}},
                               nullptr,
                               true});
    paragraph->trigger();
    EXPECT_EQ(paraStyle().Alignment(), TRVAlignment::rvaCenter);
    EXPECT_EQ(paraStyle().LeftIndent(), 20);
    EXPECT_EQ(paraStyle().SpaceAfter(), 6);
    // The final false cancels the dialog after its field is filled in, so the 40 is dropped and
    // the indent stays 20.
    dialogs.Scripts.push_back({QStringLiteral("RVParagraphDialog"), {{QStringLiteral("LeftIndent"), 40}}, nullptr, false});
    paragraph->trigger();
    EXPECT_EQ(paraStyle().LeftIndent(), 20);

    // One colour and two paragraph dialogs. The font dialogs are recorded in a list of their own
    // and don't count here.
    ASSERT_EQ(dialogs.ModalRuns.size(), 3u);
    EXPECT_EQ(dialogs.ModalRuns[0].Dialog, QStringLiteral("RVColorDialog"));
    EXPECT_EQ(dialogs.ModalRuns[1].Dialog, QStringLiteral("RVParagraphDialog"));
    // The message is built only when the check fails, that is when the list has an entry, so
    // front() isn't reached on an empty list.
    EXPECT_TRUE(dialogs.ScriptErrors.empty()) << dialogs.ScriptErrors.front().toStdString();
}

} // namespace dialogs_test
} // namespace brimlow
