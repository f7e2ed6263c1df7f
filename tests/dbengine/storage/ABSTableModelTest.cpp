// In-memory tables with indexes against a model: a seeded random sequence of inserts, updates and
// deletes through the table data, then walks in index and physical order both ways, counts, record
// numbers in index order and the uniqueness answers, all compared with a model kept in plain
// containers and sorted by the index rules (nulls first, descending parts reversed, letter case
// ignored where the column says so). The same under random views: filters (served by an index or
// not, and the record filter callback), ranges inclusive and exclusive, distinct, with counts, record
// numbers, Locate and FindKey.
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
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"
#include "tests/dbengine/storage/SearchTestSupport.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace table_model_test {

// A row of the model: ID (unique, not null), Name (nullable text), Grp (nullable), Code.
struct Row {
    int32_t ID = 0;
    std::optional<std::string> Name;
    std::optional<int32_t> Grp;
    int32_t Code = 0;
};

// Index keys as the model sees them; a null is the smallest value.
using NameKey = std::optional<std::string>;
// The model's counterpart of the NO_CASE option: two names are equal keys when their folded forms
// are. The test names are ASCII, for which upper-casing byte by byte is enough.
std::string Folded(const std::string& s) {
    std::string f = s;
    for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return f;
}

// Builds the table, its three indexes and one open cursor for each test, and holds the model
// beside them. A test changes the table through the cursor and repeats the change in the model,
// then lets the Expect methods compare the two. The parameter, handed to the table data on
// creation, varies between the instantiations at the end.
class TableModel : public ::testing::TestWithParam<uint16_t> {
protected:
    // The cursor refers to the session and the table belongs to the database, so the cursor is
    // declared last of the three and is destroyed first.
    TABSMemoryDatabaseData db;
    TABSBaseSession session;
    TABSLocalCursor cursor;
    // Not owned: the database data takes over the object in SetUp.
    TABSMemoryTableData* table = nullptr;
    // Only the page number of the record id serves as key; the item number is 0 wherever the tests
    // build an id. The map's ascending order doubles as the expected physical order.
    std::map<int32_t, Row> model; // by record id
    // Object ids of the indexes, known once the table exists. The value -1 stands for physical
    // order wherever an index id is expected.
    int32_t idxID = -1, idxName = -1, idxGrpCode = -1;

