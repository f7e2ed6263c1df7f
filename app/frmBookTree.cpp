// The book window's tree editing: new sections, subsections and recipes, deleting an item with its
// subtree, moving an item among its siblings, and dragging an item with its subtree into another
// section. Every change of the tree is mirrored at once in table Recipes: the rows whose position
// changed get their ParentID, Level and SortCode rewritten, and no other row is touched.
//
// Moving nodes takes them out of the tree and puts them back; the tree's selection signals are held
// meanwhile, so that the selected item is neither written back nor shown again half-way.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "app/BookRows.h"
#include "app/BookTreeDrag.h"
#include "app/frmBook.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// Takes the node out of its place in the tree (it stays alive with its subtree).
void TakeNode(QTreeWidget& tree, TTreeNode* node) {
    if (QTreeWidgetItem* parent = node->parent()) parent->removeChild(node);
    else tree.takeTopLevelItem(tree.indexOfTopLevelItem(node));
}

// Puts a taken node at index among the children of parent (the top level without parent).
void PutNode(QTreeWidget& tree, TTreeNode* parent, int index, TTreeNode* node) {
    if (parent) parent->insertChild(index, node);
    else tree.insertTopLevelItem(index, node);
}

int ChildCount(const QTreeWidget& tree, const TTreeNode* parent) {
    return parent ? parent->childCount() : tree.topLevelItemCount();
}

TTreeNode* Sibling(const QTreeWidget& tree, const TTreeNode* node, int delta) {
    const TTreeNode* parent = node->ParentNode();
    const int i = node->Index() + delta;
    if (i < 0 || i >= ChildCount(tree, parent)) return nullptr;
    return AsNode(parent ? parent->child(i) : tree.topLevelItem(i));
}

bool IsSection(const TTreeNode* node) {
    return node && node->Data() && node->Data()->ItemType == TBookItemType::biSection;
}

// Whether node is root or lies in root's subtree.
bool InSubtree(const TTreeNode* node, const TTreeNode* root) {
    for (const QTreeWidgetItem* n = node; n; n = n->parent())
        if (n == root) return true;
    return false;
}

} // namespace

void TBookForm::ConnectTreeEvents() {
    // The tree's own moves are never used: every drop goes through TreeViewDragDrop.
    TreeView->setDragEnabled(true);
    TreeView->setAcceptDrops(true);
    TreeView->setDragDropMode(QAbstractItemView::DragDrop);
    TreeView->setDefaultDropAction(Qt::CopyAction);
    FTreeViewport = TreeView->viewport();
    FTreeViewport->installEventFilter(this);
}

bool TBookForm::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: the tree may be half destroyed when its viewport's last events come.
    if (watched == FTreeViewport && TreeDragEvent(event)) return true;
    if (watched == Panel1_1 && event->type() == QEvent::Resize) Panel1_1Resize();
    return QWidget::eventFilter(watched, event);
}

TBookRows& TBookForm::Rows() {
    if (!FRows) {
        FRows = std::make_unique<TBookRows>(*TblRecipes, *TblSettings);
        FRows->SetBeforeWrite([this] { BackupBeforeFirstWrite(); });
        FRows->SetOnDamagedFile([this] { WriteRefusedForDamage(); });
    }
    return *FRows;
}

bool TBookForm::isCanEdit() const { return Selected() != nullptr; }

bool TBookForm::isCanMoveUp() const {
    const TTreeNode* s = Selected();
    return s && Sibling(*TreeView, s, -1);
}

bool TBookForm::isCanMoveDown() const {
    const TTreeNode* s = Selected();
    return s && Sibling(*TreeView, s, +1);
}

void TBookForm::NewSection() {
    if (!HasBook() || Busy()) return;
    SaveCurrent();
    TTreeNode* s = Selected();
    NewItem(s ? s->ParentNode() : nullptr, TBookItemType::biSection, u"Новый раздел");
}

void TBookForm::NewSubSection() {
    if (!HasBook() || Busy()) return;
    SaveCurrent();
    TTreeNode* s = Selected();
    NewItem(IsSection(s) ? s : (s ? s->ParentNode() : nullptr), TBookItemType::biSection, u"Новый раздел");
}

