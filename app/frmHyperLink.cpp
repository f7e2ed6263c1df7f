/*
 * Lets the user pick a link's target, on a web page or a tree page, and the text the link shows.
 * SideBar's row and Notebook's page carry the same number, and that number decides how HyperLink
 * and LinkText read the widgets. Tree items hold copies of their node's record in data roles, so
 * selection and search work on IDs and survive a rebuild of the tree. SetHyperLink remembers a
 * wanted ID that SetTree looks up again, so the target may be written before the tree is filled.
 * While isAutoText is set, the link text follows the address being typed.
 */
#include "app/frmHyperLink.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppIcons.h"
#include "app/LinkTargets.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// The tree items keep their node's values in these roles.
constexpr int kHasDataRole = Qt::UserRole;
constexpr int kIDRole = Qt::UserRole + 1;
constexpr int kParentRole = Qt::UserRole + 2;
constexpr int kTypeRole = Qt::UserRole + 3;
constexpr int kMarkRole = Qt::UserRole + 4;

// AddNodes sets the flag role only for nodes with a record; on other items the role is unset and
// reads as false, so they give none, as a null item does.
std::optional<TNodeData> ItemData(const QTreeWidgetItem* item) {
    if (!item || !item->data(0, kHasDataRole).toBool()) return std::nullopt;
    TNodeData d;
    d.ID = item->data(0, kIDRole).toInt();
    d.ParentID = item->data(0, kParentRole).toInt();
    d.ItemType = static_cast<TBookItemType>(item->data(0, kTypeRole).toInt());
    d.Mark = static_cast<int16_t>(item->data(0, kMarkRole).toInt());
    return d;
}

// Searches depth first and returns the first match. The parent itself is not tested, so the
// invisible root can be passed in. An item without a record cannot match, but its children are
// still searched.
QTreeWidgetItem* FindItem(QTreeWidgetItem* parent, int32_t id) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* item = parent->child(i);
        if (const std::optional<TNodeData> d = ItemData(item); d && d->ID == id) return item;
        if (QTreeWidgetItem* found = FindItem(item, id)) return found;
    }
    return nullptr;
}

} // namespace

TLinkForm::TLinkForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LinkForm"));
    setWindowTitle(QString::fromUtf8("Добавление гиперссылки"));
    resize(479, 275);

    SideBar = new QListWidget(this);
    SideBar->setObjectName(QStringLiteral("SideBar"));
    SideBar->setViewMode(QListView::IconMode);
    SideBar->setIconSize(QSize(32, 32));
    SideBar->setMovement(QListView::Static);
    SideBar->setFlow(QListView::TopToBottom);
    SideBar->setWordWrap(true);
    SideBar->setFixedWidth(120);
    // The order of these entries must match the order in which pages are added to Notebook, since
    // the row number is used as the page index.
    new QListWidgetItem(AppIcon("site"), QString::fromUtf8("Web страницей"), SideBar);
    new QListWidgetItem(AppIcon("tree-section-open"), QString::fromUtf8("Рецептом или разделом в этом файле"), SideBar);
    // Each entry's cell holds its icon and its whole text, wrapped to the cell's width.
    int textHeight = 0;
    for (int i = 0; i < SideBar->count(); ++i)
        textHeight = std::max(textHeight, SideBar->fontMetrics()
                                              .boundingRect(QRect(0, 0, 104, 1000), Qt::TextWordWrap | Qt::AlignHCenter,
                                                            SideBar->item(i)->text())
                                              .height());
    // The cell needs 32 for the icon, the tallest text and 16 to spare, but at least 72: a text 39
    // high gives 87, one 13 high gives 61 and so 72.
    SideBar->setGridSize(QSize(112, std::max(72, 32 + textHeight + 16)));

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    auto* webPage = new QWidget;
    UrlEdit = new QLineEdit(webPage);
    UrlEdit->setObjectName(QStringLiteral("UrlEdit"));
    auto* urlLabel = new QLabel(QString::fromUtf8("&Адрес Web-страницы:"), webPage);
    urlLabel->setBuddy(UrlEdit);
    auto* webLayout = new QVBoxLayout(webPage);
    webLayout->addWidget(urlLabel);
    webLayout->addWidget(UrlEdit);
    webLayout->addStretch();
    Notebook->addWidget(webPage);
    TreeView = new QTreeWidget;
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(19);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Notebook->addWidget(TreeView);

    TextEdit = new QLineEdit(this);
    TextEdit->setObjectName(QStringLiteral("TextEdit"));
    auto* textLabel = new QLabel(QString::fromUtf8("&Текст: "), this);
    textLabel->setBuddy(TextEdit);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    buttons->addButton(QString::fromUtf8("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelButton"));
    // Goes to this class's accept, whose checks can keep the dialog open; cancelling needs none.
    connect(buttons, &QDialogButtonBox::accepted, this, &TLinkForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("Связать с:"), this), 0, 0);
    grid->addWidget(SideBar, 1, 0, 2, 1);
    grid->addWidget(Notebook, 1, 1, 1, 2);
    grid->addWidget(textLabel, 2, 1);
    grid->addWidget(TextEdit, 2, 2);
    grid->addWidget(buttons, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(1, 1);

    // The row is -1 when the list has no current entry; the page then stays as it is.
    connect(SideBar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) Notebook->setCurrentIndex(row);
    });
    // Fires for changes made by code as well as by typing, so UrlEditChange has to set the flag
    // again after its own write.
    connect(TextEdit, &QLineEdit::textChanged, this, [this] { isAutoText = false; });
    connect(UrlEdit, &QLineEdit::textChanged, this, [this] { UrlEditChange(); });
    connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { UpdateNodeImage(item); });
    connect(TreeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { UpdateNodeImage(item); });
    SetPage(0);
}