    // The session has to be connected before a cursor uses it, and the table has to be created
    // before the cursor opens it and the index ids can be read.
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
        // The one index that is both descending and blind to letter case; together with nullable
        // names it covers the less usual comparison rules.
        index(u"idxName", {u"Name"}, {u"DESC"}, {u"NO_CASE"}, false);
        index(u"idxGrpCode", {u"Grp", u"Code"}, {u"ASC", u"ASC"}, {u"", u""}, false);
        auto owned = std::make_unique<TABSMemoryTableData>(&db, 16, GetParam());
        table = static_cast<TABSMemoryTableData*>(db.AddTableData(std::move(owned)));
        cursor.TableName = u"Model";
        cursor.Session = &session;
        table->CreateTable(&cursor, fields, indexes, TABSConstraintDefs());
        cursor.OpenTable(table);
        // The ids are read from the table's own definitions by name, because the local list serves
        // only as input to CreateTable.
        const TABSIndexDefs& defs = table->IndexManager()->IndexDefs();
        idxID = defs.GetDefByName(u"idxID")->ObjectID;
        idxName = defs.GetDefByName(u"idxName")->ObjectID;
        idxGrpCode = defs.GetDefByName(u"idxGrpCode")->ObjectID;
    }
    // Runs in the reverse order of SetUp, closing the table while its session is still connected.
    void TearDown() override {
        cursor.CloseTable();
        db.DisconnectSession(&session);
    }

    // Place of a field's value inside the record buffer, by field number: 0 is ID, 1 Name, 2 Grp
    // and 3 Code.
    int32_t Offset(int32_t field) const { return cursor.FieldDefs.GetFieldDef(field)->MemoryOffset; }
    // Fills a record buffer in the table's layout. The null flags are bits at the start of the
    // buffer, one per field number, and a set bit means null; ID and Code leave theirs clear.
    void Write(const Row& r, uint8_t* b) const {
        // Clearing first ends the name with a zero byte, which Read depends on, and gives null
        // fields and unused bytes a fixed value. A name must stay within the 12 characters of the
        // column, since the copy below does not check.
        std::fill(b, b + cursor.FRecordSize, 0);
        StoreLE<int32_t>(b + Offset(0), r.ID);
        ABSSetBit(!r.Name.has_value(), 1, b);
        if (r.Name) std::copy(r.Name->begin(), r.Name->end(), b + Offset(1));
        ABSSetBit(!r.Grp.has_value(), 2, b);
        if (r.Grp) StoreLE<int32_t>(b + Offset(2), *r.Grp);
        StoreLE<int32_t>(b + Offset(3), r.Code);
    }
    // The inverse of Write. A null field becomes an empty optional whatever bytes lie in its
    // place.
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
            // Grp and Code are packed into one number that sorts by Grp and then by Code. This
            // holds because Code is 0 to 6 and never spills into the upper half: Grp -2 with Code
            // 6 still lies below Grp -1 with Code 0.
            if (indexID == idxGrpCode)
                keys.emplace_back(r.Grp ? 1 : 0, "", (static_cast<int64_t>(r.Grp.value_or(0)) << 32) + r.Code);
        }
        std::sort(keys.begin(), keys.end());
        if (indexID == idxName) std::reverse(keys.begin(), keys.end()); // descending: nulls last
        return keys;
    }
    // Builds the key of a single row by the same rules as ModelKeys. The two must be changed
    // together, or walks will be compared with keys of another shape.
    std::tuple<int, std::string, int64_t> KeyOf(int32_t indexID, const Row& r) const {
        if (indexID == idxID) return {0, "", r.ID};
        if (indexID == idxName) return {r.Name ? 1 : 0, r.Name ? Folded(*r.Name) : "", 0};
        return {r.Grp ? 1 : 0, "", (static_cast<int64_t>(r.Grp.value_or(0)) << 32) + r.Code};
    }

    // Walks the table in the order of indexID (-1: physical) both ways.
    void ExpectWalks(int32_t indexID) {
        for (bool forward : {true, false}) {
            cursor.FIndexID = indexID;
            // A walk forward starts before the first record and a walk backward after the last;
            // exactly one of the two flags is set.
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
                // Stops a walk that goes round in circles, which would otherwise never reach the
                // end of the loop.
                ASSERT_LE(ids.size(), model.size());
            }
            // A walk ends with the mark of the side it ran to. On an empty table both directions
            // report the end of file, also the backward one.
            EXPECT_EQ(result, model.empty() ? TABSGetRecordResult::grrEOF
                                            : (forward ? TABSGetRecordResult::grrEOF : TABSGetRecordResult::grrBOF));
            // The backward results are turned round so that both directions are held against the
            // same expected order.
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
        // Record numbers start at 1. The first, middle and last are tried; with a single row n / 2
        // is 0 and is skipped.
        for (int64_t recNo : {int64_t{1}, n / 2, n}) {
            if (recNo < 1) continue;
            const TABSPageItemID id = index.GetRecordIDByRecNo(0, recNo);
            ASSERT_TRUE(model.count(id.PageNo)) << "record number " << recNo;
            std::vector<uint8_t> b(static_cast<size_t>(cursor.FRecordSize));
            // The lookup by record id takes the field values along with the id, so the buffer is
            // filled from the model and not from the cursor.
            Write(model.at(id.PageNo), b.data());
            EXPECT_EQ(index.GetRecNoByRecordID(0, id, b.data()), recNo);
        }
    }
};

