// Whole documents with every kind of this items and records, written and read through the
// document's RVF frame; the expected bytes are written by hand from the record forms.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "richtext/formats/RVBackground.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVTabItem.h"

namespace brimlow::test {
namespace rvf_golden_test {

const std::string kVersion = "-8 1 3 1\r\n";

std::string LE32(int32_t v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF}); }
std::string Str(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) h += {digits[c >> 4], digits[c & 15]};
    return h;
}

// A 1 x 1 white 24-bit BMP: file header, 40-byte info header, one 4-byte row.
const std::string kBmp = Bytes({0x42, 0x4D, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0, 0, 0,
                                1, 0, 0, 0, 1, 0, 0x18, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});

// Text "a"; a dotted red break two pixels wide; a tab in text style 0 starting a paragraph; a bitmap
// continuing it; a list paragraph: a marker of list style 0, level 0, then "b".
void FillItems(RVFDoc& d) {
    d.Style.ListStyles().Add().Levels().Add();
    d.Doc.AddNL(u"a", 0, 0);
    d.Doc.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&d.Doc, 2, TRVBreakStyle::rvbsDotted, clRed));
    auto tab = std::make_unique<TRVTabItemInfo>(&d.Doc);
    tab->StyleNo = rvsnTab;
    d.Doc.AddItemR({}, std::move(tab));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(kBmp);
    auto pic = std::make_unique<TRVGraphicItemInfo>(&d.Doc, std::move(bitmap), TRVVAlign::rvvaBaseline);
    pic->ParaNo = -1; // continues the paragraph
    d.Doc.AddItemR({}, std::move(pic));
    d.Doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Doc, 0, 0, 1, false));
    d.Doc.AddNL(u"b", 0, -1);
}

TEST(RVFGolden, ItemsOfEveryKindInBinaryRVF) {
    RVFDoc d(kBinary | TRVFOption::rvfoSavePicturesBody);
    FillItems(d);
    const std::string expected = kVersion + "0 1 0 8 0 0\r\n" + Bytes({'a', 0, 0x29, 0x20}) +
                                 "-1 0 0 0 0 0 255 3 2\r\n"             // break: Color Style LineWidth
                                 "-12 0 0 0 0 0 0\r\n"                  // tab: its text style
                                 "-3 3 -1 1 2 0 0\r\n\r\nTBitmap\r\n" + // picture: name, class, block
                                 LE32(58) + kBmp +
                                 "-11 0 0 0 0 0 0 0 1 0\r\n"             // marker: list, level, start, reset
                                 "0 1 -1 9 0 0\r\n" + Bytes({'b', 0, 0x29, 0x20});
    ASSERT_EQ(d.Save(), expected);

    RVFDoc e(d.Doc.GetRVFOptions());
    e.Style.ListStyles().Add().Levels().Add();
    ASSERT_TRUE(e.Load(expected));
    ASSERT_EQ(e.Doc.ItemCount(), 6);
    const auto& br = static_cast<const TRVBreakItemInfo&>(*e.Doc.GetItem(1));
    EXPECT_EQ(br.Color, clRed);
    EXPECT_EQ(br.LineWidth, 2);
    EXPECT_EQ(e.Doc.GetItem(2)->StyleNo, rvsnTab);
    const auto& pic = static_cast<const TRVGraphicItemInfo&>(*e.Doc.GetItem(3));
    ASSERT_TRUE(pic.Image);
    EXPECT_EQ(pic.Image->Data(), kBmp);
    EXPECT_TRUE(pic.SameAsPrev());
    const auto& marker = static_cast<const TRVMarkerItemInfo&>(*e.Doc.GetItem(4));
    EXPECT_EQ(marker.ListNo, 0);
    EXPECT_EQ(e.Doc.GetMarkers(false)->Count(), 1);
    EXPECT_EQ(e.Save(), expected);
}

