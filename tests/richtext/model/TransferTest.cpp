/*
 * Moves and copies items between documents, joins neighbouring texts, walks a document with a note
 * in it and puts list markers into paragraphs, checking what becomes of checkpoints, tags,
 * sequence lists and marker lists. Texts and Paragraphs flatten a document into one string, so one
 * comparison covers the items and their borders. Item numbers in a test refer to the state its
 * earlier steps left: a marker put in at 0 moves the later items up by one. Text added with
 * paragraph number -1 continues the current paragraph, while 0 or more starts a new one in that
 * style.
 */
#include <gtest/gtest.h>

#include "TestItems.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVTable.h"

namespace brimlow::test {
namespace transfer_test {

// The separator shows where items end, so a join can be told from neighbours: "ab|cd" is two
// items, "abcd" one.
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
    // No item follows it, so this checkpoint stays pending in victim, as "mine" does in doc.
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
    // "mine", "cp" and the pending "vp": a pending checkpoint counts too.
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
    // Uses up "vp", which goes to this item, so the next call makes a new pending checkpoint named
    // "mine".
    doc.AddNL(u"b", 0, 0);
    doc.AddNamedCheckpointExTag(u"mine", false, 0);
    victim.AddNamedCheckpointExTag(u"vp2", false, 0);
    doc.DrainFrom(&victim); // no items: "mine" is still pending and victim's is freed
    EXPECT_EQ(doc.GetItemCheckpoint(1)->Name, u"vp");
    EXPECT_EQ(doc.NotAddedCP()->Name, u"mine");
    // "vp" on item 1 and the pending "mine"; "vp2" must not be counted.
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
    // The refusal must come before anything is moved.
    EXPECT_EQ(victim.ItemCount(), 1);
    EXPECT_THROW(doc.AppendFrom(victim), ERaveDoveError);
}

// Moved sequence fields leave the source's list and join this document's after its own, in order.
TEST(DrainFrom, MovedSequenceFieldsChangeLists) {
    TRVRootData doc, victim;
    doc.AddItem(u"", Make<TTestSeqItem>(doc));
    victim.AddItem(u"", Make<TTestSeqItem>(victim));
    victim.AddItem(u"", Make<TTestSeqItem>(victim));
    ASSERT_EQ(victim.GetSeqList(false)->Count(), 2);
    doc.DrainFrom(&victim);
    // GetSeqList(false) answers null where no list exists, so this shows that the list went away
    // with its last field.
    EXPECT_EQ(victim.GetSeqList(false), nullptr);
    ASSERT_EQ(doc.ItemCount(), 3);
    const TRVSeqList* list = doc.GetSeqList(false);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3);
    // Compares addresses: the very items that were moved are in the list, doc's own at 0 and
    // victim's at 1 and 2.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->Items(i), doc.GetItem(i));
    doc.DeleteItems(0, 3); // they leave the list as they are freed
    EXPECT_EQ(doc.GetSeqList(false), nullptr);
}

