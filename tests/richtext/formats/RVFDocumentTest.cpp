// The RVF frame: the records a document writes itself and reads back (version, text, checkpoints,
// document properties), with golden bytes written from the format's description.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "richtext/model/RVTextItem.h"

namespace brimlow::test {
namespace rvf_document_test {

const std::string kVersion = "-8 1 3 1\r\n";

TEST(RVFDocument, EmptyDocumentIsAnEmptyStreamAndLoadsAsOne) {
    RVFDoc d(kBinary | TRVFOption::rvfoSaveTextStyles);
    bool ok = false;
    EXPECT_EQ(d.Save(&ok), "");
    EXPECT_TRUE(ok);
    d.Doc.AddNL(u"x", 0, 0);
    EXPECT_TRUE(d.Load(""));
    EXPECT_EQ(d.Doc.ItemCount(), 0);
}

TEST(RVFDocument, AbcInTextRVF) {
    RVFDoc d;
    d.Style.TextStyles()[0].SetUnicode(false);
    d.Doc.AddNLR("abc", 0, 0);
    EXPECT_EQ(d.Save(), kVersion + "0 1 0 0 0 0\r\nabc\r\n");
}

TEST(RVFDocument, UnicodeAbcInBinaryRVF) {
    RVFDoc d(kBinary);
    d.Doc.AddNL(u"abc", 0, 0);
    EXPECT_EQ(d.Save(), kVersion + "0 1 0 8 0 0\r\n" + Bytes({0x61, 0, 0x62, 0, 0x63, 0, 0x29, 0x20}));
}

TEST(RVFDocument, TextReadsBackInBothForms) {
    for (TRVFOptions options : {TRVFOptions(), kBinary}) {
        RVFDoc d(options);
        d.Doc.AddNL(u"Соль", 0, 0);
        d.Doc.AddNL(u" и перец", 0, -1);
        d.Doc.AddNL(u"", 0, 1);
        d.Doc.AddNL(u"end", 3, 1);
        const std::string saved = d.Save();
        RVFDoc e(options);
        ASSERT_TRUE(e.Load(saved));
        ASSERT_EQ(e.Doc.ItemCount(), 4);
        EXPECT_EQ(e.Doc.GetItemText(0), u"Соль");
        EXPECT_EQ(e.Doc.GetItemText(1), u" и перец");
        EXPECT_TRUE(e.Doc.GetItem(1)->SameAsPrev());
        EXPECT_EQ(e.Doc.GetItemText(2), u"");
        EXPECT_EQ(e.Doc.GetItemPara(2), 1);
        EXPECT_EQ(e.Doc.GetItem(3)->StyleNo, 3);
        EXPECT_EQ(e.Save(), saved);
    }
}

TEST(RVFDocument, CheckpointRecordStandsBeforeItsItem) {
    RVFDoc d;
    d.Doc.AddNL(u"A", 0, 0);
    d.Doc.AddNL(u"B", 0, 0);
    d.Doc.SetCheckpointInfo(1, 7, u"cp\r\n", false);
    d.Doc.GetItem(1)->Checkpoint->Persistent = true;
    const std::string saved = d.Save();
    EXPECT_EQ(saved, kVersion + "0 1 0 8 3 0\r\n4100\r\n-2 1 0 0 0 7 0 1\r\ncp\x01\x02\r\n0 1 0 8 3 0\r\n4200\r\n");
    RVFDoc e;
    ASSERT_TRUE(e.Load(saved));
    ASSERT_EQ(e.Doc.CPCount(), 1);
    const TRVCPInfo* cp = e.Doc.GetItemCheckpoint(1);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->Name, u"cp\r\n");
    EXPECT_EQ(cp->Tag.AsInteger(), 7);
    EXPECT_TRUE(cp->Persistent);
    EXPECT_FALSE(cp->RaiseEvent);
}

TEST(RVFDocument, CheckpointAfterTheLastItem) {
    // Written after an empty text item, lost after a non-empty one; read back as the waiting checkpoint.
    RVFDoc d;
    d.Doc.AddNL(u"", 0, 0);
    d.Doc.AddNamedCheckpointExTag(u"end", true, 0);
    const std::string saved = d.Save();
    EXPECT_EQ(saved, kVersion + "0 1 0 8 3 0\r\n\r\n-2 1 0 0 0 0 1 0\r\nend\r\n");
    RVFDoc e;
    ASSERT_TRUE(e.Load(saved));
    ASSERT_NE(e.Doc.NotAddedCP(), nullptr);
    EXPECT_EQ(e.Doc.NotAddedCP()->Name, u"end");
    EXPECT_EQ(e.Doc.CPCount(), 1);
    RVFDoc f;
    f.Doc.AddNL(u"x", 0, 0);
    f.Doc.AddNamedCheckpointExTag(u"end", true, 0);
    EXPECT_EQ(f.Save(), kVersion + "0 1 0 8 3 0\r\n7800\r\n");
}

TEST(RVFDocument, SecondCheckpointBeforeAnItemIsIgnored) {
    RVFDoc d;
    ASSERT_TRUE(d.Load(kVersion + "-2 1 0 0 0 0 0 0\r\nfirst\r\n-2 1 0 0 0 0 0 0\r\nsecond\r\n0 1 0 8 3 0\r\n4100\r\n"));
    ASSERT_EQ(d.Doc.CPCount(), 1);
    EXPECT_EQ(d.Doc.GetItemCheckpoint(0)->Name, u"first");
}

TEST(RVFDocument, StringTagsAndHints) {
    RVFDoc d;
    d.Doc.SetOptions(d.Doc.GetOptions() | TRVOption::rvoTagsArePChars);
    d.Doc.AddNLTag(u"a", 0, 0, TRVTag());
    d.Doc.AddNLTag(u"b", 0, 0, TRVTag::FromString(u"0"));
    d.Doc.AddNLTag(u"c", 0, 0, TRVTag::FromString(u"say \"hi\""));
    d.Doc.GetItem(2)->SetHint(u"h\r\n\"");
    const std::string saved = d.Save();
    EXPECT_EQ(saved, kVersion + "0 1 0 8 3 0\r\n6100\r\n0 1 0 8 3 \"0\"\r\n6200\r\n"
                                "0 1 0 8 3 \"say \"\"hi\"\"\" \"h\x01\x02\"\"\"\r\n6300\r\n");
    RVFDoc e;
    e.Doc.SetOptions(d.Doc.GetOptions());
    ASSERT_TRUE(e.Load(saved));
    EXPECT_TRUE(e.Doc.GetItemTag(0).IsZero());
    EXPECT_EQ(e.Doc.GetItemTag(1).AsString(), u"0");
    EXPECT_EQ(e.Doc.GetItemTag(2).AsString(), u"say \"hi\"");
    EXPECT_EQ(e.Doc.GetItem(2)->Hint(), u"h\r\n\"");
}

TEST(RVFDocument, TextThatWouldEndItsLineIsWrittenAsUnicode) {
    // 8-bit text with CR and LF goes into the record as Unicode (rvioUnicode, converted through its code
    // page): raw UTF-16 in binary RVF, hexadecimal in text RVF. Unicode text with U+2029 in binary RVF
    // is written in the hexadecimal form. A reader built to the format reads all of them back.
    struct Case {
        TRVFOptions Options;
        std::string Expected;
    } cases[] = {
        {kBinary, "1 1 0 8 0 0\r\n" + Bytes({0x61, 0, 0x0D, 0, 0x0A, 0, 0x62, 0, 0x29, 0x20}) +
                      "0 1 0 8 3 0\r\n780029207900\r\n"},
        {TRVFOptions(), "1 1 0 8 3 0\r\n61000D000A006200\r\n0 1 0 8 3 0\r\n780029207900\r\n"},
    };
    for (const Case& c : cases) {
        RVFDoc d(c.Options);
        d.Style.TextStyles()[1].SetUnicode(false);
        d.Doc.AddNLR("a\r\nb", 1, 0);
        d.Doc.AddNL(u"x\u2029y", 0, 0);
        const std::string saved = d.Save();
        EXPECT_EQ(saved, kVersion + c.Expected);
        RVFDoc e(c.Options);
        e.Style.TextStyles()[1].SetUnicode(false);
        ASSERT_TRUE(e.Load(saved));
        ASSERT_EQ(e.Doc.ItemCount(), 2);
        EXPECT_EQ(e.Doc.GetItemTextR(0), "a\r\nb");
        EXPECT_FALSE(e.Doc.GetItem(0)->IsUnicode());
        EXPECT_TRUE(e.Warnings().Contains(TRVFWarning::rvfwConvFromUnicode));
        EXPECT_EQ(e.Doc.GetItemText(1), u"x\u2029y");
        EXPECT_EQ(e.Save(), saved);
    }
}

TEST(RVFDocument, HexadecimalFormIsOnlyForUnicodeText) {
    // Byte 98 has no character in code page 1251: converted for the Unicode form it becomes "?".
    RVFDoc d;
    d.Style.TextStyles()[1].SetUnicode(false);
    d.Doc.AddNLR("a\x98\r\n", 1, 0);
    EXPECT_EQ(d.Save(), kVersion + "1 1 0 8 3 0\r\n61003F000D000A00\r\n");
    // ReadMode 3 on a record of 8-bit text: its lines are 8-bit text as they stand.
    RVFDoc e;
    e.Style.TextStyles()[1].SetUnicode(false);
    ASSERT_TRUE(e.Load(kVersion + "1 1 0 0 3 0\r\n4142\r\n"));
    EXPECT_EQ(e.Doc.GetItemTextR(0), "4142");
}

TEST(RVFDocument, EightBitTextIntoUnicodeStylesIsConverted) {
    RVFDoc d;
    ASSERT_TRUE(d.Load(kVersion + "0 1 0 0 0 0\r\n\xC0\xE1\r\n")); // cp1251 "Аб"
    EXPECT_EQ(d.Doc.GetItemText(0), u"Аб");
    EXPECT_TRUE(d.Doc.GetItem(0)->IsUnicode());
    EXPECT_TRUE(d.Warnings().Contains(TRVFWarning::rvfwConvToUnicode));
}

TEST(RVFDocument, DocumentPropertiesTravelWithTheOption) {
    RVFDoc d(TRVFOptions{TRVFOption::rvfoSaveDocProperties, TRVFOption::rvfoLoadDocProperties});
    d.Doc.GetDocProperties()->assign({u"Author=Ада", u"two\r\nlines"});
    d.Doc.AddNL(u"x", 0, 0);
    const std::string saved = d.Save();
    const std::string props = kVersion + "-9 2 0 0 0 0 5\r\nAuthor=\xD0\x90\xD0\xB4\xD0\xB0\r\ntwo\x01\x02lines\r\n";
    EXPECT_EQ(saved.substr(0, props.size()), props);
    RVFDoc e(d.Doc.GetRVFOptions());
    ASSERT_TRUE(e.Load(saved));
    EXPECT_EQ(*e.Doc.GetDocProperties(), *d.Doc.GetDocProperties());
    RVFDoc f; // without the option the record is passed over
    ASSERT_TRUE(f.Load(saved));
    EXPECT_TRUE(f.Doc.GetDocProperties()->empty());
    EXPECT_EQ(f.Doc.ItemCount(), 1);
}

TEST(RVFDocument, ParagraphRulesOfReading) {
    // A record of three lines gives three items; with paragraph reference -1 the first continues the
    // paragraph before the insertion point, the others start paragraphs of its paragraph style.
    RVFDoc d;
    d.Doc.AddNL(u"x", 0, 1);
    ASSERT_TRUE(d.Insert(kVersion + "0 3 -1 8 3 0\r\n4100\r\n4200\r\n4300\r\n", 1));
    ASSERT_EQ(d.Doc.ItemCount(), 4);
    EXPECT_TRUE(d.Doc.GetItem(1)->SameAsPrev());
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(d.Doc.GetItemPara(i), 1) << i;
    EXPECT_FALSE(d.Doc.GetItem(2)->SameAsPrev());
    EXPECT_FALSE(d.Doc.GetItem(3)->SameAsPrev());
    // At the start of a document the first item starts a paragraph of style 0.
    RVFDoc e;
    ASSERT_TRUE(e.Load(kVersion + "0 2 -1 8 3 0\r\n4100\r\n4200\r\n"));
    EXPECT_FALSE(e.Doc.GetItem(0)->SameAsPrev());
    EXPECT_EQ(e.Doc.GetItemPara(1), 0);
}

} // namespace rvf_document_test
} // namespace brimlow::test
