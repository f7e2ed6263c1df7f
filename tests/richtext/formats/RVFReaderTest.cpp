// The RVF reader on damaged and unusual input: it fails cleanly and keeps what it read before, skips
// records it cannot use, maps or refuses style references, and never reads past the buffer.
#include <gtest/gtest.h>

#include <new>

#include "RVFTestSupport.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVItemRegistry.h"

namespace brimlow::test {
namespace rvf_reader_test {

const std::string kVersion = "-8 1 3 1\r\n";
// 41 00 is "A" as a two-byte unit, low byte first. It stands before damaged records to show what
// is kept, and after skipped ones to show that reading goes on.
const std::string kA = "0 1 0 8 3 0\r\n4100\r\n"; // the Unicode paragraph "A"

TEST(RVFReader, DamagedStreamsFailAndKeepWhatWasRead) {
    struct Case {
        const char* Rule;
        std::string Tail;
    } cases[] = {
        {"stream ends inside a record", "0 2 0 8 3 0\r\n4200\r\n"},
        {"block past the end", "-9 2 0 0 2 0 1\r\n\r\n" + Bytes({0x10, 0, 0, 0, 14, 0})},
        {"negative block count", "-9 2 0 0 2 0 1\r\n\r\n" + Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"odd hexadecimal text", "-9 2 0 0 0 0 1\r\n\r\n0E0\r\n"},
        {"bad hexadecimal digit", "-9 2 0 0 0 0 1\r\n\r\n0E0G\r\n"},
        {"collection without its value type", "-9 2 0 0 0 0 1\r\n\r\n0100\r\n"},
        {"damaged collection", "-9 2 0 0 0 0 1\r\n\r\n0E01055A\r\n"},
        {"no CR LF before a data block", "-9 2 0 0 2 0 1\r\n\n" + Bytes({2, 0, 0, 0, 14, 0})},
        {"number that overflows", "0 1 0 8 3 4294967296\r\n4200\r\n"},
        {"missing field", "0 1 0 8\r\n4200\r\n"},
        {"unknown read mode", "0 1 0 8 7 0\r\n4200\r\n"},
        {"half a code unit", "0 1 0 8 0 0\r\n" + Bytes({0x42})},
        {"text style out of range", "57 1 0 8 3 0\r\n4200\r\n"},
        {"layout block too short", "-9 2 0 0 0 0 3\r\n\r\n000000001800000000\r\n"},
        {"style record after items", "-9 2 0 0 0 0 1\r\n\r\n0E00\r\n"},
    };
    for (const Case& c : cases) {
        // The option and the layout passed to the load are there for the case with the short
        // layout block; the other cases do not need them.
        RVFDoc d(TRVFOptions{TRVFOption::rvfoLoadLayout});
        TRVLayoutInfo layout;
        const std::string bytes = kVersion + kA + c.Tail;
        TReadOnlyMemoryStream s(bytes);
        TColor color = clNone;
        EXPECT_FALSE(d.Doc.LoadRVFFromStream(s, color, nullptr, &layout)) << c.Rule;
        // More than one item is allowed, because a record can fail after part of it was read: the
        // first case announces two data lines and has one.
        ASSERT_GE(d.Doc.ItemCount(), 1) << c.Rule;
        EXPECT_EQ(d.Doc.GetItemText(0), u"A") << c.Rule;
    }
}

// A kind whose data line raises what its one data line names.
class TRaisingItem : public TCustomRVItemInfo {
public:
    explicit TRaisingItem(TRVItemHost* d) : TCustomRVItemInfo(d) {}
    BRIMLOW_RV_ITEM_CLASS(TRaisingItem)
    bool ReadRVFLine(std::string_view s, TRVFRecordState&) override {
        if (s == "memory") throw std::bad_alloc();
        if (s == "logic") throw std::logic_error("fault of the program");
        throw EReadError(u"bad record");
    }
};

// EReadError makes the load return false and leaves its message in RVFReadError. Lack of memory
// and errors of logic have to reach the caller as exceptions. The last load shows that the
// document is still usable after them and that the old message is gone.
TEST(RVFReader, OnlyTheSystemsErrorsEndAReadQuietly) {
    RegisterItemType(-778, RVItemClassOf<TRaisingItem>("TRaisingItem"));
    RVFDoc d;
    EXPECT_FALSE(d.Load(kVersion + kA + "-778 1 0 0 0 0\r\nformat\r\n"));
    EXPECT_EQ(d.Doc.RVFReadError(), u"bad record");
    EXPECT_EQ(d.Doc.ItemCount(), 1);
    EXPECT_THROW(d.Load(kVersion + "-778 1 0 0 0 0\r\nmemory\r\n"), std::bad_alloc);
    EXPECT_THROW(d.Load(kVersion + "-778 1 0 0 0 0\r\nlogic\r\n"), std::logic_error);
    // The style maps of the read that raised are released: a later insert maps again.
    EXPECT_TRUE(d.Load(kVersion + kA));
    EXPECT_TRUE(d.Doc.RVFReadError().empty());
}

TEST(RVFReader, UnknownKindsAreSkipped) {
    // Line by line; a last data line that is a block is skipped as a block, also as the only line.
    RVFDoc d;
    // The blocks contain CR LF on purpose. A reader that skipped them line by line would stop
    // inside the block of 3 bytes and take the rest for a record; only skipping by the count
    // arrives at the start of the next one.
    ASSERT_TRUE(d.Load(kVersion + "-99 2 0 0 0 0\r\nname\r\nline\r\n" + "-99 2 0 0 2 0\r\nname\r\n" +
                       Bytes({3, 0, 0, 0, '\r', '\n', 0}) + "-99 1 0 0 2 0\r\n" + Bytes({2, 0, 0, 0, '\r', '\n'}) + kA));
    ASSERT_EQ(d.Doc.ItemCount(), 1);
    EXPECT_EQ(d.Doc.GetItemText(0), u"A");
}

TEST(RVFReader, StyleReferencesOutOfRange) {
    // A new style sheet has six text styles, 0 to 5, so 57 names none of them.
    const std::string stream = kVersion + "57 1 0 8 3 0\r\n4100\r\n";
    RVFDoc strict;
    EXPECT_FALSE(strict.Load(stream));
    EXPECT_TRUE(strict.Warnings().Contains(TRVFWarning::rvfwConvUnknownStyles));
    RVFDoc lenient(TRVFOptions{TRVFOption::rvfoConvUnknownStylesToZero});
    // Adds a record with paragraph style 9, so that one load converts a text style and a paragraph
    // style.
    ASSERT_TRUE(lenient.Load(stream + "0 1 9 8 3 0\r\n4200\r\n"));
    EXPECT_EQ(lenient.Doc.GetItem(0)->StyleNo, 0);
    EXPECT_EQ(lenient.Doc.GetItemPara(1), 0);
    EXPECT_TRUE(lenient.Warnings().Contains(TRVFWarning::rvfwConvUnknownStyles));
}

TEST(RVFReader, StyleRecordsReplaceOnLoadAndMergeOnInsert) {
    RVFDoc source(TRVFOptions{TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles});
    // Leaves the source with exactly two text styles, so "x" uses the second and last of them,
    // number 1.
    source.Style.TextStyles().Clear();
    source.Style.TextStyles().Add().SetFontName(u"Courier New");
    source.Style.TextStyles().Add().SetSize(20);
    source.Doc.AddNL(u"x", 1, 0);
    const std::string saved = source.Save();

    RVFDoc loaded;
    ASSERT_TRUE(loaded.Load(saved));
    ASSERT_EQ(loaded.Style.TextStyles().Count(), 2);
    EXPECT_EQ(loaded.Style.TextStyles()[1].Size(), 20);
    // Loading replaced the sheet, so the number in the stream holds unchanged. After the insert
    // below, the same 1 has to be mapped to wherever the style was added.
    EXPECT_EQ(loaded.Doc.GetItem(0)->StyleNo, 1);

    RVFDoc inserted;
    inserted.Doc.AddNL(u"y", 0, 0);
    ASSERT_TRUE(inserted.Insert(saved, 1));
    const int styleNo = inserted.Doc.GetItem(1)->StyleNo;
    ASSERT_GE(styleNo, 6); // merged in after the six styles of a new sheet
    EXPECT_EQ(inserted.Style.TextStyles()[styleNo].Size(), 20);

    RVFDoc ignored;
    ignored.Doc.SetRVFTextStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
    ASSERT_TRUE(ignored.Load(saved));
    // Style 1 of the stream also exists among the six that were kept, so the text still loads,
    // though with this sheet's own style 1.
    EXPECT_EQ(ignored.Style.TextStyles().Count(), 6);
}

TEST(RVFReader, ParagraphBeyondAnExistingMappingFailsEvenWhenConverting) {
    RVFDoc source(TRVFOptions{TRVFOption::rvfoSaveParaStyles});
    source.Doc.AddNL(u"x", 0, 0);
    std::string saved = source.Save();
    RVFDoc d(TRVFOptions{TRVFOption::rvfoConvUnknownStylesToZero});
    d.Doc.AddNL(u"y", 0, 0);
    // Paragraph style 5 is looked up among the styles the stream itself brought and is not there.
    // Conversion to zero does not help in that case, unlike in StyleReferencesOutOfRange, whose
    // stream brings no styles.
    EXPECT_FALSE(d.Insert(saved + "0 1 5 8 3 0\r\n4200\r\n", 1));
}

TEST(RVFReader, UnknownStylePropertiesOnlyWarn) {
    // A text style collection with one style whose property "Nope" the classes lack.
    const std::string hex = "0E0104" "4E6F7065" "0201" "0453697A65" "020C" "0000";
    RVFDoc d;
    ASSERT_TRUE(d.Load(kVersion + "-9 2 0 0 0 0 1\r\n\r\n" + hex + "\r\n" + kA));
    EXPECT_TRUE(d.Warnings().Contains(TRVFWarning::rvfwUnknownStyleProperties));
    ASSERT_EQ(d.Style.TextStyles().Count(), 1);
    // Size follows the unknown property and has the value 0C, so 12 shows that reading went on
    // behind it.
    EXPECT_EQ(d.Style.TextStyles()[0].Size(), 12);
}

TEST(RVFReader, IgnoredStyleRecordsAreNotParsed) {
    RVFDoc d;
    d.Doc.SetRVFTextStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
    // The collection breaks off inside its first item, so the load can succeed only if the data is
    // left alone.
    ASSERT_TRUE(d.Load(kVersion + "-9 2 0 0 0 0 1\r\n\r\n0E01FFFF\r\n" + kA));
    EXPECT_EQ(d.Doc.ItemCount(), 1);
}

TEST(RVFReader, StreamWithoutVersionRecord) {
    // Version 1.0: no options field, 8-bit strings.
    RVFDoc d;
    // The text in this stream has one byte per character, so its style must not be a Unicode one.
    d.Style.TextStyles()[0].SetUnicode(false);
    ASSERT_TRUE(d.Load("0 1 0 0 0\r\nabc\r\n"));
    EXPECT_EQ(d.Doc.GetItemTextR(0), "abc");
}

TEST(RVFReader, LayoutBlock) {
    // A root document with no aborted paragraphs: 8 + 25 bytes, behind the count 33 in binary RVF.
    RVFDoc d(kBinary | TRVFOption::rvfoSaveLayout | TRVFOption::rvfoLoadLayout);
    d.Doc.AddNL(u"A", 0, 0);
    TRVLayoutInfo layout;
    layout.LeftMargin = 5;
    layout.MaxTextWidth = 600;
    layout.BiDiMode = TRVBiDiMode::rvbdRightToLeft;
    TMemoryStream s;
    ASSERT_TRUE(d.Doc.SaveRVFToStream(s, false, clNone, nullptr, &layout));
    // The 25 bytes are six fields of four bytes and one byte for the direction: LeftMargin 5, four
    // zero fields, MaxTextWidth 600, which is 0x258 and stored as 58 02 00 00, then 2 for
    // rvbdRightToLeft.
    const std::string block = Bytes({33, 0, 0, 0, 0, 0, 0, 0, 25, 0, 0, 0, 5, 0, 0, 0}) + std::string(16, '\0') +
                              Bytes({0x58, 2, 0, 0, 2});
    EXPECT_EQ(std::string(s.View()), kVersion + "-9 2 0 0 2 0 3\r\n\r\n" + block + "0 1 0 8 0 0\r\n" +
                                         Bytes({0x41, 0, 0x29, 0x20}));
    RVFDoc e(d.Doc.GetRVFOptions());
    TRVLayoutInfo read;
    // Saving left the position at the end of the stream.
    s.SetPosition(0);
    TColor color = clNone;
    ASSERT_TRUE(e.Doc.LoadRVFFromStream(s, color, nullptr, &read));
    EXPECT_TRUE(read.Loaded);
    EXPECT_EQ(read.LeftMargin, 5);
    EXPECT_EQ(read.MaxTextWidth, 600);
    EXPECT_EQ(read.BiDiMode, TRVBiDiMode::rvbdRightToLeft);
}

TEST(RVFReader, LayoutBlockForms) {
    TRVLayoutInfo page;
    page.FirstParaAborted = 1;
    page.FirstMarkerListNo = 2;
    TMemoryStream s;
    page.SaveToStream(s, false, true);
    // This form starts with 1 where the root document's has 0. Its 16 bytes are four fields, with
    // FirstParaAborted first and FirstMarkerListNo third, and no margins or width.
    EXPECT_EQ(std::string(s.View()), Bytes({1, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    TRVLayoutInfo read;
    read.LoadBinary(Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(read.Loaded);
    // An empty payload counts as loaded, and -1 stands for no list.
    EXPECT_EQ(read.FirstMarkerListNo, -1);
    // Payload beyond the known parts is skipped; an unknown BiDi mode is ignored.
    read.LoadBinary(Bytes({0, 0, 0, 0, 27, 0, 0, 0}) + std::string(24, '\0') + Bytes({9, 0xAA, 0xBB}));
    // 27 bytes are the 25 known ones, ending with the direction 9 that names no mode, and two
    // more.
    EXPECT_EQ(read.BiDiMode, TRVBiDiMode::rvbdUnspecified);
    // Announces 40 bytes but holds 25, which is an error even though the known parts are all
    // there.
    EXPECT_THROW(read.LoadBinary(Bytes({0, 0, 0, 0, 40, 0, 0, 0}) + std::string(25, '\0')), EReadError);
}

} // namespace
} // namespace brimlow::test
