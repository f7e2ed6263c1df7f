// INSERT, UPDATE and DELETE. None of them writes records itself: INSERT goes through a table
// component (Insert/Post), so defaults, autoincrement values, constraints and BLOBs are those of the
// dataset and the cursor. UPDATE and DELETE find their rows with SELECT * FROM the table and the
// statement's own WHERE, run as a live view of the table, take the ids of all its rows first, and then
// read each row once into a buffer of a second cursor on the table, whose edit, post and delete store
// it (values written through the component's fields, record locks and constraints the cursor's); an
// UPDATE that writes a BLOB column or takes its values from a row query edits through the component.
// INSERT ... SELECT reads a result that is a copy, so a statement that reads the table it fills sees
// the rows as they were.
//
// Outside a transaction each statement holds the table's ltRW lock (and ltXIRW when it can get it) and
// groups its changes in one batch update of the cursor. Waits between lock tries go through the
// injectable clock.
#include <algorithm>
#include <cstring>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSKeptTables.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "dbengine/query/ABSSession.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldValueCopy.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"
#include "platform/dataset/Field.h"

namespace brimlow {

namespace {
using TT = TTokenType;
using RW = TReservedWord;

const TTokenTypes kNameTypes{TT::tktString, TT::tktQuotedString, TT::tktBracketedString};
const TTokenTypes kTableNameTypes{TT::tktString, TT::tktQuotedString, TT::tktBracketedString, TT::tktReservedWord,
                                  TT::tktParameter};
const char* const kTableExpected = "Table name expected, but '%s' found at line %d, column %d";
const char* const kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";

// Table lock tries of the statements: INSERT asks the lock to wait itself (tries of 40 ms plus a
// random part below 40 ms); UPDATE and DELETE wait 80 ms between single tries, releasing the table
// data meanwhile; an UPDATE attempt that failed on a lock is repeated after 100 ms.
constexpr int32_t kTableLockTries = 1125;
constexpr int32_t kInsertLockDelayMs = 80;
constexpr uint32_t kLockRetrySleepMs = 80;
constexpr int32_t kUpdateAttempts = 15;
constexpr uint32_t kUpdateRetrySleepMs = 100;

bool InTransaction(const TABSCursor& cursor) { return cursor.Session && cursor.Session->InTransaction; }

// The cursor's error codes of a record lock (-12) or table lock (-13) that another session holds.
bool IsLockFailure(const EABSEngineError& e) { return e.ErrorCode() == -12 || e.ErrorCode() == -13; }

TToken MakeToken(TT type, RW word, StringView text, const TToken& at) {
    return TToken{type, word, String(text), nullptr, at.LineNum, at.ColumnNum};
}

// A lexer holding one command of the given tokens, positioned on the first. The tokens share their
// parameter values with the statement's lexer, so the new lexer may outlive it.
std::unique_ptr<TABSLexer> LexerOfTokens(const std::vector<TToken>& tokens) {
    auto lexer = std::make_unique<TABSLexer>(u"", nullptr, true);
    lexer->AddCommand();
    for (const TToken& t : tokens) lexer->AddToken(t);
    lexer->SetCurrentTokenNo(0);
    return lexer;
}

// Takes ltRW on the cursor's table as UPDATE and DELETE do (20223 after every try failed) and with it
// ltXIRW when no other session stands against it (one try, within the same hold of the locks file's
// mutex); the destructor releases what was taken. Requires: the table data is locked.
class TStatementTableLock {
public:
    explicit TStatementTableLock(TABSCursor& cursor) : FCursor(&cursor) {
        for (int32_t attempt = 1;; ++attempt) {
            if (FCursor->LockTableForChange(FHasXIRW)) break;
            if (attempt >= kTableLockTries) RaiseABSError(20223, "Table is locked");
            if (PauseUnlocked()) break;
        }
    }
    ~TStatementTableLock() {
        try {
            FCursor->LockTableData(); // the caller may hold it already, or not
            ScopeGuard unlockData([&] { FCursor->UnlockTableData(); });
            if (FHasXIRW) FCursor->UnlockTable(TABSLockType::ltXIRW, false);
            FCursor->UnlockTable(TABSLockType::ltRW, false);
        } catch (...) {
        }
    }
    TStatementTableLock(const TStatementTableLock&) = delete;
    TStatementTableLock& operator=(const TStatementTableLock&) = delete;
    // The lock is given back through another cursor of the same session on the same table (the
    // one it was taken through is going away).
    void MoveTo(TABSCursor& cursor) { FCursor = &cursor; }

private:
    // The wait between two tries, with the table data released; it tries again after each of its
    // short pauses, holding the table data only for the try. True when a try took the lock.
    bool PauseUnlocked() {
        FCursor->UnlockTableData();
        bool dataLocked = false;
        try {
            const bool taken = ABSPauseUntil(kLockRetrySleepMs, [&] {
                FCursor->LockTableData();
                dataLocked = true;
                if (FCursor->LockTableForChange(FHasXIRW, true)) return true;
                FCursor->UnlockTableData();
                dataLocked = false;
                return false;
            });
            if (!taken) FCursor->LockTableData();
            return taken;
        } catch (...) {
            if (!dataLocked) FCursor->LockTableData();
            throw;
        }
    }

    TABSCursor* FCursor;
    bool FHasXIRW = false;
};

// Runs work inside one batch update of the cursor: ended on success, cancelled (its changes
// discarded) when work raises.
template <typename Work>
void InBatch(TABSCursor& cursor, Work work) {
    cursor.BeginBatchUpdate();
    try {
        work();
    } catch (...) {
        cursor.CancelBatchUpdate();
        throw;
    }
    cursor.EndBatchUpdate();
}

// Ends an edit or insert left open by a failure.
void CancelEditing(TABSTable& table) noexcept {
    try {
        if (table.State() == TDataSetState::dsEdit || table.State() == TDataSetState::dsInsert) table.Cancel();
    } catch (...) {
    }
}

// The live result of a finding SELECT: the rows of the base table itself.
// The dataset of the result opens (and reads its first rows) only when openDataset is set: a statement
// that changes the rows through the result's cursor alone needs none of it.
// With changeLock (UPDATE and DELETE) the statement's ltRW lock is taken on the result's cursor once
// its table is open and before the SELECT runs, unless the session is in a transaction: the SELECT's
// shared lock then only counts within it. The statement so waits once for the table instead of twice
// (first for the shared lock, then for ltRW), and no other session changes the table between the
// finding and the change. The lock is left in changeLock for the statement's first attempt.
TABSTable& FoundRows(TABSSQLSelect& select, bool isRoot, bool& readOnly, StringView tableName, bool openDataset,
                     std::unique_ptr<TStatementTableLock>* changeLock = nullptr) {
    if (!changeLock) {
        select.ExecSQL(isRoot, true, readOnly);
    } else {
        select.BuildTree(true);
        TABSAO* root = select.RootAO();
        if (root && root->IsAOTable() && root->OpenTables()) {
            TABSTable* table = root->ResultDataset();
            TABSCursor* cursor = table ? table->Handle() : nullptr;
            if (cursor && !InTransaction(*cursor)) {
                cursor->LockTableData();
                ScopeGuard unlockData([&] { cursor->UnlockTableData(); });
                try {
                    *changeLock = std::make_unique<TStatementTableLock>(*cursor);
                } catch (const EABSException& e) {
                    // Refused through every try: a lock that bars the SELECT's shared lock too is
                    // reported as the SELECT reports it.
                    if (e.NativeError() != 20223) throw;
                    if (!cursor->LockTable(TABSLockType::ltS, 1, 0, true)) RaiseABSError(20225, "Table is locked");
                    cursor->UnlockTable(TABSLockType::ltS, false);
                    throw;
                }
            }
        }
        select.ExecuteTree(isRoot, true, readOnly);
    }
    TABSTable* source = openDataset                ? select.GetResultDataset()
                        : select.RootAO() != nullptr ? select.RootAO()->ResultDataset()
                                                     : nullptr;
    if (!source || !select.RootAO() || !select.RootAO()->IsAOTable() || !source->Handle())
        RaiseABSError(20361, "The rows to change cannot be read from table '%s' itself", tableName);
    return *source;
}

// The bookmarks of every row of the live result, taken before any row changes: the walk is not
// disturbed by the changes, and the result's view is not rebuilt after each of them.
std::vector<TBookmark> RowsToChange(TABSTable& source) {
    std::vector<TBookmark> rows;
    for (source.First(); !source.Eof(); source.Next()) rows.push_back(source.GetBookmark());
    return rows;
}

// Every row of the live result, read through its cursor before any row changes: visit gets each row's
// record id and record. The walk is not disturbed by the changes, and no dataset buffers are filled on
// the way. The cursor's position and record buffer are as before afterwards.
template <typename Visit>
void WalkRowsToChange(TABSCursor& cursor, Visit&& visit) {
    TABSCursorPositionGuard position(&cursor);
    uint8_t* const saved = cursor.FCurrentRecordBuffer;
    uint8_t* scratch = cursor.AllocateRecordBuffer();
    ScopeGuard restore([&] {
        cursor.FCurrentRecordBuffer = saved;
        cursor.FreeRecordBuffer(scratch);
    });
    cursor.FCurrentRecordBuffer = scratch;
    cursor.InternalFirst();
    for (;;) {
        switch (cursor.GetRecordBuffer(TABSGetRecordMode::grmNext)) {
        case TABSGetRecordResult::grrOK: visit(cursor.CurrentRecordID, scratch); break;
        case TABSGetRecordResult::grrBOF:
        case TABSGetRecordResult::grrEOF: return;
        default: RaiseABSError(10026, "Cannot retrieve record");
        }
    }
}

// The rows of the live result straight from the index range its WHERE chooses, in record-id order
// (the order of the walk of a result in no index's order), without a record bitmap: false when the
// result is not such a view (WalkRowsToChange reads it then).
bool RowsFromIndexRange(TABSCursor& cursor, std::vector<TABSPageItemID>& ids, std::vector<uint8_t>* records) {
    auto* local = dynamic_cast<TABSLocalCursor*>(&cursor);
    return local && local->TableData() && local->TableData()->CollectViewRecords(local, ids, records);
}

// The record ids of every row of the live result (as WalkRowsToChange reads them).
std::vector<TABSPageItemID> RecordIDsToChange(TABSCursor& cursor) {
    std::vector<TABSPageItemID> ids;
    if (RowsFromIndexRange(cursor, ids, nullptr)) return ids;
    WalkRowsToChange(cursor, [&](TABSPageItemID id, const uint8_t*) { ids.push_back(id); });
    return ids;
}

// The disk table data of a statement that may change the rows source found from the records its walk
// read (and DELETE remove them all at once, TABSDiskTableData::DeleteRecords): a disk table without
// BLOB columns that no other process writes, read by target's cursor with the same record layout.
TABSDiskTableData* ChangesFromWalk(TABSCursor& source, TABSCursor& target) {
    auto* cursor = dynamic_cast<TABSLocalCursor*>(&target);
    if (!cursor || !cursor->IsDiskTable() || (cursor->Session && cursor->Session->MultiUser)) return nullptr;
    auto* data = dynamic_cast<TABSDiskTableData*>(cursor->TableData());
    if (!data || !data->FieldManager() || data->FieldManager()->BlobFieldsPresent()) return nullptr;
    if (source.FRecordSize != target.FRecordSize) return nullptr;
    return data;
}

// The record ids and the records of every row of the live result, read through its cursor before any
// row changes (as WalkRowsToChange reads them), in the walk's order or in page order: records holds
// cursor.FRecordSize bytes per row.
void RowsAndRecordsToChange(TABSCursor& cursor, bool pageOrder, std::vector<TABSPageItemID>& ids,
                            std::vector<uint8_t>& records) {
    const size_t size = static_cast<size_t>(cursor.FRecordSize);
    if (RowsFromIndexRange(cursor, ids, &records)) return; // in record-id order, which is page order
    std::vector<TABSPageItemID> found;
    std::vector<uint8_t> read;
    WalkRowsToChange(cursor, [&](TABSPageItemID id, const uint8_t* record) {
        found.push_back(id);
        read.insert(read.end(), record, record + size);
    });
    if (!pageOrder) {
        ids.swap(found);
        records.swap(read);
        return;
    }
    std::vector<uint32_t> order(found.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return found[a].PageNo != found[b].PageNo ? found[a].PageNo < found[b].PageNo
                                                  : found[a].PageItemNo < found[b].PageItemNo;
    });
    ids.clear();
    records.clear();
    ids.reserve(found.size());
    records.reserve(read.size());
    for (uint32_t i : order) {
        ids.push_back(found[i]);
        records.insert(records.end(), read.begin() + static_cast<std::ptrdiff_t>(i * size),
                       read.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
    }
}

// A record of a cursor changed in place: the record as stored (Old) and the one being changed (New),
// both the cursor's own buffers. The cursor's record pointers are put back when it goes.
class TRecordInPlace {
public:
    explicit TRecordInPlace(TABSCursor& cursor)
        : FCursor(cursor), FSavedCurrent(cursor.FCurrentRecordBuffer), FSavedEdit(cursor.FEditRecordBuffer),
          New(cursor.AllocateRecordBuffer()), Old(cursor.AllocateRecordBuffer()) {}
    ~TRecordInPlace() {
        FCursor.FCurrentRecordBuffer = FSavedCurrent;
        FCursor.FEditRecordBuffer = FSavedEdit;
        FCursor.FreeRecordBuffer(New);
        FCursor.FreeRecordBuffer(Old);
    }
    TRecordInPlace(const TRecordInPlace&) = delete;
    TRecordInPlace& operator=(const TRecordInPlace&) = delete;

