// Relational operators: a SELECT runs as a tree of them. A table operator is the leaf over one base
// table, read through a table component of its own; a table-expression operator copies its child's
// output columns (and computes expression columns) into a result table; the TOP operator copies at
// most n rows of its already ordered child. An operator either streams its rows from its child or is
// materialised: its result dataset holds the rows, its links point into that dataset and its child is
// gone. A table operator counts as materialised from the start (its result dataset is the base table).
//
// Output columns are field links. A link takes its value from its expression, from a column of a
// dataset (physical field number) or from a link of the child. Links not asked for by a select list,
// an ORDER BY or a condition stay hidden.
//
// Result tables are temporary tables of the session's temporary database named "TEMPORARY_TABLE_" and
// a GUID; every autoincrement column becomes the plain type of its base type there (a copied NULL stays
// NULL, a copied number stays the same number).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSRowKeys.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSDatabase;
class TABSBaseRecordManager;
class TABSTemporaryTableData;
class TABSTableData;

// The result table behind dest when an operator can append its finished records to it directly
// instead of posting each through the cursor (no index, BLOB or autoincrement column, no record
// bitmap on dest), else nullptr.
TABSTemporaryTableData* ABSPlainAppendTarget(TABSCursor* dest);

// While an operator walks a base table from start to end, the table's record manager keeps the page
// of the last record read at hand and reads the following records from it instead of looking the
// page up for each one. The statement holds the table's lock meanwhile; any change to the table drops
// the page. Holds nest; a cursor of a result table holds nothing.
class TABSScanPageHold {
public:
    TABSScanPageHold() = default;
    explicit TABSScanPageHold(TABSCursor* cursor) { Hold(cursor); }
    ~TABSScanPageHold() { Release(); }
    TABSScanPageHold(const TABSScanPageHold&) = delete;
    TABSScanPageHold& operator=(const TABSScanPageHold&) = delete;
    // Holds the pages of cursor's table (after releasing what was held); nullptr holds nothing.
    void Hold(TABSCursor* cursor);
    void Release() noexcept;

private:
    TABSBaseRecordManager* FRecords = nullptr;
};

// One entry of a select list.
struct TABSSelectListItem {
    String TableName;                          // qualifier; empty when none
    bool AllFields = false;                    // "*" or "T.*"
    String FieldName;
    bool IsExpression = false;
    bool IsDuplicatedField = false;            // a plain column an earlier item already selects
    std::unique_ptr<TABSExpression> ValueExpr; // owned until an operator takes it over
    String Pseudonym;                          // the AS name
};
using TABSSelectList = std::vector<TABSSelectListItem>;

// One output column of an operator.
struct TABSFieldLink {
    String FieldName;   // the name inside the operator
    String DisplayName; // the name in the output; empty while not selected
    TABSAdvancedFieldType FieldType = TABSAdvancedFieldType::aftUnknown;
    int32_t FieldPrecision = 0;
    int32_t FieldSize = 0;
    TCompressionAlgorithm BLOBCompressionAlgorithm = TCompressionAlgorithm::caNone;
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize = 0;
    class TABSAO* AO = nullptr;   // the child that supplies the value (not owned)
    TABSTable* Dataset = nullptr; // the dataset that holds the value (not owned)
    bool IsHidden = false;
    int32_t FieldNo = 0;          // physical column of Dataset, else the child's link number
    bool IsExpression = false;
    bool IsAggregate = false;
    std::unique_ptr<TABSExpression> Expr;
};

// A growable block of memory for the rows and tables an operator holds while it runs (contents kept
// on growth, new bytes not cleared). Blocks of a megabyte and more are mapped directly and offered
// huge pages: filling fresh memory 4 KB page by page, each a page fault, otherwise takes much of a
// million-row build's time.
class TABSRowBlock {
public:
    TABSRowBlock() = default;
    ~TABSRowBlock() { Release(); }
    TABSRowBlock(const TABSRowBlock&) = delete;
    TABSRowBlock& operator=(const TABSRowBlock&) = delete;
    uint8_t* Data() const { return FData; }
    // Grows to at least bytes (to twice the capacity when that is more); throws std::bad_alloc.
    void Reserve(size_t bytes) {
        if (bytes > FCapacity) Grow(bytes);
    }
    void Release() noexcept;

private:
    void Grow(size_t bytes);
    uint8_t* FData = nullptr;
    size_t FCapacity = 0;
    bool FMapped = false;
};

// What a fill into a plain result table works out from the table's record layout and from the columns
// it copies, kept with the table's cursor for its next fill: the empty record and, for each output
// column, its field and place in the record and the field and place it is copied from. It serves a fill
// into the same cursor while the cursor's fields are at Version and its visible fields list them all;
// a column's source part serves while the source cursor's fields are at that column's FromVersion and
// the column is read from the same field.
struct TABSResultFillPlan {
    struct TColumn {
        int32_t ToField = 0, ToOffset = 0;
        bool Blob = false;
        uint64_t FromVersion = 0; // 0: no source part (the column is not read from a cursor's field)
        int32_t FromField = 0, FromOffset = 0, Size = 0;
        bool Bytes = false;
    };
    const void* Cursor = nullptr;
    uint64_t Version = 0;
    std::vector<uint8_t> Blank;
    std::vector<TColumn> Columns;
    // Frees a plan out of line: the holders of result tables that free one stay small.
    struct TFree {
        void operator()(TABSResultFillPlan* plan) const noexcept;
    };
};
using TABSResultFillPlanPtr = std::unique_ptr<TABSResultFillPlan, TABSResultFillPlan::TFree>;

