/*
 * Keeps a dataset's lists of field and index definitions and answers lookups by name or by a list
 * of columns. Field definitions move between the live list and a spare list, so Clear followed by
 * Add reuses the same objects, while index definitions are destroyed on Clear. Calls that may
 * alter the field list raise its change counter, which lets a holder of an older count notice.
 * Index lookup splits both the requested and the defined columns with SplitFieldNames and compares
 * them position by position.
 */
#include "platform/dataset/FieldDefs.h"

#include "platform/core/Collation.h"
#include "platform/dataset/Component.h"

namespace brimlow {

std::vector<String> SplitFieldNames(StringView fields) {
    std::vector<String> names;
    size_t start = 0;
    // The bound includes size so that the last piece is handled like the others. For "A; B" the
    // pieces start at 0 and 2, then start becomes 5 and the loop ends; for "A;" the last piece is
    // empty and skipped.
    while (start <= fields.size()) {
        size_t end = start;
        while (end < fields.size() && fields[end] != u';' && fields[end] != u',') ++end;
        String name = Trim(fields.substr(start, end - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

TFieldDef* TFieldDefs::Add(StringView name, TFieldType dataType, int32_t size, bool required) {
    ++FChanges;
    std::unique_ptr<TFieldDef> def;
    if (FSpare.empty()) {
        def = std::make_unique<TFieldDef>();
    } else {
        def = std::move(FSpare.back());
        FSpare.pop_back();
    }
    def->Name.assign(name.data(), name.size()); // every member is set: as a new definition
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    // Numbered before the push, so the first definition gets 1.
    def->FieldNo = Count() + 1;
    FItems.push_back(std::move(def));
    return FItems.back().get();
}

// Pointers handed out earlier stay allocated, but a later Add may overwrite what they point to.
void TFieldDefs::Clear() {
    ++FChanges;
    // Kept in reverse, so that the next Adds take them in their old order.
    for (auto i = FItems.rbegin(); i != FItems.rend(); ++i) FSpare.push_back(std::move(*i));
    FItems.clear();
}

const TFieldDef* TFieldDefs::Find(StringView name) const {
    const int32_t i = IndexOf(name);
    return i < 0 ? nullptr : Items(i);
}

int32_t TFieldDefs::IndexOf(StringView name) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name, name)) return i;
    return -1;
}

void TFieldDefs::Assign(const TFieldDefs& source) {
    ++FChanges;
    if (&source == this) return;
    Clear();
    // FieldNo is not copied: Add numbers the definitions afresh by position.
    for (const auto& d : source.FItems) Add(d->Name, d->DataType, d->Size, d->Required);
}

void TFieldDefs::Update() {
    // Updated is not set here, so until other code sets it, each call runs OnUpdate again.
    if (!Updated && OnUpdate) OnUpdate();
}

TIndexDef* TIndexDefs::AddIndexDef() {
    FItems.push_back(std::make_unique<TIndexDef>());
    return FItems.back().get();
}

TIndexDef* TIndexDefs::Add(StringView name, StringView fields, TIndexOptions options) {
    TIndexDef* d = AddIndexDef();
    d->Name = String(name);
    d->Fields = String(fields);
    d->Options = options;
    return d;
}

TIndexDef* TIndexDefs::Find(StringView name) const {
    for (const auto& d : FItems)
        if (AnsiSameText(d->Name, name)) return d.get();
    return nullptr;
}

void TIndexDefs::Assign(const TIndexDefs& source) {
    if (&source == this) return;
    Clear();
    for (const auto& d : source.FItems) *AddIndexDef() = *d;
}

TIndexDef* TIndexDefs::GetIndexForFields(StringView fields, bool caseInsensitive) const {
    const std::vector<String> wanted = SplitFieldNames(fields);
    // Without this an empty list would match the first index that passes the option tests.
    if (wanted.empty()) return nullptr;
    TIndexDef* longer = nullptr;
    for (const auto& d : FItems) {
        if (d->Options.Contains(TIndexOption::ixExpression)) continue;
        if (caseInsensitive && !d->Options.Contains(TIndexOption::ixCaseInsensitive)) continue;
        const std::vector<String> columns = SplitFieldNames(d->Fields);
        // Also keeps columns[i] below within bounds.
        if (columns.size() < wanted.size()) continue;
        bool match = true;
        for (size_t i = 0; i < wanted.size() && match; ++i) match = AnsiSameText(columns[i], wanted[i]);
        if (!match) continue;
        if (columns.size() == wanted.size()) return d.get();
        // Remembers only the first longer match while the search goes on for an exact one: for
        // "A", an index on "A;B" gives way to a later one on "A".
        if (!longer) longer = d.get();
    }
    return longer;
}

TIndexDef* TIndexDefs::FindIndexForFields(StringView fields) const {
    TIndexDef* d = GetIndexForFields(fields, false);
    if (!d) DatabaseErrorFmt(u"No index for fields '%s'", fields);
    return d;
}

void TIndexDefs::Update() {
    if (!Updated && OnUpdate) OnUpdate();
}

} // namespace brimlow
