/*
 * Gives tree items their picture, level and position, and keeps a sorted list that finds them by
 * ID. The list reads IDs from the nodes' records at each search, so a record's ID must not change,
 * nor its record be freed, while the node is listed.
 */
#include "app/BookTree.h"

#include <QTreeWidget>

#include "app/AppIcons.h"

namespace brimlow {

TTreeNode::TTreeNode(std::unique_ptr<TNodeData> data) : FData(std::move(data)) {}

TTreeNode::~TTreeNode() = default;

QVariant TTreeNode::data(int column, int role) const {
    if (role == Qt::DecorationRole && column == 0) {
        if (!FData) return {};
        const int image = TreeImageIndex(*FData, isExpanded());
        return image >= 0 ? QVariant(TreeImage(image)) : QVariant();
    }
    return QTreeWidgetItem::data(column, role);
}

int TTreeNode::Level() const {
    int level = 0;
    for (const QTreeWidgetItem* p = parent(); p; p = p->parent()) ++level;
    return level;
}

int TTreeNode::Index() const {
    if (const QTreeWidgetItem* p = parent()) return p->indexOfChild(const_cast<TTreeNode*>(this));
    if (const QTreeWidget* tree = treeWidget()) return tree->indexOfTopLevelItem(const_cast<TTreeNode*>(this));
    return 0;
}

int32_t TNodeList::IDOf(const TTreeNode* node) { return node->Data() ? node->Data()->ID : 0; }

bool TNodeList::GetNodeByID(int32_t ID, int& Index, TTreeNode*& Node) const {
    Node = nullptr;
    int low = 0, high = Count() - 1;
    while (low <= high) {
        // The midpoint is left in Index even on a miss, and AddNode starts from it.
        Index = low + (high - low) / 2;
        const int32_t id = IDOf(List[static_cast<size_t>(Index)]);
        if (id > ID) high = Index - 1;
        else if (id < ID) low = Index + 1;
        else {
            Node = List[static_cast<size_t>(Index)];
            return true;
        }
    }
    return false;
}

void TNodeList::AddNode(TTreeNode* Node, int32_t ID) {
    int index = 0;
    TTreeNode* found = nullptr;
    if (GetNodeByID(ID, index, found)) {
        List[static_cast<size_t>(index)] = Node;
        return;
    }
    if (List.empty()) {
        List.push_back(Node);
        return;
    }
    // The last midpoint is next to the gap. With IDs 10, 20, 30, a search for 15 ends at index 0;
    // 10 is smaller, so the node goes in at 1. A search for 25 ends at index 2, and 30 stays
    // behind it.
    if (IDOf(List[static_cast<size_t>(index)]) <= ID) ++index;
    List.insert(List.begin() + index, Node);
}

void TNodeList::DeleteNode(int32_t ID) {
    int index = 0;
    TTreeNode* found = nullptr;
    if (GetNodeByID(ID, index, found)) List.erase(List.begin() + index);
}

} // namespace brimlow