TEST(AppendFrom, CopiesItemsTagsCheckpointsAndSequenceFields) {
    TRVRootData doc, source;
    source.SetOptions(source.GetOptions() | TRVOption::rvoTagsArePChars);
    // Both sides need the option, or AppendFrom would refuse the source for its other tag kind.
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.AddItem(u"", Make<TTestSeqItem>(doc));
    source.AddNLTag(u"a", 0, 0, TRVTag::FromString(u"link"));
    source.AddItem(u"", Make<TTestSeqItem>(source));
    source.SetCheckpointInfo(0, 0, u"here", false);
    doc.AppendFrom(source);
    EXPECT_EQ(source.ItemCount(), 2);
    ASSERT_EQ(doc.ItemCount(), 3);
    EXPECT_EQ(doc.GetItemTag(1).AsString(), u"link");
    // Different addresses show that the tag's text was copied, not shared, so either document can
    // let go of its tag alone.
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
        // The last row gives "ab", although the second item is in style 1: an empty text has no
        // characters whose look the join could change.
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
    // "" in style 1 joins "cd" and takes over style 0, then "ef" joins to give "cdef"; "gh" starts
    // a paragraph and stays apart, which leaves two items.
    doc.MassSimpleConcateAll();
    ASSERT_EQ(doc.ItemCount(), 2);
    EXPECT_EQ(doc.GetItem(0)->StyleNo, 0);
    EXPECT_FALSE(doc.GetItem(0)->IsUnicode()); // agrees with the 8-bit text it now holds
    EXPECT_EQ(doc.GetItemTextW(0), u"cdef");
    style.TextStyles()[2].SetProtection({TRVProtectOption::rvprConcateProtect});
    doc.AddNL(u"ij", 2, -1);
    // "gh" and "ij" share style 2 and a line, so without the protection this pass would give
    // "ghij".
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
    // Item numbers are relative to the document passed as d, so the text must be read from d and
    // not from doc. Both the note item and the field inside the note are written as "*".
    doc.EnumItems([&](TCustomRVData& d, int i, bool&) { walked += d.GetItem(i)->IsText() ? d.GetItemTextW(i) : u"*"; });
    EXPECT_EQ(walked, u"a*n1*b");
    // An item inside a note is answered as the item of doc that holds it.
    EXPECT_EQ(doc.FindItemOrContainer(0, note.GetItem(0)), 1);
    EXPECT_EQ(doc.FindPreviousSeq(2), note.GetItem(1)); // found inside the note
    EXPECT_EQ(note.GetSeqList(false)->Count(), 1);       // the note keeps its own list
    EXPECT_EQ(doc.GetSeqList(false), nullptr);
    EXPECT_EQ(TCustomRVData::ComparePositions(&doc, 0, &doc, 2), -1);
    EXPECT_EQ(TCustomRVData::ComparePositions(&doc, 2, &doc, 2), 0);
    TRVRootData other;
    EXPECT_THROW(TCustomRVData::ComparePositions(&doc, 0, &other, 0), ERaveDoveError);
}

// List markers through the document: "M<list>.<level>" for a marker, the text of other items, "/" before
// each item that starts a paragraph (but the first), then each item's paragraph style.
std::string Paragraphs(TCustomRVData& doc) {
    // One digit per item goes to paras, so the string reads clearly for styles 0 to 9. "M4.1ab/T/c
    // 11102" is a marker, "a" and "b" in style 1, a table in style 0 and "c" in style 2.
    std::string s, paras;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo* item = doc.GetItem(i);
        if (i && doc.IsParaStart(i)) s += "/";
        if (const auto* m = dynamic_cast<const TRVMarkerItemInfo*>(item))
            s += "M" + std::to_string(m->ListNo) + "." + std::to_string(m->Level);
        else if (item->StyleNo == rvsnTable)
            s += "T";
        else
            for (char16_t c : doc.GetItemTextW(i)) s += static_cast<char>(c);
        paras += std::to_string(item->ParaNo);
    }
    return s + " " + paras;
}

TEST(ListMarkers, SetListMarkerInfoPutsChangesOrAppendsAndRefusesTables) {
    TRVRootData doc;
    doc.AddNL(u"a", 0, 1);
    doc.AddNL(u"b", 0, -1);
    doc.AddItemR({}, std::make_unique<TRVTableItemInfo>(1, 1, &doc));
    doc.AddNL(u"c", 0, 2);
    doc.SetPageBreakBefore(3, true);

    // Inside a paragraph of text: the marker goes before its first item and takes its paragraph style.
    EXPECT_EQ(doc.SetListMarkerInfo(1, 4, 1, 3, 0, true), 0);
    // The marker took style 1 from "a", not the 0 that was passed, and pushed the items up by one:
    // "b" is now 2, the table 3 and "c" 4.
    EXPECT_EQ(Paragraphs(doc), "M4.1ab/T/c 11102");
    ASSERT_NE(doc.GetMarkers(false), nullptr);
    EXPECT_EQ(doc.GetMarkers(false)->Count(), 1);
    // A paragraph that starts with a marker: only the marker changes.
    EXPECT_EQ(doc.SetListMarkerInfo(2, 5, 0, 7, 0, false), 0);
    EXPECT_EQ(Paragraphs(doc), "M5.0ab/T/c 11102");
    // A table's paragraph takes none.
    EXPECT_EQ(doc.SetListMarkerInfo(3, 4, 0, 1, 0, false), -1);
    EXPECT_EQ(doc.ItemCount(), 5);
    // The page break before the paragraph stays before it (now before its marker).
    EXPECT_EQ(doc.SetListMarkerInfo(4, 4, 2, 1, 0, false), 4);
    EXPECT_TRUE(doc.GetPageBreakBefore(4));
    EXPECT_FALSE(doc.GetPageBreakBefore(5));
    EXPECT_EQ(Paragraphs(doc), "M5.0ab/T/M4.2c 111022");
    // Beyond the end: appended in the last paragraph style (or the one given); text added with -1
    // continues its paragraph.
    EXPECT_EQ(doc.SetListMarkerInfo(99, 6, 0, 1, -1, false), 6);
    doc.AddNL(u"d", 0, -1);
    EXPECT_EQ(doc.SetListMarkerInfo(-1, 6, 1, 1, 3, false), 8);
    doc.AddNL(u"e", 0, -1);
    // Marker 6 was given -1 and took style 2 from "c"; marker 8 was given 3. "d" and "e" follow
    // their markers' styles.
    EXPECT_EQ(Paragraphs(doc), "M5.0ab/T/M4.2c/M6.0d/M6.1e 1110222233");
    // Lists 5, 4, 6 and 6: the second call changed the first marker and added none, and the
    // table's call added none.
    EXPECT_EQ(doc.GetMarkers(false)->Count(), 4);
}