TEST_P(TableModel, SeededChangesKeepEveryIndexEqualToTheModel) {
    // The seed depends on the parameter, so the instantiations run different sequences, each
    // repeatable.
    std::mt19937 rng(4096u + GetParam());
    // Several names differ only in letter case, which makes them equal keys in the name index and
    // tests the handling of duplicates.
    const char* names[] = {"alpha", "Alpha", "BETA", "beta", "gamma", "Delta", "delta", "e", "Zeta"};
    int32_t nextID = 1;
    auto randomRow = [&](int32_t id) {
        Row r;
        r.ID = id;
        // About one name in five and one Grp in four stay null. Grp lies in -2 to 2 and Code in 0
        // to 6, so duplicates are frequent.
        if (rng() % 5) r.Name = names[rng() % 9];
        if (rng() % 4) r.Grp = static_cast<int32_t>(rng() % 5) - 2;
        r.Code = static_cast<int32_t>(rng() % 7);
        return r;
    };
    TABSIndex& unique = table->IndexManager()->OpenIndex(idxID);
    for (int step = 0; step < 500; ++step) {
        // Values 0 to 4 insert, 5 to 7 update and 8 to 9 delete. An empty model forces an insert,
        // as there is nothing to pick for the others.
        const uint32_t op = rng() % 10;
        TABSCursor* c = &cursor;
        if (op < 5 || model.empty()) {
            const Row r = randomRow(nextID++);
            Write(r, cursor.FCurrentRecordBuffer);
            ASSERT_TRUE(unique.CanInsertRecord(0, cursor.FCurrentRecordBuffer));
            ASSERT_TRUE(table->InsertRecord(c));
            // After the insert the cursor holds the id of the new record, which becomes the key in
            // the model.
            model[cursor.CurrentRecordID.PageNo] = r;
        } else {
            auto it = std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % model.size()));
            // Update and delete act on the record the cursor stands on. That takes its id and both
            // end flags cleared.
            cursor.CurrentRecordID = {it->first, 0};
            cursor.FirstPosition = cursor.LastPosition = false;
            if (op < 8) {
                // Two updates in three keep the record's ID and the others take a new one. A kept
                // ID is already in the unique index under this very record.
                Row r = randomRow(rng() % 3 ? it->second.ID : nextID++);
                std::vector<uint8_t> old(static_cast<size_t>(cursor.FRecordSize));
                // The check takes the old and the new values, so that it can tell a record's own
                // key from a key of another record.
                Write(it->second, old.data());
                Write(r, cursor.FCurrentRecordBuffer);
                ASSERT_TRUE(unique.CanUpdateRecord(0, old.data(), cursor.FCurrentRecordBuffer));
                ASSERT_TRUE(table->UpdateRecord(&cursor));
                // An update keeps the record id, so the row is replaced under its old key.
                it->second = r;
            } else {
                ASSERT_TRUE(table->DeleteRecord(&cursor));
                model.erase(it);
            }
        }
        // A key already in the unique index is refused, whichever record asks.
        if (!model.empty()) {
            const Row& existing = model.begin()->second;
            // Only the ID is taken from an existing row and the other fields are random, so the
            // refusal must come from the key alone.
            Row dup = randomRow(existing.ID);
            std::vector<uint8_t> b(static_cast<size_t>(cursor.FRecordSize));
            Write(dup, b.data());
            EXPECT_FALSE(unique.CanInsertRecord(0, b.data()));
        }
        // The full comparison is costly next to a single change, so it is made after each hundred
        // steps, five times in the run.
        if (step % 100 == 99) {
            ASSERT_EQ(table->InternalGetRecordCount(&cursor), static_cast<int64_t>(model.size()));
            for (int32_t index : {-1, idxID, idxName, idxGrpCode}) ExpectWalks(index);
            for (int32_t index : {idxID, idxName, idxGrpCode}) ExpectRecordNumbers(index);
        }
    }
    // The walks leave the cursor on whichever index came last. Record numbers are not checked
    // after emptying, since there is no record 1 to ask for.
    cursor.FIndexID = -1;
    table->EmptyTable(&cursor);
    model.clear();
    for (int32_t index : {-1, idxID, idxName, idxGrpCode}) ExpectWalks(index);
}

