// Numbering of sequence fields and notes, their number texts, and labels measured and drawn.
#include <gtest/gtest.h>

#include "TestItems.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVSeqItem.h"
#include "testing/RecordingCanvas.h"

namespace brimlow::test {
namespace seq_numbering_test {

TRVSeqItemInfo& AddSeq(TCustomRVData& doc, StringView name, bool reset = false, int startFrom = 0,
                       TRVSeqType type = TRVSeqType::rvseqDecimal) {
    auto seq = std::make_unique<TRVSeqItemInfo>(&doc, name, type, 0, startFrom, reset);
    // The reference is taken before the move, since the pointer is null afterwards. The document
    // owns the field from then on, so the reference is good for as long as the item stays in it.
    TRVSeqItemInfo& added = *seq;
    doc.AddItem(u"", std::move(seq));
    return added;
}

std::string Texts(const TCustomRVData& doc) {
    std::string r;
    // Items that are not labels, such as ordinary text, are passed over, so the result lists
    // number texts in document order.
    for (int i = 0; i < doc.ItemCount(); ++i)
        if (const auto* label = dynamic_cast<const TRVLabelItemInfo*>(doc.GetItem(i)))
            r += (r.empty() ? "" : " ") + Utf16ToUtf8(label->Text);
    return r;
}

TEST(SeqNumbering, FieldsCountPerNameWithoutCase) {
    TRVStyle style;
    TRVRootData doc(&style);
    for (int i = 0; i < 3; ++i) AddSeq(doc, u"Figure");
    AddSeq(doc, u"Figure", true, 10);
    AddSeq(doc, u"FIGURE");
    AddSeq(doc, u"Table");
    AddSeq(doc, u"figure");
    // The fourth field restarts at 10 and the next one, in capitals, continues with 11. The table
    // field has a counter of its own, so the last figure goes on with 12.
    EXPECT_EQ(Texts(doc), "1 2 3 10 11 1 12");

    // Inserted before the others, a field renumbers those after it; deleted, they count back.
    auto first = std::make_unique<TRVSeqItemInfo>(&doc, u"figure", TRVSeqType::rvseqDecimal, 0, 0, false);
    TRVRawByteString none;
    // Inserting straight into the item list does not number anything. AddSeqInList has to follow
    // with the same index, and it also renumbers the later fields of that name.
    doc.Items().InsertObject(0, none, std::move(first));
    doc.AddSeqInList(0);
    EXPECT_EQ(Texts(doc), "1 2 3 4 10 11 1 12");
    // This removes the new field and the first of the old ones. The two left before the restart
    // become 1 and 2, while 10, 11 and 12 stay, because the restart cuts them off from what comes
    // before.
    doc.DeleteItems(0, 2);
    EXPECT_EQ(Texts(doc), "1 2 10 11 1 12");
}

TEST(SeqNumbering, NumberTexts) {
    struct Case {
        TRVSeqType Type;
        int Counter;
        const char16_t* Format;
        const char16_t* Text;
    } cases[] = {
        {TRVSeqType::rvseqUpperAlpha, 28, u"", u"AB"},
        {TRVSeqType::rvseqLowerAlpha, 27, u"", u"aa"},
        {TRVSeqType::rvseqLowerRoman, 14, u"", u"xiv"},
        {TRVSeqType::rvseqUpperRoman, 0, u"", u"?"},
        {TRVSeqType::rvseqUpperRoman, 100001, u"", u"100001"},
        {TRVSeqType::rvseqDecimal, -3, u"", u"-3"},
        {TRVSeqType::rvseqDecimal, 3, u"(%s)", u"(3)"},
        {TRVSeqType::rvseqDecimal, 3, u"%0:s%%", u"3%"},
        {TRVSeqType::rvseqDecimal, 3, u"%d", u"3"},   // another placeholder: the number alone
        {TRVSeqType::rvseqDecimal, 3, u"%1:s", u"3"}, // no second argument
    };
    // The counter is handed in directly, so the texts are checked without a document or sheet.
    // Letters run as in 28 = 26 + 2, giving AB, and a value too large for Roman numerals falls
    // back to decimal.
    for (const Case& c : cases) {
        TRVSeqItemInfo seq(nullptr, u"", c.Type, 0, 0, false);
        seq.FormatString = c.Format;
        EXPECT_EQ(seq.GetDisplayString(nullptr, c.Counter), c.Text) << Utf16ToUtf8(c.Text);
    }
    EXPECT_EQ(TRVSeqItemInfo(nullptr, u"", TRVSeqType::rvseqDecimal, 0, 0, false).SeqName, u"zidoduvez");
}

TEST(SeqNumbering, CountersWrap) {
    TRVRootData doc;
    // The first field sits at the largest 32-bit value, so the next step must wrap to the
    // smallest. Signed overflow is undefined in C++, so a plain int addition would not guarantee
    // this.
    AddSeq(doc, u"n", true, 2147483647);
    AddSeq(doc, u"n");
    EXPECT_EQ(Texts(doc), "2147483647 -2147483648");
}

TEST(SeqNumbering, FootnotesAndEndnotesCountApart) {
    struct Case {
        TRVSeqType Foot, End;
        std::string Texts;
    } cases[] = {
        {TRVSeqType::rvseqDecimal, TRVSeqType::rvseqLowerRoman, "1 2 i"},
        {TRVSeqType::rvseqUpperAlpha, TRVSeqType::rvseqDecimal, "A B 1"},
    };
    for (const Case& c : cases) {
        TRVStyle style;
        style.SetFootnoteNumbering(c.Foot);
        style.SetEndnoteNumbering(c.End);
        TRVRootData doc(&style);
        // The number text is made with the numbering types of the sheet, which are set before any
        // note is added.
        doc.AddItem(u"", std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 0, false));
        doc.AddItem(u"", std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 0, false));
        doc.AddItem(u"", std::make_unique<TRVEndnoteItemInfo>(&doc, 0, 0, false));
        // The endnote comes third in the document and still gets the first number, because the two
        // kinds of notes keep separate counters.
        EXPECT_EQ(Texts(doc), c.Texts);
    }
    // Without a style sheet footnotes count in decimal and endnotes in lower roman.
    TRVRootData bare;
    bare.AddItem(u"", std::make_unique<TRVEndnoteItemInfo>(&bare, 0, 0, false));
    bare.AddItem(u"", std::make_unique<TRVEndnoteItemInfo>(&bare, 0, 0, false));
    EXPECT_EQ(Texts(bare), "i ii");
}

