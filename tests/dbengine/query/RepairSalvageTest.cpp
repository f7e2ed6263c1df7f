// The repair of a book whose file was cut short or whose header or internal pages were overwritten: the
// rows on the record pages that remain are kept whole, the indexes are built anew, and the log says how
// many rows were lost. What the remaining pages hold is counted here from the bytes alone: each row's
// name is found in the undamaged file, which places the row on a page, and the damaged file either still
// holds that page byte for byte or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/BookFile.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace repair_salvage_test {

using namespace brimlow::testing;

constexpr size_t kFirstPage = 380; // the header area before page 0
constexpr size_t kNextPageNoAt = 10; // in a page's header: the next page of its chain
constexpr int32_t kRows = 24;

std::string Bytes(const String& name) {
    std::ifstream in(FileSystemName(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const String& name, const std::string& bytes) {
    std::ofstream out(FileSystemName(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
uint16_t PageType(const std::string& file, size_t pageSize, size_t p) {
    const size_t at = kFirstPage + p * pageSize;
    if (at + 10 > file.size() || file.compare(at, 4, "ABSP") != 0) return 0;
    return uint16_t(uint8_t(file[at + 8]) | uint8_t(file[at + 9]) << 8);
}
void Scribble(std::string& file, size_t from, size_t to) {
    for (size_t i = from; i < to && i < file.size(); ++i) file[i] = char((i * 2654435761u) >> 13);
}

std::vector<BookRecipe> Rows() {
    std::mt19937 rng(5);
    std::vector<BookRecipe> rows;
    for (int32_t i = 1; i <= kRows; ++i) {
        BookRecipe r;
        r.ID = i;
        r.ParentID = i % 6 == 1 ? 0 : (i - 1) / 6 * 6 + 1;
        r.ItemType = i % 6 == 1 ? 0 : 1;
        r.Name = "row#" + std::to_string(100 + i) + "#";
        r.SortCode = 1000 - i;
        for (int k = 0; k < 4; ++k) r.Blobs[k] = RvfLike(rng, size_t(300 + 150 * k));
        rows.push_back(r);
    }
    return rows;
}

// The book's Save As road: a new file whose tables are copied from the book (4096-byte pages).
void SaveAs(const String& from, const String& to) {
    TABSDatabase source;
    source.SetDatabaseName(u"SaveAsSource");
    source.SetDatabaseFileName(from);
    source.Open();
    TABSDatabase target;
    target.SetDatabaseName(u"SaveAsTarget");
    target.SetDatabaseFileName(to);
    target.CreateDatabase();
    target.SetExclusive(true);
    target.Open();
    for (const char16_t* name : {u"Settings", u"Recipes"}) {
        TABSTable t;
        t.SetDatabaseName(u"SaveAsSource");
        t.SetTableName(name);
        ASSERT_TRUE(t.CopyTable(name, to, u""));
    }
    target.Close();
    target.TruncateDatabase();
}

// The rows a book holds after its repair (BLOB values read whole), by ID; each is also found through
// idxID. Empty when Recipes is gone.
std::map<int32_t, BookRecipe> RowsAfterRepair(const String& file, int32_t& foundByID) {
    std::map<int32_t, BookRecipe> rows;
    BookFile book(file, BookOpenOptions{}, u"");
    std::vector<String> tables;
    book.Data().GetTablesList(tables);
    if (std::find(tables.begin(), tables.end(), u"Recipes") == tables.end()) return rows;
    book.OpenTable(u"Recipes");
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
        const BookRecipe r = book.Current();
        EXPECT_TRUE(rows.emplace(r.ID, r).second) << "row " << r.ID << " twice";
    }
    foundByID = 0;
    for (const auto& [id, r] : rows) {
        if (book.FindID(id) && book.Current(false).Name == r.Name) ++foundByID;
        book.OpenTable(u"Recipes");
    }
    return rows;
}

// The Version of each Settings row after the repair; empty when Settings is gone.
std::vector<int16_t> SettingsAfterRepair(const String& file) {
    std::vector<int16_t> versions;
    BookFile book(file, BookOpenOptions{}, u"");
    std::vector<String> tables;
    book.Data().GetTablesList(tables);
    if (std::find(tables.begin(), tables.end(), u"Settings") == tables.end()) return versions;
    book.OpenTable(u"Settings");
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK)
        versions.push_back(book.Get<int16_t>(0));
    return versions;
}

// Writes the damaged bytes as a book, repairs it in place and answers the repair's log.
String RepairBytes(const String& f, const std::string& bad) {
    WriteBytes(f, bad);
    std::remove(FileSystemName(f + u".bak").c_str());
    TABSDatabase db;
    db.SetDatabaseName(u"Damaged");
    db.SetDatabaseFileName(f);
    db.SetSilentMode(true);
    return db.RepairDatabase();
}

class RepairSalvage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new TempDir;
        const String small = Dir->File("small.qbk"), big = Dir->File("big.qbk");
        BookFile::Create(small, 512);
        {
            BookFile b(small);
            for (const BookRecipe& r : Rows()) b.Insert(r);
        }
        SaveAs(small, big);
        Books[512] = Bytes(small);
        Books[4096] = Bytes(big);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    static inline TempDir* Dir = nullptr;
    static inline std::map<size_t, std::string> Books;
};

TEST_F(RepairSalvage, KeepsEveryRowWhosePageRemainsAndSaysHowManyWereLost) {
    struct Damage {
        const char* Rule;
        int Cut;                      // percent of the file kept; 0 for none
        bool Header;                  // the header past its signature overwritten
        std::vector<uint16_t> Pages;  // every page of these types overwritten
        bool ListTail = false;        // every page of the table list but its first overwritten
    };
    const Damage damages[] = {
        {"cut 30", 30, false, {}},
        {"cut 50", 50, false, {}},
        {"cut 70", 70, false, {}},
        {"header", 0, true, {}},
        {"header and cut 50", 50, true, {}},
        {"locks and index pages", 0, false, {7, 12}},
        {"stored states", 0, false, {9}},
        // The table list's chain ends inside the entry of Settings, the second table: its name is left.
        {"the table list past its first page", 0, false, {}, true},
    };
    const std::vector<BookRecipe> original = Rows();
    for (const auto& [pageSize, good] : Books) {
        // Where each row's record stands: the page its name is written on.
        std::map<int32_t, size_t> pageOf;
        for (const BookRecipe& r : original) {
            const size_t at = good.find(r.Name);
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(good.find(r.Name, at + 1), std::string::npos) << r.Name;
            pageOf[r.ID] = (at - kFirstPage) / pageSize;
        }
        // Settings' one row stands on the one record page (type 10) that holds no recipe row.
        std::vector<size_t> settingsPages, listPages;
        for (size_t p = 0; kFirstPage + p * pageSize < good.size(); ++p) {
            const bool recipes = std::any_of(pageOf.begin(), pageOf.end(), [&](const auto& e) { return e.second == p; });
            if (PageType(good, pageSize, p) == 10 && !recipes) settingsPages.push_back(p);
            if (PageType(good, pageSize, p) == 6) listPages.push_back(p);
        }
        ASSERT_EQ(settingsPages.size(), 1u);
        if (pageSize == 512) {
            ASSERT_GE(listPages.size(), 2u) << "the table list spans pages";
        }
        for (const Damage& d : damages) {
            if (d.ListTail && listPages.size() < 2) continue; // at 4096 the list has one page
            SCOPED_TRACE(std::string(d.Rule) + ", pages of " + std::to_string(pageSize));
            std::string bad = good;
            if (d.Header) Scribble(bad, 16, 512);
            for (size_t p = 0; kFirstPage + p * pageSize < good.size(); ++p)
                if (std::find(d.Pages.begin(), d.Pages.end(), PageType(good, pageSize, p)) != d.Pages.end())
                    Scribble(bad, kFirstPage + p * pageSize, kFirstPage + (p + 1) * pageSize);
            if (d.ListTail)
                for (size_t i = 1; i < listPages.size(); ++i)
                    Scribble(bad, kFirstPage + listPages[i] * pageSize, kFirstPage + (listPages[i] + 1) * pageSize);
            if (d.Cut > 0) bad.resize(bad.size() * size_t(d.Cut) / 100);
            // A row must be kept when its page is still there unchanged, and may be kept when its
            // record is cut by the end of the file; no other row can be.
            int32_t mustKeep = 0, mayKeep = 0;
            for (const BookRecipe& r : original) {
                const size_t from = kFirstPage + pageOf[r.ID] * pageSize;
                if (from + pageSize <= bad.size() && bad.compare(from, pageSize, good, from, pageSize) == 0) ++mustKeep;
                else if (bad.find(r.Name) != std::string::npos) ++mayKeep;
            }

            const String f = Dir->File("damaged.qbk");
            String log;
            ASSERT_NO_THROW(log = RepairBytes(f, bad));
            const std::string text = Utf16ToUtf8(log);
            SCOPED_TRACE(text);
            EXPECT_EQ(Bytes(f + u".bak"), bad) << "the copy kept beside the book holds the damaged bytes";
            EXPECT_TRUE(CheckDatabaseFile(f).Ok());

            // Settings' row is kept, whole, when its page is still there unchanged.
            const size_t settingsAt = kFirstPage + settingsPages[0] * pageSize;
            if (settingsAt + pageSize <= bad.size() && bad.compare(settingsAt, pageSize, good, settingsAt, pageSize) == 0) {
                EXPECT_EQ(SettingsAfterRepair(f), std::vector<int16_t>{6}) << "Settings keeps its row";
            }

            int32_t foundByID = 0;
            const std::map<int32_t, BookRecipe> kept = RowsAfterRepair(f, foundByID);
            const auto n = static_cast<int32_t>(kept.size());
            EXPECT_GE(n, mustKeep);
            EXPECT_LE(n, mustKeep + mayKeep);
            EXPECT_EQ(foundByID, n) << "idxID is built anew over the kept rows";
            // Kept rows are the rows written; a BLOB value that could not be read is null and named.
            int32_t nulled = 0;
            for (const auto& [id, row] : kept) {
                ASSERT_TRUE(id >= 1 && id <= kRows);
                BookRecipe expected = original[size_t(id - 1)];
                for (int k = 0; k < 4; ++k)
                    if (row.Blobs[k].empty() && !expected.Blobs[k].empty()) {
                        expected.Blobs[k].clear();
                        ++nulled;
                    }
                EXPECT_EQ(row, expected) << "row " << id;
            }
            size_t named = 0;
            for (size_t at = text.find("was copied with Null value"); at != std::string::npos;
                 at = text.find("was copied with Null value", at + 1))
                ++named;
            EXPECT_EQ(named, size_t(nulled));
            if (n < kRows) {
                const std::string lost = std::to_string(kRows - n) + " of its " + std::to_string(kRows) +
                                         " records could not be read";
                const bool tableLost = text.find("Problem occured while copying table 'Recipes'") != std::string::npos;
                EXPECT_TRUE(text.find(lost) != std::string::npos || (n == 0 && tableLost)) << "the loss is told";
            }
        }
    }
}

// Damage that the pages themselves see through: a free-space map, the file header's Encrypted byte or
// the system directory saying what the pages contradict, and an active sessions file with no slot (it
// holds only the state of live sessions, so the repair makes it anew). Offsets from the file layout:
// page p starts at 380 + p * P with a 40-byte header (State at +4, type at +8); PFS page 0's data (from
// 420) holds page p's bit as bit p % 8 of byte p / 8, 1 = used; the header's Encrypted byte is at 43; the
// system directory is page 2, its internal file header at data offset 0 (size at +1, decompressed size
// at +5), then 5-byte items {FileID, FirstPageNo} (FileID 1 = the table list); an internal file's header
// byte 9 is its compression (1 zlib); the active sessions file is the page of type 5.
TEST_F(RepairSalvage, KeepsTheRowsOfWholePagesWhereTheMapHeaderOrDirectoryAreDamaged) {
    enum class Kept : uint8_t { kAll, kAsCutAlone, kAllButFreedPage, kAsCutAloneButFreedPage, kNone };
    // Whose definitions the table list's entries lead to: their own, each the other's (the first pages of
    // the two metadata chains exchanged, each with its link to the rest of its chain), or both Settings'
    // (Recipes' first metadata page overwritten with Settings').
    enum class Definitions : uint8_t { kOwn, kExchanged, kBothSettings };
    struct Damage {
        const char* Rule;
        bool ClearMapBit;  // the PFS bit of row 4's page cleared
        bool FreePage;     // row 4's page freed by deleting its rows, its last written rows left on it
        bool Encrypted;    // the header's Encrypted byte set over the clear file's zero crypto header
        int32_t DirectorySize;  // the system directory's decompressed size written over (-1: kept)
        int32_t ListEntry; // the system directory's table list item: -1 kept, 0 another FileID, 1 page 0
        bool ListCompressed; // the table list's file header says zlib (the list is always stored plain)
        bool Cut;          // the file cut to 90 %, so that the repair reads the tables from their pages
        int32_t OpenError; // what an open of the damaged file raises (-1: not asked)
        Kept Expect;
        int32_t SessionsSize = -1; // the active sessions file's size written over (-1: kept)
        Definitions Metadata = Definitions::kOwn;
        bool ExchangeWithSettings = false; // row 4's record page and Settings' record page exchanged
    };
    const Damage damages[] = {
        {"a map bit cleared under a whole record page", true, false, false, -1, -1, false, false, -1, Kept::kAll},
        {"a map bit cleared and the file cut", true, false, false, -1, -1, false, true, -1, Kept::kAsCutAlone},
        {"a freed page with stale rows stays dropped", false, true, false, -1, -1, false, false, -1,
         Kept::kAllButFreedPage},
        {"a freed page with stale rows, the file cut", false, true, false, -1, -1, false, true, -1,
         Kept::kAsCutAloneButFreedPage},
        {"Encrypted set over a zero crypto header", false, false, true, -1, -1, false, false, 20237, Kept::kAll},
        {"the system directory's size 0", false, false, false, 0, -1, false, false, 20237, Kept::kAll},
        {"the system directory's size 1", false, false, false, 1, -1, false, false, 20237, Kept::kAll},
        {"the system directory names no table list", false, false, false, -1, 0, false, false, 20237, Kept::kAll},
        {"the system directory names page 0 for it", false, false, false, -1, 1, false, false, 20237, Kept::kAll},
        {"the table list's header says compressed", false, false, false, -1, -1, true, false, -1, Kept::kAll},
        {"the sessions file holds no slot", false, false, false, -1, -1, false, false, 20237, Kept::kAll, 0},
        {"the two tables' definitions exchanged", false, false, false, -1, -1, false, false, -1, Kept::kAll, -1,
         Definitions::kExchanged},
        {"the two tables' definitions exchanged, the file cut", false, false, false, -1, -1, false, true, -1,
         Kept::kAsCutAlone, -1, Definitions::kExchanged},
        {"Recipes' definitions overwritten with Settings'", false, false, false, -1, -1, false, false, -1, Kept::kNone,
         -1, Definitions::kBothSettings},
        {"a Recipes record page exchanged with Settings' record page", false, false, false, -1, -1, false, false, -1,
         Kept::kAll, -1, Definitions::kOwn, true},
    };
    const std::vector<BookRecipe> original = Rows();
    const String f = Dir->File("damaged.qbk");
    for (const auto& [pageSize, good] : Books) {
        const size_t at4 = good.find(Rows()[3].Name);
        ASSERT_NE(at4, std::string::npos);
        const size_t page4 = (at4 - kFirstPage) / pageSize;
        ASSERT_EQ(PageType(good, pageSize, page4), 10);
        ASSERT_EQ((uint8_t(good[kFirstPage + 40 + page4 / 8]) >> (page4 % 8)) & 1, 1) << "row 4's page is marked used";
        // The rows on row 4's page, found by their names.
        std::set<int32_t> onPage4;
        for (const BookRecipe& r : original) {
            const size_t at = good.find(r.Name);
            if ((at - kFirstPage) / pageSize == page4) onPage4.insert(r.ID);
        }
        const size_t cutSize = good.size() * 9 / 10;
        ASSERT_LT(kFirstPage + (page4 + 1) * pageSize, cutSize) << "row 4's page lies before the cut";
        std::set<int32_t> cutAlone;
        {
            int32_t foundByID = 0;
            ASSERT_NO_THROW(RepairBytes(f, good.substr(0, cutSize)));
            for (const auto& [id, row] : RowsAfterRepair(f, foundByID)) cutAlone.insert(id);
            ASSERT_TRUE(cutAlone.count(4)) << "the cut alone keeps row 4";
        }
        // The book with row 4's page freed by the engine (its rows deleted); the page then holds the rows
        // it held before, as when only the freed State reached it, under the freed State.
        const size_t page4At = kFirstPage + page4 * pageSize;
        std::string freed;
        {
            WriteBytes(f, good);
            BookFile book(f);
            for (int32_t id : onPage4) {
                ASSERT_TRUE(book.FindID(id));
                ASSERT_TRUE(book.Table().DeleteRecord(&book.Cursor()));
            }
        }
        freed = Bytes(f);
        ASSERT_EQ(freed.compare(page4At + 4, 4, "\xFF\xFF\xFF\x7F"), 0) << "the freed page carries the freed State";
        ASSERT_EQ((uint8_t(freed[kFirstPage + 40 + page4 / 8]) >> (page4 % 8)) & 1, 0) << "and is free in the map";
        freed.replace(page4At + 8, pageSize - 8, good, page4At + 8, pageSize - 8);
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.Rule) + ", pages of " + std::to_string(pageSize));
            std::string bad = d.FreePage ? freed : good;
            if (d.ClearMapBit) bad[kFirstPage + 40 + page4 / 8] &= char(~(1 << (page4 % 8)));
            if (d.Encrypted) bad[43] = 1;
            const size_t directory = kFirstPage + 2 * pageSize + 40;
            if (d.DirectorySize >= 0)
                bad.replace(directory + 5, 4, std::string(1, char(d.DirectorySize)) + std::string(3, '\0'));
            if (d.ListEntry >= 0) {
                bool named = false;
                for (size_t item = directory + 10; item + 5 <= directory + 10 + 10; item += 5)
                    if (bad[item] == 1) {
                        if (d.ListEntry == 0) bad[item] = char(0x7F);
                        else bad.replace(item + 1, 4, std::string(4, '\0'));
                        named = true;
                    }
                ASSERT_TRUE(named);
            }
            if (d.ListCompressed) {
                size_t list = 0;
                while (PageType(good, pageSize, list) != 6) ++list;
                bad[kFirstPage + list * pageSize + 40 + 9] = 1;
            }
            if (d.Metadata != Definitions::kOwn) {
                // The table list's first entry (its name's length byte, then the name, in a 256-byte
                // field, then the table id and the first page of its metadata chain) lies in its first
                // page; the other table's chain is the other chain of metadata pages (type 8), the one
                // that starts on a page no metadata page leads to.
                const auto at = [&](size_t offset) {
                    return LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(good.data()) + offset);
                };
                size_t list = 0;
                while (PageType(good, pageSize, list) != 6) ++list;
                const size_t entry = kFirstPage + list * pageSize + 40 + 10;
                const int32_t firstListed = at(entry + 256 + 4);
                std::set<int32_t> metadata, linked;
                for (size_t p = 0; kFirstPage + (p + 1) * pageSize <= good.size(); ++p)
                    if (PageType(good, pageSize, p) == 8) {
                        metadata.insert(int32_t(p));
                        linked.insert(at(kFirstPage + p * pageSize + kNextPageNoAt));
                    }
                std::vector<int32_t> starts;
                for (int32_t p : metadata)
                    if (!linked.count(p) && p != firstListed) starts.push_back(p);
                ASSERT_EQ(starts.size(), 1u) << "one other metadata chain";
                const bool recipesFirst = good.compare(entry, 8, "\x07Recipes") == 0;
                ASSERT_TRUE(recipesFirst || good.compare(entry, 9, "\x08Settings") == 0);
                const size_t recipes = kFirstPage + size_t(recipesFirst ? firstListed : starts[0]) * pageSize;
                const size_t settings = kFirstPage + size_t(recipesFirst ? starts[0] : firstListed) * pageSize;
                ASSERT_EQ(PageType(good, pageSize, (recipes - kFirstPage) / pageSize), 8);
                ASSERT_EQ(PageType(good, pageSize, (settings - kFirstPage) / pageSize), 8);
                bad.replace(recipes, pageSize, good, settings, pageSize);
                if (d.Metadata == Definitions::kExchanged) bad.replace(settings, pageSize, good, recipes, pageSize);
            }
            if (d.ExchangeWithSettings) {
                // Settings' record page: the record page whose owner field is not that of row 4's page.
                const auto ownerOf = [&](size_t p) {
                    return LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(good.data()) + kFirstPage + p * pageSize + 22);
                };
                std::vector<size_t> settingsPages;
                for (size_t p = 0; kFirstPage + (p + 1) * pageSize <= good.size(); ++p)
                    if (PageType(good, pageSize, p) == 10 && ownerOf(p) != ownerOf(page4)) settingsPages.push_back(p);
                ASSERT_EQ(settingsPages.size(), 1u);
                const size_t settings = kFirstPage + settingsPages[0] * pageSize;
                bad.replace(page4At, pageSize, good, settings, pageSize);
                bad.replace(settings, pageSize, good, page4At, pageSize);
            }
            if (d.SessionsSize >= 0) {
                size_t sessions = 0;
                while (PageType(good, pageSize, sessions) != 5) ++sessions;
                bad.replace(kFirstPage + sessions * pageSize + 40 + 1, 4,
                            std::string(1, char(d.SessionsSize)) + std::string(3, '\0'));
            }
            if (d.Cut) bad.resize(cutSize);
            if (d.OpenError >= 0) {
                WriteBytes(f, bad);
                EXPECT_EQ(NativeErrorOf([&] { BookFile book(f); }), d.OpenError);
                EXPECT_EQ(NativeErrorOf([&] { BookFile book(f, BookOpenOptions{.MultiUser = true}); }), d.OpenError)
                    << "a multi-user open as well";
                if (d.SessionsSize >= 0) {
                    EXPECT_FALSE(CheckDatabaseFile(f).Ok()) << "the file check names the damage";
                }
            }

            String log;
            try {
                log = RepairBytes(f, bad);
            } catch (const Exception& e) {
                ADD_FAILURE() << "the repair failed: " << Utf16ToUtf8(e.Message());
                continue;
            }
            const std::string text = Utf16ToUtf8(log);
            SCOPED_TRACE(text);
            EXPECT_TRUE(CheckDatabaseFile(f).Ok());
            EXPECT_EQ(SettingsAfterRepair(f), std::vector<int16_t>{6}) << "Settings keeps its row";
            if (d.Metadata == Definitions::kBothSettings) {
                // Recipes' own definitions are nowhere: its rows are lost, and the log says so.
                EXPECT_NE(text.find("Table 'Recipes': the table list names another table's definitions for it and "
                                    "its own were not found: its records could not be read"),
                          std::string::npos);
                continue;
            }
            int32_t foundByID = 0;
            const std::map<int32_t, BookRecipe> kept = RowsAfterRepair(f, foundByID);
            std::set<int32_t> expected;
            for (const BookRecipe& r : original) expected.insert(r.ID);
            if (d.Expect == Kept::kAsCutAlone || d.Expect == Kept::kAsCutAloneButFreedPage) expected = cutAlone;
            if (d.Expect == Kept::kAllButFreedPage || d.Expect == Kept::kAsCutAloneButFreedPage)
                for (int32_t id : onPage4) expected.erase(id);
            std::set<int32_t> ids;
            for (const auto& [id, row] : kept) {
                ids.insert(id);
                if (!d.Cut && id >= 1 && size_t(id) <= original.size()) { // an ID never written fails below
                    EXPECT_EQ(row, original[size_t(id - 1)]) << "row " << id;
                }
            }
            EXPECT_EQ(ids, expected);
            EXPECT_EQ(foundByID, int32_t(kept.size()));
            // Where the table is read from its pages (at 512 the cut sends it there), the report counts
            // the page the map marked free.
            const bool fromPages = text.find("were read from the pages") != std::string::npos;
            if (d.ClearMapBit && d.Cut && pageSize == 512) {
                EXPECT_TRUE(fromPages);
            }
            if (d.Metadata == Definitions::kExchanged) {
                size_t told = 0;
                const std::string found = "the table list names another table's definitions for it; its own were found";
                for (size_t at = text.find(found); at != std::string::npos; at = text.find(found, at + 1)) ++told;
                EXPECT_EQ(told, 2u) << "both tables say whose definitions they were read with";
            }
            if (d.ExchangeWithSettings) {
                // Each table's index names the page the other one owns: both are read from their pages.
                for (const char* table : {"Recipes", "Settings"}) {
                    EXPECT_NE(text.find(std::string("1 of the record pages of table '") + table +
                                        "' belong to another table"),
                              std::string::npos)
                        << table;
                }
            }
            if (d.ClearMapBit && fromPages) {
                EXPECT_NE(text.find("1 of its record pages were marked free by the free-space map"), std::string::npos);
            }
        }
    }
}

} // namespace repair_salvage_test
} // namespace brimlow