// One random view of the cursor: an order, a filter on Grp (served by an index or not), the record
// filter callback on Code, a range and distinct, and what the model says the view holds.
struct View {
    int32_t IndexID = -1;
    std::optional<std::pair<TABSSearchCondition, int32_t>> GrpFilter;
    // Has a meaning only together with GrpFilter. Either value must give the same records; only
    // the way the engine finds them may differ.
    bool FilterServedByIndex = true;
    std::optional<int32_t> CodeParity;
    // An empty optional leaves that side open. The bound applies to the first column of the index
    // alone.
    std::optional<int32_t> RangeStart, RangeEnd; // Grp on idxGrpCode, ID on idxID
    bool StartExclusive = false, EndExclusive = false;
    bool Distinct = false; // on idxGrpCode's first column
};

// Adds restricted views to the fixture. RandomView draws a view, CheckView sets it up on the
// cursor, and the methods between them work out from the model what the cursor must show. Visible
// decides row by row, and ExpectedKeys puts the visible rows into the order of the view.
class TableViewModel : public TableModel {
protected:
    using Key = std::tuple<int, std::string, int64_t>;

    bool InRange(const View& v, const Row& r) const {
        // Ranges are applied on these two indexes only; under the other orders they restrict
        // nothing.
        if (v.IndexID != idxGrpCode && v.IndexID != idxID) return true;
        // Keys as the index compares them on its first column; a null Grp is the smallest.
        const auto cmp = [&](int32_t bound) {
            if (v.IndexID == idxID) return r.ID < bound ? -1 : (r.ID > bound ? 1 : 0);
            // A null lies below any bound, so it fails a start and passes an end: a range up to 0
            // keeps the rows without Grp, while a range from -2 drops them.
            if (!r.Grp) return -1;
            return *r.Grp < bound ? -1 : (*r.Grp > bound ? 1 : 0);
        };
        if (v.RangeStart && (v.StartExclusive ? cmp(*v.RangeStart) <= 0 : cmp(*v.RangeStart) < 0)) return false;
        if (v.RangeEnd && (v.EndExclusive ? cmp(*v.RangeEnd) >= 0 : cmp(*v.RangeEnd) > 0)) return false;
        return true;
    }
    bool Visible(const View& v, const Row& r) const {
        if (v.GrpFilter) {
            // A comparison with null does not hold, whichever operator is used. This differs from
            // the range, where a null counts as the smallest value.
            if (!r.Grp) return false;
            const int32_t c = *r.Grp < v.GrpFilter->second ? -1 : (*r.Grp > v.GrpFilter->second ? 1 : 0);
            if (!ABSConditionHoldsForModel(v.GrpFilter->first, c)) return false;
        }
        if (v.CodeParity && r.Code % 2 != *v.CodeParity) return false;
        return InRange(v, r);
    }
    // Takes the result of a comparison as -1, 0 or 1. It covers the three operators RandomView
    // draws; a new one there needs a case here, or the model will expect an empty view.
    static bool ABSConditionHoldsForModel(TABSSearchCondition op, int32_t c) {
        switch (op) {
        case TABSSearchCondition::scEqual: return c == 0;
        case TABSSearchCondition::scGreater: return c > 0;
        case TABSSearchCondition::scGreaterEqual: return c >= 0;
        default: return false;
        }
    }
    // The keys of the view in its order (for distinct, the first column of each group once).
    std::vector<Key> ExpectedKeys(const View& v) const {
        std::vector<Key> keys;
        // In physical order the record id is the key, so ties cannot occur there.
        for (const auto& [id, r] : model)
            if (Visible(v, r)) keys.push_back(v.IndexID == -1 ? Key{0, "", id} : KeyOf(v.IndexID, r));
        std::sort(keys.begin(), keys.end());
        if (v.IndexID == idxName) std::reverse(keys.begin(), keys.end());
        if (v.Distinct) {
            // Shifting right undoes the packing and drops Code: Grp -2 with Code 6 becomes -2
            // again. Rows without Grp become 0 but stay apart from a real 0 through the null flag.
            // The keys are sorted by then, so equal ones are neighbours and unique removes them.
            for (Key& k : keys) std::get<2>(k) >>= 32; // Grp alone
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        }
        return keys;
    }
    // The key of one visited record in the form ExpectedKeys uses, so that a walk can be compared
    // with it element by element.
    Key KeyInView(const View& v, int32_t id, const Row& r) const {
        if (v.IndexID == -1) return {0, "", id};
        Key k = KeyOf(v.IndexID, r);
        if (v.Distinct) std::get<2>(k) >>= 32;
        return k;
    }

