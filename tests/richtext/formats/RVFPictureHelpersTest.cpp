#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::test {
namespace {

TEST(RVFHexAndPictureHelpers, HexTextRules) {
    TMemoryStream s;
    s.WriteBuffer("keep", 4);
    EXPECT_FALSE(HexTextToStream("0A1", s));
    EXPECT_EQ(s.View(), "keep") << "an odd length leaves the stream untouched";
    EXPECT_FALSE(HexTextToStream("0a1G", s));
    EXPECT_EQ(s.View()[0], '\x0A') << "the pairs before the bad one are decoded";
    EXPECT_TRUE(HexTextToStream("", s));
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(UnicodeToHexText(u"A\u2192"), "00412192");
    EXPECT_EQ(HexTextToUnicode("00412192"), u"A\u2192");
    EXPECT_EQ(HexTextToUnicode("004"), u"");
}

TEST(RVFHexAndPictureHelpers, SizedPicturesAndTheirBounds) {
    auto bmp = TBitmap::FromPixels(1, 1, [](int32_t, int32_t) { return clBlack; });
    TMemoryStream s;
    s.WriteBuffer("x", 1);
    WriteSizedPicture(s, *bmp);
    EXPECT_EQ(s.Size(), 1 + 4 + 58);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(s.View().substr(1, 4), std::string_view("\x3A\0\0\0", 4));
    s.SetPosition(1);
    TBitmap back;
    ReadSizedPicture(s, back);
    EXPECT_EQ(back.Data(), bmp->Data());
    // A count beyond the bytes fails before anything is allocated.
    const std::string bad("\xFF\xFF\xFF\x7F" "BM", 6);
    TReadOnlyMemoryStream in(bad);
    EXPECT_THROW(ReadSizedPicture(in, back), EReadError);
    EXPECT_TRUE(HexTextToPicture(PictureToHexText(*bmp), back));
    EXPECT_EQ(back.Data(), bmp->Data());
}

TEST(RVFHexAndPictureHelpers, TextStyleReferences) {
    TRVStyle style;
    for (const auto& [field, expected, name] : {std::tuple{"12 rest", 12, false}, std::tuple{"\"Heading\" rest", 1, true},
                                                std::tuple{"\"missing\"", 0, true}}) {
        std::string_view p = field;
        int32_t styleNo = -1;
        bool nameUsed = !name;
        ASSERT_TRUE(ReadRVFTextStyleRef(&style, p, styleNo, nameUsed, true)) << field;
        EXPECT_EQ(styleNo, expected) << field;
        EXPECT_EQ(nameUsed, name) << field;
    }
    std::string_view word = "abc";
    int32_t styleNo = 0;
    bool nameUsed = false;
    EXPECT_FALSE(ReadRVFTextStyleRef(&style, word, styleNo, nameUsed, true));
    EXPECT_EQ(word, "abc");
}

} // namespace
} // namespace brimlow::test
