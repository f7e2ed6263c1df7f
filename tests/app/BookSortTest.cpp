// Sorting a book's tree and its statistics: a hand-written order table (sections first, digits and Latin
// before Cyrillic, letter case ignored, "е" before "ё", equal names by rating, stable), then every scope
// and order on a generated tree compared with a python3 model that sorts with the collation library's
// Russian rules (Latin first, secondary strength); reopening keeps the order; the rows' positions are
// stored. Statistics of an empty and a mixed book; page stepping from the keyboard.
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmStat.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/gui/QtString.h"
#include "testing/JsonText.h"
#include "testing/OutsideTools.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"
#include "BookRowsSupport.h"

namespace brimlow {
namespace book_sort_test {

using namespace brimlow::testing;

// One row to be written to the Recipes table. ParentID 0 puts the node at the top level, Type 0 is
// a section and 1 a recipe, and Mark is the rating. A list of nodes must name a parent before its
// children, because BookSortTest::Open derives the levels in one pass.
struct Node {
    int32_t ID, ParentID;
    int Type, Mark;
    String Name;
};


// Fixture that writes a list of nodes into a book file and shows it in a real main window. Open
// writes and loads, CloseAll followed by Reopen loads the same file again, and File remembers
// which one that is.
class BookSortTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->resize(1200, 800);
        Main->show();
    }
    void TearDown() override {
        // The window goes before the base fixture is torn down and before Temp is destroyed, so no
        // form outlives the directory its book lies in.
        Main.reset();
        AppTest::TearDown();
    }
    // Returns the form of the newly written book, or null if no book form became active, so
    // callers assert on the result before using it.
    TBookForm* Open(const std::vector<Node>& nodes, const char* leaf = "sort.qbk") {
        File = Temp.File(leaf);
        {
            // The inner block ends the life of this book object before Reopen loads the same file
            // through the main window.
            OpenBook book(File, u"SortWriteDB");
            std::map<int32_t, int> level, count;
            for (const Node& n : nodes) {
                // The parent's level must already be in the map: with {1, 0} then {2, 1} the
                // levels are 0 and 1. A child listed before its parent would find a fresh zero
                // there and get level 1 whatever its real depth.
                level[n.ID] = n.ParentID ? level[n.ParentID] + 1 : 0;
                TABSTable& t = *book.Recipes;
                t.Append();
                t.FieldByName(u"ID")->SetAsInteger(n.ID);
                t.FieldByName(u"ParentID")->SetAsInteger(n.ParentID);
                t.FieldByName(u"ItemType")->SetAsInteger(n.Type);
                t.FieldByName(u"Mark")->SetAsInteger(n.Mark);
                t.FieldByName(u"Name")->SetAsString(n.Name);
                t.FieldByName(u"Level")->SetAsInteger(level[n.ID]);
                // Siblings are numbered from 0 in list order, with a separate counter for each
                // parent, so the stored order of a new book is the order of the list.
                t.FieldByName(u"SortCode")->SetAsInteger(count[n.ParentID]++);
                t.Post();
            }
        }
        return Reopen();
    }
    // Also does the first load for Open. To prove that something was stored, call CloseAll first,
    // so that the tree is built again from the file.
    TBookForm* Reopen() {
        Main->LoadFile(File);
        TBookForm* form = Main->ActiveBookForm();
        if (form) form->TreeView->expandAll();
        QApplication::processEvents();
        return form;
    }
    void CloseAll() {
        Main->actCloseAllClick();
        // Ordinary event processing need not deliver deferred deletions, so they are sent
        // explicitly. Forms closed with deleteLater are then really gone before the next load.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // An id of 0 clears the selection, which lets the tests treat "nothing selected" as one more
    // id.
    void Select(TBookForm& form, int32_t id) { form.TreeView->setCurrentItem(id ? form.FindNodeByID(id) : nullptr); }

    TempDir Temp;
    String File;
    std::unique_ptr<TBrimlowMainForm> Main;
};

// All nodes are at the top level, with the sections at positions 1 and 8 among recipes. Rows 3 and
// 4 differ in letter case and rating, rows 6 and 7 in letter case alone, and row 5 from them by
// "ё".
const std::vector<Node> kOrderTable = {
    {1, 0, 0, 0, u"Супы"},   {2, 0, 1, 1, u"яблоко"}, {3, 0, 1, 1, u"Apple"},  {4, 0, 1, 3, u"apple"},
    {5, 0, 1, 0, u"Ёлка"},   {6, 0, 1, 2, u"елка"},   {7, 0, 1, 2, u"Елка"},   {8, 0, 0, 0, u"Alpha section"},
    {9, 0, 1, 0, u"banana"}, {10, 0, 1, 4, u"Банан"}, {11, 0, 1, 0, u"10"},    {12, 0, 1, 0, u"9"},
};

TEST_F(BookSortTest, HandWrittenOrderTable) {
    TBookForm* form = Open(kOrderTable);
    ASSERT_TRUE(form && form->HasBook());
    // Scope 0 is the whole tree and order 0 is by name. "10" precedes "9" because digits compare
    // as characters. The two apples are equal by name, so rating 3 goes before 1. "елка" and
    // "Елка" tie in rating too and keep their input order 6, 7.
    form->SortTree(0, 0);
    EXPECT_EQ(RatedTreeText(*form->TreeView),
              "Alpha section Супы 10:0 9:0 apple:3 Apple:1 banana:0 Банан:4 елка:2 Елка:2 Ёлка:0 яблоко:1");
    // Order 1 puts the higher rating first and uses the name among equals. Recipes rated 0
    // therefore end the list as 10, 9, banana, Ёлка, while the sections still lead and are in
    // order of name.
    form->SortTree(0, 1);
    EXPECT_EQ(RatedTreeText(*form->TreeView),
              "Alpha section Супы Банан:4 apple:3 елка:2 Елка:2 Apple:1 яблоко:1 10:0 9:0 banana:0 Ёлка:0");
    // Reopened, the tree keeps the order: positions were stored.
    CloseAll();
    form = Reopen();
    ASSERT_TRUE(form);
    EXPECT_EQ(RatedTreeText(*form->TreeView),
              "Alpha section Супы Банан:4 apple:3 елка:2 Елка:2 Apple:1 яблоко:1 10:0 9:0 banana:0 Ёлка:0");
}

TEST_F(BookSortTest, SortDialogThroughTheMainWindow) {
    TBookForm* form = Open({{1, 0, 0, 0, u"Б"}, {2, 1, 1, 0, u"я"}, {3, 1, 1, 0, u"а"}, {4, 0, 0, 0, u"А"}, {5, 4, 1, 1, u"в"}});
    ASSERT_TRUE(form);
    Select(*form, 2);
    // "Только текущий раздел" with a recipe selected sorts its siblings.
    Dialogs.Scripts.push_back({QStringLiteral("SortForm"), {{QStringLiteral("ComboBox1"), 1}}, {}});
    Main->UpdateActions();
    ASSERT_TRUE(Main->Action("actSort")->isEnabled());
    Main->Action("actSort")->trigger();
    // Recipe 2 lies in section 1, so only that section's children change places, from "я а" to "а
    // я". The top level stays "Б А", which shows that the sort did not leave the section.
    EXPECT_EQ(RatedTreeText(*form->TreeView), "Б{а:0 я:0} А{в:1}");
    EXPECT_EQ(Main->StatusBarLabel->text(), QStringLiteral("Сортировка закончена"));
    // Cancelled: nothing changes.
    Dialogs.Scripts.push_back({QStringLiteral("SortForm"), {}, {}, false});
    Main->Action("actSort")->trigger();
    EXPECT_EQ(RatedTreeText(*form->TreeView), "Б{а:0 я:0} А{в:1}");
    EXPECT_EQ(form->Selected()->Data()->ID, 2);
}

// Independent model of the sort: it reads a JSON list of books from standard input and prints one
// line of tree text for each. The reorder keyword cancels the Russian default of Cyrillic before
// Latin; secondary strength makes "Суп" equal "суп" but keeps "еж" and "Ёж" apart. A selected
// recipe stands for its parent. Scope 1 sorts that node's children, 2 its whole subtree, anything
// else the whole tree. Python's sort is stable, so full ties keep the order in which the nodes
// arrive.
constexpr const char* kSortModel = R"PY(
import functools, json, sys
import icu

coll = icu.Collator.createInstance(icu.Locale('ru@colReorder=Zzzz'))
coll.setStrength(icu.Collator.SECONDARY)

def cmp(a, b, mode):
    a, b = nodes[a], nodes[b]
    if a['type'] != b['type']:
        return -1 if a['type'] == 0 else 1
    byname = coll.compare(a['name'], b['name'])
    if mode == 0:
        return byname if byname else b['mark'] - a['mark']
    return b['mark'] - a['mark'] if a['mark'] != b['mark'] else byname

def sort(parent, mode, recurse):
    kids = children.get(parent, [])
    kids.sort(key=functools.cmp_to_key(lambda x, y: cmp(x, y, mode)))
    if recurse:
        for k in kids:
            sort(k, mode, True)

def text(parent):
    out = []
    for k in children.get(parent, []):
        n = nodes[k]
        s = n['name'] + (':' + str(n['mark']) if n['type'] == 1 else '')
        if children.get(k):
            s += '{' + text(k) + '}'
        out.append(s)
    return ' '.join(out)

for book in json.load(sys.stdin):  # one line each
    nodes = {n['id']: n for n in book['nodes']}
    children = {}
    for n in book['nodes']:  # in tree order
        children.setdefault(n['parent'], []).append(n['id'])
    sel, scope, mode = book['selected'], book['scope'], book['mode']
    n = sel if sel and nodes[sel]['type'] == 0 else (nodes[sel]['parent'] if sel else 0)
    if scope == 1:
        sort(n, mode, False)
    elif scope == 2:
        sort(n, mode, True)
    else:
        sort(0, mode, True)
    print(text(0))
)PY";

