// The nodes of a book window's tree and their index by item ID.
//
// TTreeNode is one tree item: its text is the item's name and it carries the item's record (TNodeData),
// allocated with the node and freed with it. Its picture follows the record: a section shows image 0
// collapsed and 1 expanded, a recipe its rating + 2 (TreeImageIndex); a node without record has none.
//
// TNodeList keeps nodes in ascending order of their record's ID, without duplicates, and finds them by
// binary search; it does not own them. IDs are full 32-bit values.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QTreeWidgetItem>

#include "app/NodeData.h"

class QTreeWidget;

namespace brimlow {

class TTreeNode : public QTreeWidgetItem {
public:
    // A node with this record (none: a node without record).
    explicit TTreeNode(std::unique_ptr<TNodeData> data);
    ~TTreeNode() override;

    // The record, or nullptr when the node has none.
    TNodeData* Data() const { return FData.get(); }
    // Frees the record now (the node stays).
    void FreeData() { FData.reset(); }
    // The picture (Qt::DecorationRole) follows the record and the expanded state.
    QVariant data(int column, int role) const override;

    // Number of ancestors.
    int Level() const;
    // Place among the siblings (top-level nodes among the top-level nodes).
    int Index() const;
    TTreeNode* ParentNode() const { return static_cast<TTreeNode*>(parent()); }

private:
    std::unique_ptr<TNodeData> FData;
};

// The node of a tree item (every item of a book tree is a TTreeNode); nullptr for none.
inline TTreeNode* AsNode(QTreeWidgetItem* item) { return static_cast<TTreeNode*>(item); }

class TNodeList {
public:
    // Binary search on the nodes' IDs. True with Index and Node on a hit; false otherwise, Index then
    // holding the last middle position examined (unchanged on an empty list) and Node nullptr.
    bool GetNodeByID(int32_t ID, int& Index, TTreeNode*& Node) const;
    // Enters Node under ID: replaces the entry of that ID, else inserts it in order.
    void AddNode(TTreeNode* Node, int32_t ID);
    // Removes the entry of that ID, if any.
    void DeleteNode(int32_t ID);
    void Clear() { List.clear(); }
    int Count() const { return static_cast<int>(List.size()); }

    std::vector<TTreeNode*> List; // not owned

private:
    static int32_t IDOf(const TTreeNode* node);
};

} // namespace brimlow
