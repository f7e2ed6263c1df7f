// RVF records of bullets, hotspots, controls, labels, sequence fields, notes and note references,
// written by hand from their record forms, and the damaged or hostile records of those kinds.
#include <gtest/gtest.h>

#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVSeqItem.h"
#include "testing/FakeControlAndImageList.h"
#include "tests/richtext/formats/RVFTestSupport.h"

namespace brimlow::test {
using namespace brimlow::testing;
namespace rvf_inline_kinds_test {

// Starts a stream and is kept apart from the records so that tests can put it before any of them.
// FootnoteTextNestedInBothForms also uses its size to cut it off the second copy of a saved
// document.
const std::string kVersion = "-8 1 3 1\r\n";
// Unicode text "x" in text style 0 starting paragraph 0, in text and in binary RVF.
const std::string kTextX = "0 1 0 8 3 0\r\n7800\r\n";
// The text data is raw two-byte units, low byte first: 78 00 is "x", and 29 20 is U+2029, the
// paragraph separator that ends the data in place of CR LF.
const std::string kBinaryX = "0 1 0 8 0 0\r\n" + Bytes({'x', 0, 0x29, 0x20});

// Four bytes, low byte first, as the counts before binary blocks are stored: 300 gives 2C 01 00
// 00.
std::string LE32(size_t v) { return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }
// Two upper case digits per byte, high half first, so 0x2A gives "2A". The case matters because
// saved records are compared character by character. The loop variable is unsigned because a
// signed char from 0x80 up would give a negative index.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) h += {digits[c >> 4], digits[c & 15]};
    return h;
}

// A document that answers the test image list and knows the test control class.
struct InlineDoc : RVFDoc {
    // Connects the image list that records name as 7. A record that names list 8 gets no answer,
    // which the bullet test uses to have an item dropped.
    explicit InlineDoc(TRVFOptions options = {}) : RVFDoc(options) { AnswerTestImageList(Doc); }
    TTestControlRegistration Controls;
};

// The dynamic_cast also accepts classes derived from T. The reference points at the item inside
// the document, so finish with it before loading that document again.
template <typename T>
const T& ItemAs(const RVFDoc& d, int itemNo) {
    const auto* item = dynamic_cast<const T*>(d.Doc.GetItem(itemNo));
    EXPECT_NE(item, nullptr) << "item " << itemNo << " is of another kind";
    return *item;
}

TEST(RVFInlineKinds, BulletAndHotspotTails) {
    InlineDoc d;
    d.Doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&d.Doc, 2, &TestImageList(), TRVVAlign::rvvaBaseline));
    auto hot = std::make_unique<TRVHotspotItemInfo>(&d.Doc, 2, 1, &TestImageList(), TRVVAlign::rvvaBaseline);
    // A paragraph number of -1 keeps the hotspot in the bullet's paragraph, and it is the third
    // number of the hotspot's record below.
    hot->ParaNo = -1;
    hot->Alt = u"go";
    hot->NoHTMLImageSize = true;
    d.Doc.AddItemR({}, std::move(hot));
    // The second number of a record counts its data lines. The bullet has one, the empty name; the
    // hotspot has three, the empty name and the two properties. The tail "7 2 1" is image list 7,
    // image 2 and hot image 1, while a bullet's tail stops after the image.
    const std::string expected = kVersion + "-6 1 0 0 0 0 7 2\r\n\r\n"
                                            "-4 3 -1 1 0 0 7 2 1\r\n\r\nnohtmlsize=1\r\nalt=go\r\n";
    ASSERT_EQ(d.Save(), expected);

    InlineDoc e;
    ASSERT_TRUE(e.Load(expected));
    ASSERT_EQ(e.Doc.ItemCount(), 2);
    // Compares addresses: the item must use the very list that the document was given for number
    // 7, not a copy.
    EXPECT_EQ(ItemAs<TRVBulletItemInfo>(e, 0).ImageList, &TestImageList());
    const auto& h = ItemAs<TRVHotspotItemInfo>(e, 1);
    EXPECT_EQ(h.ImageIndex, 2);
    EXPECT_EQ(h.HotImageIndex, 1);
    EXPECT_EQ(h.Alt, u"go");
    EXPECT_TRUE(h.NoHTMLImageSize);
    EXPECT_EQ(e.Save(), expected);

    // A hotspot tail without a hot image shows the same image hot.
    ASSERT_TRUE(e.Load(kVersion + "-4 1 0 0 0 0 7 2\r\n\r\n"));
    EXPECT_EQ(ItemAs<TRVHotspotItemInfo>(e, 0).HotImageIndex, 2);
    // Without the image list the item is dropped.
    ASSERT_TRUE(e.Load(kVersion + "-6 1 0 0 0 0 8 0\r\n\r\n" + kTextX));
    // The load succeeds all the same, and the one item left is the text from the record behind the
    // dropped bullet.
    EXPECT_EQ(e.Doc.ItemCount(), 1);
}

