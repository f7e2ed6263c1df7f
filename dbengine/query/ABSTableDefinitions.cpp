// Table definition operations of the table component: create (from advanced or dataset definitions),
// delete, empty, rename, rename a field, add and drop indexes, each through a cursor of its own.
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
// The types that PrepareTableDefinitions refuses to create with a size below 1.
bool IsStringOrBytesType(TABSAdvancedFieldType t) {
    using A = TABSAdvancedFieldType;
    return t == A::aftChar || t == A::aftString || t == A::aftWideChar || t == A::aftWideString || t == A::aftGuid ||
           t == A::aftBytes || t == A::aftVarBytes;
}

bool IsBlobType(TABSAdvancedFieldType t) {
    using A = TABSAdvancedFieldType;
    return t == A::aftBlob || t == A::aftGraphic || t == A::aftMemo || t == A::aftFormattedMemo || t == A::aftWideMemo;
}

// A default value whose text is an expression (not a bare field reference) that computes something else.
bool IsDefaultValueExpression(const TABSVariant& value) {
    // The parser is a hook that may not be set. Without it no default counts as an expression, and
    // each is cast to the type of its field.
    const TABSDefaultValueExprParser& parse = ABSDefaultValueExprParser();
    if (!parse) return false;
    return parse(value) != nullptr;
}

void NormaliseValue(TABSVariant& v, TABSBaseFieldType base) {
    // An empty text stands for no value and is made null before the cast, which would otherwise
    // have to turn it into, say, a number.
    if (!v.IsNull() && v.AsAnsiString().empty()) v.SetNull();
    v.Cast(base);
}
} // namespace

// Each caller passes its own error code and operation name. A cursor without a session passes the
// check.
void TABSTable::CheckTransaction(TABSCursor& cursor, int32_t code, const char* operation) {
    if (cursor.Session && cursor.Session->InTransaction)
        RaiseABSError(code, "Cannot perform '%s' operation on a database in transaction", Utf8ToUtf16(operation));
}

void TABSTable::CreateTable() {
    CheckInactive();
    CheckTableName();
    WithFlag(3, [this] {
        std::unique_ptr<TABSCursor> c = MakeCursor(false);
        // Fills the three FABS lists that are handed to the cursor below, and raises if a
        // definition is invalid, before anything is created.
        PrepareTableDefinitions();
        CheckTransaction(*c, 20182, "CreateTable");
        c->CreateTable(FABSFieldDefs, FABSIndexDefs, FABSConstraintDefs);
    });
}

// Prepares the definitions first; ReopenTemporaryHandle then opens with the lists as they stand
// and does not build them again.
void TABSTable::CreateTemporaryHandle() {
    CheckInactive();
    CheckTableName();
    PrepareTableDefinitions();
    ReopenTemporaryHandle();
}

void TABSTable::ReopenTemporaryHandle() {
    CheckInactive();
    CheckTableName();
    FHandleMakesTable = true;
    // The flag is meant for this one OpenHandle call. The guard clears it on an exception too, so
    // a later open does not try to create a table.
    ScopeGuard once([this] { FHandleMakesTable = false; });
    OpenHandle();
}

