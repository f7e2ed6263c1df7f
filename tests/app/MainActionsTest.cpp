// The main window's commands: the actions against a table transcribed by hand, the menus, bars and
// context menus against transcribed layouts, accelerator letters, tool tips, checkable actions and the
// enabling rules as one table of states and actions.
#include <algorithm>
#include <set>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>

#include "app/BookTables.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "platform/gui/FindDialog.h"
#include "platform/gui/FontNameBox.h"
#include "platform/gui/MenuEntries.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "tests/app/AppTestSupport.h"
#include "testing/BuildPaths.h"

using namespace brimlow;

namespace main_actions_test {

// The layouts of the menus and bars, transcribed from the command tables ("&" removed; "name=Caption"
// where a menu shows an action under another caption; ">Title" ... "<" a submenu).
const std::map<QString, QStringList> kMenus = {
    {"Файл", {"actFileNew", "actFileOpen", "actFileSave", "actFileSaveAs", "-", "actPrintSetup", "actPrintPreview",
              "actPrint", "-", "actFileExit", "-"}},
    {"Рецепт", {"actNewSection", "actNewSubSection", "actNewRecipe", "-", "actRecipeEdit", "actRecipeDelete", "-",
                "actRecipeMoveUp", "actRecipeMoveDown", "-", ">Сохранить как", "actExportHtml", "actExportRtf",
                "actExportTxt", "<"}},
    {"Вид", {"actSort", "actExpand", "actCollapse"}},
    {"Правка", {"rvActionUndo1", "rvActionRedo1", "-", "rvActionCut1", "rvActionCopy1", "rvActionPaste1",
                "rvActionSelectAll1", "-", "rvActionFind1", "rvActionFindNext1", "rvActionReplace1", "-",
                "rvActionCharCase1", "-", "rvActionInsertPageBreak1", "rvActionRemovePageBreak1"}},
    {"Формат", {"rvActionFonts1", "rvActionFontColor1", "rvActionFontBackColor1", "rvActionParagraph1",
                "rvActionParaList1", "-", "rvActionIndentDec1", "rvActionIndentInc1", "-", ">Шаблон",
                "actTplCurrent", "actTplAll", "<", "-", "actConvertImages"}},
    {"Вставка", {"actInsertPicture", "actLinkInsert", "rvActionInsertHLine1", "rvActionInsertSymbol1"}},
    {"Сервис", {"actSearchRecipes", "actShowStatistics", "-", "actSetup"}},
    {"Окно", {"WindowClose1", "WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1", "WindowMinimizeAll1",
              "WindowArrange1", "-", "actCloseAll", "-"}},
    {"?", {"actAbout"}},
    {"TreeViewMenu", {"actNewSection", "actNewSubSection", "actNewRecipe", "-", "actRecipeEdit", "actRecipeDelete",
                      "-", "actRecipeMoveUp", "actRecipeMoveDown", "-", "actSort", "actExpand", "actCollapse", "-",
                      ">Сохранить как", "actExportHtml", "actExportRtf", "actExportTxt", "<"}},
    {"EditPopupMenu", {"rvActionUndo1", "-", "rvActionCut1", "rvActionCopy1", "rvActionPaste1", "-",
                       "rvActionSelectAll1", "-", "rvActionFonts1", "rvActionParagraph1", "rvActionParaList1", "-",
                       ">Гиперссылка", "actLinkInsert=Изменить ссылку...", "actLinkOpen", "actLinkCopy",
                       "actLinkDelete", "<"}},
    {"ImgPopupMenu", {"rvActionUndo1", "-", "rvActionCut1", "rvActionCopy1", "rvActionPaste1", "-",
                      "actImageConvertJpeg", "actImageSaveToFile", "actImageRestoreSize"}},
    {"ViewerPopupMenu", {"rvActionCopy1", "rvActionSelectAll1", "-", ">Сохранить как", "actExportHtml",
                         "actExportRtf", "actExportTxt", "<", "-",
                         "actTplCurrent=Применить шаблон форматирования"}},
};

const QStringList kToolbar1 = {"actFileNew", "actFileOpen", "actFileSave", "-", "actPrint", "actPrintPreview", "-",
                               "actNewSection", "actNewSubSection", "actNewRecipe", "-", "actRecipeEdit",
                               "actRecipeDelete", "-", "actRecipeMoveUp", "actRecipeMoveDown", "-",
                               "actSearchRecipes", "actSetup", "-", "actFennimarLink", "actAbout"};
// The two font boxes appear by name like the actions, so the bar entries that hold them must carry
// the object names cbFontName and cbFontSize. The bar lists rvActionFontBackColor2, while the
// Format menu lists rvActionFontBackColor1; the two are separate names and not interchangeable
// here.
const QStringList kToolbar2 = {
    "cbFontName", "cbFontSize", "-", "rvActionFontBold1", "rvActionFontItalic1", "rvActionFontUnderline1",
    "rvActionSuperscript1", "rvActionSubscript1", "-", "rvActionFontGrowOnePoint1", "rvActionFontShrinkOnePoint1",
    "-", "rvActionFontColor1", "rvActionFontBackColor2", "-", "rvActionAlignLeft1", "rvActionAlignCenter1",
    "rvActionAlignRight1", "rvActionAlignJustify1", "-", "rvActionParaBullets1", "rvActionParaNumbering1", "-",
    "rvActionIndentDec1", "rvActionIndentInc1", "rvActionShowSpecialCharacters1", "-", "actInsertPicture",
    "actLinkInsert", "actEditorInsertCelsius", "-", "rvActionUndo1", "rvActionRedo1", "-", "rvActionCut1",
    "rvActionCopy1", "rvActionPaste1"};

// Writes a menu in the notation of kMenus, so that the two can be compared as lists. An entry that
// is neither a separator, a submenu nor a TMenuItemAction is written with a leading ?, which no
// layout uses, so it makes the comparison fail instead of being passed over.
QStringList Walk(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) out << QStringLiteral("-");
        else if (a->menu()) {
            // The title is written without its accelerator mark. The closing < shows where the
            // submenu ends, so an entry that slips from the submenu into the menu around it is
            // noticed.
            out << QLatin1Char('>') + StripAccelerator(a->menu()->title());
            out += Walk(a->menu());
            out << QStringLiteral("<");
        } else if (auto* item = dynamic_cast<TMenuItemAction*>(a)) {
            QString s = item->Source()->objectName();
            if (item->Caption() != item->Source()->text()) s += QLatin1Char('=') + item->Caption();
            out << s;
        } else out << QLatin1Char('?') + a->text();
    }
    return out;
}

