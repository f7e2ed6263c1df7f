// Constraint definitions of a table: not-null and check constraints on one column, unique and primary
// keys over the columns of an index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSMetaObjectDefs.h"
#include "dbengine/storage/ABSVariant.h"

namespace brimlow {

class TABSIndexDef;

// Stored as one byte; the order is part of the file format.
enum class TABSConstraintType : uint8_t { ctPK = 0, ctFK = 1, ctUnique = 2, ctNotNull = 3, ctCheck = 4 };
static_assert(static_cast<uint8_t>(TABSConstraintType::ctPK) == 0);
static_assert(static_cast<uint8_t>(TABSConstraintType::ctFK) == 1);
static_assert(static_cast<uint8_t>(TABSConstraintType::ctUnique) == 2);
static_assert(static_cast<uint8_t>(TABSConstraintType::ctNotNull) == 3);
static_assert(static_cast<uint8_t>(TABSConstraintType::ctCheck) == 4);

class TABSConstraintDef : public TABSMetaObjectDef {
public:
    const TABSConstraintType ConstraintType;

protected:
    explicit TABSConstraintDef(TABSConstraintType constraintType) : ConstraintType(constraintType) {}
};

// A column that must not be null. Starts with ObjectID 0 and SchemaID 0.
class TABSConstraintDefNotNull : public TABSConstraintDef {
public:
    TABSConstraintDefNotNull() : TABSConstraintDefNotNull(TABSConstraintType::ctNotNull) {}
    // Copies the names and ids (of a not-null or check source).
    void Assign(const TABSMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // ColumnName, TableName and the definition's own SchemaName, each cut to 255 characters.
    void SetNames(StringView columnName, StringView tableName, StringView schemaName);

    String TableSchemaName;
    int32_t TableSchemaObjectID = 0;
    String TableName;
    int32_t TableObjectID = 0;
    String ColumnName;
    int32_t ColumnObjectID = 0;

protected:
    explicit TABSConstraintDefNotNull(TABSConstraintType constraintType);
};

// A column whose values lie between MinValue and MaxValue (each null when not bounded).
class TABSConstraintDefCheck : public TABSConstraintDefNotNull {
public:
    TABSConstraintDefCheck() : TABSConstraintDefNotNull(TABSConstraintType::ctCheck) {}
    // As the not-null form, then copies of MinValue and MaxValue.
    void Assign(const TABSMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    TABSVariant MinValue;
    TABSVariant MaxValue;
};

struct TABSConstraintColumn {
    String ColumnName;
    int32_t ColumnObjectID = 0;
};

// Unique keys over the columns of an index. Starts with ObjectID -1 and SchemaID -1.
class TABSConstraintDefUnique : public TABSConstraintDef {
public:
    TABSConstraintDefUnique() : TABSConstraintDefUnique(TABSConstraintType::ctUnique) {}
    // Copies the columns, names and ids (of a unique or primary source).
    void Assign(const TABSMetaObjectDef& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    String TableSchemaName;
    int32_t TableSchemaObjectID = 0;
    String TableName;
    int32_t TableObjectID = 0;
    String IndexName;
    int32_t IndexObjectID = 0;
    std::vector<TABSConstraintColumn> Columns;

protected:
    explicit TABSConstraintDefUnique(TABSConstraintType constraintType) : TABSConstraintDef(constraintType) {}
};

// The primary key: a unique constraint of kind ctPK.
class TABSConstraintDefPrimary : public TABSConstraintDefUnique {
public:
    TABSConstraintDefPrimary() : TABSConstraintDefUnique(TABSConstraintType::ctPK) {}
};

class TABSConstraintDefs : public TABSMetaObjectDefs {
public:
    TABSConstraintDef* GetConstraintDef(int32_t index) const { return static_cast<TABSConstraintDef*>(Item(index)); }
    // Each appends a new empty definition of its kind and returns it (owned by the collection).
    TABSConstraintDefNotNull* AddNotNull();
    TABSConstraintDefCheck* AddCheck();
    TABSConstraintDefPrimary* AddPK();
    TABSConstraintDefUnique* AddUnique();
    // Appends def (taking ownership) and returns its position.
    int32_t Add(std::unique_ptr<TABSConstraintDef> def) { return AddDef(std::move(def)); }

    // Replaces the contents by copies, kind by kind (names are not checked for duplicates). A
    // foreign-key definition raises 30035 "Not implemented yet"; the copies made before it stay.
    void Assign(const TABSMetaObjectDefs& source) override;
    // Each definition is preceded by its ConstraintType byte. Reading a type other than ctPK,
    // ctUnique, ctNotNull, ctCheck raises 30316 "Unknown Constraint Type: '%d'"; a definition is
    // appended before it reads itself.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

protected:
    const char* ClassName() const override { return "TABSConstraintDefs"; }

};

// For a primary index adds a primary-key constraint named "C_PK", for a unique index a unique
// constraint named "C_Unique", each followed by "$" and the field name of every column (cut to 255
// characters), with the index's name, object id and column names. Returns it (owned by constraintDefs),
// or nullptr for any other index.
TABSConstraintDef* ABSIndexDefToConstraintDef(const TABSIndexDef& indexDef, TABSConstraintDefs& constraintDefs);

} // namespace brimlow
