/*
 * Checks how picture items are written to and read from item records, and how they behave inside a
 * document. A test builds an item around a one-pixel bitmap, sets the save options on the shared
 * document, compares the saved record with a literal one, and often reads a record back through
 * the same document. The options choose the form: raw bytes, hexadecimal text, or a name that the
 * host resolves. They live on the document, so a later step of a test works with what the earlier
 * steps set.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "tests/richtext/model/RVFItemRecord.h"

namespace brimlow::test {
namespace graphic_item_test {


// A 1 x 1 white 24-bit BMP: file header, 40-byte info header, one 4-byte row.
const std::string kBmp = Bytes({0x42, 0x4D, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0,
                                0x28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x18, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0xFF, 0xFF, 0xFF, 0});
// The same 58 bytes as kBmp, two upper-case digits for each byte. The two constants must change
// together, because the tests expect this text to read back as kBmp.
const std::string kBmpHex = "424D" "3A000000" "00000000" "36000000"                     // file header
                            "28000000" "01000000" "01000000" "0100" "1800" "00000000" // info header
                            "04000000" "00000000" "00000000" "00000000" "00000000"
                            "FFFFFF00";                                                // the row

// Makes a new bitmap on each call, since the item that receives it takes ownership.
std::unique_ptr<TGraphic> Bitmap() {
    auto b = std::make_unique<TBitmap>();
    b->LoadFromBytes(kBmp);
    return b;
}

// A picture that fails while it writes itself, after some bytes.
class TFailingGraphic : public TBitmap {
public:
    // A class name of its own makes it visible in the record whether this class or the substitute
    // picture was named there.
    const char* ClassName() const override { return "TFailing"; }
    void SaveToStream(TStream& stream) const override {
        // Some bytes go out before the throw, so the test also shows that a half-written picture
        // leaves nothing in the record.
        stream.WriteBuffer("partial", 7);
        throw EWriteError("cannot save");
    }
};

class PictureItems : public ::testing::Test {
protected:
    // Starts from the document's current options, so calls within a test add up: excluding
    // rvfoSaveBinary later leaves rvfoSavePicturesBody set. Exclusions are applied last and win
    // over an inclusion of the same option.
    void SetOptions(std::initializer_list<TRVFOption> on, std::initializer_list<TRVFOption> off = {}) {
        TRVFOptions o = doc.GetRVFOptions();
        for (auto x : on) o.Include(x);
        for (auto x : off) o.Exclude(x);
        doc.SetRVFOptions(o);
    }
    // Declared before doc, which is built with its address and is destroyed before it.
    TRVStyle style;
    TRVRootData doc{&style};
};

TEST_F(PictureItems, BitmapRecordInBinaryAndTextForm) {
    TRVGraphicItemInfo pic(&doc, Bitmap(), TRVVAlign::rvvaBaseline);
    SetOptions({TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveBinary});
    // LineCount 3, ReadMode 2; the name, the class name, then the block: 32-bit count and the BMP file.
    const std::string binary = "-3 3 0 0 2 0 0\r\n\r\nTBitmap\r\n" + Bytes({0x3A, 0, 0, 0}) + kBmp;
    EXPECT_EQ(SavedRecord(pic, doc), binary);
    // Without rvfoSaveBinary the fifth number of the header goes from 2 to 0, and the block
    // becomes a line of hexadecimal text that ends with a line break and has no byte count.
    SetOptions({}, {TRVFOption::rvfoSaveBinary});
    const std::string text = "-3 3 0 0 0 0 0\r\n\r\nTBitmap\r\n" + kBmpHex + "\r\n";
    EXPECT_EQ(SavedRecord(pic, doc), text);

    for (const std::string& record : {binary, text}) {
        TReadRecord r = ReadItemRecord(record, doc);
        ASSERT_TRUE(r.Ok);
        // The reader has to stop exactly at the end of the record, or whatever follows it in a
        // stream would be read from the wrong place.
        EXPECT_EQ(r.Consumed, record.size());
        const auto& back = static_cast<const TRVGraphicItemInfo&>(*r.Item);
        ASSERT_TRUE(back.Image);
        EXPECT_STREQ(back.Image->ClassName(), "TBitmap");
        EXPECT_EQ(back.Image->Data(), kBmp);
        EXPECT_EQ(back.Width(), 1 + 2 * 1) << "the picture plus the default spacing on both sides";
    }
    EXPECT_TRUE(doc.GetRVFWarnings().Empty());
}

TEST_F(PictureItems, ExtraLinesAreCountedInTheHeader) {
    TRVGraphicItemInfo pic(&doc, Bitmap(), TRVVAlign::rvvaMiddle);
    pic.ImageWidth = 100;
    pic.SetHint(u"x");
    SetOptions({TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveBinary});
    // The hint and the width each add a line, so 3 + 2 gives the 5 in the header. The last number
    // is 1 for the middle alignment, where the baseline records have 0.
    const std::string start = "-3 5 0 0 2 0 1\r\n\r\nTBitmap\r\nhint=x\r\nwidth=100\r\n";
    EXPECT_EQ(SavedRecord(pic, doc).substr(0, start.size()), start);

    TRVGraphicItemInfo transparent(&doc, Bitmap(), TRVVAlign::rvvaBaseline);
    auto& bmp = static_cast<TBitmap&>(*transparent.Image);
    bmp.SetTransparent(true);
    bmp.SetTransparentColor(clRed);
    EXPECT_EQ(transparent.GetRVFExtraLineCount(), 3);
    TMemoryStream lines;
    transparent.SaveRVFExtraLines(lines);
    // The colour is written as a decimal number: clRed is 0x0000FF, hence 255.
    EXPECT_EQ(lines.View(), "transparent=1\r\ntmode=1\r\ntcolor=255\r\n");

    TRVGraphicItemInfo other(&doc);
    other.Image = Bitmap();
    // Characters 1 and 2 in a value stand for CR and LF, because a real line break would end the
    // property line.
    for (const char* line : {"transparent=1", "tmode=1", "tcolor=255", "resizable=0", "alt=a\x01\x02"})
        ReadRVFExtraLine(other, line, true);
    const auto& b = static_cast<const TBitmap&>(*other.Image);
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentColor(), clRed);
    EXPECT_FALSE(other.GetBoolValue(TRVItemBoolProperty::rvbpResizable));
    EXPECT_EQ(other.Alt, u"a\r\n");

    // The CSS shift of a baseline picture: percent of the image height, or pixels.
    other.ImageHeight = 40;
    // 50 percent of the image height of 40 gives 20. Once VShiftAbs is set, the same 50 is taken
    // as it is.
    other.VShift = 50;
    EXPECT_EQ(other.ItemVShiftCSS(&style), "vertical-align : 20");
    other.VShiftAbs = true;
    EXPECT_EQ(other.ItemVShiftCSS(&style), "vertical-align : 50");
    other.VAlign = TRVVAlign::rvvaMiddle;
    EXPECT_EQ(other.ItemVShiftCSS(&style), "");
}

TEST_F(PictureItems, UnknownClassWarnsAndFailsUnlessIgnored) {
    const std::string record = "-3 3 0 0 0 0 0\r\n\r\nTUnknownImage\r\n4749\r\n";
    EXPECT_FALSE(ReadItemRecord(record, doc).Ok);
    EXPECT_TRUE(doc.GetRVFWarnings().Contains(TRVFWarning::rvfwUnknownPicFmt));
    // With this option the same record reads successfully, but the item it gives reports itself as
    // not valid.
    SetOptions({TRVFOption::rvfoIgnoreUnknownPicFmt});
    TReadRecord r = ReadItemRecord(record, doc);
    ASSERT_TRUE(r.Ok);
    EXPECT_FALSE(r.Item->GetBoolValue(TRVItemBoolProperty::rvbpValid)) << "the document drops it";
}

TEST_F(PictureItems, UnreadableDataBecomesTheInvalidPicture) {
    // The count of 5 matches the data, so the block is complete and it is the bitmap inside that
    // cannot be loaded.
    const std::string record = "-3 3 0 0 2 0 0\r\nn\r\nTBitmap\r\n" + Bytes({5, 0, 0, 0}) + "BMxyz";
    TReadRecord r = ReadItemRecord(record, doc);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Name, "n");
    const auto& pic = static_cast<const TRVGraphicItemInfo&>(*r.Item);
    ASSERT_TRUE(pic.Image);
    EXPECT_EQ(pic.Image->Data(), style.InvalidPicture().Graphic()->Data());
    EXPECT_EQ(pic.Image->Width(), 16);
    EXPECT_TRUE(doc.GetRVFWarnings().Contains(TRVFWarning::rvfwInvalidPicture));
    // Hexadecimal data that is no hexadecimal text fails the record, even when what it holds so far
    // would be a picture.
    EXPECT_FALSE(ReadItemRecord("-3 3 0 0 0 0 0\r\n\r\nTBitmap\r\n" + kBmpHex + "ZZ\r\n", doc).Ok);
    // One digit too many leaves half a byte at the end, while the case above fails on characters
    // that are no digits.
    EXPECT_FALSE(ReadItemRecord("-3 3 0 0 0 0 0\r\n\r\nTBitmap\r\n" + kBmpHex + "0\r\n", doc).Ok);
}

TEST_F(PictureItems, PictureThatCannotSaveItselfIsStoredAsTheInvalidPicture) {
    TRVGraphicItemInfo pic(&doc, std::make_unique<TFailingGraphic>(), TRVVAlign::rvvaBaseline);
    pic.Alt = u"a";
    SetOptions({TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveBinary});
    const std::string bad(style.InvalidPicture().Graphic()->Data());
    const auto size = static_cast<int>(bad.size());
    // The four lines are the name, the class name, the alt text and the block. Class name and data
    // are those of the substitute, but the item keeps its own alt text. Two bytes of the size are
    // computed here, so the expectation holds for a substitute below 65,536 bytes.
    EXPECT_EQ(SavedRecord(pic, doc), "-3 4 0 0 2 0 0\r\n\r\nTBitmap\r\nalt=a\r\n" +
                                         Bytes({size & 0xFF, (size >> 8) & 0xFF, 0, 0}) + bad);
}

TEST_F(PictureItems, PictureStoredByNameAsksTheHost) {
    SetOptions({}, {TRVFOption::rvfoSavePicturesBody});
    TRVGraphicItemInfo pic(&doc, Bitmap(), TRVVAlign::rvvaBaseline);
    pic.ItemText = "logo";
    pic.ImageFileName = u"f.bmp";
    // In mode 1 the record has no class name and no data; its two lines are the item name and the
    // file name.
    EXPECT_EQ(SavedRecord(pic, doc), "-3 2 0 0 1 0 0\r\nlogo\r\nfilename=f.bmp\r\n");

    std::vector<String> asked;
    // Answers null for the item name, which makes the reader ask a second time with the file name.
    doc.OnRVFPictureNeeded = [&](StringView name, const TRVTag&) -> std::unique_ptr<TGraphic> {
        asked.emplace_back(name);
        return name == u"f.bmp" ? Bitmap() : nullptr;
    };
    TReadRecord r = ReadItemRecord("-3 2 0 0 1 0 0\r\nlogo\r\nfilename=f.bmp\r\n", doc);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(asked, (std::vector<String>{u"logo", u"f.bmp"}));
    EXPECT_TRUE(r.Item->GetBoolValue(TRVItemBoolProperty::rvbpValid));
    EXPECT_EQ(r.Item->ItemText, "logo");
}

TEST_F(PictureItems, MetafileWithoutUnitsPerInchGets1440) {
    std::string wmf = Bytes({0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xA0, 0x05, 0xD0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0});
    wmf += Bytes({1, 0, 9, 0, 0, 3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string record = "-3 3 0 0 2 0 0\r\n\r\nTMetafile\r\n" + Bytes({40, 0, 0, 0}) + wmf;
    TReadRecord r = ReadItemRecord(record, doc);
    ASSERT_TRUE(r.Ok);
    const auto& m = static_cast<const TMetafile&>(*static_cast<const TRVGraphicItemInfo&>(*r.Item).Image);
    EXPECT_EQ(m.Inch(), 1440);
    EXPECT_EQ(m.Width(), 96) << "1440 units at 1440 per inch";
    // The 1440 serves for measuring and is not patched into the stored bytes.
    EXPECT_EQ(m.Data(), wmf);
}

TEST_F(PictureItems, HotPicturesJumpAndCopiesOwnTheirPicture) {
    TRVHotGraphicItemInfo hot(&doc, Bitmap(), TRVVAlign::rvvaBaseline);
    EXPECT_EQ(hot.StyleNo, rvsnHotPicture);
    EXPECT_TRUE(hot.GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, &style));
    std::unique_ptr<TCustomRVItemInfo> copy = DuplicateItem(hot, &doc, false);
    const auto& c = static_cast<const TRVHotGraphicItemInfo&>(*copy);
    ASSERT_TRUE(c.Image);
    // Different objects with equal bytes: the two items can be changed or freed independently.
    EXPECT_NE(c.Image.get(), hot.Image.get());
    EXPECT_EQ(c.Image->Data(), kBmp);
    EXPECT_EQ(CreateItemByStyleNo(rvsnHotPicture, &doc)->ItemClass().ClassName, std::string("TRVHotGraphicItemInfo"));
}

} // namespace
} // namespace brimlow::test
