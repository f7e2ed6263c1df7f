// The link dialog's targets and texts, its tree of book items, and following link targets.
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTreeWidget>

#include "app/AppIcons.h"
#include "app/LinkTargets.h"
#include "app/frmHyperLink.h"
#include "tests/app/AppTestSupport.h"

using namespace brimlow;

namespace link_dialog_test {

TNodeData Section(int32_t id, int32_t parent = 0) { return {TBookItemType::biSection, id, parent, 0}; }
TNodeData Recipe(int32_t id, int32_t parent, int16_t mark) { return {TBookItemType::biRecipe, id, parent, mark}; }

// Супы (section 3) with Борщ (recipe 12, rated 4) and Щи (recipe 14, rated 1); Выпечка (section 5, empty).
std::vector<TLinkTreeNode> Book() {
    // The order of the nodes matters: the tests fetch them by position, such as
    // topLevelItem(0)->child(0) for recipe 12. One section starts expanded, one has no children,
    // and the last node has no record at all.
    TLinkTreeNode soups{u"Супы", Section(3), true, {{u"Борщ", Recipe(12, 3, 4), false, {}}, {u"Щи", Recipe(14, 3, 1), false, {}}}};
    return {soups, {u"Выпечка", Section(5), false, {}}, {u"без записи", std::nullopt, false, {}}};
}

// QIcon has no equality operator, so icons are compared by what they draw at 16 by 16 pixels.
QImage Pixels(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

class LinkDialogTest : public brimlow::testing::AppTest {};

TEST_F(LinkDialogTest, TargetsWrittenAndRead) {
    // The rows run in order on one form, and the choice in the tree carries over from row to row.
    // The last row needs this: recipe:99 is not in Book(), so recipe:14, chosen by the row before,
    // is read back. A row added between these two must not choose another node.
    const struct {
        const char16_t* Written;  // HyperLink written
        int Page;                 // the page it opens on
        const char16_t* Box;      // the address box afterwards (nullptr: not looked at)
        const char16_t* Typed;    // then typed into the address box (nullptr: nothing)
        const char16_t* Read;     // HyperLink read
        const char* Rule;
    } cases[] = {
        {u"", 0, u"http://", nullptr, u"http://", "no target: an empty web address"},
        {u"http://example.org/borsch", 0, u"http://example.org/borsch", nullptr, u"http://example.org/borsch", "web address"},
        {u"HTTP://EXAMPLE.ORG", 0, u"HTTP://EXAMPLE.ORG", nullptr, u"HTTP://EXAMPLE.ORG", "web prefix in capitals stays"},
        {u"https://example.org", 0, u"https://example.org", nullptr, u"https://example.org", "never http://https://"},
        {u"HTTPS://EXAMPLE.ORG", 0, nullptr, nullptr, u"HTTPS://EXAMPLE.ORG", "secure, any case"},
        {u"ftp://files.example.org", 0, nullptr, nullptr, u"ftp://files.example.org", "ftp"},
        {u"mailto:cook@example.org", 0, nullptr, nullptr, u"mailto:cook@example.org", "mail"},
        {u"", 0, nullptr, u"example.org", u"http://example.org", "typed without a prefix"},
        {u"", 0, nullptr, u"  example.org ", u"http://example.org", "blanks around the address"},
        {u"", 0, nullptr, u"HTTP://EXAMPLE.ORG/a", u"HTTP://EXAMPLE.ORG/a", "typed with the prefix in capitals"},
        {u"javascript:alert(1)", 0, u"javascript:alert(1)", nullptr, u"http://javascript:alert(1)", "another scheme becomes a web address"},
        {u"recipe:12", 1, nullptr, nullptr, u"recipe:12", "a book item: the tree page with it chosen"},
        {u"RECIPE:14", 1, nullptr, nullptr, u"recipe:14", "the recipe prefix in capitals"},
        {u"recipe:99", 1, nullptr, nullptr, u"recipe:14", "a missing item: the choice before stays"},
    };
    TLinkForm form;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rule);
        // The link is set before the tree is filled again, so the chosen node has to survive
        // SetTree.
        form.SetHyperLink(c.Written);
        form.SetTree(Book());
        EXPECT_EQ(form.Page(), c.Page);
        // The side bar's row and the stack's page are two widgets showing one number, 0 for the
        // address and 1 for the tree, and both must agree with Page().
        EXPECT_EQ(form.SideBar->currentRow(), c.Page);
        EXPECT_EQ(form.Notebook->currentIndex(), c.Page);
        if (c.Box) {
            EXPECT_EQ(FromQString(form.UrlEdit->text()), c.Box);
        }
        if (c.Typed) form.UrlEdit->setText(ToQString(c.Typed));
        EXPECT_EQ(form.HyperLink(), c.Read);
    }
    // Choosing a node on the tree page gives its ID.
    form.TreeView->setCurrentItem(form.TreeView->topLevelItem(0)->child(0));
    EXPECT_EQ(form.HyperLink(), u"recipe:12");
    form.TreeView->setCurrentItem(form.TreeView->topLevelItem(1));
    // A section is written with the same recipe: prefix as a recipe, so nothing in the link tells
    // which kind of item it names.
    EXPECT_EQ(form.HyperLink(), u"recipe:5");
}