// A result table component kept for the next run of the same statement, with the columns it was made
// for: a run whose result has the very same columns takes it up instead of defining a new one. Either
// closed (no cursor, so no table), or its cursor open on its table, emptied and set back as a new cursor
// of the table starts (HoldsCursor); the table is a temporary one only that cursor sees
// (TakeBackResultTable).
struct TABSSpareResultTable {
    struct TColumn {
        String Name;
        TABSAdvancedFieldType Type = TABSAdvancedFieldType::aftUnknown;
        int32_t Size = 0;
        TCompressionAlgorithm BLOBCompressionAlgorithm = TCompressionAlgorithm::caNone;
        uint8_t BLOBCompressionMode = 0;
        int32_t BLOBBlockSize = 0;
        bool operator==(const TColumn&) const = default;
    };
    std::unique_ptr<TABSTable> Table;
    std::vector<TColumn> Columns;
    // The column and output names of its last run (their storage serves the next run's) and whether
    // they showed its columns as they are, so that no projection was applied.
    TABSStringList Names, DisplayNames;
    bool ShownAsTheyAre = false;
    String SessionName; // the table's at its last run
    bool HoldsCursor = false; // Table's cursor stays open on its empty table
    TABSResultFillPlanPtr FillPlan; // the last fill's into that cursor (HoldsCursor)
    TABSSpareResultTable() = default;
    TABSSpareResultTable(TABSSpareResultTable&&) noexcept = default;
    TABSSpareResultTable& operator=(TABSSpareResultTable&&) noexcept = default;
    ~TABSSpareResultTable(); // one copy of it, out of line
};

class TABSAO {
public:
    // Takes the children over.
    // resultDataset: the result table component (a new one when none is given).
    TABSAO(std::unique_ptr<TABSAO> leftAO, std::unique_ptr<TABSAO> rightAO, StringView tableName, StringView tableAlias,
           std::unique_ptr<TABSTable> resultDataset = nullptr);
    // Releases a held table lock, closes the result dataset (deleting a temporary one). Never throws.
    virtual ~TABSAO();
    TABSAO(const TABSAO&) = delete;
    TABSAO& operator=(const TABSAO&) = delete;

    // --- rows ---------------------------------------------------------------------------------------
    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalEof() { return false; }
    virtual int64_t InternalRecordCount();
    void First();
    void Next();
    bool Eof();
    int64_t RecordCount();
    // A table operator whose condition one index range serves best, with no order, distinct or row
    // limit of its own and no BLOB column, reads that range instead of testing the table's records
    // or building the view's record bitmap: visit is called with the operator's cursor standing on
    // each row (in the index's order) and returns false to stop; it must not test the condition
    // itself. False, having read nothing, when the operator is not read so.
    bool WalkConditionRange(const std::function<bool()>& visit);

    // --- building -----------------------------------------------------------------------------------
    // Executes the children, then materialises (or, without children, orders its own dataset).
    virtual void Execute(bool isRootAO);
    // TOP: ignored when DISTINCT or an ORDER BY is set; a first row number below 0 becomes 1.
    virtual void SetTopRowCount(int64_t firstRowNo, int64_t topRowCount);
    // The output columns from a select list (no items: every column); 10305 for an unknown name.
    // Expression items hand their expression over to a new link.
    virtual void SetResultFields(TABSSelectList& items, bool distinct);
    // Appends the numbers of the links a reference names to fieldNumbers (may be nullptr) and returns
    // how many it found ("*" names all of them).
    virtual int32_t FieldExists(StringView fieldName, StringView tableName, bool unhide,
                                std::vector<int32_t>* fieldNumbers, bool unhideChildrenOnly, bool scanOnlyVisibleFields);
    // The ORDER BY as ";" lists of fields, descending fields and case-insensitive fields.
    virtual void SetIndex(StringView indexFieldNames, StringView descFields, StringView caseInsensitiveFields);
    // Adds a condition part (as a further AND part when there is one already).
    void SetFilter(std::unique_ptr<TABSExpression> filterExpr);
    // This operator and the ones below it make no row: a condition above them holds for no row.
    void ReadNoRows();
    TABSExpression* Filter() const { return FFilterExpr.get(); }

    bool LockTables();
    bool UnlockTables();
    bool OpenTables();

