/*
 * Pins the exact bytes of RVF text records and the behaviour of the small helpers that encode and
 * parse their fields. The fixture tests build a document, save it through the normal writer and
 * compare what follows the version record. A document keeps growing within a test, so a later save
 * also holds the earlier paragraphs. The helper tests call the functions directly; the readers
 * take a string_view by reference and move it past what they consumed, so several checks look at
 * the rest of the view too.
 */
#include <gtest/gtest.h>

#include "platform/core/Stream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFTextRecord.h"
#include "platform/core/Exceptions.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::test {
namespace rvf_text_record_test {

// Builds the string byte by byte, so embedded zeros are kept where a plain literal turned into a
// string would end at the first one.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

class TextRecords : public ::testing::Test {
protected:
    // Replaces all RVF options, saves the whole document and returns the records without the
    // version line.
    std::string Written(bool binary) {
        doc.SetRVFOptions(binary ? TRVFOptions{TRVFOption::rvfoSaveBinary} : TRVFOptions());
        // The program's writer: the version record, then the text records.
        TMemoryStream s;
        EXPECT_TRUE(doc.SaveRVFToStream(s, false, clNone, nullptr, nullptr));
        const std::string written(s.View());
        const std::string version = "-8 1 3 1\r\n";
        EXPECT_EQ(written.substr(0, version.size()), version);
        // The minimum keeps substr from throwing when the output is shorter than the version
        // record, so the test reports the mismatch above instead.
        return written.substr(std::min(version.size(), written.size()));
    }
    TRVStyle style; // new text styles are Unicode
    // Declared after style because it is built with its address; members are destroyed in reverse
    // order, so the sheet outlives the document.
    TRVRootData doc{&style};
};

TEST_F(TextRecords, UnicodeParagraphABInTextAndBinaryForm) {
    // In the header the second number counts the paragraphs, the third is the paragraph style, and
    // the fifth is 3 for hexadecimal text and 0 for binary.
    doc.AddNL(u"AB", 0, 0);
    // "0 1 0 8 3 0" CR LF, then the UTF-16LE bytes 41 00 42 00 as hexadecimal text, CR LF.
    EXPECT_EQ(Written(false), Bytes({'0', ' ', '1', ' ', '0', ' ', '8', ' ', '3', ' ', '0', 13, 10,
                                     '4', '1', '0', '0', '4', '2', '0', '0', 13, 10}));
    // "0 1 0 8 0 0" CR LF, then 41 00 42 00 and U+2029 as 29 20.
    EXPECT_EQ(Written(true), Bytes({'0', ' ', '1', ' ', '0', ' ', '8', ' ', '0', ' ', '0', 13, 10,
                                    0x41, 0x00, 0x42, 0x00, 0x29, 0x20}));
}

TEST_F(TextRecords, ParagraphsOfOneKindShareARecordUntilSomethingDiffers) {
    for (const char16_t* t : {u"A", u"B", u"C"}) doc.AddNL(t, 0, 0);
    EXPECT_EQ(Written(true), "0 3 0 8 0 0\r\n" + Bytes({'A', 0, 0x29, 0x20, 'B', 0, 0x29, 0x20, 'C', 0, 0x29, 0x20}));
    doc.SetCheckpointInfo(1, 0, u"m", true); // a checkpoint splits the run; its record comes first
    doc.AddNL(u"D", 0, -1);                   // continues the paragraph: a record of its own, para -1
    // "A" is left alone before the checkpoint, "B" and "C" share a record with count 2, and "D"
    // cannot join them because its paragraph field differs.
    EXPECT_EQ(Written(false), "0 1 0 8 3 0\r\n4100\r\n"
                              "-2 1 0 0 0 0 1 0\r\nm\r\n"
                              "0 2 0 8 3 0\r\n4200\r\n4300\r\n"
                              "0 1 -1 9 3 0\r\n4400\r\n");
}

TEST_F(TextRecords, EightBitTextTagsAndHints) {
    style.TextStyles()[0].SetUnicode(false);
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    // The explicit length keeps the NUL inside the string; it is written as "?".
    doc.AddNLR(std::string("a\0c", 3), 0, 0);
    doc.AddNLTag(u"t", 0, 0, TRVTag::FromString(u"0"));
    doc.AddNLTag(u"u", 0, 0, TRVTag::FromString(u""));
    doc.GetItem(2)->SetHint(u"say \"hi\"\r\n");
    // 8-bit paragraphs end in CR LF even in binary form. The string tag "0" is quoted and the
    // empty one becomes a bare 0. In the hint, quotes are doubled and CR and LF become the bytes 1
    // and 2, so the record header stays on one line.
    EXPECT_EQ(Written(true), "0 1 0 0 0 0\r\na?c\r\n"
                             "0 1 0 0 0 \"0\"\r\nt\r\n"
                             "0 1 0 0 0 0 \"say \"\"hi\"\"\x01\x02\"\r\nu\r\n");
}

// An empty string tag is written as no tag ("0"), so paragraphs whose tags are written alike share a
// record: the record that loads back is written again to the same bytes.
TEST_F(TextRecords, TagsWrittenAlikeShareARecord) {
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.AddNL(u"A", 0, 0);
    doc.AddNLTag(u"B", 0, 0, TRVTag::FromString(u""));
    doc.AddNLTag(u"C", 0, 0, TRVTag::FromString(u"t"));
    const std::string written = Written(false);
    EXPECT_EQ(written, "0 2 0 8 3 0\r\n4100\r\n4200\r\n"
                       "0 1 0 8 3 \"t\"\r\n4300\r\n");
    TRVRootData again{&style};
    // Must be set before loading, so that the quoted "t" is read as a string tag.
    again.SetOptions(again.GetOptions() | TRVOption::rvoTagsArePChars);
    again.SetRVFOptions(TRVFOptions());
    // Written cut the version record off, and the loader gets it back here.
    const std::string full = "-8 1 3 1\r\n" + written;
    TReadOnlyMemoryStream in(full);
    TColor color = clNone;
    ASSERT_TRUE(again.LoadRVFFromStream(in, color, nullptr, nullptr));
    ASSERT_EQ(again.ItemCount(), 3);
    TMemoryStream out;
    ASSERT_TRUE(again.SaveRVFToStream(out, false, clNone, nullptr, nullptr));
    EXPECT_EQ(std::string(out.View()), full);
}

TEST(RVFMisc, LineHelpers) {
    EXPECT_EQ(EncodeRVFString(u"a\r\nб"), "a\x01\x02\xD0\xB1");
    EXPECT_EQ(EncodeRVFString(std::u16string(u"a\0b", 3)), "a?b"); // a NUL would end the line
    EXPECT_EQ(DecodeRVFString("a\x01\x02\xD0\xB1", true), u"a\r\nб");
    EXPECT_EQ(StringToHexText("\x0A\xFF"), "0AFF");
    EXPECT_EQ(HexTextToString("0aff"), "\x0A\xFF");
    // Decoding stops at the first bad pair and keeps the bytes before it, while an odd length
    // gives nothing at all.
    EXPECT_EQ(HexTextToString("0A1G"), "\x0A");
    EXPECT_EQ(HexTextToString("0A1"), "");
    std::string_view p = "-12 7";
    int32_t v = 0;
    // A successful read also consumes the space after the number, which leaves the view at the
    // next field. On failure, as with "1x", the view stays where it was.
    EXPECT_TRUE(ReadRVFInteger(p, v));
    EXPECT_EQ(v, -12);
    EXPECT_EQ(p, "7");
    std::string_view bad = "1x";
    EXPECT_FALSE(ReadRVFInteger(bad, v));
    EXPECT_EQ(bad, "1x");
    std::string_view minus = "- 3";
    // A minus without digits is accepted as 0, but 2147483648, one above the largest int32_t, is
    // refused.
    EXPECT_TRUE(ReadRVFInteger(minus, v));
    EXPECT_EQ(v, 0);
    std::string_view big = "2147483648";
    EXPECT_FALSE(ReadRVFInteger(big, v));
    EXPECT_EQ(MakeRVFTagStr(true, TRVTag()), "0");
    EXPECT_EQ(MakeRVFTagStr(false, TRVTag(-3)), "-3");
    TRVStyle style;
    EXPECT_EQ(MakeRVFTextStyleRef(&style, true, 1), "\"Heading\"");
    EXPECT_EQ(MakeRVFTextStyleRef(&style, true, rvsDefStyle), "2147483647");
}

TEST(RVFMisc, HexTextForms) {
    TMemoryStream s;
    // Old content shows which failures leave the stream alone and which replace it.
    s.WriteBuffer("zz", 2);
    EXPECT_FALSE(HexTextToStream("0A1", s)); // odd: the stream is untouched
    EXPECT_EQ(s.View(), "zz");
    EXPECT_FALSE(HexTextToStream("0A1G", s)); // stops after the first byte
    EXPECT_EQ(s.Memory()[0], 10);
    EXPECT_TRUE(HexTextToStream("", s));
    EXPECT_EQ(s.Size(), 0);
    // Four digits for each code unit, high byte first: U+0416 gives 0416. The text records instead
    // hold little-endian bytes, where "A" is 4100.
    EXPECT_EQ(UnicodeToHexText(u"A\u0416"), "00410416");
    EXPECT_EQ(HexTextToUnicode("00410416"), u"A\u0416");
    EXPECT_EQ(HexTextToUnicode("0041041"), u"");
    EXPECT_EQ(HexTextToUnicode("0041Z416"), u"A");
    TMemoryStream dest;
    const int64_t start = BeginRVFSizedBlock(dest);
    dest.WriteBuffer("abc", 3);
    EndRVFSizedBlock(dest, start);
    // The length comes first as four little-endian bytes and does not count itself: 3 for "abc".
    EXPECT_EQ(dest.View(), Bytes({3, 0, 0, 0, 'a', 'b', 'c'}));
}

TEST(RVFMisc, TagAndStyleReferenceFields) {
    struct Case {
        std::string_view Field;
        bool PChars, Quoted;
        bool Ok;
        const char16_t* Text; // string tags
        int32_t Value;        // integer tags
    } cases[] = {
        {"0", true, true, true, nullptr, 0},          // the unquoted word 0: no tag
        {"\"0\"", true, true, true, u"0", 0},         // the quoted text 0
        {"\"\"", true, true, true, nullptr, 0},         // an empty text: no tag, as it is written
        {"\"a\x01\"\"\"", true, true, true, u"a\r\"", 0},
        {"-17", false, true, true, nullptr, -17},
        {"", false, true, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        // A copy, because the reader moves the view and the messages still need the whole field.
        std::string_view p = c.Field;
        TRVTag tag;
        EXPECT_EQ(ReadRVFTag(p, c.PChars, c.Quoted, true, tag), c.Ok) << c.Field;
        if (c.Text) EXPECT_EQ(tag.AsString(), c.Text) << c.Field;
        else EXPECT_EQ(tag.AsInteger(), c.Value) << c.Field;
        if (c.Ok && !c.Text && c.Value == 0) {
            EXPECT_TRUE(tag.IsZero()) << c.Field;
        }
    }
    std::string_view word = "abc";
    TRVTag tag;
    // A word that is no number throws in integer mode, whereas the empty field in the table above
    // just returns false.
    EXPECT_THROW(ReadRVFTag(word, false, true, true, tag), EConvertError);
    TRVStyle style;
    int32_t no = -1;
    bool nameUsed = false;
    std::string_view ref = "\"Heading\" 3";
    EXPECT_TRUE(ReadRVFTextStyleRef(&style, ref, no, nameUsed, true));
    EXPECT_EQ(no, 1);
    EXPECT_TRUE(nameUsed);
    EXPECT_EQ(ref, "3");
    ref = "\"nowhere\"";
    // An unknown style name is no failure: the reference falls back to style 0, replacing the 1
    // left by the read before.
    EXPECT_TRUE(ReadRVFParaStyleRef(&style, ref, no, nameUsed, true));
    EXPECT_EQ(no, 0);
    ref = "x";
    EXPECT_FALSE(ReadRVFTextStyleRef(&style, ref, no, nameUsed, true));
}

} // namespace
} // namespace brimlow::test
