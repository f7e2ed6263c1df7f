// The book window's sorting of its tree (sections before recipes, then names by the collation ignoring
// case and ratings, stable), the statistics of the book, and stepping through the page control's visible
// pages from the keyboard.
#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmSort.h"
#include "app/frmStat.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Collation.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// Reorders tree nodes in place and then writes the new positions to the book's rows. Sort turns
// the dialog's choices into a scope and a mode; SortTree rearranges the nodes through
// SortChildren, puts expansion and selection back, and only then has the sort codes rewritten,
// since those are taken from each node's level and index. The statistics and the page keys are
// separate entry points that share only the form.
struct TSortEntry {
    QTreeWidgetItem* Item;
    bool Section;
    int Mark;
    String Name;
};

// Negative puts a first. Mode 0 compares names and breaks ties by mark; any other mode does the
// reverse. Higher marks come first: marks 5 and 3 give 3 - 5 = -2, so a leads.
int CompareEntries(const TSortEntry& a, const TSortEntry& b, int mode) {
    if (a.Section != b.Section) return a.Section ? -1 : 1;
    if (mode == 0) {
        if (const int byName = CollateCompare(a.Name, b.Name, true)) return byName;
        return b.Mark - a.Mark;
    }
    if (a.Mark != b.Mark) return b.Mark - a.Mark;
    return CollateCompare(a.Name, b.Name, true);
}

// A node without data sorts as a section with mark 0.
TSortEntry EntryOf(QTreeWidgetItem* item) {
    const TNodeData* d = AsNode(item)->Data();
    return {item, !d || d->ItemType == TBookItemType::biSection, d ? d->Mark : 0, FromQString(item->text(0))};
}

// Sorts parent's children (stable); with Recurse every level below as well.
void SortChildren(QTreeWidgetItem* parent, int mode, bool recurse) {
    // Detaches all the children at once; a leaf yields an empty list, which ends the recursion.
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    std::vector<TSortEntry> entries;
    entries.reserve(static_cast<size_t>(children.size()));
    // Keys are read once per node here, not again at each comparison.
    for (QTreeWidgetItem* c : children) entries.push_back(EntryOf(c));
    std::stable_sort(entries.begin(), entries.end(),
                     [mode](const TSortEntry& a, const TSortEntry& b) { return CompareEntries(a, b, mode) < 0; });
    children.clear();
    for (const TSortEntry& e : entries) children.push_back(e.Item);
    parent->addChildren(children);
    if (recurse)
        for (QTreeWidgetItem* c : children) SortChildren(c, mode, true);
}

} // namespace

// The const_cast only satisfies EntryOf's parameter type; the nodes are just read. Both must be
// non-null.
int TBookForm::CompareNodes(const TTreeNode* Node1, const TTreeNode* Node2, int Mode) {
    return CompareEntries(EntryOf(const_cast<TTreeNode*>(Node1)), EntryOf(const_cast<TTreeNode*>(Node2)), Mode);
}

void TBookForm::Sort() {
    if (!HasBook() || Busy()) return;
    TSortForm form(this);
    if (!RunModal(form)) return;
    SortTree(form.ComboBox1->currentIndex(), form.RadioButton1->isChecked() ? 0 : 1);
}

void TBookForm::SortTree(int Scope, int Mode) {
    if (!HasBook() || Busy()) return;
    TTreeNode* n = Selected();
    // A selected recipe stands for its section; at the top level that leaves n null, meaning the
    // root.
    if (n && n->Data() && n->Data()->ItemType == TBookItemType::biRecipe) n = n->ParentNode();
    auto status = [this](const char16_t* text) {
        if (FOwner && FOwner->StatusBarLabel) FOwner->StatusBarLabel->setText(ToQString(text));
    };
    status(u"Сортировка...");
    {
        // Taking the nodes out and putting them back keeps the selection and which sections are open;
        // the tree's selection signals are held meanwhile.
        TTreeNode* selected = Selected();
        // Qt drops an item's expanded state when it leaves the tree, so it is recorded first. The
        // pointers stay valid because sorting moves items without deleting them.
        std::vector<QTreeWidgetItem*> expanded;
        for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
            if ((*it)->isExpanded()) expanded.push_back(*it);
        const QSignalBlocker hold(TreeView);
        // Declared after hold, so it runs first on leaving the block, while signals are still
        // blocked.
        ScopeGuard restore([&] {
            for (QTreeWidgetItem* e : expanded) e->setExpanded(true);
            if (selected) TreeView->setCurrentItem(selected);
        });
        QTreeWidgetItem* root = TreeView->invisibleRootItem();
        if (Scope == 1) SortChildren(n ? n : root, Mode, false);
        else if (Scope == 2) SortChildren(n ? n : root, Mode, true);
        else SortChildren(root, Mode, true);
    }
    // Rewriting n's subtree suffices when only that was sorted. UpdateAllSortCodes saves and
    // restores the position itself, so only this branch does so here.
    if (n && Scope != 0) {
        SavePos();
        ScopeGuard restorePos([this] { RestorePos(); });
        UpdateNodePos(n, true);
    } else {
        UpdateAllSortCodes();
    }
    status(u"Сортировка закончена");
}

void TBookForm::ShowStat() {
    if (!HasBook() || Busy()) return;
    SavePos();
    TBookStatistics stat;
    {
        // The inner block ends before the dialog opens, so the current row is already restored
        // while it is shown, and also if counting throws.
        ScopeGuard restorePos([this] { RestorePos(); });
        stat = CountBookItems(*TblRecipes);
    }
    TStatForm form(this);
    form.Show(stat);
    RunModal(form);
}

void TBookForm::ConnectPageKeys() {
    // Ctrl+Tab and Ctrl+F6 (with Shift: backwards) step the pages while the focus is in this window;
    // elsewhere the main window's own handling of them runs.
    const struct {
        QKeyCombination Keys;
        bool Forward;
    } keys[] = {{Qt::CTRL | Qt::Key_Tab, true},
                {Qt::CTRL | Qt::Key_F6, true},
                {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, false},
                {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, false},
                {Qt::CTRL | Qt::SHIFT | Qt::Key_F6, false}};
    // Qt can report Shift+Tab as Key_Backtab, hence both forms in the table.
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(QKeySequence(k.Keys), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Copied because the table is local and gone by the time the shortcut fires.
        const bool forward = k.Forward;
        connect(shortcut, &QShortcut::activated, this, [this, forward] { StepPage(forward); });
    }
}

void TBookForm::StepPage(bool Forward) {
    const int count = PageControl->count();
    int i = PageControl->currentIndex();
    // At most one full round, ending on the starting page; with no pages or none visible nothing
    // changes.
    for (int step = 0; step < count; ++step) {
        // Adding count - 1 steps back without going negative: with 4 pages, from 0 it gives 3 % 4
        // = 3.
        i = (i + (Forward ? 1 : count - 1)) % count;
        if (PageControl->isTabVisible(i)) {
            PageControl->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace brimlow
