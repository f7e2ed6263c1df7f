// Field and index definitions of a dataset as the application sees them: a column's name, field type,
// size and required flag; an index's name, field lists and options. The lists know whether they are
// up to date with the dataset's table and ask the dataset to bring them up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/EnumSet.h"
#include "platform/core/String.h"
#include "platform/dataset/FieldType.h"

namespace brimlow {

class TFieldDef {
public:
    String Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int32_t Size = 0;        // characters or bytes for the sized types, else 0
    bool Required = false;
    int32_t FieldNo = 0;     // 1-based position in its list
};

// Names compare without regard to letter case (the system's collation).
class TFieldDefs {
public:
    TFieldDefs() = default;
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Requires: 0 <= index < Count. The non-const form hands out a definition to change: it counts as
    // a change (Changes).
    const TFieldDef* Items(int32_t index) const { return FItems[static_cast<size_t>(index)].get(); }
    TFieldDef* Items(int32_t index) {
        ++FChanges;
        return FItems[static_cast<size_t>(index)].get();
    }
    // Appends a definition (owned by the list) and returns it.
    TFieldDef* Add(StringView name, TFieldType dataType, int32_t size = 0, bool required = false);
    // Empties the list. The definitions' storage is kept for the next Adds: a dataset opened again
    // makes the same definitions again.
    void Clear();
    // nullptr when there is none; the non-const form counts as a change.
    const TFieldDef* Find(StringView name) const;
    TFieldDef* Find(StringView name) {
        ++FChanges;
        return const_cast<TFieldDef*>(std::as_const(*this).Find(name));
    }
    int32_t IndexOf(StringView name) const;
    void Assign(const TFieldDefs& source);
    // Grows with every call that may change the list or one of its definitions (Add, Clear, Assign,
    // the non-const Items and Find): equal counts mean the definitions were not touched in between.
    uint64_t Changes() const { return FChanges; }

    // Whether the list matches the dataset's table; Update asks the dataset (OnUpdate) when it does not.
    bool Updated = false;
    void Update();
    std::function<void()> OnUpdate;

private:
    std::vector<std::unique_ptr<TFieldDef>> FItems;
    std::vector<std::unique_ptr<TFieldDef>> FSpare; // cleared definitions, reused by Add
    uint64_t FChanges = 0;
};

enum class TIndexOption : uint8_t { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
BRIMLOW_ENUM_LAST(TIndexOption, TIndexOption::ixNonMaintained)
using TIndexOptions = EnumSet<TIndexOption>;

class TIndexDef {
public:
    String Name;
    String Fields;         // field names separated by ";"
    String DescFields;     // the descending ones
    String CaseInsFields;  // the ones compared without regard to case
    TIndexOptions Options;
};

class TIndexDefs {
public:
    TIndexDefs() = default;
    TIndexDefs(const TIndexDefs&) = delete;
    TIndexDefs& operator=(const TIndexDefs&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TIndexDef* Items(int32_t index) const { return FItems[static_cast<size_t>(index)].get(); }
    TIndexDef* Add(StringView name, StringView fields, TIndexOptions options);
    TIndexDef* AddIndexDef();
    void Clear() { FItems.clear(); }
    // Whole names, letter case aside; nullptr when none.
    TIndexDef* Find(StringView name) const;
    void Assign(const TIndexDefs& source);
    // The first index whose leading columns are exactly fields (";"-separated, letter case aside),
    // preferring one with the same column count; with caseInsensitive only indexes with
    // ixCaseInsensitive; nullptr when none.
    TIndexDef* GetIndexForFields(StringView fields, bool caseInsensitive) const;
    // GetIndexForFields, raising "No index for fields '%s'" when there is none.
    TIndexDef* FindIndexForFields(StringView fields) const;

    bool Updated = false;
    void Update();
    std::function<void()> OnUpdate;

private:
    std::vector<std::unique_ptr<TIndexDef>> FItems;
};

// The names of a ";"-separated list ("," is accepted too), each without surrounding blanks; empty
// names are skipped.
std::vector<String> SplitFieldNames(StringView fields);

} // namespace brimlow
