// The definitions of a recipe book's tables as the engine's definitions hold them: Recipes (eleven
// columns, four BLOBs, the primary unique index idxID over ID) and Settings (Version, Styles).
#pragma once

#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"

namespace brimlow::testing {

// Field numbers of the Recipes columns.
enum TRecipesField : int32_t {
    rfID, rfParentID, rfItemType, rfMark, rfName, rfDescr, rfStruct, rfCook, rfComment, rfLevel, rfSortCode
};
inline constexpr int32_t kRecipesBlobFields[] = {rfDescr, rfStruct, rfCook, rfComment};

inline void AddBookField(TABSFieldDefs& defs, const char16_t* name, TABSAdvancedFieldType type, int32_t size = 0) {
    TABSFieldDef* d = defs.AddCreated();
    d->SetName(name);
    d->SetFieldDefDataType(type, size);
}

inline void DefineRecipesFields(TABSFieldDefs& defs) {
    using A = TABSAdvancedFieldType;
    AddBookField(defs, u"ID", A::aftAutoInc);
    AddBookField(defs, u"ParentID", A::aftInteger);
    AddBookField(defs, u"ItemType", A::aftSmallint);
    AddBookField(defs, u"Mark", A::aftSmallint);
    AddBookField(defs, u"Name", A::aftString, 255);
    AddBookField(defs, u"Descr", A::aftBlob);
    AddBookField(defs, u"Struct", A::aftBlob);
    AddBookField(defs, u"Cook", A::aftBlob);
    AddBookField(defs, u"Comment", A::aftBlob);
    AddBookField(defs, u"Level", A::aftByte);
    AddBookField(defs, u"SortCode", A::aftInteger);
}

// idxID: primary and unique, over ID.
inline void DefineRecipesIndexes(TABSIndexDefs& defs) {
    TABSIndexDef* d = defs.AddCreated();
    d->SetName(u"idxID");
    d->AssignByNames({u"ID"}, {u"ASC"}, {u""});
    d->Primary = true;
    d->Unique = true;
}

inline void DefineSettingsFields(TABSFieldDefs& defs) {
    AddBookField(defs, u"Version", TABSAdvancedFieldType::aftSmallint);
    AddBookField(defs, u"Styles", TABSAdvancedFieldType::aftBlob);
}

} // namespace brimlow::testing
