// A fixture for SQL tests over one new database file (page size 4096) opened under a name of the
// test's own; Query(sql) makes the next query on it (the fixture keeps it until the next one), Exec runs one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "testing/TempDir.h"

namespace brimlow::testing {

class SqlDatabaseFixture : public ::testing::Test {
protected:
    void OpenNewDatabase(StringView name, const std::string& fileName) {
        Name = String(name);
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(Name);
        db->SetDatabaseFileName(dir.File(fileName));
        db->SetPageSize(4096);
        db->CreateDatabase();
        db->Open();
    }
    void TearDown() override {
        query.reset();
        if (db) db->Close();
        db.reset();
    }
    TABSQuery& Query(StringView sql) {
        query = std::make_unique<TABSQuery>();
        query->SetDatabaseName(Name);
        query->SetSQLText(sql);
        return *query;
    }
    void Exec(StringView sql) { Query(sql).ExecSQL(); }

    TempDir dir;
    String Name;
    std::unique_ptr<TABSDatabase> db;
    std::unique_ptr<TABSQuery> query;
};

} // namespace brimlow::testing