TEST_F(LinkDialogTest, TheTextFollowsTheAddressUntilEdited) {
    TLinkForm form;
    // The steps build on each other, so their order counts. The box follows while it is empty or
    // still holds what the following wrote; an edit of the text stops it, and clearing the box
    // starts it again.
    const struct {
        const char* Step;
        std::function<void()> Do;
        const char16_t* Text; // the text box afterwards
    } steps[] = {
        {"typing into an empty text box", [&] { form.UrlEdit->setText(QStringLiteral("example.org")); }, u"example.org"},
        {"it keeps following", [&] { form.UrlEdit->setText(QStringLiteral("example.org/a")); }, u"example.org/a"},
        {"the user edits the text", [&] { form.TextEdit->setText(QStringLiteral("Сайт")); }, u"Сайт"},
        {"then the address no longer changes it", [&] { form.UrlEdit->setText(QStringLiteral("x.org")); }, u"Сайт"},
        {"emptied text follows again", [&] { form.TextEdit->clear(); form.UrlEdit->setText(QStringLiteral("y.org")); }, u"y.org"},
    };
    form.TextEdit->clear();
    for (const auto& s : steps) {
        s.Do();
        EXPECT_EQ(FromQString(form.TextEdit->text()), s.Text) << s.Step;
    }
    // Showing the dialog ends the following: a text written by the caller stays.
    form.SetLinkText(u"борщ");
    // The script enters a new address while the dialog is open, which must not replace the
    // caller's text.
    Dialogs.Scripts.push_back({QStringLiteral("LinkForm"), {{"UrlEdit", QStringLiteral("z.org")}}, nullptr, false});
    RunModal(form);
    EXPECT_EQ(form.TextEdit->text(), QStringLiteral("борщ"));
    EXPECT_FALSE(form.isAutoText);
}

TEST_F(LinkDialogTest, LinkTextFallsBackToTheAddressOrTheNodeAndOkNeedsATarget) {
    TLinkForm form;
    form.SetTree(Book());
    form.SetHyperLink(u"http://example.org");
    form.SetLinkText(u"");
    form.UrlEdit->setText(QStringLiteral("example.org")); // follows into the text box
    form.TextEdit->clear();
    EXPECT_EQ(form.LinkText(), u"example.org"); // empty text: the address

    // The tree page without a chosen node, and an empty text, refuse OK and say why.
    form.SetHyperLink(u"recipe:1000");
    form.TreeView->setCurrentItem(nullptr);
    // The hook clears the node again while the dialog is open, so that OK meets an empty choice
    // even if something chose a node on the way there.
    Dialogs.Scripts.push_back({QStringLiteral("LinkForm"), {{"SideBar", 1}}, [](QDialog& d) {
                                   static_cast<TLinkForm&>(d).TreeView->setCurrentItem(nullptr);
                               },
                               true});
    EXPECT_FALSE(RunModal(form));
    EXPECT_TRUE(Dialogs.ModalRuns.back().Refused);
    Dialogs.Scripts.push_back({QStringLiteral("LinkForm"), {{"SideBar", 0}, {"UrlEdit", QString()}, {"TextEdit", QString()}}, nullptr, true});
    EXPECT_FALSE(RunModal(form));
    EXPECT_TRUE(Dialogs.ModalRuns.back().Refused);
    EXPECT_EQ(Dialogs.Messages.size(), 2u);

    // A chosen node: its text is the link's text; OK is taken.
    Dialogs.Scripts.push_back({QStringLiteral("LinkForm"), {{"SideBar", 1}, {"TreeView", QStringLiteral("Щи")}, {"TextEdit", QString()}}, nullptr, true});
    EXPECT_TRUE(RunModal(form));
    EXPECT_EQ(form.HyperLink(), u"recipe:14");
    // The text box was emptied, so the text comes from the chosen node, as it came from the
    // address on the other page.
    EXPECT_EQ(form.LinkText(), u"Щи");
}