    // --- columns ------------------------------------------------------------------------------------
    int32_t FieldCount() const { return static_cast<int32_t>(FFieldLinks.size()); }
    const TABSFieldLink& Link(int32_t fieldNo) const { return FFieldLinks.at(static_cast<size_t>(fieldNo)); }
    // The current value of a link: 10307 out of range, 10309 for a link without source, 10310 for a
    // hidden one unless accessToHidden. A BLOB column's value is its record's reference unless
    // blobContents, which reads the contents (ABSReadBlobValue).
    void GetFieldValue(TABSVariant& value, int32_t fieldNo, bool accessToHidden, bool blobContents = false);
    // The column name behind a link (10306 out of range).
    String GetFieldName(int32_t fieldNo, bool applyOrderBy);
    // The display name at a position of the output (20243 with the 1-based number beyond it).
    String GetFieldNameByVisibleNumber(int32_t visibleFieldNo);
    bool FindFieldInFieldLinks(StringView fieldName, int32_t& fieldNo) const;
    const std::vector<int32_t>& ResultFieldsOrder() const { return FResultFieldsOrder; }
    bool HasSetResultFields() const { return FHasSetResultFields; }
    bool IsAOTable() const { return FIsAOTable; }
    bool IsMaterialized() const { return FIsMaterialized; }
    bool DistinctApplied() const { return FDistinctApplied; }
    bool HasOrderBy() const { return !FResultIndexFieldsList.empty(); }
    // The result table component; a table operator's may have only its cursor (Handle) made.
    TABSTable* ResultDataset() const { return FResultDataset.get(); }
    // After a run: the result table given back with its columns, when it is plain (made by
    // CreateResultTable without an index, never opened as a dataset); an empty spare otherwise, the
    // table then staying with the operator. Its cursor stays open on the table, emptied, where the
    // rows were read as they are (ResetResultCursor); else the table is closed (its cursor drops it).
    TABSSpareResultTable TakeBackResultTable();
    // The result table component opened as a dataset (a table operator's opens at its first use
    // here); nullptr when there is none.
    TABSTable* OpenResultDataset();
    TABSAO* LeftAO() const { return FLeftAO.get(); }
    const String& TableName() const { return FTableName; }
    const String& TableAlias() const { return FTableAlias; }
    // The cursor that expression columns and conditions of this subtree read from: the table
    // operator's own (nullptr when the subtree has none).
    TABSCursor* SourceCursor() const;

protected:
    // Appends a link to link childLinkNo of the left child (nothing for a hidden one with skipHidden
    // once the child has set its result fields).
    void AddFieldLinkFromChild(int32_t childLinkNo, bool skipHidden);
    void ApplyDistinct(StringView distinctFields);
    // Whether the output columns hold every column of a unique index of the one base table the
    // rows come from (this table operator's, or the one they are copied from), so that DISTINCT has
    // no duplicate to remove.
    bool ResultHoldsUniqueKey() const;
    // The ORDER BY becomes the result dataset's index (an existing one or a new one); 10308 without a
    // result dataset.
    void ApplyResultIndex(bool dropLists);
    void DropOrderBy();
    void Materialize();
    // When the left child is a join and this operator adds nothing to its rows but a condition (no
    // computed column, DISTINCT, ORDER BY or TOP), the join writes the rows the condition holds for
    // into its own result table and this operator takes that table over, showing its columns through
    // a projection instead of copying every row; false, having done nothing, otherwise.
    bool TakeOverJoinResult();

    bool FIsRootAO = false;
    bool FIsAOTable = false;
    bool FReadsNoRows = false; // ReadNoRows: the rows are never made
    std::unique_ptr<TABSExpression> FFilterExpr;
    int64_t FTopRowCount = -1;
    int64_t FFirstRowNo = -1;
    bool FHasSetResultFields = false;
    String FTableName;
    String FTableAlias;
    bool FIsMaterialized = true;
    std::unique_ptr<TABSTable> FResultDataset;
    std::vector<int32_t> FResultFieldsOrder;
    bool FDistinctApplied = false;
    // The output columns hold a unique key of the table (ResultHoldsUniqueKey): no row repeats.
    bool FDistinctRowsUnique = false;
    String FDistinctFields;
    std::vector<int32_t> FDistinctFieldsMap;
    TABSStringList FResultIndexFieldsList;
    TABSStringList FResultIndexAscDescFieldsList;
    TABSStringList FResultIndexCaseInsFieldsList;
    bool FExpressionsExists = false;
    bool FIsLocked = false;
    bool FDisableTempFiles = false;
    // Rows are composed, one at a time, in a record of the (possibly empty) result table, so its
    // cursor is the one conditions and expressions of the parent read.
    bool FComposesRowsInResult = false;
    std::vector<TABSFieldLink> FFieldLinks;
    std::unique_ptr<TABSAO> FLeftAO;
    std::unique_ptr<TABSAO> FRightAO;

    // The result table of the visible links (names: their column names, displayNames: the output names).
    void CreateResultTable(TABSStringList& names, TABSStringList& displayNames);
    // The spare's table is the result table component now (given to the constructor); the rest is
    // kept for CreateResultTable. madeFromLinks: the spare was made from exactly the links the operator
    // has now (TABSKeptCopyLinks::MadeSpare).
    void HoldOfferedResult(TABSSpareResultTable&& spare, bool madeFromLinks = false);
    // Links read the result table from now on; the children are freed.
    void FinishMaterialization(const TABSStringList& names, const TABSStringList& displayNames);

