// B-tree throughput beside SQLite, and a long seeded random run checked against a model.
//
// For page sizes 512 and 4096: inserts 1,000,000 integer keys (in pseudo-random order) and 100,000
// string keys (recipe-like names of 8 to 48 bytes, many sharing more than the 20 bytes a short key
// stores, so full keys are compared) into one B-tree of a database file through the disk page manager,
// commits, finds every key in another order, deletes every key and commits again. Prints operations
// per second and the pages the tree used. The keys are the engine's own record keys over one column
// (Integer, or String(48) with the default 20 indexed bytes) of records held in memory by record id,
// compared as a table's index compares them: by field type, texts by the collation of the engine.
//
// The two sides run different layers, as close as each offers: ours calls the B-tree pages directly
// with keys made beforehand (no SQL, no records, no table); the peer has no public layer below SQL, so
// it runs a prepared statement per operation (bound key, step, reset) on a WITHOUT ROWID table keyed
// by (key, id) in a file of the same page size, one B-tree of entries like ours; texts use a collation
// sequence that calls the engine's text comparison, so both sides order the same way at the same cost
// per comparison. Printed for reference beside it: the same table with SQLite's byte-wise collation,
// and an indexed rowid table (two trees to update). The ratio table names the layers of each side.
// Each phase is one transaction; both sides keep every page in their caches; neither syncs a commit
// (ours commits without a flush; the peer runs WAL with synchronous=NORMAL), both sync at their
// checkpoints. Phases are timed on the wall clock (inserts and deletes write; --clock cpu for
// processor time on a busy machine), every configuration runs --repeat times (3; the string sets,
// which run ten times shorter, three times as often), the engines taking turns (the first changing
// from run to run), and the best rate of each phase is printed, then a table of our rate against the
// peer's.
//
// Then a seeded random sequence of inserts and deletes (with duplicates) runs on a tree of each page
// size and key kind and is checked against a std::multiset model: the integrity check every 10,000
// operations and the whole tree in order at the end.
//
// Usage: btree_bench [--ints N] [--strings N] [--model-ops N] [--repeat N] [--dir DIR] [--peer 0|1]
//                    [--page 512|4096] (one page size only) [--only int|string] [--clock cpu|wall] [--quick]
// --quick: 100,000 integer and 10,000 string keys, 30,000 model operations, one run.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "dbengine/storage/ABSBTreePage.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSSystemFiles.h"
#include "platform/core/Collation.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"
#include "testing/BTreeFixtures.h"
#include "testing/MemoryPageStore.h"
#include "testing/ProcessClock.h"

using namespace brimlow;

namespace {

constexpr int32_t kSession = 0;

// Phases are timed on the wall clock unless --clock cpu (the processor time of the process, user and
// system: on a shared machine the time a phase waits for a processor says nothing about either engine,
// but a write that waits for the disk is hidden).
bool gWallClock = true;

double Now() {
    if (gWallClock) return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return brimlow::testing::ProcessCpuSeconds();
}

double Seconds(const std::function<void()>& f) {
    const double start = Now();
    f();
    return Now() - start;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "btree_bench: %s\n", what.c_str());
    std::exit(1);
}

// --- key sets ---

// A string record: the value's bytes, zero behind them (at least one zero: at most 48 bytes).
constexpr int32_t kStringRecordSize = 49;

// Keys as a record index stores them: a null flag, then the value; each key carries a record id.
// String values are kept as records of kStringRecordSize bytes one after another, by record id; both
// engines read them from there.
struct KeySet {
    std::string Name;
    bool Strings = false;
    std::vector<int32_t> Ints;
    std::vector<uint8_t> Records;
    size_t Count() const { return Strings ? Records.size() / kStringRecordSize : Ints.size(); }
    const uint8_t* Record(size_t i) const { return Records.data() + i * kStringRecordSize; }
};

KeySet IntKeys(size_t n) {
    KeySet s{"int", false, {}, {}};
    s.Ints.resize(n);
    for (size_t i = 0; i < n; ++i) s.Ints[i] = static_cast<int32_t>(uint32_t(i) * 2654435761u); // distinct
    return s;
}

