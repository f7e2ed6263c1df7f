// Batch move: each of the six rules against a std::map model over seeded random tables with BLOBs; the
// index made over the common fields (BLOBs left out) and dropped again; failing inserts counted while
// the move goes on; a stop through the progress event; the events' senders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "MemoryTables.h"
#include "dbengine/query/ABSQuery.h"
#include "testing/EngineErrors.h"
#include "testing/RecordingEngineUi.h"

namespace brimlow {
namespace batch_move_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;
using M = TABSBatchMoveType;

// One record of the model: V (integer), S (string), B (BLOB bytes).
using Values = std::tuple<int32_t, std::string, std::string>;
using Model = std::map<int32_t, Values>;

// A test builds its tables with Make, writes a Model into them with Fill, runs BatchMove on the
// destination and compares what Read returns with a model. Models are maps keyed by ID, so these
// comparisons do not depend on the order in which a table gives its records.
class ABSBatchMove : public ABSMemoryTables {
protected:
    // A table with ID (primary index "pk" when keyed), V, S and the BLOB B.
    TABSTable& Make(const char16_t* name, bool keyed) {
        TABSTable& t = Table(name);
        t.AdvFieldDefs().Add(u"ID", A::aftInteger, 0, true);
        t.AdvFieldDefs().Add(u"V", A::aftInteger);
        t.AdvFieldDefs().Add(u"S", A::aftString, 20);
        t.AdvFieldDefs().Add(u"B", A::aftBlob);
        if (keyed) t.AdvIndexDefs().Add(u"pk", u"ID", TIndexOptions{TIndexOption::ixPrimary});
        t.CreateTable();
        t.Open();
        return t;
    }
    // An empty S stays NULL.
    void Fill(TABSTable& t, const Model& rows) {
        // The map is walked in ascending ID order, so records are also appended in that order; the
        // test that stops a move halfway counts on it.
        for (const auto& [id, v] : rows) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            t.FieldByName(u"V")->SetAsInteger(std::get<0>(v));
            if (!std::get<1>(v).empty()) t.FieldByName(u"S")->SetAsString(Utf8ToUtf16(std::get<1>(v)));
            // Written as raw bytes because seeded BLOBs hold arbitrary values, which a conversion
            // to text could change.
            static_cast<TBlobField*>(t.FieldByName(u"B"))->SetAsBytes(std::get<2>(v));
            t.Post();
        }
    }
    // Moves the table's cursor through all records and leaves it at the end. Two records with the
    // same ID would merge into one entry here.
    Model Read(TABSTable& t) {
        Model m;
        for (t.First(); !t.Eof(); t.Next())
            m[t.FieldByName(u"ID")->AsInteger()] = {t.FieldByName(u"V")->AsInteger(),
                                                    Utf16ToUtf8(t.FieldByName(u"S")->AsString()),
                                                    static_cast<TBlobField*>(t.FieldByName(u"B"))->AsBytes()};
        return m;
    }
    // Seeded records with IDs from [1, 60]; BLOBs of 0 to 3000 bytes of any value.
    static Model Seeded(std::mt19937& rng, int count) {
        // A repeated ID overwrites its entry without making the map larger, so the loop runs until
        // there are count distinct IDs. With only 60 IDs to draw from, a count above 60 would
        // never end.
        Model m;
        while (static_cast<int>(m.size()) < count) {
            const int32_t id = 1 + static_cast<int32_t>(rng() % 60);
            std::string blob(rng() % 3000 + 1, '\0');
            for (char& c : blob) c = static_cast<char>(rng());
            m[id] = {static_cast<int32_t>(rng() % 1000), "s" + std::to_string(rng() % 100), blob};
        }
        return m;
    }
    // Works out what the destination must hold after a move. dst is taken by value, so the
    // caller's model stays as it was.
    static Model Expected(Model dst, const Model& src, M type) {
        switch (type) {
        case M::bmtAppend:
            // emplace does nothing when the ID exists, so the destination's values win: with ID 5
            // on both sides, the record of dst stays.
            for (const auto& [id, v] : src) dst.emplace(id, v);
            return dst;
        case M::bmtAppendUpdate:
        case M::bmtSynchronize:
            // operator[] overwrites an existing ID and inserts a missing one, which is update and
            // append in one step.
            for (const auto& [id, v] : src) dst[id] = v;
            // Once IDs unknown to the source are erased, the result equals src, just as for a
            // copy, but here the move must reach it by changing single records.
            if (type == M::bmtSynchronize) std::erase_if(dst, [&](const auto& e) { return !src.contains(e.first); });
            return dst;
        case M::bmtCopy: return src;
        case M::bmtDelete:
            for (const auto& [id, v] : src) dst.erase(id);
            return dst;
        case M::bmtUpdate:
            for (const auto& [id, v] : src)
                if (dst.contains(id)) dst[id] = v;
            return dst;
        }
        return dst;
    }
};