    void OpenRowReader();
    void ReadRow(TABSGetRecordMode mode);
    // The materialised row stream: the result dataset's cursor read into a buffer of our own.
    uint8_t* FRowBuffer = nullptr;
    bool FRowEof = true;

private:
    // A forward walk of a table without BLOB columns reads its records in blocks under one lock of the
    // table data and shows them one by one; a change of the table or of the cursor's order or view
    // drops the block and the walk reads on from the row shown. The cursor stands on each row shown.
    struct TAheadView {
        int32_t indexID;
        const void *filter, *sqlFilter, *rangeStart, *rangeEnd;
        int32_t distinctFields;
        bool filterRecord;
        bool operator==(const TAheadView&) const = default;
    };
    static TAheadView ViewOf(const TABSCursor& cursor);
    void StartRowsAhead(TABSCursor& cursor);
    void DropRowsAhead();
    bool ReadRowAhead(TABSCursor& cursor);
    TABSTableData* FAheadData = nullptr; // nullptr: rows are read one by one
    TABSRowBlock FAheadRows; // the rows read ahead, FAheadStride bytes apart, then their ids
    TABSPageItemID* AheadIDs() const { return reinterpret_cast<TABSPageItemID*>(FAheadRows.Data() + FAheadIDsAt); }
    size_t FAheadIDsAt = 0;
    size_t FAheadStride = 0;
    int32_t FAheadCount = 0, FAheadPos = 0, FAheadBlock = 0, FAheadState = 0;
    bool FAheadEnded = false; // the last block met the table's end: the cursor's place there follows
    TAheadView FAheadView{};
    TABSPageItemID FAheadEndID{};
    bool FAheadEndFirst = false, FAheadEndLast = false;

private:
    void FillResultTable();
    String CreateResultIndex(bool asDefinition);
    bool FResultIndexCreated = false;
    // The offered spare's columns and names; its table is FResultDataset while FHoldsOfferedTable.
    TABSSpareResultTable FOfferedResult;
    bool FHoldsOfferedTable = false;
    std::vector<TABSSpareResultTable::TColumn> FResultColumns; // of a plain result table; else empty
    // Materialize's column and output names, kept for TakeBackResultTable.
    TABSStringList FMaterializedNames, FMaterializedDisplayNames;
    bool FShownAsOffered = false; // a reused spare's names, as at its last run, which showed its columns as they are
    bool FShownAsTheyAre = false; // the result table shows its columns as they are (no projection)
    // The offered spare was made from the FOfferedLinkCount links this operator was given (with
    // HoldOfferedResult's madeFromLinks): while they are all it has, its columns and names are theirs.
    bool FOfferedFitsLinks = false;
    size_t FOfferedLinkCount = 0;
    TABSVariant FValue;
    // The fill's plan for the result table's cursor: taken from the spare that kept that cursor, made
    // or checked by FillResultTable, given back with the cursor by TakeBackResultTable.
    TABSResultFillPlanPtr FFillPlan;
};

// What a table operator of a statement that runs again leaves for the statement's next run: its
// table component, closed (no cursor, lock or database link), and, where the run's build finished
// (KeepBuildWhenFreed), the operator as that build left it: its links, output order, projection and
// WHERE (whose parameter constants each run sets anew). The build serves while the table's field and
// constraint definitions are at the versions it was made at (versions come from one process-wide
// counter, so a dropped and recreated table has new ones).
struct TABSKeptTableOperator {
    std::unique_ptr<TABSTable> Table;
    bool HasBuild = false;
    uint64_t FieldsVersion = 0, ConstraintsVersion = 0;
    std::vector<TABSFieldLink> Links;
    std::vector<int32_t> ResultFieldsOrder;
    bool HasSetResultFields = false;
    bool Projected = false; // the cursor showed ProjectionNames under ProjectionAliases
    TABSStringList ProjectionNames, ProjectionAliases;
    std::unique_ptr<TABSExpression> Filter;
    // Forgets the build (the component stays).
    void DropBuild();
};

// The leaf: one base table through its own table component (owned).
class TABSAOTable : public TABSAO {
public:
    // Opens the table; one hidden link per field.
    TABSAOTable(StringView tableName, StringView tableAlias, TABSDatabase* db, std::unique_ptr<TABSTable> table);
    // Over the component a kept operator closed (kept->Table, taken): with a build of the table's
    // definitions as they are now, the operator takes it up (BuildKept) with its links, output
    // columns, projection and WHERE; otherwise it is built as the constructor above builds it.
    TABSAOTable(StringView tableName, StringView tableAlias, TABSKeptTableOperator& kept);
    // With ReturnTableWhenFreed: the table component, closed, goes back to its keeper.
    ~TABSAOTable() override;
    // When the operator is freed, its table component is closed (its cursor freed, the table unlocked)
    // and, closed without failure, moved into *keeper for the next run of the same statement; a
    // closed component holds nothing of the table or its database. Requires: *keeper outlives the
    // operator.
    void ReturnTableWhenFreed(TABSKeptTableOperator* keeper) { FTableKeeper = keeper; }
    // With ReturnTableWhenFreed, after the statement built its operators without failure: the
    // operator's build goes to the keeper too (the WHERE without a column of an enclosing row).
    void KeepBuildWhenFreed() { FKeepBuild = FTableKeeper != nullptr; }
    // The operator took up a kept build: its output columns, projection and WHERE are set.
    bool BuildKept() const { return FBuildKept; }
    void SetResultFields(TABSSelectList& items, bool distinct) override;
    void Execute(bool isRootAO) override;
    // Hands the ORDER BY over when no index of the table serves it (the caller copies and sorts).
    bool TransferIndexToParentIfNeeded(TABSStringList& fieldNames, TABSStringList& ascDesc, TABSStringList& caseIns);
    TABSCursor* Cursor() const { return FResultDataset ? FResultDataset->Handle() : nullptr; }
    // With an ORDER BY that no index of the table serves, the count bounds the rows the order has to
    // find: they are picked while the table is read once instead of sorting it whole.
    void SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) override;
    // Picking the first rows of the order: the most rows (and key bytes) it keeps; beyond them the
    // table is sorted through a temporary index.
    static int64_t& TopRowsLimit();
    static int64_t& TopRowsBudget();
    // How many table reads have picked their first rows so in this process (tests).
    static int64_t& TopRowPicks();
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return FTopRowNo >= FTopRows.size(); }
    int64_t InternalRecordCount() override;