// Index 2 is accepted by the test above and 3 is refused here, so both 3 and -1 lie just outside
// the list. Without rvfoConvLargeImageIdxToZero such an index fails the load; with it the index
// becomes 0. The warning is expected both ways. The hotspot cases have a valid image 0 and a bad
// hot image, so the second index is checked on its own.
TEST(RVFInlineKinds, ImageIndexOutsideTheList) {
    struct Case {
        const char* Tail;
        bool ToZero;
        bool Loads;
    } cases[] = {
        {"-6 1 0 0 0 0 7 3", false, false},   {"-6 1 0 0 0 0 7 3", true, true},
        {"-6 1 0 0 0 0 7 -1", false, false},  {"-6 1 0 0 0 0 7 -1", true, true},
        {"-4 1 0 0 0 0 7 0 3", false, false}, {"-4 1 0 0 0 0 7 0 -1", true, true},
    };
    for (const Case& c : cases) {
        InlineDoc d;
        if (c.ToZero) d.Doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoConvLargeImageIdxToZero});
        EXPECT_EQ(d.Load(kVersion + c.Tail + "\r\n\r\n"), c.Loads) << c.Tail;
        EXPECT_TRUE(d.Warnings().Contains(TRVFWarning::rvfwConvLargeImageIdx)) << c.Tail;
        if (c.Loads) {
            // The last case is a hotspot, read here through the bullet class that it derives from.
            const auto& b = ItemAs<TRVBulletItemInfo>(d, 0);
            EXPECT_EQ(b.ImageIndex, 0) << c.Tail;
            // Asks for the image shown in the hot state, which is where a hot index left at -1
            // would show up.
            EXPECT_EQ(b.GetActualImageIndex(true), 0) << c.Tail;
        }
    }
}

// TTestControl 80 x 20 captioned "Go" as a root component.
const std::string kControlStream = "TPF0\x0CTTestControl" + Bytes({0}) + "\x05Width\x02\x50" + "\x06Height\x02\x14" +
                                   "\x07" "Caption\x06\x02Go" + Bytes({0, 0});

// Builds as an object what kControlStream holds as bytes: 0x50 is Width 80, 0x14 is Height 20.
// Saving this control with its body must give exactly that stream, so change the two together.
std::unique_ptr<TRVControlItemInfo> GoButton(TCustomRVData& doc) {
    auto control = std::make_unique<TTestControl>();
    control->Width = 80;
    control->Height = 20;
    control->Caption = u"Go";
    return std::make_unique<TRVControlItemInfo>(&doc, std::move(control), TRVVAlign::rvvaBaseline);
}