    // Reads record id into New as the dataset reads its current record (its id in the bookmark
    // place), and makes it the cursor's current record.
    void Read(const TABSPageItemID& id) {
        FCursor.CurrentRecordID = id;
        FCursor.FirstPosition = FCursor.LastPosition = false;
        FCursor.FCurrentRecordBuffer = New;
        if (FCursor.GetRecordBuffer(TABSGetRecordMode::grmCurrent) != TABSGetRecordResult::grrOK)
            RaiseABSError(10026, "Cannot retrieve record");
        MarkBookmark(id);
    }
    // The same with the record's values as a walk of the table has just read them (record: the
    // cursor's record size), instead of reading it again.
    void Take(const TABSPageItemID& id, const uint8_t* record) {
        FCursor.CurrentRecordID = id;
        FCursor.FirstPosition = FCursor.LastPosition = false;
        FCursor.FCurrentRecordBuffer = New;
        std::memcpy(New, record, static_cast<size_t>(FCursor.FRecordSize));
        MarkBookmark(id);
    }
    void MarkBookmark(const TABSPageItemID& id) {
        StoreLE<int32_t>(New + FCursor.FBookmarkOffset, id.PageNo);
        StoreLE<uint16_t>(New + FCursor.FBookmarkOffset + 4, id.PageItemNo);
        New[FCursor.FBookmarkOffset + kABSBookmarkSize] = 0;
    }
    // Keeps a copy of New as the record the change starts from.
    void KeepOld() {
        std::memcpy(Old, New, static_cast<size_t>(FCursor.FRecordSize));
        FCursor.FEditRecordBuffer = Old;
    }

private:
    TABSCursor& FCursor;
    uint8_t* const FSavedCurrent;
    uint8_t* const FSavedEdit;

public:
    uint8_t* New;
    uint8_t* Old;
};

// The SET values of an UPDATE written straight into a record buffer of the target's cursor, without
// the target's field objects, where that stores what the field would: every SET column is a plain
// integer or double column with no validation event, and each row's value is a non-null number the
// column holds exactly (an integer within the column's range; a double, or an integer of at most 32
// bits, for a double column). Write returns false for a row where that does not hold; the caller then
// puts the row back as it was and writes it through the fields, whose conversions and errors apply.
class TDirectSetValues {
public:
    TDirectSetValues(TABSCursor& cursor, const std::vector<TField*>& fields,
                     const std::vector<std::unique_ptr<TABSExpression>>& values, TDataSet& target)
        : FCursor(cursor), FValues(values) {
        using A = TABSAdvancedFieldType;
        for (TField* field : fields) {
            const int32_t visible = field->FieldNo() - 1;
            if (field->FieldKind != TFieldKind::fkData || field->OnValidate || field->OnChange || visible < 0 ||
                visible >= cursor.VisibleFieldDefs.Count())
                return;
            const int32_t physical = cursor.VisibleFieldDefs.GetFieldDef(visible)->FieldNoReference;
            if (physical < 0 || physical >= cursor.FieldDefs.Count()) return;
            const TABSFieldDef* def = cursor.FieldDefs.GetFieldDef(physical);
            TColumn column{physical, def->MemoryOffset, def->MemoryDataSize, 0, 0, false};
            switch (def->AdvancedFieldType) {
            case A::aftShortint: column.Lo = INT8_MIN; column.Hi = INT8_MAX; break;
            case A::aftByte: column.Lo = 0; column.Hi = UINT8_MAX; break;
            case A::aftSmallint: column.Lo = INT16_MIN; column.Hi = INT16_MAX; break;
            case A::aftWord: column.Lo = 0; column.Hi = UINT16_MAX; break;
            case A::aftInteger: column.Lo = INT32_MIN; column.Hi = INT32_MAX; break;
            case A::aftCardinal: column.Lo = 0; column.Hi = UINT32_MAX; break;
            case A::aftLargeint: column.Lo = INT64_MIN; column.Hi = INT64_MAX; break;
            case A::aftDouble: column.IsDouble = true; break;
            default: return;
            }
            const int32_t width = column.IsDouble ? 8 : column.Hi == INT64_MAX ? 8 : column.Hi > UINT16_MAX ? 4
                                                                              : column.Hi > UINT8_MAX ? 2 : 1;
            if (column.Size != width || column.Offset < 0 || column.Offset + column.Size > cursor.FRecordSize) return;
            if (auto* integer = dynamic_cast<const TIntegerKindField*>(field)) {
                column.Lo = std::max(column.Lo, integer->MinValue());
                column.Hi = std::min(column.Hi, integer->MaxValue());
            } else if (!column.IsDouble) {
                return;
            }
            FColumns.push_back(column);
        }
        // A row whose required column is null is refused by the fields' own check.
        for (int32_t i = 0; i < target.FieldCount(); ++i) {
            const TField* f = target.Fields()[i];
            if (!f->Required || f->ReadOnly || f->FieldKind != TFieldKind::fkData) continue;
            const int32_t visible = f->FieldNo() - 1;
            if (visible < 0 || visible >= cursor.VisibleFieldDefs.Count()) return;
            FRequired.push_back(cursor.VisibleFieldDefs.GetFieldDef(visible)->FieldNoReference);
        }
        FUsable = FColumns.size() == fields.size() && FColumns.size() == values.size();
    }

    bool Usable() const { return FUsable; }