private:
    void ApplyDistinctToTable(bool isRootAO);
    // Whether every output column is a field of the cursor's index that its keys hold whole.
    bool IndexHoldsShownFields(TABSCursor& c) const;
    // Reads the table once (through its WHERE) and keeps the ids of the first FOrderedTopLimit rows of
    // the ORDER BY in a bounded heap; false, having changed nothing, when the order has to be sorted
    // through an index instead (an index serves it, the rows would take too much memory, ...).
    bool PickTopRows();
    void ShowTopRow();
    // The links of the table's fields as the first constructor makes them.
    void LinkTableFields();
    TABSDatabase* FDatabase;
    TABSKeptTableOperator* FTableKeeper = nullptr;
    bool FKeepBuild = false, FBuildKept = false;
    // The projection SetResultFields applied to the cursor (Projected), for a kept build.
    bool FProjected = false;
    TABSStringList FProjectionNames, FProjectionAliases;
    int64_t FOrderedTopLimit = -1; // the rows TOP takes from the ordered table; -1: no TOP
    bool FPickedTopRows = false;
    std::vector<TABSPageItemID> FTopRows; // in the ORDER BY's order
    size_t FTopRowNo = 0;
};

// An operator over one child whose rows it streams until it is materialised: its links are the
// child's output columns (all of the child's links when the child has no result fields yet).
class TABSAOOverChild : public TABSAO {
public:
    // links: the links to take over (taken) instead of linking the child's output columns.
    explicit TABSAOOverChild(std::unique_ptr<TABSAO> child, std::unique_ptr<TABSTable> resultDataset = nullptr,
                             std::vector<TABSFieldLink>* links = nullptr);
    void InternalFirst() override { FLeftAO->First(); }
    void InternalNext() override { FLeftAO->Next(); }
    bool InternalEof() override { return FLeftAO->Eof(); }
    int64_t InternalRecordCount() override { return FLeftAO->RecordCount(); }
};

// The links of a plain copy (TABSAOTableExpr::TakeBackLinks) as its build made them over its table
// operator, for the next run of the same statement over the same kept table operator build: each
// link's column of the child by number (ChildLinks) and the output columns.
struct TABSKeptCopyLinks {
    std::vector<TABSFieldLink> Links;
    std::vector<int32_t> ChildLinks;
    std::vector<int32_t> ResultFieldsOrder;
    bool HasSetResultFields = false;
    // The result table kept with them (TABSSQLSelect's spare) was given back by the same run's copy,
    // which made its columns and names from these very links.
    bool MadeSpare = false;
    bool Empty() const { return Links.empty(); }
    void Clear();
};

// A copy of its child's output columns (and of computed columns) in a result table.
class TABSAOTableExpr : public TABSAOOverChild {
public:
    using TABSAOOverChild::TABSAOOverChild;
    // Over a result table kept from an earlier run: CreateResultTable opens it again where the result
    // has its columns (and no index, DISTINCT or TOP order of its own); otherwise it is freed unused
    // and a new one is defined.
    TABSAOTableExpr(std::unique_ptr<TABSAO> child, TABSSpareResultTable&& spare);
    // The same, with the links (taken) and output columns kept from the last run's copy over a child
    // whose links are those of that run (a table operator that took up its kept build).
    TABSAOTableExpr(std::unique_ptr<TABSAO> child, TABSSpareResultTable&& spare, TABSKeptCopyLinks& links);
    void SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) override;
    void Execute(bool isRootAO) override;
    // Once built: notes each link's column of the child, for TakeBackLinks; false (nothing noted)
    // unless every link is a visible column of the child.
    bool NoteChildLinks();
    // After the run of a copy whose links NoteChildLinks noted, that added no link nor order: its links,
    // pointed back at the child's columns, and its output columns go to into (emptied first); false
    // when nothing was given.
    bool TakeBackLinks(TABSKeptCopyLinks& into);

private:
    std::vector<int32_t> FChildLinks;
};

// TOP n[, m]: the first n rows from row m of an ordered child.
class TABSAOSQLTopRowCount : public TABSAOOverChild {
public:
    using TABSAOOverChild::TABSAOOverChild;
    void SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) override;
};

// GROUP BY and aggregates. The child is read once in grouping order (an index over the grouping
// columns); a group ends where the grouping values change. While a group's row is read, the child's
// cursor shows the group's last record, which gives the grouping columns and the values of other
// expressions; aggregates have accumulated every record of the group. HAVING is the operator's filter.
// Without grouping columns the whole input is one group, which gives one row even when it is empty.
//
// Grouping by integer columns of a table reads the table once in its own order instead: each record
// goes to its group through a hash of the grouping values, every group keeps its aggregates' state and
// a copy of its last record, and the groups come out sorted by their values as the index gives them
// (NULL first). Past a memory budget for the groups it falls back to the index.
class TABSAOGroupBy : public TABSAO {
public:
    // items is the select list; 20245 for a grouping name that is neither a column nor an alias.
    TABSAOGroupBy(std::unique_ptr<TABSAO> child, const TABSSelectList& items, const TABSSelectList& groupByList);
    ~TABSAOGroupBy() override;
    void Execute(bool isRootAO) override;
    // Grouping by hash where it applies (on by default; tests compare both ways).
    static bool& HashGroupingAllowed();
    // The memory the groups of one hash grouping may take before it falls back (bytes).
    static int64_t& HashGroupingBudget();
    // How many groupings the hash has finished in this process (a fallback does not count).
    static int64_t& HashGroupingsDone();
    bool UsesHashGrouping() const { return FHashing; }
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return FEOF; }
    int64_t InternalRecordCount() override { return FLeftAO->RecordCount(); }
    // 20269 for an expression that reads a column outside aggregates that is not grouped, 10341 for a
    // column that no longer resolves, 10342 for a plain column that is not grouped. DISTINCT is ignored.
    void SetResultFields(TABSSelectList& items, bool distinct) override;
    const String& GroupByFields() const { return FGroupByFields; }