TEST_F(ABSBatchMove, EverySixRulesAgainstAModel) {
    const M types[] = {M::bmtAppend, M::bmtAppendUpdate, M::bmtCopy, M::bmtDelete, M::bmtUpdate, M::bmtSynchronize};
    for (uint32_t seed = 1; seed <= 3; ++seed)
        for (M type : types) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", rule " << static_cast<int>(type));
            // The seed and the rule fix the sequence, so a failing pass named by the trace can be
            // repeated exactly, and different rules under one seed get different tables.
            std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(type));
            // Both models come from the same generator, src first. With 25 of 60 IDs each they
            // share about 10 on average, so a pass usually has matching and missing records on
            // both sides.
            const Model src = Seeded(rng, 25), dst = Seeded(rng, 25);
            TABSTable& s = Make(u"src", true);
            TABSTable& d = Make(u"dst", true);
            Fill(s, src);
            Fill(d, dst);
            s.SetIndexName(u"pk");
            s.Locate(u"ID", Variant(src.rbegin()->first), {});
            std::vector<TComponent*> senders;
            // Starts below 0 so that a first report of 0 percent passes. Percentages may repeat
            // but must not fall, and the last one must be 100.
            int32_t last = -1;
            d.BeforeBatchMove = [&](TComponent* ds) { senders.push_back(ds); };
            d.AfterBatchMove = [&](TComponent* ds) { senders.push_back(ds); };
            d.OnBatchMoveProgress = [&](TComponent* ds, int32_t percent, bool&) {
                EXPECT_EQ(ds, &s);
                EXPECT_GE(percent, last);
                last = percent;
            };
            d.BatchMove(&s, type);
            EXPECT_EQ(Read(d), Expected(dst, src, type));
            EXPECT_EQ(Read(s), src);
            // One call before and one after the move, both naming the source as sender although
            // the handlers are set on the destination.
            EXPECT_EQ(senders, (std::vector<TComponent*>{&s, &s}));
            EXPECT_EQ(last, 100);
            // The destination had no index selected before the move and must have none after it,
            // while the source must keep its pk.
            EXPECT_EQ(d.IndexName(), u"");
            EXPECT_EQ(s.IndexName(), u"pk");
            EXPECT_EQ(s.FieldByName(u"ID")->AsInteger(), src.rbegin()->first); // back on its record
            // Make creates src and dst under the same names in each of the 18 passes, so the
            // fixture is reset by hand. This comes last in the pass, while the locals that the
            // event handlers refer to still exist.
            TearDown();
            SetUp();
        }
}

