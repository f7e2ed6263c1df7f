// Index definitions of a table: each index is a list of key columns, most significant first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSMetaObjectDefs.h"

namespace brimlow {

class TABSFieldDefs;

// Stored as one byte; the order is part of the file format.
enum class TABSIndexType : uint8_t { itBTree = 0, itAnotherOne = 1 };
static_assert(static_cast<uint8_t>(TABSIndexType::itBTree) == 0);
static_assert(static_cast<uint8_t>(TABSIndexType::itAnotherOne) == 1);

// A list of names or words (field names, "ASC"/"DESC", "CASE"/"NO_CASE").
using TABSStringList = std::vector<String>;

// Index columns made from name lists keep this many value bytes in short keys.
constexpr int32_t kABSDefaultMaxIndexedSize = 20;

struct TABSIndexColumn {
    String FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
    int32_t MaxIndexedSize = 0; // value bytes kept in the index's short keys
};

class TABSIndexDef : public TABSMetaObjectDef {
public:
    // Copies the index fields (stored and not stored) and every column.
    void Assign(const TABSMetaObjectDef& source) override;
    // Reading clears Temporary; the columns' names are converted from the ANSI code page.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
    // A smaller count drops the columns beyond it; a larger one appends empty columns.
    // Requires: count >= 0.
    void SetColumnCount(int32_t count);
    // The column at index (EListError outside the columns).
    TABSIndexColumn& GetColumn(int32_t index);
    const TABSIndexColumn& GetColumn(int32_t index) const;
    // One column per field name: descending for exactly "DESC", case-insensitive for exactly "NO_CASE",
    // MaxIndexedSize 20. Lists of unequal counts raise 10278 (order list) or 10279 (case list)
    // "Error - different list lengths. L1 = %d, L2 = %d".
    void AssignByNames(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                       const TABSStringList& caseSensitivityList);

    TABSIndexType IndexType = TABSIndexType::itBTree;
    bool Unique = false;
    bool Primary = false;
    int32_t RootPageNo = -1;  // root page of the B-tree; -1 while there is no tree
    bool Temporary = false;   // lives for one session, never stored
    int32_t SessionID = -1;   // owner session of a temporary index; not stored
    int32_t TableState = 0;   // kept by the storage engine; not stored
    bool NeedRebuild = false; // kept by the storage engine; not stored

private:
    std::vector<TABSIndexColumn> FColumns;
};

class TABSIndexDefs : public TABSMetaObjectDefs {
public:
    TABSIndexDef* GetIndexDef(int32_t index) const { return static_cast<TABSIndexDef*>(Item(index)); }
    // Frees the definition at index and puts def there.
    void SetIndexDef(int32_t index, std::unique_ptr<TABSIndexDef> def);
    TABSIndexDef* GetIndexDefByName(StringView name) const {
        return static_cast<TABSIndexDef*>(GetDefByName(name));
    }
    TABSIndexDef* GetIndexDefByObjectId(int32_t id) const {
        return static_cast<TABSIndexDef*>(GetDefByObjectId(id));
    }
    // Appends a new empty definition and returns it (owned by the collection).
    TABSIndexDef* AddCreated() { return static_cast<TABSIndexDef*>(InternalAddCreated()); }
    int32_t Add(std::unique_ptr<TABSIndexDef> def) { return AddDef(std::move(def)); }
    void Insert(int32_t index, std::unique_ptr<TABSIndexDef> def) { InsertDef(index, std::move(def)); }

    // Reads the count, then the definitions, each appended once read.
    void LoadFromStream(TStream& stream) override;
    // Writes only the definitions that are not temporary.
    void SaveToStream(TStream& stream) const override;

    // The ObjectID of the first index that serves an ordering over fieldNames, -1 when none. An index
    // serves when it has at least as many columns, is not a temporary index of another session, and
    // column j matches fieldNames[j] (ASCII letters compared without case): "ASC" refuses a descending
    // column and "DESC" an ascending one; "CASE" refuses a case-insensitive column of a string field
    // (looked up in fieldDefs); "NO_CASE" refuses a case-sensitive column; other words accept either.
    // Lists of unequal counts raise 10276 (order list) or 10277 (case list).
    int32_t FindIndex(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                      const TABSStringList& caseSensitivityList, int32_t sessionID,
                      const TABSFieldDefs& fieldDefs) const;
    bool IsIndexExists(const TABSStringList& fieldNames, const TABSStringList& ascDescList,
                       const TABSStringList& caseSensitivityList, int32_t sessionID,
                       const TABSFieldDefs& fieldDefs) const {
        return FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs) != -1;
    }

protected:
    TABSMetaObjectDef* InternalAddCreated() override;
    const char* ClassName() const override { return "TABSIndexDefs"; }
};

} // namespace brimlow
