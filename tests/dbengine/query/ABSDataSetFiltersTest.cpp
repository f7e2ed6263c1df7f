// Filters, record handlers, FindFirst and its kin, Locate and Lookup through the table component, and
// the typed field access the SQL layer uses, on tables of the memory database.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/query/ABSBLOBStream.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSTableData.h"
#include "testing/EngineErrors.h"
#include "MemoryTables.h"

namespace brimlow {
namespace data_set_filters_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;
using FO = TFilterOption;
using LO = TLocateOption;

// Six dishes in ID order; names differ in case and in how much of them a prefix covers.
struct Dish {
    int32_t id;
    const char16_t* name;
    int32_t mark;
};
// Marks split the rows so that expected lists can be worked out by eye: Mark 2 gives 1, 3 and 5,
// Mark 0 gives 2 and 6, Mark 1 gives 4. A change here alters nearly all the ID lists below.
constexpr Dish kDishes[] = {
    {1, u"Борщ", 2}, {2, u"борщ зелёный", 0}, {3, u"Пирог", 2}, {4, u"пирожки", 1}, {5, u"Salad", 2}, {6, u"salat", 0},
};

class ABSDataSetFilters : public ABSMemoryTables {
protected:
    // Fills the table through its own fields and goes back to the first record, so a test starts
    // on ID 1. Several tests rely on that start, for instance the first FindNext step.
    TABSTable& Dishes() {
        TABSTable& t = Keyed(u"dishes", {{u"Name", A::aftString}, {u"Mark", A::aftSmallint}});
        for (const Dish& d : kDishes) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(d.id);
            t.FieldByName(u"Name")->SetAsString(d.name);
            t.FieldByName(u"Mark")->SetAsInteger(d.mark);
            t.Post();
        }
        t.First();
        return t;
    }
    // The IDs walking backwards from the last record, reversed: must equal Ids().
    std::vector<int32_t> IdsBackwards(TABSTable& t) {
        std::vector<int32_t> ids;
        // Inserting at the front undoes the backward order: visiting 5, 3, 1 yields 1, 3, 5. When
        // no record is visible, BOF holds right after Last and the list stays empty.
        for (t.Last(); !t.BOF(); t.Prior()) ids.insert(ids.begin(), t.FieldByName(u"ID")->AsInteger());
        return ids;
    }
    static int32_t Id(TDataSet& t) { return t.FieldByName(u"ID")->AsInteger(); }
};

// One open table serves all the cases, so each case has to set both the options and the text, or
// it would inherit those of the case before it. The prefix пир* shows the role of case: it takes 4
// but not 3, which begins with a capital, until case is ignored.
TEST_F(ABSDataSetFilters, FilterTextAndOptionsSelectTheRows) {
    struct Case {
        const char16_t* filter;
        TFilterOptions options;
        std::vector<int32_t> ids;
        const char* rule;
    } cases[] = {
        {u"", {}, {1, 2, 3, 4, 5, 6}, "an empty filter shows every record"},
        {u"Mark = 2", {}, {1, 3, 5}, "a condition on a column"},
        {u"Name = 'пир'", {}, {}, "text compares whole"},
        {u"Name = 'пир*'", {}, {4}, "a final * makes a prefix, compared case-sensitively"},
        {u"Name = 'пир*'", {FO::foCaseInsensitive}, {3, 4}, "foCaseInsensitive ignores case"},
        {u"Name = 'пир*'", {FO::foNoPartialCompare}, {}, "foNoPartialCompare takes the * literally"},
        {u"Name = 'борщ'", {FO::foCaseInsensitive, FO::foNoPartialCompare}, {1}, "both options together"},
        {u"Mark = 2 and Name = 's*'", {FO::foCaseInsensitive}, {5}, "several conditions"},
        {u"Mark > 5", {}, {}, "nothing passes"},
    };
    TABSTable& t = Dishes();
    // Filtering is on before the first text is set, so each SetFilter below acts on a live
    // filtered dataset.
    t.SetFiltered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // For a moment the previous text stands with the new options. Nothing is checked until
        // SetFilter completes the pair.
        t.SetFilterOptions(c.options);
        t.SetFilter(c.filter);
        EXPECT_EQ(Ids(t), c.ids);
        // The backward walk must stop at the same borders as the forward one. A filter honoured in
        // one direction alone would pass the check above and fail here.
        EXPECT_EQ(IdsBackwards(t), c.ids);
        // IsEmpty speaks of the filtered view: with nothing passing it is true although the table
        // holds six records.
        EXPECT_EQ(t.IsEmpty(), c.ids.empty());
    }
    t.SetFiltered(false);
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{1, 2, 3, 4, 5, 6})) << "switching Filtered off shows every record";
}