TEST_F(ABSBatchMove, WithoutAnIndexOneOverTheCommonNonBlobFieldsIsMadeAndDropped) {
    // The destination lacks S; the source's B is a BLOB: the index is over ID and V only.
    TABSTable& s = Make(u"src", false);
    TABSTable& d = Table(u"dst");
    d.AdvFieldDefs().Add(u"ID", A::aftInteger);
    d.AdvFieldDefs().Add(u"V", A::aftInteger);
    d.AdvFieldDefs().Add(u"B", A::aftBlob);
    d.AdvFieldDefs().Add(u"Extra", A::aftInteger)->DefaultValue.SetAsInteger(7);
    d.CreateTable();
    d.Open();
    Fill(s, {{1, {10, "a", "x"}}, {2, {20, "b", "y"}}});
    // This record equals the source's first in ID and V, the pair the move has to match on. B is
    // left unset and Extra is 1 rather than the default 7, so the result tells an update from a
    // fresh insert.
    d.Append();
    d.FieldByName(u"ID")->SetAsInteger(1);
    d.FieldByName(u"V")->SetAsInteger(10);
    d.FieldByName(u"Extra")->SetAsInteger(1);
    d.Post();
    d.UpdateIndexDefs();
    // Taken before the move as the baseline: the same count afterwards shows that the index made
    // for the move is gone.
    const int32_t indexes = d.IndexDefs().Count();

    d.BatchMove(&s, M::bmtAppendUpdate);

    std::map<int32_t, std::tuple<std::string, int32_t>> got;
    for (d.First(); !d.Eof(); d.Next())
        got[d.FieldByName(u"ID")->AsInteger()] = {static_cast<TBlobField*>(d.FieldByName(u"B"))->AsBytes(),
                                                  d.FieldByName(u"Extra")->AsInteger()};
    // Record 1 was found and updated (Extra kept); record 2 was inserted (Extra its default).
    EXPECT_EQ(got, (std::map<int32_t, std::tuple<std::string, int32_t>>{{1, {"x", 1}}, {2, {"y", 7}}}));
    d.Close();
    d.UpdateIndexDefs();
    EXPECT_EQ(d.IndexDefs().Count(), indexes);
}

TEST_F(ABSBatchMove, CopyReplacesTheDestinationByATableOfTheSourcesDefinitions) {
    TABSTable& s = Make(u"src", true);
    Fill(s, {{1, {1, "a", "x"}}, {2, {2, "b", "y"}}});
    // The destination differs from the source on purpose: it has a field and a record the source
    // lacks, no V, S or B, and no index. Anything of it that survived the copy would show below.
    TABSTable& d = Table(u"dst");
    d.AdvFieldDefs().Add(u"ID", A::aftInteger);
    d.AdvFieldDefs().Add(u"Old", A::aftString, 5);
    d.CreateTable();
    d.Open();
    d.Append();
    d.FieldByName(u"ID")->SetAsInteger(7);
    d.Post();
    d.Close();

    d.BatchMove(&s, M::bmtCopy);

    // The test does not open the table again, so the move itself must leave it open with the
    // fields of the new definition.
    EXPECT_EQ(d.FindField(u"Old"), nullptr);
    ASSERT_NE(d.FindField(u"B"), nullptr);
    EXPECT_EQ(Read(d), (Model{{1, {1, "a", "x"}}, {2, {2, "b", "y"}}}));
    d.UpdateIndexDefs();
    ASSERT_NE(d.IndexDefs().Find(u"pk"), nullptr);
    EXPECT_TRUE(d.IndexDefs().Find(u"pk")->Options.Contains(TIndexOption::ixPrimary));
}

TEST_F(ABSBatchMove, AQuerySourceIsSearchedByLocateWhenSynchronising) {
    TABSTable& s = Make(u"src", true);
    TABSTable& d = Make(u"dst", true);
    Fill(s, {{1, {1, "a", "x"}}, {2, {2, "b", "y"}}, {3, {3, "c", "z"}}});
    Fill(d, {{2, {20, "old", "q"}}, {5, {5, "e", "v"}}});
    TABSQuery q;
    q.SetDatabaseName(u"MEMORY");
    // The query hides record 1, which therefore must not reach the destination. Of the rest, 2 is
    // updated from 20 to 2, 3 is inserted, and 5 is deleted because the query does not return it.
    q.SetSQLText(u"select ID, V, S, B from src where ID > 1");
    d.BatchMove(&q, M::bmtSynchronize);
    EXPECT_EQ(Read(d), (Model{{2, {2, "b", "y"}}, {3, {3, "c", "z"}}}));
    q.Close();
}

