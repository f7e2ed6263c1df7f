// A seeded stream of commits on a book's Recipes rows, for the crash tests: inserts, updates whose
// BLOB values grow, shrink, cross between one page and a page chain or become empty (through a BLOB
// stream of size 0 in even commits, as a null written into the field in odd ones), deletes, and now
// and every 15th commit emptying the table, so that the file grows and shrinks. Commit n is a function of the seed,
// n and the rows before it, so a second process can continue the stream and the rows after any commit
// can be computed without a book. Header-only: the targets that include it link the engine themselves.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "testing/BookFile.h"

namespace brimlow::testing {

using BookRows = std::map<int32_t, BookRecipe>;

// Every row of the book's Recipes table, in physical order, by ID.
inline BookRows ReadBookRows(BookFile& book) {
    BookRows rows;
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    c.LastPosition = false;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
        BookRecipe r = book.Current();
        rows[r.ID] = r;
    }
    return rows;
}

// The rows as one line (each row's ID, name and a 64-bit FNV-1a hash of every field), so that a process
// can report what it read to another one that compares.
inline std::string BookRowsLine(const BookRows& rows) {
    std::string line;
    for (const auto& [id, r] : rows) {
        uint64_t h = 14695981039346656037ull;
        const auto mix = [&](const std::string& bytes) {
            for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
            h = (h ^ 0xFF) * 1099511628211ull; // ends each field
        };
        mix(std::to_string(r.ParentID) + "/" + std::to_string(r.ItemType) + "/" + std::to_string(r.Mark) + "/" +
            std::to_string(r.Level) + "/" + std::to_string(r.SortCode));
        mix(r.Name);
        for (const std::string& b : r.Blobs) mix(b);
        line += std::to_string(id) + ":" + std::to_string(h) + " ";
    }
    return line;
}

class CommitStream {
public:
    explicit CommitStream(uint32_t seed) : FSeed(seed) {}

    // Applies commit n to the rows and, when a book is given, makes the same changes in it and commits
    // them as one durable commit (or, with durable false, one commit without a flush). A book opened in
    // multi-user mode is changed under the locks a cursor takes there: the table's ltRW lock for the
    // transaction (the table's state is read again under it, and it is let go after the commit), and
    // a record lock on each row while it is updated or deleted.
    void Commit(int32_t n, BookRows& rows, BookFile* book, bool durable = true) const {
        std::mt19937 rng(FSeed * 7919u + static_cast<uint32_t>(n));
        const bool locks = book && book->Session().MultiUser;
        const int32_t session = book ? book->Session().SessionID : 0;
        if (book) book->Session().InTransaction = true;
        const bool empty = Empties(n);
        if (empty) {
            rows.clear();
            if (book) book->EmptyTable(u"Recipes");
        }
        if (locks && !book->Table().LockTable(session, TABSLockType::ltRW, 50, 20, true))
            throw std::runtime_error("table lock refused");
        // Runs the change of the current row under its record lock.
        const auto underRowLock = [&](const auto& change) {
            const TABSPageItemID id = book->Cursor().CurrentRecordID;
            if (locks && !book->Table().LockRecord(session, id, 50, 20)) throw std::runtime_error("record lock refused");
            const bool done = change();
            if (locks) (void)book->Table().UnlockRecord(session, id);
            return done;
        };
        const int changes = empty ? 0 : 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < changes; ++i) {
            const uint32_t op = rng() % 20;
            if (op < 9 || rows.empty()) {
                BookRecipe r = Row(n * 8 + i + 1, rng);
                rows[r.ID] = r;
                if (book) book->Insert(r);
            } else {
                auto it = std::next(rows.begin(), static_cast<long>(rng() % rows.size()));
                if (op < 15) {
                    BookRecipe r = Row(it->first, rng);
                    it->second = r;
                    if (book) {
                        Find(*book, r.ID);
                        book->Fill(r, n % 2 == 1);
                        if (!underRowLock([&] { return book->Post(false); })) throw std::runtime_error("update refused");
                    }
                } else {
                    if (book) {
                        Find(*book, it->first);
                        if (!underRowLock([&] { return book->Table().DeleteRecord(&book->Cursor()); }))
                            throw std::runtime_error("delete refused");
                    }
                    rows.erase(it);
                }
            }
        }
        if (!book) return;
        book->Session().InTransaction = false;
        book->Data().Commit(session, durable);
        if (!locks) return;
        (void)book->Table().UnlockTable(session, TABSLockType::ltRW, true);
    }

    // Whether commit n empties the table (which takes it exclusively: no other cursor may be open on it).
    static bool Empties(int32_t n) { return n % 15 == 14; }

    // The rows after commits 0 .. count - 1.
    BookRows RowsAfter(int32_t count) const {
        BookRows rows;
        for (int32_t n = 0; n < count; ++n) Commit(n, rows, nullptr);
        return rows;
    }

private:
    BookRecipe Row(int32_t id, std::mt19937& rng) const {
        static const int32_t sizes[] = {0, 1, 200, 447, 448, 1200, 4000, 9000, 20000};
        BookRecipe r;
        r.ID = id;
        r.ParentID = static_cast<int32_t>(rng() % 50);
        r.ItemType = static_cast<int16_t>(1 + rng() % 2);
        r.Name = "recipe " + std::to_string(rng() % 100000);
        for (std::string& b : r.Blobs) {
            const int32_t size = sizes[rng() % std::size(sizes)];
            b.resize(static_cast<size_t>(size));
            uint32_t x = rng();
            for (char& ch : b) {
                x = x * 1103515245u + 12345u;
                ch = static_cast<char>(x >> 24);
            }
        }
        r.Level = static_cast<uint8_t>(rng() % 5);
        r.SortCode = static_cast<int32_t>(rng() % 1000);
        return r;
    }
    static void Find(BookFile& book, int32_t id) {
        if (!book.FindID(id)) throw std::runtime_error("row " + std::to_string(id) + " not found");
    }

    uint32_t FSeed;
};

} // namespace brimlow::testing