// Gives the same tree for the same seed on every platform, because the raw generator output is
// fixed by the standard and no library distribution is used. Parents are picked among sections
// already made, which keeps the parent-first order that Open needs.
std::vector<Node> RandomTree(uint32_t seed) {
    // Twenty names for eighty nodes force duplicates, and many differ only in letter case or in
    // "е" and "ё", so ties and near ties are common.
    static const char16_t* const names[] = {u"Суп", u"суп", u"Салат", u"salad", u"Salad", u"Ёж", u"еж", u"Еж",
                                            u"борщ", u"Борщ", u"apple", u"Яблоко", u"2 яйца", u"10 яиц", u"Щи",
                                            u"щи", u"Zebra", u"zebra", u"Ёлка", u"елка"};
    std::mt19937 rng(seed);
    std::vector<Node> nodes;
    std::vector<int32_t> sections;
    for (int i = 0; i < 80; ++i) {
        // The first four nodes are sections without drawing a number; later ones are sections when
        // the draw is divisible by 4. Braced initialisers are evaluated from left to right, so the
        // sequence of draws is well defined. Adding or moving a draw changes the whole tree.
        Node n{100 + i, 0, i < 4 || rng() % 4 == 0 ? 0 : 1, static_cast<int>(rng() % 5), names[rng() % std::size(names)]};
        // Sections all get rating 0, so the model never orders two of them by rating.
        if (n.Type == 0) n.Mark = 0;
        // About one node in five stays at the top level. A new section joins the list only after
        // its own parent is chosen, so it cannot become its own parent.
        if (!sections.empty() && rng() % 5 != 0) n.ParentID = sections[rng() % sections.size()];
        if (n.Type == 0) sections.push_back(n.ID);
        nodes.push_back(n);
    }
    return nodes;
}

