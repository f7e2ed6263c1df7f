#include <gtest/gtest.h>

#include "platform/core/Stream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFTextRecord.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::test {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

class TextRecords : public ::testing::Test {
protected:
    std::string Written(bool binary) {
        TRVFOptions options = doc.GetRVFOptions();
        if (binary) options.Include(TRVFOption::rvfoSaveBinary);
        else options.Exclude(TRVFOption::rvfoSaveBinary);
        doc.SetRVFOptions(options);
        TMemoryStream s;
        EXPECT_EQ(WriteRVFTextRecords(s, doc, 0), doc.ItemCount());
        return std::string(s.View());
    }
    TRVStyle style; // new text styles are Unicode
    TRVRootData doc{&style};
};

TEST_F(TextRecords, UnicodeParagraphABInTextAndBinaryForm) {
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
    EXPECT_EQ(Written(false), "0 1 0 8 3 0\r\n4100\r\n"
                              "-2 1 0 0 0 0 1 0\r\nm\r\n"
                              "0 2 0 8 3 0\r\n4200\r\n4300\r\n"
                              "0 1 -1 9 3 0\r\n4400\r\n");
}

TEST_F(TextRecords, EightBitTextTagsAndHints) {
    style.TextStyles()[0].SetUnicode(false);
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.AddNLR(std::string("a\0c", 3), 0, 0);
    doc.AddNLTag(u"t", 0, 0, TRVTag::FromString(u"0"));
    doc.AddNLTag(u"u", 0, 0, TRVTag::FromString(u""));
    doc.GetItem(2)->SetHint(u"say \"hi\"\r\n");
    EXPECT_EQ(Written(true), "0 1 0 0 0 0\r\na?c\r\n"
                             "0 1 0 0 0 \"0\"\r\nt\r\n"
                             "0 1 0 0 0 0 \"say \"\"hi\"\"\x01\x02\"\r\nu\r\n");
}

TEST(RVFMisc, LineHelpers) {
    EXPECT_EQ(EncodeRVFString(u"a\r\nб"), "a\x01\x02\xD0\xB1");
    EXPECT_EQ(DecodeRVFString("a\x01\x02\xD0\xB1", true), u"a\r\nб");
    EXPECT_EQ(StringToHexText("\x0A\xFF"), "0AFF");
    EXPECT_EQ(HexTextToString("0aff"), "\x0A\xFF");
    EXPECT_EQ(HexTextToString("0A1G"), "\x0A");
    EXPECT_EQ(HexTextToString("0A1"), "");
    std::string_view p = "-12 7";
    int32_t v = 0;
    EXPECT_TRUE(ReadRVFInteger(p, v));
    EXPECT_EQ(v, -12);
    EXPECT_EQ(p, "7");
    std::string_view bad = "1x";
    EXPECT_FALSE(ReadRVFInteger(bad, v));
    EXPECT_EQ(bad, "1x");
    std::string_view minus = "- 3";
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

} // namespace
} // namespace brimlow::test
