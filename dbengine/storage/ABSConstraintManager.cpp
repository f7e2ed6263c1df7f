/*
 * Checks a record against a table's not-null, check, primary-key and unique constraints, and keeps
 * those definitions linked to the table's fields and indexes. A definition names its columns and
 * index; LinkObjectId turns the names into object ids, and CheckConstraints finds fields and
 * indexes by these ids, so a definition must be linked before a record is checked. Key constraints
 * are added and deleted along with their index, and the search for duplicates is left to the table
 * data. Methods that change definitions take a new definitions version first, so the version moves
 * even when the call then raises or finds nothing to change.
 */
#include "dbengine/storage/ABSConstraintManager.h"

#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "platform/core/Random.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

// Generated names carry a number below this.
constexpr int32_t kAutoNameSuffixRange = 65535;

// The field with that object id, or nullptr; fieldNo receives its number.
const TABSFieldDef* FieldByObjectID(const TABSFieldDefs& fieldDefs, int32_t objectID, int32_t& fieldNo) {
    // A negative number means there is no such field. It is handed back in fieldNo as it came, so
    // fieldNo may be used as an index only when the result is not nullptr.
    fieldNo = fieldDefs.GetDefNumberByObjectId(objectID);
    return fieldNo < 0 ? nullptr : fieldDefs.GetFieldDef(fieldNo);
}

bool IsFieldNull(const TABSFieldDefs& fieldDefs, int32_t fieldNo, const uint8_t* recordBuffer) {
    // Asks for the field's data without giving a place to put it (nullptr); just the result is
    // used, which is false for a null value.
    return !ABSGetFieldDataFromRecordBuffer(fieldNo, fieldDefs, nullptr, recordBuffer);
}

// The sign of comparing a bound (in its own type) with the field's slot in the record.
int32_t CompareBoundWithField(const TABSVariant& bound, const TABSFieldDef& field, const uint8_t* recordBuffer) {
    // The bound comes first and the field second: a minimum of 10 against a field of 7 gives a
    // positive sign, a maximum of 10 against a field of 12 a negative one, and equal values give
    // 0.
    return ABSCompareValuesSign(bound.pData(), recordBuffer + field.MemoryOffset, bound.DataType(),
                                field.BaseFieldType, false, false, -1, false, 1024, bound.DataSize(),
                                field.MemoryDataSize);
}

bool IsKeyConstraint(const TABSConstraintDef& def) {
    return def.ConstraintType == TABSConstraintType::ctPK || def.ConstraintType == TABSConstraintType::ctUnique;
}

} // namespace

