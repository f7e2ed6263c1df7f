#include <gtest/gtest.h>

#include "TestItems.h"
#include "richtext/model/RVError.h"

namespace brimlow::test {
namespace transfer_test {

String Texts(TCustomRVData& doc) {
    String s;
    for (int i = 0; i < doc.ItemCount(); ++i) s += (i ? u"|" : u"") + doc.GetItemTextW(i);
    return s;
}

TEST(DrainFrom, MovesParagraphsCheckpointsAndEmptiesTheVictim) {
    TRVRootData doc, victim;
    doc.AddNL(u"x", 0, 0);
    victim.AddNL(u"a", 0, 1);
    victim.AddNL(u"b", 0, -1);
    victim.SetCheckpointInfo(1, 5, u"cp", true);
    victim.AddNamedCheckpointExTag(u"vp", false, 0);
    doc.AddNamedCheckpointExTag(u"mine", false, 0);
    doc.DrainFrom(&victim);
    EXPECT_EQ(Texts(doc), u"x|a|b");
    EXPECT_TRUE(doc.IsParaStart(1));
    EXPECT_EQ(doc.GetItemPara(1), 1);
    EXPECT_FALSE(doc.IsFromNewLine(2));
    EXPECT_EQ(doc.GetItemCheckpoint(1)->Name, u"mine"); // the pending one went to the first added item
    EXPECT_EQ(doc.GetItemCheckpoint(2)->Name, u"cp");
    EXPECT_EQ(doc.GetItemCheckpoint(2)->Tag.AsInteger(), 5);
    ASSERT_NE(doc.NotAddedCP(), nullptr); // this document's was used up: victim's pending one moves over
    EXPECT_EQ(doc.NotAddedCP()->Name, u"vp");
    EXPECT_EQ(doc.CPCount(), 3);
    EXPECT_EQ(victim.ItemCount(), 0);
    EXPECT_EQ(victim.CPCount(), 0);
    EXPECT_EQ(victim.FirstCP(), nullptr);
}

TEST(DrainFrom, KeepsItsOwnPendingCheckpoint) {
    TRVRootData doc, victim;
    victim.AddNL(u"a", 0, 0);
    victim.AddNamedCheckpointExTag(u"vp", false, 0);
    doc.DrainFrom(&victim);
    EXPECT_EQ(doc.NotAddedCP()->Name, u"vp");
    doc.AddNamedCheckpointExTag(u"mine", false, 0); // the same pending one: "vp"
    doc.AddNL(u"b", 0, 0);
    doc.AddNamedCheckpointExTag(u"mine", false, 0);
    victim.AddNamedCheckpointExTag(u"vp2", false, 0);
    doc.DrainFrom(&victim); // no items: "mine" is still pending and victim's is freed
    EXPECT_EQ(doc.GetItemCheckpoint(1)->Name, u"vp");
    EXPECT_EQ(doc.NotAddedCP()->Name, u"mine");
    EXPECT_EQ(doc.CPCount(), 2);
}

TEST(DrainFrom, RefusesDocumentsWithOtherTagKinds) {
    TRVRootData doc, victim;
    victim.SetOptions(victim.GetOptions() | TRVOption::rvoTagsArePChars);
    victim.AddNL(u"a", 0, 0);
    try {
        doc.DrainFrom(&victim);
        FAIL();
    } catch (const ERaveDoveError& e) {
        EXPECT_STREQ(e.what(), "Can't assign RaveDove to RaveDove - tags types mismatch");
    }
    EXPECT_EQ(victim.ItemCount(), 1);
    EXPECT_THROW(doc.AppendFrom(victim), ERaveDoveError);
}

TEST(DrainFrom, MovedSequenceFieldsLeaveTheSourceList) {
    TRVRootData doc, victim;
    victim.AddItem(u"", Make<TTestSeqItem>(victim));
    victim.AddItem(u"", Make<TTestSeqItem>(victim));
    ASSERT_EQ(victim.GetSeqList(false)->Count(), 2);
    doc.DrainFrom(&victim);
    EXPECT_EQ(victim.GetSeqList(false), nullptr);
    EXPECT_EQ(doc.ItemCount(), 2);
    doc.DeleteItems(0, 2); // frees them; no list holds them any more
}

TEST(AppendFrom, CopiesItemsTagsCheckpointsAndSequenceFields) {
    TRVRootData doc, source;
    source.SetOptions(source.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.AddItem(u"", Make<TTestSeqItem>(doc));
    source.AddNLTag(u"a", 0, 0, TRVTag::FromString(u"link"));
    source.AddItem(u"", Make<TTestSeqItem>(source));
    source.SetCheckpointInfo(0, 0, u"here", false);
    doc.AppendFrom(source);
    EXPECT_EQ(source.ItemCount(), 2);
    ASSERT_EQ(doc.ItemCount(), 3);
    EXPECT_EQ(doc.GetItemTag(1).AsString(), u"link");
    EXPECT_NE(doc.GetItemTag(1).AsString().data(), source.GetItemTag(0).AsString().data());
    EXPECT_EQ(doc.GetItemCheckpoint(1)->Name, u"here");
    EXPECT_EQ(doc.GetSeqList(false)->Count(), 2);
    EXPECT_EQ(doc.GetSeqList(false)->Items(1), doc.GetItem(2));
}

TEST(Normalise, JoinsOnlyLikeTextOnOneLine) {
    TRVStyle style;
    const struct {
        const char* Rule;
        std::function<void(TRVRootData&)> Second; // adds the second item after "ab" in style 0
        const char16_t* Expected;
    } cases[] = {
        {"same style, continuing the line", [](TRVRootData& d) { d.AddNL(u"cd", 0, -1); }, u"abcd"},
        {"a new paragraph stays apart", [](TRVRootData& d) { d.AddNL(u"cd", 0, 0); }, u"ab|cd"},
        {"another style stays apart", [](TRVRootData& d) { d.AddNL(u"cd", 1, -1); }, u"ab|cd"},
        {"another tag stays apart", [](TRVRootData& d) { d.AddNLTag(u"cd", 0, -1, 3); }, u"ab|cd"},
        {"another hint stays apart",
         [](TRVRootData& d) { d.AddNL(u"cd", 0, -1); d.GetItem(1)->SetHint(u"h"); }, u"ab|cd"},
        {"a checkpoint on the second stays apart",
         [](TRVRootData& d) { d.AddNamedCheckpointExTag(u"c", false, 0); d.AddNL(u"cd", 0, -1); }, u"ab|cd"},
        {"an empty second joins whatever its style", [](TRVRootData& d) { d.AddNL(u"", 1, -1); }, u"ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rule);
        TRVRootData doc(&style);
        doc.AddNL(u"ab", 0, 0);
        c.Second(doc);
        doc.MassSimpleConcateAll();
        EXPECT_EQ(Texts(doc), c.Expected);
    }
}

TEST(Normalise, EmptyFirstTakesTheStyleOfTheSecondAndProtectionBlocks) {
    TRVStyle style;
    style.TextStyles()[0].SetUnicode(false);
    TRVRootData doc(&style);
    doc.AddNL(u"", 1, 0);
    doc.AddNL(u"cd", 0, -1);
    doc.AddNL(u"ef", 0, -1);
    doc.AddNL(u"gh", 2, 0);
    doc.MassSimpleConcateAll();
    ASSERT_EQ(doc.ItemCount(), 2);
    EXPECT_EQ(doc.GetItem(0)->StyleNo, 0);
    EXPECT_FALSE(doc.GetItem(0)->IsUnicode()); // agrees with the 8-bit text it now holds
    EXPECT_EQ(doc.GetItemTextW(0), u"cdef");
    style.TextStyles()[2].SetProtection({TRVProtectOption::rvprConcateProtect});
    doc.AddNL(u"ij", 2, -1);
    doc.MassSimpleConcateAll();
    EXPECT_EQ(Texts(doc), u"cdef|gh|ij");
}

TEST(DocumentTree, WalksNotesAndComparesPositions) {
    TRVRootData doc;
    doc.AddNL(u"a", 0, 0);
    doc.AddItemR({}, Make<TTestNoteItem>(doc, -1));
    doc.AddNL(u"b", 0, -1);
    TRVSubData& note = static_cast<TTestNoteItem*>(doc.GetItem(1))->Note;
    note.AddNL(u"n1", 0, 0);
    note.AddItem(u"", Make<TTestSeqItem>(note));
    String walked;
    doc.EnumItems([&](TCustomRVData& d, int i, bool&) { walked += d.GetItem(i)->IsText() ? d.GetItemTextW(i) : u"*"; });
    EXPECT_EQ(walked, u"a*n1*b");
    EXPECT_EQ(doc.FindItemOrContainer(0, note.GetItem(0)), 1);
    EXPECT_EQ(doc.FindPreviousSeq(2), note.GetItem(1)); // found inside the note
    EXPECT_EQ(note.GetSeqList(false)->Count(), 1);       // the note keeps its own list
    EXPECT_EQ(doc.GetSeqList(false), nullptr);
    EXPECT_EQ(TCustomRVData::ComparePositions(&doc, 0, &doc, 2), -1);
    EXPECT_EQ(TCustomRVData::ComparePositions(&doc, 2, &doc, 2), 0);
    TRVRootData other;
    EXPECT_THROW(TCustomRVData::ComparePositions(&doc, 0, &other, 0), ERaveDoveError);
}

} // namespace transfer_test
} // namespace brimlow::test
