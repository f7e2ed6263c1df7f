/*
 * Keeps an ordered list that owns its definitions, and copies, searches and reorders it. A copy
 * takes two steps: InternalAddCreated appends an empty definition of the collection's own kind,
 * then that definition's virtual Assign fills it, so one loop serves every kind of collection.
 * Searches scan from the front and return the first match, and the pointer forms build on the
 * position forms. Inserting, deleting or moving a definition shifts its neighbours, so a position
 * found earlier must be looked up again afterwards.
 */
#include "dbengine/storage/ABSMetaObjectDefs.h"

#include <unordered_set>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

String ABSShortString(StringView s) {
    return String(s.substr(0, kABSMaxShortStringLength));
}

void TABSMetaObjectDef::Assign(const TABSMetaObjectDef& source) {
    if (&source == this) return;
    Name = source.Name;
    ObjectID = source.ObjectID;
    SchemaName = source.SchemaName;
    SchemaID = source.SchemaID;
}

namespace {
// Whether the definition at i has the name of an earlier one. A table's few definitions are checked
// against each other in place (copying definitions is part of opening every cursor); a wide
// collection keeps its names upper-cased once each in names, so that it is checked in linear time.
constexpr int32_t kPairwiseLimit = 32;
bool DuplicateName(const TABSMetaObjectDefs& defs, int32_t i, std::unordered_set<String>& names) {
    const String& name = defs.Item(i)->Name;
    // insert returns second = false when the upper-cased name is already in the set. The answer is
    // right only if the caller passes i = 0, 1, 2 and so on with the same set, which then holds
    // exactly the names before i.
    if (defs.Count() > kPairwiseLimit) return !names.insert(ABSWideUpperCase(name)).second;
    for (int32_t k = 0; k < i; ++k)
        if (ABSWideSameUpperCase(defs.Item(k)->Name, name)) return true;
    return false;
}
} // namespace

void TABSMetaObjectDefs::Assign(const TABSMetaObjectDefs& source) {
    if (&source == this) return;
    // The old contents go before the first name is checked, so a duplicate that raises below does
    // not bring them back.
    Clear();
    FItems.reserve(static_cast<size_t>(source.Count())); // one allocation, not one per doubling
    std::unordered_set<String> names;
    for (int32_t i = 0; i < source.Count(); ++i) {
        const TABSMetaObjectDef* def = source.Item(i);
        if (DuplicateName(source, i, names)) RaiseABSError(10424, "Duplicate field name %s", def->Name);
        InternalAddCreated()->Assign(*def);
    }
}

void TABSMetaObjectDefs::AssignDistinctNames(const TABSMetaObjectDefs& source) {
    if (&source == this) return;
    Clear();
    FItems.reserve(static_cast<size_t>(source.Count()));
    for (int32_t i = 0; i < source.Count(); ++i) InternalAddCreated()->Assign(*source.Item(i));
}

void TABSMetaObjectDefs::CheckUniqueNames() const {
    std::unordered_set<String> names;
    for (int32_t i = 0; i < Count(); ++i)
        if (DuplicateName(*this, i, names)) RaiseABSError(10424, "Duplicate field name %s", Item(i)->Name);
}

void TABSMetaObjectDefs::Delete(int32_t index) {
    CheckListIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

void TABSMetaObjectDefs::Move(int32_t curIndex, int32_t newIndex) {
    CheckListIndex(curIndex, Count());
    CheckListIndex(newIndex, Count());
    auto def = std::move(FItems[curIndex]);
    FItems.erase(FItems.begin() + curIndex);
    // newIndex is the final position, counted after the removal: moving 0 to 2 in A B C D leaves B
    // C D, then gives B C A D.
    FItems.insert(FItems.begin() + newIndex, std::move(def));
}

// Goes through the virtual Delete, so an override sees each removal; working from the back means
// no remaining item has to shift.
void TABSMetaObjectDefs::Clear() {
    while (Count() > 0) Delete(Count() - 1);
}

int32_t TABSMetaObjectDefs::GetDefNumberByName(StringView name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (ABSWideSameUpperCase(FItems[i]->Name, name)) return static_cast<int32_t>(i);
    return -1;
}

TABSMetaObjectDef* TABSMetaObjectDefs::GetDefByName(StringView name) const {
    const int32_t i = GetDefNumberByName(name);
    return i < 0 ? nullptr : FItems[i].get();
}

int32_t TABSMetaObjectDefs::GetDefNumberByObjectId(int32_t id) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->ObjectID == id) return static_cast<int32_t>(i);
    return -1;
}

TABSMetaObjectDef* TABSMetaObjectDefs::GetDefByObjectId(int32_t id) const {
    const int32_t i = GetDefNumberByObjectId(id);
    return i < 0 ? nullptr : FItems[i].get();
}

int32_t TABSMetaObjectDefs::AddDef(std::unique_ptr<TABSMetaObjectDef> def) {
    FItems.push_back(std::move(def));
    return Count() - 1;
}

void TABSMetaObjectDefs::InsertDef(int32_t index, std::unique_ptr<TABSMetaObjectDef> def) {
    // index == Count() means append, and is let through because the list check accepts only
    // existing positions.
    if (index != Count()) CheckListIndex(index, Count());
    FItems.insert(FItems.begin() + index, std::move(def));
}

TABSMetaObjectDef* TABSMetaObjectDefs::InternalAddCreated() {
    RaiseABSError(30339, "The method '%s' not overrided in class '%s'", "InternalAddCreated", ClassName());
}

} // namespace brimlow