    // Returns the record ids in the order visited, so the caller has to reverse a backward walk.
    // One id more than the model has rows is enough to prove a fault, and the loop gives up there
    // instead of running on.
    std::vector<int32_t> Walk(bool forward) {
        cursor.FirstPosition = forward;
        cursor.LastPosition = !forward;
        std::vector<int32_t> ids;
        while (cursor.GetRecordBuffer(forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior) ==
               TABSGetRecordResult::grrOK) {
            ids.push_back(cursor.CurrentRecordID.PageNo);
            if (ids.size() > model.size()) break;
        }
        return ids;
    }

    // The view is set on the cursor first, then walks, count, record numbers, Locate and FindKey
    // are compared under that one setting. The forward walk, once checked against the model,
    // serves as the reference for the later steps.
    void CheckView(const View& v, std::mt19937& rng) {
        SCOPED_TRACE(::testing::Message() << "index " << v.IndexID << (v.GrpFilter ? " grp filter" : "")
                                          << (v.FilterServedByIndex ? " (served)" : "") << (v.CodeParity ? " parity" : "")
                                          << (v.RangeStart ? " start" : "") << (v.RangeEnd ? " end" : "")
                                          << (v.StartExclusive ? " excl" : "") << (v.EndExclusive ? " excl" : "")
                                          << (v.Distinct ? " distinct" : "") << " op "
                                          << (v.GrpFilter ? int(v.GrpFilter->first) : -1) << " value "
                                          << (v.GrpFilter ? v.GrpFilter->second : 0) << " bounds "
                                          << v.RangeStart.value_or(-99) << " " << v.RangeEnd.value_or(-99));
        // Field 2 is Grp. The filter object is built in either case but attached to the cursor
        // only when the view has a filter.
        testing::FieldFilter grpFilter(cursor.FieldDefs, 2, v.GrpFilter ? v.GrpFilter->first : TABSSearchCondition::scNone,
                                       v.GrpFilter ? v.GrpFilter->second : 0);
        grpFilter.OffersConditions = v.FilterServedByIndex;
        std::vector<uint8_t> start(static_cast<size_t>(cursor.FRecordBufferSize)), end(start.size());
        // Gathered over the many calls of the callback and checked once at the end, so that a
        // wrong id gives one failure and not one per record.
        bool idAtBookmarkHeld = true;
        cursor.FIndexID = v.IndexID;
        if (v.GrpFilter) cursor.FSQLFilterExpression = &grpFilter;
        if (v.CodeParity) {
            cursor.FilterRecord = [&, parity = *v.CodeParity](uint8_t* buffer, TABSDataSet*) {
                const Row r = Read(buffer);
                const TABSPageItemID id =
                    LoadPageItemID({buffer, static_cast<size_t>(cursor.FRecordBufferSize)}, size_t(cursor.FBookmarkOffset));
                // The search hands the callback a copy with the record id; a re-read record is the
                // cursor's own buffer, whose bookmark belongs to the dataset.
                if (buffer != cursor.FCurrentRecordBuffer && (!model.count(id.PageNo) || model.at(id.PageNo).ID != r.ID))
                    idAtBookmarkHeld = false;
                return r.Code % 2 == parity;
            };
        }
        // The value goes into both ID and Grp, so the same buffer serves as a bound or key for
        // either index. Code stays 0 and plays no part, because just one key field is compared.
        const auto bound = [&](std::vector<uint8_t>& b, int32_t value) {
            Row r;
            r.ID = value;
            r.Grp = value;
            Write(r, b.data());
            return b.data();
        };
        if (v.RangeStart) cursor.FRangeStartBuffer = bound(start, *v.RangeStart);
        if (v.RangeEnd) cursor.FRangeEndBuffer = bound(end, *v.RangeEnd);
        cursor.FRangeStartExclusive = v.StartExclusive;
        cursor.FRangeEndExclusive = v.EndExclusive;
        cursor.FRangeStartKeyFieldCount = cursor.FRangeEndKeyFieldCount = 1;
        cursor.FDistinctFieldCount = v.Distinct ? 1 : 0;
        // Holds what was found for the previous view, which is wrong under new conditions. The
        // bitmap may not exist yet.
        if (cursor.FRecordBitmap) cursor.FRecordBitmap->Clear();
        // The cursor now points at locals of this method. The guard is declared after them and so
        // runs before they are destroyed, also when an assertion leaves the method early.
        ScopeGuard reset([&] {
            cursor.FSQLFilterExpression = nullptr;
            cursor.FilterRecord = nullptr;
            cursor.FRangeStartBuffer = cursor.FRangeEndBuffer = nullptr;
            cursor.FDistinctFieldCount = 0;
            if (cursor.FRecordBitmap) cursor.FRecordBitmap->Clear();
        });

        const std::vector<Key> expected = ExpectedKeys(v);
        const std::vector<int32_t> forward = Walk(true);
        std::vector<int32_t> backward = Walk(false);
        const auto keysOf = [&](const std::vector<int32_t>& ids) {
            std::vector<Key> keys;
            for (int32_t id : ids) keys.push_back(KeyInView(v, id, model.at(id)));
            return keys;
        };
        EXPECT_EQ(keysOf(forward), expected) << "forward walk";
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(keysOf(backward), expected) << "backward walk";
        // Equal keys could hide a record that was skipped while another came twice, so the record
        // ids are compared as sets. Under distinct this is left out, because one record stands for
        // a whole group.
        if (!v.Distinct) {
            std::vector<int32_t> a = forward, b = backward, m;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            for (const auto& [id, r] : model)
                if (Visible(v, r)) m.push_back(id);
            EXPECT_EQ(a, m);
            EXPECT_EQ(b, m);
        }
        const int64_t count = table->GetRecordCount(&cursor);
        ASSERT_EQ(count, static_cast<int64_t>(expected.size()));

        // Record numbers: SetRecNo and GetRecNo are inverse and follow the forward walk.
        if (count == 0) {
            cursor.FirstPosition = false;
            EXPECT_EQ(table->GetRecNo(&cursor), -1);
        }
        // A number past the end goes to the last record. With 7 records the numbers tried are 1,
        // 4, 7 and 12, and 12 must arrive at 7.
        for (int64_t recNo : {int64_t{1}, (count + 1) / 2, count, count + 5}) {
            if (count == 0) break;
            table->SetRecNo(&cursor, recNo);
            const int64_t at = std::min(recNo, count);
            EXPECT_EQ(cursor.CurrentRecordID.PageNo, forward[static_cast<size_t>(at - 1)]) << "SetRecNo " << recNo;
            EXPECT_EQ(table->GetRecNo(&cursor), at) << "GetRecNo after SetRecNo " << recNo;
        }

        // Locate: the first record of the view in its order with the Code asked for.
        if (!v.Distinct) {
            const int32_t code = static_cast<int32_t>(rng() % 7);
            // Field 3 is Code. The expected hit is the first one in the forward walk, so Locate
            // has to respect the order, filter and range of the view.
            testing::FieldFilter byCode(cursor.FieldDefs, 3, TABSSearchCondition::scEqual, code);
            std::optional<int32_t> first;
            for (int32_t id : forward)
                if (model.at(id).Code == code) {
                    first = id;
                    break;
                }
            // Puts the cursor in a recognisable state with a made-up id. A failed search must
            // leave both id and flag as they are, while a successful one sets the id and clears
            // the flags.
            cursor.FirstPosition = false;
            cursor.LastPosition = true;
            cursor.CurrentRecordID = {12345, 0};
            ASSERT_EQ(table->Locate(&cursor, &byCode), first.has_value()) << "Locate Code = " << code;
            if (first) {
                EXPECT_EQ(cursor.CurrentRecordID.PageNo, *first);
                EXPECT_EQ(Read(cursor.FCurrentRecordBuffer).Code, code);
                EXPECT_FALSE(cursor.FirstPosition || cursor.LastPosition);
            } else {
                EXPECT_EQ(cursor.CurrentRecordID.PageNo, 12345) << "a failed Locate leaves the cursor where it was";
                EXPECT_TRUE(cursor.LastPosition);
            }
        }

        // FindKey on the unique ID index: present and visible, or not.
        if (v.IndexID == idxID && !model.empty()) {
            const int32_t id = (std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % model.size())))->first;
            // One ID is taken from the model, though the view may hide its record; IDs start at 1,
            // so -7 never exists.
            for (int32_t wanted : {model.at(id).ID, -7}) {
                std::vector<uint8_t> key(static_cast<size_t>(cursor.FRecordBufferSize));
                cursor.FKeyBuffer = bound(key, wanted);
                cursor.FKeyFieldCount = 1;
                // The ID is unique, so at most one record can qualify.
                std::optional<int32_t> expect;
                for (const auto& [rid, r] : model)
                    if (r.ID == wanted && Visible(v, r)) expect = rid;
                // A marker again: it must survive a failed search.
                cursor.FirstPosition = true;
                ASSERT_EQ(table->FindKey(&cursor, TABSSearchCondition::scEqual), expect.has_value()) << "FindKey " << wanted;
                if (expect) EXPECT_EQ(cursor.CurrentRecordID.PageNo, *expect);
                else EXPECT_TRUE(cursor.FirstPosition);
                // The key buffer ends with this round of the loop, so the cursor must not go on
                // pointing at it.
                cursor.FKeyBuffer = nullptr;
            }
        }
        EXPECT_TRUE(idAtBookmarkHeld) << "the record filter saw another record id than the record's";
    }

    // The number of draws depends on the choices made, so an added or removed draw changes each
    // view after it for the same seed.
    View RandomView(std::mt19937& rng) {
        View v;
        const int32_t orders[] = {-1, idxID, idxName, idxGrpCode};
        v.IndexID = orders[rng() % 4];
        if (rng() % 2) {
            const TABSSearchCondition ops[] = {TABSSearchCondition::scEqual, TABSSearchCondition::scGreater,
                                               TABSSearchCondition::scGreaterEqual};
            // Half of the views filter on Grp, with values from the range the rows use, so hits
            // and misses both occur.
            v.GrpFilter = std::make_pair(ops[rng() % 3], static_cast<int32_t>(rng() % 5) - 2);
            v.FilterServedByIndex = rng() % 3 != 0;
        }
        if (rng() % 3 == 0) v.CodeParity = static_cast<int32_t>(rng() % 2);
        if (v.IndexID == idxGrpCode || v.IndexID == idxID) {
            // IDs run up to 300 at most in this test, so bounds from 0 to 399 also fall beyond the
            // last row. The two bounds are drawn independently; a start above the end is a valid
            // case and gives an empty view.
            const int32_t spread = v.IndexID == idxID ? 400 : 5;
            const int32_t lowest = v.IndexID == idxID ? 0 : -2;
            if (rng() % 2) v.RangeStart = lowest + static_cast<int32_t>(rng() % spread);
            if (rng() % 2) v.RangeEnd = lowest + static_cast<int32_t>(rng() % spread);
            v.StartExclusive = rng() % 2;
            v.EndExclusive = rng() % 2;
        }
        // Distinct is drawn for this index alone, whose first column repeats values. On the unique
        // ID each group would have one row.
        if (v.IndexID == idxGrpCode) v.Distinct = rng() % 3 == 0;
        return v;
    }
};