private:
    // Runs over the expressions that hold aggregates: the HAVING filter and the expression columns.
    template <typename Visit>
    void ForEachAggregateHolder(Visit visit);
    void AccumulateCurrentRow();
    bool SameGroupAsKey();
    void ReadGroup();
    bool HashableGrouping() const;
    // Reads the whole child into groups; false when they outgrew the budget.
    bool BuildHashGroups();
    void ShowHashGroup();
    void ReleaseHashGroups();

    struct THashGroup;
    struct THashGroups;
    bool FHashing = false;
    std::unique_ptr<THashGroups> FGroups;

    bool FAllFields;
    bool FEOF = false;
    std::vector<int32_t> FFields;
    String FGroupByFields;
    std::vector<std::unique_ptr<TABSVariant>> FKey; // the grouping values of the group being read
    TABSVariant FCompareValue;
    std::vector<uint8_t> FLastRow;        // a copy of the group's last record
    uint8_t* FChildRowBuffer = nullptr;   // the child's own record buffer while FLastRow is shown
};

enum class TABSUnionType : uint8_t { autUnion, autIntersect, autExcept };

// UNION, INTERSECT and EXCEPT of two query expressions, with or without ALL, optionally CORRESPONDING
// [BY (columns)]. The children are executed when the operator is made (each then reads a base table
// or its own result table); its
// columns carry the left side's names. UNION ALL gives the left rows, then the right ones; INTERSECT
// gives every left row that has an equal right row, EXCEPT every left row that has none (NULL equals
// NULL there); without ALL each distinct row once. INTERSECT and EXCEPT leave BLOB, byte and GUID
// columns out (they are not compared); both UNION forms keep them. INTERSECT and EXCEPT order both
// sides by their values and merge the two orders (a text compared with a number, which no byte key
// serves, reads the right rows for each left row).
class TABSAOUnion : public TABSAO {
public:
    // Requires: both children are materialised (a table operator counts). fieldList: the CORRESPONDING BY
    // names, or nullptr. 10337 for an empty list, 10339 when no column pairs up.
    TABSAOUnion(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSUnionType unionType,
                bool isCorresponding, bool distinct, const std::vector<String>* fieldList);
    void Execute(bool isRootAO) override;

private:
    // Whether some right row equals the current left row on every pair (by reading the right rows).
    bool RightHasEqualRow();
    // The byte-key columns of the pairs of both sides (ABSRowKeys.h); false when a pair has no
    // common key.
    bool KeyColumns(std::vector<TABSKeyColumn>& leftKeys, std::vector<TABSKeyColumn>& rightKeys);
    // Which left rows (in reading order) go into the result: those that have an equal right row
    // (wanted) or none (not wanted), with firstOfEachValue only the first row of each value; found by
    // ordering both sides' rows by their keys and merging the orders.
    void MatchLeftRows(const std::vector<TABSKeyColumn>& leftKeys, const std::vector<TABSKeyColumn>& rightKeys,
                       bool wanted, bool firstOfEachValue, std::vector<bool>& emitted);
    // Makes each text column whose right side is a BLOB column wide enough for the BLOBs' text.
    void WidenTextColumnsForBlobs();
    TABSUnionType FUnionType;
    std::vector<int32_t> FFields1, FFields2; // visible column numbers of the pairs in each child's result
};

enum class TABSJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

// One column of a join: the table (alias, else name) it comes from and its name there.
struct TABSJoinColumn {
    String Qualifier;
    String FieldName;
};