bool TABSBaseConstraintManager::CheckConstraints(int32_t sessionID, const uint8_t* newRecordBuffer,
                                                 const uint8_t* oldRecordBuffer, bool toInsert,
                                                 TABSPageItemID& currentRecordID, bool raiseException,
                                                 bool checkUniqueIndexes) {
    const TABSFieldDefs& fieldDefs = FTableData->ConstraintFieldDefs();
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
        TABSConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
        int32_t fieldNo = -1;
        switch (def->ConstraintType) {
        case TABSConstraintType::ctNotNull: {
            const auto& c = static_cast<const TABSConstraintDefNotNull&>(*def);
            const TABSFieldDef* field = FieldByObjectID(fieldDefs, c.ColumnObjectID, fieldNo);
            if (!field) RaiseABSError(30024, "Field #%d not found", c.ColumnObjectID);
            if (IsFieldNull(fieldDefs, fieldNo, newRecordBuffer)) {
                if (raiseException)
                    RaiseABSError(30026, "Constraint '%s' violated. Value in field '%s' cannot be null", c.Name,
                                  field->Name);
                return false;
            }
            break;
        }
        case TABSConstraintType::ctCheck: {
            const auto& c = static_cast<const TABSConstraintDefCheck&>(*def);
            const TABSFieldDef* field = FieldByObjectID(fieldDefs, c.ColumnObjectID, fieldNo);
            if (!field) RaiseABSError(30028, "Field #%d not found", c.ColumnObjectID);
            // A null value passes a check constraint. The break leaves the switch, not the loop,
            // so the next definition is still checked; without it the slot of a null field would
            // be compared as if it held a value.
            if (IsFieldNull(fieldDefs, fieldNo, newRecordBuffer)) break;
            // A null bound means no limit on that side. The bounds themselves are allowed, because
            // equal values compare as 0: with a minimum of 10, a field of 10 passes and a field of
            // 9 fails.
            if (!c.MinValue.IsNull() && CompareBoundWithField(c.MinValue, *field, newRecordBuffer) > 0) {
                if (raiseException)
                    RaiseABSError(30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                                  c.Name, field->Name, c.MinValue.AsWideString());
                return false;
            }
            if (!c.MaxValue.IsNull() && CompareBoundWithField(c.MaxValue, *field, newRecordBuffer) < 0) {
                if (raiseException)
                    RaiseABSError(30030,
                                  "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                                  c.Name, field->Name, c.MaxValue.AsWideString());
                return false;
            }
            break;
        }
        case TABSConstraintType::ctPK: {
            // The flag switches off the null test of the key as well as the search for duplicates.
            if (!checkUniqueIndexes) break;
            const auto& c = static_cast<const TABSConstraintDefUnique&>(*def);
            // The names of the key columns up to the first one that is set.
            String names;
            bool allNull = true;
            // The key fails here only when all its columns are null. With A null and B set to 5,
            // the loop stops at B, allNull becomes false and the key goes on to the search for
            // duplicates. When no column is set the loop runs to the end, so names is complete
            // whenever the message needs it.
            for (const TABSConstraintColumn& column : c.Columns) {
                const TABSFieldDef* field = FieldByObjectID(fieldDefs, column.ColumnObjectID, fieldNo);
                if (!field) RaiseABSError(30329, "Field #%d not found", column.ColumnObjectID);
                names += field->Name;
                names += u',';
                if (!IsFieldNull(fieldDefs, fieldNo, newRecordBuffer)) {
                    allNull = false;
                    break;
                }
            }
            if (allNull) {
                // Columns A and B have given "A,B," and the last comma goes. A key without columns
                // leaves names empty, and pop_back on an empty string is undefined.
                if (!names.empty()) names.pop_back();
                if (raiseException)
                    RaiseABSError(30330, "Constraint '%s' violated. Value in field '%s' cannot be null", c.Name,
                                  names);
                return false;
            }
            if (FTableData->IsUniqueConstraintFailed(sessionID, c.IndexObjectID, newRecordBuffer, oldRecordBuffer,
                                                     toInsert, currentRecordID)) {
                if (raiseException)
                    RaiseABSError(30319, "Primary Key constraint '%s' violated. Duplicate found.", c.Name);
                return false;
            }
            break;
        }
        case TABSConstraintType::ctUnique: {
            // Unlike a primary key, a unique key gets no null test here: a record whose key
            // columns are all null goes to the index search like any other.
            if (!checkUniqueIndexes) break;
            const auto& c = static_cast<const TABSConstraintDefUnique&>(*def);
            if (FTableData->IsUniqueConstraintFailed(sessionID, c.IndexObjectID, newRecordBuffer, oldRecordBuffer,
                                                     toInsert, currentRecordID)) {
                if (raiseException)
                    RaiseABSError(30320, "Constraint unique '%s' violated. Duplicate found.", c.Name);
                return false;
            }
            break;
        }
        case TABSConstraintType::ctFK: RaiseABSError(30036, "Not implemented yet");
        }
    }
    return true;
}

void TABSBaseConstraintManager::LinkObjectId(TABSConstraintDef& constraintDef) {
    FDefinitionsVersion = ABSNewDefinitionsVersion();
    const TABSFieldDefs& fieldDefs = FTableData->ConstraintFieldDefs();
    switch (constraintDef.ConstraintType) {
    case TABSConstraintType::ctPK:
    case TABSConstraintType::ctUnique: {
        auto& c = static_cast<TABSConstraintDefUnique&>(constraintDef);
        const bool primary = c.ConstraintType == TABSConstraintType::ctPK;
        // Ids are written as they are found, the index before the columns. When a later name is
        // missing, the ids set so far stay in the definition, so a caller that catches the error
        // must not take it for linked; AddConstraintFromIndex deletes it.
        const TABSIndexDef* index = FTableData->ConstraintIndexDefs().GetIndexDefByName(c.IndexName);
        if (!index) RaiseABSError(primary ? 30325 : 30326, "Index '%s' not found", c.IndexName);
        c.IndexObjectID = index->ObjectID;
        for (TABSConstraintColumn& column : c.Columns) {
            const TABSFieldDef* field = fieldDefs.GetFieldDefByName(column.ColumnName);
            if (!field) RaiseABSError(primary ? 30331 : 30332, "Field '%s' not found", column.ColumnName);
            column.ColumnObjectID = field->ObjectID;
        }
        break;
    }
    case TABSConstraintType::ctNotNull:
    case TABSConstraintType::ctCheck: {
        auto& c = static_cast<TABSConstraintDefNotNull&>(constraintDef);
        const TABSFieldDef* field = fieldDefs.GetFieldDefByName(c.ColumnName);
        if (!field) RaiseABSError(30027, "Field '%s' not found", c.ColumnName);
        c.ColumnObjectID = field->ObjectID;
        break;
    }
    case TABSConstraintType::ctFK: RaiseABSError(30037, "Not implemented yet");
    }
}

