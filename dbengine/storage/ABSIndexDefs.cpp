/*
 * Fills index definitions from parallel lists of field names, order words and case words, and
 * finds an existing index that fits such lists. AssignByNames turns the words into column flags,
 * and FindIndex compares them with those flags through ColumnServes. Both check the list lengths
 * first, because they then index all three lists by the position of the field name.
 */
#include "dbengine/storage/ABSIndexDefs.h"

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

void CheckListLengths(int32_t code, const TABSStringList& a, const TABSStringList& b) {
    if (a.size() != b.size())
        RaiseABSError(code, "Error - different list lengths. L1 = %d, L2 = %d", static_cast<int32_t>(a.size()),
                      static_cast<int32_t>(b.size()));
}

// Whether column matches the j-th entries of the lists (FindIndex).
bool ColumnServes(const TABSIndexColumn& column, StringView fieldName, StringView ascDesc, StringView caseWord,
                  const TABSFieldDefs& fieldDefs) {
    if (!AsciiSameText(fieldName, column.FieldName)) return false;
    if (ascDesc == u"ASC" && column.Descending) return false;
    if (ascDesc == u"DESC" && !column.Descending) return false;
    // CASE is refused just for string fields. A case-insensitive column of another type, or of a
    // field not found in fieldDefs, still serves.
    if (caseWord == u"CASE" && column.CaseInsensitive) {
        const TABSFieldDef* field = fieldDefs.GetFieldDefByName(fieldName);
        if (field && ABSIsStringBaseFieldType(field->BaseFieldType)) return false;
    }
    // No field type is looked at here, so NO_CASE refuses even a numeric column unless it is
    // flagged case-insensitive.
    if (caseWord == u"NO_CASE" && !column.CaseInsensitive) return false;
    return true;
}

} // namespace

void TABSIndexDef::Assign(const TABSMetaObjectDef& source) {
    if (&source == this) return;
    TABSMetaObjectDef::Assign(source);
    const auto* s = dynamic_cast<const TABSIndexDef*>(&source);
    // A source of another kind passes on just what the base Assign copies; the index fields and
    // columns stay as they were.
    if (!s) return;
    IndexType = s->IndexType;
    Unique = s->Unique;
    Primary = s->Primary;
    RootPageNo = s->RootPageNo;
    Temporary = s->Temporary;
    SessionID = s->SessionID;
    TableState = s->TableState;
    NeedRebuild = s->NeedRebuild;
    FColumns = s->FColumns;
}

void TABSIndexDef::SetColumnCount(int32_t count) {
    FColumns.resize(static_cast<size_t>(count < 0 ? 0 : count));
}

// The reference is into a vector, so a later SetColumnCount or Assign may leave it dangling.
TABSIndexColumn& TABSIndexDef::GetColumn(int32_t index) {
    CheckListIndex(index, ColumnCount());
    return FColumns[index];
}

const TABSIndexColumn& TABSIndexDef::GetColumn(int32_t index) const {
    CheckListIndex(index, ColumnCount());
    return FColumns[index];
}

void TABSIndexDef::AssignByNames(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                 const TABSStringList& caseSensitivityList) {
    // Both checks come before the resize, so a raised error leaves the old columns intact.
    CheckListLengths(10278, fieldNames, ascDescList);
    CheckListLengths(10279, fieldNames, caseSensitivityList);
    SetColumnCount(static_cast<int32_t>(fieldNames.size()));
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        // Resizing keeps existing columns, so all their fields are set anew here.
        TABSIndexColumn& column = FColumns[i];
        column.FieldName = fieldNames[i];
        column.Descending = ascDescList[i] == u"DESC";
        column.CaseInsensitive = caseSensitivityList[i] == u"NO_CASE";
        column.MaxIndexedSize = kABSDefaultMaxIndexedSize;
    }
}

void TABSIndexDefs::SetIndexDef(int32_t index, std::unique_ptr<TABSIndexDef> def) {
    // Checked before Delete, so a bad index frees nothing. Any pointer to the old definition is
    // invalid afterwards.
    CheckListIndex(index, Count());
    Delete(index);
    InsertDef(index, std::move(def));
}

int32_t TABSIndexDefs::FindIndex(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                 const TABSStringList& caseSensitivityList, int32_t sessionID,
                                 const TABSFieldDefs& fieldDefs) const {
    CheckListLengths(10276, fieldNames, ascDescList);
    CheckListLengths(10277, fieldNames, caseSensitivityList);
    const auto n = static_cast<int32_t>(fieldNames.size());
    for (int32_t i = 0; i < Count(); ++i) {
        const TABSIndexDef* def = GetIndexDef(i);
        // The lists need to match just the leading columns: an index on A, B, C serves A, B but
        // not B alone. Empty lists match the first index that is not another session's temporary
        // one.
        if (def->ColumnCount() < n) continue;
        if (def->Temporary && def->SessionID != sessionID) continue;
        bool serves = true;
        for (int32_t j = 0; j < n && serves; ++j)
            serves = ColumnServes(def->GetColumn(j), fieldNames[j], ascDescList[j], caseSensitivityList[j], fieldDefs);
        if (serves) return def->ObjectID;
    }
    return -1;
}

TABSMetaObjectDef* TABSIndexDefs::InternalAddCreated() {
    // AddDef takes ownership and answers the position, from which Item gets the pointer back.
    return Item(AddDef(std::make_unique<TABSIndexDef>()));
}

} // namespace brimlow
