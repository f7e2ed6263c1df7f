// The record copier between table components: progress reports, stopping, failing records and fields
// with and without IgnoreErrors, fields without field objects, and the restructure map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/EngineErrors.h"
#include "MemoryTables.h"

namespace brimlow {
namespace copy_records_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// Runs CopyRecords from a numbered source table into destinations that match it, lack room for a
// value or are laid out differently. Source fills "src" with values that can be computed from the
// ID, so a copied row can be checked on its own. Copy resets the shared log, continue flag and
// percentages, calls the copier on the destination and leaves those three members for the test to
// read, so a second call overwrites the results of the first. The tests then compare the
// destination rows, the source position and the log text.
class ABSCopyRecords : public ABSMemoryTables {
protected:
    // Source "src" with ID and N = ID * 10, Name = "n<ID>".
    TABSTable& Source(int32_t count) {
        TABSTable& t = Keyed(u"src", {{u"N", A::aftInteger}, {u"Name", A::aftString}});
        for (int32_t id = 1; id <= count; ++id) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            t.FieldByName(u"N")->SetAsInteger(id * 10);
            t.FieldByName(u"Name")->SetAsString(u"n" + Utf8ToUtf16(std::to_string(id)));
            t.Post();
        }
        return t;
    }
    // Copies src into dst on behalf of dst, collecting the percentages reported.
    bool Copy(TABSTable& src, TABSTable& dst, bool ignoreErrors, int32_t minProgress = 0, int32_t maxProgress = 100,
              int32_t stopAtReport = -1) {
        // The copier and the callback change these members in place, and a stopped copy leaves
        // cont false, so they are reset before a further copy in the same test.
        cont = true;
        percents.clear();
        log.clear();
        return dst.CopyRecords(&src, &dst, log, cont, ignoreErrors, false,
                               [&](TComponent* sender, int32_t percent, bool& c) {
                                   EXPECT_EQ(sender, &src);
                                   percents.push_back(percent);
                                   // Clearing the flag passed in is how a callback asks for the
                                   // stop. The size is taken after the push, so it starts at 1 and
                                   // the default of -1 matches no report.
                                   if (static_cast<int32_t>(percents.size()) == stopAtReport) c = false;
                               },
                               minProgress, maxProgress);
    }

    String log;
    bool cont = true;
    std::vector<int32_t> percents;
};