TEST(SeqNumbering, NoteReferenceFollowsItsNote) {
    TRVStyle style;
    TRVRootData doc(&style);
    doc.AddItem(u"", std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 0, false));
    auto note = std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 0, false);
    // Taken before the note is moved into the document. Only the pointer moves, the note stays
    // where it is, so this reference remains valid until the note is deleted.
    TRVNoteData& text = note->Document();
    doc.AddItem(u"", std::move(note));
    text.AddItemR({}, std::make_unique<TRVNoteReferenceItemInfo>(&text, 0));
    text.AddNL(u"see", 0, -1);
    const auto& ref = dynamic_cast<const TRVNoteReferenceItemInfo&>(*text.GetItem(0));
    EXPECT_EQ(ref.Text, u"2");
    // Deleting the first note makes the second one number 1. The reference inside its text follows
    // without a further call, so renumbering has to reach into the note documents.
    doc.DeleteItems(0, 1);
    EXPECT_EQ(ref.Text, u"1");
    EXPECT_EQ(ref.GetPrintedText(), u"1");
    // A field inside a note text counts in the note's own list, not among the document's.
    AddSeq(text, u"Figure");
    AddSeq(doc, u"Figure");
    // The note text holds the reference and the field, each showing 1, and the plain word is not a
    // label. The document holds the remaining note and its own field, again 1 each.
    EXPECT_EQ(Texts(text), "1 1");
    EXPECT_EQ(Texts(doc), "1 1");
    EXPECT_EQ(doc.GetSeqList(false)->Count(), 2);
}

