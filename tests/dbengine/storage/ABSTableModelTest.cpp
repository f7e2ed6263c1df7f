// In-memory tables with indexes against a model: a seeded random sequence of inserts, updates and
// deletes through the table data, then walks in index and physical order both ways, counts, record
// numbers in index order and the uniqueness answers, all compared with a model kept in plain
// containers and sorted by the index rules (nulls first, descending parts reversed, letter case
// ignored where the column says so).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/query/ABSBase.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSMemEngine.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace {

// A row of the model: ID (unique, not null), Name (nullable text), Grp (nullable), Code.
struct Row {
    int32_t ID = 0;
    std::optional<std::string> Name;
    std::optional<int32_t> Grp;
    int32_t Code = 0;
};

// Index keys as the model sees them; a null is the smallest value.
using NameKey = std::optional<std::string>;
std::string Folded(const std::string& s) {
    std::string f = s;
    for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return f;
}

class TableModel : public ::testing::TestWithParam<uint16_t> {
protected:
    TABSMemoryDatabaseData db;
    TABSBaseSession session;
    TABSLocalCursor cursor;
    TABSMemoryTableData* table = nullptr;
    std::map<int32_t, Row> model; // by record id
    int32_t idxID = -1, idxName = -1, idxGrpCode = -1;

    void SetUp() override {
        db.ConnectSession(&session);
        TABSFieldDefs fields;
        auto add = [&](const char16_t* name, TABSAdvancedFieldType t, int32_t size) {
            TABSFieldDef* d = fields.AddCreated();
            d->SetName(name);
            d->SetFieldDefDataType(t, size);
        };
        add(u"ID", TABSAdvancedFieldType::aftInteger, 0);
        add(u"Name", TABSAdvancedFieldType::aftString, 12);
        add(u"Grp", TABSAdvancedFieldType::aftInteger, 0);
        add(u"Code", TABSAdvancedFieldType::aftInteger, 0);
        TABSIndexDefs indexes;
        auto index = [&](const char16_t* name, TABSStringList names, TABSStringList order, TABSStringList cases,
                         bool unique) {
            TABSIndexDef* d = static_cast<TABSIndexDef*>(indexes.AddCreated());
            d->SetName(name);
            d->AssignByNames(names, order, cases);
            d->Unique = unique;
        };
        index(u"idxID", {u"ID"}, {u"ASC"}, {u""}, true);
        index(u"idxName", {u"Name"}, {u"DESC"}, {u"NO_CASE"}, false);
        index(u"idxGrpCode", {u"Grp", u"Code"}, {u"ASC", u"ASC"}, {u"", u""}, false);
        auto owned = std::make_unique<TABSMemoryTableData>(&db, 16, GetParam());
        table = static_cast<TABSMemoryTableData*>(db.AddTableData(std::move(owned)));
        cursor.TableName = u"Model";
        cursor.Session = &session;
        table->CreateTable(&cursor, fields, indexes, TABSConstraintDefs());
        cursor.OpenTable(table);
        const TABSIndexDefs& defs = table->IndexManager()->IndexDefs();
        idxID = defs.GetDefByName(u"idxID")->ObjectID;
        idxName = defs.GetDefByName(u"idxName")->ObjectID;
        idxGrpCode = defs.GetDefByName(u"idxGrpCode")->ObjectID;
    }
    void TearDown() override {
        cursor.CloseTable();
        db.DisconnectSession(&session);
    }

    int32_t Offset(int32_t field) const { return cursor.FieldDefs.GetFieldDef(field)->MemoryOffset; }
    void Write(const Row& r, uint8_t* b) const {
        std::fill(b, b + cursor.FRecordSize, 0);
        StoreLE<int32_t>(b + Offset(0), r.ID);
        ABSSetBit(!r.Name.has_value(), 1, b);
        if (r.Name) std::copy(r.Name->begin(), r.Name->end(), b + Offset(1));
        ABSSetBit(!r.Grp.has_value(), 2, b);
        if (r.Grp) StoreLE<int32_t>(b + Offset(2), *r.Grp);
        StoreLE<int32_t>(b + Offset(3), r.Code);
    }
    Row Read(const uint8_t* b) const {
        Row r;
        r.ID = LoadLE<int32_t>(b + Offset(0));
        if (!ABSGetBit(1, b)) r.Name = std::string(reinterpret_cast<const char*>(b + Offset(1)));
        if (!ABSGetBit(2, b)) r.Grp = LoadLE<int32_t>(b + Offset(2));
        r.Code = LoadLE<int32_t>(b + Offset(3));
        return r;
    }