// Recipe-like names: a dish, a joining word and one to three ingredients, sometimes a number, 8 to 48
// bytes. Names that share their first words often share more than the 20 bytes of a short key.
KeySet StringKeys(size_t n) {
    static const char* const dishes[] = {"Salat", "Sup", "Pirog", "Pirozhki", "Kotlety", "Zapekanka", "Blinchiki",
                                         "Ragu", "Plov", "Kasha", "Omlet", "Pelmeni", "Vareniki", "Tort", "Keks",
                                         "Jarkoe", "Solyanka", "Borshch", "Shchi", "Rulet"};
    static const char* const joins[] = {" iz ", " s ", " po-domashnemu s ", " so ", " v "};
    static const char* const items[] = {
        "kapustoj", "gribami", "kartofelem", "morkovyu", "lukom", "chesnokom", "syrom", "tvorogom", "yablokami",
        "vishnej", "klubnikoj", "kuricej", "govyadinoj", "svininoj", "ryboj", "krevetkami", "ogurcami", "pomidorami",
        "perczem", "baklazhanami", "kabachkami", "tykvoj", "fasolyu", "goroxom", "risom", "grechkoj", "yajcom",
        "smetanoj", "slivkami", "medom", "orexami", "izyumom", "kuragoj", "shokoladom", "limonom", "zelenyu"};
    KeySet s{"string", true, {}, {}};
    RandomSource rnd(11);
    std::set<std::string> seen;
    std::vector<std::string> texts;
    while (texts.size() < n) {
        std::string t = std::string(dishes[rnd.Next(std::size(dishes))]) + joins[rnd.Next(std::size(joins))] +
                        items[rnd.Next(std::size(items))];
        for (int32_t more = rnd.Next(3); more > 0; --more) t += std::string(" i ") + items[rnd.Next(std::size(items))];
        if (rnd.Next(4) == 0) {
            t += ' ';
            t += std::to_string(1 + rnd.Next(99));
        }
        if (t.size() > 48) t.resize(48);
        if (seen.insert(t).second) texts.push_back(std::move(t));
    }
    s.Records.assign(n * kStringRecordSize, 0);
    for (size_t i = 0; i < n; ++i) std::memcpy(s.Records.data() + i * kStringRecordSize, texts[i].data(), texts[i].size());
    return s;
}

// The records of a key set as a table holds them: one column K, an Integer or a String(48) indexed
// with the default 20 bytes, in memory records one after another by record id. The engine's record
// keys read them from here when short keys cannot tell two values apart.
class BenchTable : public TABSRecordKeySource {
public:
    explicit BenchTable(const KeySet& keys) {
        TABSFieldDef* def = FFields.EditFieldDefs().AddCreated();
        def->SetName(u"K");
        if (keys.Strings)
            def->SetFieldDefDataType(TABSAdvancedFieldType::aftString, kStringRecordSize - 1);
        else
            def->SetFieldDefDataType(TABSAdvancedFieldType::aftInteger, 0);
        FFields.RecalcFieldOffsets();
        FRecordSize = FFields.FieldDefs().GetMemoryRecordBufferSize();
        const int32_t offset = def->MemoryOffset;
        FRecords.assign(keys.Count() * static_cast<size_t>(FRecordSize), 0);
        for (size_t i = 0; i < keys.Count(); ++i) {
            uint8_t* record = FRecords.data() + i * FRecordSize;
            ABSSetBit(false, 0, record);
            if (keys.Strings)
                std::memcpy(record + offset, keys.Record(i), kStringRecordSize);
            else
                StoreLE<int32_t>(record + offset, keys.Ints[i]);
        }
        TABSIndexDef index;
        index.AssignByNames({u"K"}, {u"ASC"}, {u"CASE"});
        Keys.Assign(index, this);
        Keys.SetReferenceSize(6);
    }
    TABSRecordKeyRef Keys;

    // The short key of record i (the record stays the current one for full-key comparisons).
    void MakeKey(size_t i, uint8_t* key) { Keys.MakeShortKeyFromRecordBuffer(Record(i), key); }