TEST(SeqNumbering, NoteCopiesItsText) {
    TRVStyle style;
    TRVRootData doc(&style);
    TRVFootnoteItemInfo source(&doc, 0, 0, false);
    source.Document().AddNL(u"abc", 0, 0);
    TRVFootnoteItemInfo copy(&doc);
    copy.Assign(source);
    ASSERT_EQ(copy.Document().ItemCount(), 1);
    EXPECT_EQ(copy.Document().GetItemText(0), u"abc");
    TRVMemoryStream stream;
    ASSERT_TRUE(source.Document().SaveRVFToStream(stream, false, clNone, nullptr, nullptr));
    // This makes the copy differ from the saved text, so a count of one after the replacement
    // shows that the old contents were dropped and not added to.
    copy.Document().AddNL(u"more", 0, 0);
    ASSERT_TRUE(copy.ReplaceDocumentEd(&stream));
    EXPECT_EQ(copy.Document().ItemCount(), 1);
    // A null stream is allowed and leaves the note with no text at all.
    ASSERT_TRUE(copy.ReplaceDocumentEd(nullptr));
    EXPECT_EQ(copy.Document().ItemCount(), 0);
}

TEST(LabelItem, MeasuredWithItsMinimumWidthAndAligned) {
    // The recording canvas advances each character by the font size (10 points: 10 pixels).
    TRVStyle style;
    style.TextStyles()[0].SetSize(10);
    TRVRootData doc(&style);
    struct Case {
        TAlignment Alignment;
        double TextX;
    } cases[] = {{TAlignment::taLeftJustify, 0}, {TAlignment::taRightJustify, 60}, {TAlignment::taCenter, 30}};
    for (const Case& c : cases) {
        TRVLabelItemInfo label(&doc, 0, u"abcd");
        label.SetMinWidth(100);
        label.SetAlignment(c.Alignment);
        testing::TRecordingCanvas canvas;
        // Width and Height are the results of this measuring step, so it has to come before they
        // are read and passed to the drawing call.
        label.UpdateMe(canvas);
        EXPECT_EQ(label.Width(), 100);
        EXPECT_EQ(label.Height(), 20);
        label.DrawLabelText(canvas, style, 0, 0, label.Width(), label.Height(), label.Text, {});
        const auto texts = canvas.Of(testing::TRecordedCall::TextOut);
        ASSERT_EQ(texts.size(), 1u);
        // The text is 4 * 10 = 40 pixels wide in a label of 100, so 60 pixels are free: right
        // alignment starts at 60 and centring at 30.
        EXPECT_EQ(texts[0].X1, c.TextX);
    }
    TRVLabelItemInfo narrow(&doc, 0, u"abcd");
    testing::TRecordingCanvas canvas;
    narrow.UpdateMe(canvas);
    // With no minimum width set, the label is as wide as its four characters.
    EXPECT_EQ(narrow.Width(), 40);
}

TEST(LabelItem, SpreadsAWidthDifferenceOverItsCharacters) {
    struct Case {
        int D, N;
        std::vector<int> Changes;
    } cases[] = {
        {2, 4, {0, 1, 1, 0}}, {2, 3, {1, 1, 0}}, {7, 3, {2, 3, 2}},
        {-2, 4, {0, -1, -1, 0}}, {5, 5, {1, 1, 1, 1, 1}}, {3, 0, {}},
    };
    // Each character gets the whole quotient, and the remainder goes in single steps to a run in
    // the middle. For 7 over 3 the quotient is 2 with 1 left, hence 2, 3, 2. When the run cannot
    // be centred it starts earlier, as in 2 over 3. The changes add up to the difference, and no
    // characters give an empty list.
    for (const Case& c : cases) EXPECT_EQ(RVLabelAdvanceChanges(c.D, c.N), c.Changes) << c.D << " over " << c.N;
}

} // namespace seq_numbering_test
} // namespace brimlow::test
