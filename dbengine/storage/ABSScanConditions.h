// Index scan conditions and the index position cache.
//
// A scan search condition is one bound of an index scan: an operator (TABSSearchCondition), a record
// buffer holding the key values, how many leading index fields take part and the index it belongs to.
// The conditions of a filtered cursor are gathered in a TABSScanSearchConditionArray, together with
// the filter expressions they come from; the search routine picks a start and an end condition and
// takes the expression nodes they stand for out of the expressions while they are in use. The position
// cache keeps, per cursor, the index position of the current record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/storage/ABSBTreeKeyPath.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExpressionIntf.h"
#include "dbengine/storage/ABSInlineList.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSSearchCondition.h"

namespace brimlow {

class TABSIndexDef;
class TABSIndexDefs;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;
class TABSStoredRecordTest;
struct TABSIndexSearchInfo;

// A node of a filter expression; only the expression code looks inside.
class TABSExprNode;
struct TABSKeptKeyCondition;

// A filter expression as the search uses it: evaluated on records, and the source of index scan
// conditions. The SQL layer's expressions implement it.
class TABSIndexScanExpression : public TABSBaseExpression {
public:
    TABSIndexScanExpression* AsIndexScanExpression() override { return this; }
    // Appends the conditions that the expression's comparisons on indexed fields allow (each with
    // CreatedFromExpression set and the nodes it stands for in its parent lists).
    virtual void CreateIndexScanConditions(const TABSIndexDefs* indexDefs, TABSScanSearchConditionArray& conditions,
                                           int32_t sessionID) = 0;
    // Extends a condition on a multi-field index by a further index field this expression constrains;
    // true when it did.
    virtual bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& indexDef) = 0;
    // Appends the bounds the expression sets on the index column after an equality condition (over
    // its first KeyFieldCount columns), each a copy of the equality one column longer with the
    // bound's relation: with a lower and an upper bound they make one key range over both columns.
    // They stand for no node, so the expression still tests every record a scan of them finds.
    virtual void AddBoundsAfterEquality(const TABSScanSearchCondition& /*equality*/, const TABSIndexDef& /*indexDef*/,
                                        TABSScanSearchConditionArray& /*conditions*/) {}
    // Removes from the expression the nodes that the two chosen conditions recorded for it.
    virtual void RemoveExtractedNodes(TABSScanSearchConditionArray& conditions, int32_t scanConditionNo,
                                      int32_t scanEndConditionNo) = 0;
    // Gives a node back to the expression (it becomes the root when there is none).
    virtual void AddNode(TABSExprNode* node) = 0;
    // The numbers of the fields the expression reads from the record buffer it is bound to
    // (AssignCursorBuffer), appended to fieldNos; false when they are not known, and then the
    // expression may read any field.
    virtual bool GetBoundFieldsRead(std::vector<int32_t>& /*fieldNos*/) const { return false; }
    // A number that stays the same while the conditions CreateIndexScanConditions gives (and the
    // nodes they stand for) do, for the same indexes; no two trees share one. 0: they may change from
    // call to call (a value comes from an enclosing query's row), and a search plans anew each time.
    virtual uint64_t ScanConditionsVersion() const { return 0; }
    // Adds the expression to test as groups of terms on the columns it reads from buffer (the memory
    // record buffer it is bound to), when the whole expression can be put so (ABSStoredRecordTest.h);
    // false when it cannot, and then test may hold part of it and is of no use.
    virtual bool CompileStoredRecordTest(const uint8_t* /*buffer*/, TABSStoredRecordTest& /*test*/) const {
        return false;
    }
    // Where the expression keeps a key condition of its last plan for the next searches
    // (TABSKeptKeyCondition); nullptr when it keeps none.
    virtual std::shared_ptr<TABSKeptKeyCondition>* KeptKeyConditionSlot() { return nullptr; }
    // Writes the value the expression gives now into the key of kept's condition, a condition it made
    // for an earlier search, when a plan made now would make exactly that condition again and nothing
    // else: the node it stands for is the expression's only one, it may still use the condition's
    // index with this value and no other index of indexDefs (of version indexDefsVersion), and the
    // value is not NULL. False, with the condition unchanged, otherwise.
    virtual bool RekeyKeptCondition(TABSKeptKeyCondition& /*kept*/, const TABSIndexDefs& /*indexDefs*/,
                                    uint64_t /*indexDefsVersion*/, int32_t /*sessionID*/) {
        return false;
    }
};