// Three ways to store one control, told apart by the fifth number of the record: 0 for a body in
// hexadecimal, 2 for a body as a sized block, 1 for the name alone. With a body there are four
// data lines (name, class, property, body). By name there are two, since the class and the body
// are left out.
TEST(RVFInlineKinds, ControlWithBodyAndByName) {
    const std::string text = kVersion + "-5 4 0 0 0 0 0\r\nbtn\r\nTTestControl\r\nresizable=1\r\n" +
                             Hex(kControlStream) + "\r\n";
    const std::string binary = kVersion + "-5 4 0 0 2 0 0\r\nbtn\r\nTTestControl\r\nresizable=1\r\n" +
                               LE32(kControlStream.size()) + kControlStream;
    const std::string byName = kVersion + "-5 2 0 0 1 0 0\r\nbtn\r\nresizable=1\r\n";
    struct Case {
        TRVFOptions Options;
        // A reference to one of the strings above, which therefore have to outlive the array of
        // cases.
        const std::string& Expected;
    } cases[] = {{TRVFOptions{TRVFOption::rvfoSaveControlsBody}, text},
                 {TRVFOptions{TRVFOption::rvfoSaveControlsBody, TRVFOption::rvfoSaveBinary}, binary},
                 {TRVFOptions{}, byName}};
    for (const Case& c : cases) {
        InlineDoc d(c.Options);
        auto item = GoButton(d.Doc);
        item->FResizable = true;
        d.Doc.AddItemR("btn", std::move(item));
        ASSERT_EQ(d.Save(), c.Expected);

        InlineDoc e(c.Options);
        TTestControl* supplied = nullptr;
        // Set in all three cases, although only the record without a body should take its control
        // from here. That way a body wrongly passed over would show in the comparison with the
        // supplied control below.
        e.Doc.OnRVFControlNeeded = [&](StringView name, const TRVTag&) -> std::unique_ptr<TControl> {
            EXPECT_EQ(name, u"btn");
            auto control = std::make_unique<TTestControl>();
            control->Width = 80;
            control->Height = 20;
            control->Caption = u"Go";
            // Ownership goes to the caller on return, so the plain pointer is kept just to
            // recognise the control later.
            supplied = control.get();
            return control;
        };
        ASSERT_TRUE(e.Load(c.Expected));
        const auto& read = ItemAs<TRVControlItemInfo>(e, 0);
        ASSERT_NE(read.Control, nullptr);
        const auto& control = dynamic_cast<const TTestControl&>(*read.Control);
        EXPECT_EQ(control.Caption, u"Go");
        EXPECT_EQ(control.Width, 80);
        EXPECT_TRUE(read.FResizable);
        // Equal only for the empty options, which save by name: the item then holds the very
        // control the handler returned. With a body the control is made from the stream and has to
        // be another object.
        EXPECT_EQ(read.Control.get() == supplied, c.Options.Empty());
        EXPECT_EQ(e.Save(), c.Expected);
    }
}

// The control test stream with another root class name (a short string of up to 255 bytes).
std::string StreamOfClass(std::string_view className) {
    std::string stream = kControlStream;
    // Position 4 is just behind the signature TPF0. The 13 bytes replaced are the length byte 0x0C
    // and the 12 letters of TTestControl; the new name brings its own length byte, 0x0A for
    // "TRVTableSW".
    stream.replace(4, 13, std::string(1, static_cast<char>(className.size())) + std::string(className));
    return stream;
}

// The class line and the class inside the stream are separate arguments, so a test can make them
// disagree. The text record at the end shows whether reading went on at the right place after the
// control.
std::string ControlRecord(std::string_view classLine, std::string_view stream) {
    return kVersion + "-5 3 0 0 0 0 0\r\n\r\n" + std::string(classLine) + "\r\n" + Hex(stream) + "\r\n" + kTextX;
}

TEST(RVFInlineKinds, ControlsOfClassesThatAreNoControls) {
    // A class the class line does not name is made from the stream when it is a control class.
    InlineDoc fromStream;
    ASSERT_TRUE(fromStream.Load(ControlRecord("TNoSuchControl", kControlStream)));
    EXPECT_EQ(ItemAs<TRVControlItemInfo>(fromStream, 0).Control->ClassName(), std::string("TTestControl"));

    // Components of other uses (tables, anything registered as a component but not as a control) are
    // never made from a document, by the class line or by the stream.
    RegisterComponentClass("TTestPlainComponent",
                           []() -> std::unique_ptr<TRVComponent> { return std::make_unique<TTestControl>(); });
    // Each name stands in both the class line and the stream, so neither can lead to a usable
    // class. The factory of TTestPlainComponent does return a control, so its refusal has to come
    // from how the class was registered, not from what the factory makes.
    for (std::string_view name : {"TRVTableSW", "TTestPlainComponent", "TUnknown"}) {
        const std::string record = ControlRecord(name, StreamOfClass(name));
        InlineDoc ignoring;
        ignoring.Doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoIgnoreUnknownCtrls});
        EXPECT_TRUE(ignoring.Load(record)) << name;
        EXPECT_TRUE(ignoring.Warnings().Contains(TRVFWarning::rvfwUnknownCtrls)) << name;
        ASSERT_EQ(ignoring.Doc.ItemCount(), 1) << name; // the control item is dropped
        EXPECT_TRUE(ignoring.Doc.GetItem(0)->IsText()) << name;
        // The same record without the option: the warning is still set, but the unknown class now
        // ends the load.
        InlineDoc failing;
        EXPECT_FALSE(failing.Load(record)) << name;
        EXPECT_TRUE(failing.Warnings().Contains(TRVFWarning::rvfwUnknownCtrls)) << name;
    }
}