    // Evaluates the values for the row in record (the cursor's current record buffer) and stores them
    // there, each value seeing the columns set before it.
    bool Write(uint8_t* record) {
        using B = TABSBaseFieldType;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const TColumn& c = FColumns[i];
            FCursor.FCurrentRecordBuffer = record;
            const TABSVariant* v = FValues[i]->GetValue(true);
            if (!v || v->IsNull()) return false;
            const B t = v->DataType();
            const bool isInteger = t >= B::bftSignedInt8 && t <= B::bftUnsignedInt32;
            uint8_t* slot = record + c.Offset;
            if (c.IsDouble) {
                if (t == B::bftDouble) StoreLE<double>(slot, v->AsDouble());
                else if (isInteger && t != B::bftSignedInt64) StoreLE<double>(slot, static_cast<double>(v->AsInt64()));
                else return false;
            } else {
                if (!isInteger) return false;
                // The common widths read from the value's bytes; the others through the general read.
                const int64_t x = t == B::bftSignedInt32 && v->DataSize() >= 4 && v->pData()
                                      ? LoadLE<int32_t>(v->pData())
                                  : t == B::bftSignedInt64 && v->DataSize() >= 8 && v->pData()
                                      ? LoadLE<int64_t>(v->pData())
                                      : v->AsInt64();
                if (x < c.Lo || x > c.Hi) return false;
                switch (c.Size) {
                case 1: slot[0] = static_cast<uint8_t>(x); break;
                case 2: StoreLE<uint16_t>(slot, static_cast<uint16_t>(x)); break;
                case 4: StoreLE<uint32_t>(slot, static_cast<uint32_t>(x)); break;
                default: StoreLE<int64_t>(slot, x); break;
                }
            }
            ABSSetBit(false, c.Physical, record);
        }
        for (int32_t physical : FRequired)
            if (ABSGetBit(physical, record)) return false;
        return true;
    }

private:
    struct TColumn {
        int32_t Physical; // field number in the cursor's record
        int32_t Offset;
        int32_t Size;
        int64_t Lo;
        int64_t Hi;
        bool IsDouble;
    };
    TABSCursor& FCursor;
    const std::vector<std::unique_ptr<TABSExpression>>& FValues;
    std::vector<TColumn> FColumns;
    std::vector<int32_t> FRequired;
    bool FUsable = false;
};

// While it lives, tells the cursor that the rows it changes were just read by the statement, which
// holds the table data and places the cursor itself: a delete's look for the neighbouring record is
// skipped, and unless other processes may write the file, so are the stored-record checks (nothing
// can have changed the row meanwhile).
class TRowsJustRead {
public:
    explicit TRowsJustRead(TABSCursor& cursor) : FCursor(cursor) {
        FCursor.FChangesRowsJustRead = !(cursor.Session && cursor.Session->MultiUser);
        FCursor.FStatementPlacesCursor = true;
    }
    ~TRowsJustRead() {
        FCursor.FChangesRowsJustRead = false;
        FCursor.FStatementPlacesCursor = false;
    }
    TRowsJustRead(const TRowsJustRead&) = delete;
    TRowsJustRead& operator=(const TRowsJustRead&) = delete;

private:
    TABSCursor& FCursor;
};

// Ends an edit of the cursor left open by a failure (releases its record lock).
void CancelInPlaceEdit(TABSCursor& cursor) noexcept {
    try {
        cursor.InternalCancel(false);
    } catch (...) {
    }
}

// Whether the expression tree runs a query (which may read the rows the statement changes).
bool RunsQuery(const TABSExprNode* node) {
    if (!node) return false;
    if (dynamic_cast<const TABSExprNodeSubquery*>(node)) return true;
    for (const auto& child : node->Children)
        if (RunsQuery(child.get())) return true;
    return false;
}

// The checks of a changed row's columns (NOT NULL, CHECK) that the post of the row makes before
// it is stored, failing as that post fails (-8); its keys are checked where they change.
void CheckColumnConstraints(TABSCursor& cursor, TABSTableData& data, TABSPageItemID id, const uint8_t* changed,
                            const uint8_t* stored) {
    if (!data.ConstraintManager()) return;
    try {
        (void)data.ConstraintManager()->CheckConstraints(cursor.Session ? cursor.Session->SessionID : 0, changed,
                                                         stored, false, id, true, false);
    } catch (const std::exception& e) {
        throw EABSEngineError(-8, ExceptionMessage(e), std::current_exception());
    }
}

// Whether INSERT ... SELECT may store its rows through the target's cursor (InsertRowsInPlace): a
// table it may change whose filled columns hold no BLOBs (those are written through BLOB streams).
bool CanInsertInPlace(TABSTable& target, const std::vector<int32_t>& into) {
    if (!target.CanModify() || !target.Handle()) return false;
    for (int32_t i : into)
        if (target.Fields()[i]->IsBlob()) return false;
    return true;
}

// How a result column reaches its target column. Where both hold the same fixed-size type, or the
// same kind of text and the target's slot is as long, the bytes are copied from record buffer to record
// buffer (a text up to its terminator, the rest of the slot zero): what the value's conversion to the
// same type would store. Any other pair goes through a value converted to the target's type.
struct TColumnCopy {
    int32_t SourceField = -1; // physical field numbers
    int32_t TargetField = -1;
    int32_t SourceOffset = 0;
    int32_t TargetOffset = 0;
    int32_t SourceSize = 0;
    int32_t TargetSize = 0;
    int32_t TextUnit = 0; // 1 or 2 for a text, 0 for a fixed-size value
    bool Direct = false;
};

TColumnCopy PlanColumnCopy(const TABSCursor& source, int32_t column, const TABSCursor& target, int32_t into) {
    using B = TABSBaseFieldType;
    TColumnCopy copy;
    if (column < 0 || column >= source.VisibleFieldDefs.Count() || into < 0 || into >= target.VisibleFieldDefs.Count())
        return copy;
    copy.SourceField = source.VisibleFieldDefs.GetFieldDef(column)->FieldNoReference;
    copy.TargetField = target.VisibleFieldDefs.GetFieldDef(into)->FieldNoReference;
    if (copy.SourceField < 0 || copy.SourceField >= source.FieldDefs.Count() || copy.TargetField < 0 ||
        copy.TargetField >= target.FieldDefs.Count())
        return copy;
    const TABSFieldDef& from = *source.FieldDefs.GetFieldDef(copy.SourceField);
    const TABSFieldDef& to = *target.FieldDefs.GetFieldDef(copy.TargetField);
    copy.SourceOffset = from.MemoryOffset;
    copy.TargetOffset = to.MemoryOffset;
    copy.SourceSize = from.MemoryDataSize;
    copy.TargetSize = to.MemoryDataSize;
    if (from.BaseFieldType != to.BaseFieldType || copy.SourceSize <= 0) return copy;
    switch (to.BaseFieldType) {
    case B::bftSignedInt8: case B::bftSignedInt16: case B::bftSignedInt32: case B::bftSignedInt64:
    case B::bftUnsignedInt8: case B::bftUnsignedInt16: case B::bftUnsignedInt32: case B::bftSingle:
    case B::bftDouble: case B::bftExtended: case B::bftDate: case B::bftTime: case B::bftDateTime:
    case B::bftLogical: case B::bftCurrency:
        copy.Direct = copy.SourceSize == copy.TargetSize;
        break;
    case B::bftChar: case B::bftVarchar:
        copy.TextUnit = 1;
        copy.Direct = copy.SourceSize <= copy.TargetSize;
        break;
    case B::bftWideChar: case B::bftWideVarchar:
        copy.TextUnit = 2;
        copy.Direct = copy.SourceSize <= copy.TargetSize && copy.SourceSize % 2 == 0;
        break;
    default: break;
    }
    return copy;
}

// Copies a column planned Direct from the source's record buffer into the target's.
void CopyColumn(const TColumnCopy& c, const uint8_t* from, uint8_t* to) {
    const bool null = ABSGetBit(c.SourceField, from);
    uint8_t& flags = to[c.TargetField / 8];
    const auto mask = static_cast<uint8_t>(1u << (c.TargetField % 8));
    flags = null ? static_cast<uint8_t>(flags | mask) : static_cast<uint8_t>(flags & ~mask);
    if (null) return;
    const uint8_t* value = from + c.SourceOffset;
    uint8_t* slot = to + c.TargetOffset;
    if (c.TextUnit == 0) {
        switch (c.SourceSize) { // the usual sizes copied without a call
        case 4: std::memcpy(slot, value, 4); break;
        case 8: std::memcpy(slot, value, 8); break;
        default: std::memcpy(slot, value, static_cast<size_t>(c.SourceSize)); break;
        }
        return;
    }
    // The text up to its terminator (or the whole source slot when it has none).
    int32_t length = 0;
    if (c.TextUnit == 1) {
        const void* end = std::memchr(value, 0, static_cast<size_t>(c.SourceSize));
        length = end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - value) : c.SourceSize;
    } else {
        while (length + 1 < c.SourceSize && (value[length] != 0 || value[length + 1] != 0)) length += 2;
        if (length + 1 >= c.SourceSize) length = c.SourceSize;
    }
    std::memcpy(slot, value, static_cast<size_t>(length));
    std::memset(slot + length, 0, static_cast<size_t>(c.TargetSize - length));
}