void TABSBaseConstraintManager::LinkObjectIds() {
    FDefinitionsVersion = ABSNewDefinitionsVersion();
    // Stops at the first definition that cannot be linked; those before it keep their new ids.
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) LinkObjectId(*FConstraintDefs.GetConstraintDef(i));
}

String TABSBaseConstraintManager::UniqueGeneratedName(const String& baseName) const {
    // The name as it is stored, cut to 255 characters; a number is kept whole by cutting the base.
    const auto withSuffix = [&](int32_t n) {
        // The digits shorten the base and not the other way round: of a 255-character base, number
        // 42 keeps 253 characters and adds its two, while a 20-character base stays whole and
        // gives a name of 22.
        const String digits = IntToStr(n);
        return baseName.substr(0, static_cast<size_t>(kABSMaxShortStringLength) - digits.size()) + digits;
    };
    const auto taken = [&](const String& name) { return FConstraintDefs.GetDefNumberByName(name) >= 0; };

    // Tested in its cut form, since two long base names that differ only behind the cut are stored
    // as the same name.
    String candidate = ABSShortString(baseName);
    if (!taken(candidate)) return candidate;
    // Random numbers first, so that names made by separate tables rarely meet; the retry is bounded and
    // then the lowest free number is taken (there are fewer definitions than numbers, or the table is
    // absurd, and then the first number past the range is as good as any).
    for (int32_t tries = 0; tries < kAutoNameSuffixRange; ++tries) {
        candidate = withSuffix(FRandomSuffix ? FRandomSuffix() : Random(kAutoNameSuffixRange));
        if (!taken(candidate)) return candidate;
    }
    for (int32_t n = 0;; ++n) {
        candidate = withSuffix(n);
        if (!taken(candidate)) return candidate;
    }
}

void TABSBaseConstraintManager::FillConstraintAutoNames() {
    FDefinitionsVersion = ABSNewDefinitionsVersion();
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
        TABSConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
        // Definitions that have a name are left alone, so a second call renames nothing.
        if (!def->Name.empty()) continue;
        String baseName;
        switch (def->ConstraintType) {
        case TABSConstraintType::ctNotNull: baseName = u"$C_NotNull$"; break;
        case TABSConstraintType::ctCheck: baseName = u"$C_Check$"; break;
        // Raised before the cast below, which is meant for the not-null and check kinds. Names
        // given earlier in the loop remain.
        default: RaiseABSError(30038, "Not implemented yet");
        }
        const auto& c = static_cast<const TABSConstraintDefNotNull&>(*def);
        baseName += c.TableName;
        baseName += u'$';
        baseName += c.ColumnName;
        // The name is set before the next definition is looked at, so that the next search finds
        // it taken. Two nameless not-null constraints on column A of table T become
        // "$C_NotNull$T$A" and the same text with a number behind it.
        def->SetName(UniqueGeneratedName(baseName));
    }
}

void TABSBaseConstraintManager::AddConstraintFromIndex(const TABSIndexDef& indexDef) {
    FDefinitionsVersion = ABSNewDefinitionsVersion();
    TABSConstraintDef* def = ABSIndexDefToConstraintDef(indexDef, FConstraintDefs);
    if (!def) return;
    // Added last; removed again when it cannot be given its ids.
    ScopeGuard removeOnFailure([this] { FConstraintDefs.Delete(FConstraintDefs.Count() - 1); });
    def->ObjectID = FTableData->GetNewObjectId();
    // Looks the index up by name, so the index must already be among the table's index definitions
    // when its constraint is added.
    LinkObjectId(*def);
    removeOnFailure.Dismiss();
}

void TABSBaseConstraintManager::DeleteConstraintForIndexID(int32_t indexObjectID) {
    FDefinitionsVersion = ABSNewDefinitionsVersion();
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
        const TABSConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
        // The kind is tested before the cast, because IndexObjectID belongs to key definitions.
        // The match is on the id that LinkObjectId stored, so a key that was not linked is not
        // found by its index.
        if (IsKeyConstraint(*def) && static_cast<const TABSConstraintDefUnique*>(def)->IndexObjectID == indexObjectID) {
            FConstraintDefs.Delete(i);
            return;
        }
    }
}

} // namespace brimlow