    const TABSBaseFieldManager* KeyFieldManager() const override { return &FFields; }
    bool ReadRecordForKey(int32_t sessionID, const uint8_t* recordID, uint8_t* recordBuffer) override {
        const uint8_t* record = RecordForKeyInPlace(sessionID, recordID);
        if (record == nullptr) return false;
        std::memcpy(recordBuffer, record, static_cast<size_t>(FRecordSize));
        return true;
    }
    // As an in-memory table gives its records.
    const uint8_t* RecordForKeyInPlace(int32_t, const uint8_t* recordID) override {
        const int32_t id = LoadLE<int32_t>(recordID);
        if (id < 0 || static_cast<size_t>(id) * FRecordSize >= FRecords.size()) return nullptr;
        return Record(static_cast<size_t>(id));
    }

private:
    const uint8_t* Record(size_t i) const { return FRecords.data() + i * FRecordSize; }
    TABSBaseFieldManager FFields;
    std::vector<uint8_t> FRecords;
    int32_t FRecordSize = 0;
};

struct Result {
    double Insert = 0, Find = 0, Delete = 0; // operations per second
    int64_t Pages = 0;
    void KeepBest(const Result& r) {
        Insert = std::max(Insert, r.Insert);
        Find = std::max(Find, r.Find);
        Delete = std::max(Delete, r.Delete);
        Pages = r.Pages;
    }
};

// The order of the finds and deletes: a stride through the keys.
size_t Permuted(size_t i, size_t n) { return (i * 7919) % n; }

// --- our B-tree ---

int64_t CountTreePages(TABSBTreePage& factory, int32_t pageNo) {
    TABSBTreePageRef page = factory.GetIndexPage(kSession, pageNo);
    int64_t n = 1;
    if (!page->IsLeaf())
        for (int32_t i = 0; i < page->EntryCount(); ++i) n += CountTreePages(factory, page->ChildPageNo(i));
    return n;
}

Result RunBTree(const KeySet& keys, int32_t pageSize, const String& file) {
    Result r;
    DeleteFile(file);
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(file, TABSPassword(), pageSize, 8);
    CreateSystemFiles(pm, 16);
    pm.SetCacheCapacity(1 << 30);

    BenchTable table(keys);
    TABSBTreeKeyRef& keyRef = table.Keys;
    TABSBTreePage factory(pm, keyRef);
    int32_t rootNo;
    {
        TABSBTreePageRef root = factory.AddIndexPage(kSession);
        root->InitAsRoot();
        root->SetIsDirty(true);
        rootNo = root->PageNo();
    }
    const size_t n = keys.Count();
    uint8_t key[64];
    uint8_t ref[6];
    auto makeKey = [&](size_t i) {
        table.MakeKey(i, key);
        StoreLE<int32_t>(ref, static_cast<int32_t>(i));
        StoreLE<uint16_t>(ref + 4, 0);
    };
    TABSKeyPath path;

    double commit = 0;
    r.Insert = n / Seconds([&] {
        for (size_t i = 0; i < n; ++i) {
            makeKey(i);
            path.Clear();
            factory.GetIndexPage(kSession, rootNo)->InsertLeafEntry(kSession, key, ref, path);
        }
        commit = Seconds([&] { pm.ApplyChanges(kSession); });
    });
    if (std::getenv("BTREE_BENCH_DETAIL")) std::fprintf(stderr, "commit of %zu inserts: %.3f s\n", n, commit);
    r.Pages = CountTreePages(factory, rootNo);
    size_t found = 0;
    r.Find = n / Seconds([&] {
        for (size_t i = 0; i < n; ++i) {
            makeKey(Permuted(i, n));
            path.Clear();
            found += factory.GetIndexPage(kSession, rootNo)->FindByCondition(kSession, true, key,
                                                                              TABSSearchCondition::scEqual, path);
        }
    });
    if (found != n) Fail("a key was not found");
    size_t deleted = 0;
    r.Delete = n / Seconds([&] {
        for (size_t i = 0; i < n; ++i) {
            makeKey(Permuted(i, n));
            path.Clear();
            deleted += factory.GetIndexPage(kSession, rootNo)->DeleteLeafEntry(kSession, key, ref, path);
        }
        pm.ApplyChanges(kSession);
    });
    if (deleted != n || CountTreePages(factory, rootNo) != 1) Fail("the tree is not empty after deleting every key");
    pm.CloseDatabase();
    DeleteFile(file);
    return r;
}