    // The model's rows in the order of an index, as comparable keys (ties keep no order).
    std::vector<std::tuple<int, std::string, int64_t>> ModelKeys(int32_t indexID) const {
        std::vector<std::tuple<int, std::string, int64_t>> keys;
        for (const auto& [id, r] : model) {
            if (indexID == idxID) keys.emplace_back(0, "", r.ID);
            if (indexID == idxName) keys.emplace_back(r.Name ? 1 : 0, r.Name ? Folded(*r.Name) : "", 0);
            if (indexID == idxGrpCode)
                keys.emplace_back(r.Grp ? 1 : 0, "", (static_cast<int64_t>(r.Grp.value_or(0)) << 32) + r.Code);
        }
        std::sort(keys.begin(), keys.end());
        if (indexID == idxName) std::reverse(keys.begin(), keys.end()); // descending: nulls last
        return keys;
    }
    std::tuple<int, std::string, int64_t> KeyOf(int32_t indexID, const Row& r) const {
        if (indexID == idxID) return {0, "", r.ID};
        if (indexID == idxName) return {r.Name ? 1 : 0, r.Name ? Folded(*r.Name) : "", 0};
        return {r.Grp ? 1 : 0, "", (static_cast<int64_t>(r.Grp.value_or(0)) << 32) + r.Code};
    }

    // Walks the table in the order of indexID (-1: physical) both ways.
    void ExpectWalks(int32_t indexID) {
        for (bool forward : {true, false}) {
            cursor.FIndexID = indexID;
            cursor.FirstPosition = forward;
            cursor.LastPosition = !forward;
            std::vector<std::tuple<int, std::string, int64_t>> keys;
            std::vector<int32_t> ids, recordIds;
            TABSGetRecordResult result;
            while ((result = cursor.GetRecordBuffer(forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior)) ==
                   TABSGetRecordResult::grrOK) {
                const Row r = Read(cursor.FCurrentRecordBuffer);
                ASSERT_TRUE(model.count(cursor.CurrentRecordID.PageNo)) << "a record the model does not have";
                EXPECT_EQ(model.at(cursor.CurrentRecordID.PageNo).ID, r.ID);
                if (indexID != -1) keys.push_back(KeyOf(indexID, r));
                ids.push_back(r.ID);
                recordIds.push_back(cursor.CurrentRecordID.PageNo);
                ASSERT_LE(ids.size(), model.size());
            }
            EXPECT_EQ(result, model.empty() ? TABSGetRecordResult::grrEOF
                                            : (forward ? TABSGetRecordResult::grrEOF : TABSGetRecordResult::grrBOF));
            if (!forward) {
                std::reverse(keys.begin(), keys.end());
                std::reverse(recordIds.begin(), recordIds.end());
            }
            if (indexID == -1) {
                std::vector<int32_t> expected;
                for (const auto& [id, r] : model) expected.push_back(id);
                EXPECT_EQ(recordIds, expected) << "physical order, " << (forward ? "forward" : "backward");
            } else {
                EXPECT_EQ(keys, ModelKeys(indexID)) << "index " << indexID << (forward ? " forward" : " backward");
            }
            std::sort(ids.begin(), ids.end());
            std::vector<int32_t> modelIds;
            for (const auto& [id, r] : model) modelIds.push_back(r.ID);
            std::sort(modelIds.begin(), modelIds.end());
            EXPECT_EQ(ids, modelIds);
        }
    }

    // Record numbers in index order are the inverse of record ids at those numbers.
    void ExpectRecordNumbers(int32_t indexID) {
        TABSIndex& index = table->IndexManager()->OpenIndex(indexID);
        const int64_t n = static_cast<int64_t>(model.size());
        for (int64_t recNo : {int64_t{1}, n / 2, n}) {
            if (recNo < 1) continue;
            const TABSPageItemID id = index.GetRecordIDByRecNo(0, recNo);
            ASSERT_TRUE(model.count(id.PageNo)) << "record number " << recNo;
            std::vector<uint8_t> b(static_cast<size_t>(cursor.FRecordSize));
            Write(model.at(id.PageNo), b.data());
            EXPECT_EQ(index.GetRecNoByRecordID(0, id, b.data()), recNo);
        }
    }
};