TEST(RVFInlineKinds, ControlStreamPropertiesTheControlLacks) {
    std::string stream = kControlStream;
    // The stream ends with two zero bytes, which close the property list and the list of children.
    // Inserting before them makes Color = 7 one more property after Caption. The literal is split
    // after \x05 because the C of "Color" is itself a hexadecimal digit and would be taken into
    // the escape.
    stream.insert(stream.size() - 2, std::string("\x05" "Color\x02\x07", 8));
    const std::string record = kVersion + "-5 3 0 0 0 0 0\r\n\r\nTTestControl\r\n" + Hex(stream) + "\r\n";
    InlineDoc failing;
    EXPECT_FALSE(failing.Load(record));
    InlineDoc ignoring;
    ignoring.Doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoIgnoreUnknownCtrlProperties});
    ASSERT_TRUE(ignoring.Load(record));
    EXPECT_TRUE(ignoring.Warnings().Contains(TRVFWarning::rvfwUnknownCtrlProperties));
    // The properties the control does have are kept when an unknown one is passed over.
    EXPECT_EQ(dynamic_cast<const TTestControl&>(*ItemAs<TRVControlItemInfo>(ignoring, 0).Control).Caption, u"Go");
}

TEST(RVFInlineKinds, LabelWithEveryDataLine) {
    RVFDoc d;
    d.Style.TextStyles().Add();
    // A line break inside the text would end its data line early, so the record holds the bytes 1
    // and 2 in its place and reading has to turn them back.
    auto label = std::make_unique<TRVLabelItemInfo>(&d.Doc, 1, u"a\r\nb");
    label->VAlign = TRVVAlign::rvvaMiddle;
    label->SetMinWidth(100);
    label->SetAlignment(TAlignment::taCenter);
    label->ProtectTextStyleNo = true;
    label->RemoveInternalLeading = true;
    d.Doc.AddItemR("lbl", std::move(label));
    // The data lines are the text, text style 1, width 100, alignment 2 for taCenter, the
    // protection word, the item's name and the extra property, seven in all. The last number of
    // the record's first line is the vertical alignment, 1 for rvvaMiddle.
    const std::string expected =
        kVersion + "-200 7 0 0 0 0 1\r\na\x01\x02" "b\r\n1\r\n100\r\n2\r\nprotect\r\nlbl\r\nremoveinternalleading=1\r\n";
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e;
    e.Style.TextStyles().Add();
    ASSERT_TRUE(e.Load(expected));
    const auto& l = ItemAs<TRVLabelItemInfo>(e, 0);
    EXPECT_EQ(l.Text, u"a\r\nb");
    EXPECT_EQ(l.GetTextStyleNo(), 1);
    EXPECT_EQ(l.MinWidth(), 100);
    EXPECT_EQ(l.Alignment(), TAlignment::taCenter);
    EXPECT_TRUE(l.ProtectTextStyleNo);
    EXPECT_TRUE(l.RemoveInternalLeading);
    EXPECT_EQ(l.VAlign, TRVVAlign::rvvaMiddle);
    EXPECT_EQ(e.Doc.GetItemTextR(0), "lbl");
    EXPECT_EQ(e.Save(), expected);

    // "removeinternalleading" 0 clears the flag, any other value sets it; an alignment ordinal that
    // names none stays left.
    ASSERT_TRUE(e.Load(kVersion + "-200 7 0 0 0 0 0\r\nt\r\n0\r\n0\r\n7\r\nno-protect\r\n\r\nremoveinternalleading=0\r\n"));
    EXPECT_FALSE(ItemAs<TRVLabelItemInfo>(e, 0).RemoveInternalLeading);
    EXPECT_EQ(ItemAs<TRVLabelItemInfo>(e, 0).Alignment(), TAlignment::taLeftJustify);
    ASSERT_TRUE(e.Load(kVersion + "-200 7 0 0 0 0 0\r\nt\r\n0\r\n0\r\n0\r\nno-protect\r\n\r\nremoveinternalleading=x\r\n"));
    EXPECT_TRUE(ItemAs<TRVLabelItemInfo>(e, 0).RemoveInternalLeading);
}

