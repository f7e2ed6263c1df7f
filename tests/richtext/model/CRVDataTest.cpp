/*
 * Checks how a document's item list grows and shrinks, and how a nested document gets its settings
 * from the root. The paragraph rules run as a table of cases: Fill lays down the earlier items,
 * one AddItemR call adds the new one, and its flags and paragraph number are compared. The other
 * tests cover tab conversion, deletion by range and by checkpoint, clearing, and settings passed
 * down to a note. Each test builds its own documents, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "TestItems.h"
#include "richtext/model/RVError.h"

namespace brimlow::test {
namespace crv_data_test {

// Builds a document from a short description: T<n> text in paragraph n, K a full-width item, M a marker.
void Fill(TCustomRVData& doc, const std::string& prior) {
    // A letter may be followed by one digit, which the inner step consumes; without it the
    // paragraph is 0. "K2M" adds a full-width item in paragraph 2 and a marker in paragraph 0.
    // Other letters add nothing.
    for (size_t i = 0; i < prior.size(); ++i) {
        const char kind = prior[i];
        const int para = i + 1 < prior.size() && isdigit(prior[i + 1]) ? prior[++i] - '0' : 0;
        if (kind == 'T') doc.AddNLR("x", 0, para);
        else if (kind == 'K') doc.AddItemR({}, Make<TTestBreakItem>(doc, para));
        else if (kind == 'M') doc.AddItemR({}, Make<TTestMarkerItem>(doc, para));
    }
}

struct AddCase {
    const char* Rule;
    const char* Prior;
    char Kind; // T text, K full-width
    // -1 asks to continue the last paragraph; 0 and up ask for a new paragraph with that number.
    int ParaNo;
    bool PresetBR;
    bool AllowNewPara;
    // Normally 1, but 2 when the document puts an empty text before the new item.
    int Added;
    // "S" means the item continues the same paragraph, "B" that it begins a new line inside it,
    // and an empty string that it starts a paragraph.
    const char* Flags;
    int ResultPara;
};

TEST(AddItemR, ParagraphRules) {
    const AddCase cases[] = {
        {"first item starts a paragraph", "", 'T', -1, false, true, 1, "", 0},
        {"-1 continues the last paragraph", "T3", 'T', -1, false, true, 1, "S", 3},
        {"-1 after a full-width item starts a paragraph in 0", "K2", 'T', -1, false, true, 1, "", 0},
        {"a paragraph number starts a paragraph", "T0", 'T', 1, false, true, 1, "", 1},
        {"a preset BR becomes a new line", "T0", 'T', 1, true, true, 1, "B", 1},
        {"no new paragraphs: a new line instead", "T0", 'T', 1, false, false, 1, "B", 1},
        {"no new paragraphs: the first item still starts one", "", 'T', 1, false, false, 1, "", 1},
        {"no new paragraphs: a full-width item takes no BR", "T0", 'K', 0, false, false, 1, "", 0},
        {"a preset BR on the first item is cleared", "", 'T', 0, true, true, 1, "", 0},
        {"a paragraph after a marker gets an empty text first", "M4", 'T', 0, false, true, 2, "", 0},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        TRVRootData doc;
        // The earlier items are added before the paragraph mode changes, so AllowNewPara affects
        // just the item under test.
        Fill(doc, c.Prior);
        doc.SetAddParagraphMode(c.AllowNewPara);
        const int before = doc.ItemCount();
        auto item = c.Kind == 'K' ? Make<TTestBreakItem>(doc, c.ParaNo) : Make<TRVTextItemInfo>(doc, c.ParaNo);
        if (c.PresetBR) item->ItemOptions.Include(TRVItemOption::rvioBR);
        doc.AddItemR("y", std::move(item));
        ASSERT_EQ(doc.ItemCount() - before, c.Added);
        const TCustomRVItemInfo* last = doc.GetItem(doc.ItemCount() - 1);
        EXPECT_EQ(Flags(*last), c.Flags);
        EXPECT_EQ(last->ParaNo, c.ResultPara);
        // After "M4" the marker would stand alone in its paragraph. The filler continues paragraph
        // 4, and the new item then starts paragraph 0.
        if (c.Added == 2) {
            const TCustomRVItemInfo* filler = doc.GetItem(before);
            EXPECT_EQ(Flags(*filler), "S");
            EXPECT_EQ(filler->ParaNo, 4);
            EXPECT_EQ(filler->StyleNo, 0);
            EXPECT_TRUE(filler->ItemText.empty());
        }
    }
}

TEST(AddItemR, AddNLATagWithDefaultStyleStartsParagraphInLastParaNo) {
    TRVRootData doc;
    doc.AddNLR("a", 0, 3);
    // Here -1 as the paragraph takes number 3 from the last item but still starts a new paragraph,
    // unlike -1 given to AddItemR, which continues it.
    doc.AddNLATag("b", -1, -1, 0);
    EXPECT_EQ(doc.GetItem(1)->StyleNo, rvsDefStyle);
    EXPECT_EQ(doc.GetItem(1)->ParaNo, 3);
    EXPECT_TRUE(doc.IsParaStart(1));
}

TEST(AddItemR, TabsBecomeSpacesOfTheStyleSheet) {
    TRVStyle style;
    TRVRootData doc(&style);
    // Style 0 is made non-Unicode so that the text takes the 8-bit path; style 1 below covers the
    // UTF-16 one.
    style.TextStyles()[0].SetUnicode(false);
    style.SetSpacesInTab(4);
    doc.AddNL(u"a\tb", 0, 0);
    EXPECT_EQ(doc.GetItemTextR(0), "a    b");
    // With zero spaces the tab disappears, so "a" and "b" end up side by side.
    style.SetSpacesInTab(0);
    doc.AddNL(u"a\tb", 0, 0);
    EXPECT_EQ(doc.GetItemTextR(1), "ab");
    doc.AddNL(u"c\td", 1, 0); // a Unicode style: UTF-16 tabs
    EXPECT_EQ(doc.GetItemTextW(2), u"cd");
    EXPECT_TRUE(doc.GetItem(2)->IsUnicode());
    TRVRootData bare; // no style sheet: 8 spaces
    bare.AddNLR("\t", 0, 0);
    EXPECT_EQ(bare.GetItemTextR(0), "        ");
}

TEST(DeleteItems, CutsToExistingItemsAndChecksTheStart) {
    TRVRootData doc;
    for (int i = 0; i < 8; ++i) doc.AddNLR(std::string(1, char('a' + i)), 0, 0);
    // A start equal to the item count is accepted and deletes nothing.
    doc.DeleteItems(8, 1);
    EXPECT_EQ(doc.ItemCount(), 8);
    // The count is cut to what exists: from item 5 of 8, just 5, 6 and 7 go, and "e" becomes the
    // last.
    doc.DeleteItems(5, 10);
    ASSERT_EQ(doc.ItemCount(), 5);
    EXPECT_EQ(doc.GetItemTextR(4), "e");
    EXPECT_THROW(doc.DeleteItems(-1, 2), EListError);
    EXPECT_THROW(doc.GetItem(5), EListError);
}

TEST(DeleteSection, DeletesUpToTheNextNamedCheckpoint) {
    TRVRootData doc;
    for (const char* t : {"a", "b", "c", "d", "e"}) doc.AddNLR(t, 0, 0);
    doc.SetCheckpointInfo(1, 0, u"one", false);
    doc.SetCheckpointInfo(2, 0, u"", false);
    doc.SetCheckpointInfo(3, 0, u"two", false);
    // This checkpoint belongs to no item yet, so deleting its section finds no items to remove.
    doc.AddNamedCheckpointExTag(u"pending", false, 0);
    doc.DeleteSection(u"pending");
    EXPECT_EQ(doc.ItemCount(), 5);
    // The section starts at item 1 and passes the unnamed checkpoint on item 2, stopping before
    // "two" on item 3. "b" and "c" go, leaving "a", "d" and "e".
    doc.DeleteSection(u"one");
    ASSERT_EQ(doc.ItemCount(), 3);
    EXPECT_EQ(doc.GetItemTextR(1), "d");
    EXPECT_EQ(doc.CPCount(), 2); // "two" and the pending one
}

TEST(Clear, KeepsTheCallersClearingFlag) {
    TRVRootData doc;
    doc.AddNLR("a", 0, 0);
    // The caller sets the flag itself, and Clear must not remove a flag it found already set. In
    // the second half Clear starts without it and must leave it off.
    doc.State.Include(TRVState::rvstClearing);
    doc.Clear();
    EXPECT_TRUE(doc.State.Contains(TRVState::rvstClearing));
    doc.State.Exclude(TRVState::rvstClearing);
    doc.AddNLR("a", 0, 0);
    doc.AddNamedCheckpointExTag(u"p", false, 0);
    doc.Clear();
    EXPECT_FALSE(doc.State.Contains(TRVState::rvstClearing));
    EXPECT_EQ(doc.ItemCount(), 0);
    // The pending checkpoint is dropped as well, though it was never attached to an item.
    EXPECT_EQ(doc.CPCount(), 0);
    EXPECT_EQ(doc.FirstParaListNo, -1);
}

TEST(RootData, AnswersForwardedSettingsForTheWholeTree) {
    TRVStyle style;
    TRVRootData root(&style);
    root.SetOptions(root.GetOptions() | TRVOption::rvoTagsArePChars);
    root.AddItemR({}, Make<TTestNoteItem>(root));
    TRVSubData& note = static_cast<TTestNoteItem*>(root.GetItem(0))->Note;
    EXPECT_EQ(note.GetRootData(), &root);
    EXPECT_EQ(note.GetRVStyle(), &style);
    EXPECT_TRUE(note.GetOptions().Contains(TRVOption::rvoTagsArePChars));
    EXPECT_TRUE(note.GetRVFOptions().Contains(TRVFOption::rvfoSaveBinary));
    EXPECT_EQ(note.GetDelimiters(), root.GetDelimiters());
    // Comparing the whole set catches a flag gained or lost, which a test for single flags would
    // miss.
    EXPECT_EQ(note.GetFlags().toBits(), 2084);
    EXPECT_TRUE(root.GetFlags().Contains(TRVFlag::rvflRoot));
    // Asking with false does not create a list. With true the note gets a list separate from the
    // root's, unlike the settings above, which match the root's.
    EXPECT_EQ(note.GetSeqList(false), nullptr);
    EXPECT_NE(note.GetSeqList(true), root.GetSeqList(true));
}

} // namespace crv_data_test
} // namespace brimlow::test
