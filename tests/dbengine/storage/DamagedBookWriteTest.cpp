// Writes into damaged books: a write is either refused with the damaged-file error before a byte is
// written (the file stays as it was), or accepted and every row that read before it still reads after
// it. A row found through an index is the row the search asked for, or the damaged-file error. A
// multi-user session that only reads writes nothing, and the last closer never gives back a page a
// structure still names. The damage is made by hand (testing/DamagedBooks.h) on a sound book of
// 512-byte pages whose rows are spread over many record pages.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "../query/QueryRows.h"
#include "BookRowsTestSupport.h"
#include "PageStoreTestSupport.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "testing/BookFile.h"
#include "testing/DamagedBooks.h"

namespace brimlow {
namespace damaged_book_write_test {

using namespace brimlow::testing;

using Rows = std::map<int32_t, BookRecipe>;

// Every row a walk along the file reads, by ID; a read error ends the walk (the rows before it count).
Rows ReadableRows(const String& file) {
    Rows rows;
    try {
        BookFile book(file);
        ReadRowsAlongFile(book, rows);
    } catch (const EABSException&) {
    }
    return rows;
}

class DamagedBookWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new TempDir;
        const String file = Dir->File("sound.qbk");
        BookFile::Create(file, 512);
        {
            BookFile book(file);
            for (const BookRecipe& r : MakeBookTree(40, 7, 2000)) book.Insert(r);
        }
        Sound = new std::vector<uint8_t>(ReadAllBytes(file));
        SoundRows = new Rows(ReadableRows(file));
    }
    static void TearDownTestSuite() {
        delete SoundRows;
        delete Sound;
        delete Dir;
    }
    static TempDir* Dir;
    static std::vector<uint8_t>* Sound;
    static Rows* SoundRows;

    // The sound book with the damage made, written to a file of its own.
    String Damaged(const std::function<void(std::vector<uint8_t>&)>& damage) {
        std::vector<uint8_t> bytes = *Sound;
        damage(bytes);
        EXPECT_NE(bytes, *Sound);
        WriteAllBytes(File, bytes);
        return File;
    }
    String Damaged(BookDamage shape) {
        return Damaged([&](std::vector<uint8_t>& b) { ASSERT_TRUE(DamageBook(b, shape)) << BookDamageName(shape); });
    }
    TempDir Temp;
    const String File = Temp.File("damaged.qbk");
};
TempDir* DamagedBookWrite::Dir = nullptr;
std::vector<uint8_t>* DamagedBookWrite::Sound = nullptr;
Rows* DamagedBookWrite::SoundRows = nullptr;

TEST_F(DamagedBookWrite, TheSoundBookSpreadsItsRowsOverManyRecordPages) {
    std::vector<uint8_t> bytes = *Sound;
    EXPECT_GE(BookBytes(bytes).RecordPagesOfOneTable().size(), 8u);
    EXPECT_EQ(SoundRows->size(), 40u);
}

// The last live pages marked free and the header's used end moved down to the last page still marked
// used: the maps and the header agree, so nothing at the open tells, yet the pages past the used end
// hold rows. More pages than a step of the file's growth, so that freeing a page cuts the tail.
void MoveUsedEndBelowLivePages(std::vector<uint8_t>& bytes) {
    BookBytes b(bytes);
    int32_t p = b.LastUsedPageNo();
    for (int32_t cleared = 0; cleared < 40 && p > 2; --p)
        if (b.Used(p) && p % b.PagesPerMap() != 0 && p != 1) b.SetUsed(p, false), ++cleared;
    while (!b.Used(p)) --p;
    b.SetLastUsedPageNo(p);
}

