/*
 * Manages who owns a scan condition's key buffer, and the list in which an index search gathers,
 * prunes and reorders its conditions. Items that stand for expressions append key conditions to
 * the same list; these are widened over further index columns, the ones not chosen are deleted,
 * and the nodes behind the chosen two leave their expressions and later return. Choices are passed
 * as item numbers, so a step that shifts items must also adjust the numbers. One item may be on
 * loan from a shared keeper: FKeeper and FKept track it, and the item is given back or forgotten
 * before it is dropped.
 */
#include "dbengine/storage/ABSScanConditions.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSMemory.h"

namespace brimlow {

// --- one condition ---

void TABSScanSearchCondition::ClearKeyRecordBuffer() {
    // The external flag alone decides whether the memory is freed, and it keeps its value here, so
    // a buffer set later falls under the same ownership.
    if (!FExternalKeyRecordBuffer && FKeyRecordBuffer != nullptr) MemoryManager().FreeMem(FKeyRecordBuffer);
    FKeyRecordBuffer = nullptr;
    FKeyRecordBufferSize = 0;
}

// Ownership follows the flag already on the condition. When that means owned, the buffer passed in
// must not be the one already held, because the clear frees it before it is stored again.
void TABSScanSearchCondition::SetKeyRecordBuffer(uint8_t* buffer, int32_t size) {
    ClearKeyRecordBuffer();
    FKeyRecordBuffer = buffer;
    FKeyRecordBufferSize = buffer != nullptr ? size : 0;
}

uint8_t* TABSScanSearchCondition::AllocKeyRecordBuffer(int32_t size) {
    // The clear must run before the flag changes: it reads the flag to decide about the old
    // buffer, and with the flag already false it would free memory that belongs to someone else.
    ClearKeyRecordBuffer();
    FExternalKeyRecordBuffer = false;
    // For a size of zero or less no buffer is made, and the result is nullptr with a recorded size
    // of 0.
    if (size > 0) {
        FKeyRecordBuffer = static_cast<uint8_t*>(MemoryManager().AllocMem(size));
        FKeyRecordBufferSize = size;
    }
    return FKeyRecordBuffer;
}

void TABSScanSearchCondition::Assign(const TABSScanSearchCondition& source) {
    // Without this check, assigning a condition to itself would free its key before the copy could
    // read it.
    if (&source == this) return;
    Condition = source.Condition;
    ClearKeyRecordBuffer();
    FExternalKeyRecordBuffer = false; // a copied buffer is always the copy's own
    if (source.FKeyRecordBuffer != nullptr && source.FKeyRecordBufferSize > 0) {
        AllocKeyRecordBuffer(source.FKeyRecordBufferSize);
        std::memcpy(FKeyRecordBuffer, source.FKeyRecordBuffer, static_cast<size_t>(FKeyRecordBufferSize));
    }
    KeyFieldCount = source.KeyFieldCount;
    IndexID = source.IndexID;
    Expression = source.Expression;
    CreatedFromExpression = source.CreatedFromExpression;
    PartialCompare = source.PartialCompare;
    // Only the pointers are copied, so both conditions refer to the same expressions and nodes.
    // The two lists are matched by position and have to be copied together.
    ParentExpressions = source.ParentExpressions;
    ParentExpressionNodes = source.ParentExpressionNodes;
}

// --- the array ---

TABSScanSearchConditionArray::TABSScanSearchConditionArray(TABSScanSearchConditionArray&& other) noexcept
    : FItems(std::move(other.FItems)), FKeeper(std::move(other.FKeeper)), FKept(other.FKept) {
    // FKept stays valid across the move because the items live on the heap and only their owning
    // pointers change hands. Clearing the source stops its destructor from giving the condition
    // back a second time.
    other.FItems.clear();
    other.FKept = nullptr;
}

TABSScanSearchConditionArray& TABSScanSearchConditionArray::operator=(TABSScanSearchConditionArray&& other) noexcept {
    if (&other == this) return *this;
    // This has to come before FItems is overwritten, which would free the lent condition while its
    // keeper still counted it as lent.
    GiveBackKeptCondition();
    FItems = std::move(other.FItems);
    FKeeper = std::move(other.FKeeper);
    FKept = other.FKept;
    other.FItems.clear();
    other.FKept = nullptr;
    return *this;
}

// Finds the lent item by address and moves it into the keeper, which leaves an empty pointer in
// its slot. If the keeper has meanwhile got another condition, that one stays and the item remains
// here to be freed with the array.
void TABSScanSearchConditionArray::GiveBackKeptCondition() noexcept {
    if (!FKeeper) return;
    for (auto& item : FItems) {
        if (item.get() != FKept) continue;
        if (!FKeeper->Condition) FKeeper->Condition = std::move(item);
        break;
    }
    FKeeper->Lent = false;
    FKeeper.reset();
    FKept = nullptr;
}

// Ends the loan without returning anything, so the keeper is no longer marked as lent. For an item
// that is not the lent one it does nothing, which lets callers pass whichever item they are about
// to drop.
void TABSScanSearchConditionArray::Forget(const TABSScanSearchCondition* item) {
    if (!FKeeper || item != FKept) return;
    FKeeper->Lent = false;
    FKeeper.reset();
    FKept = nullptr;
}

void TABSScanSearchConditionArray::TakeKeptCondition(const std::shared_ptr<TABSKeptKeyCondition>& keeper) {
    if (!keeper || !keeper->Condition) RaiseABSError(10414, "Nil pointer occured");
    GiveBackKeptCondition();
    if (FItems.capacity() == 0) FItems.reserve(4);
    // Inserting at the front moves existing items up by one, so item numbers taken earlier no
    // longer fit. The move also leaves the keeper's Condition null for the time of the loan.
    FItems.insert(FItems.begin(), std::move(keeper->Condition));
    keeper->Lent = true;
    FKeeper = keeper;
    FKept = FItems.front().get();
}

void TABSScanSearchConditionArray::KeepConditionIn(int32_t itemNo, const std::shared_ptr<TABSKeptKeyCondition>& keeper) {
    if (itemNo < 0 || itemNo >= Count() || !keeper)
        RaiseABSError(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", itemNo, Count());
    GiveBackKeptCondition();
    // The keeper has to be empty, since GiveBackKeptCondition moves the item back only into a
    // keeper without a condition.
    keeper->Condition.reset();
    keeper->Lent = true;
    FKeeper = keeper;
    FKept = FItems[static_cast<size_t>(itemNo)].get();
}

void TABSScanSearchConditionArray::Delete(int32_t itemNo) {
    if (itemNo < 0 || itemNo >= Count())
        RaiseABSError(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", itemNo, Count());
    if (!FItems[static_cast<size_t>(itemNo)]) RaiseABSError(10414, "Nil pointer occured");
    // The loan ends before the erase because items are compared by address, and the erase destroys
    // the item.
    Forget(FItems[static_cast<size_t>(itemNo)].get());
    FItems.erase(FItems.begin() + itemNo);
}

void TABSScanSearchConditionArray::AddExpression(TABSIndexScanExpression* expression) {
    auto item = std::make_unique<TABSScanSearchCondition>(false);
    item->Expression = expression;
    Append(std::move(item));
}

void TABSScanSearchConditionArray::AddCondition(const TABSScanSearchCondition& condition) {
    // An item has to name an expression or an index; -1 is the IndexID of a condition that was
    // given none.
    if (condition.Expression == nullptr && condition.IndexID == -1)
        RaiseABSError(10388, "Invalid scan condition - indexID = %d, count = %d", condition.IndexID, Count());
    auto item = std::make_unique<TABSScanSearchCondition>(false);
    item->Assign(condition);
    Append(std::move(item));
}

void TABSScanSearchConditionArray::TakeCondition(std::unique_ptr<TABSScanSearchCondition> condition) {
    if (!condition) RaiseABSError(10414, "Nil pointer occured");
    // The flag decides here, even if no buffer is set. The copy gets its own key, and the
    // condition passed in is then destroyed without freeing the external one.
    if (condition->ExternalKeyRecordBuffer()) return AddCondition(*condition);
    if (condition->Expression == nullptr && condition->IndexID == -1)
        RaiseABSError(10388, "Invalid scan condition - indexID = %d, count = %d", condition->IndexID, Count());
    Append(std::move(condition));
}

void TABSScanSearchConditionArray::Append(std::unique_ptr<TABSScanSearchCondition> item) {
    // A search gathers a few conditions: room for them at once rather than growing item by item.
    if (FItems.capacity() == 0) FItems.reserve(4);
    FItems.push_back(std::move(item));
}

std::unique_ptr<TABSScanSearchCondition> TABSScanSearchConditionArray::ReleaseItem(int32_t itemNo) {
    if (itemNo < 0 || itemNo >= Count())
        RaiseABSError(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", itemNo, Count());
    Forget(FItems[static_cast<size_t>(itemNo)].get());
    // The slot now holds a null pointer. Delete raises 10414 for it, while the loops over items
    // below dereference without a check, so fill it with ReplaceItem or discard the array before
    // going on.
    return std::move(FItems[static_cast<size_t>(itemNo)]);
}

void TABSScanSearchConditionArray::ReplaceItem(int32_t itemNo, std::unique_ptr<TABSScanSearchCondition> condition) {
    if (itemNo < 0 || itemNo >= Count())
        RaiseABSError(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", itemNo, Count());
    if (!condition) RaiseABSError(10414, "Nil pointer occured");
    Forget(FItems[static_cast<size_t>(itemNo)].get());
    FItems[static_cast<size_t>(itemNo)] = std::move(condition);
}

// Collects the wanted items as raw pointers, then rebuilds the array from them. With items A, B, C
// and numbers {2, 0}, kept becomes C, A; those two slots are released, the clear frees B, and the
// array ends as C, A. An empty list of numbers frees everything.
void TABSScanSearchConditionArray::KeepItems(std::span<const int32_t> itemNos) {
    // Every check (and every copy) first: the array changes only once nothing can fail.
    TABSInlineList<TABSScanSearchCondition*, 8> kept;
    for (const int32_t no : itemNos) {
        // Duplicates are found by address. This also works after an item was swapped for its copy,
        // because both the slot and kept then hold the copy's address.
        if (no < 0 || no >= Count() || !FItems[static_cast<size_t>(no)] ||
            std::find(kept.begin(), kept.end(), FItems[static_cast<size_t>(no)].get()) != kept.end())
            RaiseABSError(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", no, Count());
        std::unique_ptr<TABSScanSearchCondition>& item = FItems[static_cast<size_t>(no)];
        if (item->Expression == nullptr && item->IndexID == -1)
            RaiseABSError(10388, "Invalid scan condition - indexID = %d, count = %d", item->IndexID, Count());
        if (item->ExternalKeyRecordBuffer()) {
            // The copy has a new address and the old item is freed, so a loan on it must end
            // first.
            Forget(item.get());
            auto copy = std::make_unique<TABSScanSearchCondition>(false);
            copy->Assign(*item);
            item = std::move(copy);
        }
        kept.push_back(item.get());
    }
    // No more than there were: the items go back without the vector growing.
    if (FKept && std::find(kept.begin(), kept.end(), FKept) == kept.end()) Forget(FKept);
    // Releasing the wanted slots keeps the clear below from deleting those items. From here until
    // they are put back only the raw pointers in kept refer to them.
    for (const int32_t no : itemNos) static_cast<void>(FItems[static_cast<size_t>(no)].release());
    FItems.clear();
    for (TABSScanSearchCondition* item : kept) FItems.emplace_back(item);
}

void TABSScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(const TABSIndexDefs* indexDefs,
                                                                          int32_t sessionID) {
    // The items there at the start; the expressions append behind them.
    const int32_t initial = Count();
    // Items are reached by number because the expressions append to FItems during the loop, and a
    // growing vector would invalidate iterators.
    for (int32_t i = 0; i < initial; ++i) {
        if (TABSIndexScanExpression* e = FItems[static_cast<size_t>(i)]->Expression)
            e->CreateIndexScanConditions(indexDefs, *this, sessionID);
    }
    TABSInlineList<TABSIndexScanExpression*, 4> expressions;
    for (const auto& item : FItems)
        if (item->Expression != nullptr) expressions.push_back(item->Expression);
    if (expressions.empty() || indexDefs == nullptr) return;
    for (int32_t i = 0; i < Count(); ++i) {
        TABSScanSearchCondition& condition = *FItems[static_cast<size_t>(i)];
        if (condition.Expression != nullptr) continue;
        const TABSIndexDef* index = indexDefs->GetIndexDefByObjectId(condition.IndexID);
        if (index == nullptr || index->ColumnCount() < 2) continue;
        // Each extension adds an index field, so there are at most ColumnCount passes that extend.
        for (int32_t pass = 0; pass <= index->ColumnCount(); ++pass) {
            bool extended = false;
            // After an extension the search restarts at the first expression, since an earlier one
            // may only now be able to add a column. If the second expression supplies column two,
            // the first may supply column three in the next pass.
            for (TABSIndexScanExpression* e : expressions) {
                if (e->ExtendMultiFieldIndexCondition(condition, *index)) {
                    extended = true;
                    break;
                }
            }
            if (!extended) break;
        }
    }
    // The bounds after each equality: the conditions appended here are no equalities themselves.
    const int32_t withEqualities = Count();
    for (int32_t i = 0; i < withEqualities; ++i) {
        // The reference stays valid while AddBoundsAfterEquality appends, because a growing vector
        // moves the owning pointers and not the conditions themselves.
        const TABSScanSearchCondition& condition = *FItems[static_cast<size_t>(i)];
        if (condition.Expression != nullptr || condition.Condition != TABSSearchCondition::scEqual ||
            !condition.CreatedFromExpression || condition.PartialCompare || condition.KeyFieldCount < 1)
            continue;
        const TABSIndexDef* index = indexDefs->GetIndexDefByObjectId(condition.IndexID);
        // A bound needs a column after the equality: on a two-column index an equality over one
        // column qualifies, one over both does not.
        if (index == nullptr || index->ColumnCount() <= condition.KeyFieldCount) continue;
        for (TABSIndexScanExpression* e : expressions) e->AddBoundsAfterEquality(condition, *index, *this);
    }
}

void TABSScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(int32_t& scanConditionNo,
                                                                              int32_t& scanEndConditionNo) {
    int32_t i = 0;
    // The last item is not examined. With four items from expressions and chosen numbers 1 and 2,
    // item 0 is deleted, the numbers become 0 and 1, and three items remain. A number of -1 is
    // never changed.
    while (i < Count() - 1) {
        if (i != scanConditionNo && i != scanEndConditionNo && FItems[static_cast<size_t>(i)]->CreatedFromExpression) {
            Delete(i);
            if (scanConditionNo > i) --scanConditionNo;
            if (scanEndConditionNo > i) --scanEndConditionNo;
            i = 0;
        } else {
            ++i;
        }
    }
}

void TABSScanSearchConditionArray::ExtractChosenConditionsFromExpressions(int32_t scanConditionNo,
                                                                        int32_t scanEndConditionNo) {
    // The numbers must match the array as it is now, so deletions that shift items belong before
    // this call. ReturnExtractedConditionsToExpressions needs numbers for the same two items.
    for (int32_t i = 0; i < Count(); ++i) {
        if (TABSIndexScanExpression* e = FItems[static_cast<size_t>(i)]->Expression)
            e->RemoveExtractedNodes(*this, scanConditionNo, scanEndConditionNo);
    }
}

void TABSScanSearchConditionArray::ReturnExtractedConditionsToExpressions(int32_t scanConditionNo,
                                                                        int32_t scanEndConditionNo) {
    // Each chosen item once, in item order; numbers that name no item are skipped.
    int32_t chosen[2] = {std::min(scanConditionNo, scanEndConditionNo), std::max(scanConditionNo, scanEndConditionNo)};
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t no = chosen[k];
        // With numbers 3 and -1, the -1 sorts first and is skipped, then item 3 is handled. With 2
        // and 2 the second is skipped, so no node is added to its expression twice.
        if (no < 0 || no >= Count() || (k == 1 && no == chosen[0])) continue;
        const TABSScanSearchCondition& item = *FItems[static_cast<size_t>(no)];
        const size_t n = std::min(item.ParentExpressions.size(), item.ParentExpressionNodes.size());
        for (size_t j = 0; j < n; ++j)
            if (item.ParentExpressions[j] != nullptr) item.ParentExpressions[j]->AddNode(item.ParentExpressionNodes[j]);
    }
}

} // namespace brimlow