// Brings the plain, the advanced and the engine's own definition lists into agreement. Advanced
// definitions win where they exist; otherwise they are derived from the plain ones, checked, and
// written back.
void TABSTable::PrepareTableDefinitions() {
    for (int32_t i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Field objects without a definition add one, but only data fields do so: calculated and
        // lookup fields have no column in the table.
        if (f->FieldKind == TFieldKind::fkData && !FFieldDefs.Find(f->FieldName()))
            FFieldDefs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required);
    }
    SettleRestructureFieldDefs();
    if (FAdvFieldDefs.Count() == 0) {
        // A GUID text has 32 hexadecimal digits, 4 hyphens and 2 braces, which makes 38
        // characters.
        for (int32_t i = 0; i < FFieldDefs.Count(); ++i)
            if (FFieldDefs.Items(i)->DataType == TFieldType::ftGuid) FFieldDefs.Items(i)->Size = 38;
        FieldDefsToAdvFieldDefs(FFieldDefs, FAdvFieldDefs);
    } else {
        for (int32_t i = 0; i < FAdvFieldDefs.Count(); ++i) {
            TABSAdvFieldDef& a = *FAdvFieldDefs[i];
            const TABSBaseFieldType base = ABSAdvancedToBaseFieldType(a.DataType);
            // An empty default becomes null. An expression keeps its text, since a cast to the
            // field type would destroy it; null and literal defaults are cast.
            if (!a.DefaultValue.IsNull() && a.DefaultValue.AsAnsiString().empty()) a.DefaultValue.SetNull();
            else if (a.DefaultValue.IsNull() || !IsDefaultValueExpression(a.DefaultValue)) a.DefaultValue.Cast(base);
            NormaliseValue(a.MinValue, base);
            NormaliseValue(a.MaxValue, base);
            // Only string and byte types keep a size, so an integer field defined with size 10
            // goes on with 0. The GUID size is set after this step, so that it stands whatever was
            // given.
            if (a.Size != 0 && !ABSIsStringBaseFieldType(base) && base != TABSBaseFieldType::bftBytes &&
                base != TABSBaseFieldType::bftVarBytes)
                a.Size = 0;
            if (a.DataType == TABSAdvancedFieldType::aftGuid) a.Size = 38;
        }
    }
    for (int32_t i = 0; i < FAdvFieldDefs.Count(); ++i) {
        const TABSAdvFieldDef& a = *FAdvFieldDefs[i];
        if (a.Name.empty()) RaiseABSError(30499, "Missing field name. FieldNo=%d, table '%s'", i, FTableName);
        if (IsStringOrBytesType(a.DataType) && a.Size < 1) {
            String sqlName = u"?";
            const TABSBaseFieldType base = ABSAdvancedToBaseFieldType(a.DataType);
            // The table of SQL types is searched only to name the type in the message; a type
            // without a row there is shown as a question mark.
            for (const TSQLFieldType& row : SQLFieldTypes())
                if (row.BaseFieldType == base) {
                    sqlName = row.SqlName;
                    break;
                }
            RaiseABSError(30453, "Cannot create table '%s' with field: %s %s(%d)", FTableName, a.Name, sqlName,
                          a.Size);
        }
        // The mode counts only when a compression algorithm is chosen: 0 or 10 is then refused,
        // while with caNone any mode passes.
        if (IsBlobType(a.DataType) && a.BLOBCompressionAlgorithm != TCompressionAlgorithm::caNone &&
            (a.BLOBCompressionMode == 0 || a.BLOBCompressionMode > 9))
            RaiseABSError(20257,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create "
                          "table '%s'",
                          a.Name, FTableName);
    }
    // The checked definitions go back to the plain list before the indexes are handled, because
    // the index conversions below take their fields from it.
    AdvFieldDefsToFieldDefs(FAdvFieldDefs, FFieldDefs);
    if (FAdvIndexDefs.Count() == 0) IndexDefsToAdvIndexDefs(FIndexDefs, FAdvIndexDefs);
    else AdvIndexDefsToIndexDefs(FAdvIndexDefs, FIndexDefs);
    for (int32_t i = 0; i < FAdvIndexDefs.Count(); ++i) {
        TABSAdvIndexDef& a = *FAdvIndexDefs[i];
        TABSIndexDef def;
        AdvIndexDefToABSIndexDef(a, def, FFieldDefs);
        bool changed = false;
        for (int32_t k = 0; k < def.ColumnCount(); ++k) {
            TABSIndexColumn& col = def.GetColumn(k);
            const TABSAdvFieldDef* field = FAdvFieldDefs.Find(col.FieldName);
            const bool sized = field && ABSIsSizedAdvancedFieldType(field->DataType);
            // A sized field with a limit of 20 keeps it, and one with 0 gets the default. A field
            // of a type without a size gets the default whatever was given, so 20 on an integer
            // column is replaced.
            if ((col.MaxIndexedSize <= 0 || (field && !sized)) && col.MaxIndexedSize != kABSDefaultMaxIndexedSize) {
                col.MaxIndexedSize = kABSDefaultMaxIndexedSize;
                changed = true;
            }
        }
        if (changed) ABSIndexDefToAdvIndexDef(def, a);
    }
    // The index definitions have to be converted first, since the conversion of the fields takes
    // them as an argument.
    AdvIndexDefsToABSIndexDefs(FAdvIndexDefs, FABSIndexDefs, FFieldDefs);
    AdvFieldDefsToABSDefs(FAdvFieldDefs, FABSFieldDefs, FABSIndexDefs, FTemporary, FABSConstraintDefs);
}

