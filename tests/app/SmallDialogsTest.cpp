// The search dialog's scopes and types, and the about box.
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/AppVersion.h"
#include "app/frmAbout.h"
#include "app/frmMainMDI.h"
#include "app/frmSearch.h"
#include "tests/app/AppTestSupport.h"

using namespace brimlow;

namespace small_dialogs_test {

// Checks the search dialog and the about box by running them with scripted answers. The search
// test reuses one form for every case and reads back its scope mask, type and text, so it also
// shows what the form keeps from one use to the next. The about box test works on the box owned by
// the main window, acts on it from a callback while it is open, and collects the opened links in a
// recorder instead of a browser.
class SmallDialogsTest : public brimlow::testing::AppTest {};

TEST_F(SmallDialogsTest, SearchScopesAndTypes) {
    TSearchForm form;
    // The scope is a bit mask of the five recipe parts: 1 + 2 + 4 + 8 + 16 = 31.
    EXPECT_EQ(form.GetSearchScope(), 31); // "Везде" at start
    EXPECT_EQ(form.GetSearchType(), TSearchType::stExactPhrase);
    // Type is the index in the combo box. In Scope, cbName alone is 1, cbDescr with cbStruct is 6,
    // and cbCook with cbComment is 24; no box at all gives 0. The first row shows that
    // cbEverywhere wins over the single boxes, as the scope stays 31 with only cbName checked
    // beside it.
    const struct {
        std::vector<const char*> Checked; // every other box unchecked
        int Type;
        uint16_t Scope;
        TSearchType SearchType;
    } cases[] = {
        {{"cbEverywhere", "cbName"}, 0, 31, TSearchType::stExactPhrase},
        {{}, 1, 0, TSearchType::stAllWords},
        {{"cbName"}, 2, 1, TSearchType::stSomeWord},
        {{"cbDescr", "cbStruct"}, 0, 6, TSearchType::stExactPhrase},
        {{"cbCook", "cbComment"}, 1, 24, TSearchType::stAllWords},
        {{"cbName", "cbDescr", "cbStruct", "cbCook", "cbComment"}, 2, 31, TSearchType::stSomeWord},
    };
    for (const auto& c : cases) {
        TDialogScript script{QStringLiteral("SearchForm"), {{"SearchTextEdit", QStringLiteral("борщ")}, {"SearchTypeCombo", c.Type}}, nullptr, true};
        // Every box is set, checked or not, because the form still holds the state of the case
        // before. Searching for a string_view compares the names by their text and not by pointer.
        for (const char* box : {"cbEverywhere", "cbName", "cbDescr", "cbStruct", "cbCook", "cbComment"})
            script.Set.emplace_back(QLatin1String(box), std::find(c.Checked.begin(), c.Checked.end(), std::string_view(box)) != c.Checked.end());
        Dialogs.Scripts.push_back(script);
        ASSERT_TRUE(RunModal(form));
        EXPECT_EQ(form.GetSearchScope(), c.Scope) << c.Scope;
        EXPECT_EQ(form.GetSearchType(), c.SearchType);
        EXPECT_EQ(form.GetSearchText(), u"борщ");
    }
    // The entries stay between uses; the text box gets the focus when the dialog opens.
    bool focused = false;
    Dialogs.Scripts.push_back({QStringLiteral("SearchForm"), {}, [&](QDialog& d) {
                                   // hasFocus needs an active window, which a test run may not
                                   // have; focusWidget still names the child that would receive
                                   // the focus.
                                   focused = static_cast<TSearchForm&>(d).SearchTextEdit->hasFocus() ||
                                             d.focusWidget() == static_cast<TSearchForm&>(d).SearchTextEdit;
                               },
                               false});
    EXPECT_FALSE(RunModal(form));
    EXPECT_TRUE(focused);
    // The last case checked all five single boxes without cbEverywhere, and neither reopening nor
    // cancelling may lose them.
    EXPECT_EQ(form.GetSearchScope(), 31);
    EXPECT_EQ(form.SearchTypeCombo->count(), 3);
}

TEST_F(SmallDialogsTest, AboutBoxVersionHoverLinksAndCredits) {
    // Must exist before the labels are clicked, so that their links land in Urls.
    brimlow::testing::TUrlRecorder opened;
    TBrimlowMainForm main;
    // The box belongs to the main window, so this reference holds as long as main lives.
    TAboutBox& box = *main.AboutBox();
    EXPECT_EQ(box.LabelVersion->text(), QStringLiteral("0.7.3"));
    EXPECT_FALSE(box.CreditsTimer->isActive()); // not shown: nothing scrolls

    bool scrolledWhileShown = false;
    int stepMs = 0;
    Dialogs.Scripts.push_back({QStringLiteral("AboutBox"), {}, [&](QDialog&) {
                                   scrolledWhileShown = box.CreditsTimer->isActive();
                                   stepMs = box.CreditsTimer->interval();
                                   // The mouse over the links underlines them; leaving takes it away.
                                   QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                                   QEvent leave(QEvent::Leave);
                                   // sendEvent delivers the event before it returns, so the font
                                   // can be checked at once, without an event loop.
                                   QApplication::sendEvent(box.WebLabel, &enter);
                                   EXPECT_TRUE(box.WebLabel->font().underline());
                                   QApplication::sendEvent(box.WebLabel, &leave);
                                   EXPECT_FALSE(box.WebLabel->font().underline());
                                   // Bold is set beforehand to show that hovering replaces the
                                   // font style with underline alone instead of adding underline
                                   // to it.
                                   QFont bold = box.MailLabel->font();
                                   bold.setBold(true);
                                   box.MailLabel->setFont(bold);
                                   QApplication::sendEvent(box.MailLabel, &enter);
                                   EXPECT_TRUE(box.MailLabel->font().underline());
                                   EXPECT_FALSE(box.MailLabel->font().bold()); // underline only
                                   QApplication::sendEvent(box.MailLabel, &leave);
                                   EXPECT_FALSE(box.MailLabel->font().underline());
                                   // Clicks reach the link opener.
                                   QTest::mouseClick(box.WebLabel, Qt::LeftButton);
                                   QTest::mouseClick(box.MailLabel, Qt::LeftButton);
                                   // Steps the credits by hand rather than waiting for the timer;
                                   // one step moves them by exactly one.
                                   const int before = box.SecretPanel->Offset();
                                   box.SecretPanel->Step();
                                   EXPECT_EQ(box.SecretPanel->Offset(), before + 1);
                               },
                               true});
    main.actAboutClick();
    EXPECT_TRUE(scrolledWhileShown);
    // One step every 200 ms makes five steps a second.
    EXPECT_EQ(stepMs, 200);
    EXPECT_FALSE(box.CreditsTimer->isActive()); // closed: the credits stop
    // The links are recorded in click order: the web label first, then the mail label.
    ASSERT_EQ(opened.Urls.size(), 2);
    EXPECT_EQ(opened.Urls[0], QUrl(QLatin1String(kMakerSite)));
    EXPECT_EQ(opened.Urls[1].scheme(), QStringLiteral("mailto"));
    // The recipient is written as a display name with the address in angle brackets, and the
    // subject follows as the query.
    EXPECT_EQ(opened.Urls[1].path(), QStringLiteral("Quarnel <") + QLatin1String(kMakerMail) + QLatin1Char('>'));
    EXPECT_EQ(opened.Urls[1].query(), QStringLiteral("Subject=Brimlow"));
    // The same box serves every use.
    EXPECT_EQ(main.AboutBox(), &box);

    // The site command opens the maker's page with the version.
    opened.Urls.clear();
    // Goes through the action and not a method call, so its connection to the command is tested
    // too.
    main.Action("actFennimarLink")->trigger();
    ASSERT_EQ(opened.Urls.size(), 1);
    EXPECT_EQ(opened.Urls[0], QUrl(QLatin1String(kMakerSite) + QStringLiteral("/?frombl0.7.3")));
}

} // namespace small_dialogs_test
