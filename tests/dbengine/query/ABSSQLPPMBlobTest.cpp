// BLOB columns compressed with PPM through SQL: values inserted read back whole, ALTER TABLE ... MODIFY
// to PPM keeps the values it recompresses, and the book file holds them as PPM blocks (each opens
// with the header word of its column's mode).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "dbengine/query/ABSQuery.h"
#include "platform/dataset/Field.h"
#include "SqlDatabaseFixture.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace sql_ppm_blob_test {

using namespace brimlow::testing;

// Checks PPM blobs both through SQL and in the raw bytes of the book file. Insert writes rows
// through parameters, Rows collects a table into a map that compares directly with the expected
// values, and CountInFile searches the file for header bytes. The test counts only between
// db->Close() and db->Open(), then reads the tables again after the last reopening.
class ABSSQLPPMBlob : public SqlDatabaseFixture {
protected:
    void Insert(StringView table, int id, const std::string& b, const std::string& c) {
        TABSQuery& q = Query(String(u"insert into ") + String(table) + u" (ID, B, C) values (:i, :b, :c)");
        q.ParamByName(u"i")->DataType = TFieldType::ftInteger;
        q.ParamByName(u"i")->Value = Variant(id);
        q.ParamByName(u"b")->DataType = TFieldType::ftBlob;
        q.ParamByName(u"b")->Value = Variant(AnsiString(b));
        q.ParamByName(u"c")->DataType = TFieldType::ftBlob;
        q.ParamByName(u"c")->Value = Variant(AnsiString(c));
        q.ExecSQL();
        EXPECT_EQ(q.RowsAffected(), 1);
    }
    // Column B and C of every row by ID.
    std::map<int, std::pair<std::string, std::string>> Rows(StringView table) {
        TABSQuery& q = Query(String(u"select ID, B, C from ") + String(table));
        q.Open();
        std::map<int, std::pair<std::string, std::string>> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            auto* b = dynamic_cast<TBlobField*>(q.Fields()[1]);
            auto* c = dynamic_cast<TBlobField*>(q.Fields()[2]);
            // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function
            // that yields a value. The break below leaves the map short.
            EXPECT_TRUE(b != nullptr && c != nullptr);
            if (b == nullptr || c == nullptr) break;
            // The marker keeps a NULL apart from an empty value, which would otherwise both read
            // as an empty string.
            rows[q.Fields()[0]->AsInteger()] = {b->IsNull() ? "(null)" : b->AsBytes(), c->IsNull() ? "(null)" : c->AsBytes()};
        }
        q.Close();
        return rows;
    }
    size_t CountInFile(const std::string& bytes) {
        const std::string file = ReadFile(dir.Path() + "/ppm.qbk");
        size_t n = 0;
        // Moving on by one byte also counts overlapping matches: "aa" is found twice in "aaa".
        for (size_t at = file.find(bytes); at != std::string::npos; at = file.find(bytes, at + 1)) ++n;
        return n;
    }
};

TEST_F(ABSSQLPPMBlob, ValuesReadBackAndModifyToPPMKeepsThem) {
    OpenNewDatabase(u"PPMDB", "ppm.qbk");
    Exec(u"create table P (ID integer, B blob BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 5, "
         u"C blob BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 1)");
    // B starts as ZLIB and C without a compression clause, so the later MODIFY converts from two
    // different starting points.
    Exec(u"create table Z (ID integer, B blob BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, C blob)");
    // Very short values stand beside long ones, and the explicit length 3 keeps the zero bytes
    // that a plain literal would end at.
    const std::map<int, std::pair<std::string, std::string>> values = {
        {1, {SampleText(40000, 1), std::string("\0\1\0", 3)}},
        {2, {std::string(1, 'x'), RandomBytes(3000, 2)}},
        {3, {RandomBytes(700, 3), SampleText(9000, 4)}},
    };
    for (const auto& [id, v] : values) {
        Insert(u"P", id, v.first, v.second);
        Insert(u"Z", id, v.first, v.second);
    }
    EXPECT_TRUE(Rows(u"P") == values);
    db->Close();
    // Blocks of mode 5 (order 7, 22 MB) and mode 1 (order 2, 2 MB) open with their header words.
    EXPECT_GE(CountInFile(std::string("\x56\x61\0\0", 4)), 3u);
    // Read as little-endian, the low four bits are the order less one and the next eight the
    // megabytes less one: 0x6011 gives 1 and 1, so order 2 and 2 MB.
    EXPECT_GE(CountInFile(std::string("\x11\x60\0\0", 4)), 3u);
    // No mode 9 header exists yet, so those counted later come from the ALTER.
    EXPECT_EQ(CountInFile(std::string("\x3F\x66\0\0", 4)), 0u);
    db->Open();

    Exec(u"alter table Z modify (B blob BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 9, "
         u"C blob BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 9)");
    EXPECT_TRUE(Rows(u"Z") == values) << "modified to PPM";
    db->Close();
    // Three rows with two blobs each need at least six blocks.
    EXPECT_GE(CountInFile(std::string("\x3F\x66\0\0", 4)), 6u) << "mode 9 (order 16, 100 MB)";
    db->Open();
    EXPECT_TRUE(Rows(u"P") == values) << "read from the file again";
    EXPECT_TRUE(Rows(u"Z") == values) << "read from the file again";
}

} // namespace sql_ppm_blob_test
} // namespace brimlow