TEST_F(ABSDataSetFilters, FilterSettingsMoveToTheFirstRecordOrRefresh) {
    TABSTable& t = Dishes();
    int refreshes = 0;
    t.AfterRefresh = [&](TDataSet*) { ++refreshes; };
    t.SetFilter(u"Mark = 2");
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{1, 2, 3, 4, 5, 6})) << "the text alone does not filter";

    t.SetFiltered(false);
    // The count of one also covers the SetFilter above: storing a text while Filtered is off
    // raised no AfterRefresh.
    EXPECT_EQ(refreshes, 1) << "switching Filtered to the value it has still refreshes";

    t.SetFiltered(true);
    // Moves away to 5, the last record with Mark 2. Without this step the dataset would already be
    // on 1 and the next check would prove nothing.
    t.Last();
    t.SetFiltered(true);
    EXPECT_EQ(Id(t), 1) << "setting Filtered true again moves to the first record";
    t.Last();
    // The old position, 5, has Mark 2 and is hidden by the new text. Records 2 and 6 remain, and
    // the first of them becomes current.
    t.SetFilter(u"Mark = 0");
    EXPECT_EQ(Id(t), 2) << "a new text of a filtered dataset moves to its first record";

    // An edit in progress is posted before the filter changes.
    t.Edit();
    t.FieldByName(u"Name")->SetAsString(u"щи");
    // This text passes all the marks, so the edited record stays visible and can be found again
    // below.
    t.SetFilter(u"Mark >= 0");
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    // The filter change has moved the dataset to its first record, so record 2 must be looked up
    // before its name is read.
    ASSERT_TRUE(t.Locate(u"ID", Variant(int32_t(2)), {}));
    EXPECT_EQ(t.FieldByName(u"Name")->AsString(), u"щи");

    // Set while closed, the filter applies at opening.
    t.Close();
    t.SetFilter(u"Mark = 1");
    t.Open();
    // Filtered was left on before the close and survives it. The stored text then leaves record 4,
    // the one with Mark 1.
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{4}));
}

TEST_F(ABSDataSetFilters, RecordHandlersJudgeTheRecordTheFieldsShow) {
    TABSTable& t = Dishes();
    std::set<int32_t> judged;
    // Runs as the filter event. While it runs the fields show the candidate record, not the
    // current one, and the state is dsFilter. It notes what it was asked about in judged, which it
    // holds by reference.
    const auto odd = [&](TDataSet* ds, bool& accept) {
        EXPECT_EQ(ds->State(), TDataSetState::dsFilter);
        judged.insert(Id(*ds));
        accept = Id(*ds) % 2 == 1;
    };
    struct Case {
        const char16_t* filter;
        TFilterRecordEvent handler;
        std::vector<int32_t> ids;
        // A set, because one record may be judged several times during walks in both directions
        // and the number of calls is not part of the rule.
        std::set<int32_t> judged; // the records the handler saw: those the text lets through
        const char* rule;
    } cases[] = {
        {u"", odd, {1, 3, 5}, {1, 2, 3, 4, 5, 6}, "a handler without a text"},
        {u"Mark = 2", odd, {1, 3, 5}, {1, 3, 5}, "a handler and a text: both must pass"},
        {u"Mark = 0", odd, {}, {2, 6}, "no record passes both"},
        {u"Mark = 0", [](TDataSet*, bool&) {}, {2, 6}, {}, "a handler that leaves Accept keeps every record"},
    };
    t.SetFiltered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        t.SetFilter(c.filter);
        t.SetOnFilterRecord(c.handler);
        // Must follow the two setters: on a filtered dataset they already move to the first record
        // and so run a handler, at first the previous case's with the new text. Those calls would
        // spoil the set.
        judged.clear();
        EXPECT_EQ(Ids(t), c.ids);
        EXPECT_EQ(IdsBackwards(t), c.ids);
        // Shows that the text is tested before the handler. With Mark = 0 the handler sees 2 and 6
        // and refuses both, while the odd records it would accept never reach it.
        EXPECT_EQ(judged, c.judged);
    }
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);

    // Assigned to an open, filtered dataset the handler applies at once, from the first record.
    t.SetFilter(u"");
    t.SetOnFilterRecord(nullptr);
    // Leaves the dataset on 6, which the next handler also accepts. Landing on 4 therefore shows a
    // move to the first accepted record, not a mere step off a hidden one.
    t.Last();
    t.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = Id(*ds) >= 4; });
    EXPECT_EQ(Id(t), 4);
    t.SetFiltered(false);
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{1, 2, 3, 4, 5, 6})) << "the handler rests while Filtered is off";
}

