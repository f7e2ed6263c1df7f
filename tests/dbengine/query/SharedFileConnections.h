// One book file opened multi-user through two connections in one process: "First" in the default
// session and "Other" in the session "Second" (each connection has its own file handle, so the engine
// treats them as two processes sharing the file).
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSessionComponent.h"

namespace brimlow::testing {

class SharedFileConnections {
public:
    // Creates the file (at pageSize bytes a page; 0 for the engine's default), then opens both connections.
    explicit SharedFileConnections(const String& file, int32_t pageSize = 0) {
        {
            TABSDatabase maker;
            maker.SetDatabaseName(u"Maker");
            maker.SetDatabaseFileName(file);
            if (pageSize > 0) maker.SetPageSize(pageSize);
            maker.CreateDatabase();
        }
        second.SetSessionName(u"Second");
        for (int i = 0; i < 2; ++i) {
            dbs[i] = std::make_unique<TABSDatabase>();
            if (i == 1) dbs[i]->SetSessionName(u"Second");
            dbs[i]->SetDatabaseName(i == 0 ? u"First" : u"Other");
            dbs[i]->SetDatabaseFileName(file);
            dbs[i]->SetMultiUser(true);
            dbs[i]->Open();
        }
    }
    ~SharedFileConnections() {
        for (auto& db : dbs)
            if (db && db->Connected()) db->Close();
    }
    SharedFileConnections(const SharedFileConnections&) = delete;
    SharedFileConnections& operator=(const SharedFileConnections&) = delete;

    // Runs a statement through the second connection.
    static void Other(StringView sql) {
        TABSQuery q;
        q.SetSessionName(u"Second");
        q.SetDatabaseName(u"Other");
        q.SetSQLText(sql);
        q.ExecSQL();
    }

    TABSSession second;
    std::unique_ptr<TABSDatabase> dbs[2];
};

} // namespace brimlow::testing
