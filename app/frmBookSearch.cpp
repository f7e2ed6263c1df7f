// The book window's search: the request of the search dialog run over every row, the results page with
// its list (each row keeps its recipe's ID, never a node), opening a result, hiding the page; and the
// progress walk that search, the template walk and the picture walk share.
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include "app/AppIcons.h"
#include "app/BookSearch.h"
#include "app/Visual.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmSearch.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

constexpr int kIDRole = Qt::UserRole;

// Enter on the results list opens the selected result; a right click on the page control's tabs opens
// its menu.
class TSearchEvents : public QObject {
public:
    TSearchEvents(TBookForm* form) : QObject(form), FForm(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == FForm->SearchResults) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FForm->SearchResultsDblClick();
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonPress && watched == FForm->PageControl->tabBar()) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::RightButton) {
                FForm->btnHideSearch->setVisible(FForm->PageControl->isTabVisible(FForm->PageControl->indexOf(FForm->TabSearch)));
                FForm->PopupMenu1->popup(FForm->PageControl->tabBar()->mapToGlobal(e->position().toPoint()));
                return true;
            }
        }
        return false;
    }

private:
    TBookForm* FForm;
};

// Grid lines under and right of every cell, drawn over the style's own painting (a style sheet would
// replace that painting, and the selection's colours with it).
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(QColor(0xd0, 0xd0, 0xd0));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

void TBookForm::BuildSearchPage() {
    SearchResults = new QTreeWidget(TabSearch);
    SearchResults->setObjectName(QStringLiteral("SearchResults"));
    SearchResults->setRootIsDecorated(false);
    SearchResults->setColumnCount(2);
    SearchResults->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Раздел")});
    // The names are seen whole; the section column takes the rest.
    SearchResults->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    SearchResults->setColumnWidth(1, 300);
    SearchResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    SearchResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SearchResults->setUniformRowHeights(true);
    SearchResults->setItemDelegate(new TGridDelegate(SearchResults));
    // The selected row: white on a blue dark enough to read it (contrast above 6:1), the same whether
    // or not the list has the focus.
    QPalette palette = SearchResults->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QColor(0x20, 0x60, 0xb0));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    SearchResults->setPalette(palette);
    SearchCount = new QLabel(TabSearch);
    SearchCount->setObjectName(QStringLiteral("SearchCount"));
    auto* layout = new QVBoxLayout(TabSearch);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* countRow = new QHBoxLayout;
    countRow->setContentsMargins(6, 4, 6, 4);
    countRow->addWidget(SearchCount);
    layout->addLayout(countRow);
    layout->addWidget(SearchResults);
    connect(SearchResults, &QTreeWidget::itemDoubleClicked, this, [this] { SearchResultsDblClick(); });

    PopupMenu1 = new QMenu(this);
    btnHideSearch = PopupMenu1->addAction(QStringLiteral("Скрыть результаты поиска"));
    btnHideSearch->setObjectName(QStringLiteral("btnHideSearch"));
    connect(btnHideSearch, &QAction::triggered, this, [this] { btnHideSearchClick(); });
    auto* events = new TSearchEvents(this);
    SearchResults->installEventFilter(events);
    PageControl->tabBar()->installEventFilter(events);
}

void TBookForm::RunWalk(const String& Caption, const String& Text, const std::function<void(TVisual& Progress)>& Body) {
    BeginBusy();
    ScopeGuard endBusy([this] { EndBusy(); });
    TVisual progress(this);
    TVisual* const outer = Visual;
    Visual = &progress;
    ScopeGuard restoreVisual([outer] { Visual = outer; });
    SavePos();
    ScopeGuard restorePos([this, &progress] {
        try {
            RestorePos();
        } catch (...) { // the walk's own failure is the one reported
        }
        progress.Stop();
    });
    progress.Start(Caption, Text, 1, static_cast<int32_t>(TblRecipes->RecordCount()));
    Body(progress);
}

void TBookForm::Search() {
    if (!FOwner) return;
    TSearchForm* form = FOwner->SearchForm();
    Search(TSearchRequest{form->GetSearchText(), form->GetSearchScope(), form->GetSearchType()});
}

void TBookForm::Search(const TSearchRequest& Request) {
    if (!HasBook() || Busy()) return;
    if (PageControl->currentWidget() == TabEdit) SaveCurrent();
    SearchResults->setUpdatesEnabled(false);
    ScopeGuard bulkEnd([this] { SearchResults->setUpdatesEnabled(true); });
    SearchResults->clear();
    std::vector<TSearchHit> hits;
    const String waiting = u"Подождите пожалуйста...";
    RunWalk(u"Поиск", waiting, [&](TVisual& progress) {
        TBookSearch search(Rows(), RVStyle.get());
        size_t counted = 0;
        hits = search.Run(Request, [&](size_t found) {
            if (found != counted) {
                counted = found;
                progress.SetText(waiting + u"\n\rнайдено " + IntToStr(static_cast<int64_t>(found)) + u" рецептов");
            }
            return progress.NextVisual();
        });
    });
    for (const TSearchHit& hit : hits) {
        auto* item = new QTreeWidgetItem(SearchResults);
        item->setText(0, ToQString(hit.Name));
        item->setData(0, kIDRole, hit.ID);
        TNodeData record;
        record.ItemType = TBookItemType::biRecipe;
        record.Mark = hit.Mark;
        if (const int image = TreeImageIndex(record, false); image >= 0) item->setIcon(0, TreeImage(image));
        // A row whose ID has no node is listed with an empty section path.
        String section;
        if (TTreeNode* node = FindNodeByID(hit.ID)) GetSectionName(node, section);
        item->setText(1, ToQString(section));
    }
    SearchCount->setText(QStringLiteral("Найдено рецептов: %1").arg(hits.size()));
    // The list shows what it holds now, before any message is shown over it.
    bulkEnd.Dismiss();
    SearchResults->setUpdatesEnabled(true);
    if (hits.empty()) {
        ShowInformation(u"Ничего не найдено по вашему запросу");
        return;
    }
    PageControl->setTabVisible(PageControl->indexOf(TabSearch), true);
    PageControl->setCurrentWidget(TabSearch);
}

int32_t TBookForm::SearchResultID(const QTreeWidgetItem* Item) { return Item ? Item->data(0, kIDRole).toInt() : 0; }

void TBookForm::SearchResultsDblClick() {
    if (Busy()) return;
    QTreeWidgetItem* item = SearchResults->currentItem();
    if (!item || !item->isSelected()) return;
    // Results keep IDs: an item deleted since the search selects nothing.
    TTreeNode* node = FindNodeByID(SearchResultID(item));
    if (!node || !node->Data()) return;
    TreeView->setCurrentItem(node);
    PageControl->setCurrentWidget(TabView);
    ShowCurrent();
}

void TBookForm::btnHideSearchClick() { PageControl->setTabVisible(PageControl->indexOf(TabSearch), false); }

} // namespace brimlow
