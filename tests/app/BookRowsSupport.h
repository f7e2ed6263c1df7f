// Tests of the book window's rows: a book file opened through the engine's components, and snapshots of
// every Recipes row read through a cursor of their own, so that a test can say exactly which rows and
// columns an operation changed.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/String.h"
#include "testing/BookFile.h"
#include "testing/TempDir.h"

namespace brimlow::testing {

// One Recipes row as a second cursor reads it.
struct RowImage {
    int32_t ParentID = 0;
    int32_t ItemType = 0;
    int32_t Mark = 0;
    String Name;
    std::string Parts[4];
    int32_t Level = 0;
    int32_t SortCode = 0;
    friend bool operator==(const RowImage&, const RowImage&) = default;
};
using RowsImage = std::map<int32_t, RowImage>; // by ID

// The IDs whose rows differ between two images (rows added or removed count as changed).
inline std::set<int32_t> ChangedRows(const RowsImage& before, const RowsImage& after) {
    std::set<int32_t> ids;
    for (const auto& [id, row] : before)
        if (auto it = after.find(id); it == after.end() || !(it->second == row)) ids.insert(id);
    for (const auto& [id, row] : after)
        if (!before.count(id)) ids.insert(id);
    return ids;
}

// Every Recipes row of the open database registered under this name, through a cursor of its own.
// With unreadable given, a part the engine cannot read is that text instead of an error.
inline RowsImage ReadRows(const String& databaseName, const char* unreadable = nullptr) {
    RowsImage rows;
    TABSTable t;
    t.SetDatabaseName(databaseName);
    t.SetTableName(u"Recipes");
    t.Open();
    static const char16_t* parts[] = {u"Descr", u"Struct", u"Cook", u"Comment"};
    for (t.First(); !t.Eof(); t.Next()) {
        RowImage r;
        r.ParentID = t.FieldByName(u"ParentID")->AsInteger();
        r.ItemType = t.FieldByName(u"ItemType")->AsInteger();
        r.Mark = t.FieldByName(u"Mark")->AsInteger();
        r.Name = t.FieldByName(u"Name")->AsString();
        for (int k = 0; k < 4; ++k) {
            try {
                r.Parts[k] = static_cast<TBlobField*>(t.FieldByName(parts[k]))->AsBytes();
            } catch (const Exception&) {
                if (!unreadable) throw;
                r.Parts[k] = unreadable;
            }
        }
        r.Level = t.FieldByName(u"Level")->AsInteger();
        r.SortCode = t.FieldByName(u"SortCode")->AsInteger();
        rows[t.FieldByName(u"ID")->AsInteger()] = std::move(r);
    }
    return rows;
}

// A book file (512-byte pages, as new books have) open through a database component with both tables.
class OpenBook {
public:
    explicit OpenBook(const String& file, const char16_t* dbName = u"ItemsTestDB", bool create = true) {
        if (create) BookFile::Create(file, 512);
        DB = std::make_unique<TABSDatabase>();
        DB->SetDatabaseName(dbName);
        DB->SetDatabaseFileName(file);
        DB->Open();
        Recipes = Table(u"Recipes");
        Settings = Table(u"Settings");
        Recipes->Open();
        Settings->Open();
    }
    ~OpenBook() {
        Recipes.reset();
        Settings.reset();
        DB->Close();
    }
    std::unique_ptr<TABSTable> Table(const char16_t* name) const {
        auto t = std::make_unique<TABSTable>();
        t->SetDatabaseName(DB->DatabaseName());
        t->SetTableName(name);
        return t;
    }
    // Every Recipes row through a cursor of its own.
    RowsImage Rows() const { return ReadRows(DB->DatabaseName()); }

    std::unique_ptr<TABSDatabase> DB;
    std::unique_ptr<TABSTable> Recipes, Settings;
};

} // namespace brimlow::testing