// A join of two operators (base tables or joins): every pair of a left and a right row whose USING /
// natural columns are equal (a NULL never matches) and for which the ON condition holds is a row; a
// left (right, full) outer join adds each left (right, both) row that found no partner once, with the
// other side's columns NULL. The columns are the left side's, then the right side's, all visible,
// named uniquely ("ID", "ID_1"); each remembers its table and name, so "t.x" finds its column.
// Equal numbers or dates are found through the right rows held in memory by key (the rows come in the
// left side's order); pairs of texts and other comparable keys, and inputs with BLOB columns, by
// ordering both sides' rows on a byte key of their pair values and merging the two orders (the rows
// come in key order); the rest by nested loops. The rows stream to the parent one at a time, each composed in one record of the join's
// (empty) result table, whose cursor conditions and column links read; a join over BLOB columns, a
// join that is the input of another join, and a join whose parent copy would add nothing to its rows
// (the parent then takes the table over) write their rows into that table instead.
class TABSAOJoin : public TABSAO {
public:
    // usingFields: the USING names (nullptr: none); natural pairs the columns of equal names;
    // fieldList1 and fieldList2 (both or neither): pairs of a left and a right column named as the
    // query wrote them (equalities taken out of a WHERE). The ON condition names columns as the query
    // wrote them. 10331/10332 for a USING or list name one side lacks, 10330 for lists of different
    // lengths.
    TABSAOJoin(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSJoinType joinType, bool natural,
               const std::vector<String>* usingFields, std::unique_ptr<TABSExpression> onCondition,
               const TABSSelectList* fieldList1 = nullptr, const TABSSelectList* fieldList2 = nullptr);
    ~TABSAOJoin() override;
    void Execute(bool isRootAO) override;
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return FPhase == TPhase::Done; }
    int64_t InternalRecordCount() override;
    // Writes every row into the result table (no-op once materialised).
    void MaterializeRows();
    // A condition over the joined rows (the WHERE of a parent that takes the rows over), read from the
    // result table's cursor: MaterializeRows writes only the rows it holds for. An outer row it rejects
    // still counts as paired.
    void SetRowFilter(std::unique_ptr<TABSExpression> filter) { FRowFilter = std::move(filter); }
    int32_t FieldExists(StringView fieldName, StringView tableName, bool unhide, std::vector<int32_t>* fieldNumbers,
                        bool unhideChildrenOnly, bool scanOnlyVisibleFields) override;
    // The column a reference names: -1 when none, -2 when it is ambiguous (an unqualified name of
    // several inputs, or a qualifier two inputs go by).
    int32_t ResolveColumn(StringView qualifier, StringView fieldName) const;
    const std::vector<TABSJoinColumn>& Columns() const { return FColumns; }
    // The residual ON condition (nullptr when none).
    TABSExpression* Condition() const { return FCondition.get(); }
    // Whether a table name or alias names one of the join's inputs.
    bool NamesInput(StringView qualifier) const;
    // Renames the column references of an expression to the join's column names. A reference whose
    // table is one of the inputs but lacks the column raises 30115; other unknown ones stay (an outer
    // query's columns).
    void RenameReferences(TABSExpression& expression) const;