// The tree's nodes in tree order (pre-order), as the model reads them.
std::string ModelInput(const QTreeWidget& tree, int32_t selected, int scope, int mode) {
    std::string j = "{\"nodes\":[";
    bool first = true;
    // The iterator accepts only a non-const tree, hence the cast; nothing is changed here.
    // Pre-order lists siblings in their current order, and the model needs that order to resolve
    // full ties as a stable sort would.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it) {
        const TNodeData* d = AsNode(*it)->Data();
        const TTreeNode* parent = AsNode(*it)->ParentNode();
        j += (first ? "" : ",") + std::string("{\"id\":") + std::to_string(d->ID) + ",\"parent\":" +
             std::to_string(parent ? parent->Data()->ID : 0) + ",\"type\":" + std::to_string(static_cast<int>(d->ItemType)) +
             ",\"mark\":" + std::to_string(d->Mark) + ",\"name\":" + JsonString((*it)->text(0).toStdString()) + "}";
        first = false;
    }
    return j + "],\"selected\":" + std::to_string(selected) + ",\"scope\":" + std::to_string(scope) +
           ",\"mode\":" + std::to_string(mode) + "}";
}

TEST_F(BookSortTest, EveryScopeAndOrderAgreesWithTheModelAndSurvivesReopening) {
    const std::vector<Node> nodes = RandomTree(118);
    int32_t section = 0, recipe = 0;
    for (const Node& n : nodes) {
        if (n.Type == 0 && n.ParentID && !section) section = n.ID; // a section below the top
        if (n.Type == 1 && n.ParentID && !recipe) recipe = n.ID;
    }
    // Both ids depend on the seed and the generator. If a change there leaves no nested section or
    // recipe, the test stops here instead of running with 0, which would mean no selection.
    ASSERT_TRUE(section && recipe);
    // Every sort is done and reopened first; then one python3 run of the model answers them all.
    struct Sorted {
        int scope, mode;
        int32_t selected;
        std::string tree; // the tree after the sort
    };
    std::vector<Sorted> sorts;
    std::string modelInput = "[";
    // Three scopes, two orders and three selections make 18 sorts.
    for (int scope = 0; scope < 3; ++scope)
        for (int mode = 0; mode < 2; ++mode)
            for (int32_t selected : {0, section, recipe}) {
                // A sort is stored in its book, so every combination gets a fresh file and starts
                // from the generated order.
                const std::string leaf = "sort" + std::to_string(sorts.size()) + ".qbk";
                TBookForm* form = Open(nodes, leaf.c_str());
                ASSERT_TRUE(form && form->HasBook());
                Select(*form, selected);
                // The input must be taken before SortTree runs; afterwards the model would be
                // given a tree that is already sorted.
                modelInput += (sorts.empty() ? "" : ",") + ModelInput(*form->TreeView, selected, scope, mode);
                form->SortTree(scope, mode);
                const std::string sorted = RatedTreeText(*form->TreeView);
                EXPECT_EQ(form->Selected() ? form->Selected()->Data()->ID : 0, selected);
                CloseAll();
                form = Reopen();
                ASSERT_TRUE(form);
                EXPECT_EQ(RatedTreeText(*form->TreeView), sorted) << "reopened: scope " << scope << " mode " << mode;
                CloseAll();
                sorts.push_back({scope, mode, selected, sorted});
            }
    const auto expected = RunOutsideTool(QStringLiteral("/usr/bin/python3"),
                                         {QStringLiteral("-c"), QString::fromUtf8(kSortModel)},
                                         QByteArray::fromStdString(modelInput + "]"));
    ASSERT_TRUE(expected) << "python3 model failed";
    // Trimming removes the final newline, which would otherwise give an extra empty element and
    // break the count of 18.
    const QList<QByteArray> lines = expected->trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(sorts.size()));
    for (size_t i = 0; i < sorts.size(); ++i)
        EXPECT_EQ(sorts[i].tree, lines[static_cast<qsizetype>(i)].trimmed().toStdString())
            << "scope " << sorts[i].scope << " mode " << sorts[i].mode << " selected " << sorts[i].selected;
}