void TABSTable::DeleteTable() {
    // An open table is closed here, unlike in the other definition methods that refuse to run on
    // one.
    if (Active()) Close();
    CheckTableName();
    WithFlag(3, [this] {
        std::unique_ptr<TABSCursor> c = MakeCursor(false);
        // Exclusive has to be set before the cursor does its work, because the table must not be
        // in use elsewhere while it is removed.
        c->Exclusive = true;
        CheckTransaction(*c, 20183, "DeleteTable");
        c->DeleteTable();
    });
}

void TABSTable::EmptyTable() {
    CheckInactive();
    WithFlag(3, [this] {
        std::unique_ptr<TABSCursor> c = MakeCursor(false);
        c->Exclusive = true;
        c->EmptyTable();
    });
}

void TABSTable::RenameTable(StringView newTableName) {
    CheckInactive();
    CheckTableName();
    WithFlag(3, [this, newTableName] {
        std::unique_ptr<TABSCursor> c = MakeCursor(false);
        c->Exclusive = true;
        CheckTransaction(*c, 20181, "RenameTable");
        c->RenameTable(newTableName);
        // Changed only after the cursor has renamed the table, so after a failure the component
        // still names the table that exists.
        FTableName = String(newTableName);
    });
}

void TABSTable::RenameField(StringView fieldName, StringView newFieldName) {
    CheckInactive();
    const bool savedExclusive = FExclusive;
    FExclusive = true;
    // The guard is set before Open, so it also covers an open that fails. It closes the table
    // before putting the exclusive flag back.
    ScopeGuard restore([this, savedExclusive] {
        Close();
        FExclusive = savedExclusive;
    });
    Open();
    CheckTransaction(*FHandle, 20179, "RenameField");
    FHandle->RenameField(fieldName, newFieldName);
}

void TABSTable::AddIndex(StringView name, StringView fields, TIndexOptions options, StringView descFields,
                         StringView caseInsFields) {
    // The field list is brought up to date first, because FillABSIndexDef looks up the index
    // fields in it.
    FFieldDefs.Update();
    WithFlag(5, [&] {
        std::unique_ptr<TABSCursor> own;
        TABSCursor* c = FHandle;
        // An open table works through its own handle, after any pending edit is settled. A closed
        // one gets a cursor that lives until the end of this block.
        if (Active()) {
            CheckBrowseMode();
            CursorPosChanged();
        } else {
            CheckTableName();
            own = MakeCursor(true);
            c = own.get();
        }
        if (name.empty()) RaiseABSError(20046, "Invalid index name '%s'", String());
        if (fields.empty()) RaiseABSError(20047, "Cannot find index field '%s'", String());
        CheckTransaction(*c, 20175, "AddIndex");
        TABSIndexDef def;
        FillABSIndexDef(def, name, fields, FFieldDefs, u"", caseInsFields, descFields, false, options);
        c->InternalInitFieldDefs();
        if (!c->LockTable(TABSLockType::ltX, 50, 100, true))
            RaiseABSError(20228, "Cannot access table '%s' in exclusive mode. Table is open by another user", FTableName);
        // Declared after the temporary cursor and therefore run before that cursor is destroyed,
        // so the pointer is still valid when the lock is released.
        ScopeGuard unlock([c] {
            try {
                (void)c->UnlockTable(TABSLockType::ltX, false);
            } catch (...) { // the index is built; the lock goes with the connection at worst
            }
        });
        c->AddIndex(def);
        // Marks the index list as out of date, so that its next update reads the new index from
        // the table.
        FIndexDefs.Updated = false;
    });
}

// The common frame for dropping indexes: it picks the open handle or a temporary cursor, refuses
// to run in a transaction, loads the field definitions, and only then calls work with the cursor.
void TABSTable::WithIndexCursor(int32_t transactionCode, const char* operation,
                                const std::function<void(TABSCursor&)>& work) {
    WithFlag(5, [&] {
        std::unique_ptr<TABSCursor> own;
        TABSCursor* c = FHandle;
        if (Active()) {
            CheckBrowseMode();
        } else {
            CheckTableName();
            own = MakeCursor(true);
            c = own.get();
        }
        CheckTransaction(*c, transactionCode, operation);
        c->InternalInitFieldDefs();
        work(*c);
        FIndexDefs.Updated = false;
    });
}

void TABSTable::DeleteIndex(StringView name) {
    WithIndexCursor(20177, "DeleteIndex", [name](TABSCursor& c) { c.DeleteIndex(name); });
}

void TABSTable::DeleteAllIndexes() {
    WithIndexCursor(20178, "DeleteAllIndexes", [](TABSCursor& c) { c.DeleteAllIndexes(); });
}

} // namespace brimlow
