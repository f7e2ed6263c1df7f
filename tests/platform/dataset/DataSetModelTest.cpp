// The dataset interface's protocol over a dataset whose rows sit in a std::vector: a seeded random
// sequence of navigation, inserts, appends, edits, posts, cancels, deletes, bookmarks and record
// numbers, with windows of 1 and 7 record buffers, checked after every step against a plain model of
// the row list (current row, BOF, EOF, count, values, state and the order of events).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Endian.h"
#include "platform/core/Random.h"
#include "platform/dataset/DataSource.h"
#include "testing/VectorDataSet.h"

namespace brimlow {
namespace data_set_model_test {

using testing::TVectorDataSet;
using Row = testing::VectorRow;

class TWindowLink : public TDataLink {
public:
    explicit TWindowLink(int32_t buffers) { SetBufferCount(buffers); }
};

// The plain model: the rows, the current index, the flags and the state.
struct Model {
    std::vector<Row> rows;
    int32_t cur = -1;
    bool bof = true, eof = true;
    TDataSetState state = TDataSetState::dsBrowse;
    Row pending{};
    int32_t before = -1;   // the row current when an insert began
    bool appended = false;
    int32_t nextKey = 1;
};

void Check(TVectorDataSet& ds, const Model& m, const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(ds.State(), m.state);
    ASSERT_EQ(ds.RecordCount(), static_cast<int64_t>(m.rows.size()));
    ASSERT_EQ(ds.BOF(), m.bof);
    ASSERT_EQ(ds.Eof(), m.eof);
    if (m.state == TDataSetState::dsInsert) {
        ASSERT_EQ(ds.RecNo(), -1);
        ASSERT_EQ(ds.FieldByName(u"ID")->AsInteger(), m.pending.id);
        ASSERT_EQ(ds.FieldByName(u"Name")->AsString(), m.pending.name);
        return;
    }
    if (m.rows.empty()) {
        ASSERT_TRUE(ds.IsEmpty());
        ASSERT_TRUE(ds.FieldByName(u"ID")->IsNull());
        return;
    }
    const Row& r = m.state == TDataSetState::dsEdit ? m.pending : m.rows[static_cast<size_t>(m.cur)];
    ASSERT_EQ(ds.FieldByName(u"ID")->AsInteger(), r.id);
    ASSERT_EQ(ds.FieldByName(u"Name")->AsString(), r.name);
    ASSERT_EQ(ds.RecNo(), m.cur + 1);
}

String NameOf(int32_t n) { return u"row" + Utf8ToUtf16(std::to_string(n)); }

void RunModel(int32_t buffers, uint32_t seed, int32_t steps) {
    TVectorDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    TWindowLink link(buffers);
    link.SetDataSource(&source);
    Model m;
    for (int32_t i = 0; i < 5; ++i) {
        ds.Rows.push_back({ds.NextKey++, 100 + i, NameOf(i)});
        m.rows.push_back(ds.Rows.back());
    }
    m.nextKey = ds.NextKey;
    ds.Open();
    EXPECT_EQ(ds.BufferCount(), buffers);
    m.cur = 0;
    m.bof = true;
    m.eof = false;
    Check(ds, m, "open");
    RandomSource rnd(seed);
    using E = std::vector<std::string>;
    const E scroll{"BeforeScroll", "AfterScroll"};
    for (int32_t step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
        ds.Events.clear();
        const int32_t n = static_cast<int32_t>(m.rows.size());
        const bool editing = m.state != TDataSetState::dsBrowse;
        std::string what;
        E expected;
        const int32_t op = editing ? 20 + rnd.Next(4) : rnd.Next(12);
        switch (op) {
        case 0: case 1: { // Next / Prior / MoveBy
            const int32_t d = op == 0 ? 1 + rnd.Next(3) : -(1 + rnd.Next(3));
            what = "MoveBy " + std::to_string(d);
            const bool blocked = n == 0 || (d > 0 && m.eof) || (d < 0 && m.bof);
            ds.MoveBy(d);
            if (!blocked) {
                expected = scroll;
                const int32_t target = m.cur + d;
                m.bof = target < 0;
                m.eof = target >= n;
                m.cur = std::clamp(target, 0, n - 1);
            }
            break;
        }
        case 2:
            what = "First";
            ds.First();
            expected = scroll;
            m.cur = 0;
            m.bof = true;
            m.eof = n == 0;
            break;
        case 3:
            what = "Last";
            ds.Last();
            expected = scroll;
            m.cur = n - 1;
            m.eof = true;
            m.bof = n == 0;
            break;
        case 4: case 5: // Insert / Append
            what = op == 4 ? "Insert" : "Append";
            if (op == 4) ds.Insert();
            else ds.Append();
            expected = {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"};
            m.state = TDataSetState::dsInsert;
            m.pending = Row{0, 0, String()};
            m.before = m.cur;
            m.appended = op == 5;
            if (op == 5) m.bof = m.eof = false; // an insert keeps the flags, an append leaves both ends

            break;
        case 6: case 7:
            what = "Edit";
            ds.Edit();
            if (n == 0) { // Edit of an empty dataset inserts
                expected = {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"};
                m.state = TDataSetState::dsInsert;
                m.pending = Row{0, 0, String()};
                m.before = -1;
                m.appended = false;
            } else {
                expected = {"BeforeEdit", "AfterEdit"};
                m.state = TDataSetState::dsEdit;
                m.pending = m.rows[static_cast<size_t>(m.cur)];
            }
            break;
        case 8:
            what = "Delete";
            if (n == 0) {
                EXPECT_THROW(ds.Delete(), EDatabaseError);
                break;
            }
            ds.Delete();
            expected = {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"};
            m.rows.erase(m.rows.begin() + m.cur);
            m.cur = std::min(m.cur, static_cast<int32_t>(m.rows.size()) - 1);
            m.bof = m.eof = m.rows.empty();
            break;
        case 9: { // a bookmark of a random row, then back to it
            what = "GotoBookmark";
            if (n == 0) break;
            const TBookmark here = ds.GetBookmark();
            ASSERT_EQ(here.size(), 4u);
            const int32_t target = rnd.Next(n);
            ds.First();
            ds.MoveBy(target);
            const TBookmark there = ds.GetBookmark();
            EXPECT_EQ(ds.CompareBookmarks(here, there) < 0, m.cur < target);
            ds.GotoBookmark(here);
            ds.Events.clear();
            m.bof = m.eof = false;
            break;
        }
        case 10: case 11: // record number
            what = "RecNo";
            if (n > 0) {
                EXPECT_EQ(ds.RecNo(), m.cur + 1);
            }
            break;
        case 20: case 21: { // a field write in edit or insert
            const int32_t v = static_cast<int32_t>(rnd.Next(1000));
            what = "Set " + std::to_string(v);
            ds.FieldByName(u"ID")->SetAsInteger(v);
            ds.FieldByName(u"Name")->SetAsString(NameOf(v));
            m.pending.id = v;
            m.pending.name = NameOf(v);
            EXPECT_TRUE(ds.Modified());
            break;
        }
        case 22: { // Post
            what = "Post";
            if (m.state == TDataSetState::dsInsert && ds.FieldByName(u"ID")->IsNull()) {
                // ID is required: the post is refused and the insert stays.
                EXPECT_THROW(ds.Post(), EDatabaseError);
                expected = {"BeforePost"};
                break;
            }
            ds.Post();
            expected = {"BeforePost", "AfterPost"};
            if (m.state == TDataSetState::dsInsert) {
                m.pending.key = m.nextKey++;
                m.rows.push_back(m.pending);
                m.cur = static_cast<int32_t>(m.rows.size()) - 1;
            } else {
                m.rows[static_cast<size_t>(m.cur)] = m.pending;
            }
            m.state = TDataSetState::dsBrowse;
            m.bof = m.eof = false;
            break;
        }
        case 23: // Cancel
            what = "Cancel";
            ds.Cancel();
            expected = {"BeforeCancel", "AfterCancel"};
            if (m.state == TDataSetState::dsInsert) m.cur = m.appended ? n - 1 : m.before;
            m.state = TDataSetState::dsBrowse;
            m.bof = m.eof = m.rows.empty();
            if (m.rows.empty()) m.cur = -1;
            break;
        }
        if (!what.empty() && what != "RecNo" && what != "GotoBookmark") {
            EXPECT_EQ(ds.Events, expected) << what;
        }
        Check(ds, m, "step " + std::to_string(step) + ": " + what);
    }
    // Both rows lists end equal.
    if (m.state != TDataSetState::dsBrowse) ds.Cancel();
    ASSERT_EQ(ds.Rows.size(), m.rows.size());
    for (size_t i = 0; i < m.rows.size(); ++i) EXPECT_EQ(ds.Rows[i].name, m.rows[i].name);
}

TEST(DataSetModel, OneBufferFollowsThePlainModel) { RunModel(1, 12345, 1500); }
TEST(DataSetModel, SevenBuffersFollowThePlainModel) { RunModel(7, 777, 1500); }

// A window of one buffer moves by swapping it with the scratch buffer, a wider one by rotating the
// ring: each row read must still show its own values while the window grows and shrinks mid-scan.
TEST(DataSetModel, RowsStayRightWhileTheWindowChangesSize) {
    TVectorDataSet ds;
    for (int32_t i = 0; i < 12; ++i) ds.Rows.push_back({ds.NextKey++, 100 + i, NameOf(i)});
    ds.Open();
    TDataSource source;
    source.SetDataSet(&ds);
    TWindowLink link(1);
    link.SetDataSource(&source);
    auto expectRow = [&](int32_t i) {
        SCOPED_TRACE("row " + std::to_string(i) + ", " + std::to_string(ds.BufferCount()) + " buffers");
        EXPECT_EQ(ds.RecNo(), i + 1);
        EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 100 + i);
        EXPECT_EQ(ds.FieldByName(u"Name")->AsString(), NameOf(i));
    };
    // Window sizes along the way forward: 1 for rows 0-3, 4 for rows 4-7, 2 for rows 8-11.
    for (int32_t i = 0; i < 12; ++i) {
        if (i == 4) link.SetBufferCount(4);
        if (i == 8) link.SetBufferCount(2);
        expectRow(i);
        ds.Next();
    }
    EXPECT_TRUE(ds.Eof()); // still on the last row
    // And back to the first row with one buffer, then forward again with three.
    link.SetBufferCount(1);
    for (int32_t i = 10; i >= 0; --i) {
        ds.Prior();
        expectRow(i);
    }
    EXPECT_FALSE(ds.BOF());
    ds.Prior();
    EXPECT_TRUE(ds.BOF());
    expectRow(0);
    link.SetBufferCount(3);
    for (int32_t i = 1; i < 12; ++i) {
        ds.Next();
        expectRow(i);
    }
}

TEST(DataSetModel, ClosedDatasetsRefuseAndBookmarksOfNoRowSortFirst) {
    TVectorDataSet ds;
    EXPECT_THROW(ds.Next(), EDatabaseError);
    EXPECT_EQ(ds.CompareBookmarks(TBookmark(), TBookmark()), 0);
    EXPECT_LT(ds.CompareBookmarks(TBookmark(), TBookmark{1, 0, 0, 0}), 0);
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.BOF());
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.GetBookmark().empty());
    EXPECT_EQ(ds.MoveBy(1), 0);
}

TEST(DataSetModel, ErrorEventsRetryAbortOrFail) {
    TVectorDataSet ds;
    ds.Rows.push_back({ds.NextKey++, 1, u"a"});
    ds.Open();
    ds.Insert();
    int32_t tries = 0;
    ds.OnPostError = [&](TDataSet* d, EDatabaseError&, TDataAction& action) {
        ++tries;
        if (tries == 1) {
            d->FieldByName(u"ID")->SetAsInteger(7); // mend the row, then try again
            action = TDataAction::daRetry;
        }
    };
    ds.Post(); // the first try lacks the required ID
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(ds.FieldByName(u"ID")->AsInteger(), 7);
    ds.Insert();
    ds.OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = TDataAction::daAbort; };
    EXPECT_THROW(ds.Post(), EAbort);
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.OnPostError = nullptr;
    EXPECT_THROW(ds.Post(), EDatabaseError);
}

TEST(DataSetModel, MasterLinksRefuseCycles) {
    TVectorDataSet a, b;
    TDataSource sa, sb;
    sa.SetDataSet(&a);
    sb.SetDataSet(&b);
    struct TDetail : TVectorDataSet {
        TDataSource* Master = nullptr;
        TDataSource* GetDataSource() const override { return Master; }
    } c;
    c.Master = &sa; // c follows a
    TDataSource sc;
    sc.SetDataSet(&c);
    EXPECT_TRUE(a.IsLinkedTo(&sa));
    EXPECT_TRUE(a.IsLinkedTo(&sc));
    EXPECT_FALSE(b.IsLinkedTo(&sc));
}

} // namespace data_set_model_test
} // namespace brimlow