class TABSScanSearchCondition {
public:
    // externalKeyRecordBuffer: a key record buffer set later belongs to someone else.
    explicit TABSScanSearchCondition(bool externalKeyRecordBuffer = false)
        : FExternalKeyRecordBuffer(externalKeyRecordBuffer) {}
    ~TABSScanSearchCondition() { ClearKeyRecordBuffer(); }
    TABSScanSearchCondition(const TABSScanSearchCondition&) = delete;
    TABSScanSearchCondition& operator=(const TABSScanSearchCondition&) = delete;

    // Frees an owned key record buffer; the buffer is none afterwards.
    void ClearKeyRecordBuffer();
    // Copies every field; a key record buffer is copied into an owned one.
    void Assign(const TABSScanSearchCondition& source);

    uint8_t* KeyRecordBuffer() const { return FKeyRecordBuffer; }
    int32_t KeyRecordBufferSize() const { return FKeyRecordBufferSize; }
    bool ExternalKeyRecordBuffer() const { return FExternalKeyRecordBuffer; }
    // Sets the key record buffer (a memory record of size bytes). Owned (engine memory manager)
    // unless the condition was made for external buffers; the old one is cleared first.
    void SetKeyRecordBuffer(uint8_t* buffer, int32_t size);
    // A new owned, zeroed key record buffer of size bytes.
    uint8_t* AllocKeyRecordBuffer(int32_t size);

    TABSIndexScanExpression* Expression = nullptr; // the item stands for this expression (not owned)
    TABSSearchCondition Condition = TABSSearchCondition::scNone;
    int32_t KeyFieldCount = 0;
    int32_t IndexID = -1;
    bool CreatedFromExpression = false;
    // The expressions the condition's nodes came from and those nodes, in parallel (not owned): one
    // per key field the expressions gave, so a few.
    TABSInlineList<TABSIndexScanExpression*, 4> ParentExpressions;
    TABSInlineList<TABSExprNode*, 4> ParentExpressionNodes;
    bool PartialCompare = false;

private:
    uint8_t* FKeyRecordBuffer = nullptr;
    int32_t FKeyRecordBufferSize = 0;
    bool FExternalKeyRecordBuffer;
};

class TABSScanSearchConditionArray {
public:
    TABSScanSearchConditionArray() = default;
    // A kept key condition the array holds goes back to its keeper.
    ~TABSScanSearchConditionArray() { GiveBackKeptCondition(); }
    TABSScanSearchConditionArray(TABSScanSearchConditionArray&& other) noexcept;
    TABSScanSearchConditionArray& operator=(TABSScanSearchConditionArray&& other) noexcept;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TABSScanSearchCondition& Item(int32_t itemNo) { return *FItems[static_cast<size_t>(itemNo)]; }

    // Raises 10413 for a number outside 0..Count-1.
    void Delete(int32_t itemNo);
    // Appends an item standing for the expression.
    void AddExpression(TABSIndexScanExpression* expression);
    // Appends a copy of the condition. Raises 10388 for one with neither expression nor index.
    void AddCondition(const TABSScanSearchCondition& condition);
    // Appends the condition itself (no copy of it or its key); one whose key record buffer belongs to
    // someone else is appended as a copy. Raises 10388 as AddCondition.
    void TakeCondition(std::unique_ptr<TABSScanSearchCondition> condition);
    // Takes item itemNo out, leaving an empty place that only Count sees: the array is to be replaced.
    std::unique_ptr<TABSScanSearchCondition> ReleaseItem(int32_t itemNo);
    // Puts condition in item itemNo's place (the item is freed). Raises 10413 for a number outside
    // 0..Count-1 and 10414 for no condition.
    void ReplaceItem(int32_t itemNo, std::unique_ptr<TABSScanSearchCondition> condition);
    // Keeps the items the numbers name (each once), in that order, and frees the others; as taking
    // each into a new array (a key record buffer that belongs to someone else becomes a copy), without
    // a new array. Raises 10413 for a number outside 0..Count-1 or named twice, 10388 as AddCondition.
    void KeepItems(std::span<const int32_t> itemNos);
    // The expressions append their conditions; then conditions on multi-field indexes are offered to
    // every expression to extend, again from the first after each extension; last every equality on
    // the leading columns of such an index gets the bounds the expressions set on its next column.
    void CreateIndexScanConditionsFromExpressions(const TABSIndexDefs* indexDefs, int32_t sessionID);
    // Deletes the conditions made from expressions except the two chosen ones (and the last item),
    // keeping the two numbers pointing at their items.
    void RemoveUnusedConditionsCreatedFromExpressions(int32_t& scanConditionNo, int32_t& scanEndConditionNo);
    // Takes the nodes of the two chosen conditions out of the expressions, and gives them back.
    void ExtractChosenConditionsFromExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);
    void ReturnExtractedConditionsToExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);
    // Puts the keeper's condition in as the first item (no copy); it goes back to the keeper when the
    // array frees it. Requires: the keeper holds a condition.
    void TakeKeptCondition(const std::shared_ptr<TABSKeptKeyCondition>& keeper);
    // Item itemNo is to go to the keeper when the array frees it (the keeper's own condition, if any,
    // is freed now). Raises 10413 for a number outside 0..Count-1.
    void KeepConditionIn(int32_t itemNo, const std::shared_ptr<TABSKeptKeyCondition>& keeper);