TEST_P(TableModel, SeededChangesKeepEveryIndexEqualToTheModel) {
    std::mt19937 rng(4096u + GetParam());
    const char* names[] = {"alpha", "Alpha", "BETA", "beta", "gamma", "Delta", "delta", "e", "Zeta"};
    int32_t nextID = 1;
    auto randomRow = [&](int32_t id) {
        Row r;
        r.ID = id;
        if (rng() % 5) r.Name = names[rng() % 9];
        if (rng() % 4) r.Grp = static_cast<int32_t>(rng() % 5) - 2;
        r.Code = static_cast<int32_t>(rng() % 7);
        return r;
    };
    TABSIndex& unique = table->IndexManager()->OpenIndex(idxID);
    for (int step = 0; step < 500; ++step) {
        const uint32_t op = rng() % 10;
        TABSCursor* c = &cursor;
        if (op < 5 || model.empty()) {
            const Row r = randomRow(nextID++);
            Write(r, cursor.FCurrentRecordBuffer);
            ASSERT_TRUE(unique.CanInsertRecord(0, cursor.FCurrentRecordBuffer));
            ASSERT_TRUE(table->InsertRecord(c));
            model[cursor.CurrentRecordID.PageNo] = r;
        } else {
            auto it = std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % model.size()));
            cursor.CurrentRecordID = {it->first, 0};
            cursor.FirstPosition = cursor.LastPosition = false;
            if (op < 8) {
                Row r = randomRow(rng() % 3 ? it->second.ID : nextID++);
                std::vector<uint8_t> old(static_cast<size_t>(cursor.FRecordSize));
                Write(it->second, old.data());
                Write(r, cursor.FCurrentRecordBuffer);
                ASSERT_TRUE(unique.CanUpdateRecord(0, old.data(), cursor.FCurrentRecordBuffer));
                ASSERT_TRUE(table->UpdateRecord(&cursor));
                it->second = r;
            } else {
                ASSERT_TRUE(table->DeleteRecord(&cursor));
                model.erase(it);
            }
        }
        // A key already in the unique index is refused, whichever record asks.
        if (!model.empty()) {
            const Row& existing = model.begin()->second;
            Row dup = randomRow(existing.ID);
            std::vector<uint8_t> b(static_cast<size_t>(cursor.FRecordSize));
            Write(dup, b.data());
            EXPECT_FALSE(unique.CanInsertRecord(0, b.data()));
        }
        if (step % 100 == 99) {
            ASSERT_EQ(table->InternalGetRecordCount(&cursor), static_cast<int64_t>(model.size()));
            for (int32_t index : {-1, idxID, idxName, idxGrpCode}) ExpectWalks(index);
            for (int32_t index : {idxID, idxName, idxGrpCode}) ExpectRecordNumbers(index);
        }
    }
    cursor.FIndexID = -1;
    table->EmptyTable(&cursor);
    model.clear();
    for (int32_t index : {-1, idxID, idxName, idxGrpCode}) ExpectWalks(index);
}

TEST_P(TableModel, AUniqueIndexAddedLaterBringsItsConstraintAndDroppingItTakesItAway) {
    TABSCursor* c = &cursor;
    for (int32_t code : {1, 2}) {
        Write(Row{code * 10, "x", 1, code}, cursor.FCurrentRecordBuffer);
        ASSERT_TRUE(table->InsertRecord(c));
    }
    TABSIndexDef def;
    def.SetName(u"idxCode");
    def.AssignByNames({u"Code"}, {u"ASC"}, {u""});
    def.Unique = true;
    table->AddIndex(def, &cursor);
    TABSConstraintDefs& constraints = table->ConstraintManager()->ConstraintDefs();
    ASSERT_EQ(constraints.Count(), 1);
    EXPECT_EQ(constraints.GetConstraintDef(0)->Name, u"C_Unique$Code");

    std::vector<uint8_t> b(static_cast<size_t>(cursor.FRecordSize));
    TABSPageItemID none{-1, 0};
    Write(Row{30, "y", 2, 1}, b.data());
    EXPECT_TRUE(table->IsUniqueConstraintFailed(0, def.ObjectID, b.data(), nullptr, true, none));
    EXPECT_EQ(testing::MessageOf([&] {
                  table->ConstraintManager()->CheckConstraints(0, b.data(), nullptr, true, none, true, true);
              }),
              u"Constraint unique 'C_Unique$Code' violated. Duplicate found. - Native error: 30320");
    Write(Row{30, "y", 2, 3}, b.data());
    EXPECT_FALSE(table->IsUniqueConstraintFailed(0, def.ObjectID, b.data(), nullptr, true, none));

    table->DeleteIndex(def.ObjectID, &cursor);
    EXPECT_EQ(constraints.Count(), 0);
    EXPECT_EQ(table->IndexManager()->IndexDefs().GetDefByName(u"idxCode"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, TableModel, ::testing::Values(uint16_t{512}, uint16_t{4096}));

} // namespace
} // namespace brimlow
