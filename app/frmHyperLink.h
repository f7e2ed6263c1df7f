// The link dialog: the target of a hyperlink in a recipe text, a web or mail address (first page) or a
// section or recipe of the same book (second page, a copy of the book's tree), and the text the link
// shows. It lives for the whole run and keeps its page and texts between uses; the caller writes
// HyperLink and LinkText and fills the tree before every use.
//
// Targets: "http://", "https://", "ftp://" and "mailto:" addresses (any letter case) stay as written;
// other text typed as an address gets "http://" in front; a book item is "recipe:" and its decimal ID.
// OK is refused on the tree page without a chosen node, and whenever the link text would be empty.
#pragma once

#include <optional>
#include <vector>

#include <QDialog>

#include "app/NodeData.h"
#include "platform/core/String.h"

class QLineEdit;
class QListWidget;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace brimlow {

// One node of the tree the dialog offers: values only, never a reference into a book window.
struct TLinkTreeNode {
    String Text;
    std::optional<TNodeData> Data; // none: a node without a record (keeps no picture)
    bool Expanded = false;
    std::vector<TLinkTreeNode> Children;
};

class TLinkForm : public QDialog {
public:
    explicit TLinkForm(QWidget* parent = nullptr);

    String HyperLink() const;
    void SetHyperLink(const String& value);
    String LinkText() const;
    void SetLinkText(const String& value);

    // Replaces the tree. The node of the ID the last written "recipe:" target names is chosen when it
    // is there, else the node chosen before (by ID) when it is still there.
    void SetTree(const std::vector<TLinkTreeNode>& roots);
    // The record of the chosen tree node; none without one.
    std::optional<TNodeData> SelectedNodeData() const;
    // The page shown: 0 web address, 1 the book's tree.
    int Page() const;
    void SetPage(int page);

    void accept() override;

    bool isAutoText = false; // the text box merely repeats the address
    QListWidget* SideBar;
    QStackedWidget* Notebook;
    QLineEdit* UrlEdit;
    QTreeWidget* TreeView;
    QLineEdit* TextEdit;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UrlEditChange();
    void UpdateNodeImage(QTreeWidgetItem* item);
    void AddNodes(QTreeWidgetItem* parent, const std::vector<TLinkTreeNode>& nodes);
    QTreeWidgetItem* FindNode(int32_t id) const;

    std::optional<int32_t> FWantedID; // from the last "recipe:" target written
};

} // namespace brimlow
