/*
 * Writes a one-pixel bitmap as a sized block and as hexadecimal text, reads both back and compares
 * the data.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "richtext/formats/RVFMisc.h"

namespace brimlow::test {
namespace rvf_picture_helpers_test {

TEST(RVFPictureHelpers, SizedPicturesAndTheirBounds) {
    auto bmp = TBitmap::FromPixels(1, 1, [](int32_t, int32_t) { return clBlack; });
    TMemoryStream s;
    // Puts the block at offset 1, to show that it is written at the current position.
    s.WriteBuffer("x", 1);
    WriteSizedPicture(s, *bmp);
    // The bitmap takes 58 bytes, 0x3A in the count: headers of 14 and 40 and one padded row of 4.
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

} // namespace rvf_picture_helpers_test
} // namespace brimlow::test
