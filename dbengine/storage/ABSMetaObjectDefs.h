// The base of every table definition (field, index, constraint) and of their collections.
//
// A collection owns its definitions; positions are 0-based and dense, in the order of adding. Names
// are short strings of at most 255 characters, looked up after locale-aware upper-casing of both
// sides. A position outside the collection raises the platform's list index error (EListError).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"

namespace brimlow {

// Longest name a definition holds (a short string of the stored form).
constexpr int32_t kABSMaxShortStringLength = 255;
// The first 255 characters of s.
String ABSShortString(StringView s);

class TABSMetaObjectDef {
public:
    TABSMetaObjectDef() = default;
    virtual ~TABSMetaObjectDef() = default;
    TABSMetaObjectDef(const TABSMetaObjectDef&) = delete;
    TABSMetaObjectDef& operator=(const TABSMetaObjectDef&) = delete;

    // Copies Name, ObjectID, SchemaName and SchemaID; subclasses then copy their own fields.
    virtual void Assign(const TABSMetaObjectDef& source);
    // The definition in the table metadata stream (ABSMetadataStream.h); the base reads and writes the
    // header (name and ObjectID).
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    // Name := the first 255 characters of name.
    void SetName(StringView name) { Name = ABSShortString(name); }

    String Name;              // at most 255 characters (longer names are refused when stored)
    int32_t ObjectID = -1;    // given by the database
    String SchemaName;        // not stored
    int32_t SchemaID = -1;    // not stored
};

class TABSMetaObjectDefs {
public:
    TABSMetaObjectDefs() = default;
    virtual ~TABSMetaObjectDefs() = default;
    TABSMetaObjectDefs(const TABSMetaObjectDefs&) = delete;
    TABSMetaObjectDefs& operator=(const TABSMetaObjectDefs&) = delete;

    virtual int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // The collection in the table metadata stream. The base clears the collection and reads the count
    // into LoadedItemCount (a negative count, or one above the bytes left in the stream, raises the
    // count's read error); subclasses then read the definitions. The base writes the count and each
    // definition.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    // Replaces the contents by copies of source's definitions, in order. A name already present raises
    // 10424 "Duplicate field name %s"; the definitions copied before it stay.
    virtual void Assign(const TABSMetaObjectDefs& source);
    // As Assign, without comparing the names again. Requires: source's names differ (a collection
    // that Assign made, or one that Assign accepted as its source).
    void AssignDistinctNames(const TABSMetaObjectDefs& source);
    // Raises 10424 "Duplicate field name %s" for the first name that an earlier definition has too
    // (letter case aside), as copying the collection would.
    void CheckUniqueNames() const;
    // Frees the definition at index and removes it.
    virtual void Delete(int32_t index);
    // Moves the definition at curIndex to newIndex.
    virtual void Move(int32_t curIndex, int32_t newIndex);
    virtual void Clear();

    // The definition at index (owned by the collection).
    // Always inline: record conversion and field access look up definitions for every record, and
    // each opening of a query looks up its columns' several times; a call costs more than the look-up.
    [[gnu::always_inline]] TABSMetaObjectDef* Item(int32_t index) const {
        CheckListIndex(index, static_cast<long long>(FItems.size())); // the list itself, not a virtual call
        return FItems[static_cast<size_t>(index)].get();
    }
    // The first definition whose name equals name after locale-aware upper-casing; -1 / nullptr.
    int32_t GetDefNumberByName(StringView name) const;
    TABSMetaObjectDef* GetDefByName(StringView name) const;
    // The first definition with that ObjectID; -1 / nullptr.
    int32_t GetDefNumberByObjectId(int32_t id) const;
    TABSMetaObjectDef* GetDefByObjectId(int32_t id) const;

    int32_t LoadedItemCount = 0; // the count read by the last LoadFromStream

protected:
    // Exchanges the definitions with other's, nothing copied. Requires: both of the same kind.
    void SwapItems(TABSMetaObjectDefs& other) noexcept { FItems.swap(other.FItems); }
    // Appends def (taking ownership) and returns its position.
    int32_t AddDef(std::unique_ptr<TABSMetaObjectDef> def);
    // Inserts def at index (0 .. Count()).
    void InsertDef(int32_t index, std::unique_ptr<TABSMetaObjectDef> def);
    // Appends a new empty definition of the collection's kind. The base raises 30339 "The method '%s'
    // not overrided in class '%s'".
    virtual TABSMetaObjectDef* InternalAddCreated();
    virtual const char* ClassName() const { return "TABSMetaObjectDefs"; }

private:
    std::vector<std::unique_ptr<TABSMetaObjectDef>> FItems;
};

} // namespace brimlow
