// The settings dialog and the paragraph dialog, run through the main window's settings command with
// scripted answers; the settings file is compared with values written by hand.
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmParagraph.h"
#include "app/frmSetup.h"
#include "platform/gui/ColorBox.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"

using namespace brimlow;
using brimlow::testing::ReadIni;

namespace setup_form_test {

// Drives the settings dialog through queued scripts: each names a dialog, lists control values to
// set in order, may add a callback that inspects the dialog, and ends with true for OK or false
// for Cancel. Scripts are queued before the call that opens the dialogs. The results are then
// checked in the settings file, in Config and in the open book windows. The value names here and
// the value lists in kStyles are matched by position, so both must keep the same order and the
// same length of twelve.
constexpr const char* kValues[] = {"FontName", "Size", "Color", "Style", "CharSet", "Align", "FirstIndent",
                                   "LeftIndent", "RightIndent", "SpaceBefore", "SpaceAfter", "LineSpacing"};
// The eight style groups after the round trip: the defaults of the settings with the changes the script
// makes ("Название рецепта" Tahoma 16 bold, "Описание" green, "Приготовление" centred and space before
// -5, which is stored as 0). Colour -16777208 is the system colour window text (0xFF000008).
const std::pair<const char*, QStringList> kStyles[] = {
    {"StyleTitle", {"Tahoma", "16", "13209", "1", "204", "2", "0", "20", "20", "0", "0", "100"}},
    {"StyleDescr", {"Verdana", "10", "32768", "0", "204", "2", "0", "20", "20", "0", "0", "100"}},
    {"StyleStructHdr", {"Verdana", "14", "13209", "0", "204", "0", "0", "10", "20", "10", "0", "100"}},
    {"StyleStruct", {"Verdana", "10", "-16777208", "1", "204", "0", "0", "20", "20", "0", "0", "100"}},
    {"StyleCookHdr", {"Verdana", "14", "13209", "0", "204", "0", "0", "10", "20", "10", "0", "100"}},
    {"StyleCook", {"Verdana", "10", "-16777208", "0", "204", "2", "0", "20", "20", "0", "0", "100"}},
    {"StyleCommentHdr", {"Verdana", "14", "13209", "0", "204", "0", "0", "10", "20", "10", "0", "100"}},
    {"StyleComment", {"Verdana", "10", "-16777208", "0", "204", "3", "0", "20", "20", "0", "0", "100"}},
};

class SetupFormTest : public brimlow::testing::AppTest {};

TEST_F(SetupFormTest, SavedChangesReachTheSettingsFileAndTheRestKeepsItsDefaults) {
    TBrimlowMainForm form;
    // This is the answer the scripted font dialog hands back. Colour 0x3399 is 13209 in decimal,
    // the form in which the StyleTitle row expects it.
    TFontChoice title;
    title.Name = u"Tahoma";
    title.Size = 16;
    title.Color = 0x3399;
    title.Bold = true;
    title.Charset = 204;
    Dialogs.Fonts = {title};
    // Order matters here, because a font, colour or paragraph step edits the element chosen just
    // before it. Green goes to "Описание", the font to element 0 (StyleTitle) and the paragraph
    // dialog to element 5 (StyleCook). An element can be picked by its text or by its index, and
    // the button steps carry no value.
    Dialogs.Scripts.push_back({QStringLiteral("SetupForm"),
                               {{"Pages", 1},
                                {"ElementComboBox", QStringLiteral("Описание")},
                                {"FontColorCombo", static_cast<qlonglong>(clGreen)},
                                {"ElementComboBox", 0},
                                {"btnFont", {}},
                                {"ElementComboBox", 5},
                                {"btnPara", {}},
                                {"cbOpenLast", false},
                                {"cbSingleInstance", false},
                                {"cbAnimation", false}},
                               nullptr, true});
    // Answers the paragraph dialog that btnPara opens while the settings script is still running.
    // Alignment 2 and the space of -5 end up as "2" and "0" in the StyleCook row.
    Dialogs.Scripts.push_back({QStringLiteral("ParaFormatDlg"), {{"Alignment", 2}, {"SpaceBefore", -5}}, nullptr, true});
    form.actSetupClick();
    EXPECT_TRUE(Dialogs.ScriptErrors.empty()) << (Dialogs.ScriptErrors.empty() ? std::string() : Dialogs.ScriptErrors[0].toStdString());
    // The two runs are the settings dialog and the paragraph dialog; the font dialog is recorded
    // apart, in FontDialogs. The ASSERT stops the test before an element that does not exist is
    // indexed.
    ASSERT_EQ(Dialogs.ModalRuns.size(), 2u);
    EXPECT_TRUE(Dialogs.ModalRuns[0].Accepted);
    // The font dialog was given the title's font.
    ASSERT_EQ(Dialogs.FontDialogs.size(), 1u);
    // FontDialogs keeps the font passed in, not the one chosen, so this is still Verdana 20, while
    // the file must hold Tahoma 16.
    EXPECT_EQ(Dialogs.FontDialogs[0].Name, u"Verdana");
    EXPECT_EQ(Dialogs.FontDialogs[0].Size, 20);

    // The test never calls Save itself, so confirming the dialog must have written the file by the
    // time actSetupClick returns.
    const brimlow::testing::IniText ini = ReadIni(IniPath());
    EXPECT_EQ(ini["Options"]["LoadLast"], "0");
    EXPECT_EQ(ini["Options"]["SingleInstance"], "0");
    EXPECT_EQ(ini["Options"]["Animation"], "0");
    // 13955322 is 0xD4F0FA. No step touches the background, so this shows that an unchanged value
    // is written too.
    EXPECT_EQ(ini["Viewer"]["BgColor"], "13955322");
    // A key joins group and value name with a backslash inside the one section "Viewer", for
    // example StyleTitle\FontName. Eight groups of twelve values give 96 comparisons, and the
    // message names the pair that differs.
    for (const auto& [group, values] : kStyles)
        for (size_t i = 0; i < std::size(kValues); ++i)
            EXPECT_EQ(ini["Viewer"][QStringLiteral("%1\\%2").arg(QLatin1String(group), QLatin1String(kValues[i]))],
                      values[static_cast<qsizetype>(i)])
                << group << " " << kValues[i];
    // The settings in memory must change along with the file; clGreen is the 32768 expected in the
    // StyleDescr row.
    EXPECT_EQ(Config->stDescr.Font.Color(), clGreen);
    EXPECT_FALSE(Config->isLoadLast);
}

TEST_F(SetupFormTest, CancelChangesNothingAndTheNextOpeningShowsTheOldValues) {
    // Writes the settings first, so that there is a file whose bytes can be compared after the
    // cancelled run.
    ASSERT_TRUE(Config->Save());
    const QByteArray before = IniBytes();
    TBrimlowMainForm form;
    Dialogs.Scripts.push_back({QStringLiteral("SetupForm"),
                               {{"ElementComboBox", 1}, {"FontColorCombo", static_cast<qlonglong>(clGreen)},
                                {"BackColorCombo", static_cast<qlonglong>(clNone)}, {"cbOpenLast", false}},
                               nullptr, false});
    // Starts with a colour the check does not expect, so a callback that never ran would make the
    // test fail.
    TColor shown = clNone;
    // The second opening changes nothing but the chosen element; its callback then reads the
    // colour shown for element 1, which the first run had set to green before cancelling.
    Dialogs.Scripts.push_back({QStringLiteral("SetupForm"), {{"ElementComboBox", 1}},
                               [&](QDialog& d) { shown = static_cast<TSetupForm&>(d).FontColorCombo->SelectedColor(); },
                               false});
    form.actSetupClick();
    form.actSetupClick();
    // Comparing bytes rather than values also catches a cancelled dialog that rewrites the file
    // with the same settings in another form.
    EXPECT_EQ(IniBytes(), before);
    EXPECT_EQ(Config->stDescr.Font.Color(), 0x21A4);
    EXPECT_TRUE(Config->isLoadLast);
    EXPECT_EQ(shown, 0x21A4);
}

TEST_F(SetupFormTest, EveryBookWindowFollowsConfirmedSettingsOnly) {
    brimlow::testing::TempDir temp;
    TBrimlowMainForm form;
    // Each of the two actFileNewClick calls below takes one name from this list, in place of a
    // file dialog.
    Dialogs.FileNames = {temp.File("a.qbk"), temp.File("b.qbk")};
    form.actFileNewClick();
    form.actFileNewClick();
    const std::vector<TBookForm*> books = form.BookForms();
    ASSERT_EQ(books.size(), 2u);
    // Colours hold red in the lowest byte, so 0x00FFFF is full red and full green with no blue.
    const TColor yellow = 0x00FFFF;
    // Cancelled: no window changes.
    Dialogs.Scripts.push_back({QStringLiteral("SetupForm"), {{"Pages", 1}, {"BackColorCombo", static_cast<qlonglong>(yellow)}},
                               nullptr, false});
    // The cancelled run has to come first: once yellow is confirmed, the windows could no longer
    // show that Cancel left the default in place.
    form.actSetupClick();
    for (TBookForm* book : books) EXPECT_EQ(book->Viewer->Color(), kDefaultBackGround);
    // Confirmed: both windows show the new background.
    Dialogs.Scripts.push_back({QStringLiteral("SetupForm"), {{"Pages", 1}, {"BackColorCombo", static_cast<qlonglong>(yellow)}},
                               nullptr, true});
    form.actSetupClick();
    EXPECT_TRUE(Dialogs.ScriptErrors.empty());
    for (TBookForm* book : books) EXPECT_EQ(book->Viewer->Color(), yellow);
}

TEST_F(SetupFormTest, ClickingASampleLineChoosesItsElement) {
    TSetupForm dialog;
    Dialogs.Scripts.push_back({QStringLiteral("SetupForm"), {{"Pages", 1}, {"ElementComboBox", 0}},
                               [](QDialog& d) {
                                   auto& setup = static_cast<TSetupForm&>(d);
                                   // The caret position is taken from the laid out text, so the
                                   // sample must be formatted before RVCaretRect is asked.
                                   setup.RaveDove->EnsureFormatted();
                                   // The third ingredient line is item 5.
                                   const TRectF caret = RVCaretRect(setup.RaveDove->Formatter(), {5, 3});
                                   // An empty rectangle would send the click to a meaningless
                                   // place. A failing ASSERT leaves only this callback, not the
                                   // whole test.
                                   ASSERT_GT(caret.Height(), 0);
                                   // Clicks two pixels right of the caret before offset 3 and
                                   // halfway down the line, well inside the text of item 5 rather
                                   // than on its edge.
                                   QTest::mouseClick(setup.RaveDove->viewport(), Qt::LeftButton, {},
                                                     QPoint(static_cast<int>(caret.Left) + 2,
                                                            static_cast<int>((caret.Top + caret.Bottom) / 2)));
                                   // The script had set element 0, so only the click can have
                                   // moved the choice to "Состав", element 3 in the table below.
                                   EXPECT_EQ(setup.ElementComboBox->currentText(), QStringLiteral("Состав"));
                               },
                               false});
    EXPECT_FALSE(RunModal(dialog));
    EXPECT_TRUE(Dialogs.ScriptErrors.empty());
    // The sample's lines choose their elements; other places keep the element.
    const int expected[] = {0, 1, 2, 3, 3, 3, 3, 4, 5, 5, 6, 7, -1};
    // Several items can share an element: items 3 to 6 all give 3, and items 8 and 9 give 5. Item
    // 12 lies past the last mapped line and gives -1, as a negative index does.
    for (int item = 0; item < 13; ++item) EXPECT_EQ(TSetupForm::ElementOfSampleItem(item), expected[item]) << item;
    EXPECT_EQ(TSetupForm::ElementOfSampleItem(-1), -1);
}

TEST_F(SetupFormTest, NoBackgroundIsSavedAndRead) {
    TBrimlowMainForm form;
    Dialogs.Scripts.push_back({QStringLiteral("SetupForm"), {{"BackColorCombo", static_cast<qlonglong>(clNone)}}, nullptr, true});
    form.actSetupClick();
    // clNone is written as a plain decimal number like any other colour; 536870911 is 0x1FFFFFFF.
    EXPECT_EQ(ReadIni(IniPath())["Viewer"]["BgColor"], "536870911");
    // Loads the settings again, so the next check sees the value from the file and not the one the
    // dialog left in memory.
    LoadConfig();
    EXPECT_EQ(Config->BackGround, clNone);
}

TEST_F(SetupFormTest, ParagraphDialogEditsOneStyle) {
    TParaInfo para;
    para.SetLeftIndent(20);
    para.SetAlignment(TRVAlignment::rvaJustify);
    // This dialog is never run; it only serves to read the labels and ranges of the boxes, while
    // EditParaFormat opens its own.
    TParaFormatDlg probe;
    ASSERT_EQ(probe.Alignment->count(), 4);
    EXPECT_EQ(probe.Alignment->itemText(2), QStringLiteral("по центру"));

    // Shown with the style's values; confirmed values come back, negative spacings as 0.
    int shownLeft = 0;
    Dialogs.Scripts.push_back({QStringLiteral("ParaFormatDlg"),
                               {{"Alignment", 1}, {"SpaceBefore", -5}, {"SpaceAfter", 12}, {"FirstIndent", -15},
                                {"LineSpacing", 150}},
                               [&](QDialog& d) {
                                   auto& p = static_cast<TParaFormatDlg&>(d);
                                   shownLeft = p.LeftIndent->value();
                               },
                               true});
    // The style is edited in place, and the result tells whether the dialog was confirmed.
    EXPECT_TRUE(EditParaFormat(para));
    // No step sets LeftIndent, so the callback sees the value the dialog took from the style.
    EXPECT_EQ(shownLeft, 20);
    EXPECT_EQ(para.Alignment(), TRVAlignment::rvaRight);
    EXPECT_EQ(para.SpaceBefore(), 0);
    EXPECT_EQ(para.SpaceAfter(), 12);
    // A negative first indent is kept, unlike a negative spacing: -15 stays -15, but the -5 for
    // SpaceBefore became 0.
    EXPECT_EQ(para.FirstIndent(), -15);
    EXPECT_EQ(para.LineSpacing(), 150);
    EXPECT_EQ(para.LeftIndent(), 20);
    // The boxes keep to the ranges the settings file accepts.
    EXPECT_EQ(probe.LineSpacing->minimum(), 1);
    EXPECT_EQ(probe.LineSpacing->maximum(), 1000);
    EXPECT_EQ(probe.LeftIndent->minimum(), -10000);
    EXPECT_EQ(probe.SpaceBefore->maximum(), 10000);

    // Cancel leaves the style alone.
    Dialogs.Scripts.push_back({QStringLiteral("ParaFormatDlg"), {{"LineSpacing", 300}}, nullptr, false});
    // The style still holds 150 from the confirmed run, so the cancelled 300 would be noticed.
    EXPECT_FALSE(EditParaFormat(para));
    EXPECT_EQ(para.LineSpacing(), 150);
}

} // namespace setup_form_test
