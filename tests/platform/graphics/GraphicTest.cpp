/*
 * Builds the smallest byte strings that pass for BMP, JPEG, icon, EMF, WMF, PNG and GIF files and
 * checks what the graphic classes make of them. Each builder writes one valid file by default, and
 * its parameters, or Cut and Patch, bend single header fields. The tables pair such bytes with a
 * factory, so every row starts from a new, empty graphic. Later tests reuse the same bytes for
 * component streams, the class registry, choice by content, copying and random damage. The
 * expected sizes and offsets are worked out from the builders' layouts, so a changed builder means
 * changed expectations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/Random.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GIFImage.h"
#include "platform/graphics/GraphicRegistry.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PngImage.h"
#include "testing/ByteBuilder.h"

namespace brimlow::test {
namespace graphic_test {

using brimlow::testing::Bytes;

// A 24-bit BMP, 3 x 2 pixels, bottom-up: rows of 12 bytes (9 + 3 padding).
std::string Bmp3x2(int32_t height = 2, int bpp = 24, int compression = 0, int64_t offBits = 54) {
    // The arguments reach the header only: the file size field stays 78 and 24 pixel bytes follow
    // whatever height, depth or offset is claimed. That is how the invalid cases get headers that
    // promise more than is there.
    Bytes b;
    b.str("BM").le32(54 + 24).le32(0).le32(offBits);
    b.le32(40).le32(3).le32(height).le16(1).le16(bpp).le32(compression).le32(24).le32(0).le32(0).le32(0).le32(0);
    b.zeros(24);
    return b.s;
}

// A 1-bit BMP with a 12-byte core header: 8 x 1 pixels, colour table of 2 x 3 bytes, one 4-byte row.
std::string CoreBmp() {
    // The core header holds width and height as 16-bit values, unlike the 32-bit ones of the
    // 40-byte header. Eight 1-bit pixels fill one byte, padded to a 4-byte row, so the file is 14
    // + 12 + 6 + 4 = 36 bytes.
    Bytes b;
    b.str("BM").le32(14 + 12 + 6 + 4).le32(0).le32(14 + 12 + 6);
    b.le32(12).le16(8).le16(1).le16(1).le16(1);
    b.zeros(6).zeros(4);
    return b.s;
}

// SOI, an APP0 segment, a baseline frame header 640 x 480, SOS.
std::string Jpeg(int width = 640, int height = 480) {
    Bytes b;
    b.u8(0xFF).u8(0xD8);
    b.u8(0xFF).u8(0xE0).be16(16).str("JFIF").u8(0).zeros(9);
    // A segment length counts its own two bytes: 2 + 1 + 2 + 2 + 1 + 9 = 17. Height comes before
    // width in a frame header.
    b.u8(0xFF).u8(0xFF).u8(0xC0).be16(17).u8(8).be16(height).be16(width).u8(3).zeros(9); // fill byte first
    b.u8(0xFF).u8(0xDA).be16(2).u8(0xFF).u8(0xD9);
    return b.s;
}

// An icon with a 16 x 16 and a 32 x 32 image.
std::string Ico(uint32_t secondOffset = 6 + 32 + 40, uint32_t secondSize = 40, int count = 2) {
    // The directory is 6 + 2 x 16 = 38 bytes, and two 40-byte images follow at 38 and 78, 118
    // bytes in all. The count goes into the header alone; two entries are written in any case.
    Bytes b;
    b.le16(0).le16(1).le16(count);
    b.u8(16).u8(16).u8(0).u8(0).le16(1).le16(32).le32(40).le32(6 + 32);
    b.u8(32).u8(32).u8(0).u8(0).le16(1).le16(32).le32(secondSize).le32(secondOffset);
    b.zeros(80);
    return b.s;
}

// An EMF whose frame is 2540 x 1270 hundredths of a millimetre (96 x 48 pixels), total bytes 96.
std::string Emf(uint32_t total = 96, size_t present = 96) {
    Bytes b;
    b.le32(1).le32(88).le32(0).le32(0).le32(96).le32(48).le32(0).le32(0).le32(2540).le32(1270);
    b.le32(0x464D4520).le32(0x10000).le32(total).le32(2).le16(0).le16(0).le32(0).le32(0).le32(0);
    // The device is 1024 pixels over 320 mm, which would make the 25.4 mm frame about 81 pixels
    // wide. The tests expect 96, so the size has to come from the frame at 96 per inch and not
    // from the device fields.
    b.le32(1024).le32(768).le32(320).le32(240);
    // The fields above take 88 bytes; the rest is filler. The claimed total and the bytes present
    // vary separately, which gives both a file with a tail and one that claims too much.
    b.s.resize(present, '\x07');
    return b.s;
}

// A placeable WMF: box 0,0 .. 1440,720 at the given units per inch, then an 18-byte metafile header.
std::string Wmf(int inch = 1440, uint32_t key = 0x9AC6CDD7) {
    Bytes b;
    // The last word, the checksum, stays 0 although the words before it XOR to 0x55C1 with the
    // default arguments. The valid cases therefore need a loader that accepts a wrong checksum.
    b.le32(key).le16(0).le16(0).le16(0).le16(1440).le16(720).le16(inch).le32(0).le16(0);
    b.le16(1).le16(9).le16(0x300).le32(9).le16(0).le32(0).le16(0);
    return b.s;
}

// Signature and IHDR chunk only, 8 + 25 = 33 bytes: no pixel data and no end chunk, so a valid
// case asks the loader for no more than the header. The chunk's CRC is written as 0 and not
// computed.
std::string Png(uint32_t width = 5, uint32_t height = 7) {
    Bytes b;
    b.str(std::string_view("\x89PNG\r\n\x1a\n", 8)).be32(13).str("IHDR").be32(width).be32(height);
    b.u8(8).u8(2).u8(0).u8(0).u8(0).be32(0);
    return b.s;
}

// A GIF header (logical screen 300 x 2), a two-colour global table and the trailer.
std::string Gif(std::string_view signature = "GIF89a", int width = 300, int height = 2) {
    Bytes b;
    // In 0x80 the top bit announces a global colour table and the zero low bits give it two
    // entries, hence the 6 bytes. The whole file is 20 bytes whatever the size, which is why the
    // table can use Gif().size() for other arguments.
    b.str(signature).le16(width).le16(height).u8(0x80).u8(0).u8(0).zeros(6).u8(0x3B);
    return b.s;
}

// A row of the valid table. Kept is how many leading bytes of Data the graphic must hold after
// loading; it is less than the whole only for the EMF with a tail.
struct ValidCase {
    const char* Rule;
    std::function<std::unique_ptr<TGraphic>()> Make;
    std::string Data;
    int32_t Width, Height;
    size_t Kept;
};

// Loads each row through a stream, then saves it and compares with what was held. Worked sizes: a
// WMF box of 1440 x 720 at 1440 units per inch is 1 x 0.5 inch, so 96 x 48 pixels. The GIF height
// of 65535 comes out right only if the 16-bit field is read as unsigned.
TEST(Graphics, ValidHeadersGiveTheSizeAndKeepTheBytes) {
    // 120 bytes of which the header claims 96, so the last 24 must be dropped.
    const std::string emfWithTail = Emf(96, 120);
    const ValidCase cases[] = {
        {"BMP info header, bottom-up", [] { return std::make_unique<TBitmap>(); }, Bmp3x2(), 3, 2, 78},
        {"BMP top-down rows", [] { return std::make_unique<TBitmap>(); }, Bmp3x2(-2), 3, 2, 78},
        {"BMP offset 0: pixels follow the header", [] { return std::make_unique<TBitmap>(); }, Bmp3x2(2, 24, 0, 0), 3, 2, 78},
        {"BMP core header", [] { return std::make_unique<TBitmap>(); }, CoreBmp(), 8, 1, 36},
        {"JPEG frame after fill bytes", [] { return std::make_unique<TJPEGImage>(); }, Jpeg(), 640, 480, Jpeg().size()},
        {"icon: the 32 x 32 image", [] { return std::make_unique<TIcon>(); }, Ico(), 32, 32, Ico().size()},
        {"EMF: frame at 96 ppi, bytes after the metafile dropped", [] { return std::make_unique<TMetafile>(); }, emfWithTail, 96, 48, 96},
        {"WMF: box at 1440 units per inch", [] { return std::make_unique<TMetafile>(); }, Wmf(), 96, 48, Wmf().size()},
        {"WMF without units per inch: box in pixels", [] { return std::make_unique<TMetafile>(); }, Wmf(0), 1440, 720, Wmf().size()},
        {"PNG IHDR", [] { return std::make_unique<TPngImage>(); }, Png(), 5, 7, Png().size()},
        {"GIF89a logical screen", [] { return std::make_unique<TGIFImage>(); }, Gif(), 300, 2, Gif().size()},
        {"GIF87a logical screen", [] { return std::make_unique<TGIFImage>(); }, Gif("GIF87a", 1, 65535), 1, 65535, Gif().size()},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        std::unique_ptr<TGraphic> g = c.Make();
        TReadOnlyMemoryStream in(c.Data);
        g->LoadFromStream(in);
        EXPECT_EQ(g->Width(), c.Width);
        EXPECT_EQ(g->Height(), c.Height);
        EXPECT_EQ(g->Data(), std::string_view(c.Data).substr(0, c.Kept));
        TMemoryStream out;
        g->SaveToStream(out);
        EXPECT_EQ(out.View(), g->Data());
    }
}

// A row of the invalid table: the bytes must be refused by the class that Make creates.
struct InvalidCase {
    const char* Rule;
    std::function<std::unique_ptr<TGraphic>()> Make;
    std::string Data;
};

std::string Cut(std::string s, size_t n) { return s.substr(0, n); }
// Overwrites in place and does not grow the string, so the position plus the number of bytes must
// stay within it. The values are ints so that 0xFF can be listed without a cast.
std::string Patch(std::string s, size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) s[at++] = static_cast<char>(b);
    return s;
}

TEST(Graphics, DamagedOrHostileHeadersAreInvalidAndChangeNothing) {
    auto bmp = [] { return std::make_unique<TBitmap>(); };
    auto jpg = [] { return std::make_unique<TJPEGImage>(); };
    auto ico = [] { return std::make_unique<TIcon>(); };
    auto wmf = [] { return std::make_unique<TMetafile>(); };
    auto png = [] { return std::make_unique<TPngImage>(); };
    auto gif = [] { return std::make_unique<TGIFImage>(); };
    // Most rows break one field and leave the others valid, so the named rule is what refuses
    // them. In the 64-bit row, 2^31 - 1 pixels of 4 bytes times 2^31 - 1 rows is 2^64 - 2^34 + 4,
    // which turns negative in signed 64-bit arithmetic and would then pass a "fits in the bytes"
    // test. A height of -2^31 has no positive 32-bit counterpart. A JPEG segment length below 2
    // cannot even cover itself.
    const InvalidCase cases[] = {
        {"BMP: no signature", bmp, Patch(Bmp3x2(), 0, {'X'})},
        {"BMP: cut inside the info header", bmp, Cut(Bmp3x2(), 30)},
        {"BMP: cut inside the pixels", bmp, Cut(Bmp3x2(), 77)},
        {"BMP: header size 13", bmp, Patch(Bmp3x2(), 14, {13})},
        {"BMP: header size beyond the bytes", bmp, Patch(Bmp3x2(), 14, {0xFF, 0xFF, 0, 0})},
        {"BMP: width 0", bmp, Patch(Bmp3x2(), 18, {0})},
        {"BMP: height -2^31", bmp, Bmp3x2(INT32_MIN)},
        {"BMP: 3 bits per pixel", bmp, Bmp3x2(2, 3)},
        {"BMP: RLE8 at 24 bits", bmp, Bmp3x2(2, 24, 1)},
        {"BMP: JPEG compression", bmp, Bmp3x2(2, 24, 4)},
        {"BMP: pixel offset beyond the bytes", bmp, Bmp3x2(2, 24, 0, 1000)},
        {"BMP: huge width, few bytes", bmp, Patch(Bmp3x2(), 18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"BMP: row bytes times height beyond 64 bits", bmp, Patch(Bmp3x2(INT32_MAX, 32), 18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"JPEG: no SOI", jpg, Patch(Jpeg(), 1, {0xD9})},
        {"JPEG: scan before the frame header", jpg, Cut(Jpeg(), 2) + "\xFF\xDA\x00\x02"},
        {"JPEG: segment runs past the end", jpg, Cut(Jpeg(), 8)},
        {"JPEG: segment length 1", jpg, Patch(Jpeg(), 4, {0, 1})},
        {"JPEG: frame width 0", jpg, Jpeg(0, 480)},
        {"JPEG: only fill bytes", jpg, std::string("\xFF\xD8\xFF\xFF\xFF", 5)},
        {"icon: type 2", ico, Patch(Ico(), 2, {2})},
        {"icon: no images", ico, Patch(Ico(), 4, {0})},
        {"icon: 65535 entries, few bytes", ico, Patch(Ico(), 4, {0xFF, 0xFF})},
        {"icon: image inside the directory", ico, Ico(10)},
        {"icon: image past the end", ico, Ico(6 + 32 + 40, 1000)},
        {"EMF: size beyond the bytes", wmf, Emf(200)},
        {"EMF: size below its header", wmf, Emf(40)},
        {"WMF: wrong key", wmf, Wmf(1440, 0x12345678)},
        {"WMF: no metafile header", wmf, Cut(Wmf(), 30)},
        {"PNG: cut in IHDR", png, Cut(Png(), 20)},
        {"PNG: height 0", png, Png(5, 0)},
        {"PNG: width 2^31", png, Png(0x80000000u, 1)},
        {"GIF: other version", gif, Gif("GIF88a")},
        {"GIF: cut in the header", gif, Cut(Gif(), 12)},
        {"GIF: width 0", gif, Gif("GIF89a", 0, 5)},
        {"GIF: height 0", gif, Gif("GIF89a", 5, 0)},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        std::unique_ptr<TGraphic> g = c.Make();
        EXPECT_THROW(g->LoadFromBytes(c.Data), EInvalidGraphic);
        EXPECT_TRUE(g->Empty());
    }
    // A picture that fails to load keeps what it held.
    TBitmap kept;
    kept.LoadFromBytes(Bmp3x2());
    // Begins with the right signature, so the load fails on the missing header and not on the
    // first two bytes.
    EXPECT_THROW(kept.LoadFromBytes("BMx"), EInvalidGraphic);
    EXPECT_EQ(kept.Data(), Bmp3x2());
}

TEST(Graphics, ComponentStreamDataFormsAndTheirBounds) {
    // Bitmaps and JPEG: a 32-bit size and the bytes; metafiles: the size counts itself; icons: the file.
    TBitmap bmp;
    bmp.LoadFromBytes(Bmp3x2());
    TMemoryStream s;
    bmp.WriteData(s);
    EXPECT_EQ(s.View(), Bytes().le32(78).str(Bmp3x2()).s);
    TMetafile wmf;
    wmf.LoadFromBytes(Wmf());
    TMemoryStream m;
    wmf.WriteData(m);
    // 40 bytes of file plus the 4 of the size itself: 44 is written.
    EXPECT_EQ(m.View(), Bytes().le32(static_cast<int64_t>(Wmf().size()) + 4).str(Wmf()).s);

    // Named data of a picture container, read back through the registry.
    TMemoryStream named;
    WritePictureData(named, &bmp);
    // The class name is stored as a length byte and its letters.
    EXPECT_EQ(named.View().substr(0, 8), "\x07TBitmap");
    // Writing leaves the position at the end, so reading back has to start from a rewind.
    named.SetPosition(0);
    std::unique_ptr<TGraphic> back = ReadPictureData(named);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->ClassName(), "TBitmap");
    EXPECT_EQ(back->Data(), bmp.Data());

    // GIF: named, then a 32-bit size and the file.
    TGIFImage gif;
    gif.LoadFromBytes(Gif());
    TMemoryStream gifData;
    WritePictureData(gifData, &gif);
    EXPECT_EQ(gifData.View(), Bytes().u8(9).str("TGIFImage").le32(static_cast<int64_t>(Gif().size())).str(Gif()).s);
    gifData.SetPosition(0);
    std::unique_ptr<TGraphic> gifBack = ReadPictureData(gifData);
    ASSERT_TRUE(gifBack);
    EXPECT_EQ(gifBack->Width(), 300);

    // A size larger than what is left, or negative, fails before anything is allocated.
    for (const std::string& bad : {Bytes().le32(0x7FFFFFFF).str("BM").s, Bytes().le32(-5).s}) {
        TReadOnlyMemoryStream in(bad);
        TBitmap b;
        EXPECT_THROW(b.ReadData(in), EReadError);
    }
    // A metafile size of 4 or less is an empty metafile.
    const std::string fourBytes = Bytes().le32(4).s;
    // The size includes its own 4 bytes, so 4 leaves nothing to read.
    TReadOnlyMemoryStream four(fourBytes);
    TMetafile empty;
    empty.ReadData(four);
    EXPECT_TRUE(empty.Empty());
    // No class name: no picture; an unknown class: none, the data left alone.
    const std::string noName(1, '\0');
    TReadOnlyMemoryStream none(noName);
    EXPECT_FALSE(ReadPictureData(none));
    // "TGif" is, letter case aside, the start of the registered "TGIFImage"; a match on the
    // beginning of a name must not count.
    TReadOnlyMemoryStream unknown("\x04TGif");
    EXPECT_FALSE(ReadPictureData(unknown));
}

TEST(Graphics, RegistryCreatesByNameIgnoringCase) {
    for (const char* name : {"TBitmap", "TIcon", "TMetafile", "TJPEGImage", "TPngImage", "TGIFImage"}) {
        // The lookup gets the name in lower case, while ClassName must still answer in the
        // registered spelling.
        std::unique_ptr<TGraphic> g = CreateGraphicByClassName(AsciiLowerCase(std::string(name)));
        ASSERT_TRUE(g) << name;
        EXPECT_STREQ(g->ClassName(), name);
        EXPECT_TRUE(g->Empty());
    }
    EXPECT_FALSE(CreateGraphicByClassName("TGif"));
    EXPECT_FALSE(IsGraphicClassRegistered(""));
}

// A file's class comes from its signature, whatever it is called.
TEST(Graphics, ClassChosenByContent) {
    // The EMF row without a signature replaces bytes 40 to 43, where " EMF" stands; a first record
    // of type 1 alone must not be enough to choose a metafile.
    const struct {
        const char* Rule;
        std::string Data;
        const char* Class; // nullptr: none
    } kCases[] = {
        {"bitmap", Bmp3x2(), "TBitmap"},
        {"JPEG", Jpeg(), "TJPEGImage"},
        {"PNG", Png(), "TPngImage"},
        {"GIF 89a", Gif(), "TGIFImage"},
        {"GIF 87a", Gif("GIF87a"), "TGIFImage"},
        {"placeable metafile", Wmf(), "TMetafile"},
        {"enhanced metafile", Emf(), "TMetafile"},
        {"icon", Ico(), "TIcon"},
        {"GIF of another version", Gif("GIF90a"), nullptr},
        {"EMF record without the signature", Emf().replace(40, 4, "XEMF"), nullptr},
        {"text", "hello", nullptr},
        {"empty", "", nullptr},
        {"one byte of a bitmap", "B", nullptr},
    };
    for (const auto& c : kCases) {
        std::unique_ptr<TGraphic> g = CreateGraphicForContent(c.Data);
        if (!c.Class) {
            EXPECT_FALSE(g) << c.Rule;
            continue;
        }
        ASSERT_TRUE(g) << c.Rule;
        EXPECT_STREQ(g->ClassName(), c.Class) << c.Rule;
        // The class chosen must also accept the same bytes, so that choosing and loading agree on
        // what is valid.
        EXPECT_NO_THROW(g->LoadFromBytes(c.Data)) << c.Rule;
    }
}

TEST(Graphics, BitmapsTransparencyAndCopies) {
    TBitmap a;
    a.LoadFromBytes(Bmp3x2());
    EXPECT_EQ(a.BitsPerPixel(), 24);
    EXPECT_EQ(a.RowBytes(), 12);
    a.SetTransparent(true);
    // Setting a colour also switches the mode to tmFixed, as the next check shows; going back to
    // tmAuto below makes the colour read as clDefault again.
    a.SetTransparentColor(clRed);
    EXPECT_EQ(a.TransparentMode(), TTransparentMode::tmFixed);
    std::unique_ptr<TGraphic> copy = a.Clone();
    const auto& b = static_cast<const TBitmap&>(*copy);
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentColor(), clRed);
    EXPECT_EQ(b.Data(), a.Data());
    a.SetTransparentMode(TTransparentMode::tmAuto);
    EXPECT_EQ(a.TransparentColor(), clDefault);
    TJPEGImage jpeg;
    EXPECT_THROW(jpeg.Assign(a), EConvertError);

    // A bitmap made from pixels: a 24-bit bottom-up BMP; (0, 0) is the last row's first pixel.
    auto made = TBitmap::FromPixels(2, 2, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? clRed : clWhite; });
    EXPECT_EQ(made->Width(), 2);
    // A row of two pixels is 6 bytes, padded to 8; two rows make 16.
    EXPECT_EQ(made->Data().size(), 54u + 16u);
    // The view is given its length because the bytes contain zeros, which would end a plain
    // literal at once.
    EXPECT_EQ(made->Data().substr(54 + 8, 3), std::string_view("\x00\x00\xFF", 3)); // blue, green, red
}

TEST(Graphics, MetafileUnitsPerInchChangeTheSizeNotTheBytes) {
    TMetafile m;
    m.LoadFromBytes(Wmf(0));
    EXPECT_FALSE(m.Enhanced());
    EXPECT_EQ(m.Inch(), 0);
    // The box of 1440 units, read as pixels until now, becomes one inch: 96 pixels or 2540
    // hundredths of a millimetre. The held bytes still say 0 units per inch.
    m.SetInch(1440);
    EXPECT_EQ(m.Width(), 96);
    EXPECT_EQ(m.MMWidth(), 2540);
    EXPECT_EQ(m.Data(), Wmf(0));
    TMetafile e;
    e.LoadFromBytes(Emf());
    EXPECT_TRUE(e.Enhanced());
    EXPECT_EQ(e.MMHeight(), 1270);
}

TEST(Graphics, MutatedHeadersNeverReadPastTheBytes) {
    // Random byte changes and cuts of valid files: each either loads within its bytes or is invalid.
    RandomSource random(20240611);
    const std::pair<std::function<std::unique_ptr<TGraphic>()>, std::string> samples[] = {
        {[] { return std::make_unique<TBitmap>(); }, Bmp3x2()}, {[] { return std::make_unique<TBitmap>(); }, CoreBmp()},
        {[] { return std::make_unique<TJPEGImage>(); }, Jpeg()}, {[] { return std::make_unique<TIcon>(); }, Ico()},
        {[] { return std::make_unique<TMetafile>(); }, Emf()},   {[] { return std::make_unique<TMetafile>(); }, Wmf()},
        {[] { return std::make_unique<TPngImage>(); }, Png()}, {[] { return std::make_unique<TGIFImage>(); }, Gif()}};
    for (const auto& [make, sample] : samples) {
        for (int round = 0; round < 3000; ++round) {
            std::string bytes = sample;
            // Counting down to 0 inclusive makes at least one change in every round.
            for (int k = random.Next(4); k >= 0; --k)
                bytes[static_cast<size_t>(random.Next(static_cast<int32_t>(bytes.size())))] =
                    static_cast<char>(random.Next(256));
            // Cut after the changes, since those need a string with bytes to index; the cut may
            // leave it empty.
            if (random.Next(4) == 0) bytes.resize(static_cast<size_t>(random.Next(static_cast<int32_t>(bytes.size()))));
            std::unique_ptr<TGraphic> g = make();
            try {
                g->LoadFromBytes(bytes);
            } catch (const EInvalidGraphic&) {
                // Only EInvalidGraphic counts as a refusal. Any other exception leaves the loop
                // and fails the test.
                continue;
            }
            EXPECT_LE(g->Data().size(), bytes.size());
            EXPECT_GE(g->Width(), 0);
            EXPECT_GE(g->Height(), 0);
        }
    }
}

} // namespace graphic_test
} // namespace brimlow::test
