// The constraint manager of a table: its not-null, check, primary-key and unique constraints, linked to
// the object ids of the fields and indexes they name, and the check of a record against all of them
// before it is stored.
#pragma once

#include <cstdint>
#include <functional>

#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "platform/core/Stream.h"

namespace brimlow {

class TABSFieldDefs;
class TABSIndexDefs;

// What the constraint manager reads of the table it belongs to. The table data implements it.
class TABSConstrainedTable {
public:
    virtual ~TABSConstrainedTable() = default;
    // The table's field definitions (field manager) and index definitions (index manager).
    virtual const TABSFieldDefs& ConstraintFieldDefs() const = 0;
    virtual const TABSIndexDefs& ConstraintIndexDefs() const = 0;
    // A new object id, unique within the database.
    virtual int32_t GetNewObjectId() = 0;
    // True when storing newRecordBuffer (inserted, or changed from oldRecordBuffer) would duplicate a key
    // of the unique index indexID.
    virtual bool IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                          const uint8_t* oldRecordBuffer, bool toInsert,
                                          TABSPageItemID& currentRecordID) = 0;
};

class TABSBaseConstraintManager {
public:
    // tableData: the owning table (not owned).
    explicit TABSBaseConstraintManager(TABSConstrainedTable* aTableData) : FTableData(aTableData) {}
    TABSBaseConstraintManager(const TABSBaseConstraintManager&) = delete;
    TABSBaseConstraintManager& operator=(const TABSBaseConstraintManager&) = delete;

    // The definitions to change: their version changes (ABSNewDefinitionsVersion), as it does with
    // every change made below.
    TABSConstraintDefs& EditConstraintDefs() {
        FDefinitionsVersion = ABSNewDefinitionsVersion();
        return FConstraintDefs;
    }
    const TABSConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }
    uint64_t DefinitionsVersion() const { return FDefinitionsVersion; }
    TABSConstrainedTable* TableData() const { return FTableData; }

    // The definitions from / to the table metadata stream.
    void LoadMetadata(TStream& stream) { EditConstraintDefs().LoadFromStream(stream); }
    void SaveMetadata(TStream& stream) const { FConstraintDefs.SaveToStream(stream); }

    // True when newRecordBuffer satisfies every constraint, checked in definition order. The first
    // violation raises its error when raiseException, else gives False at once. Primary-key and unique
    // constraints are checked only when checkUniqueIndexes. A constraint naming a missing field (30024,
    // 30028, 30329) or of the foreign-key kind (30036) raises even without raiseException.
    // Violations: 30026 null in a not-null field, 30029 / 30030 below the minimum / above the maximum,
    // 30330 every primary-key column null, 30319 / 30320 duplicate primary / unique key.
    // Requires: newRecordBuffer (and oldRecordBuffer for an update) hold memory records of the table.
    bool CheckConstraints(int32_t sessionID, const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                          bool toInsert, TABSPageItemID& currentRecordID, bool raiseException,
                          bool checkUniqueIndexes);

    // Resolves the names of a definition to object ids: the index (30325 / 30326 "Index '%s' not found")
    // and the columns (30331 / 30332 "Field '%s' not found") of a primary or unique key, the column of a
    // not-null or check constraint (30027). A foreign key raises 30037.
    void LinkObjectId(TABSConstraintDef& constraintDef);
    void LinkObjectIds();
    // Gives every nameless not-null or check constraint the name "$C_NotNull$Table$Column" or
    // "$C_Check$Table$Column", followed by a random number 0..65534 while the name is taken (after 65,535
    // taken numbers, the lowest free one). Other nameless kinds raise 30038 "Not implemented yet".
    void FillConstraintAutoNames();
    // Adds the primary-key or unique constraint of a primary or unique index, with a new object id, and
    // links it; nothing for other indexes. A constraint that cannot be linked is not kept.
    void AddConstraintFromIndex(const TABSIndexDef& indexDef);
    // Deletes the first primary-key or unique constraint of that index; nothing when there is none.
    void DeleteConstraintForIndexID(int32_t indexObjectID);

    // The source of the numbers of generated names (0..65534); by default the process-wide generator.
    void SetRandomSuffix(std::function<int32_t()> randomSuffix) { FRandomSuffix = std::move(randomSuffix); }

private:
    String UniqueGeneratedName(const String& baseName) const;

    TABSConstraintDefs FConstraintDefs;
    uint64_t FDefinitionsVersion = ABSNewDefinitionsVersion();
    TABSConstrainedTable* FTableData;
    std::function<int32_t()> FRandomSuffix;
};

} // namespace brimlow
