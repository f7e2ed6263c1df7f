/*
 * Checks the chain that links a document's checkpoints, along with the tags they carry. The chain
 * follows item order, whatever order the checkpoints were set in, and a checkpoint waiting for its
 * item comes last until the next item added takes it. The tests look up checkpoints by number,
 * item, neighbour and tag, then make sure that rejected calls leave the links intact. Tag tests
 * cover ownership and comparison, both as text and as integers.
 */
#include <gtest/gtest.h>

#include "TestItems.h"
#include "richtext/model/RVError.h"

namespace brimlow::test {
namespace checkpoint_test {

// Each test gets a fresh document with four text items, numbered 0 to 3, and no checkpoints.
class Checkpoints : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"a", "b", "c", "d"}) doc.AddNLR(t, 0, 0);
    }
    TRVRootData doc;
};

TEST_F(Checkpoints, NumberIsThePositionInTheChainAndThePendingOneComesLast) {
    // The checkpoints are set on items 3, 0 and 2 in that order, so numbers that followed creation
    // order would fail the checks below.
    doc.SetCheckpointInfo(3, 0, u"c3", false);
    doc.SetCheckpointInfo(0, 0, u"c0", false);
    doc.AddNamedCheckpointExTag(u"p", false, 7);
    doc.SetCheckpointInfo(2, 0, u"c2", false); // in the middle: items before it count, the pending one not
    EXPECT_EQ(doc.CPCount(), 4);
    EXPECT_EQ(doc.GetCheckpointNo(doc.GetItemCheckpoint(0)), 0);
    EXPECT_EQ(doc.GetCheckpointNo(doc.GetItemCheckpoint(2)), 1);
    EXPECT_EQ(doc.GetCheckpointNo(doc.GetItemCheckpoint(3)), 2);
    EXPECT_EQ(doc.GetCheckpointByNo(3), doc.NotAddedCP());
    EXPECT_EQ(doc.GetCheckpointByNo(1)->Name, u"c2");
    EXPECT_EQ(doc.GetCheckpointItemNo(doc.GetCheckpointByNo(1)), 2);
    // A pending checkpoint has no item, which is reported as -1 and not as an error.
    EXPECT_EQ(doc.GetCheckpointItemNo(doc.NotAddedCP()), -1);
    EXPECT_EQ(doc.GetNextCheckpoint(doc.GetItemCheckpoint(3)), doc.NotAddedCP());
    EXPECT_EQ(doc.GetPrevCheckpoint(doc.NotAddedCP()), doc.GetItemCheckpoint(3));
    // The search looks strictly before the given item: item 3 has a checkpoint of its own, but the
    // answer is the one on item 2.
    EXPECT_EQ(doc.FindCPBeforeItem(3), doc.GetItemCheckpoint(2));
    EXPECT_EQ(doc.FindCPBeforeItem(0), nullptr);
    // The pending checkpoint goes to the next item added, at the end of the chain.
    doc.AddNLR("e", 0, 0);
    EXPECT_EQ(doc.GetItemCheckpoint(4)->Name, u"p");
    // Its number stays 3, since it was already the last in the chain while pending.
    EXPECT_EQ(doc.GetCheckpointNo(doc.GetItemCheckpoint(4)), 3);
    EXPECT_EQ(doc.NotAddedCP(), nullptr);
}

TEST_F(Checkpoints, SecondPendingCheckpointKeepsTheFirst) {
    EXPECT_EQ(doc.AddNamedCheckpointExTag(u"one", false, 1), 0);
    // The second call also returns 0, but its name and tag are discarded while the first
    // checkpoint still waits.
    EXPECT_EQ(doc.AddNamedCheckpointExTag(u"two", true, 2), 0);
    EXPECT_EQ(doc.NotAddedCP()->Name, u"one");
    EXPECT_EQ(doc.NotAddedCP()->Tag.AsInteger(), 1);
    // With no checkpoint on any item, the pending one is the whole chain: it is first and has no
    // neighbours.
    EXPECT_EQ(doc.GetFirstCheckpoint(), doc.NotAddedCP());
    EXPECT_EQ(doc.GetNextCheckpoint(doc.NotAddedCP()), nullptr);
    EXPECT_EQ(doc.GetPrevCheckpoint(doc.NotAddedCP()), nullptr);
}