// Each damage under each kind of write: refused with the damaged-file error and the file byte for byte
// as it was, or (where the rule allows it) accepted with every row that read before still reading.
TEST_F(DamagedBookWrite, AWriteIsRefusedBeforeAByteIsWrittenOrLosesNoRow) {
    const struct {
        const char* rule;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool mustRefuse; // the damage is plain at the open: every write is refused
    } damages[] = {
        {"a used end six pages low: a freeing write would cut used pages off the end",
         [](std::vector<uint8_t>& b) { DamageBook(b, BookDamage::LowLastUsedPageNo); }, true},
        {"a file shorter than its pages: a write would grow it back with zeros",
         [](std::vector<uint8_t>& b) { DamageBook(b, BookDamage::CutBook); }, true},
        {"a map bit cleared under a whole record page", [](std::vector<uint8_t>& b) { DamageBook(b, BookDamage::MapBitClearedUnderPage); },
         true},
        {"live pages past a used end that the maps agree with: the cut of the tail would take them",
         MoveUsedEndBelowLivePages, false},
        {"a record page that names another table as its owner",
         [](std::vector<uint8_t>& b) { DamageBook(b, BookDamage::DamagedOwnerField); }, false},
    };
    // The IDs of the rows on the first record page: deleting them empties it, and it is given back.
    int32_t lastOnFirstPage = 0;
    {
        WriteAllBytes(File, *Sound);
        BookFile book(File);
        TABSLocalCursor& c = book.Cursor();
        c.FIndexID = -1;
        c.FirstPosition = true;
        int32_t page = -1;
        while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK &&
               (page == -1 || c.CurrentRecordID.PageNo == page)) {
            page = c.CurrentRecordID.PageNo;
            lastOnFirstPage = book.Get<int32_t>(0);
        }
    }
    ASSERT_GT(lastOnFirstPage, 0);
    const struct {
        const char* kind;
        std::u16string sql;
        std::vector<int32_t> changed; // the rows the statement removes or changes
    } writes[] = {
        {"delete every row of the first record page", u"DELETE FROM Recipes WHERE ID <= " + Utf8ToUtf16(std::to_string(lastOnFirstPage)),
         [&] {
             std::vector<int32_t> ids;
             for (int32_t id = 1; id <= lastOnFirstPage; ++id) ids.push_back(id);
             return ids;
         }()},
        {"update a value", u"UPDATE Recipes SET Descr = '" + std::u16string(3000, u'u') + u"', Name = 'x' WHERE ID = 3", {3}},
        {"clear a value", u"UPDATE Recipes SET Descr = NULL WHERE ID = 2", {2}},
        {"insert a row", u"INSERT INTO Recipes (ID, ParentID, ItemType, Name, Descr) VALUES (500, 0, 1, 'new', '" + std::u16string(4000, u'n') + u"')", {}},
    };
    for (const auto& d : damages) {
        for (const auto& w : writes) {
            SCOPED_TRACE(std::string(d.rule) + " / " + w.kind);
            const String file = Damaged(d.damage);
            const std::vector<uint8_t> before = ReadAllBytes(file);
            const Rows rowsBefore = ReadableRows(file);
            int32_t code = 0;
            {
                TABSDatabase db;
                db.SetDatabaseName(u"DAMAGED");
                db.SetDatabaseFileName(file);
                db.SetSilentMode(true);
                code = NativeErrorOf([&] {
                    db.Open();
                    (void)ExecIn(u"DAMAGED", w.sql);
                });
                if (code != 0) {
                    EXPECT_EQ(ReadAllBytes(file), before) << "refused: nothing written at the write";
                }
            }
            if (d.mustRefuse) {
                EXPECT_EQ(code, kDamagedFileError);
            }
            if (code != 0) { // refused as damaged, or for a row it could not read
                EXPECT_EQ(ReadAllBytes(file), before) << "refused: nothing written at the close";
                continue;
            }
            const Rows after = ReadableRows(file);
            for (const auto& [id, row] : rowsBefore) {
                if (std::find(w.changed.begin(), w.changed.end(), id) != w.changed.end()) continue;
                const auto it = after.find(id);
                EXPECT_TRUE(it != after.end() && it->second == row) << "row " << id << " read before the write";
            }
        }
    }
}