private:
    // How one column of an input reaches the composed row: its bytes as they are (same type and
    // size), BLOB to BLOB, or through a value (conversion, text trimmed to the narrower slot).
    enum class TCopyMode : uint8_t { Bytes, Blob, Value };
    struct TCopy {
        int32_t from = 0, to = 0;
        int32_t fromOffset = 0, toOffset = 0, size = 0;
        TCopyMode mode = TCopyMode::Value;
    };
    // Bytes that move as they are from an input's record to the composed row.
    struct TRun {
        int32_t fromOffset = 0, toOffset = 0, size = 0;
    };
    // Where a key column of an input lies in its record, and how it is read as a number.
    struct TKeyColumn {
        int32_t physical = 0, offset = 0, size = 0;
        TABSBaseFieldType type = TABSBaseFieldType::bftUnknown;
    };
    struct TInput {
        TABSAO* ao = nullptr;
        String tableName; // a table's own name (its columns' qualifier is its alias when it has one)
        TABSCursor* cursor = nullptr;
        std::vector<TABSJoinColumn> columns;
        std::vector<int32_t> physical;
        std::vector<TCopy> copies;
        std::vector<TRun> runs;       // the Bytes copies, neighbours merged
        int32_t nullRunStart = -1;    // copies i -> nullRunStart + i for every column: null bits in one move
        std::vector<TKeyColumn> keys; // one per pair
    };
    enum class TPhase : uint8_t { LeftRows, UnmatchedRight, Done };

    void Build(TABSJoinType joinType, bool natural, const std::vector<String>* usingFields,
               std::unique_ptr<TABSExpression> onCondition, const TABSSelectList* fieldList1,
               const TABSSelectList* fieldList2);
    static TInput InputOf(TABSAO& ao);
    void BuildRightTable();
    // Key hash of the current row of a side; false when a key value is NULL.
    bool KeyHash(bool leftSide, uint64_t& hash);
    // The copy plans and key readers of both inputs (after the result table exists).
    void PlanInputs();
    bool PairsEqual();
    // Composes the row of the current left and right rows (either absent) in FRow; false when the
    // ON condition (checked when asked) rejects it.
    bool Compose(bool withLeft, bool withRight, bool checkCondition);
    // Compose's steps: every column of an input as bytes (FPlainCompose), or column by column; then
    // the conditions, and the row written when the join writes its rows.
    void ComposeBytes(const TInput& in, bool present);
    void ComposeValues(bool withLeft, bool withRight);
    bool FinishComposedRow(bool checkCondition, bool posts);
    void SelectRight(size_t rightRow);
    // Appends the rows gathered for the plain result table (FPlainAppend) to it.
    void AppendStagedRows();
    // Moves to the next row of the join (the first after a rewind).
    void Advance();

    std::vector<TABSJoinColumn> FColumns;
    TABSStringList FNames, FDisplayNames; // of the result table
    TInput FLeft, FRight;
    std::vector<std::pair<int32_t, int32_t>> FPairs; // positions in FLeft.columns and FRight.columns
    std::unique_ptr<TABSExpression> FCondition;
    std::unique_ptr<TABSExpression> FRowFilter;
    TABSJoinType FJoinType = TABSJoinType::ajtCross;
    bool FHashed = false;
    bool FWritesRows = false;  // composing inside InternalInsert / InternalPost of the result table
    // While writing rows into a plain result table: the table that takes the composed rows as they are.
    TABSTemporaryTableData* FPlainAppend = nullptr;
    TABSRowBlock FStaged; // composed rows not yet appended to FPlainAppend
    size_t FStagedStride = 0;
    int32_t FStagedRows = 0;
    uint8_t* FRow = nullptr;   // the composed row (a record of the result table)
    void FreeComposedRow() noexcept;
    TABSVariant FValue, FOther;
    // The right rows held in memory (hashed joins): record images in reading order, each followed by
    // its key hash (at FRightHashOffset), and per bucket a contiguous run of (high half of the hash,
    // row number) entries in reading order (bucket b: entries FBucketStart[b] to FBucketStart[b + 1]);
    // rows with a NULL key are in no bucket.
    struct TRightEntry {
        uint32_t tag;
        uint32_t row;
    };
    bool RightRowKeyed(const uint8_t* record) const;
    uint8_t* RightRow(size_t row) const { return FRightBlock.Data() + row * FRightStride; }
    uint64_t& RightRowHash(size_t row) const { return *reinterpret_cast<uint64_t*>(RightRow(row) + FRightHashOffset); }
    // Spreads the keyed right rows over the buckets by their stored hashes; the walking cost (the
    // sum of each row's position in its bucket).
    uint64_t SortRightRowsIntoBuckets();
    uint32_t& BucketStart(size_t b) const { return reinterpret_cast<uint32_t*>(FBucketStart.Data())[b]; }
    TRightEntry& Entry(size_t k) const { return reinterpret_cast<TRightEntry*>(FEntries.Data())[k]; }
    TABSRowBlock FRightBlock; // the right rows
    size_t FRightStride = 0, FRightHashOffset = 0;
    size_t FRightRows = 0;
    TABSRowBlock FBucketStart; // uint32_t per bucket, and one more
    TABSRowBlock FEntries;     // TRightEntry
    size_t FBucketMask = 0;
    bool FRightBuilt = false;
    bool FPlainCompose = false; // every column copies as bytes: the row needs no initialising
    bool FConditionIsPairs = false; // the ON condition only restates the pairs a hashed join compares
    bool FKeysByValue = false;      // one whole-number key is its own hash (see KeyHash)
    bool FIntegerKeys = false;      // ... of integer types on both sides, read without a conversion
    std::vector<bool> FRightMatched;

    // The merged join: each side's rows held as record images, or (an input with BLOB columns) as
    // record ids read again into a record of their own when shown, ordered by the byte keys of their
    // pair values (ABSRowKeys.h); a row with a NULL pair value has no key and pairs with nothing.
    struct TMergeEntry {
        uint32_t keyStart = 0, keyEnd = 0; // in keys
        uint32_t row = 0;
        bool keyed = false;                 // no pair value is NULL
    };
    struct TMergeSide {
        TABSRowBlock images;
        size_t stride = 0, rows = 0;
        std::vector<TABSPageItemID> ids;    // instead of images
        uint8_t* buffer = nullptr;          // the record an id is read into (the cursor's)
        uint8_t* shown = nullptr;           // the cursor's own record, given back at the end
        std::vector<TABSKeyColumn> keyColumns;
        std::string keys;
        std::vector<TMergeEntry> order;
    };
    // Whether the pairs' types allow a key (every pair has a kind); fills both sides' key columns.
    bool MergeableKeys();
    void BuildMergeSides();
    void ReadMergeSide(TInput& in, TABSAO& ao, TMergeSide& side);
    // The keys of a side's rows; false (in byte mode) when a text needs the collation's key.
    bool MakeMergeKeys(TInput& in, TMergeSide& side, bool collated);
    void ShowMergeRow(TInput& in, TMergeSide& side, uint32_t row);
    void GiveBackMergeRecords() noexcept;
    int CompareMergeKeys(const TMergeEntry& a, const TMergeSide& sa, const TMergeEntry& b, const TMergeSide& sb) const;
    void AdvanceMerged();
    bool FMerged = false;
    bool FMergeBuilt = false;
    TMergeSide FMergeLeft, FMergeRight;
    size_t FMergeLeftPos = 0, FMergeRightPos = 0, FRunEnd = 0, FRunPos = 0;
    // Iteration state.
    TPhase FPhase = TPhase::Done;
    bool FInLeftRow = false, FLeftMatched = false, FLeftNeedsNext = false;
    uint32_t FCandidate = 0, FCandidateEnd = 0; // hashed: the entries of the left row's bucket left
    uint64_t FLeftHash = 0;
    size_t FRightPos = 0;       // nested loops and unmatched right rows: right row number
    TABSScanPageHold FLeftScan; // while the left rows are walked
};

// A text read from a record slot carries the slot's size; this keeps only the text (so it fits a
// narrower column). Other values and NULL stay as they are.
void ABSTrimTextToLength(TABSVariant& value);

// Stores a value as the value of BLOB column visibleNo of the record dest composes (its current record
// buffer): bytes made as data (MIMETOBIN, BLOB values) whole, zeros included; other text up to its
// terminator, in the column's character size; other values as their bytes. Requires: value not null.
void ABSWriteBlobValue(TABSCursor& dest, int32_t visibleNo, const TABSVariant& value);

// The ";" list split into trimmed, upper-case names.
void SplitUpperCaseNames(StringView text, TABSStringList& names);

} // namespace brimlow