void TBookForm::NewRecipe() {
    if (!HasBook() || Busy()) return;
    SaveCurrent();
    TTreeNode* s = Selected();
    NewItem(IsSection(s) ? s : (s ? s->ParentNode() : nullptr), TBookItemType::biRecipe, u"Новый рецепт");
    ApplyTemplateCurRec();
}

TTreeNode* TBookForm::InsertItem(TTreeNode* Parent, TBookItemType ItemType, const String& Name) {
    const int32_t parentID = Parent && Parent->Data() ? Parent->Data()->ID : 0;
    const int32_t id = Rows().InsertItem(ItemType, parentID, Name);
    TTreeNode* node = AddTreeNode(id, parentID, Name, 0, ItemType);
    Rows().SetLevelSortCode(id, node->Level(), node->Index());
    isModified = false;
    return node;
}

TTreeNode* TBookForm::NewItem(TTreeNode* Parent, TBookItemType ItemType, const String& Name) {
    TTreeNode* node = InsertItem(Parent, ItemType, Name);
    // Selecting raises the tree's change, which locates the new row and shows it.
    TreeView->setCurrentItem(node);
    if (!FShown.Valid() || FShown.ID() != node->Data()->ID) {
        LocateID(node->Data()->ID);
        ShowCurrent();
    }
    StartEditing();
    return node;
}

void TBookForm::UpdateNodePos(TTreeNode* Node, bool Recurse) {
    if (Node->Data()) Rows().SetLevelSortCode(Node->Data()->ID, Node->Level(), Node->Index());
    if (!Recurse) return;
    for (int i = 0; i < Node->childCount(); ++i) UpdateNodePos(AsNode(Node->child(i)), true);
}

void TBookForm::UpdateAllSortCodes() {
    Rows().SavePos();
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it) UpdateNodePos(AsNode(*it), false);
    Rows().RestorePos();
}

void TBookForm::SavePos() { Rows().SavePos(); }
void TBookForm::RestorePos() { Rows().RestorePos(); }

void TBookForm::DeleteCurrent() {
    TTreeNode* s = Selected();
    if (!s || !HasBook() || Busy()) return;
    const bool yes = AskConfirmation(u"Удалить \"" + FromQString(s->text(0)) + u"\"?");
    if (yes) {
        {
            const QSignalBlocker hold(TreeView);
            FManualDeleting = true;
            struct EndDeleting {
                bool& flag;
                ~EndDeleting() { flag = false; }
            } endDeleting{FManualDeleting};
            // The tree deletes the node's whole subtree; each node's rows and records go first.
            std::vector<TTreeNode*> subtree{s};
            for (size_t i = 0; i < subtree.size(); ++i)
                for (int c = 0; c < subtree[i]->childCount(); ++c) subtree.push_back(AsNode(subtree[i]->child(c)));
            for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) TreeViewDeletion(*it);
            delete s;
        }
        // The selection moved to another node while the tree's signals were held.
        TreeViewChange();
        return;
    }
    // Nothing was deleted: edits not yet written stay on the edit page rather than being reloaded over.
    if (!isModified) ShowCurrent();
}

void TBookForm::TreeViewDeletion(TTreeNode* Node) {
    TNodeData* data = Node->Data();
    if (!data) return;
    if (FManualDeleting) {
        NodeList.DeleteNode(data->ID);
        Rows().DeleteRow(data->ID);
        // The shown item is gone with its edits: nothing of it may be written into another row.
        if (FShown.Valid() && data->ID == FShown.ID()) {
            FShown.Clear();
            isModified = false;
        }
    }
    Node->FreeData();
}

void TBookForm::MoveActiveUp() {
    TTreeNode* s = Selected();
    TTreeNode* p = s && !Busy() ? Sibling(*TreeView, s, -1) : nullptr;
    if (!p) return;
    MoveBefore(s, p);
    UpdateNodePos(p, false);
    UpdateNodePos(s, false);
}

