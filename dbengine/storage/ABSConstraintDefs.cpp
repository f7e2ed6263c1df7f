/*
 * Creates and copies a table's constraint definitions and derives key constraints from indexes.
 * The collection's Add functions create an empty definition of one kind, already owned by the
 * collection, and return a pointer through which it is filled. Copying a collection picks the Add
 * function by ConstraintType and then lets the new definition's own Assign copy the fields.
 */
#include "dbengine/storage/ABSConstraintDefs.h"

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSIndexDefs.h"

namespace brimlow {

// These are inherited members, so they are set in the body. Check definitions are constructed
// through here too and start with the same ids.
TABSConstraintDefNotNull::TABSConstraintDefNotNull(TABSConstraintType constraintType)
    : TABSConstraintDef(constraintType) {
    ObjectID = 0;
    SchemaID = 0;
}

// The inherited part is copied from any source, but a source that is neither not-null nor check
// leaves the table and column fields as they were. ConstraintType is const and keeps its value.
void TABSConstraintDefNotNull::Assign(const TABSMetaObjectDef& source) {
    if (&source == this) return;
    TABSMetaObjectDef::Assign(source);
    const auto* s = dynamic_cast<const TABSConstraintDefNotNull*>(&source);
    if (!s) return;
    TableSchemaName = s->TableSchemaName;
    TableSchemaObjectID = s->TableSchemaObjectID;
    TableName = s->TableName;
    TableObjectID = s->TableObjectID;
    ColumnName = s->ColumnName;
    ColumnObjectID = s->ColumnObjectID;
}

void TABSConstraintDefNotNull::SetNames(StringView columnName, StringView tableName, StringView schemaName) {
    ColumnName = ABSShortString(columnName);
    TableName = ABSShortString(tableName);
    SchemaName = ABSShortString(schemaName);
}

// A plain not-null source supplies names and ids only; MinValue and MaxValue then keep their
// earlier values.
void TABSConstraintDefCheck::Assign(const TABSMetaObjectDef& source) {
    if (&source == this) return;
    TABSConstraintDefNotNull::Assign(source);
    if (const auto* s = dynamic_cast<const TABSConstraintDefCheck*>(&source)) {
        MinValue.Assign(s->MinValue, true);
        MaxValue.Assign(s->MaxValue, true);
    }
}

// Primary and unique sources both pass the cast, so either can be copied into the other while the
// target keeps its own kind.
void TABSConstraintDefUnique::Assign(const TABSMetaObjectDef& source) {
    if (&source == this) return;
    TABSMetaObjectDef::Assign(source);
    const auto* s = dynamic_cast<const TABSConstraintDefUnique*>(&source);
    if (!s) return;
    Columns = s->Columns;
    TableSchemaName = s->TableSchemaName;
    TableSchemaObjectID = s->TableSchemaObjectID;
    TableName = s->TableName;
    TableObjectID = s->TableObjectID;
    IndexName = s->IndexName;
    IndexObjectID = s->IndexObjectID;
}

namespace {
template <typename T>
T* AddNew(TABSConstraintDefs& defs) {
    auto def = std::make_unique<T>();
    // The pointer is taken before the move, which leaves def empty.
    T* result = def.get();
    defs.Add(std::move(def));
    return result;
}
} // namespace

TABSConstraintDefNotNull* TABSConstraintDefs::AddNotNull() { return AddNew<TABSConstraintDefNotNull>(*this); }
TABSConstraintDefCheck* TABSConstraintDefs::AddCheck() { return AddNew<TABSConstraintDefCheck>(*this); }
TABSConstraintDefPrimary* TABSConstraintDefs::AddPK() { return AddNew<TABSConstraintDefPrimary>(*this); }
TABSConstraintDefUnique* TABSConstraintDefs::AddUnique() { return AddNew<TABSConstraintDefUnique>(*this); }

void TABSConstraintDefs::Assign(const TABSMetaObjectDefs& source) {
    // Without this test, assigning a collection to itself would clear it before anything was
    // copied.
    if (&source == this) return;
    Clear();
    for (int32_t i = 0; i < source.Count(); ++i) {
        const auto* def = dynamic_cast<const TABSConstraintDef*>(source.Item(i));
        TABSConstraintDef* copy = nullptr;
        // An item that is not a constraint definition is treated like a foreign key: copy stays
        // null and the error is raised, so def is never dereferenced as null below.
        switch (def ? def->ConstraintType : TABSConstraintType::ctFK) {
        case TABSConstraintType::ctPK: copy = AddPK(); break;
        case TABSConstraintType::ctUnique: copy = AddUnique(); break;
        case TABSConstraintType::ctNotNull: copy = AddNotNull(); break;
        case TABSConstraintType::ctCheck: copy = AddCheck(); break;
        case TABSConstraintType::ctFK: break;
        }
        if (!copy) RaiseABSError(30035, "Not implemented yet");
        copy->Assign(*def);
    }
}

TABSConstraintDef* ABSIndexDefToConstraintDef(const TABSIndexDef& indexDef, TABSConstraintDefs& constraintDefs) {
    TABSConstraintDefUnique* def = nullptr;
    String name;
    // Primary is tested first, so an index flagged both primary and unique gives a primary key.
    if (indexDef.Primary) {
        def = constraintDefs.AddPK();
        name = u"C_PK";
    } else if (indexDef.Unique) {
        def = constraintDefs.AddUnique();
        name = u"C_Unique";
    } else {
        return nullptr;
    }
    def->IndexName = indexDef.Name;
    def->IndexObjectID = indexDef.ObjectID;
    // The new entries start with ColumnObjectID 0, and the loop fills in only their names.
    def->Columns.resize(static_cast<size_t>(indexDef.ColumnCount()));
    for (int32_t i = 0; i < indexDef.ColumnCount(); ++i) {
        const String& fieldName = indexDef.GetColumn(i).FieldName;
        def->Columns[i].ColumnName = fieldName;
        // A primary index on ID and Code ends up with the name C_PK$ID$Code.
        name += u'$';
        name += fieldName;
    }
    def->SetName(name);
    return def;
}

} // namespace brimlow