TEST_F(LinkDialogTest, TreePicturesFollowKindRatingAndExpansion) {
    // Image 0 is a closed section and 1 an open one. Recipes marked 0, 2 and 4 take 2 plus the
    // mark, so mark 4 gives 6; the marks 5 and -1 fall back to 2. The expanded flag does not count
    // for a recipe: mark 2 gives 4 with it set.
    const struct {
        TNodeData Data;
        bool Expanded;
        int Image;
    } cases[] = {
        {Section(1), false, 0}, {Section(1), true, 1}, {Recipe(2, 1, 0), false, 2}, {Recipe(2, 1, 2), true, 4},
        {Recipe(2, 1, 4), false, 6}, {Recipe(2, 1, 5), false, 2}, {Recipe(2, 1, -1), false, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(TreeImageIndex(c.Data, c.Expanded), c.Image) << c.Data.Mark;

    // The tree copies the values; its pictures change as sections open and close.
    TLinkForm form;
    {
        // The vector lives only in this block, so a tree that kept pointers into it would read
        // freed memory in the checks below.
        std::vector<TLinkTreeNode> book = Book();
        form.SetTree(book);
    } // the caller's nodes are gone
    QTreeWidgetItem* soups = form.TreeView->topLevelItem(0);
    QTreeWidgetItem* baking = form.TreeView->topLevelItem(1);
    EXPECT_EQ(Pixels(soups->icon(0)), Pixels(TreeImage(1)));   // expanded section
    EXPECT_EQ(Pixels(baking->icon(0)), Pixels(TreeImage(0)));  // collapsed section
    EXPECT_EQ(Pixels(soups->child(0)->icon(0)), Pixels(TreeImage(6))); // rated 4
    EXPECT_EQ(Pixels(soups->child(1)->icon(0)), Pixels(TreeImage(3))); // rated 1
    EXPECT_TRUE(form.TreeView->topLevelItem(2)->icon(0).isNull());     // no record, no picture
    // Only the item's state is changed here; the picture has to follow without another SetTree.
    soups->setExpanded(false);
    EXPECT_EQ(Pixels(soups->icon(0)), Pixels(TreeImage(0)));
    form.TreeView->setCurrentItem(soups->child(0));
    EXPECT_EQ(form.SelectedNodeData(), std::optional<TNodeData>(Recipe(12, 3, 4)));
    // Refilling keeps the chosen node by its ID.
    form.SetHyperLink(u"http://x.org");
    // The result is read through the form, since soups and baking point at items of the first
    // fill. The web address has turned the page meanwhile, which must not drop the choice in the
    // tree.
    form.SetTree(Book());
    EXPECT_EQ(form.SelectedNodeData(), std::optional<TNodeData>(Recipe(12, 3, 4)));
}

TEST_F(LinkDialogTest, FollowingTargets) {
    brimlow::testing::TUrlRecorder opened;
    std::vector<int32_t> selected;
    // The callback records the ID it is asked for and reports only 12 as found, so 99 plays an
    // item that no longer exists.
    auto select = [&](int32_t id) {
        selected.push_back(id);
        return id == 12;
    };
    // Web, ftp and mail addresses go to the desktop, recipe links with a number go to the
    // callback, and the other schemes and plain paths do nothing, without a message.
    // http:/etc/passwd is in that last group: it has a single slash and so names no host. A recipe
    // link without a valid number shows its error and never reaches the callback.
    const struct {
        const char16_t* Target;
        const char* Opens;       // the address handed to the desktop, or nullptr
        int32_t Selects;         // the ID asked for, or 0
        const char16_t* Message; // the error shown, or nullptr
    } cases[] = {
        {u"http://example.org/a", "http://example.org/a", 0, nullptr},
        {u"HTTPS://EXAMPLE.ORG", "https://example.org", 0, nullptr},
        {u"ftp://files.example.org/x", "ftp://files.example.org/x", 0, nullptr},
        {u"mailto:cook@example.org", "mailto:cook@example.org", 0, nullptr},
        {u"file:///etc/passwd", nullptr, 0, nullptr},
        {u"/etc/passwd", nullptr, 0, nullptr},
        {u"http:/etc/passwd", nullptr, 0, nullptr},
        {u"javascript:alert(1)", nullptr, 0, nullptr},
        {u"recipe:12", nullptr, 12, nullptr},
        {u"RECIPE:12", nullptr, 12, nullptr},
        {u"recipe:abc", nullptr, 0, u"Ошибочная ссылка!"},
        {u"recipe:", nullptr, 0, u"Ошибочная ссылка!"},
        {u"recipe:99", nullptr, 99, u"Этот рецепт (раздел) не найден\rВозможно он был удален."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Target));
        // The three recorders keep what they collect, so each row starts by emptying them.
        opened.Urls.clear();
        selected.clear();
        Dialogs.Messages.clear();
        FollowLink(c.Target, select);
        ASSERT_EQ(opened.Urls.size(), c.Opens ? 1 : 0);
        if (c.Opens) {
            EXPECT_EQ(opened.Urls[0], QUrl(QLatin1String(c.Opens)));
        }
        EXPECT_EQ(selected, c.Selects ? std::vector<int32_t>{c.Selects} : std::vector<int32_t>{});
        ASSERT_EQ(Dialogs.Messages.size(), c.Message ? 1u : 0u);
        if (c.Message) {
            EXPECT_EQ(Dialogs.Messages[0].Text, c.Message);
            EXPECT_EQ(Dialogs.Messages[0].Type, TMsgDlgType::mtError);
        }
    }
    // A number of 150 digits does not fit into a 32-bit ID and must give no value rather than a
    // wrapped one. A minus sign is accepted, so -3 comes back as a value.
    EXPECT_EQ(RecipeLinkID(u"recipe:" + String(150, u'7')), std::nullopt);
    EXPECT_EQ(RecipeLinkID(u"recipe:-3"), std::optional<int32_t>(-3));
}

// Exported files: a recipe link leads nowhere outside the program, except to the exported item itself
// in a page.
TEST(ExportedLinks, RecipeLinksBecomeTextOrTheTopOfThePage) {
    // The exported item has the ID 42 in every row. The same link to it gives # in HTML and an
    // empty target in RTF, so the format decides as well as the ID. Targets that are not recipe
    // links come back unchanged.
    const struct {
        const char* Rule;
        const char16_t* Target;
        bool Html;
        const char16_t* Written;
    } kCases[] = {
        {"another recipe in HTML", u"recipe:5010", true, u""},
        {"another recipe in RTF", u"recipe:5010", false, u""},
        {"the exported item in HTML: the top of the page", u"RECIPE:42", true, u"#"},
        {"the exported item in RTF: text", u"recipe:42", false, u""},
        {"a recipe link without a number", u"recipe:x", true, u""},
        {"a web address stays", u"https://example.org/a?b", true, u"https://example.org/a?b"},
        {"a mail address stays in RTF", u"mailto:a@example.org", false, u"mailto:a@example.org"},
        {"no target", u"", true, u""},
    };
    for (const auto& c : kCases) EXPECT_EQ(ExportedLinkTarget(c.Target, 42, c.Html), c.Written) << c.Rule;
}

} // namespace link_dialog_test
