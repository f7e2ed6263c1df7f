// A BLOB value that cannot be stored is never lost silently: the statement or the post that would
// write it fails with the engine's error and writes nothing. The test setting that fails every
// block of one algorithm (ABSSetFailingBLOBCompression) makes the bzip2 column B refuse every value
// (10085 when the value's stream is closed), as a coder that returns false would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "platform/dataset/Field.h"
#include "SqlDatabaseFixture.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace unstored_blob_test {

using namespace brimlow::testing;

constexpr int32_t kCompressFailed = 10085;

class ABSUnstoredBlob : public SqlDatabaseFixture {
protected:
    void SetUp() override {
        OpenNewDatabase(u"UNSTORED", "unstored.qbk");
        // B refuses every value; Z stores them.
        Exec(u"create table T (ID integer, S varchar(10), "
             u"B blob blobcompressionalgorithm bzip blobcompressionmode 1, "
             u"Z blob blobcompressionalgorithm zlib blobcompressionmode 6)");
        Exec(u"insert into T (ID, S, Z) values (1, 'one', 'kept value')");
        ABSSetFailingBLOBCompression(TABSCompressionAlgorithm::acaBZIP);
    }
    void TearDown() override {
        ABSSetFailingBLOBCompression(TABSCompressionAlgorithm::acaNone);
        SqlDatabaseFixture::TearDown();
    }
    // The rows as "ID S B-length Z" in ID order.
    std::string Rows() {
        TABSQuery& q = Query(u"select ID, S, B, Z from T order by ID");
        q.Open();
        std::string out;
        for (; !q.Eof(); q.Next()) {
            out += std::to_string(q.Fields()[0]->AsInteger()) + " " + Utf16ToUtf8(q.Fields()[1]->AsString()) + " ";
            out += q.Fields()[2]->IsNull() ? "null" : std::to_string(q.Fields()[2]->AsString().size());
            out += " " + Utf16ToUtf8(q.Fields()[3]->AsString()) + ";";
        }
        q.Close();
        return out;
    }
    std::unique_ptr<TABSTable> OpenTable() {
        auto t = std::make_unique<TABSTable>();
        t->SetDatabaseName(Name);
        t->SetTableName(u"T");
        t->Open();
        return t;
    }
};

TEST_F(ABSUnstoredBlob, AStatementThatCannotStoreAValueFailsAndChangesNothing) {
    const std::string before = Rows();
    ASSERT_EQ(before, "1 one null kept value;");
    const struct {
        const char16_t* sql;
        const char* rule;
    } statements[] = {
        {u"insert into T (ID, S, B) values (2, 'two', 'a value')", "insert of values"},
        {u"insert into T (ID, S, B) select ID + 10, S, Z from T", "insert of a selected value"},
        {u"update T set S = 'changed', B = 'a value' where ID = 1", "update"},
        // The column takes its new compression as the rows are copied: the copy of a value fails.
        {u"alter table T modify (Z blob blobcompressionalgorithm bzip blobcompressionmode 1)", "alter of the column"},
    };
    for (const auto& s : statements) {
        EXPECT_EQ(NativeErrorOf([&] { Exec(s.sql); }), kCompressFailed) << s.rule;
        EXPECT_EQ(Rows(), before) << s.rule;
    }
}

// Through a dataset: the writer's Close raises, and so does the post of the row, also when the stream
// was freed without a close (its destructor cannot report). A cancel drops the row.
TEST_F(ABSUnstoredBlob, ADatasetPostOfAValueThatCannotBeStoredIsRefused) {
    const std::string before = Rows();
    for (const bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "closed" : "freed unclosed");
        std::unique_ptr<TABSTable> t = OpenTable();
        t->Insert();
        t->FieldByName(u"ID")->SetAsInteger(7);
        {
            std::unique_ptr<TStream> s = t->CreateBlobStream(t->FieldByName(u"B"), TBlobStreamMode::bmWrite);
            s->WriteBuffer("value", 5);
            if (closes) {
                EXPECT_EQ(NativeErrorOf([&] { s->Close(); }), kCompressFailed);
            }
        }
        EXPECT_EQ(NativeErrorOf([&] { t->Post(); }), kCompressFailed);
        EXPECT_EQ(NativeErrorOf([&] { t->Post(); }), kCompressFailed) << "until the row is cancelled";
        t->Cancel();
        t->Close();
        EXPECT_EQ(Rows(), before);
    }
    // The field's own setters close the stream they write.
    std::unique_ptr<TABSTable> t = OpenTable();
    t->Edit();
    EXPECT_EQ(NativeErrorOf([&] { t->FieldByName(u"B")->SetAsString(u"value"); }), kCompressFailed);
    TMemoryStream source;
    source.WriteBuffer("value", 5);
    source.SetPosition(0);
    EXPECT_EQ(NativeErrorOf([&] { dynamic_cast<TBlobField*>(t->FieldByName(u"B"))->LoadFromStream(source); }),
              kCompressFailed);
    EXPECT_EQ(NativeErrorOf([&] { t->Post(); }), kCompressFailed);
    // A value written again that stores (an empty one needs no block) lets the row go.
    t->FieldByName(u"S")->SetAsString(u"edited");
    t->FieldByName(u"B")->SetAsString(u"");
    t->Post();
    t->Close();
    EXPECT_EQ(Rows(), "1 edited null kept value;");
}

} // namespace unstored_blob_test
} // namespace brimlow
