// B-tree throughput beside SQLite, and a long seeded random run checked against a model.
//
// For page sizes 512 and 4096: inserts 1,000,000 integer keys (in pseudo-random order) and 100,000
// string keys (recipe-like names of 8 to 48 bytes, many sharing more than the 20 bytes a short key
// stores, so full keys are compared) into one B-tree of a database file through the disk page manager,
// commits, finds every key in another order, deletes every key and commits again. Prints operations
// per second and the pages the tree used. The keys are compared by small key references of this
// program (bytes, as SQLite's BINARY collation); the integer keys run a second time through the
// engine's record keys, whose comparison goes by the field type.
//
// Beside it the same keys go through SQLite 3 in a file of the same page size: an indexed table (rowid
// table plus an index on the key), and a WITHOUT ROWID table keyed by (key, id), which is a plain
// B-tree like ours. Each phase is one transaction; both sides keep every page in their caches and
// neither syncs to the device. The machine may be shared: every configuration runs --repeat times (3;
// the string sets, which run ten times shorter, three times as often), the engines taking turns, and
// the best rate of each phase is printed.
//
// Then a seeded random sequence of inserts and deletes (with duplicates) runs on a tree of each page
// size and key kind and is checked against a std::multiset model: the integrity check every 10,000
// operations and the whole tree in order at the end.
//
// Usage: btree_bench [--ints N] [--strings N] [--model-ops N] [--repeat N] [--dir DIR] [--peer 0|1]
//                    [--page 512|4096] (one page size only)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "dbengine/storage/ABSBTreePage.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSSystemFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"
#include "testing/BTreeFixtures.h"
#include "testing/MemoryPageStore.h"

using namespace brimlow;

namespace {

constexpr int32_t kSession = 0;

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// Int32 part: flag byte and the value.
class IntPartKeyRef : public TABSBTreeKeyRef {
public:
    IntPartKeyRef() {
        FShortKeySize = FFullKeySize = 5;
        FReferenceSize = 6;
    }
    int32_t CompareShortKeys(const uint8_t* k1, const uint8_t* k2, bool, int32_t, const uint8_t*,
                             const uint8_t*) override {
        return CompareFullKeys(k1, k2);
    }
    int32_t CompareFullKeys(const uint8_t* k1, const uint8_t* k2) override {
        if (k1[0] != k2[0]) return k1[0] ? -1 : 1; // null first
        const int32_t a = LoadLE<int32_t>(k1 + 1), b = LoadLE<int32_t>(k2 + 1);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    void MakeKey(int32_t v, uint8_t* key) const {
        key[0] = 0;
        StoreLE<int32_t>(key + 1, v);
    }
};

// String part of at most 48 bytes, 20 of them in the short key (two zero bytes behind), compared
// byte by byte; stored bytes that tie without ending inside the key are decided by the full values of
// the records, which the benchmark holds by record id (the record of reference 1 or the current one).
class StringPartKeyRef : public TABSBTreeKeyRef {
public:
    static constexpr int32_t kStored = 20;
    static constexpr int32_t kValueSize = kStringRecordSize;
    explicit StringPartKeyRef(const KeySet& values) : FValues(values) {
        FShortKeySize = 1 + kStored + 2;
        FFullKeySize = 1 + kValueSize;
        FReferenceSize = 6;
    }
    int32_t Current = 0; // the record whose value the search key was made from
    int64_t FullCompares = 0;