private:
    void Append(std::unique_ptr<TABSScanSearchCondition> item);
    // The item leaves the array other than back to the keeper: the keeper no longer waits for it.
    void Forget(const TABSScanSearchCondition* item);
    void GiveBackKeptCondition() noexcept;

    std::vector<std::unique_ptr<TABSScanSearchCondition>> FItems;
    // The item that belongs to a keeper (FKept), or nullptr.
    std::shared_ptr<TABSKeptKeyCondition> FKeeper;
    const TABSScanSearchCondition* FKept = nullptr;
};

// A key condition a filter expression keeps between searches: the one key condition of a plan whose
// choice does not depend on the key's value (an = on a single-record index, taken directly), kept
// for the definitions versions of the table's indexes and fields it was made with. A later search
// with the same definitions whose conditions are the expression alone may have the expression write
// its new value into the key (RekeyKeptCondition) instead of planning again. While an array holds
// the condition, Condition is nullptr and Lent is set; the array gives it back when it frees it.
struct TABSKeptKeyCondition {
    std::unique_ptr<TABSScanSearchCondition> Condition;
    bool Lent = false;
    uint64_t IndexDefsVersion = 0;
    uint64_t FieldDefsVersion = 0;
    // What a re-key found of the indexes, whatever the value (RekeyKeptCondition): for the index
    // definitions of version FitIndexDefsVersion (0: nothing found yet), session FitSessionID, and
    // the comparison's field node FitField of base type FitFieldType, the index FitIndexID alone may
    // take the field as its first column. A re-key with all of these the same skips that check; the
    // checks of the value are made every time.
    uint64_t FitIndexDefsVersion = 0;
    int32_t FitSessionID = -1;
    int32_t FitIndexID = -1;
    const void* FitField = nullptr;
    int32_t FitFieldType = -1;
};

// Frees a search info (where its type is complete).
struct TABSSearchInfoDelete {
    void operator()(TABSIndexSearchInfo* info) const noexcept;
};
using TABSOwnedSearchInfo = std::unique_ptr<TABSIndexSearchInfo, TABSSearchInfoDelete>;

// The scan a search of a cursor's own view planned (its conditions after the choice, none of them
// taken out of their expressions, and the chosen start and end), kept for the cursor's next search.
// It holds while everything the plan was made from is as it was: the direction, the table state
// (records written by any session), the cursor's index, filters and record filter, and the table's
// indexes (their ids), and the filters' expressions with their ScanConditionsVersion.
struct TABSKeptScanPlan {
    TABSScanSearchConditionArray Conditions;
    int32_t S = -1, E = -1;
    // Where the index range scan of the step before stood (SearchIndexID's entry of record SearchAt):
    // the next step from that record goes on from there instead of searching the index anew.
    TABSOwnedSearchInfo Search;
    TABSPageItemID SearchAt{};
    int32_t SearchIndexID = -1;
    // The search stands on the first record of its range a restart found, and has not moved on since.
    bool SearchAtFirst = false;
    uint8_t Direction = 0; // 1 forward, 2 backward
    int32_t TableState = 0;
    int32_t CursorIndexID = -1;
    const void* Filter = nullptr;
    const void* SQLFilter = nullptr;
    uint64_t FilterVersion = 0;    // ScanConditionsVersion of each
    uint64_t SQLFilterVersion = 0;
    bool FilterRecordSet = false;
    uint64_t IndexesKey = 0;
    // The conditions compiled for walks of stored records (nullptr when they cannot be), once tried.
    std::shared_ptr<TABSStoredRecordTest> StoredTest;
    bool StoredTestTried = false;
    // The fields the conditions read (ConditionFieldsKnown: 0 not asked yet, 1 listed, 2 not known).
    std::vector<int32_t> ConditionFieldNos;
    uint8_t ConditionFieldsKnown = 0;
    // The scan's record buffer (BufferSize bytes): the next step reads into it again.
    ABSMemPtr Buffer;
    int32_t BufferSize = 0;
};

// The index position of a cursor's current record, valid for one index, record and table state.
class TABSIndexPositionCache {
public:
    TABSKeyPath Position;
    int32_t IndexID = -1;
    TABSPageItemID RecordID{0, 0};
    int32_t TableState = -1;
};

} // namespace brimlow