// --- SQLite ---

struct Sqlite {
    sqlite3* Db = nullptr;
    explicit Sqlite(const std::string& file) {
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
        if (sqlite3_open(file.c_str(), &Db) != SQLITE_OK) Fail("sqlite3_open");
    }
    ~Sqlite() { sqlite3_close(Db); }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) Fail(sql + ": " + (err ? err : ""));
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(Db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(sql);
        return s;
    }
    int64_t PageCount() {
        sqlite3_stmt* s = Prepare("PRAGMA page_count");
        sqlite3_step(s);
        const int64_t n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }
};

// The engine's text comparison as a collation sequence: texts in the ANSI code page, in the engine's
// collation order, case counting.
int EngineCollation(void*, int length1, const void* text1, int length2, const void* text2) {
    return CollateCompare(std::string_view(static_cast<const char*>(text1), static_cast<size_t>(length1)),
                          std::string_view(static_cast<const char*>(text2), static_cast<size_t>(length2)), false);
}

enum class PeerTable { WithoutRowid, WithoutRowidBytes, Indexed };

Result RunSqlite(const KeySet& keys, int32_t pageSize, const std::string& file, PeerTable kind) {
    Result r;
    {
        Sqlite db(file);
        db.Exec("PRAGMA page_size=" + std::to_string(pageSize));
        db.Exec("PRAGMA journal_mode=WAL");
        db.Exec("PRAGMA synchronous=NORMAL");
        db.Exec("PRAGMA cache_size=-1000000");
        if (sqlite3_create_collation(db.Db, "ENGINE", SQLITE_UTF8, nullptr, EngineCollation) != SQLITE_OK)
            Fail("sqlite3_create_collation");
        const std::string type = !keys.Strings                          ? "INTEGER"
                                 : kind == PeerTable::WithoutRowidBytes ? "TEXT"
                                                                        : "TEXT COLLATE ENGINE";
        if (kind == PeerTable::Indexed) {
            db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k " + type + ")");
            db.Exec("CREATE INDEX t_k ON t(k)");
        } else {
            db.Exec("CREATE TABLE t(k " + type + ", id INTEGER, PRIMARY KEY(k, id)) WITHOUT ROWID");
        }
        const size_t n = keys.Count();
        auto bindKey = [&](sqlite3_stmt* s, int col, size_t i) {
            if (keys.Strings)
                sqlite3_bind_text(s, col, reinterpret_cast<const char*>(keys.Record(i)), -1, SQLITE_STATIC);
            else
                sqlite3_bind_int(s, col, keys.Ints[i]);
        };
        sqlite3_stmt* ins = db.Prepare("INSERT INTO t(k, id) VALUES(?1, ?2)");
        r.Insert = n / Seconds([&] {
            db.Exec("BEGIN");
            for (size_t i = 0; i < n; ++i) {
                bindKey(ins, 1, i);
                sqlite3_bind_int64(ins, 2, static_cast<int64_t>(i) + 1);
                if (sqlite3_step(ins) != SQLITE_DONE) Fail("insert");
                sqlite3_reset(ins);
            }
            db.Exec("COMMIT");
        });
        sqlite3_finalize(ins);
        r.Pages = db.PageCount();
        sqlite3_stmt* sel = db.Prepare("SELECT id FROM t WHERE k = ?1");
        size_t found = 0;
        r.Find = n / Seconds([&] {
            db.Exec("BEGIN");
            for (size_t i = 0; i < n; ++i) {
                bindKey(sel, 1, Permuted(i, n));
                found += sqlite3_step(sel) == SQLITE_ROW;
                sqlite3_reset(sel);
            }
            db.Exec("COMMIT");
        });
        sqlite3_finalize(sel);
        if (found != n) Fail("sqlite: a key was not found");
        sqlite3_stmt* del = db.Prepare("DELETE FROM t WHERE k = ?1");
        r.Delete = n / Seconds([&] {
            db.Exec("BEGIN");
            for (size_t i = 0; i < n; ++i) {
                bindKey(del, 1, Permuted(i, n));
                if (sqlite3_step(del) != SQLITE_DONE) Fail("delete");
                sqlite3_reset(del);
            }
            db.Exec("COMMIT");
        });
        sqlite3_finalize(del);
    }
    std::remove(file.c_str());
    return r;
}

