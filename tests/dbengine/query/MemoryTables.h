// Tables of the memory database made through the table component, for the dataset tests: each test
// names its tables, and they are closed and dropped when it ends.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"

namespace brimlow::testing {

class ABSMemoryTables : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"MEMORY");
        db->Open();
    }
    void TearDown() override {
        for (auto& t : tables) {
            t->Close();
            if (t->Exists()) t->DeleteTable();
        }
        tables.clear();
        db.reset();
    }
    TABSTable& Table(const char16_t* name) {
        tables.push_back(std::make_unique<TABSTable>());
        tables.back()->SetDatabaseName(u"MEMORY");
        tables.back()->SetTableName(name);
        return *tables.back();
    }
    // Table "t" with ID (integer, idxID) and the given columns.
    TABSTable& Keyed(const char16_t* name, std::initializer_list<std::pair<const char16_t*, TABSAdvancedFieldType>> columns,
                     const char16_t* indexFields = u"ID") {
        TABSTable& t = Table(name);
        t.AdvFieldDefs().Add(u"ID", TABSAdvancedFieldType::aftInteger);
        for (const auto& [n, type] : columns) t.AdvFieldDefs().Add(n, type, type == TABSAdvancedFieldType::aftString ? 20 : 0);
        t.IndexDefs().Add(u"idx", indexFields, TIndexOptions{TIndexOption::ixUnique});
        t.CreateTable();
        t.Open();
        t.SetIndexName(u"idx");
        return t;
    }
    void AddRows(TABSTable& t, std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            t.Post();
        }
    }
    std::vector<int32_t> Ids(TABSTable& t) {
        std::vector<int32_t> ids;
        for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName(u"ID")->AsInteger());
        return ids;
    }

    std::unique_ptr<TABSDatabase> db;
    std::vector<std::unique_ptr<TABSTable>> tables;
};

} // namespace brimlow::testing