TEST_P(TableViewModel, NavigationSearchAndNumbersUnderRandomViewsEqualTheModel) {
    std::mt19937 rng(77u + GetParam());
    int32_t nextID = 1;
    auto randomRow = [&](int32_t id) {
        Row r;
        r.ID = id;
        // Names are one letter out of six, so the name index is full of ties.
        if (rng() % 5) r.Name = std::string(1, static_cast<char>('a' + rng() % 6));
        if (rng() % 4) r.Grp = static_cast<int32_t>(rng() % 5) - 2;
        r.Code = static_cast<int32_t>(rng() % 7);
        return r;
    };
    for (int step = 0; step < 300; ++step) {
        TABSCursor* c = &cursor;
        // CheckView leaves its index on the cursor, so changes start again from physical order.
        cursor.FIndexID = -1;
        // Three steps in four insert, so the table grows overall while deletions leave gaps among
        // the record ids.
        if (rng() % 4 != 0 || model.empty()) {
            const Row r = randomRow(nextID++);
            Write(r, cursor.FCurrentRecordBuffer);
            ASSERT_TRUE(table->InsertRecord(c));
            model[cursor.CurrentRecordID.PageNo] = r;
        } else {
            auto it = std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % model.size()));
            cursor.CurrentRecordID = {it->first, 0};
            cursor.FirstPosition = cursor.LastPosition = false;
            ASSERT_TRUE(table->DeleteRecord(&cursor));
            model.erase(it);
        }
        // Ten views are checked after each sixty changes, which makes fifty views at growing table
        // sizes.
        if (step % 60 == 59)
            for (int k = 0; k < 10; ++k) CheckView(RandomView(rng), rng);
    }
}

