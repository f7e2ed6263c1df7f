// The process's kept INSERT targets: one per database component and thread, under one mutex. Tables
// are closed outside the mutex (closing runs the dataset's own code).
#include "dbengine/query/ABSKeptTables.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"

namespace brimlow {

namespace {
struct TKeptTable {
    const TABSDatabase* Database = nullptr;
    // The component's connection when the table was kept: components of one name in a session (the
    // in-memory database's above all) share it, and a transaction of any of them ends the keeping.
    const void* Handle = nullptr;
    std::thread::id Thread;
    std::unique_ptr<TABSTable> Table;
    bool InUse = false;
    bool CloseWhenDone = false; // released while in use
};

std::mutex& KeptLock() {
    static std::mutex lock;
    return lock;
}

// The number of entries in Kept(), stored under KeptLock() at every change. A thread that reads 0
// keeps nothing: its own entries are added by itself, so a 0 read after them means they were taken out.
std::atomic<size_t> gKeptCount{0};

// Never destroyed: a table still kept at exit (its component never closed) is not closed after the
// engine's own statics are gone.
std::vector<TKeptTable>& Kept() {
    static auto* kept = new std::vector<TKeptTable>;
    return *kept;
}

void CloseQuietly(std::vector<std::unique_ptr<TABSTable>>& tables) {
    for (std::unique_ptr<TABSTable>& t : tables) {
        try {
            t->Close();
        } catch (...) { // a table that cannot close cleanly is still given up
        }
        t.reset();
    }
}

// Takes out the entries that match (those in use are marked to close when done).
template <typename Match>
void Release(Match match) {
    std::vector<std::unique_ptr<TABSTable>> closing;
    {
        std::lock_guard guard(KeptLock());
        std::vector<TKeptTable>& kept = Kept();
        for (auto it = kept.begin(); it != kept.end();) {
            if (!match(*it)) {
                ++it;
            } else if (it->InUse) {
                it->CloseWhenDone = true;
                ++it;
            } else {
                closing.push_back(std::move(it->Table));
                it = kept.erase(it);
            }
        }
        gKeptCount.store(kept.size(), std::memory_order_relaxed);
    }
    CloseQuietly(closing);
}
} // namespace

TABSKeptTableUse::~TABSKeptTableUse() {
    if (!FTable) return;
    std::vector<std::unique_ptr<TABSTable>> closing;
    {
        std::lock_guard guard(KeptLock());
        std::vector<TKeptTable>& kept = Kept();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->Table.get() != FTable) continue;
            it->InUse = false;
            if (it->CloseWhenDone) {
                closing.push_back(std::move(it->Table));
                kept.erase(it);
                gKeptCount.store(kept.size(), std::memory_order_relaxed);
            }
            break;
        }
    }
    CloseQuietly(closing);
}

TABSKeptTableUse ABSUseKeptTable(const TABSDatabase* database, StringView tableName) {
    TABSKeptTableUse use;
    if (!database) return use;
    std::lock_guard guard(KeptLock());
    for (TKeptTable& k : Kept()) {
        if (k.Database != database || k.Thread != std::this_thread::get_id()) continue;
        if (k.InUse || k.CloseWhenDone || !k.Table->Active() || k.Table->TableName() != tableName) break;
        k.InUse = true;
        use.FTable = k.Table.get();
        break;
    }
    return use;
}

void ABSKeepTable(const TABSDatabase* database, std::unique_ptr<TABSTable> table) {
    ABSReleaseKeptTables(database);
    std::lock_guard guard(KeptLock());
    std::vector<TKeptTable>& kept = Kept();
    kept.push_back({database, database->Handle(), std::this_thread::get_id(), std::move(table), false, false});
    gKeptCount.store(kept.size(), std::memory_order_relaxed);
}

void ABSReleaseKeptTables(const TABSDatabase* database) {
    if (!database) return;
    const void* handle = database->Handle();
    Release([database, handle](const TKeptTable& k) {
        return k.Database == database || (handle && k.Handle == handle);
    });
}

void ABSReleaseKeptTablesOfThread() {
    if (gKeptCount.load(std::memory_order_relaxed) == 0) return; // nothing kept by any thread
    const std::thread::id self = std::this_thread::get_id();
    Release([self](const TKeptTable& k) { return k.Thread == self; });
}

} // namespace brimlow