// A bar holds its actions directly, so the object name is enough. An entry without a name gives an
// empty string, which neither bar layout contains.
QStringList Walk(const QToolBar* bar) {
    QStringList out;
    for (QAction* a : bar->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

// The accelerator letter of a menu text ("&" before it; "&&" is a literal), or a null character.
QChar Accelerator(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        // The extra step jumps over the second & of a pair. In R&&&D the pair at positions 1 and 2
        // is passed, and the & at 3 gives d. The letter is lowered so that marks differing only in
        // case count as the same.
        if (text[i + 1] == QLatin1Char('&')) ++i;
        else return text[i + 1].toLower();
    }
    return {};
}

// Every entry of the menu (and of its submenus) has an accelerator letter unique within its menu.
void ExpectAccelerators(const QMenu* menu) {
    // The set belongs to one call, so a submenu starts with an empty one and may reuse the letters
    // of its parent.
    std::set<QChar> used;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const QString text = a->menu() ? a->menu()->title() : a->text().section(QLatin1Char('\t'), 0, 0);
        const QChar c = Accelerator(text);
        EXPECT_FALSE(c.isNull()) << menu->objectName().toStdString() << ": " << text.toStdString();
        // insert reports false for a letter that an earlier entry has taken. A missing letter goes
        // into the set as the null character, so a second entry without one fails here too.
        EXPECT_TRUE(used.insert(c).second) << menu->objectName().toStdString() << ": " << text.toStdString();
        if (a->menu()) ExpectAccelerators(a->menu());
    }
}