TEST(ListMarkers, GetListMarkerInfoReadsTheParagraphsMarker) {
    TRVRootData doc;
    doc.AddNL(u"plain", 0, 0);
    doc.SetListMarkerInfo(99, 3, 2, 5, 0, true);
    doc.AddNL(u"x", 0, -1);
    doc.AddNL(u"y", 0, -1);
    // A value that no marker here has, so a write by the failing call would show.
    int listNo = -7, level = -7, startFrom = -7;
    bool reset = false;
    EXPECT_EQ(doc.GetListMarkerInfo(0, listNo, level, startFrom, reset), -1);
    EXPECT_EQ(listNo, -7); // untouched
    EXPECT_EQ(doc.GetListMarkerInfo(3, listNo, level, startFrom, reset), 1);
    EXPECT_EQ(listNo, 3);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(startFrom, 5);
    EXPECT_TRUE(reset);
    // Removing it makes the next item start the paragraph.
    doc.RemoveListMarker(2);
    // "x" is now item 1 and "y" item 2, and asking at "y" finds no marker.
    EXPECT_EQ(doc.GetListMarkerInfo(2, listNo, level, startFrom, reset), -1);
    EXPECT_EQ(Paragraphs(doc), "plain/xy 000");
}

TEST(ListMarkers, FindTheLastEntryOfNamesOrListsFromAnIndexOn) {
    TRVRootData doc;
    int listNo = 0, level = 0, startFrom = 0;
    bool reset = false;
    EXPECT_EQ(doc.FindLastSeqInNames(0, std::vector<String>{u"a"}), -1) << "no list";
    EXPECT_EQ(doc.FindLastMarkerInLists(0, std::vector<int>{0}), -1) << "no list";
    for (const char16_t* name : {u"fig", u"Tab", u"fig", u"eq"})
        doc.AddItem(u"", std::make_unique<TRVSeqItemInfo>(&doc, name, TRVSeqType::rvseqDecimal, 0, 1, false));
    for (int list : {2, 5, 2, 7}) {
        doc.SetListMarkerInfo(99, list, 0, 1, 0, false);
        doc.AddNL(u"m", 0, -1);
    }
    ASSERT_EQ(doc.GetSeqList(false)->Count(), 4);
    ASSERT_EQ(doc.GetMarkers(false)->Count(), 4);
    ASSERT_EQ(doc.GetListMarkerInfo(doc.ItemCount() - 1, listNo, level, startFrom, reset), doc.ItemCount() - 2);
    // Seq and Marker are positions in the sequence list (fig, Tab, fig, eq) and in the marker list
    // (2, 5, 2, 7), not item numbers. Searching "fig" from 0 gives 2, the last match, and not 0.
    struct Case {
        int Start;
        std::vector<String> Names;
        int Seq;
        std::vector<int> Lists;
        int Marker;
    };
    const Case cases[] = {
        {0, {u"fig"}, 2, {2}, 2},
        {0, {u"TAB", u"zzz"}, 1, {5, 9}, 1},  // names compare without case
        {2, {u"tab"}, -1, {5}, -1},           // none at or after the start
        {-3, {u"eq", u"fig"}, 3, {2, 7}, 3},  // a negative start searches the whole list
        {4, {u"eq"}, -1, {7}, -1},            // a start beyond the list
        {0, {}, -1, {}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.FindLastSeqInNames(c.Start, c.Names), c.Seq) << c.Start;
        EXPECT_EQ(doc.FindLastMarkerInLists(c.Start, c.Lists), c.Marker) << c.Start;
    }
}

} // namespace transfer_test
} // namespace brimlow::test
