/*
 * Checks the basic containers and the memory stream of the document model: who owns entries, which
 * indexes are accepted, how searching and sorting work and how the buffer grows. The list tests
 * fill an owning list with entries that write their number to a log when destroyed, so the log
 * shows what was freed and in which order. Index errors are turned into their message text and
 * compared as strings. The stream tests follow capacity, size and position together, since one
 * call can change all three.
 */
#include "richtext/model/RVClasses.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

namespace rv_classes_test {

// An entry that records its destruction in a shared log.
struct TLogged {
    // The log is kept by reference and written to by the destructor, so it must outlive the
    // entries. The tests therefore declare it before the list.
    TLogged(int id, std::vector<int>& log) : Id(id), Log(log) {}
    virtual ~TLogged() { Log.push_back(Id); }
    int Id;
    std::vector<int>& Log;
};

// Numbers the entries from 0, so in a list that was empty an entry's Id equals its index until
// something is moved or removed.
void FillList(TRVList<TLogged>& list, std::vector<int>& log, int count) {
    for (int i = 0; i < count; ++i) list.Add(std::make_unique<TLogged>(i, log));
}

// Catches EListError and nothing else, so an exception of another type still fails the test. "no
// error" tells a call that went through from one that raised a message.
std::u16string ListErrorMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const EListError& e) {
        return e.Message();
    }
    return u"no error";
}

TEST(RVList, OwnsItsEntries) {
    std::vector<int> log;
    {
        TRVList<TLogged> list;
        FillList(list, log, 4);
        list.Delete(1);
        EXPECT_EQ(log, std::vector<int>({1})) << "Delete frees the entry";
        // Delete(1) has left 0, 2 and 3, so this takes entry 0 and makes entry 2 the first.
        std::unique_ptr<TLogged> kept = list.DeleteAsPointer(0);
        EXPECT_EQ(log.size(), 1u) << "DeleteAsPointer hands the entry over without freeing it";
        EXPECT_EQ(kept->Id, 0);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list[0]->Id, 2);
        list.Add(std::make_unique<TLogged>(7, log));
        list.Clear();
        EXPECT_EQ(log, std::vector<int>({1, 2, 3, 7})) << "Clear frees first to last";
        EXPECT_EQ(list.Count(), 0);
        list.Add(std::make_unique<TLogged>(9, log));
    }
    // At the end of the block the pointer goes before the list, because it was declared later.
    // That puts 0 ahead of 9 in the log.
    EXPECT_EQ(log, std::vector<int>({1, 2, 3, 7, 0, 9})) << "the handed-over entry, then what the list held";
}

TEST(RVList, IndexesAreChecked) {
    std::vector<int> log;
    TRVList<TLogged> list;
    FillList(list, log, 2);
    EXPECT_EQ(ListErrorMessage([&] { list.Items(2); }), u"List index out of bounds (2)");
    EXPECT_EQ(ListErrorMessage([&] { list.Items(-1); }), u"List index out of bounds (-1)");
    EXPECT_EQ(ListErrorMessage([&] { list.Delete(5); }), u"List index out of bounds (5)");
    EXPECT_EQ(ListErrorMessage([&] { (void)list.DeleteAsPointer(2); }), u"List index out of bounds (2)");
    // Insert accepts one index more than the other calls: with two entries 2 appends and 3 is
    // refused, while Items(2) already fails.
    EXPECT_EQ(ListErrorMessage([&] { list.Insert(3, nullptr); }), u"List index out of bounds (3)");
    list.Insert(2, std::make_unique<TLogged>(5, log)); // appending at Count is allowed
    EXPECT_EQ(list.Last()->Id, 5);
    // The refused Delete and DeleteAsPointer calls must not have freed anything. This is checked
    // while the list still holds its entries.
    EXPECT_TRUE(log.empty());
}

TEST(RVList, FindIsABinarySearch) {
    std::vector<int> log;
    TRVList<TLogged> list;
    int calls = 0;
    // Returns the order of the entry relative to the key, negative when the entry comes first.
    // Find depends on the list being in ascending order under this comparison.
    auto byId = [&calls](const TLogged* entry, int id) {
        ++calls;
        return entry->Id < id ? -1 : entry->Id > id ? 1 : 0;
    };
    EXPECT_EQ(list.Find(3, byId), -1);
    EXPECT_EQ(calls, 0) << "an empty list is not compared";
    for (int id : {10, 20, 30, 40, 50}) list.Add(std::make_unique<TLogged>(id, log));
    EXPECT_EQ(list.Find(10, byId), 0);
    EXPECT_EQ(list.Find(40, byId), 3);
    EXPECT_EQ(list.Find(50, byId), 4);
    EXPECT_EQ(list.Find(35, byId), -1);
    calls = 0;
    // The middle of five entries is index 2, the one with Id 30, so a single comparison settles
    // the search.
    list.Find(30, byId);
    EXPECT_EQ(calls, 1) << "the middle entry is met first";
}

TEST(RVList, SortPointersOrdersByAddress) {
    std::vector<int> log;
    TRVList<TLogged> list;
    FillList(list, log, 6);
    // Entries allocated one after another may already lie in address order, so the list is
    // shuffled first to give the sort some work.
    list.Exchange(0, 5);
    list.Move(1, 4);
    list.SortPointers();
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    for (int i = 1; i < list.Count(); ++i) EXPECT_TRUE(std::less<TLogged*>()(list[i - 1], list[i]));
}