// Two records raise in different ways: 3 before touching accept, so it keeps the value it came
// with and stays visible, and 4 after refusing, so it stays hidden. Neither exception breaks off
// the walk.
TEST_F(ABSDataSetFilters, AHandlerThatRaisesGoesToTheApplicationAndItsAcceptStands) {
    TABSTable& t = Dishes();
    std::vector<std::string> reported;
    // The handler is global to the program and writes to a local vector, so the previous one is
    // kept for putting back.
    const TApplicationExceptionHandler previous = SetApplicationExceptionHandler([&](std::exception_ptr e) {
        try {
            // An exception_ptr gives no direct access to its message, so it is thrown again here
            // and caught by type.
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported.push_back(x.what());
        }
    });
    t.SetOnFilterRecord([](TDataSet* ds, bool& accept) {
        if (Id(*ds) == 3) throw std::runtime_error("bad record");
        if (Id(*ds) == 4) {
            accept = false;
            throw std::runtime_error("refused, then raised");
        }
    });
    t.SetFiltered(true);
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{1, 2, 3, 5, 6}));
    // Comes before the ASSERT below, which leaves the test on failure and would otherwise leave a
    // handler behind that refers to a dead vector.
    SetApplicationExceptionHandler(previous);
    // A lower bound, since a record may be judged more than once and report again. It also guards
    // the two index reads that follow.
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported[0], "bad record");
    EXPECT_EQ(reported[1], "refused, then raised");
}

TEST_F(ABSDataSetFilters, FindFirstAndItsKinSearchWithTheFilterWhileFilteredIsOff) {
    TABSTable& t = Dishes();
    t.SetFilter(u"Mark = 2");
    int afterScroll = 0;
    t.AfterScroll = [&](TDataSet*) { ++afterScroll; };
    // The steps form one path, each starting where the last one ended: 1, 3, 5, 5, 3, 1, 1, 5.
    // Adding or reordering a step changes the starting point of those after it.
    struct Step {
        bool (TDataSet::*find)();
        bool found;
        int32_t id; // the record the dataset stands on afterwards
        const char* rule;
    } steps[] = {
        {&TDataSet::FindNext, true, 3, "FindNext from the first record finds the next match"},
        {&TDataSet::FindNext, true, 5, "and the one after it"},
        {&TDataSet::FindNext, false, 5, "past the last match: not found, the record stays"},
        {&TDataSet::FindPrior, true, 3, "FindPrior goes back"},
        {&TDataSet::FindFirst, true, 1, "FindFirst starts from the beginning"},
        {&TDataSet::FindPrior, false, 1, "before the first match: not found"},
        {&TDataSet::FindLast, true, 5, "FindLast starts from the end"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.rule);
        // Remembering the count makes the check below one of this step alone: a hit scrolls once,
        // a miss not at all.
        const int scrolled = afterScroll;
        EXPECT_EQ((t.*s.find)(), s.found);
        EXPECT_EQ(t.Found(), s.found);
        EXPECT_EQ(Id(t), s.id);
        EXPECT_EQ(afterScroll - scrolled, s.found ? 1 : 0);
    }
    // The dataset is still unfiltered: its neighbours are all records.
    t.Prior();
    // The search ended on 5. Record 4 has Mark 1 and fails the text, so reaching it with a plain
    // Prior shows that the searches left no filter in force.
    EXPECT_EQ(Id(t), 4);
    EXPECT_EQ(t.RecordCount(), 6);

    // A handler takes part in the search too, with or without a text.
    t.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = Id(*ds) != 1; });
    EXPECT_TRUE(t.FindFirst());
    // Text and handler are joined: 1 has Mark 2 but the handler refuses it, so 3 is the first to
    // pass both. Once the text is gone, 2 is the first.
    EXPECT_EQ(Id(t), 3);
    t.SetFilter(u"");
    EXPECT_TRUE(t.FindFirst());
    EXPECT_EQ(Id(t), 2);
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

    // Filtered on: the search runs inside the filtered view.
    t.SetOnFilterRecord(nullptr);
    t.SetFilter(u"Mark = 0");
    t.SetFiltered(true);
    EXPECT_TRUE(t.FindLast());
    EXPECT_EQ(Id(t), 6);
    // The view holds 2 and 6 and the dataset is on 6, so nothing follows.
    EXPECT_FALSE(t.FindNext());
}