TEST_F(ABSCopyRecords, ProgressComesAfterTheFirstRecordAndThenEveryStep) {
    // Step = records div (max - min) + 1, at most 30; percent = min + Round((counter - 1) * (max - min) /
    // records), the counter standing one past the record just copied; halves round to even.
    struct Case {
        int32_t records, minProgress, maxProgress;
        std::vector<int32_t> percents;
        const char* rule;
    } cases[] = {
        {3, 0, 100, {33, 67, 100}, "step 1: after every record"},
        {100, 0, 2, {0, 1, 1, 2}, "step 51 is capped at 30: records 1, 31, 61, 91"},
        {5, 7, 7, {7, 7, 7, 7, 7}, "equal bounds: step 1, always the minimum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSTable& src = Source(c.records);
        TABSTable& dst = Keyed(u"dst", {{u"N", A::aftInteger}, {u"Name", A::aftString}});
        // With 3 records over 0 to 100 the step is 3 div 100 + 1 = 1, and the reports are 33.3,
        // 66.7 and 100 rounded. With 100 records over 0 to 2, records 1, 31, 61 and 91 give 0.02,
        // 0.62, 1.22 and 1.82, hence 0, 1, 1, 2.
        EXPECT_TRUE(Copy(src, dst, false, c.minProgress, c.maxProgress));
        EXPECT_EQ(percents, c.percents);
        EXPECT_EQ(dst.RecordCount(), c.records);
        EXPECT_EQ(log, u"");
        // The next case creates src and dst under the same names, so the fixture is rebuilt by
        // hand. The two references belong to the old tables and must not be used past this point.
        TearDown();
        SetUp();
    }
}

TEST_F(ABSCopyRecords, AThousandRecordsReportEveryElevenAndCopyEveryValue) {
    TABSTable& src = Source(1000);
    // Name stands before N here and Extra is added, so a copy that went by position instead of by
    // name would put values into the wrong columns.
    TABSTable& dst = Keyed(u"dst", {{u"Name", A::aftString}, {u"N", A::aftInteger}, {u"Extra", A::aftInteger}});
    // A record in the middle tells a restored position apart from one left at either end by the
    // walk over the source.
    src.Locate(u"ID", Variant(int32_t(500)), {});
    EXPECT_TRUE(Copy(src, dst, false));
    // After records 1, 12, 23, ... 991: 91 reports.
    ASSERT_EQ(percents.size(), 91u);
    EXPECT_EQ(percents[0], 0);   // 1 x 100 / 1000 = 0.1
    EXPECT_EQ(percents[1], 1);   // 12 x 100 / 1000 = 1.2
    EXPECT_EQ(percents[4], 4);   // record 45: 4.5 rounds to even
    EXPECT_EQ(percents[14], 16); // record 155: 15.5 rounds to even
    EXPECT_EQ(percents[90], 99); // record 991: 99.1
    EXPECT_EQ(src.FieldByName(u"ID")->AsInteger(), 500) << "the source is back on its record";
    ASSERT_EQ(dst.RecordCount(), 1000);
    // Each row is compared only with its own ID, so the sum covers what that leaves open: a lost
    // or repeated ID would move it away from 1000 x 1001 / 2 = 500500.
    int64_t sum = 0;
    for (dst.First(); !dst.Eof(); dst.Next()) {
        const int32_t id = dst.FieldByName(u"ID")->AsInteger();
        EXPECT_EQ(dst.FieldByName(u"N")->AsInteger(), id * 10);
        EXPECT_EQ(dst.FieldByName(u"Name")->AsString(), u"n" + Utf8ToUtf16(std::to_string(id)));
        EXPECT_TRUE(dst.FieldByName(u"Extra")->IsNull()) << "a field the source lacks stays empty";
        sum += id;
    }
    EXPECT_EQ(sum, 500500);
}

TEST_F(ABSCopyRecords, StoppingAtAReportEndsTheCopy) {
    TABSTable& src = Source(10);
    TABSTable& dst = Keyed(u"dst", {{u"N", A::aftInteger}});
    // Ten records over 0 to 100 give step 10 div 100 + 1 = 1, so the third report follows the
    // third record, which is already stored and stays.
    EXPECT_FALSE(Copy(src, dst, false, 0, 100, 3));
    EXPECT_FALSE(cont);
    EXPECT_EQ(dst.RecordCount(), 3);
    EXPECT_EQ(log, u"Terminated by User.\n");
}

TEST_F(ABSCopyRecords, FailingRecordsAndFieldsAreLoggedAndLeftOutWithIgnoreErrors) {
    // Source names n1, n2, n1, n4: the third breaks the destination's unique index on Name. N = 300
    // for ID 2 does not fit the destination's byte column.
    const auto fill = [&] {
        TABSTable& src = Source(4);
        src.Locate(u"ID", Variant(int32_t(3)), {});
        src.Edit();
        src.FieldByName(u"Name")->SetAsString(u"n1");
        src.Post();
        src.Locate(u"ID", Variant(int32_t(2)), {});
        src.Edit();
        src.FieldByName(u"N")->SetAsInteger(300);
        src.Post();
        // Puts the source on ID 1, the position the first block expects to find again after its
        // copy.
        src.First();
        TABSTable& dst = Table(u"dst");
        dst.AdvFieldDefs().Add(u"ID", A::aftInteger);
        dst.AdvFieldDefs().Add(u"N", A::aftByte);
        dst.AdvFieldDefs().Add(u"Name", A::aftString, 20);
        // Only Name is indexed, not ID, so the third record is refused for its repeated name
        // alone.
        dst.IndexDefs().Add(u"byName", u"Name", TIndexOptions{TIndexOption::ixUnique});
        dst.CreateTable();
        dst.Open();
        return std::pair<TABSTable*, TABSTable*>(&src, &dst);
    };
    {
        auto [src, dst] = fill();
        // Ignoring errors lets the copy run to its end, but the result is still false because
        // something was left out.
        EXPECT_FALSE(Copy(*src, *dst, true));
        std::vector<int32_t> ids;
        for (dst->First(); !dst->Eof(); dst->Next()) ids.push_back(dst->FieldByName(u"ID")->AsInteger());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 4})) << "the copy goes on after the failing record";
        ASSERT_TRUE(dst->Locate(u"ID", Variant(int32_t(2)), {}));
        EXPECT_TRUE(dst->FieldByName(u"N")->IsNull()) << "the field that failed is copied as null";
        const std::string text = Utf16ToUtf8(log);
        EXPECT_NE(text.find("Error copying table \"dst\". Record #2, field 'N' was copied with Null value due to error: "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Error copying table \"dst\". Record #3 was not imported due to error: "), std::string::npos)
            << text;
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
        EXPECT_EQ(src->FieldByName(u"ID")->AsInteger(), 1);
        TearDown();
        SetUp();
    }
    {
        auto [src, dst] = fill();
        // Starting on the last record makes the restored position, ID 4, differ both from the
        // first record and from record 2, where the copy breaks off on N = 300.
        src->Last();
        EXPECT_NE(ErrorTextOf([&] { Copy(*src, *dst, false); }), u"(no error)");
        EXPECT_EQ(src->FieldByName(u"ID")->AsInteger(), 4) << "the source is back on its record after a failure";
        EXPECT_EQ(dst->State(), TDataSetState::dsBrowse) << "no half-filled record is left to be posted";
        EXPECT_EQ(dst->RecordCount(), 1) << "the records before the failure stay";
        EXPECT_NE(Utf16ToUtf8(log).find("Record #2, field 'N'"), std::string::npos);
    }
}