TEST_F(BookSortTest, Statistics) {
    // An empty book: no sections, no recipes, five zero counters.
    TBookForm* form = Open({}, "empty.qbk");
    ASSERT_TRUE(form);
    QString shown;
    // The callback copies the label texts while the dialog exists, since they cannot be read once
    // the command has returned and the dialog is gone.
    Dialogs.Scripts.push_back({QStringLiteral("StatForm"), {}, [&](QDialog& d) {
                                   shown = d.findChild<QLabel*>(QStringLiteral("Number1"))->text() + "|" +
                                           d.findChild<QLabel*>(QStringLiteral("Number2"))->text() + "|" +
                                           d.findChild<QLabel*>(QStringLiteral("MarkNames"))->text() + "|" +
                                           d.findChild<QLabel*>(QStringLiteral("MarkValues"))->text();
                               }});
    Main->UpdateActions();
    Main->Action("actShowStatistics")->trigger();
    EXPECT_EQ(shown, QStringLiteral("0|0|Не опробовано\nНадо попробовать\nНе очень\nНормально\nСупер|0\n0\n0\n0\n0"));
    CloseAll();

    // Ratings outside 0..4 and kinds other than 0 and 1 count in no counter.
    form = Open({{1, 0, 0, 0, u"Р1"}, {2, 1, 1, 4, u"а"}, {3, 1, 1, 4, u"б"}, {4, 1, 1, 0, u"в"}, {5, 0, 0, 0, u"Р2"},
                 {6, 5, 1, 7, u"г"}, {7, 5, 1, -1, u"д"}, {8, 5, 1, 2, u"е"}, {9, 0, 2, 0, u"странный"}},
                "mixed.qbk");
    ASSERT_TRUE(form);
    Select(*form, 8);
    const TBookStatistics stat = CountBookItems(*form->TblRecipes);
    // Nodes 1 and 5 are the sections, and nodes 2, 3, 4, 6, 7 and 8 the recipes. Ratings 7 and -1
    // fall in no counter, so the counters add up to 4 while there are 6 recipes. Node 9, of kind
    // 2, is in neither total.
    EXPECT_EQ(stat.Sections, 2);
    EXPECT_EQ(stat.Recipes, 6);
    EXPECT_EQ(stat.ByRating, (std::array<int64_t, 5>{1, 0, 1, 0, 2}));
    // Through the command, the selected item's row stays current.
    ASSERT_TRUE(form->LocateID(8));
    Dialogs.Scripts.push_back({QStringLiteral("StatForm"), {}, [&](QDialog& d) {
                                   shown = d.findChild<QLabel*>(QStringLiteral("Number1"))->text() + "|" +
                                           d.findChild<QLabel*>(QStringLiteral("Number2"))->text() + "|" +
                                           d.findChild<QLabel*>(QStringLiteral("MarkValues"))->text();
                               }});
    form->ShowStat();
    EXPECT_EQ(shown, QStringLiteral("2|6|1\n0\n1\n0\n2"));
    EXPECT_EQ(form->TblRecipes->FieldByName(u"ID")->AsInteger(), 8);
}