// The rows of an INSERT's source, one after another. Where the source's cursor reads a table without
// BLOB fields (whose values may own memory behind their record bytes), the records come from its table
// data a block at a time (ReadFollowingRecords), each copied into a buffer the cursor shows while it
// is current: no dataset step per row. Otherwise they come through the dataset.
class TSourceRows {
public:
    explicit TSourceRows(TABSTable& source) : FSource(source) {
        auto* cursor = dynamic_cast<TABSLocalCursor*>(source.Handle());
        TABSTableData* data = cursor ? cursor->TableData() : nullptr;
        if (!data || !data->FieldManager() || data->FieldManager()->BlobFieldsPresent() || cursor->FRecordBufferSize <= 0)
            return;
        FCursor = cursor;
        FData = data;
        FStride = (static_cast<size_t>(cursor->FRecordBufferSize) + 7) / 8 * 8;
        FShown = cursor->FCurrentRecordBuffer;
        FRow = cursor->AllocateRecordBuffer();
        cursor->FCurrentRecordBuffer = FRow;
    }
    ~TSourceRows() {
        if (!FCursor) return;
        FCursor->FCurrentRecordBuffer = FShown;
        FCursor->FreeRecordBuffer(FRow);
    }
    TSourceRows(const TSourceRows&) = delete;
    TSourceRows& operator=(const TSourceRows&) = delete;

    // Moves to the first row, then to the next; false past the last.
    bool Next() {
        if (!FCursor) {
            if (FStarted) FSource.Next();
            else FSource.First();
            FStarted = true;
            return !FSource.Eof();
        }
        if (!FStarted) {
            FCursor->InternalFirst();
            FStarted = true;
        }
        if (++FPos >= FCount) {
            if (FEnded) return false;
            FRows.resize(FStride * kBlock);
            FIDs.resize(kBlock);
            // A step of the cursor's view starts from the record its current buffer holds: the last one.
            FCount = FData->ReadFollowingRecords(FCursor, FRows.data(), FStride, kBlock, FIDs.data());
            FEnded = FCount < kBlock;
            FPos = 0;
            if (FCount == 0) return false;
        }
        std::memcpy(FRow, FRows.data() + static_cast<size_t>(FPos) * FStride, static_cast<size_t>(FCursor->FRecordBufferSize));
        FCursor->CurrentRecordID = FIDs[static_cast<size_t>(FPos)];
        return true;
    }
    // The current row's record buffer (the source cursor's layout).
    const uint8_t* Record() { return FCursor ? FRow : FSource.GetActiveRecordBuffer(); }
    // The value of result column column of the current row.
    void Value(TABSVariant& value, int32_t column) {
        if (FCursor) FCursor->GetFieldValue(value, column, false);
        else FSource.GetFieldValue(value, column, false);
    }

private:
    static constexpr int32_t kBlock = 256;
    TABSTable& FSource;
    TABSLocalCursor* FCursor = nullptr;
    TABSTableData* FData = nullptr;
    size_t FStride = 0;
    uint8_t* FShown = nullptr;
    uint8_t* FRow = nullptr;
    std::vector<uint8_t> FRows;
    std::vector<TABSPageItemID> FIDs;
    int32_t FCount = 0;
    int32_t FPos = 0;
    bool FStarted = false;
    bool FEnded = false;
};

// Stores each row of source as a new record of target, result column i going to target column
// into[i]. The record starts as the dataset's insert starts it (blank, then the columns' defaults),
// takes the values as the dataset's SetFieldValue gives them (or their bytes, TColumnCopy), is checked
// for required columns and is posted by the cursor (autoincrement values, constraints, indexes): the
// insert and post of the dataset without its states, events and the re-read of every row it posted.
// The ids of the new records go to inserted when it is given.
int64_t InsertRowsInPlace(TABSTable& source, TABSTable& target, const std::vector<int32_t>& into,
                          std::vector<TBookmark>* inserted) {
    TABSCursor& cursor = *target.Handle();
    std::vector<TColumnCopy> columns;
    bool anyDirect = false;
    for (size_t i = 0; i < into.size(); ++i) {
        columns.push_back(source.Handle() ? PlanColumnCopy(*source.Handle(), static_cast<int32_t>(i), cursor, into[i])
                                          : TColumnCopy{});
        anyDirect = anyDirect || columns.back().Direct;
    }
    uint8_t* const savedCurrent = cursor.FCurrentRecordBuffer;
    uint8_t* const savedEdit = cursor.FEditRecordBuffer;
    uint8_t* record = cursor.AllocateRecordBuffer();
    ScopeGuard restore([&] {
        cursor.FCurrentRecordBuffer = savedCurrent;
        cursor.FEditRecordBuffer = savedEdit;
        cursor.FreeRecordBuffer(record);
    });
    cursor.FEditRecordBuffer = nullptr;
    int64_t rows = 0;
    TABSVariant value;
    TSourceRows sourceRows(source);
    // Made once: a call wrapper made per row would allocate per row.
    const std::function<void()> writeRow = [&] {
        const uint8_t* from = anyDirect ? sourceRows.Record() : nullptr;
        for (size_t i = 0; i < into.size(); ++i) {
            if (from && columns[i].Direct) {
                CopyColumn(columns[i], from, record);
                continue;
            }
            sourceRows.Value(value, static_cast<int32_t>(i));
            ABSTrimTextToLength(value);
            cursor.SetFieldValue(value, into[i], false, record);
        }
    };
    while (sourceRows.Next()) {
        cursor.InternalInitRecord(record, true);
        target.WriteFieldsOf(record, writeRow);
        cursor.FCurrentRecordBuffer = record;
        cursor.InternalPost(true);
        CheckEngineError(cursor);
        if (inserted) {
            TBookmark bookmark(kABSBookmarkSize + 1, 0);
            StoreLE<int32_t>(bookmark.data(), cursor.CurrentRecordID.PageNo);
            StoreLE<uint16_t>(bookmark.data() + 4, cursor.CurrentRecordID.PageItemNo);
            inserted->push_back(std::move(bookmark));
        }
        ++rows;
    }
    return rows;
}

// The table data of target when INSERT ... SELECT may store every row first and build target's
// indexes afterwards from all of them (TABSTableData::DeferIndexEntries): target is an empty disk
// table that no other process writes, and the statement runs outside a transaction, so its batch
// holds all its changes and a failure (a duplicate key found by the build) discards them.
TABSTableData* BulkFillable(TABSTable& target) {
    auto* cursor = dynamic_cast<TABSLocalCursor*>(target.Handle());
    if (!cursor || !cursor->IsDiskTable() || InTransaction(*cursor) || (cursor->Session && cursor->Session->MultiUser))
        return nullptr;
    TABSTableData* data = cursor->TableData();
    if (!data || !data->RecordManager() || !data->IndexManager() || data->RecordManager()->RecordCount() != 0)
        return nullptr;
    return data;
}

// InsertRowsInPlace into an empty table whose index entries wait in memory and are written when all
// rows are stored: one sorted build per index instead of a search and an insert per row and index. A
// key found twice in a unique index fails the statement as the post of that row would have.
int64_t InsertRowsThenIndexes(TABSTable& source, TABSTable& target, const std::vector<int32_t>& into,
                              TABSTableData& data) {
    // A result holds at most the rows of the table it reads: the entries' memory is taken once.
    auto* sourceCursor = dynamic_cast<TABSLocalCursor*>(source.Handle());
    TABSTableData* sourceData = sourceCursor ? sourceCursor->TableData() : nullptr;
    data.DeferIndexEntries(sourceData && sourceData->RecordManager() ? sourceData->RecordManager()->RecordCount() : 0);
    ScopeGuard stop([&] {
        try {
            data.StopDeferringIndexEntries();
        } catch (...) {
        }
    });
    try {
        const int64_t rows = InsertRowsInPlace(source, target, into, nullptr);
        data.BuildDeferredIndexEntries(target.Handle());
        return rows;
    } catch (const EABSException& e) {
        if (e.NativeError() != 30319 && e.NativeError() != 30320) throw;
        throw EABSEngineError(-8, ExceptionMessage(e), std::current_exception());
    }
}

// A second component on the table a live result reads, through which the rows are changed, opened
// without reading any of them: the rows are reached through its cursor (TRecordInPlace); a statement
// that moves the table itself to its rows lets it browse them again first (SetBrowsesNoRows(false)).
std::unique_ptr<TABSTable> TargetFor(TABSTable& source) {
    auto target = std::make_unique<TABSTable>();
    target->SetDatabaseName(source.DatabaseName());
    target->SetSessionName(source.SessionName());
    target->SetTableName(source.TableName());
    target->SetInMemory(source.InMemory());
    target->SetBrowsesNoRows(true);
    target->Open();
    return target;
}
} // namespace

// --- storing values ----------------------------------------------------------------------------------------