TEST_P(TableModel, AUniqueIndexAddedLaterBringsItsConstraintAndDroppingItTakesItAway) {
    TABSCursor* c = &cursor;
    for (int32_t code : {1, 2}) {
        // Both rows agree in Name and Grp and differ in Code, so the unique index can be added
        // without a conflict.
        Write(Row{code * 10, "x", 1, code}, cursor.FCurrentRecordBuffer);
        ASSERT_TRUE(table->InsertRecord(c));
    }
    TABSIndexDef def;
    def.SetName(u"idxCode");
    def.AssignByNames({u"Code"}, {u"ASC"}, {u""});
    def.Unique = true;
    table->AddIndex(def, &cursor);
    const TABSConstraintDefs& constraints = table->ConstraintManager()->ConstraintDefs();
    // The constraint list holds just the one for the added index. The unique idxID given to
    // CreateTable with empty constraint definitions has brought none.
    ASSERT_EQ(constraints.Count(), 1);
    EXPECT_EQ(constraints.GetConstraintDef(0)->Name, u"C_Unique$Code");

    std::vector<uint8_t> b(static_cast<size_t>(cursor.FRecordSize));
    // Stands for no record: the row under test is new, so there is no record of its own to leave
    // out of the comparison.
    TABSPageItemID none{-1, 0};
    // Code 1 is taken by the first row while the other fields are new, so only the added index can
    // object. The low-level question and the constraint check must agree, the latter by raising.
    Write(Row{30, "y", 2, 1}, b.data());
    EXPECT_TRUE(table->IsUniqueConstraintFailed(0, def.ObjectID, b.data(), nullptr, true, none));
    EXPECT_EQ(testing::MessageOf([&] {
                  table->ConstraintManager()->CheckConstraints(0, b.data(), nullptr, true, none, true, true);
              }),
              u"Constraint unique 'C_Unique$Code' violated. Duplicate found. - Native error: 30320");
    Write(Row{30, "y", 2, 3}, b.data());
    EXPECT_FALSE(table->IsUniqueConstraintFailed(0, def.ObjectID, b.data(), nullptr, true, none));

    table->DeleteIndex(def.ObjectID, &cursor);
    // The reference taken above still shows the table's current list, so the count drops to 0
    // without fetching it again.
    EXPECT_EQ(constraints.Count(), 0);
    EXPECT_EQ(table->IndexManager()->IndexDefs().GetDefByName(u"idxCode"), nullptr);
}

// Each test runs with both values. A page of 512 bytes holds far fewer entries than one of 4096,
// so the same number of rows spreads over more pages.
INSTANTIATE_TEST_SUITE_P(PageSizes, TableModel, ::testing::Values(uint16_t{512}, uint16_t{4096}));
INSTANTIATE_TEST_SUITE_P(PageSizes, TableViewModel, ::testing::Values(uint16_t{512}, uint16_t{4096}));

} // namespace
} // namespace brimlow