TEST(RVFGolden, ItemsOfEveryKindInTextRVF) {
    RVFDoc d(TRVFOptions{TRVFOption::rvfoSavePicturesBody});
    FillItems(d);
    const std::string expected = kVersion + "0 1 0 8 3 0\r\n6100\r\n-1 0 0 0 0 0 255 3 2\r\n-12 0 0 0 0 0 0\r\n"
                                            "-3 3 -1 1 0 0 0\r\n\r\nTBitmap\r\n" + Hex(kBmp) + "\r\n"
                                            "-11 0 0 0 0 0 0 0 1 0\r\n0 1 -1 9 3 0\r\n6200\r\n";
    ASSERT_EQ(d.Save(), expected);
    RVFDoc e(d.Doc.GetRVFOptions());
    e.Style.ListStyles().Add().Levels().Add();
    ASSERT_TRUE(e.Load(expected));
    EXPECT_EQ(e.Save(), expected);
}

TEST(RVFGolden, MarkerOfAListStyleTheSheetLacks) {
    // Without list styles the marker keeps no list; with the conversion of a list beyond the sheet it
    // gets list style 0 and a warning.
    const std::string stream = kVersion + "-11 0 0 0 0 0 3 0 1 0\r\n0 1 -1 9 3 0\r\n6200\r\n";
    RVFDoc none;
    ASSERT_TRUE(none.Load(stream));
    EXPECT_EQ(static_cast<const TRVMarkerItemInfo&>(*none.Doc.GetItem(0)).ListNo, -1);
    RVFDoc one;
    one.Style.ListStyles().Add();
    ASSERT_TRUE(one.Load(stream));
    EXPECT_EQ(static_cast<const TRVMarkerItemInfo&>(*one.Doc.GetItem(0)).ListNo, 0);
    EXPECT_TRUE(one.Warnings().Contains(TRVFWarning::rvfwConvUnknownStyles));
}

TEST(RVFGolden, MarkerAloneAtTheEndGetsAnEmptyTextItem) {
    RVFDoc d;
    d.Style.ListStyles().Add();
    ASSERT_TRUE(d.Load(kVersion + "-11 0 0 0 0 0 0 0 1 0\r\n"));
    ASSERT_EQ(d.Doc.ItemCount(), 2);
    EXPECT_EQ(d.Doc.GetItem(1)->StyleNo, 0);
    EXPECT_TRUE(d.Doc.GetItem(1)->SameAsPrev());
    EXPECT_TRUE(d.Doc.GetItemTextR(1).empty());
    EXPECT_TRUE(d.Warnings().Contains(TRVFWarning::rvfwConvToUnicode));
}

// A document whose host keeps the markers of the part before it (as the page saving of a control).
class TPagePartDoc : public TRVRootData {
public:
    using TRVRootData::TRVRootData;
    TRVMarkerList* GetPrevMarkers() const override { return &Prev; }
    mutable TRVMarkerList Prev;
};

TEST(RVFGolden, MarkerListRecordOfThePartBefore) {
    // Sized record of one marker: reserved 0, N 1, then ListNo 0, Level 1, Reset 1, StartFrom 5, Counter 7.
    const std::string record = LE32(8 + 17) + LE32(0) + LE32(1) + LE32(0) + LE32(1) + Bytes({1}) + LE32(5) + LE32(7);
    const std::string stream = kVersion + "-9 2 0 0 2 0 6\r\n\r\n" + record + "0 1 0 8 3 0\r\n4100\r\n";
    TRVStyle style;
    style.ListStyles().Add();
    TPagePartDoc doc(&style);
    doc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoLoadLayout});
    TReadOnlyMemoryStream s(stream);
    TColor color = clNone;
    ASSERT_TRUE(doc.LoadRVFFromStream(s, color, nullptr, nullptr));
    ASSERT_EQ(doc.Prev.Count(), 1);
    const TRVMarkerItemInfo& m = *doc.Prev.Marker(0);
    EXPECT_EQ(m.Level, 1);
    EXPECT_TRUE(m.Reset);
    EXPECT_EQ(m.StartFrom, 5);
    EXPECT_EQ(m.Counter, 7);
}