TEST(RVIntegerList, SortComparesWithoutOverflow) {
    // Ordering by difference would put INT_MIN after INT_MAX.
    TRVIntegerList list;
    for (int32_t v : {INT_MAX, 0, INT_MIN, -1, 5}) list.Add(v);
    // As a 32-bit number, INT_MIN minus INT_MAX would wrap to 1 and make the smallest value look
    // larger.
    list.Sort();
    EXPECT_EQ(list.Values(), std::vector<int32_t>({INT_MIN, -1, 0, 5, INT_MAX}));
}

TEST(RVIntegerList, BuildingAndQuerying) {
    // The constructor takes the count first and then the value: three sevens.
    TRVIntegerList list(3, 7);
    EXPECT_EQ(list.Values(), std::vector<int32_t>({7, 7, 7}));
    EXPECT_TRUE(list.AreAllEqualTo(7));
    // Returns the index of the equal value already present, or of the new entry if there was none:
    // 0 for the first 7, then 3 for the appended 9.
    EXPECT_EQ(list.AddUnique(7), 0);
    EXPECT_EQ(list.AddUnique(9), 3);
    EXPECT_FALSE(list.AreAllEqualTo(7));
    // Inserting at 0 shifts the rest to -2, 7, 7, 7, 9, and SetItem then replaces the first 7 with
    // 4.
    list.Insert(0, -2);
    list.SetItem(1, 4);
    EXPECT_EQ(list.Values(), std::vector<int32_t>({-2, 4, 7, 7, 9}));
    TRVIntegerList copy(list);
    // Filling the original after the copy was made shows that the copy has values of its own.
    list.Fill(1);
    EXPECT_EQ(list.Values(), std::vector<int32_t>({1, 1, 1, 1, 1}));
    EXPECT_EQ(copy.Values(), std::vector<int32_t>({-2, 4, 7, 7, 9}));
    // InitWith takes the value first and then the count, the reverse of the constructor, so this
    // gives two zeros.
    copy.InitWith(0, 2);
    EXPECT_EQ(copy.Values(), std::vector<int32_t>({0, 0}));
    list.Assign(copy);
    EXPECT_EQ(list.Values(), std::vector<int32_t>({0, 0}));
    list.Clear();
    EXPECT_TRUE(list.AreAllEqualTo(123)) << "an empty list agrees with any value";
    EXPECT_EQ(ListErrorMessage([&] { list.Items(0); }), u"List index out of bounds (0)");
    EXPECT_EQ(ListErrorMessage([&] { copy.SetItem(2, 1); }), u"List index out of bounds (2)");
    EXPECT_EQ(ListErrorMessage([&] { copy.Delete(-1); }), u"List index out of bounds (-1)");
}

TEST(RVColorList, AddUniqueSkipsNoneAndRepeats) {
    TRVColorList colors;
    // clNone stands for no colour and is not stored. The others keep the order in which they were
    // first added.
    colors.AddUnique(clNone);
    EXPECT_EQ(colors.Count(), 0);
    colors.AddUnique(clRed);
    colors.AddUnique(clBlue);
    colors.AddUnique(clRed);
    EXPECT_EQ(colors.Values(), std::vector<int32_t>({clRed, clBlue}));
}

TEST(RVMemoryStream, GrowsInQuarterMebibyteSteps) {
    TRVMemoryStream s;
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.Capacity(), 262144);
    // One byte is already written, so 262143 more fill the first step of 262144 exactly. The next
    // byte makes the buffer grow by another step.
    std::string block(262143, 'y');
    s.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    EXPECT_EQ(s.Capacity(), 262144) << "262144 bytes fit";
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Capacity(), 524288);
    EXPECT_EQ(s.Size(), 262145);
    s.SetSize(s.Size());
    EXPECT_EQ(s.Capacity(), 262145) << "a request equal to the size stays exact";
    EXPECT_EQ(s.View().substr(0, 2), "xy");
    EXPECT_EQ(s.View().back(), 'z');
    // Shrinking to 10 bytes rounds the capacity up to one full step and pulls the position back
    // from 262145 to 10.
    s.SetSize(10);
    EXPECT_EQ(s.Capacity(), 262144) << "a request that differs from the size is rounded";
    EXPECT_EQ(s.Position(), 10) << "a position beyond the new size moves to the end";
    s.Clear();
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.Size(), 0);
}

TEST(RVMemoryStream, WriteAndReadAroundTheEnd) {
    TRVMemoryStream s;
    // Seeking past the end is allowed, and the write then fills bytes 0 to 3 with zeros. The
    // expected view gives its length because a literal would otherwise end at the first zero.
    s.Seek(4, TSeekOrigin::soBeginning);
    EXPECT_EQ(s.Write("ab", 2), 2);
    EXPECT_EQ(s.View(), std::string_view("\0\0\0\0ab", 6)) << "the gap reads as zero bytes";
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 0) << "nothing after the end";
    // Three bytes before the end of six is position 3, so the read gets the last zero and "ab",
    // and returns 3 although 8 were asked for.
    s.Seek(-3, TSeekOrigin::soEnd);
    EXPECT_EQ(s.Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), std::string("\0ab", 3));
    // A negative count writes nothing and returns 0.
    EXPECT_EQ(s.Write("q", -1), 0);
}

} // namespace rv_classes_test