void AssignValueToField(const TABSVariant* value, TField* field) {
    if (!value) RaiseABSError(30359, "Value is Null");
    if (value->IsNull()) {
        field->Clear();
        return;
    }
    switch (field->DataType()) {
    // Through 64 bits, so that a value the field cannot hold is refused by its range check rather
    // than cut to 32 bits.
    case TFieldType::ftInteger: field->SetAsLargeInt(value->AsInt64()); break;
    case TFieldType::ftDate: field->SetAsDateTime(value->AsTDate()); break;
    case TFieldType::ftTime: field->SetAsDateTime(value->AsTTime()); break;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: field->SetAsDateTime(value->AsTDateTime()); break;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        if (auto* blob = dynamic_cast<TBlobField*>(field); blob && !value->IsWideStringDataType()) {
            // Binary BLOBs take bytes as they are, not through a text conversion that would change or
            // refuse them. Byte data (MIMETOBIN, BLOB parameters and columns) is stored whole, zeros
            // included; an 8-bit text up to its terminator (a text read from a record fills its column's
            // width with zeros).
            if (value->IsStringDataType() && !value->IsByteData()) blob->SetAsBytes(value->AsAnsiString());
            else
                blob->SetAsBytes(std::string_view(reinterpret_cast<const char*>(value->pData()),
                                                  static_cast<size_t>(value->DataSize())));
            break;
        }
        [[fallthrough]];
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftWideMemo:
        if (value->IsStringDataType()) {
            field->SetAsString(value->AsWideString());
        } else if (auto* blob = dynamic_cast<TBlobField*>(field)) {
            // Bytes (MIMETOBIN) are stored as they are, not through a text conversion.
            blob->SetAsBytes(std::string_view(reinterpret_cast<const char*>(value->pData()),
                                              static_cast<size_t>(value->DataSize())));
        } else {
            field->SetAsVariant(value->AsVariant());
        }
        break;
    case TFieldType::ftLargeint: field->SetAsLargeInt(value->AsInt64()); break;
    case TFieldType::ftString:
    case TFieldType::ftWideString:
        // A UTF-16 text is stored as the text it is, without a variant made and copied on the way.
        if (value->IsWideStringDataType()) field->SetAsString(value->AsWideString());
        else field->SetAsVariant(value->AsVariant());
        break;
    default: field->SetAsVariant(value->AsVariant()); break;
    }
}

// --- INSERT ------------------------------------------------------------------------------------------------

TABSSQLInsert::~TABSSQLInsert() = default;

