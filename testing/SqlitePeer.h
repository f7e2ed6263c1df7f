// SQLite as the peer of the engine's benchmarks: statements that end the benchmark when they fail, the
// settings that make the peer comparable (WAL, the durability of ours, the page cache bytes of ours, the
// engine's text order as a collation sequence), and a result's rows as text from either engine, compared
// row by row. Header-only: the targets that include it link the engine and SQLite themselves.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/ABSDiskPageManager.h"
#include "platform/core/Collation.h"
#include "platform/core/String.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"

namespace brimlow::testing {

[[noreturn]] inline void PeerFailure(const std::string& what) {
    std::fprintf(stderr, "peer: %s\n", what.c_str());
    std::exit(1);
}

inline sqlite3* PeerOpen(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) PeerFailure("cannot open " + path);
    return db;
}

inline void PeerExec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        PeerFailure(sql + ": " + (error ? error : "?"));
}

inline sqlite3_stmt* PeerPrepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) PeerFailure(sql + ": " + sqlite3_errmsg(db));
    return st;
}

// The first column of the first row of a query (a PRAGMA's value, a count).
inline int64_t PeerValue(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = PeerPrepare(db, sql);
    const int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return v;
}

// The pages our page manager keeps cached beside those in use (set when a file opens: what the engine's
// free memory allows, at most 1,000).
inline int32_t OurCachePages() { return TABSDiskPageManager().CacheCapacity(); }

// Gives the peer's page cache the bytes of ours at this page size; answers them.
inline int64_t PeerMatchCache(sqlite3* db, int32_t pageSize) {
    const int64_t bytes = int64_t{OurCachePages()} * pageSize;
    PeerExec(db, "PRAGMA cache_size=-" + std::to_string(std::max<int64_t>(1, bytes / 1024)));
    return bytes;
}

// Makes the peer checkpoint its WAL at the log size in bytes at which ours checkpoints its redo log
// (wal_autocheckpoint counts pages); answers those bytes.
inline int64_t PeerMatchCheckpoint(sqlite3* db, int32_t pageSize) {
    const int64_t bytes = TABSDiskPageManager::RedoLogCheckpointBytes();
    PeerExec(db, "PRAGMA wal_autocheckpoint=" + std::to_string(std::max<int64_t>(1, bytes / pageSize)));
    return bytes;
}

// The peer's settings named in a benchmark's header.
inline std::string PeerCacheText(int32_t pageSize) {
    return "cache_size " + std::to_string(int64_t{OurCachePages()} * pageSize / 1024) + " KiB (ours: " +
           std::to_string(OurCachePages()) + " pages of " + std::to_string(pageSize) + " bytes)";
}