// A field object added while the table is closed takes the place of the automatic ones, so after
// opening ID has an object while N and Name are only definitions. The destination has an N, which
// is why N is the field reported.
TEST_F(ABSCopyRecords, ASourceFieldDefinitionWithoutAFieldObjectIsReported) {
    TABSTable& src = Source(2);
    src.Close();
    src.AddField(CreateFieldOfType(TFieldType::ftInteger, 0))->SetFieldName(u"ID");
    src.Open();
    ASSERT_EQ(src.FieldCount(), 1);
    TABSTable& dst = Keyed(u"dst", {{u"N", A::aftInteger}});
    EXPECT_EQ(NativeErrorOf([&] { Copy(src, dst, false); }), 10499);
    EXPECT_NE(Utf16ToUtf8(log).find("field 'N'"), std::string::npos);
    EXPECT_FALSE(Copy(src, dst, true));
    EXPECT_EQ(dst.RecordCount(), 2) << "the fields that have objects are copied";
}

TEST_F(ABSCopyRecords, TheRestructureMapFollowsObjectIdsToNewPositions) {
    TABSTable& src = Source(2);
    // The restructured table: Name first (as Title), then ID as Key; N dropped.
    TABSAdvFieldDefs& map = src.RestructureFieldDefs();
    const TABSAdvFieldDefs& adv = src.AdvFieldDefs();
    map.Clear();
    // The ObjectID ties a renamed or moved column to its source: Title carries the id of Name, so
    // its values come from Name although the names differ.
    map.Add(u"Title", A::aftString, 20)->ObjectID = adv.Find(u"Name")->ObjectID;
    map.Add(u"Key", A::aftInteger)->ObjectID = adv.Find(u"ID")->ObjectID;
    TABSTable& dst = Table(u"dst");
    dst.AdvFieldDefs().Add(u"Title", A::aftString, 20);
    dst.AdvFieldDefs().Add(u"Key", A::aftInteger);
    dst.AdvFieldDefs().Add(u"N", A::aftInteger);
    dst.CreateTable();
    dst.Open();
    // Called directly because the Copy helper passes false for the sixth argument, which turns the
    // restructure map on. The null callback shows that a copy without progress reports runs
    // through as well.
    EXPECT_TRUE(dst.CopyRecords(&src, &dst, log, cont, false, true, nullptr, 0, 100));
    dst.First();
    EXPECT_EQ(dst.FieldByName(u"Title")->AsString(), u"n1");
    EXPECT_EQ(dst.FieldByName(u"Key")->AsInteger(), 1);
    EXPECT_EQ(dst.FieldByName(u"N")->AsInteger(), 10) << "a field the map lacks goes by name";
}

} // namespace copy_records_test
} // namespace brimlow
