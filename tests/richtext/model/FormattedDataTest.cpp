// The formatted document's selection relations: a partially selected item is told when it loses the
// selection, a chosen sub-document is unassigned cleanly, and neither outlives the item that holds it.
#include <gtest/gtest.h>

#include "TestItems.h"
#include "richtext/model/CRVFData.h"

namespace brimlow::test {
namespace formatted_data_test {

// An item that counts what the document tells it.
class TSelectableItem : public TCustomRVItemInfo {
public:
    explicit TSelectableItem(TRVItemHost* d) : TCustomRVItemInfo(d) { StyleNo = -300; }
    BRIMLOW_RV_ITEM_CLASS(TSelectableItem)
    void DeselectPartial() override { ++Deselected; }
    void CleanUpChosen() override { ++CleanedUp; }
    int Deselected = 0, CleanedUp = 0;
};

struct Sub : TRVRootData {
    int Deselects = 0;
    void Deselect(TCustomRVItemInfo* item, bool makeEvent) override {
        ++Deselects;
        TRVRootData::Deselect(item, makeEvent);
    }
};

TEST(FormattedData, PartiallySelectedItemIsToldWhenReplacedAndForgottenWhenFreed) {
    TRVStyle style;
    TRVRootData doc(&style);
    doc.AddItemR({}, Make<TSelectableItem>(doc));
    doc.AddItemR({}, Make<TSelectableItem>(doc));
    auto* a = static_cast<TSelectableItem*>(doc.GetItem(0));
    auto* b = static_cast<TSelectableItem*>(doc.GetItem(1));
    doc.SetPartialSelectedItem(a);
    doc.SetPartialSelectedItem(a); // the same item again: nothing to drop
    EXPECT_EQ(a->Deselected, 0);
    doc.SetPartialSelectedItem(b);
    EXPECT_EQ(a->Deselected, 1);
    EXPECT_EQ(doc.GetPartialSelectedItem(), b);
    doc.DeleteItems(1, 1);
    EXPECT_EQ(doc.GetPartialSelectedItem(), nullptr);
}

TEST(FormattedData, ChosenDocumentIsUnassignedOnceAndForgottenWithItsItem) {
    TRVStyle style;
    TRVRootData doc(&style);
    doc.AddItemR({}, Make<TSelectableItem>(doc));
    auto* holder = static_cast<TSelectableItem*>(doc.GetItem(0));
    Sub first, second;
    doc.AssignChosenRVData(&first, holder);
    EXPECT_EQ(doc.GetChosenRVData(), &first);
    EXPECT_EQ(doc.GetChosenItem(), holder);
    // Choosing another document unassigns the first: it drops its selection, the item cleans up.
    doc.AssignChosenRVData(&second, holder);
    EXPECT_EQ(first.Deselects, 1);
    EXPECT_EQ(holder->CleanedUp, 1);
    EXPECT_EQ(doc.GetChosenRVData(), &second);
    doc.UnassignChosenRVData(&first); // not the chosen one: nothing happens
    EXPECT_EQ(doc.GetChosenRVData(), &second);
    doc.SilentReplaceChosenRVData(nullptr);
    EXPECT_EQ(doc.GetChosenItem(), nullptr);
    EXPECT_EQ(holder->CleanedUp, 1);
    doc.AssignChosenRVData(&first, holder);
    doc.Clear();
    EXPECT_EQ(doc.GetChosenRVData(), nullptr);
}

} // namespace formatted_data_test
} // namespace brimlow::test