// Two rows can match a loose search, and the first in table order wins: SAL with both options fits
// Salad (5) and salat (6) and gives 5.
TEST_F(ABSDataSetFilters, LocateMovesToTheFirstMatchAndStaysWhenThereIsNone) {
    struct Case {
        const char16_t* fields;
        Variant values;
        TLocateOptions options;
        int32_t id; // 0: not found
        const char* rule;
    } cases[] = {
        {u"ID", Variant(int32_t(4)), {}, 4, "one field, one value"},
        {u"Name", Variant(String(u"Пирог")), {}, 3, "a whole text"},
        {u"Name", Variant(String(u"пирог")), {}, 0, "case counts without loCaseInsensitive"},
        {u"Name", Variant(String(u"пирог")), {LO::loCaseInsensitive}, 3, "loCaseInsensitive"},
        {u"Name", Variant(String(u"пир")), {}, 0, "a prefix is no match without loPartialKey"},
        {u"Name", Variant(String(u"пир")), {LO::loPartialKey}, 4, "loPartialKey matches a prefix"},
        {u"Name", Variant(String(u"SAL")), {LO::loPartialKey, LO::loCaseInsensitive}, 5, "both options"},
        {u"Mark;Name", VarArrayOf({Variant(int32_t(0)), Variant(String(u"salat"))}), {}, 6, "several fields"},
        {u"Mark;Name", VarArrayOf({Variant(int32_t(2)), Variant(String(u"salat"))}), {}, 0, "several fields, no row"},
        {u"ID", Variant(int32_t(99)), {}, 0, "no such key"},
    };
    TABSTable& t = Dishes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Starts each case on 6, so that a failed Locate can be told from a move. The scroll
        // counter is attached after this step, or Last could be counted too.
        t.Last();
        int scrolled = 0;
        t.AfterScroll = [&](TDataSet*) { ++scrolled; };
        EXPECT_EQ(t.Locate(c.fields, c.values, c.options), c.id != 0);
        EXPECT_EQ(Id(t), c.id != 0 ? c.id : 6);
        EXPECT_EQ(scrolled, c.id != 0 ? 1 : 0);
        // The lambda refers to a variable of this loop pass, so it is detached before Next scrolls
        // and before the variable ends.
        t.AfterScroll = nullptr;
        t.Next();
        // From the located record one Next reaches the end just when that record is 6, the last. A
        // miss leaves the dataset on 6 and gives the same result.
        EXPECT_EQ(t.Eof(), c.id == 0 || c.id == 6) << "the window follows the located record";
    }

    // In a filtered dataset only the records the filter shows are found.
    t.SetFilter(u"Mark = 2");
    t.SetFiltered(true);
    EXPECT_FALSE(t.Locate(u"ID", Variant(int32_t(4)), {}));
    EXPECT_TRUE(t.Locate(u"ID", Variant(int32_t(5)), {}));
}

// ID and N hold the same number in each record, so both searches end on the same row and differ in
// the work done. The cost is read from the table data's ScanRecordsRead counter.
TEST_F(ABSDataSetFilters, LocateOnAnIndexedFieldReadsOnlyTheRecordsItNeeds) {
    TABSTable& t = Keyed(u"many", {{u"N", A::aftInteger}});
    for (int32_t id = 1; id <= 60; ++id) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(id);
        t.FieldByName(u"N")->SetAsInteger(id);
        t.Post();
    }
    auto* cursor = dynamic_cast<TABSLocalCursor*>(t.Handle());
    ASSERT_NE(cursor, nullptr);
    const auto readBy = [&](const char16_t* field) {
        // The counter runs on between searches, so the difference is what this one Locate read.
        const int64_t before = cursor->TableData()->ScanRecordsRead;
        EXPECT_TRUE(t.Locate(field, Variant(int32_t(37)), {}));
        EXPECT_EQ(Id(t), 37);
        return cursor->TableData()->ScanRecordsRead - before;
    };
    EXPECT_LE(readBy(u"ID"), 2) << "the index on ID finds the record";
    // Record 37 is the 37th stored, so a scan from the beginning passes at least 37 records.
    EXPECT_GE(readBy(u"N"), 37) << "an unindexed column is scanned";
}