class MainActionsTest : public brimlow::testing::AppTest {};

TEST_F(MainActionsTest, OwnActionsEqualTheTranscribedTable) {
    TBrimlowMainForm form;
    QFile tsv(QString::fromStdString(brimlow::testing::SourceDir() + "/tests/app/data/actions.tsv"));
    ASSERT_TRUE(tsv.open(QIODevice::ReadOnly));
    std::set<QString> listed;
    for (const QString& line : QString::fromUtf8(tsv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#'))) continue;
        QStringList f = line.split(QLatin1Char('\t'));
        // The five fields are name, category, caption, shortcut and hint. A lone - stands for an
        // empty field and is cleared before the comparison.
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        for (QString& v : f)
            if (v == QLatin1String("-")) v.clear();
        SCOPED_TRACE(f[0].toStdString());
        listed.insert(f[0]);
        QAction* a = form.Action(f[0].toStdString());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->property("category").toString(), f[1]);
        EXPECT_EQ(a->text(), f[2]);
        // The file spells keys in Qt's portable form, so the comparison does not depend on the
        // platform's or the language's names for them.
        EXPECT_EQ(a->shortcut(), QKeySequence::fromString(f[3], QKeySequence::PortableText));
        EXPECT_EQ(a->statusTip(), f[4]);
        EXPECT_EQ(a->toolTip(), f[4].isEmpty() ? f[2] : f[4]); // the hint, else the caption
        EXPECT_FALSE(a->icon().isNull());
    }
    // The set holds each name once, so a line repeated in place of another makes this number fall
    // short. A new action of the window needs a line in the file and a new number here.
    EXPECT_EQ(listed.size(), 39u);
    // The window has no own action beyond the table.
    std::set<QString> built;
    // Taking direct children only leaves out the actions that belong to child widgets and menus,
    // and the prefix act leaves out the rvAction and Window ones. The lookups above find listed
    // actions that are missing; this finds built ones that are not listed.
    for (const QAction* a : form.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (a->objectName().startsWith(QLatin1String("act"))) built.insert(a->objectName());
    EXPECT_EQ(built, listed);
}

TEST_F(MainActionsTest, MenusBarsAndContextMenusPlaceTheActionsAsListed) {
    TBrimlowMainForm form;
    QStringList titles;
    for (const QMenu* m : form.MainMenus) {
        const QString title = StripAccelerator(m->title());
        titles << title;
        // Checked first because at() throws for a missing title, which would end the test without
        // saying which menu it was.
        ASSERT_TRUE(kMenus.count(title)) << title.toStdString();
        EXPECT_EQ(Walk(m), kMenus.at(title)) << title.toStdString();
    }
    // The loop compares the contents of the menus it meets; this line checks that no menu is
    // missing and that they stand in this order.
    EXPECT_EQ(titles, (QStringList{"Файл", "Рецепт", "Вид", "Правка", "Формат", "Вставка", "Сервис", "Окно", "?"}));
    for (const QMenu* m : {form.TreeViewMenu, form.EditPopupMenu, form.ImgPopupMenu, form.ViewerPopupMenu})
        EXPECT_EQ(Walk(m), kMenus.at(m->objectName())) << m->objectName().toStdString();
    EXPECT_EQ(form.LinkSubmenu->objectName(), QStringLiteral("LinkSubmenu"));
    EXPECT_TRUE(form.EditPopupMenu->actions().contains(form.LinkSubmenu->menuAction()));
    EXPECT_EQ(Walk(form.TBToolbar1), kToolbar1);
    EXPECT_EQ(Walk(form.TBToolbar2), kToolbar2);

    // The Open button's drop-down holds the recently used files.
    auto* open = qobject_cast<QToolButton*>(form.TBToolbar1->widgetForAction(form.TBToolbar1->actions()[1]));
    ASSERT_TRUE(open);
    // In this mode a click on the button runs its default action, and only the arrow beside it
    // opens the menu.
    EXPECT_EQ(open->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(open->defaultAction(), form.Action("actFileOpen"));
}

TEST_F(MainActionsTest, AcceleratorsToolTipsAndCheckableActions) {
    TBrimlowMainForm form;
    std::set<QChar> titles;
    for (const QMenu* m : form.MainMenus) {
        // Titles only have to differ. A title without a mark gives the null character, so one such
        // title fits into the set; the last row of the MenuAccelerators test shows that ? gets no
        // letter.
        EXPECT_TRUE(titles.insert(Accelerator(m->title())).second) << m->title().toStdString();
        ExpectAccelerators(m);
    }
    for (const QMenu* m : {form.TreeViewMenu, form.EditPopupMenu, form.ImgPopupMenu, form.ViewerPopupMenu})
        ExpectAccelerators(m);
    // A menu entry shows its action's shortcut and follows its state.
    QAction* save = form.Action("actFileSave");
    // Entry 2 of the File menu is actFileSave according to kMenus; a change of that layout moves
    // this index.
    const QAction* entry = form.MainMenus[0]->actions()[2];
    EXPECT_EQ(entry->text().section(QLatin1Char('\t'), 1), save->shortcut().toString(QKeySequence::NativeText));
    // Qt treats a key bound to two enabled actions in the same window as ambiguous and triggers
    // neither, so the entry may show the key only as text.
    EXPECT_TRUE(entry->shortcut().isEmpty()); // never bound twice
    // No event loop runs between these lines, so the enabling rules cannot set the action back
    // before the entry is read.
    save->setEnabled(true);
    EXPECT_TRUE(entry->isEnabled());
    save->setEnabled(false);
    EXPECT_FALSE(entry->isEnabled());

    // Tool tips: the hint, else the caption; the font boxes have their own.
    std::set<QString> checkable;
    for (const QToolBar* bar : {form.TBToolbar1, form.TBToolbar2})
        for (const QAction* a : bar->actions()) {
            // The font boxes sit in the bar as widget actions; their tool tips are on the boxes
            // themselves and are checked below.
            if (a->isSeparator() || qobject_cast<const QWidgetAction*>(a)) continue;
            EXPECT_EQ(a->toolTip(), a->statusTip().isEmpty() ? a->text() : a->statusTip()) << a->objectName().toStdString();
            if (a->isCheckable()) checkable.insert(a->objectName());
        }
    EXPECT_EQ(form.cbFontName->toolTip(), QStringLiteral("Шрифт"));
    EXPECT_EQ(form.cbFontSize->toolTip(), QStringLiteral("Размер шрифта"));
    // Only style, alignment, list and special-character actions are checkable.
    for (const QMenu* m : form.MainMenus)
        for (const QAction* a : m->actions())
            if (auto* item = dynamic_cast<const TMenuItemAction*>(a); item && item->Source()->isCheckable())
                checkable.insert(item->Source()->objectName());
    // Equality works both ways: it also fails when one of these actions stops being checkable. The
    // menus were searched at their top level only, not in their submenus.
    EXPECT_EQ(checkable, (std::set<QString>{"rvActionFontBold1", "rvActionFontItalic1", "rvActionFontUnderline1",
                                             "rvActionSuperscript1", "rvActionSubscript1", "rvActionAlignLeft1",
                                             "rvActionAlignCenter1", "rvActionAlignRight1", "rvActionAlignJustify1",
                                             "rvActionParaBullets1", "rvActionParaNumbering1",
                                             "rvActionShowSpecialCharacters1"}));
    // The size box offers the listed sizes; the name box lists the system's families once it opens.
    QStringList sizes;
    for (int i = 0; i < form.cbFontSize->count(); ++i) sizes << form.cbFontSize->itemText(i);
    EXPECT_EQ(sizes, QStringList({"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36",
                                  "48", "72"}));
    // The box starts empty, and the test calls Fill itself instead of opening the list. The
    // families depend on the system, so only their presence is checked.
    EXPECT_EQ(form.cbFontName->count(), 0);
    form.cbFontName->Fill();
    EXPECT_GT(form.cbFontName->count(), 0);
}

// A main window whose enabling rules see a state the test sets.
class TStateForm : public TBrimlowMainForm {
public:
    // Lets a test describe a situation without building a selection or moving the focus. Setting
    // it changes no action by itself; the rules have to run afterwards, through UpdateActions or
    // the event loop.
    TCommandState State;
    TCommandState CurrentCommandState() const override { return State; }
};

// The states of the table's columns.
TCommandState StateOf(int column) {
    // The braces fill TCommandState by position. Column 2 sets the fourth value and allows only
    // moving down, column 3 sets the third and allows only moving up, and the fifth is the focused
    // editor. A field inserted before these would shift their meaning, and the code would still
    // build if the types fit.
    TCommandState s;
    switch (column) {
    case 0: break;                                     // no book window
    case 1: s.BookWindow = true; break;                // nothing selected
    case 2: s = {true, true, false, true}; break;      // the first of two sections
    case 3: s = {true, true, true, false}; break;      // the last recipe of a section
    case 4: s = {true, true, false, false, true, true}; break;  // editor focused, with a selection
    case 5: s = {true, true, false, false, true, false}; break; // editor focused, no selection
    case 6: s = {true, true}; break;                   // the name box focused (edit page, no editor)
    case 7: s = {true, true, false, false, false, false, true, true}; break; // view page with a selection
    }
    return s;
}

// Enabled per state, columns as in StateOf; written from the commands' rules.
const std::pair<const char*, const char*> kRules[] = {
    {"actFileNew", "11111111"},        {"actFileOpen", "11111111"},      {"actFileSave", "01111111"},
    {"actFileSaveAs", "01111111"},     {"actPrintSetup", "11111111"},    {"actPrintPreview", "01111111"},
    {"actPrint", "01111111"},          {"actFileExit", "11111111"},      {"actNewSection", "01111111"},
    {"actNewSubSection", "01111111"},  {"actNewRecipe", "01111111"},     {"actRecipeEdit", "00111111"},
    {"actRecipeDelete", "00111111"},   {"actRecipeMoveUp", "00010000"},  {"actRecipeMoveDown", "00100000"},
    {"actExportHtml", "01111111"},     {"actExportRtf", "01111111"},     {"actExportTxt", "01111111"},
    {"actSort", "01111111"},           {"actExpand", "01111111"},        {"actCollapse", "01111111"},
    {"actTplCurrent", "00111111"},     {"actTplAll", "01111111"},        {"actConvertImages", "01111111"},
    {"actInsertPicture", "00001100"},  {"actLinkInsert", "00001100"},    {"actLinkOpen", "11111111"},
    {"actLinkCopy", "11111111"},       {"actLinkDelete", "11111111"},    {"actImageSaveToFile", "11111111"},
    {"actImageRestoreSize", "11111111"}, {"actEditorInsertCelsius", "00001100"},
    {"actSearchRecipes", "01111111"},  {"actShowStatistics", "01111111"}, {"actSetup", "11111111"},
    {"actCloseAll", "11111111"},       {"actAbout", "11111111"},         {"actFennimarLink", "11111111"},
    {"rvActionCopy1", "00001001"},     {"rvActionPaste1", "00001100"},   {"rvActionSelectAll1", "00001101"},
    {"rvActionFind1", "00001101"},     {"rvActionFindNext1", "00001101"}, {"rvActionInsertHLine1", "00001100"},
    {"rvActionInsertSymbol1", "00001100"},
};

TEST_F(MainActionsTest, EnablingRulesAsOneTableOfStatesAndActions) {
    std::map<std::string, const TActionDef*> defs;
    // The map keeps pointers to the table entries after this loop has ended, so both functions
    // must return views of storage that lives on, not temporary copies of the entries.
    for (const auto table : {OwnActionTable(), RichTextActionTable()})
        for (const TActionDef& d : table) defs[d.Name] = &d;
    TStateForm form;
    // Eight is the length of every row string in kRules and the number of cases in StateOf; the
    // three must change together.
    for (int column = 0; column < 8; ++column) {
        SCOPED_TRACE(column);
        form.State = StateOf(column);
        form.UpdateActions();
        for (const auto& [name, row] : kRules) {
            SCOPED_TRACE(name);
            // For example, actRecipeMoveDown has 00100000: it is enabled in column 2, the first of
            // two sections, and in no other.
            const bool expected = row[column] == '1';
            // The table's rule gives the listed answer ...
            ASSERT_TRUE(defs.count(name));
            // The answer is optional because a rule may have no say. Wrapping the expected value
            // makes a listed command without an answer fail, rather than pass as disabled.
            EXPECT_EQ(RuleAllows(defs[name]->Rule, form.State), std::optional<bool>(expected));
            // ... and the action follows it once its operation exists.
            EXPECT_EQ(form.Action(name)->isEnabled(), expected);
        }
        // The font boxes follow the focused editor.
        EXPECT_EQ(form.cbFontName->isEnabled(), form.State.Editor);
        EXPECT_EQ(form.cbFontSize->isEnabled(), form.State.Editor);
    }
    // The picture menu sets its conversion command itself; the rule leaves it as it is.
    EXPECT_EQ(RuleAllows(TActionRule::arPictureMenu, StateOf(4)), std::nullopt);
    // Every own command is in the table.
    for (const TActionDef& d : OwnActionTable())
        EXPECT_TRUE(std::string_view(d.Name) == "actImageConvertJpeg" ||
                    std::any_of(std::begin(kRules), std::end(kRules), [&](const auto& r) { return std::string_view(r.first) == d.Name; }))
            << d.Name;
}

TEST_F(MainActionsTest, RulesRunWhenTheEventLoopIsAboutToWait) {
    TStateForm form;
    EXPECT_FALSE(form.cbFontName->isEnabled());
    // UpdateActions is not called after this, so only the running loop can bring the new state to
    // the boxes.
    form.State = StateOf(4);
    QEventLoop loop;
    // Until the timer fires the loop runs out of work and has to wait, which is the moment the
    // rules hang on. The timer also ends the loop, which would otherwise run on.
    QTimer::singleShot(20, &loop, &QEventLoop::quit); // the loop waits for this timer
    loop.exec();
    EXPECT_TRUE(form.cbFontName->isEnabled());
}

TEST_F(MainActionsTest, TextBoxesKeepTheirEditingKeys) {
    TBrimlowMainForm form;
    auto* box = new QLineEdit(form.statusBar());
    form.show();
    form.activateWindow();
    // Shortcuts are matched only in an active window, so the test stops here if the window system
    // does not activate it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QAction* del = form.Action("actRecipeDelete"); // Ctrl+Del
    // A disabled action would not fire in any case, and the check for 0 below would prove nothing.
    del->setEnabled(true);
    int fired = 0;
    QObject::connect(del, &QAction::triggered, [&] { ++fired; });
    box->setText(QStringLiteral("свекла морковь"));
    box->setCursorPosition(0);
    box->setFocus();
    // The cursor stands at the start, so deleting a word takes the first one together with the
    // blank after it.
    QTest::keyClick(box, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(fired, 0);                                    // the text box deletes a word ...
    EXPECT_EQ(box->text(), QStringLiteral("морковь"));      // ... not the recipe
    form.MdiArea->setFocus();
    // The same key sent to a widget that edits no text reaches the action. Without this check, the
    // 0 above could also mean a shortcut that never works.
    QTest::keyClick(form.MdiArea, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
}

// The actions behind the entries of a menu and its submenus.
void MenuSources(const QMenu* menu, std::vector<QAction*>& out) {
    // An action placed in several menus is added once for each place, and the caller removes the
    // repeats. Separators and entries without a source add nothing.
    for (QAction* a : menu->actions()) {
        if (a->menu()) MenuSources(a->menu(), out);
        else if (auto* item = dynamic_cast<TMenuItemAction*>(a); item && item->Source()) out.push_back(item->Source());
    }
}

TEST_F(MainActionsTest, EveryShortcutThatAMenuShowsWorksFromTheWindow) {
    const String book = FromQString(Dir.filePath(QStringLiteral("Книга.qbk")));
    ASSERT_TRUE(CreateNewBook(book));
    TBrimlowMainForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.LoadFile(book);
    form.actNewRecipeClick();
    TBookForm* bookForm = form.ActiveBookForm();
    ASSERT_TRUE(bookForm);

    std::vector<QAction*> sources;
    for (const QMenu* m : form.MainMenus) MenuSources(m, sources);
    for (const QMenu* m : {form.TreeViewMenu, form.EditPopupMenu, form.ImgPopupMenu, form.ViewerPopupMenu})
        MenuSources(m, sources);
    std::vector<QAction*> withKeys;
    // Keeps the first place of each action that has a key, since the main menus and the context
    // menus share actions and each key is to be pressed once.
    for (QAction* a : sources)
        if (!a->shortcut().isEmpty() && std::find(withKeys.begin(), withKeys.end(), a) == withKeys.end()) withKeys.push_back(a);
    // Exit goes last: it closes the window.
    std::stable_partition(withKeys.begin(), withKeys.end(), [](QAction* a) { return a->objectName() != QLatin1String("actFileExit"); });
    // Holds only if Exit still has a shortcut; the partition leaves the other actions in menu
    // order before it.
    ASSERT_EQ(withKeys.back()->objectName(), QStringLiteral("actFileExit"));
    std::set<QString> fired;
    for (QAction* a : withKeys) {
        SCOPED_TRACE(a->objectName().toStdString() + " " + a->shortcut().toString().toStdString());
        // From the tree of the book window, with the view page shown; the key reaches the command
        // whatever its enabling rule would say there.
        if (form.FindDialog()->isVisible()) form.FindDialog()->hide();
        // The command before may have moved the focus, the active window or the page, so the
        // starting point is set up again for each key.
        form.activateWindow();
        bookForm->PageControl->setCurrentWidget(bookForm->TabView);
        bookForm->TreeView->setFocus();
        QApplication::processEvents();
        // Enabled only after processEvents, because the rules can run while events are handled and
        // would undo it.
        a->setEnabled(true);
        int count = 0;
        // The counter belongs to this pass of the loop and the handler refers to it, so the
        // connection has to be cut before the pass ends.
        const QMetaObject::Connection c = QObject::connect(a, &QAction::triggered, [&] { ++count; });
        QTest::keySequence(QApplication::focusWidget(), a->shortcut());
        QObject::disconnect(c);
        // A count of 0 means that the key did not arrive or was ambiguous, a higher one that it
        // was handled more than once.
        EXPECT_EQ(count, 1);
        if (count == 1) fired.insert(a->shortcut().toString(QKeySequence::PortableText));
    }
    // The loop tests only the keys it finds, so an action that lost its shortcut would go
    // unnoticed there; these keys must have been among them.
    for (const char* keys : {"Ctrl+T", "Alt+X", "Ctrl+F", "F3", "Ctrl+H", "Ctrl+Return", "Ctrl+N", "F7", "F9"})
        EXPECT_TRUE(fired.count(QString::fromLatin1(keys))) << keys;
}

// Shows the window with a new book holding one new recipe, on the book's view page; the book's form, or
// null when a step failed.
TBookForm* ShowANewRecipe(TBrimlowMainForm& form, const QDir& dir) {
    // Failed steps return null instead of asserting, since the ASSERT macros can only be used in
    // functions that return void. The callers assert on the result.
    const String book = FromQString(dir.filePath(QStringLiteral("Книга.qbk")));
    if (!CreateNewBook(book)) return nullptr;
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) return nullptr;
    form.LoadFile(book);
    form.actNewRecipeClick();
    TBookForm* bookForm = form.ActiveBookForm();
    if (bookForm) bookForm->PageControl->setCurrentWidget(bookForm->TabView);
    return bookForm;
}

TEST_F(MainActionsTest, FindKeyOpensTheFindDialogFromTheView) {
    TBrimlowMainForm form;
    TBookForm* bookForm = ShowANewRecipe(form, QDir(Dir.path()));
    ASSERT_TRUE(bookForm);
    bookForm->Viewer->setFocus();
    // The view has the focus now, and running the rules brings the Find action up to date before
    // the key is sent; a disabled action would ignore it.
    form.UpdateActions();
    QTest::keyClick(bookForm->Viewer, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(form.FindDialog()->isVisible());
}

TEST_F(MainActionsTest, ShiftF10OpensTheTreesMenuAtItsCurrentItem) {
    TBrimlowMainForm form;
    TBookForm* bookForm = ShowANewRecipe(form, QDir(Dir.path()));
    ASSERT_TRUE(bookForm);
    bookForm->TreeView->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(form.TreeViewMenu->isVisible());
    QTest::keyClick(bookForm->TreeView, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(form.TreeViewMenu->isVisible());
    // visualItemRect counts from the corner of the viewport, while the menu's position is on the
    // screen, so the rectangle is mapped before the two are compared.
    const QRect item = bookForm->TreeView->visualItemRect(bookForm->TreeView->currentItem());
    // At the item: its row, within its width.
    const QRect global(bookForm->TreeView->viewport()->mapToGlobal(item.topLeft()), item.size());
    EXPECT_TRUE(global.contains(form.TreeViewMenu->pos()));
    // An open popup holds the mouse and the keyboard, so it is closed before the form is
    // destroyed.
    form.TreeViewMenu->hide();
}

TEST_F(MainActionsTest, SavingSaysSoInTheStatusLine) {
    const String book = FromQString(Dir.filePath(QStringLiteral("Книга.qbk")));
    ASSERT_TRUE(CreateNewBook(book));
    TBrimlowMainForm form;
    form.show();
    form.LoadFile(book);
    ASSERT_TRUE(form.ActiveBookForm());
    form.actFileSaveClick();
    // The message names the file without its directory, although the book was loaded by its full
    // path.
    EXPECT_EQ(form.StatusBarLabel->text(), QStringLiteral("Книга \"Книга.qbk\" сохранена"));
}

TEST(MenuAccelerators, OneLetterPerEntryUniqueWithinTheMenu) {
    // First letters are given out to the whole menu before a later letter is tried. In the row of
    // menu titles, Формат finds ф taken by Файл, о by Окно and р by Рецепт, so it gets м; Вставка
    // finds в and с taken and gets т. Case does not count, as the row of a, A and a shows.
    const struct {
        QStringList In, Out;
        const char* Rule;
    } cases[] = {
        {{"Новый", "Открыть...", "Сохранить"}, {"&Новый", "&Открыть...", "&Сохранить"}, "first letters"},
        {{"Сохранить", "Сохранить как..."}, {"&Сохранить", "Сохранить &как..."}, "a later word's first letter"},
        {{"Вырезать", "Вставить", "Выделить все"}, {"&Вырезать", "В&ставить", "В&ыделить все"}, "then any free letter"},
        {{"a", "A", "a"}, {"&a", "A", "a"}, "no free letter: none"},
        {{"&Файл", "R&&D"}, {"&Файл", "&R&&D"}, "old marks dropped, literal ampersands kept"},
        {{"HTML", "RTF", "Только текст (TXT)"}, {"&HTML", "&RTF", "&Только текст (TXT)"}, "Latin and Cyrillic"},
        {{"Файл", "Рецепт", "Вид", "Правка", "Формат", "Вставка", "Сервис", "Окно", "?"},
         {"&Файл", "&Рецепт", "&Вид", "&Правка", "Фор&мат", "Вс&тавка", "&Сервис", "&Окно", "?"},
         "first letters before any second choice"},
    };
    for (const auto& c : cases) EXPECT_EQ(AssignAccelerators(c.In), c.Out) << c.Rule;
    // The pair && becomes one literal & and the mark before D is dropped, so four of the five
    // characters shrink to two and R stays.
    EXPECT_EQ(StripAccelerator(QStringLiteral("R&&&D")), QStringLiteral("R&D"));
}

} // namespace main_actions_test