TEST(RVFInlineKinds, SequenceFieldNumberedWhenRead) {
    RVFDoc d;
    auto seq = std::make_unique<TRVSeqItemInfo>(&d.Doc, u"Figure", TRVSeqType::rvseqUpperRoman, 0, 5, true);
    // The number takes the place of %s: 5 in upper case Roman numerals is V, so the field shows
    // "(V)".
    seq->FormatString = u"(%s)";
    d.Doc.AddItem(u"", std::move(seq));
    const std::string expected =
        kVersion + "-202 10 0 0 0 0 0\r\nFigure\r\n4\r\n1\r\n5\r\n0\r\n0\r\n0\r\nno-protect\r\n\r\n(%s)\r\n";
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e;
    // Joining two saved documents puts a second version record in the middle of the stream, and
    // the reader has to accept it there.
    ASSERT_TRUE(e.Load(expected + expected));
    const auto& second = ItemAs<TRVSeqItemInfo>(e, 1);
    // The shown text is in no line of the record; it is worked out from the number type, start
    // value and format while reading.
    EXPECT_EQ(ItemAs<TRVSeqItemInfo>(e, 0).Text, u"(V)");
    EXPECT_EQ(second.Text, u"(V)"); // it restarts at 5 too
    EXPECT_EQ(second.SeqName, u"Figure");
    EXPECT_EQ(second.GetNumberType(), TRVSeqType::rvseqUpperRoman);
    EXPECT_EQ(e.Doc.GetSeqList(false)->Count(), 2);
}

// A footnote whose text is "x"; in binary RVF the text follows as a sized block.
TEST(RVFInlineKinds, FootnoteTextNestedInBothForms) {
    // Seven of the note's eight data lines; its text document is the eighth. The last of the seven
    // is the empty format string.
    const std::string lines = "0\r\n0\r\n0\r\nno-protect\r\n0\r\n0\r\n\r\n";
    // The note's text is a complete document with its own version record. It is turned into
    // hexadecimal as a whole because its line ends would otherwise break up the outer record, so
    // the "7800" inside it is encoded a second time.
    const std::string text = kVersion + "-203 8 0 0 0 0 0\r\n" + lines + Hex(kVersion + kTextX) + "\r\n";
    const std::string innerBinary = kVersion + kBinaryX;
    const std::string binary = kVersion + "-203 8 0 0 2 0 0\r\n" + lines + LE32(innerBinary.size()) + innerBinary;
    for (const std::string* expected : {&text, &binary}) {
        const bool isBinary = expected == &binary;
        RVFDoc d(isBinary ? kBinary : TRVFOptions{});
        auto note = std::make_unique<TRVFootnoteItemInfo>(&d.Doc, 0, 0, false);
        note->Document().AddNL(u"x", 0, 0);
        d.Doc.AddItem(u"", std::move(note));
        ASSERT_EQ(d.Save(), *expected);
        // Two such notes number 1 and 2.
        const std::string twice = *expected + expected->substr(kVersion.size());
        RVFDoc e(d.Doc.GetRVFOptions());
        ASSERT_TRUE(e.Load(twice));
        const auto& read = ItemAs<TRVFootnoteItemInfo>(e, 1);
        EXPECT_EQ(read.Text, u"2");
        ASSERT_EQ(read.Document().ItemCount(), 1);
        EXPECT_EQ(read.Document().GetItemText(0), u"x");
        EXPECT_EQ(e.Save(), twice);
    }
}

TEST(RVFInlineKinds, NoteReferenceShowsItsNotesNumber) {
    // The reference record carries no number and no link to a note. The text record behind it
    // gives the note's document a second item.
    const std::string ref = kVersion + "-205 5 0 0 0 0 0\r\n0\r\n0\r\n0\r\nno-protect\r\n\r\n" + kTextX;
    const std::string endnote = kVersion + "-204 8 0 0 0 0 0\r\n0\r\n0\r\n0\r\nno-protect\r\n1\r\n4\r\n\r\n" + Hex(ref) + "\r\n";
    RVFDoc d;
    ASSERT_TRUE(d.Load(endnote));
    const auto& note = ItemAs<TRVEndnoteItemInfo>(d, 0);
    EXPECT_EQ(note.Text, u"iv"); // restarts at 4, lower roman by default
    ASSERT_EQ(note.Document().ItemCount(), 2);
    // The reference takes its text from the note whose document it stands in, here the endnote
    // numbered 4, shown as "iv".
    const auto& reference = dynamic_cast<const TRVNoteReferenceItemInfo&>(*note.Document().GetItem(0));
    EXPECT_EQ(reference.Text, u"iv");
    EXPECT_EQ(d.Save(), endnote);
}