void Print(const char* keys, int32_t pageSize, const char* engine, const Result& r) {
    std::printf("%-8s %5d  %-28s %12.0f %12.0f %12.0f %10lld\n", keys, pageSize, engine, r.Insert, r.Find, r.Delete,
                static_cast<long long>(r.Pages));
    std::fflush(stdout);
}

// --- the model run ---

using testing::IntKeyRef;
using testing::MemoryPageStore;
using testing::RecordRef;
using testing::RefId;
using testing::RecordTable;
using testing::TestTree;

bool ModelRun(int32_t pageSize, bool strings, int64_t ops, uint32_t seed) {
    MemoryPageStore store(static_cast<uint16_t>(pageSize), 64);
    IntKeyRef intKeys;
    RecordTable table(40, 12);
    TABSBTreeKeyRef& keys = strings ? static_cast<TABSBTreeKeyRef&>(table.Keys) : intKeys;
    TestTree tree(store, keys);
    RandomSource rnd(seed);
    using Value = std::variant<int32_t, std::string>;
    std::multiset<std::pair<Value, int64_t>> model;
    std::vector<std::multiset<std::pair<Value, int64_t>>::iterator> handles; // for picking a random entry
    auto randomValue = [&]() -> Value {
        if (!strings) return rnd.Next(20001) - 10000;
        std::string s = rnd.Next(2) ? "common-prefix-" : "";
        for (int32_t i = 1 + rnd.Next(12); i > 0; --i) s += static_cast<char>('a' + rnd.Next(4));
        return s;
    };
    auto keyOf = [&](const Value& v) {
        return strings ? table.MakeShortKey(std::get<std::string>(v)) : IntKeyRef::Key(std::get<int32_t>(v));
    };
    auto refOf = [](int64_t id) { return RecordRef(static_cast<int32_t>(id >> 16), static_cast<uint16_t>(id & 0xFFFF)); };
    int64_t nextId = 1;
    for (int64_t op = 1; op <= ops; ++op) {
        const bool growing = op < ops * 6 / 10;
        if (rnd.Next(100) < (growing ? 70 : 30) || handles.empty()) {
            const Value v = randomValue();
            const int64_t id = nextId++;
            if (strings) table.Put(id, std::get<std::string>(v));
            tree.Insert(keyOf(v), refOf(id));
            handles.push_back(model.insert({v, id}));
        } else {
            const size_t pick = static_cast<size_t>(rnd.Next(static_cast<int32_t>(handles.size())));
            auto it = handles[pick];
            if (!tree.Delete(keyOf(it->first), refOf(it->second))) return false;
            table.Erase(it->second);
            model.erase(it);
            handles[pick] = handles.back();
            handles.pop_back();
        }
        if (op % 10000 == 0) tree.Check();
        if (op % 25000 == 0) store.ApplyChanges(0);
    }
    tree.Check();
    std::vector<int64_t> expected;
    for (const auto& e : model) expected.push_back(e.second);
    return tree.AllRefs() == expected;
}

} // namespace