// Decodes UTF-8 into at most `capacity` UTF-16 units on the caller's buffer; false when the text is
// longer or not well-formed (the caller then converts it the allocating way).
inline bool PeerDecodeUtf8(std::string_view in, char16_t* out, size_t capacity, size_t& length) {
    length = 0;
    for (size_t i = 0; i < in.size();) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0;
        size_t n = 0;
        if (b0 < 0x80) cp = b0, n = 1;
        else if ((b0 & 0xE0) == 0xC0) cp = b0 & 0x1Fu, n = 2;
        else if ((b0 & 0xF0) == 0xE0) cp = b0 & 0x0Fu, n = 3;
        else if ((b0 & 0xF8) == 0xF0) cp = b0 & 0x07u, n = 4;
        else return false;
        if (i + n > in.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        i += n;
        if (cp >= 0x10000) {
            if (length + 2 > capacity) return false;
            cp -= 0x10000;
            out[length++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[length++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            if (length + 1 > capacity) return false;
            out[length++] = static_cast<char16_t>(cp);
        }
    }
    return true;
}

// The engine's text order (case counting) as the collation sequence "ENGINE" over the peer's UTF-8 texts.
// Each comparison costs what one of ours does: equal bytes are equal text, short texts are decoded on
// the stack, and the same collator compares them (ours decodes its 8-bit texts the same way).
inline void PeerAddEngineCollation(sqlite3* db) {
    const auto compare = [](void*, int n1, const void* t1, int n2, const void* t2) {
        const std::string_view a(static_cast<const char*>(t1), static_cast<size_t>(n1));
        const std::string_view b(static_cast<const char*>(t2), static_cast<size_t>(n2));
        if (a == b) return 0;
        constexpr size_t kShortText = 256;
        char16_t x[kShortText], y[kShortText];
        size_t nx = 0, ny = 0;
        if (PeerDecodeUtf8(a, x, kShortText, nx) && PeerDecodeUtf8(b, y, kShortText, ny))
            return CollateCompare(StringView(x, nx), StringView(y, ny), false);
        return CollateCompare(Utf8ToUtf16(a), Utf8ToUtf16(b), false);
    };
    if (sqlite3_create_collation(db, "ENGINE", SQLITE_UTF8, nullptr, compare) != SQLITE_OK)
        PeerFailure("sqlite3_create_collation");
}

// --- a result's rows, compared row by row ---

// One string per row, the fields as text separated by tabs; with key columns also each row's key (the
// columns its ORDER BY sorts on) apart, so that rows of equal keys may come in either order.
struct ResultRows {
    std::vector<std::string> Keys;
    std::vector<std::string> Rows;
};

// Numbers as both engines' results agree on them: whole values as integers (a SUM may come as a float),
// others to nine significant digits (an AVG may differ in its last bits with the order of the sum).
inline std::string NumberText(double v) {
    if (std::isfinite(v) && std::fabs(v) < 9e15 && v == std::floor(v)) return std::to_string(static_cast<int64_t>(v));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

inline std::string BytesText(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return "blob " + std::to_string(bytes.size()) + " " + std::to_string(h);
}

inline void AddResultRow(ResultRows& to, const std::vector<std::string>& fields, const std::vector<int>& keys) {
    std::string row, key;
    for (size_t i = 0; i < fields.size(); ++i) row += (i ? "\t" : "") + fields[i];
    for (const int k : keys) key += fields.at(static_cast<size_t>(k)) + "\t";
    to.Rows.push_back(std::move(row));
    if (!keys.empty()) to.Keys.push_back(std::move(key));
}

// The rows of an open dataset from its first to its last.
inline ResultRows OurResultRows(TDataSet& q, const std::vector<int>& keys = {}) {
    ResultRows out;
    std::vector<std::string> fields;
    for (q.First(); !q.Eof(); q.Next()) {
        fields.clear();
        for (int32_t i = 0; i < q.FieldCount(); ++i) {
            const TField& f = *q.Fields()[i];
            if (f.IsNull()) {
                fields.emplace_back("\\N");
                continue;
            }
            switch (f.DataType()) {
            case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftAutoInc:
            case TFieldType::ftLargeint: case TFieldType::ftLongWord: case TFieldType::ftShortint: case TFieldType::ftByte:
                fields.push_back(std::to_string(f.AsLargeInt()));
                break;
            case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftFMTBcd:
            case TFieldType::ftExtended: case TFieldType::ftSingle:
                fields.push_back(NumberText(f.AsFloat()));
                break;
            case TFieldType::ftBoolean: fields.emplace_back(f.AsBoolean() ? "1" : "0"); break;
            case TFieldType::ftBlob: case TFieldType::ftGraphic: case TFieldType::ftBytes: case TFieldType::ftVarBytes:
                fields.push_back(BytesText(static_cast<const TBlobField&>(f).AsBytes()));
                break;
            default: fields.push_back(Utf16ToUtf8(f.AsString()));
            }
        }
        AddResultRow(out, fields, keys);
    }
    return out;
}

// The rows of a prepared statement, stepped to its end (and reset).
inline ResultRows PeerResultRows(sqlite3_stmt* st, const std::vector<int>& keys = {}) {
    ResultRows out;
    std::vector<std::string> fields;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        fields.clear();
        for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL: fields.emplace_back("\\N"); break;
            case SQLITE_INTEGER: fields.push_back(std::to_string(sqlite3_column_int64(st, i))); break;
            case SQLITE_FLOAT: fields.push_back(NumberText(sqlite3_column_double(st, i))); break;
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
                fields.push_back(BytesText(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, i)))));
                break;
            }
            default: fields.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            }
        }
        AddResultRow(out, fields, keys);
    }
    if (rc != SQLITE_DONE) PeerFailure(std::string("reading a result: ") + sqlite3_errmsg(sqlite3_db_handle(st)));
    sqlite3_reset(st);
    return out;
}

// "" when both hold the same rows: with keys, the same sequence of keys and the same rows under each run
// of equal keys; without, the same rows in any order. Else what differs first.
inline std::string CompareResultRows(ResultRows a, ResultRows b) {
    if (a.Rows.size() != b.Rows.size())
        return std::to_string(a.Rows.size()) + " rows against " + std::to_string(b.Rows.size());
    const auto sortRuns = [](ResultRows& r) {
        if (r.Keys.empty()) {
            std::sort(r.Rows.begin(), r.Rows.end());
            return;
        }
        for (size_t from = 0; from < r.Rows.size();) {
            size_t to = from + 1;
            while (to < r.Rows.size() && r.Keys[to] == r.Keys[from]) ++to;
            std::sort(r.Rows.begin() + static_cast<std::ptrdiff_t>(from), r.Rows.begin() + static_cast<std::ptrdiff_t>(to));
            from = to;
        }
    };
    if (a.Keys != b.Keys) {
        for (size_t i = 0; i < a.Keys.size(); ++i)
            if (a.Keys[i] != b.Keys[i]) return "order differs at row " + std::to_string(i + 1) + ": key '" + a.Keys[i] +
                                               "' against '" + b.Keys[i] + "'";
    }
    sortRuns(a);
    sortRuns(b);
    for (size_t i = 0; i < a.Rows.size(); ++i)
        if (a.Rows[i] != b.Rows[i]) return "row '" + a.Rows[i] + "' against '" + b.Rows[i] + "'";
    return {};
}

} // namespace brimlow::testing