// Where a record has too few data lines, its count still matches the lines it holds, so the load
// must fail for the missing line and not because the stream ends early. The alignment 4294967296
// is 2 to the power of 32, which would turn into a valid 0 if it were cut to 32 bits.
TEST(RVFInlineKinds, RecordsThatCannotBeRead) {
    struct Case {
        const char* Name;
        std::string Stream;
    } cases[] = {
        {"label MinWidth no number", "-200 6 0 0 0 0 0\r\nt\r\n0\r\nwide\r\n0\r\nno-protect\r\n\r\n"},
        {"label Alignment beyond 32 bits", "-200 6 0 0 0 0 0\r\nt\r\n0\r\n0\r\n4294967296\r\nno-protect\r\n\r\n"},
        {"sequence StartFrom no number", "-202 10 0 0 0 0 0\r\nF\r\n0\r\n1\r\nten\r\n0\r\n0\r\n0\r\nno-protect\r\n\r\n\r\n"},
        {"sequence NumberType no number", "-202 10 0 0 0 0 0\r\nF\r\nx\r\n1\r\n1\r\n0\r\n0\r\n0\r\nno-protect\r\n\r\n\r\n"},
        {"note StartFrom no number", "-203 8 0 0 0 0 0\r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\nz\r\n\r\n\r\n"},
        {"note text not hexadecimal", "-203 8 0 0 0 0 0\r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\n0\r\n\r\nXY\r\n"},
        {"label of 5 lines", "-200 5 0 0 0 0 0\r\nt\r\n0\r\n0\r\n0\r\nno-protect\r\n"},
        {"sequence of 9 lines", "-202 9 0 0 0 0 0\r\nF\r\n0\r\n1\r\n1\r\n0\r\n0\r\n0\r\nno-protect\r\n\r\n"},
        {"note of 7 lines", "-203 7 0 0 0 0 0\r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\n0\r\n\r\n"},
        {"note reference of 4 lines", "-205 4 0 0 0 0 0\r\n0\r\n0\r\n0\r\nno-protect\r\n"},
        {"control with body of 2 lines", "-5 2 0 0 0 0 0\r\n\r\nTTestControl\r\n"},
        {"bullet without image index", "-6 1 0 0 0 0 7\r\n\r\n"},
        {"hotspot hot image no number", "-4 1 0 0 0 0 7 0 x\r\n\r\n"},
    };
    for (const Case& c : cases) {
        InlineDoc d;
        EXPECT_FALSE(d.Load(kVersion + c.Stream)) << c.Name;
    }
}

// Footnotes nested in the texts of footnotes, in binary RVF (sized blocks grow with the depth).
std::string NestedNotes(int depth) {
    // Starts with the innermost document, 27 bytes long, and wraps it once per turn, adding 61
    // bytes each time. Depth 1 is 88 bytes with the count 27, depth 2 is 149 with the count 88.
    // Hexadecimal text would double the size at each level instead.
    std::string doc = kVersion + kBinaryX;
    for (int i = 0; i < depth; ++i)
        doc = kVersion + "-203 8 0 0 2 0 0\r\n0\r\n0\r\n0\r\nno-protect\r\n0\r\n0\r\n\r\n" + LE32(doc.size()) + doc;
    return doc;
}

// The limit counts the notes, not the main document: 32 footnotes inside each other load and 33 do
// not.
TEST(RVFInlineKinds, NotesNestDeepAsTheLimit) {
    RVFDoc d(kBinary);
    ASSERT_TRUE(d.Load(NestedNotes(32)));
    const TCustomRVData* level = &d.Doc;
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(level->ItemCount(), 1);
        // Goes one document deeper per turn. The cast to a reference throws if the item is no
        // footnote, so a wrong kind cannot pass unnoticed.
        level = &dynamic_cast<const TRVFootnoteItemInfo&>(*level->GetItem(0)).Document();
    }
    EXPECT_EQ(level->GetItemText(0), u"x");
    for (int depth : {33, 40}) {
        RVFDoc deep(kBinary);
        EXPECT_FALSE(deep.Load(NestedNotes(depth))) << depth;
    }
}

} // namespace
} // namespace brimlow::test