    void MakeKey(int32_t record, uint8_t* key) {
        Current = record;
        std::memset(key, 0, static_cast<size_t>(FShortKeySize));
        std::memcpy(key + 1, FValues.Record(static_cast<size_t>(record)), kStored);
    }
    int32_t CompareShortKeys(const uint8_t* k1, const uint8_t* k2, bool mayUseFullKeys, int32_t, const uint8_t* r1,
                             const uint8_t* r2) override {
        // Key buffers are zero behind the value: one memcmp orders the stored bytes.
        const int32_t c = std::memcmp(k1 + 1, k2 + 1, kStored + 2);
        if (c != 0 || !mayUseFullKeys || r2 == nullptr) return c;
        // Equal stored bytes that end inside the key (texts hold no zero byte, so the last stored byte is
        // zero) are equal values; cut ones need the records.
        if (k1[kStored] == 0) return 0;
        ++FullCompares;
        return Compare(FValues.Record(static_cast<size_t>(r1 ? LoadLE<int32_t>(r1) : Current)),
                       FValues.Record(static_cast<size_t>(LoadLE<int32_t>(r2))));
    }
    int32_t CompareFullKeys(const uint8_t* k1, const uint8_t* k2) override { return Compare(k1 + 1, k2 + 1); }

private:
    // Values zero behind their bytes: comparing all the bytes orders them as texts, shorter first.
    static int32_t Compare(const uint8_t* a, const uint8_t* b) {
        const int c = std::memcmp(a, b, kValueSize);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const KeySet& FValues;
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

// recordKeys: integer keys through the engine's record keys instead of the plain comparison.
Result RunBTree(const KeySet& keys, int32_t pageSize, const String& file, bool recordKeys = false) {
    Result r;
    DeleteFile(file);
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(file, TABSPassword(), pageSize, 8);
    CreateSystemFiles(pm, 16);
    pm.SetCacheCapacity(1 << 30);

    IntPartKeyRef intRef;
    testing::RecordTable intRecords(TABSAdvancedFieldType::aftInteger, 0, kABSDefaultMaxIndexedSize);
    StringPartKeyRef strRef(keys);
    TABSBTreeKeyRef& keyRef = keys.Strings ? static_cast<TABSBTreeKeyRef&>(strRef)
                              : recordKeys ? static_cast<TABSBTreeKeyRef&>(intRecords.Keys)
                                           : intRef;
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
        if (keys.Strings)
            strRef.MakeKey(static_cast<int32_t>(i), key);
        else if (recordKeys)
            intRecords.MakeShortKey(keys.Ints[i], key);
        else
            intRef.MakeKey(keys.Ints[i], key);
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
    if (std::getenv("BTREE_BENCH_DETAIL") && keys.Strings)
        std::fprintf(stderr, "full compares per string key, insert and find: %.2f\n", double(strRef.FullCompares) / n);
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
        std::remove(file.c_str());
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

Result RunSqlite(const KeySet& keys, int32_t pageSize, const std::string& file, bool withoutRowid) {
    Result r;
    {
        Sqlite db(file);
        db.Exec("PRAGMA page_size=" + std::to_string(pageSize));
        db.Exec("PRAGMA journal_mode=DELETE");
        db.Exec("PRAGMA synchronous=OFF");
        db.Exec("PRAGMA cache_size=-1000000");
        const char* type = keys.Strings ? "TEXT" : "INTEGER";
        if (withoutRowid) {
            db.Exec(std::string("CREATE TABLE t(k ") + type + ", id INTEGER, PRIMARY KEY(k, id)) WITHOUT ROWID");
        } else {
            db.Exec(std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, k ") + type + ")");
            db.Exec("CREATE INDEX t_k ON t(k)");
        }
        const size_t n = keys.Count();
        auto bindKey = [&](sqlite3_stmt* s, int col, size_t i) {
            if (keys.Strings)
                sqlite3_bind_text(s, col, reinterpret_cast<const char*>(keys.Record(i)), -1, SQLITE_STATIC);
            else
                sqlite3_bind_int(s, col, keys.Ints[i]);
        };
        sqlite3_stmt* ins = db.Prepare(withoutRowid ? "INSERT INTO t(k, id) VALUES(?1, ?2)" : "INSERT INTO t(k, id) VALUES(?1, ?2)");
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
    std::printf("%-8s %5d  %-24s %12.0f %12.0f %12.0f %10lld\n", keys, pageSize, engine, r.Insert, r.Find, r.Delete,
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
    int32_t onlyPage = 0; // 0: both page sizes
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--ints") ints = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--strings") strings = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--model-ops") modelOps = std::strtoll(argv[i + 1], nullptr, 10);
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--peer") peer = std::atoi(argv[i + 1]) != 0;
        else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--page") onlyPage = std::atoi(argv[i + 1]);
        else Fail("usage: btree_bench [--ints N] [--strings N] [--model-ops N] [--repeat N] [--dir DIR] [--peer 0|1] "
                  "[--page 512|4096]");
    }
    const KeySet sets[] = {IntKeys(ints), StringKeys(strings)};
    const std::string ourFile = dir + "/btree_bench.abs", peerFile = dir + "/btree_bench.sqlite";
    try {
        std::printf("%-8s %5s  %-24s %12s %12s %12s %10s\n", "keys", "page", "engine", "insert/s", "find/s", "delete/s",
                    "pages");
        for (const KeySet& keys : sets) {
            if (keys.Count() == 0) continue;
            char label[32];
            std::snprintf(label, sizeof label, "%zu %s", keys.Count(), keys.Name.c_str());
            for (const int32_t pageSize : {512, 4096}) {
                if (onlyPage != 0 && pageSize != onlyPage) continue;
                Result ours, withRecordKeys, indexed, plain;
                const int runs = keys.Strings ? 3 * repeat : repeat;
                for (int run = 0; run < runs; ++run) {
                    ours.KeepBest(RunBTree(keys, pageSize, FromFileSystemName(ourFile)));
                    if (!keys.Strings) withRecordKeys.KeepBest(RunBTree(keys, pageSize, FromFileSystemName(ourFile), true));
                    if (!peer) continue;
                    indexed.KeepBest(RunSqlite(keys, pageSize, peerFile, false));
                    plain.KeepBest(RunSqlite(keys, pageSize, peerFile, true));
                }
                Print(label, pageSize, "B-tree", ours);
                if (!keys.Strings) Print(label, pageSize, "B-tree, record keys", withRecordKeys);
                if (!peer) continue;
                Print(label, pageSize, "SQLite indexed table", indexed);
                Print(label, pageSize, "SQLite WITHOUT ROWID", plain);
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