void TABSSQLInsert::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30204, "Blank SQL command");
    if (!ReadNextToken()) RaiseABSError(30205, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    if (!IsReservedWord(Token, RW::rwINTO)) RaiseTokenExpected(30206, u"INTO");
    ReadNextTokenChecked(kTableNameTypes, 30207, kTableExpected);
    if (IsReservedWord(Token, RW::rwMEMORY)) {
        IntoMemory = true;
        ReadNextTokenChecked(kTableNameTypes, 30208, kTableExpected);
    }
    const bool fromParameter = Token.TokenType == TT::tktParameter;
    const int32_t commandNo = LLex->CurrentCommandNo();
    TableName = TokenName();
    // Whether the rows the SELECT reads could be the rows this statement inserts.
    auto judgeSource = [this, fromParameter, commandNo] {
        if (fromParameter) return;
        const TSQLCommand& command = LLex->Command(commandNo);
        int32_t named = 0;
        bool parameter = false;
        TToken t;
        for (int32_t k = 0; k < command.NumTokens(); ++k) {
            command.GetToken(k, t);
            named += AsciiCompareText(t.Text, TableName) == 0 ? 1 : 0;
            parameter = parameter || t.TokenType == TT::tktParameter;
        }
        FSelectMayReadTarget = parameter || named != 1;
    };
    if (TableName.empty()) RaiseAtToken(30207, kTableExpected);
    if (!ReadNextToken()) RaiseABSError(30209, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    if (Token.TokenType == TT::tktDot) {
        // A parameter names a table of the query's own database, never a database file.
        if (fromParameter || IntoMemory) RaiseAtToken(30493, kTableExpected);
        DatabaseFileName = TableName;
        ReadNextTokenChecked(kNameTypes | TTokenTypes{TT::tktParameter}, 30493, kTableExpected);
        TableName = TokenName();
        ReadNextToken();
    }
    if (IsReservedWord(Token, RW::rwPASSWORD)) {
        ReadNextTokenChecked({TT::tktQuotedString, TT::tktParameter}, 30210,
                             "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
        Password = TokenName();
        if (!ReadNextToken()) RaiseABSError(30211, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    }
    if (Token.TokenType == TT::tktLeftParenthesis) {
        TToken next;
        LLex->LookNextToken(next);
        if (!IsReservedWord(next, RW::rwSELECT)) {
            while (true) {
                ReadNextToken();
                if (!(kNameTypes | TTokenTypes{TT::tktReservedWord}).Contains(Token.TokenType))
                    RaiseAtToken(2156, "Field name expected, but '%s' found at line %d, column %d");
                FieldNames.push_back(Token.Text);
                ReadNextTokenChecked({TT::tktRightParenthesis, TT::tktComma}, 30212,
                                     "')' or ',' symbol expected, but '%s' found at line %d, column %d");
                if (Token.TokenType == TT::tktRightParenthesis) {
                    if (!ReadNextToken()) RaiseABSError(30213, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
                    break;
                }
            }
        } else {
            ReadNextToken();
            InternalSelecter = std::make_unique<TABSSQLUnion>(*LLex, LQuery);
            InternalSelecter->Parse();
            ReadCurrentToken();
            if (Token.TokenType != TT::tktRightParenthesis)
                RaiseABSError(20256, "Missing symbol ')' at line %d, column %d", Token.LineNum, Token.ColumnNum);
            ReadNextToken();
            RefuseTrailingTokens();
            judgeSource();
            return;
        }
    }
    if (IsReservedWord(Token, RW::rwVALUES)) {
        ReadNextTokenChecked({TT::tktLeftParenthesis}, 30214, "'(' symbol expected, but '%s' found at line %d, column %d");
        while (Token.TokenType == TT::tktLeftParenthesis) {
            std::vector<std::unique_ptr<TABSExpression>>& row = FieldValues.emplace_back();
            // A row has as many values as the row before it, or as the columns named.
            row.reserve(FieldValues.size() > 1 ? FieldValues.front().size() : std::max<size_t>(FieldNames.size(), 8));
            while (true) {
                if (!ReadNextToken()) RaiseABSError(30203, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
                auto value = std::make_unique<TABSExpression>();
                value->LDataset = LQuery;
                const int32_t first = LLex->GetCurrentTokenNo();
                std::shared_ptr<const TABSVariant> parameter = Token.TokenType == TT::tktParameter ? Token.ParamValue : nullptr;
                value->ParseForValueExpression(*LLex);
                if (parameter && LLex->GetCurrentTokenNo() == first + 1 &&
                    dynamic_cast<TABSExprNodeConst*>(value->Root()))
                    FParameterValues.push_back({FieldValues.size() - 1, row.size(), parameter, parameter->DataType(),
                                                parameter->IsNull()});
                ReadCurrentToken();
                if (value->IsEmpty())
                    throw EABSException(30357, "Error parsing parameter '%s' at line %d, column %d", Token.Text,
                                        Token.LineNum, Token.ColumnNum);
                row.push_back(std::move(value));
                if (Token.TokenType == TT::tktRightParenthesis) break;
                // Values are separated by commas only: any other token would silently drop a value.
                if (Token.TokenType != TT::tktComma)
                    RaiseAtToken(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
            }
            ReadNextToken();
            if (Token.TokenType != TT::tktComma) break;
            ReadNextToken();
        }
        if (!FieldNames.empty() && !FieldValues.empty() && FieldNames.size() != FieldValues.front().size())
            throw EABSException(20259,
                                "Number of field names does not equal the number of field values: %d <> %d. Found at "
                                "line %d, column %d",
                                static_cast<int32_t>(FieldNames.size()), static_cast<int32_t>(FieldValues.front().size()),
                                Token.LineNum, Token.ColumnNum);
        // The parsed statement can run again when no parameter is read but as a value of its own.
        const TSQLCommand& command = LLex->Command(commandNo);
        size_t parameters = 0;
        for (int32_t k = 0; k < command.NumTokens(); ++k) parameters += command.TokenType(k) == TT::tktParameter ? 1 : 0;
        FRunsAgain = parameters == FParameterValues.size();
        return;
    }
    if (Token.TokenType != TT::tktNone && Token.TokenType != TT::tktLeftParenthesis &&
        Token.TokenType != TT::tktRightParenthesis && !IsReservedWord(Token, RW::rwSELECT))
        RaiseABSError(30213, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    if (Token.TokenType == TT::tktLeftParenthesis) ReadNextToken();
    if (IsReservedWord(Token, RW::rwSELECT)) {
        InternalSelecter = std::make_unique<TABSSQLUnion>(*LLex, LQuery);
        InternalSelecter->Parse();
        ReadCurrentToken();
        if (Token.TokenType == TT::tktRightParenthesis) ReadNextToken();
        RefuseTrailingTokens();
        judgeSource();
    }
}

bool TABSSQLInsert::ReadyToRunAgain() {
    if (!FRunsAgain) return false;
    for (const TParameterValue& p : FParameterValues)
        if (p.Source->DataType() != p.Type || p.Source->IsNull() != p.Null) return false;
    for (const TParameterValue& p : FParameterValues) {
        // A NULL of the same type reads as the parse made it.
        if (p.Null) continue;
        auto& constant = static_cast<TABSExprNodeConst&>(*FieldValues[p.Row][p.Column]->Root());
        constant.Value.Assign(*p.Source, true);
    }
    return true;
}

void TABSSQLInsert::RefuseTrailingTokens() {
    // Tokens left after the query would otherwise be dropped without a word.
    if (ReadCurrentToken())
        throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d", Token.Text,
                            Token.LineNum, Token.ColumnNum);
}

void TABSSQLInsert::ExecSQL(bool isRoot, bool /*requestLive*/, bool& readOnly) {
    RowsAffected = 0;
    // Rows of VALUES into a table of the query's own database may use the table a previous INSERT of
    // this transaction kept open (ABSKeptTables.h); anything else closes the kept tables first.
    TABSDatabase* own = LQuery->Database();
    const bool keepable = !InternalSelecter && DatabaseFileName.empty() && !IntoMemory && own && own->InTransaction() &&
                          !own->MultiUser();
    if (!keepable) ABSReleaseKeptTablesOfThread();
    if (keepable) {
        TABSKeptTableUse kept = ABSUseKeptTable(own, TableName);
        if (TABSTable* table = kept.Table()) {
            // The rows are posted without reading them back.
            table->SetBrowsesNoRows(true);
            try {
                RunRows(*table, FieldValues.size() > 1, true, [&] { InsertValueRows(*table); });
            } catch (...) {
                ABSReleaseKeptTables(own); // closed when this use ends
                throw;
            }
            return;
        }
    }
    std::unique_ptr<TABSTable> target;
    std::unique_ptr<TABSDatabase> database;
    CreateTableForReference(DatabaseFileName, TableName, Password, IntoMemory, target, database);
    ScopeGuard free([&] {
        if (target) {
            CancelEditing(*target);
            target->Close();
        }
        target.reset();
        database.reset();
    });
    // Rows of values are added and the table closed: the rows the table holds are not read (in
    // multi-user mode each read would take the table's shared lock). A kept table is browsed as usual.
    if (!InternalSelecter && !keepable) target->SetBrowsesNoRows(true);
    target->Open();
    if (InternalSelecter) {
        InsertSelectedRows(*target, isRoot, readOnly);
        return;
    }
    // The rows before a failing one stay inserted.
    RunRows(*target, FieldValues.size() > 1, true, [&] { InsertValueRows(*target); });
    const TABSCursor* cursor = target->Handle();
    if (keepable && cursor && cursor->Session && cursor->Session->InTransaction && !cursor->Session->MultiUser) {
        free.Dismiss();
        ABSKeepTable(own, std::move(target));
    }
}

template <typename Insert>
void TABSSQLInsert::RunRows(TABSTable& target, bool batch, bool keepPosted, Insert insert) {
    TABSCursor& cursor = *target.Handle();
    // Inside a transaction the rows go in as they come: what a failure leaves is the caller's to keep
    // or roll back.
    if (!batch || InTransaction(cursor)) {
        insert();
        return;
    }
    if (!cursor.LockTable(TABSLockType::ltRW, kTableLockTries, kInsertLockDelayMs, true))
        RaiseABSError(20224, "Table is locked");
    const bool hasXIRW = cursor.LockTable(TABSLockType::ltXIRW, 1, 0, false);
    ScopeGuard unlock([&] {
        try {
            if (hasXIRW) cursor.UnlockTable(TABSLockType::ltXIRW, false);
            cursor.UnlockTable(TABSLockType::ltRW, false);
        } catch (...) {
        }
    });
    if (!keepPosted) {
        InBatch(cursor, insert);
        return;
    }
    // The rows posted before a failing one are applied all the same.
    cursor.BeginBatchUpdate();
    try {
        insert();
    } catch (...) {
        CancelEditing(target);
        try {
            cursor.EndBatchUpdate();
        } catch (...) { // the statement's own failure is the one to report
        }
        throw;
    }
    cursor.EndBatchUpdate();
}

void TABSSQLInsert::InsertValueRows(TABSTable& target) {
    for (const auto& row : FieldValues) {
        target.Insert();
        try {
            const bool byName = FieldNames.size() == row.size();
            for (size_t j = 0; j < row.size(); ++j) {
                TField* field = nullptr;
                if (byName && !FieldNames[j].empty()) {
                    field = target.FieldByName(FieldNames[j]);
                } else {
                    if (j >= static_cast<size_t>(target.FieldCount()))
                        RaiseABSError(20362, "Too many values for table '%s': %d values, %d fields", TableName,
                                      static_cast<int32_t>(row.size()), target.FieldCount());
                    field = target.Fields()[static_cast<int32_t>(j)];
                }
                AssignValueToField(row[j]->GetValue(true), field);
            }
            target.Post();
        } catch (...) {
            CancelEditing(target);
            throw;
        }
        ++RowsAffected;
    }
}

void TABSSQLInsert::InsertSelectedRows(TABSTable& target, bool isRoot, bool& readOnly) {
    // A SELECT that cannot read the target is read as it runs (no copy of its rows).
    InternalSelecter->ExecSQL(isRoot, !FSelectMayReadTarget, readOnly);
    TABSTable* result = InternalSelecter->GetResultDataset();
    if (!result) RaiseABSError(20363, "Nil pointer occured");
    TABSTable* source = result;
    // A result that is not a copy of its own is copied first, so the rows read are the rows the
    // SELECT saw even when the statement fills the table it reads.
    std::unique_ptr<TABSTable> copy;
    ScopeGuard dropCopy([&] {
        if (!copy) return;
        try {
            copy->Close();
            copy->DeleteTable();
        } catch (...) {
        }
    });
    if (!result->Temporary() && FSelectMayReadTarget) {
        copy = std::make_unique<TABSTable>();
        copy->SetTemporary(true);
        copy->SetDisableTempFiles(LQuery->InMemory() || (LQuery->Database() && LQuery->Database()->DisableTempFiles()));
        copy->SetSessionName(LQuery->SessionName());
        copy->SetTableName(ABSGenerateTemporaryName(u"TmpTableForInsert"));
        String log;
        copy->ImportTable(result, log, nullptr);
        copy->Open();
        source = copy.get();
    }
    const int32_t columns = source->Handle()->VisibleFieldDefs.Count();
    if (!FieldNames.empty() && static_cast<int32_t>(FieldNames.size()) != columns)
        throw EABSException(20259,
                            "Number of field names does not equal the number of field values: %d <> %d. Found at line "
                            "%d, column %d",
                            static_cast<int32_t>(FieldNames.size()), columns, Token.LineNum, Token.ColumnNum);
    std::vector<int32_t> into;
    for (int32_t i = 0; i < columns; ++i) {
        if (!FieldNames.empty()) into.push_back(target.FieldByName(FieldNames[static_cast<size_t>(i)])->Index());
        else if (i < target.FieldCount()) into.push_back(i);
        else
            RaiseABSError(20362, "Too many values for table '%s': %d values, %d fields", TableName, columns,
                          target.FieldCount());
    }
    const bool inPlace = CanInsertInPlace(target, into);
    // Outside a transaction the rows go in one batch, discarded when one fails.
    RunRows(target, true, false, [&] {
        TABSTableData* bulk = inPlace ? BulkFillable(target) : nullptr;
        RowsAffected += bulk      ? InsertRowsThenIndexes(*source, target, into, *bulk)
                        : inPlace ? InsertRowsInPlace(*source, target, into, nullptr)
                                  : CopyResultRows(*source, target, &into, nullptr);
    });
}

// --- UPDATE ------------------------------------------------------------------------------------------------

TABSSQLUpdate::~TABSSQLUpdate() = default;

void TABSSQLUpdate::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30216, "Blank SQL command");
    ReadNextTokenChecked(kTableNameTypes, 30217, kTableExpected);
    const TToken tableToken = Token;
    ParseTableName(DatabaseFileName, TableName, FTablePseudonym, Password, IntoMemory);
    if (!IsReservedWord(Token, RW::rwSET)) RaiseTokenExpected(30220, u"SET");
    ReadNextToken();
    IsFieldValuesSubquery = Token.TokenType == TT::tktLeftParenthesis;
    if (IsFieldValuesSubquery) ParseRowAssignment();
    while (!IsFieldValuesSubquery) {
        ReadSetColumn();
        if (Token.Text != u"=") RaiseTokenExpected(30221, u"=");
        ReadNextToken();
        auto value = std::make_unique<TABSExpression>();
        value->LDataset = LQuery;
        value->ParseForValueExpression(*LLex);
        const bool more = ReadCurrentToken();
        FieldValues.push_back(std::move(value));
        if (!more || IsReservedWord(Token, RW::rwWHERE)) break;
        if (Token.TokenType != TT::tktComma) RaiseTokenExpected(30222, u",");
        if (!ReadNextToken()) RaiseABSError(30223, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    }
    // The finding query: SELECT * FROM [MEMORY] ["file".]table [alias] [PASSWORD 'p'] [WHERE ...].
    std::vector<TToken> tokens{MakeToken(TT::tktReservedWord, RW::rwSELECT, u"SELECT", tableToken),
                               MakeToken(TT::tktString, RW::rwNone, u"*", tableToken),
                               MakeToken(TT::tktReservedWord, RW::rwFROM, u"FROM", tableToken)};
    if (IntoMemory) tokens.push_back(MakeToken(TT::tktReservedWord, RW::rwMEMORY, u"MEMORY", tableToken));
    if (!DatabaseFileName.empty()) {
        tokens.push_back(MakeToken(TT::tktQuotedString, RW::rwNone, DatabaseFileName, tableToken));
        tokens.push_back(MakeToken(TT::tktDot, RW::rwNone, u".", tableToken));
    }
    tokens.push_back(MakeToken(TT::tktQuotedString, RW::rwNone, TableName, tableToken));
    if (!FTablePseudonym.empty()) tokens.push_back(MakeToken(TT::tktBracketedString, RW::rwNone, FTablePseudonym, tableToken));
    if (!Password.empty()) {
        tokens.push_back(MakeToken(TT::tktReservedWord, RW::rwPASSWORD, u"PASSWORD", tableToken));
        tokens.push_back(MakeToken(TT::tktQuotedString, RW::rwNone, Password, tableToken));
    }
    if (IsReservedWord(Token, RW::rwWHERE)) {
        const TSQLCommand& command = LLex->Command(LLex->CurrentCommandNo());
        for (int32_t i = LLex->GetCurrentTokenNo(); i < command.NumTokens(); ++i)
            tokens.push_back(command.Token(i));
        LLex->SetCurrentTokenNo(command.NumTokens());
    } else if (IsFieldValuesSubquery && Token.TokenType != TT::tktNone) {
        throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d", Token.Text,
                            Token.LineNum, Token.ColumnNum);
    }
    FSelectLexer = LexerOfTokens(tokens);
    InternalSelecter = std::make_unique<TABSSQLSelect>(*FSelectLexer, LQuery);
    InternalSelecter->Parse();
    TToken rest;
    if (FSelectLexer->GetCurrentToken(rest))
        throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d", rest.Text,
                            rest.LineNum, rest.ColumnNum);
}

void TABSSQLUpdate::ReadSetColumn() {
    String name = Token.Text;
    ReadNextToken();
    if (AsciiCompareText(name, TableName) == 0 && Token.TokenType == TT::tktDot) {
        ReadNextToken();
        name = Token.Text;
        ReadNextToken();
    }
    FieldNames.push_back(name);
}

void TABSSQLUpdate::ParseRowAssignment() {
    ReadNextToken();
    while (true) {
        if (!(kNameTypes | TTokenTypes{TT::tktReservedWord}).Contains(Token.TokenType))
            RaiseAtToken(2156, "Field name expected, but '%s' found at line %d, column %d");
        ReadSetColumn();
        if (Token.TokenType != TT::tktComma) break;
        ReadNextToken();
    }
    if (Token.TokenType != TT::tktRightParenthesis) RaiseTokenExpected(30494, u")");
    ReadNextToken();
    if (Token.Text != u"=" || Token.TokenType != TT::tktString) RaiseTokenExpected(30495, u"=");
    ReadNextToken();
    if (Token.TokenType != TT::tktLeftParenthesis) RaiseTokenExpected(20381, u"(");
    // The query's tokens: up to the ")" that closes the "(" (the lexer has checked the balance).
    const TSQLCommand& command = LLex->Command(LLex->CurrentCommandNo());
    const int32_t open = LLex->GetCurrentTokenNo();
    int32_t close = open, depth = 0;
    for (; close < command.NumTokens(); ++close) {
        const TTokenType type = command.TokenType(close);
        depth += type == TT::tktLeftParenthesis ? 1 : type == TT::tktRightParenthesis ? -1 : 0;
        if (depth == 0) break;
    }
    std::vector<TToken> inner;
    for (int32_t k = open + 1; k < close; ++k) inner.push_back(command.Token(k));
    auto at = [&](size_t i) -> const TToken* { return i < inner.size() ? &inner[i] : nullptr; };
    size_t first = 0;
    while (at(first) && at(first)->TokenType == TT::tktLeftParenthesis) ++first;
    if (!at(first) || !IsReservedWord(*at(first), RW::rwSELECT)) {
        LLex->SetCurrentTokenNo(open + 1 + static_cast<int32_t>(first), Token);
        RaiseTokenExpected(20381, u"SELECT");
    }
    // References to the updated row: "name.column" for the table's name and its alias, unless the
    // query itself names a table or alias so (a word of that text not followed by ".").
    const TTokenTypes names = kNameTypes | TTokenTypes{TT::tktReservedWord};
    auto named = [&](StringView qualifier) {
        for (size_t i = 0; i < inner.size(); ++i)
            if (names.Contains(inner[i].TokenType) && AsciiCompareText(inner[i].Text, qualifier) == 0 &&
                !(at(i + 1) && at(i + 1)->TokenType == TT::tktDot))
                return true;
        return false;
    };
    std::vector<String> qualifiers;
    for (const String& q : {TableName, FTablePseudonym})
        if (!q.empty() && !named(q)) qualifiers.push_back(q);
    std::vector<TToken> tokens;
    for (size_t i = 0; i < inner.size(); ++i) {
        const TToken& t = inner[i];
        const bool qualified = names.Contains(t.TokenType) && at(i + 1) && at(i + 1)->TokenType == TT::tktDot &&
                               at(i + 2) && names.Contains(at(i + 2)->TokenType);
        const bool outer = qualified && std::any_of(qualifiers.begin(), qualifiers.end(), [&](const String& q) {
                               return AsciiCompareText(t.Text, q) == 0;
                           });
        if (!outer) {
            tokens.push_back(t);
            continue;
        }
        TOuterReference& ref = FOuterReferences.emplace_back();
        ref.FieldName = at(i + 2)->Text;
        ref.Value = std::make_shared<TABSVariant>();
        TToken parameter = MakeToken(TT::tktParameter, RW::rwNone, ref.FieldName, t);
        parameter.ParamValue = ref.Value;
        tokens.push_back(std::move(parameter));
        i += 2;
    }
    FRowLexer = LexerOfTokens(tokens);
    // A query that reads the updated row is parsed when the statement runs: only then do its parameters
    // have the types of the columns they stand for.
    if (FOuterReferences.empty()) ParseRowQuery();
    LLex->SetCurrentTokenNo(close + 1);
    ReadCurrentToken();
}

void TABSSQLUpdate::ParseRowQuery() {
    FRowLexer->SetCurrentCommandNo(0);
    FRowLexer->SetCurrentTokenNo(0);
    FieldValuesSubqueryExpr = std::make_unique<TABSExprNodeSubquery>(false, false, LQuery, FRowLexer.get());
    TToken rest;
    if (FRowLexer->GetCurrentToken(rest))
        throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d", rest.Text,
                            rest.LineNum, rest.ColumnNum);
}

void TABSSQLUpdate::LoadRowValues(TABSTable& target) {
    if (FOuterReferences.empty()) return; // the query does not depend on the row: it runs once
    TABSVariant value;
    for (TOuterReference& ref : FOuterReferences) {
        // A copy (the value read may point into the record buffer); a NULL keeps the column's type, so
        // the parameter still reads as a value of that type.
        target.GetFieldValue(value, ref.FieldNo, false);
        if (value.IsNull()) ref.Value->Clear(ref.BaseType);
        else ref.Value->Assign(value, true);
    }
    FieldValuesSubqueryExpr->ResetSubqueryFieldValues();
    (void)FieldValuesSubqueryExpr->SubqueryFieldCount(); // runs the query now, for this row
}

void TABSSQLUpdate::UpdateRows(TABSTable& source, TABSTable& target) {
    std::vector<TField*> fields;
    for (const String& name : FieldNames) fields.push_back(target.FieldByName(name));
    for (const TBookmark& bookmark : RowsToChange(source)) {
        target.GotoBookmark(bookmark);
        if (IsFieldValuesSubquery) LoadRowValues(target);
        target.Edit();
        try {
            TABSCursor* cursor = target.Handle();
            cursor->FCurrentRecordBuffer = target.GetActiveRecordBuffer();
            for (size_t i = 0; i < fields.size(); ++i) {
                if (IsFieldValuesSubquery) {
                    const int32_t column = static_cast<int32_t>(i);
                    AssignValueToField(FieldValuesSubqueryExpr->GetSubqueryFieldValue(column), fields[i]);
                    continue;
                }
                FieldValues[i]->AssignCursor(cursor);
                AssignValueToField(FieldValues[i]->GetValue(true), fields[i]);
            }
            target.Post();
        } catch (...) {
            CancelEditing(target);
            throw;
        }
        ++RowsAffected;
    }
}

bool TABSSQLUpdate::ChangesInPlace(TABSTable& target) const {
    if (IsFieldValuesSubquery || !target.CanModify()) return false;
    for (const String& name : FieldNames)
        if (target.FieldByName(name)->IsBlob()) return false;
    return true;
}

// Each row is read once into a buffer of the target's cursor, its new values are written through the
// target's fields (the conversions and checks of an edit) and the cursor stores it: the edit and post
// of the cursor as the dataset would run them, without the dataset's moves and rereads.
void TABSSQLUpdate::UpdateRowsInPlace(TABSCursor& sourceCursor, TABSTable& target) {
    std::vector<TField*> fields;
    for (const String& name : FieldNames) fields.push_back(target.FieldByName(name));
    TABSCursor& cursor = *target.Handle();
    TRecordInPlace record(cursor);
    // Without BLOB columns the records the walk reads are the ones changed: no second read per row.
    TABSDiskTableData* const data = ChangesFromWalk(sourceCursor, cursor);
    const bool fromWalk = data != nullptr;
    std::vector<TABSPageItemID> ids;
    std::vector<uint8_t> records;
    if (fromWalk) RowsAndRecordsToChange(sourceCursor, false, ids, records);
    else ids = RecordIDsToChange(sourceCursor);
    const size_t size = static_cast<size_t>(cursor.FRecordSize);
    // Every row is changed in the same buffer (New): the values are bound to it once, not per row.
    cursor.FCurrentRecordBuffer = record.New;
    for (auto& value : FieldValues) value->AssignCursor(&cursor);
    // The new values of the row in New, written through the target's fields (the conversions and
    // checks of an edit).
    TDirectSetValues direct(cursor, fields, FieldValues, target);
    std::vector<uint8_t> rowStart(direct.Usable() ? size : 0);
    const auto writeValues = [&] {
        if (direct.Usable()) {
            std::memcpy(rowStart.data(), record.New, size);
            if (direct.Write(record.New)) return;
            std::memcpy(record.New, rowStart.data(), size);
        }
        target.WriteFieldsOf(record.New, [&] {
            for (size_t i = 0; i < fields.size(); ++i) {
                // Later values see the columns set before them, as in the edit of a row.
                cursor.FCurrentRecordBuffer = record.New;
                AssignValueToField(FieldValues[i]->GetValue(true), fields[i]);
            }
        });
    };
    bool valuesRunQueries = false;
    for (const auto& value : FieldValues) valuesRunQueries = valuesRunQueries || RunsQuery(value->Root());
    // The rows' new values when they were computed all before any row changed: the rows stored one by
    // one take them as they are (a value depends on its own row only, as it was read).
    std::vector<uint8_t> changed;
    bool computed = false;
    if (fromWalk && !ids.empty() && !valuesRunQueries) {
        // Every row's new values first (a failure changes nothing), then all rows stored at once
        // when no index entry changes: each record page is written once, no index is touched.
        changed.resize(records.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            record.Take(ids[i], records.data() + i * size);
            record.KeepOld();
            writeValues();
            CheckColumnConstraints(cursor, *data, ids[i], record.New, record.Old);
            std::memcpy(changed.data() + i * size, record.New, size);
        }
        if (data->UpdateRecords(&cursor, ids, records, changed)) {
            RowsAffected += static_cast<int64_t>(ids.size());
            return;
        }
        computed = true;
    }
    TRowsJustRead justRead(cursor);
    for (size_t i = 0; i < ids.size(); ++i) {
        const TABSPageItemID& id = ids[i];
        if (fromWalk) record.Take(id, records.data() + i * size);
        else record.Read(id);
        record.KeepOld();
        cursor.InternalEdit();
        CheckEngineError(cursor);
        try {
            if (computed) std::memcpy(record.New, changed.data() + i * size, size);
            else writeValues();
            cursor.FCurrentRecordBuffer = record.New;
            cursor.FEditRecordBuffer = record.Old;
            cursor.InternalPost(false);
            CheckEngineError(cursor);
        } catch (...) {
            cursor.FCurrentRecordBuffer = record.New;
            CancelInPlaceEdit(cursor);
            throw;
        }
        ++RowsAffected;
    }
}

void TABSSQLUpdate::ExecSQL(bool isRoot, bool /*requestLive*/, bool& readOnly) {
    RowsAffected = 0;
    std::unique_ptr<TStatementTableLock> firstLock;
    TABSTable& source = FoundRows(*InternalSelecter, isRoot, readOnly, TableName, false, &firstLock);
    std::unique_ptr<TABSTable> target = TargetFor(source);
    TABSCursor& sourceCursor = *source.Handle();
    TABSCursor& targetCursor = *target->Handle();
    sourceCursor.LockTableData();
    ScopeGuard unlockData([&] { sourceCursor.UnlockTableData(); });
    // A subquery of a SET value may read the row being changed.
    const auto columns = ScopeColumnsOfTable(targetCursor, TableName, FTablePseudonym);
    for (auto& value : FieldValues) {
        ABSBindQueryScope(*value, columns, nullptr, false);
        value->AssignCursor(&targetCursor);
    }
    if (IsFieldValuesSubquery) {
        // Checked once before any row: the updated row's columns the query reads, and that it gives
        // one value per SET column.
        for (TOuterReference& ref : FOuterReferences) {
            ref.FieldNo = target->FieldByName(ref.FieldName)->Index();
            ref.BaseType = targetCursor.VisibleFieldDefs.GetFieldDef(ref.FieldNo)->BaseFieldType;
            ref.Value->Clear(ref.BaseType);
        }
        if (!FieldValuesSubqueryExpr) ParseRowQuery();
        const int32_t columns = FieldValuesSubqueryExpr->SubqueryFieldCount();
        if (columns != static_cast<int32_t>(FieldNames.size()))
            RaiseABSError(20382, "Number of field names does not equal the number of subquery columns: %d <> %d",
                          static_cast<int32_t>(FieldNames.size()), columns);
    }
    const bool inPlace = ChangesInPlace(*target);
    // The row-by-row update walks the result's dataset and moves the table to each row.
    if (!inPlace) {
        try {
            (void)InternalSelecter->GetResultDataset();
        } catch (...) {
            // A failed open frees the result's cursor (a damaged row it read first, say): the table
            // data and the statement's lock taken through it are given back through the target's
            // cursor, one of the same session on the same table, which keeps the table data alive.
            if (source.Handle() != &sourceCursor) {
                unlockData.Dismiss();
                targetCursor.UnlockTableData();
                if (firstLock) firstLock->MoveTo(targetCursor);
                firstLock.reset();
            }
            throw;
        }
        target->SetBrowsesNoRows(false);
    }
    auto updateRows = [&] {
        if (inPlace) UpdateRowsInPlace(sourceCursor, *target);
        else UpdateRows(source, *target);
    };
    if (InTransaction(sourceCursor)) {
        updateRows();
        return;
    }
    for (int32_t attempt = 1;; ++attempt) {
        bool failed = false;
        {
            const std::unique_ptr<TStatementTableLock> lock =
                firstLock ? std::move(firstLock) : std::make_unique<TStatementTableLock>(sourceCursor);
            try {
                RowsAffected = 0;
                InBatch(targetCursor, updateRows);
            } catch (const EABSEngineError& e) {
                // The attempt's changes are discarded with its batch. Only a lock another session
                // holds may be gone by a later attempt; any other failure (a unique key, a required
                // column, a value out of range) would fail again and is reported at once.
                if (!IsLockFailure(e) || attempt >= kUpdateAttempts) throw;
                failed = true;
            }
        }
        if (!failed) break;
        Clock().Sleep(kUpdateRetrySleepMs);
    }
}

// --- DELETE ------------------------------------------------------------------------------------------------

TABSSQLDelete::~TABSSQLDelete() = default;

void TABSSQLDelete::Parse() {
    if (!ReadCurrentToken()) RaiseABSError(30224, kUnexpectedEnd, Token.LineNum, Token.ColumnNum);
    // DELETE FROM ... is read as SELECT * FROM ...
    const TSQLCommand& command = LLex->Command(LLex->CurrentCommandNo());
    const int32_t first = LLex->GetCurrentTokenNo();
    std::vector<TToken> tokens{MakeToken(TT::tktReservedWord, RW::rwSELECT, u"select", Token),
                               MakeToken(TT::tktString, RW::rwNone, u"*", Token)};
    for (int32_t i = first + 1; i < command.NumTokens(); ++i) tokens.push_back(command.Token(i));
    LLex->SetCurrentTokenNo(command.NumTokens());
    FSelectLexer = LexerOfTokens(tokens);
    InternalSelecter = std::make_unique<TABSSQLSelect>(*FSelectLexer, LQuery);
    InternalSelecter->Parse();
    TToken rest;
    if (FSelectLexer->GetCurrentToken(rest))
        throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d", rest.Text,
                            rest.LineNum, rest.ColumnNum);
}

void TABSSQLDelete::ExecSQL(bool isRoot, bool /*requestLive*/, bool& readOnly) {
    RowsAffected = 0;
    std::unique_ptr<TStatementTableLock> lock;
    TABSTable& source = FoundRows(*InternalSelecter, isRoot, readOnly, u"", false, &lock);
    std::unique_ptr<TABSTable> target = TargetFor(source);
    TABSCursor& sourceCursor = *source.Handle();
    TABSCursor& targetCursor = *target->Handle();
    // A table that may not be changed is refused by the dataset's delete, which walks the result's dataset.
    if (!target->CanModify()) {
        try {
            (void)InternalSelecter->GetResultDataset();
        } catch (...) {
            // A failed open frees the result's cursor (a damaged row it read first, say): the statement's
            // lock taken through it is given back through the target's cursor, one of the same session on
            // the same table.
            if (lock && source.Handle() != &sourceCursor) {
                lock->MoveTo(targetCursor);
                lock.reset();
            }
            throw;
        }
    }
    sourceCursor.LockTableData();
    ScopeGuard unlockData([&] { sourceCursor.UnlockTableData(); });
    auto deleteRows = [&] {
        if (!target->CanModify()) {
            // The dataset's delete raises the read-only error on the first row.
            target->SetBrowsesNoRows(false);
            for (const TBookmark& bookmark : RowsToChange(source)) {
                target->GotoBookmark(bookmark);
                target->Delete();
                ++RowsAffected;
            }
            return;
        }
        if (TABSDiskTableData* data = ChangesFromWalk(sourceCursor, targetCursor)) {
            // The rows and their values as the walk reads them, then all deleted in one change: the
            // index entries leave without a second read of the rows, each record page changes once.
            std::vector<TABSPageItemID> ids;
            std::vector<uint8_t> records;
            RowsAndRecordsToChange(sourceCursor, true, ids, records);
            if (ids.empty()) return;
            if (!data->DeleteRecords(&targetCursor, ids, records)) CheckEngineError(-3, u"Cannot delete record");
            RowsAffected += static_cast<int64_t>(ids.size());
            return;
        }
        // Each row is read once into a buffer of the target's cursor, which deletes it as the
        // dataset's delete would, without the dataset's moves to the neighbouring rows.
        TRecordInPlace record(targetCursor);
        const std::vector<TABSPageItemID> ids = RecordIDsToChange(sourceCursor);
        TRowsJustRead justRead(targetCursor);
        for (const TABSPageItemID& id : ids) {
            record.Read(id);
            targetCursor.InternalDelete();
            CheckEngineError(targetCursor);
            ++RowsAffected;
        }
    };
    if (InTransaction(sourceCursor)) {
        deleteRows();
        return;
    }
    if (!lock) lock = std::make_unique<TStatementTableLock>(sourceCursor);
    InBatch(targetCursor, deleteRows);
}

} // namespace brimlow