TEST_F(BookSortTest, CtrlTabAndCtrlF6StepTheVisiblePages) {
    TBookForm* form = Open({{1, 0, 1, 0, u"Рецепт"}});
    ASSERT_TRUE(form);
    Select(*form, 1);
    QApplication::processEvents();
    form->TreeView->setFocus();
    QApplication::processEvents();
    const int view = form->PageControl->indexOf(form->TabView), edit = form->PageControl->indexOf(form->TabEdit);
    // The steps below mean something only while the results page is hidden; if it were visible,
    // one step from the edit page could land there.
    ASSERT_FALSE(form->PageControl->isTabVisible(form->PageControl->indexOf(form->TabSearch)));
    form->PageControl->setCurrentIndex(view);
    QTest::keyClick(form->TreeView, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->PageControl->currentIndex(), edit);
    // The hidden results page is skipped; stepping wraps.
    form->TreeView->setFocus();
    QTest::keyClick(form->TreeView, Qt::Key_F6, Qt::ControlModifier);
    EXPECT_EQ(form->PageControl->currentIndex(), view);
    form->TreeView->setFocus();
    // Shift reverses the direction: going back from the view page wraps round to the edit page.
    QTest::keyClick(form->TreeView, Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->PageControl->currentIndex(), edit);
    form->TreeView->setFocus();
    // Qt reports Tab with Shift as Key_Backtab, so the reverse step has to be sent as that key.
    QTest::keyClick(form->TreeView, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->PageControl->currentIndex(), view);
}

} // namespace book_sort_test
} // namespace brimlow