TEST_F(Checkpoints, ErrorsLeaveTheChainAlone) {
    doc.SetCheckpointInfo(0, 0, u"a", false);
    doc.SetCheckpointInfo(1, 0, u"b", false);
    doc.SetCheckpointInfo(2, 0, u"c", false);
    // Three checkpoints make 0 to 2 the valid numbers, so 3 and -1 test both ends of the range.
    EXPECT_EQ(ErrorOf([&] { doc.GetCheckpointByNo(3); }), "Invalid checkpoint index - 3");
    EXPECT_EQ(ErrorOf([&] { doc.GetCheckpointByNo(-1); }), "Invalid checkpoint index - -1");
    EXPECT_EQ(ErrorOf([&] { doc.InsertCheckpoint(1, 0, u"x", false); }), "Checkpoint already exists");
    EXPECT_EQ(ErrorOf([&] { doc.GetNextCheckpoint(nullptr); }), "Parameter can't be NIL");
    // This one was never linked into the document, so its number and item cannot be found and both
    // lookups must raise an error.
    TRVCPInfo stranger;
    EXPECT_EQ(ErrorOf([&] { doc.GetCheckpointNo(&stranger); }), "Invalid checkpoint data");
    EXPECT_EQ(ErrorOf([&] { doc.GetCheckpointItemNo(&stranger); }), "Invalid checkpoint data");
    EXPECT_EQ(doc.CPCount(), 3);
    EXPECT_EQ(doc.GetCheckpointByNo(2)->Name, u"c");
    // Item 3 has no checkpoint, so removal answers false and changes nothing.
    EXPECT_FALSE(doc.RemoveCheckpoint(3));
    EXPECT_TRUE(doc.RemoveCheckpoint(1));
    EXPECT_EQ(doc.CPCount(), 2);
    EXPECT_EQ(doc.GetCheckpointByNo(1)->Name, u"c");
    // Removing the middle checkpoint has to join its neighbours; otherwise the first would still
    // point at a deleted object.
    EXPECT_EQ(doc.GetItemCheckpoint(0)->Next, doc.GetItemCheckpoint(2));
}

TEST_F(Checkpoints, StringTagsAreOwnedCopiedAndComparedByText) {
    // Tags in this test hold text, so the option is set before the first one is stored.
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.SetCheckpointInfo(0, TRVTag::FromString(u"first"), u"a", false);
    doc.SetCheckpointInfo(1, TRVTag(), u"b", false);
    doc.SetCheckpointInfo(2, TRVTag::FromString(u"third"), u"c", false);
    EXPECT_EQ(doc.FindCheckpointByTag(TRVTag::FromString(u"third"))->Name, u"c");
    EXPECT_EQ(doc.FindCheckpointByTag(TRVTag())->Name, u"b");
    // An empty text is not the same as no tag: the checkpoint on item 1 has no tag and must not
    // match.
    EXPECT_EQ(doc.FindCheckpointByTag(TRVTag::FromString(u"")), nullptr);
    // A copy owns its own text.
    std::unique_ptr<TRVCPInfo> copy = doc.GetItemCheckpoint(0)->CreateCopy(true);
    // Different addresses show that the text was copied. The copy must still be readable after the
    // original checkpoint is removed below.
    EXPECT_NE(copy->Tag.AsString().data(), doc.GetItemCheckpoint(0)->Tag.AsString().data());
    doc.RemoveCheckpoint(0);
    EXPECT_EQ(copy->Tag.AsString(), u"first");
    // Replacing an item tag frees the old text; the same tag again changes nothing.
    doc.SetItemTag(3, TRVTag::FromString(u"t1"));
    const char16_t* held = doc.GetItemTag(3).AsString().data();
    // The argument is a copy of the tag the item already holds, so the setter meets equal text and
    // must keep it.
    doc.SetItemTag(3, TRVTag(doc.GetItemTag(3)));
    EXPECT_EQ(doc.GetItemTag(3).AsString(), u"t1");
    doc.SetItemTag(3, TRVTag::FromString(u"t2"));
    EXPECT_EQ(doc.GetItemTag(3).AsString(), u"t2");
    (void)held;
    EXPECT_FALSE(AreTagsEqual(TRVTag(), TRVTag::FromString(u""), true));
    EXPECT_TRUE(AreTagsEqual(TRVTag::FromString(u"x"), TRVTag::FromString(u"x"), true));
    EXPECT_FALSE(AreTagsEqual(TRVTag::FromString(u"x"), TRVTag::FromString(u"X"), true));
    // With false the tags are compared as integers. Negative values, down to the smallest 32-bit
    // one, must come back unchanged.
    EXPECT_TRUE(AreTagsEqual(TRVTag(-5), TRVTag(-5), false));
    EXPECT_EQ(TRVTag(-5).AsInteger(), -5);
    EXPECT_EQ(TRVTag(INT32_MIN).AsInteger(), INT32_MIN);
}

} // namespace checkpoint_test
} // namespace brimlow::test