TEST(RVFGolden, PageParametersRecord) {
    RVFDoc d(TRVFOptions{TRVFOption::rvfoSaveDocProperties, TRVFOption::rvfoLoadDocProperties});
    d.Doc.AddNL(u"A", 0, 0);
    // Without parameters, or with defaults only, the record holds no lines.
    EXPECT_EQ(d.Save(), kVersion + "-9 0 0 0 0 0 7\r\n0 1 0 8 3 0\r\n4100\r\n");
    TRVDocParameters& params = *d.Doc.GetDocParameters(true);
    params.Orientation = TPrinterOrientation::poLandscape;
    params.ZoomPercent = 150;
    params.Title = u"Борщ";
    const std::string saved = d.Save();
    EXPECT_EQ(saved, kVersion + "-9 3 0 0 0 0 7\r\nOrientation=1\r\nZoomPercent=150\r\n"
                                "Title=\xD0\x91\xD0\xBE\xD1\x80\xD1\x89\r\n0 1 0 8 3 0\r\n4100\r\n");
    // Loading resets parameters first (so ones without a line return to their defaults); inserting
    // leaves them alone.
    RVFDoc e(d.Doc.GetRVFOptions());
    e.Doc.GetDocParameters(true)->MirrorMargins = true;
    ASSERT_TRUE(e.Load(saved));
    const TRVDocParameters& read = *e.Doc.GetDocParameters(false);
    EXPECT_EQ(read.Orientation, TPrinterOrientation::poLandscape);
    EXPECT_EQ(read.ZoomPercent, 150);
    EXPECT_EQ(read.Title, u"Борщ");
    EXPECT_FALSE(read.MirrorMargins);
    RVFDoc f(d.Doc.GetRVFOptions());
    f.Doc.AddNL(u"x", 0, 0);
    f.Doc.GetDocParameters(true)->MirrorMargins = true;
    ASSERT_TRUE(f.Insert(saved, 1));
    EXPECT_TRUE(f.Doc.GetDocParameters(false)->MirrorMargins);
    EXPECT_EQ(f.Doc.GetDocParameters(false)->ZoomPercent, 100);
}

TEST(RVFGolden, BackgroundRecords) {
    RVFDoc d(kBinary | TRVFOption::rvfoSaveBack | TRVFOption::rvfoLoadBack);
    d.Doc.AddNL(u"A", 0, 0);
    TRVBackground background;
    background.Style = TBackgroundStyle::bsTiled;
    TMemoryStream s;
    ASSERT_TRUE(d.Doc.SaveRVFToStream(s, false, clYellow, &background, nullptr));
    const std::string body = "0 1 0 8 0 0\r\n" + Bytes({'A', 0, 0x29, 0x20});
    EXPECT_EQ(std::string(s.View()), kVersion + "-7 0 -1 0 0 0 2 65535\r\n" + body); // no bitmap: short form
    background.Bitmap.LoadFromBytes(kBmp);
    s.Clear();
    ASSERT_TRUE(d.Doc.SaveRVFToStream(s, false, clYellow, &background, nullptr));
    const std::string saved(s.View());
    EXPECT_EQ(saved, kVersion + "-7 2 0 0 2 0 2 65535\r\nTBitmap\r\n" + LE32(58) + kBmp + body);

    RVFDoc e(d.Doc.GetRVFOptions());
    TRVBackground read;
    TColor color = clNone;
    TReadOnlyMemoryStream in(saved);
    ASSERT_TRUE(e.Doc.LoadRVFFromStream(in, color, &read, nullptr));
    EXPECT_EQ(color, clYellow);
    EXPECT_EQ(read.Style, TBackgroundStyle::bsTiled);
    EXPECT_EQ(read.Bitmap.Data(), kBmp);
    // Picture data that is no picture fails the read.
    std::string damaged = saved;
    damaged[damaged.find("BM")] = 'X';
    TReadOnlyMemoryStream bad(damaged);
    EXPECT_FALSE(e.Doc.LoadRVFFromStream(bad, color, &read, nullptr));
}