int main(int argc, char** argv) {
    size_t ints = 1000000, strings = 100000;
    int64_t modelOps = 300000;
    bool peer = true;
    int repeat = 3;
    std::string dir = "/tmp";
    std::string only; // "": both key kinds
    int32_t onlyPage = 0; // 0: both page sizes
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--quick") {
            ints = 100000, strings = 10000, modelOps = 30000, repeat = 1;
            --i;
            continue;
        }
        if (i + 1 >= argc) Fail("option " + a + " needs a value");
        if (a == "--ints") ints = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--strings") strings = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--model-ops") modelOps = std::strtoll(argv[i + 1], nullptr, 10);
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--peer") peer = std::atoi(argv[i + 1]) != 0;
        else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--page") onlyPage = std::atoi(argv[i + 1]);
        else if (a == "--only") only = argv[i + 1];
        else if (a == "--clock") gWallClock = std::string(argv[i + 1]) == "wall";
        else Fail("usage: btree_bench [--ints N] [--strings N] [--model-ops N] [--repeat N] [--dir DIR] [--peer 0|1] "
                  "[--page 512|4096] [--only int|string] [--clock cpu|wall] [--quick]");
    }
    if (only == "int") strings = 0;
    if (only == "string") ints = 0;
    const KeySet sets[] = {IntKeys(ints), StringKeys(strings)};
    const std::string ourFile = dir + "/btree_bench.abs", peerFile = dir + "/btree_bench.sqlite";
    struct Row { std::string Label; int32_t PageSize; Result Ours, Peer; };
    std::vector<Row> rows;
    try {
        std::printf("operations per second of %s time, best of %d runs (string sets %d)\n",
                    gWallClock ? "wall-clock" : "processor", repeat, 3 * repeat);
        std::printf("%-8s %5s  %-28s %12s %12s %12s %10s\n", "keys", "page", "engine", "insert/s", "find/s", "delete/s",
                    "pages");
        for (const KeySet& keys : sets) {
            if (keys.Count() == 0) continue;
            char label[32];
            std::snprintf(label, sizeof label, "%zu %s", keys.Count(), keys.Name.c_str());
            for (const int32_t pageSize : {512, 4096}) {
                if (onlyPage != 0 && pageSize != onlyPage) continue;
                Result ours, plain, bytes, indexed;
                const int runs = keys.Strings ? 3 * repeat : repeat;
                for (int run = 0; run < runs; ++run) {
                    if (run % 2 == 0) ours.KeepBest(RunBTree(keys, pageSize, FromFileSystemName(ourFile)));
                    if (peer) plain.KeepBest(RunSqlite(keys, pageSize, peerFile, PeerTable::WithoutRowid));
                    if (run % 2 != 0) ours.KeepBest(RunBTree(keys, pageSize, FromFileSystemName(ourFile)));
                    if (!peer) continue;
                    if (keys.Strings) bytes.KeepBest(RunSqlite(keys, pageSize, peerFile, PeerTable::WithoutRowidBytes));
                    indexed.KeepBest(RunSqlite(keys, pageSize, peerFile, PeerTable::Indexed));
                }
                Print(label, pageSize, "B-tree, record keys", ours);
                if (!peer) continue;
                Print(label, pageSize, keys.Strings ? "SQLite WITHOUT ROWID, ENGINE" : "SQLite WITHOUT ROWID", plain);
                if (keys.Strings) Print(label, pageSize, "SQLite WITHOUT ROWID, BINARY", bytes);
                Print(label, pageSize, "SQLite indexed table", indexed);
                rows.push_back({label, pageSize, ours, plain});
            }
        }
        if (!rows.empty()) {
            std::printf("\nours (B-tree page calls, keys made beforehand) against the peer (SQLite %s, a prepared "
                        "statement per operation on a WITHOUT ROWID table, the same collation, WAL, synchronous=NORMAL), "
                        "best rates; ratio = our rate / the peer's (above 1: ours is faster):\n",
                        sqlite3_libversion());
            std::printf("%-16s %5s  %-7s %12s %12s %7s\n", "keys", "page", "phase", "ours/s", "peer/s", "ratio");
            for (const Row& row : rows) {
                const std::pair<const char*, double Result::*> phases[] = {
                    {"insert", &Result::Insert}, {"find", &Result::Find}, {"delete", &Result::Delete}};
                for (const auto& [phase, rate] : phases)
                    std::printf("%-16s %5d  %-7s %12.0f %12.0f %7.2f\n", row.Label.c_str(), row.PageSize, phase,
                                row.Ours.*rate, row.Peer.*rate, row.Ours.*rate / row.Peer.*rate);
            }
        }
        if (modelOps > 0) {
            for (const int32_t pageSize : {512, 4096}) {
                for (const bool str : {false, true}) {
                    const bool ok = ModelRun(pageSize, str, modelOps, 7u + pageSize);
                    std::printf("model run: %lld operations, page %d, %s keys: %s\n", static_cast<long long>(modelOps),
                                pageSize, str ? "truncated string" : "int", ok ? "tree equals model" : "MISMATCH");
                    if (!ok) return 1;
                }
            }
        }
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    return 0;
}