TEST_F(ABSBatchMove, FailingInsertsAreCountedAndTheMoveGoesOn) {
    TABSTable& s = Make(u"src", true);
    TABSTable& d = Table(u"dst");
    d.AdvFieldDefs().Add(u"ID", A::aftInteger, 0, true);
    d.AdvFieldDefs().Add(u"V", A::aftInteger);
    // S is required here, and Fill leaves an empty S as NULL, so source records 2 and 4 cannot be
    // inserted while 1 and 3 can.
    d.AdvFieldDefs().Add(u"S", A::aftString, 20, true);
    d.AdvIndexDefs().Add(u"pk", u"ID", TIndexOptions{TIndexOption::ixPrimary});
    d.CreateTable();
    d.Open();
    Fill(s, {{1, {10, "a", "x"}}, {2, {20, "", "y"}}, {3, {30, "c", "z"}}, {4, {40, "", "w"}}});
    bool after = false;
    d.AfterBatchMove = [&](TComponent*) { after = true; };

    const String error = ErrorTextOf([&] { d.BatchMove(&s, M::bmtAppend); });
    // rfind with position 0 tests for a prefix; what follows it is the engine's text for the first
    // failure, so only its error number is looked for.
    EXPECT_EQ(error.rfind(u"Batch move into table 'dst': 2 records could not be inserted. First error: ", 0), 0u)
        << Utf16ToUtf8(error);
    EXPECT_NE(error.find(u"Native error: 20350"), String::npos);
    // The closing event must come even though the move ends in an error, and the destination must
    // be back in browse state with no insert left pending.
    EXPECT_TRUE(after);
    EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
    std::vector<int32_t> ids = Ids(d);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
}

TEST_F(ABSBatchMove, ClearingContinueStopsBeforeTheReportedRecordAndSkipsTheDeletingPhase) {
    TABSTable& s = Make(u"src", true);
    TABSTable& d = Make(u"dst", true);
    Fill(s, {{1, {1, "a", "x"}}, {2, {2, "b", "y"}}, {3, {3, "c", "z"}}, {4, {4, "d", "w"}}});
    Fill(d, {{9, {9, "i", "q"}}});
    std::vector<int32_t> percents;
    d.OnBatchMoveProgress = [&](TComponent*, int32_t percent, bool& cont) {
        percents.push_back(percent);
        // The percentage is stored before the flag is cleared, so the stopping call is in the list
        // too: three reports, but only two records moved.
        if (percents.size() == 3) cont = false;
    };
    d.BatchMove(&s, M::bmtSynchronize);
    // Total 4 + 1: positions 1, 2, 3 -> 20, 40, 60; the third record is not moved and 9 stays.
    EXPECT_EQ(percents, (std::vector<int32_t>{20, 40, 60}));
    std::vector<int32_t> ids = Ids(d);
    // No index is selected on the destination and 9 was stored first, so the IDs are sorted to
    // keep the check free of record order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 9}));
}

TEST_F(ABSBatchMove, WithoutEventsTheWaitFormShowsTheMove) {
    TABSTable& s = Make(u"src", true);
    TABSTable& d = Make(u"dst", true);
    Fill(s, {{1, {1, "a", "x"}}, {2, {2, "b", "y"}}});
    {
        // Each recorder lives in its own block, so the second one starts with an empty list of
        // calls.
        TRecordingEngineUi ui;
        d.BatchMove(&s, M::bmtAppend);
        EXPECT_EQ(ui.Calls, (std::vector<String>{u"wait: Batch Moving...", u"wait closed"}));
    }
    {
        // With only the Before event assigned no wait form is made.
        TRecordingEngineUi ui;
        int befores = 0;
        // The handler refers to a local of this block but stays assigned to d afterwards, so no
        // batch move on d may follow the block.
        d.BeforeBatchMove = [&](TComponent*) { ++befores; };
        d.BatchMove(&s, M::bmtAppend);
        EXPECT_EQ(befores, 1);
        EXPECT_EQ(ui.Calls, std::vector<String>());
    }
    // The second append found both IDs already present and added nothing.
    EXPECT_EQ(Ids(d), (std::vector<int32_t>{1, 2}));
}

} // namespace batch_move_test
} // namespace brimlow