// The style sheet as a book stores it: one blank text item with the text, paragraph and (empty) list
// styles of a sheet of one text style and one paragraph style, and the view's layout block. Each style
// record names the sheet ("RVStyle", as the book window's sheet is named).
class BookStyleSheet : public ::testing::Test {
protected:
    BookStyleSheet() {
        d.Style.SetName(u"RVStyle");
        d.Style.TextStyles().Clear();
        TFontInfo& f = d.Style.TextStyles().Add();
        f.SetStyleName(u"Normal text");
        f.SetFontName(u"Arial");
        d.Style.ParaStyles().Clear();
        d.Style.ParaStyles().Add();
        d.Doc.AddNL(u" ", 0, 0);
    }
    std::string Save(bool binary) {
        TRVFOptions options{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                            TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoSaveTextStyles,
                            TRVFOption::rvfoSaveParaStyles, TRVFOption::rvfoSaveLayout, TRVFOption::rvfoLoadLayout};
        if (binary) options.Include(TRVFOption::rvfoSaveBinary);
        d.Doc.SetRVFOptions(options);
        TMemoryStream s;
        EXPECT_TRUE(d.Doc.SaveRVFToStream(s, false, clNone, nullptr, &layout));
        return std::string(s.View());
    }
    const std::string textStyles = Bytes({14, 1}) + Str("StyleName") + Bytes({6}) + Str("Normal text") +
                                   Str("FontName") + Bytes({6}) + Str("Arial") + Str("Unicode") + Bytes({9, 0, 0});
    const std::string paraStyles = Bytes({14, 1}) + Str("StyleName") + Bytes({6}) + Str("Paragraph Style") +
                                   Str("Tabs") + Bytes({14, 0, 0, 0});
    const std::string listStyles = Bytes({14, 0});
    const std::string layoutBlock = LE32(0) + LE32(25) + std::string(24, '\0') + Bytes({0});
    RVFDoc d;
    TRVLayoutInfo layout;
};

TEST_F(BookStyleSheet, BinaryForm) {
    const std::string expected = kVersion + "-9 2 0 0 2 0 1\r\nRVStyle\r\n" + LE32(static_cast<int32_t>(textStyles.size())) +
                                 textStyles + "-9 2 0 0 2 0 2\r\nRVStyle\r\n" + LE32(static_cast<int32_t>(paraStyles.size())) +
                                 paraStyles + "-9 2 0 0 2 0 4\r\nRVStyle\r\n" + LE32(2) + listStyles +
                                 "-9 2 0 0 2 0 3\r\n\r\n" + LE32(33) + layoutBlock + "0 1 0 8 0 0\r\n" +
                                 Bytes({' ', 0, 0x29, 0x20});
    const std::string saved = Save(true);
    ASSERT_EQ(saved, expected);
    // Loading it restores the style sheet that the parts of the book refer to.
    RVFDoc e(d.Doc.GetRVFOptions());
    TRVLayoutInfo read;
    TReadOnlyMemoryStream s(saved);
    TColor color = clNone;
    ASSERT_TRUE(e.Doc.LoadRVFFromStream(s, color, nullptr, &read));
    ASSERT_EQ(e.Style.TextStyles().Count(), 1);
    EXPECT_EQ(e.Style.TextStyles()[0].StyleName(), u"Normal text");
    EXPECT_EQ(e.Style.ParaStyles().Count(), 1);
    EXPECT_TRUE(read.Loaded);
    EXPECT_EQ(e.Doc.GetItemText(0), u" ");
}

TEST_F(BookStyleSheet, TextForm) {
    const std::string expected = kVersion + "-9 2 0 0 0 0 1\r\nRVStyle\r\n" + Hex(textStyles) + "\r\n" +
                                 "-9 2 0 0 0 0 2\r\nRVStyle\r\n" + Hex(paraStyles) + "\r\n" + "-9 2 0 0 0 0 4\r\nRVStyle\r\n0E00\r\n" +
                                 "-9 2 0 0 0 0 3\r\n\r\n" + Hex(layoutBlock) + "\r\n" + "0 1 0 8 3 0\r\n2000\r\n";
    const std::string saved = Save(false);
    ASSERT_EQ(saved, expected);
    RVFDoc e(d.Doc.GetRVFOptions());
    ASSERT_TRUE(e.Load(saved));
    EXPECT_EQ(e.Style.TextStyles().Count(), 1);
}

} // namespace
} // namespace brimlow::test