TEST_F(ABSDataSetFilters, LookupGivesValuesWithoutMoving) {
    TABSTable& t = Dishes();
    t.Locate(u"ID", Variant(int32_t(2)), {});
    EXPECT_TRUE(t.Lookup(u"ID", Variant(int32_t(5)), u"Name") == Variant(String(u"Salad")));
    // Several result fields come back as an array in the order they were named, here ID and then
    // Mark.
    const Variant both = t.Lookup(u"Name", Variant(String(u"Пирог")), u"ID;Mark");
    ASSERT_TRUE(VarIsArray(both));
    // A difference of one between the bounds means two elements. The reads below count from the
    // low bound and so do not assume where the array begins.
    EXPECT_EQ(VarArrayHighBound(both, 1) - VarArrayLowBound(both, 1), 1);
    EXPECT_TRUE(VarArrayGet(both, {VarArrayLowBound(both, 1)}) == Variant(int32_t(3)));
    // Mark is a smallint column, so its value is compared with a 16-bit Variant, while ID needs a
    // 32-bit one.
    EXPECT_TRUE(VarArrayGet(both, {VarArrayLowBound(both, 1) + 1}) == Variant(int16_t(2)));
    EXPECT_TRUE(t.Lookup(u"ID", Variant(int32_t(99)), u"Name").IsNull());
    EXPECT_TRUE(t.Lookup(u"Name", Variant(String(u"пирог")), u"ID").IsNull()) << "Lookup takes no options";
    EXPECT_EQ(Id(t), 2);
    t.Next();
    EXPECT_EQ(Id(t), 3) << "navigation goes on from the record that was current";
}

// The calls run on a closed table first and then on an open one, because CopyFieldValue has
// separate codes for a closed source, a null target and a closed target.
TEST_F(ABSDataSetFilters, OperationsWithoutACursorRaiseTheirCodes) {
    TABSTable& t = Keyed(u"closed", {{u"Name", A::aftString}});
    t.Close();
    // Holds no value that matters: the calls that take it fail before a field is reached.
    TABSVariant v;
    struct Case {
        std::function<void()> op;
        int32_t code;
    } cases[] = {
        {[&] { t.LocateRecord(u"ID", Variant(int32_t(1)), {}); }, 10271},
        {[&] { t.Lookup(u"ID", Variant(int32_t(1)), u"ID"); }, 10271},
        {[&] { t.GetFieldValue(v, 0, false); }, 10315},
        {[&] { t.SetFieldValue(v, 0, false); }, 10316},
        {[&] { t.CopyFieldValue(0, false, 0, &t); }, 10500},
        {[&] { t.SetSQLFilter(nullptr); }, 10300},
        {[&] { t.ApplyProjection({u"ID"}, {u""}); }, 10320},
        {[&] { (void)t.IsDistinctApplied(); }, 10326},
        {[&] { t.ActivateFilters(); }, 10269},
        {[&] { t.DeactivateFilters(); }, 10270},
    };
    for (const Case& c : cases) EXPECT_EQ(NativeErrorOf(c.op), c.code);
    EXPECT_EQ(ErrorTextOf([&] { t.FindFirst(); }), u"Cannot perform this operation on a closed dataset");
    // Closed, the filter settings are only stored.
    t.SetFilter(u"no such column = 1");
    t.SetFiltered(true);
    t.SetOnFilterRecord([](TDataSet*, bool&) {});
    EXPECT_TRUE(t.Filtered());
    EXPECT_NE(NativeErrorOf([&] { t.Open(); }), 0) << "a bad filter text is refused at opening";
    EXPECT_FALSE(t.Active());
    // The bad text is still stored, but with Filtered off it is not applied, so the same table now
    // opens.
    t.SetFiltered(false);
    t.Open();
    TABSTable& other = Keyed(u"other", {});
    other.Close();
    EXPECT_EQ(NativeErrorOf([&] { t.CopyFieldValue(0, false, 0, nullptr); }), 10503);
    EXPECT_EQ(NativeErrorOf([&] { t.CopyFieldValue(0, false, 0, &other); }), 10504);
}