int TLinkForm::Page() const { return Notebook->currentIndex(); }

void TLinkForm::SetPage(int page) {
    SideBar->setCurrentRow(page);
    // Needed when the row was already current, because SideBar then sends no signal to switch the
    // page.
    Notebook->setCurrentIndex(page);
}

String TLinkForm::HyperLink() const {
    if (Page() == 1) {
        const std::optional<TNodeData> d = SelectedNodeData();
        return d ? u"recipe:" + S(std::to_string(d->ID)) : String();
    }
    const String url = FromQString(UrlEdit->text().trimmed());
    return HasWebScheme(url) ? url : u"http://" + url;
}

void TLinkForm::SetHyperLink(const String& value) {
    const String v = value.empty() ? String(u"http://") : value;
    if (IsRecipeLink(v)) {
        // Kept beyond this call: if the tree does not hold the node yet, the next SetTree chooses
        // it.
        FWantedID = RecipeLinkID(v);
        if (FWantedID)
            if (QTreeWidgetItem* item = FindNode(*FWantedID)) TreeView->setCurrentItem(item);
        SetPage(1);
    } else {
        // Web and mail addresses as written; any other target is shown as it is, and reading the
        // dialog puts "http://" in front of it.
        FWantedID.reset();
        // A changed address runs UrlEditChange, so a link text that is empty or still automatic
        // takes the new address at once.
        UrlEdit->setText(ToQString(v));
        SetPage(0);
    }
}

// An empty text box falls back to the address as typed, without the prefix HyperLink may add, or
// to the caption of the current tree node. Spaces count as text.
String TLinkForm::LinkText() const {
    String text = FromQString(TextEdit->text());
    if (!text.empty()) return text;
    if (Page() == 0) return FromQString(UrlEdit->text());
    const QTreeWidgetItem* item = TreeView->currentItem();
    return item ? FromQString(item->text(0)) : String();
}

void TLinkForm::SetLinkText(const String& value) { TextEdit->setText(ToQString(value)); }

// Text the user wrote is left alone. Typing "ab" into the address fills an empty text box with
// "a", then "ab"; once the user edits that text it stops following, until it is emptied.
void TLinkForm::UrlEditChange() {
    if (!isAutoText && !TextEdit->text().isEmpty()) return;
    TextEdit->setText(UrlEdit->text()); // its own change clears isAutoText
    isAutoText = true;
}

void TLinkForm::showEvent(QShowEvent* event) {
    // Text put in before the dialog appears counts as the user's own, so typing an address does
    // not overwrite it unless it is empty.
    isAutoText = false;
    QDialog::showEvent(event);
}

void TLinkForm::UpdateNodeImage(QTreeWidgetItem* item) {
    const std::optional<TNodeData> d = ItemData(item);
    if (!d) return; // a node without a record keeps its picture
    item->setIcon(0, TreeImage(TreeImageIndex(*d, item->isExpanded())));
}

void TLinkForm::AddNodes(QTreeWidgetItem* parent, const std::vector<TLinkTreeNode>& nodes) {
    for (const TLinkTreeNode& node : nodes) {
        // Creating the item under its parent puts it in the tree at once; setExpanded has no
        // effect on an item outside a tree.
        auto* item = new QTreeWidgetItem(parent, {ToQString(node.Text)});
        if (node.Data) {
            item->setData(0, kHasDataRole, true);
            item->setData(0, kIDRole, node.Data->ID);
            item->setData(0, kParentRole, node.Data->ParentID);
            item->setData(0, kTypeRole, static_cast<int>(node.Data->ItemType));
            item->setData(0, kMarkRole, node.Data->Mark);
        }
        AddNodes(item, node.Children);
        item->setExpanded(node.Expanded);
        // Called after setExpanded because the picture depends on that state, and directly because
        // a node left collapsed sends no signal.
        UpdateNodeImage(item);
    }
}

void TLinkForm::SetTree(const std::vector<TLinkTreeNode>& roots) {
    // Taken as a copy before clear, which deletes the items.
    const std::optional<TNodeData> before = SelectedNodeData();
    TreeView->clear();
    AddNodes(TreeView->invisibleRootItem(), roots);
    // The wanted ID goes first. With 57 wanted and 12 chosen before, 12 is chosen again only if
    // the new tree has no 57.
    QTreeWidgetItem* chosen = FWantedID ? FindNode(*FWantedID) : nullptr;
    if (!chosen && before) chosen = FindNode(before->ID);
    if (chosen) {
        TreeView->setCurrentItem(chosen);
        // Also opens collapsed parents, so the chosen node can be seen.
        TreeView->scrollToItem(chosen);
    }
}

QTreeWidgetItem* TLinkForm::FindNode(int32_t id) const { return FindItem(TreeView->invisibleRootItem(), id); }

std::optional<TNodeData> TLinkForm::SelectedNodeData() const { return ItemData(TreeView->currentItem()); }

// Each refusal returns before QDialog::accept, so the dialog stays open with its input. The node
// check comes first because LinkText could otherwise succeed with typed text while HyperLink has
// no target.
void TLinkForm::accept() {
    if (Page() == 1 && !SelectedNodeData()) {
        ShowInformation(u"Выберите рецепт или раздел, на который будет указывать ссылка.");
        return;
    }
    if (LinkText().empty()) {
        ShowInformation(u"Введите текст ссылки.");
        return;
    }
    QDialog::accept();
}

} // namespace brimlow