// Two record pages exchanged: the entry of idxID for ID 1 names a record with another ID. Neither a
// search by key nor a statement returns or changes that record; the book stays as it was.
TEST_F(DamagedBookWrite, ARowFoundThroughAnIndexIsCheckedAgainstItsKey) {
    const String file = Damaged(BookDamage::ExchangedRecordPages);
    const std::vector<uint8_t> before = ReadAllBytes(file);
    {
        BookFile book(file);
        EXPECT_EQ(NativeErrorOf([&] { (void)book.FindID(1); }), kDamagedFileError);
    }
    TABSDatabase db;
    db.SetDatabaseName(u"EXCHANGED");
    db.SetDatabaseFileName(file);
    db.SetSilentMode(true);
    db.Open();
    for (const char16_t* sql : {u"SELECT ID, Name FROM Recipes WHERE ID = 1", u"SELECT ID FROM Recipes WHERE ID >= 1 AND ID <= 3"}) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        EXPECT_EQ(NativeErrorOf([&] { (void)RowLinesIn(u"EXCHANGED", sql); }), kDamagedFileError);
    }
    // In place (a column of the record) and row by row (a BLOB column).
    for (const char16_t* sql : {u"UPDATE Recipes SET Name = 'changed' WHERE ID = 1", u"UPDATE Recipes SET Descr = NULL WHERE ID = 1"}) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        EXPECT_EQ(NativeErrorOf([&] { (void)ExecIn(u"EXCHANGED", sql); }), kDamagedFileError);
    }
    db.Close();
    EXPECT_EQ(ReadAllBytes(file), before);
}

// A statement whose rows are read through a dataset (a value cleared row by row; a delete from a book
// open only to read, which the dataset refuses) meets the damaged page while that dataset opens: the
// statement fails and gives back its locks without touching the freed cursor, and nothing is written.
TEST_F(DamagedBookWrite, AStatementWhoseResultFailsToOpenGivesBackItsLocks) {
    for (const bool readOnly : {false, true}) {
        for (const char16_t* sql : {u"UPDATE Recipes SET Descr = NULL WHERE ID = 2", u"DELETE FROM Recipes WHERE ID = 2"}) {
            SCOPED_TRACE(Utf16ToUtf8(sql) + (readOnly ? " / read-only" : " / writable"));
            const String file = Damaged(BookDamage::DamagedOwnerField);
            const std::vector<uint8_t> before = ReadAllBytes(file);
            {
                TABSDatabase db;
                db.SetDatabaseName(u"OWNER");
                db.SetDatabaseFileName(file);
                db.SetSilentMode(true);
                db.SetReadOnly(readOnly);
                db.Open();
                EXPECT_NE(NativeErrorOf([&] { (void)ExecIn(u"OWNER", sql); }), 0);
                // The table is free again: a later statement of the session is not kept waiting.
                EXPECT_NE(NativeErrorOf([&] { (void)ExecIn(u"OWNER", sql); }), 0);
            }
            EXPECT_EQ(ReadAllBytes(file), before);
        }
    }
}

// A multi-user session that only reads a book whose record page was zeroed (the table still names
// it) writes nothing at its close, though it is the last to close; one that writes leaves the zeroed
// page counted as used, as the repair needs it.
TEST_F(DamagedBookWrite, TheLastMultiUserCloserGivesBackNoPageAStructureNames) {
    int32_t zeroed = -1;
    const String file = Damaged([&](std::vector<uint8_t>& bytes) {
        BookBytes b(bytes);
        const std::vector<int32_t> pages = b.RecordPagesOfOneTable();
        zeroed = pages[pages.size() / 2];
        std::fill_n(b.At(b.PageAt(zeroed)), 512, uint8_t(0));
    });
    const std::vector<uint8_t> before = ReadAllBytes(file);
    BookOpenOptions shared;
    shared.MultiUser = true;
    {
        BookFile book(file, shared);
        TABSLocalCursor& c = book.Cursor();
        c.FIndexID = -1;
        c.FirstPosition = true;
        EXPECT_NE(NativeErrorOf([&] {
                      while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK) {
                      }
                  }),
                  0);
    }
    EXPECT_EQ(ReadAllBytes(file), before) << "a session that only read";
    {
        BookFile book(file, shared);
        BookRecipe r;
        r.ID = 500;
        r.Name = "new";
        r.Blobs[0] = std::string(2000, 'n');
        book.Insert(r);
    }
    std::vector<uint8_t> after = ReadAllBytes(file);
    EXPECT_NE(after, before) << "the insert was written";
    EXPECT_TRUE(BookBytes(after).Used(zeroed)) << "the zeroed page " << zeroed << " is still named by the table";
}

} // namespace damaged_book_write_test
} // namespace brimlow
