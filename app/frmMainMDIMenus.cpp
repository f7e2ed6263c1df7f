// The main window's menu bar, tool bars and context menus, placed from the layouts of MainActions.h.
// Every menu has entries of its own for the actions it shows, so each menu gives them accelerator
// letters unique within it.
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/frmMainMDI.h"
#include "platform/gui/FontNameBox.h"
#include "platform/gui/MRUMenu.h"
#include "platform/gui/MdiWindows.h"
#include "platform/gui/MenuEntries.h"

namespace brimlow {

namespace {

// "name=Caption" split; the caption is empty without "=".
std::pair<QString, QString> SplitEntry(const char* entry) {
    // Only the first "=" splits, so a caption may contain another. In "actFileOpen=Open" it stands
    // at index 11: left(11) gives the name, mid(12) the caption.
    const QString s = QString::fromUtf8(entry);
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    return eq < 0 ? std::pair{s, QString()} : std::pair{s.left(eq), s.mid(eq + 1)};
}

// Gives the entries and submenus of a menu (and, within them, theirs) accelerator letters.
void AssignMenuAccelerators(QMenu* menu) {
    // entries and captions grow in step, so index i means the same entry in both and in marked.
    // Separators, and actions that are neither a TMenuItemAction nor a submenu, enter neither list
    // and keep their text.
    std::vector<QAction*> entries;
    QStringList captions;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (auto* item = dynamic_cast<TMenuItemAction*>(a)) captions << item->Caption();
        else if (a->menu()) captions << StripAccelerator(a->menu()->title());
        else continue;
        entries.push_back(a);
    }
    const QStringList marked = AssignAccelerators(captions);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (auto* item = dynamic_cast<TMenuItemAction*>(entries[i])) item->SetMarkedCaption(marked[static_cast<qsizetype>(i)]);
        else {
            // The submenu's title shares one set of letters with its neighbours here; the
            // recursion starts a new set for its entries, so a letter may serve once in each.
            entries[i]->menu()->setTitle(marked[static_cast<qsizetype>(i)]);
            AssignMenuAccelerators(entries[i]->menu());
        }
    }
}

} // namespace

// Reads the layout as a flat list, with a stack of open menus whose top receives the next entry:
// actA, >Sub, actB, <, actC puts actB into Sub and the other two into menu. The actions, FMRUMenu
// and WindowActions must exist before this runs; a name that Action does not find leaves no entry.
void TBrimlowMainForm::FillMenu(QMenu* menu, std::span<const char* const> entries) {
    std::vector<QMenu*> open{menu};
    for (const char* entry : entries) {
        QMenu* current = open.back();
        if (entry[0] == '-') current->addSeparator();
        else if (entry[0] == '>') {
            const auto [name, caption] = SplitEntry(entry + 1);
            QMenu* sub = current->addMenu(caption.isEmpty() ? name : caption);
            // Without a caption the name serves as title and the submenu gets no object name, so
            // LinkSubmenu is recognised only when its entry carries a caption.
            if (!caption.isEmpty()) sub->setObjectName(name);
            if (sub->objectName() == QLatin1String("LinkSubmenu")) LinkSubmenu = sub;
            open.push_back(sub);
        } else if (entry[0] == '<') {
            // The root menu stays on the stack even after a surplus "<", which keeps open.back()
            // valid.
            if (open.size() > 1) open.pop_back();
        } else if (std::string_view(entry) == "*RecentFiles") FMRUMenu->Attach(current);
        else if (std::string_view(entry) == "*WindowList") WindowActions->AttachWindowList(current);
        else {
            const auto [name, caption] = SplitEntry(entry);
            if (QAction* source = Action(name.toStdString())) current->addAction(new TMenuItemAction(source, caption, current));
        }
    }
    // Waits until the tree is complete, because letters can be made unique only once the menu's
    // captions are known.
    AssignMenuAccelerators(menu);
}

void TBrimlowMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    bar->setFont(font);
    QStringList titles;
    for (const TMenuLayout& layout : MainMenuLayout()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(layout.Title));
        menu->setObjectName(QLatin1String(layout.Name));
        FillMenu(menu, layout.Entries);
        MainMenus.push_back(menu);
        titles << QString::fromUtf8(layout.Title);
    }
    // The letters must differ across the bar, so the titles are marked after the loop. Menus and
    // titles are matched by index, which requires MainMenus to be empty when CreateMenus starts.
    const QStringList marked = AssignAccelerators(titles);
    for (size_t i = 0; i < MainMenus.size(); ++i) MainMenus[i]->setTitle(marked[static_cast<qsizetype>(i)]);
}

void TBrimlowMainForm::CreateContextMenus() {
    for (const TMenuLayout& layout : ContextMenuLayout()) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QLatin1String(layout.Name));
        FillMenu(menu, layout.Entries);
        // string_view makes the comparisons below look at characters; on raw pointers == would
        // compare addresses.
        const std::string_view name = layout.Name;
        if (name == "TreeViewMenu") TreeViewMenu = menu;
        else if (name == "EditPopupMenu") EditPopupMenu = menu;
        else if (name == "ImgPopupMenu") ImgPopupMenu = menu;
        else if (name == "ViewerPopupMenu") ViewerPopupMenu = menu;
    }
}

void TBrimlowMainForm::CreateToolBars() {
    // The font boxes follow the focused editor; they are disabled while there is none.
    cbFontName = new TFontNameBox(this);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    cbFontName->setFixedWidth(145);
    cbFontName->setToolTip(QString::fromUtf8("Шрифт"));
    cbFontSize = new QComboBox(this);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setFixedWidth(55);
    cbFontSize->setEditable(true);
    cbFontSize->setInsertPolicy(QComboBox::NoInsert);
    cbFontSize->setToolTip(QString::fromUtf8("Размер шрифта"));
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        cbFontSize->addItem(QString::number(size));
    // Adding the first item to an empty combo box makes it current; -1 takes that back, so no size
    // shows yet.
    cbFontSize->setCurrentIndex(-1);

    bool first = true;
    for (const TMenuLayout& layout : ToolBarLayout()) {
        if (!first) addToolBarBreak(Qt::TopToolBarArea);
        first = false;
        auto* bar = new QToolBar(QString::fromUtf8(layout.Title), this);
        bar->setObjectName(QLatin1String(layout.Name));
        bar->setIconSize(QSize(16, 16));
        addToolBar(Qt::TopToolBarArea, bar);
        for (const char* entry : layout.Entries) {
            const std::string_view name = entry;
            if (name == "-") bar->addSeparator();
            else if (name == "cbFontName") bar->addWidget(cbFontName)->setObjectName(QStringLiteral("cbFontName"));
            else if (name == "cbFontSize") bar->addWidget(cbFontSize)->setObjectName(QStringLiteral("cbFontSize"));
            else if (name == "actFileOpen") {
                // Open with the recently used files in its drop-down part.
                auto* button = new QToolButton(bar);
                button->setDefaultAction(Action(name));
                // setMenu takes no ownership, so recent is a child of button and goes with it.
                auto* recent = new QMenu(button);
                FMRUMenu->Attach(recent);
                button->setMenu(recent);
                button->setPopupMode(QToolButton::MenuButtonPopup);
                // addWidget returns the QAction that stands for the button in the bar; the name
                // goes to that action, not to the button.
                bar->addWidget(button)->setObjectName(QLatin1String(entry));
            } else if (QAction* a = Action(name)) bar->addAction(a);
        }
        if (layout.Name == std::string_view("TBToolbar1")) TBToolbar1 = bar;
        else TBToolbar2 = bar;
    }
}

} // namespace brimlow