TEST_F(ABSDataSetFilters, TypedValuesReadWriteAndCopyFieldsAndBlobs) {
    TABSTable& src = Keyed(u"src", {{u"Name", A::aftString}, {u"Data", A::aftBlob}});
    TABSTable& dst = Keyed(u"dst", {{u"Name", A::aftString}, {u"Data", A::aftBlob}});
    // The length is given explicitly because the first byte is zero: built as a C string, the
    // value would be empty. The bytes test that a BLOB is not handled as text.
    const std::string blob("\x00\x01zx\xff", 5);
    src.Append();
    src.FieldByName(u"ID")->SetAsInteger(7);
    src.FieldByName(u"Name")->SetAsString(u"Суп");
    static_cast<TBlobField*>(src.FieldByName(u"Data"))->SetAsBytes(blob);
    src.Post();

    TABSVariant v;
    // Fields are numbered from zero with the key first: 0 is ID, 1 is Name and 2 is Data.
    src.GetFieldValue(v, 1, false);
    EXPECT_EQ(v.AsWideString(), u"Суп");
    src.GetFieldValue(v, 2, true);
    ASSERT_FALSE(v.IsNull());
    EXPECT_EQ(v.DataType(), TABSBaseFieldType::bftBlob);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.pData()), static_cast<size_t>(v.DataSize())), blob);

    dst.Append();
    // The target has to be in an insert or edit state, hence the Append above. The source value
    // comes from the record src stands on, the one just posted.
    src.CopyFieldValue(0, false, 0, &dst);
    src.CopyFieldValue(1, false, 1, &dst);
    TABSVariant bytes;
    bytes.SetData("abc", 3, TABSBaseFieldType::bftBlob, true);
    dst.SetFieldValue(bytes, 2, false);
    dst.Post();
    EXPECT_EQ(dst.FieldByName(u"ID")->AsInteger(), 7);
    EXPECT_EQ(dst.FieldByName(u"Name")->AsString(), u"Суп");
    EXPECT_EQ(static_cast<TBlobField*>(dst.FieldByName(u"Data"))->AsBytes(), "abc");

    // A null value clears the field; an empty BLOB reads as null.
    dst.Edit();
    // A TABSVariant that was never given a value is null.
    TABSVariant none;
    dst.SetFieldValue(none, 2, false);
    dst.Post();
    dst.GetFieldValue(v, 2, false);
    EXPECT_TRUE(v.IsNull());
    EXPECT_FALSE(src.IsDistinctApplied());
}

TEST_F(ABSDataSetFilters, AProjectionReopensOnTheSameCursorWithTheChosenFields) {
    TABSTable& t = Dishes();
    // Kept from before the projection, so that the later comparison can show that the table was
    // not given a new cursor.
    TABSCursor* cursor = t.Handle();
    // The second list names the fields by position: Name appears as Title, while ID keeps its own
    // name. The order of the first list becomes the field order, so Name now precedes ID.
    t.ApplyProjection({u"Name", u"ID"}, {u"Title", u""});
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.Handle(), cursor);
    ASSERT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.Fields()[0]->FieldName(), u"Title");
    EXPECT_EQ(t.Fields()[1]->FieldName(), u"ID");
    EXPECT_EQ(t.FindField(u"Mark"), nullptr);
    std::vector<String> titles;
    for (t.First(); !t.Eof(); t.Next()) titles.push_back(t.FieldByName(u"Title")->AsString());
    ASSERT_EQ(titles.size(), 6u);
    EXPECT_EQ(titles[2], u"Пирог");
    TABSVariant v;
    // Index 2 lies beyond the two visible fields and works because the last argument asks for the
    // physical columns. The walk above ended on the last record, salat, whose Mark is 0.
    t.GetFieldValue(v, 2, true); // the physical Mark column is still there for direct access
    EXPECT_EQ(v.AsInteger(), 0);
    // ID is valid and Nope is not: one unknown name refuses the whole list, not just its own
    // entry.
    EXPECT_EQ(NativeErrorOf([&] { t.ApplyProjection({u"ID", u"Nope"}, {u"", u""}); }), 10323);
    EXPECT_EQ(t.FieldByName(u"Title")->AsString(), u"salat") << "a refused projection leaves the fields as they were";
}

} // namespace data_set_filters_test
} // namespace brimlow