void TBookForm::MoveActiveDown() {
    TTreeNode* s = Selected();
    TTreeNode* n = s && !Busy() ? Sibling(*TreeView, s, +1) : nullptr;
    if (!n) return;
    MoveBefore(n, s);
    UpdateNodePos(n, false);
    UpdateNodePos(s, false);
}

void TBookForm::MoveBefore(TTreeNode* Node, TTreeNode* Before) {
    TTreeNode* selected = Selected();
    const bool expanded = Node->isExpanded();
    const QSignalBlocker hold(TreeView);
    TakeNode(*TreeView, Node);
    PutNode(*TreeView, Before->ParentNode(), Before->Index(), Node);
    Node->setExpanded(expanded);
    if (selected) TreeView->setCurrentItem(selected);
}

void TBookForm::MoveToEnd(TTreeNode* Node, TTreeNode* Parent) {
    const bool expanded = Node->isExpanded();
    const QSignalBlocker hold(TreeView);
    TakeNode(*TreeView, Node);
    PutNode(*TreeView, Parent, ChildCount(*TreeView, Parent), Node);
    Node->setExpanded(expanded);
    TreeView->setCurrentItem(Node);
}

bool TBookForm::TreeViewDragOver(QObject* Source, int X, int Y) {
    const bool accept = qobject_cast<QTreeWidget*>(Source) != nullptr;
    if (!accept) return false;
    // A drag from another book window brings this one to the front.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            if (QMdiArea* area = sub->mdiArea(); area && area->activeSubWindow() != sub) area->setActiveSubWindow(sub);
            break;
        }
    // Near the top or the bottom edge the tree scrolls to the node before or after the one under the
    // mouse.
    if (QTreeWidgetItem* under = TreeView->itemAt(X, Y)) {
        const int h = TreeView->visualItemRect(under).height();
        if (Y <= h) {
            if (QTreeWidgetItem* prev = TreeView->itemAbove(under)) TreeView->scrollToItem(prev);
        } else if (Y >= TreeView->viewport()->height() - h) {
            if (QTreeWidgetItem* next = TreeView->itemBelow(under)) TreeView->scrollToItem(next);
        }
    }
    return true;
}

void TBookForm::TreeViewDragDrop(QObject* Source, int X, int Y) {
    auto* sourceTree = qobject_cast<QTreeWidget*>(Source);
    if (!sourceTree || Busy() || !HasBook()) return;
    TTreeNode* s = AsNode(sourceTree->currentItem());
    if (!s) return;
    TTreeNode* t = AsNode(TreeView->itemAt(X, Y));
    if (s == t) return;
    SaveCurrent();
    TTreeNode* p = !t ? nullptr : IsSection(t) ? t : t->ParentNode();
    // Only a drag inside this window's own tree moves anything.
    if (sourceTree != TreeView) return;
    if (p && InSubtree(p, s)) return;
    MoveToEnd(s, p);
    Rows().SavePos();
    if (s->Data()) {
        const int32_t parentID = p && p->Data() ? p->Data()->ID : 0;
        Rows().SetParentID(s->Data()->ID, parentID);
        s->Data()->ParentID = parentID;
    }
    UpdateNodePos(s, true);
    Rows().RestorePos();
}

bool TBookForm::TreeDragEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        const QPoint at = e->position().toPoint();
        if (TreeViewDragOver(e->source(), at.x(), at.y())) {
            // The drop action picks the drag's cursor (see TMyDragObject); never a move action: the tree
            // would delete the dragged nodes itself afterwards.
            const TMyDragObject* drag = TMyDragObject::Current();
            const Qt::DropAction action =
                DropActionOfCursor(drag ? drag->GetDragCursor(true, at.x(), at.y(), e->modifiers()) : TDragCursor::crDrag);
            e->setDropAction(e->possibleActions().testFlag(action) ? action : Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QPoint at = e->position().toPoint();
        e->setDropAction(Qt::CopyAction);
        e->accept();
        TreeViewDragDrop(e->source(), at.x(), at.y());
        return true;
    }
    default:
        return false;
    }
}

} // namespace brimlow
