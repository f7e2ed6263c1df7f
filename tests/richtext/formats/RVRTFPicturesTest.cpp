// Pictures, objects and fields of the RTF reader, and the picture conversions behind them. Picture
// bytes are built here from the file layouts (BMP, WMF, EMF); the PNG was written by an image library.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "RTFTestSupport.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/formats/RVRTFPictureData.h"

namespace brimlow {
namespace rvrtf_pictures_test {

using test::RecordingReader;
using EC = TRVRTFErrorCode;
using Lines = std::vector<std::string>;

// A 2x1 PNG: red, blue.
const char* const kPngHex =
    "89504e470d0a1a0a0000000d49484452000000020000000108020000007b40e8dd0000000f49444154789c63f8cfc0c0c0f01f0007"
    "0001ff7e08b1d00000000049454e44ae426082";

// Builds binary test data in little-endian order, the order of the BMP, WMF and EMF layouts. Each
// call appends to S and returns the same object, so a layout reads as one chain. The chain may
// start on a temporary: taking .S at its end copies the string before the temporary is destroyed.
struct Bytes {
    std::string S;
    Bytes& u8(uint8_t v) { S.push_back(static_cast<char>(v)); return *this; }
    // The low byte goes first: u16(0x0F43) appends 43 0F. u32 splits into two such halves, low
    // half first, so both widths share one byte order.
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // Appends by length and not up to a terminator, so embedded zero bytes of pixel data survive.
    Bytes& raw(std::string_view b) { S.append(b); return *this; }
    Bytes& zeros(size_t n) { S.append(n, '\0'); return *this; }
};

// Turns pairs of hex digits into bytes. An odd last digit is dropped by the loop's bound. The
// input must be pure hex, because std::stoi throws on a pair that does not start with a digit.
std::string Unhex(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// The reverse of Unhex, in lower case. The loop variable is unsigned so that bytes from 0x80 up
// shift to 8..15 and stay inside the digit table; a signed char would give a negative index.
std::string Hex(std::string_view bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h.push_back(kDigits[c >> 4]);
        h.push_back(kDigits[c & 15]);
    }
    return h;
}

// A BITMAPINFOHEADER, colour table and pixels of a width x 1 bitmap.
std::string Dib(int32_t width, uint16_t bpp, uint32_t colorsUsed, std::string_view palette, std::string_view pixels) {
    // Ten header fields follow the size 40. Compression 0 means plain pixels, which lets the image
    // size stay 0 too. The caller pads pixels to 4-byte rows and keeps colorsUsed in step with
    // palette, since nothing here checks them; some tests pass a count without its table on
    // purpose.
    return Bytes().u32(40).u32(static_cast<uint32_t>(width)).u32(1).u16(1).u16(bpp).u32(0).u32(0).u32(0).u32(0)
        .u32(colorsUsed).u32(0).raw(palette).raw(pixels).S;
}
// 2x1, 24 bits: red, blue (rows are padded to 4 bytes).
const std::string kDib24 = Dib(2, 24, 0, "", std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8));

// A Windows metafile (18-byte header) of the given records and an end record.
std::string Wmf(const std::string& records) {
    // The end record is three 16-bit words: a 32-bit size of 3 and function 0.
    const std::string eof = Bytes().u32(3).u16(0).S;
    // WMF counts sizes in 16-bit words, not bytes: with no records it is (18 + 0 + 6) / 2 = 12.
    // The header carries no picture extent, so the size of such a picture has to come from the RTF
    // keywords around it.
    const uint32_t words = static_cast<uint32_t>((18 + records.size() + eof.size()) / 2);
    return Bytes().u16(1).u16(9).u16(0x0300).u32(words).u16(0).u32(3).u16(0).raw(records).raw(eof).S;
}
// The record size is in words and includes its own 6 bytes of size and function. A line record
// with two 16-bit coordinates gives (6 + 4) / 2 = 5. The parameters must have an even length, or
// the division would lose half a word.
std::string WmfRecord(uint16_t function, const std::string& params) {
    return Bytes().u32(static_cast<uint32_t>((6 + params.size()) / 2)).u16(function).raw(params).S;
}
// Draws the bitmap with a plain copy, unscaled and at the origin. WMF stores these parameters in
// reverse: height before width and y before x, for the source and then for the target, hence 1, 2,
// 0, 0 twice. The DIB follows in one piece, header and pixels together.
std::string WmfStretchDib(const std::string& dib) {
    return WmfRecord(0x0F43, Bytes().u32(0xCC0020).u16(0).u16(1).u16(2).u16(0).u16(0).u16(1).u16(2).u16(0).u16(0).raw(dib).S);
}

// An enhanced metafile: its header record, the given records and an end record.
std::string Emf(const std::string& records) {
    // The EMF end record is 20 bytes and repeats its own size in its last field, so that a file
    // can also be walked from its end.
    const std::string eof = Bytes().u32(14).u32(20).u32(0).u32(16).u32(20).S;
    const uint32_t total = static_cast<uint32_t>(88 + records.size() + eof.size());
    // Unlike a WMF, an EMF states its own size: the frame is 2000 x 1000 hundredths of a
    // millimetre, that is 20 x 10 mm. At 96 pixels per inch this gives 75.6 x 37.8, the 76x38
    // expected for the EMF that stays a metafile. Sizes here are in bytes, and total must cover
    // the header, all records and the end record.
    return Bytes().u32(1).u32(88).zeros(16).u32(0).u32(0).u32(2000).u32(1000).u32(0x464D4520).u32(0x10000)
        .u32(total).u32(3).u16(0).u16(0).u32(0).u32(0).u32(0).u32(1024).u32(768).u32(320).u32(240)
        .raw(records).raw(eof).S;
}
// An EMF record keeps the bitmap header and the pixels apart, each found by an offset from the
// start of the record. With a 40-byte header and 8 bytes of pixels the header lies at 80, the
// pixels at 120 and the record is 128 bytes long. Source and target are both 2x1, so nothing is
// scaled.
std::string EmfStretchDib(const std::string& bmi, const std::string& bits) {
    const uint32_t size = static_cast<uint32_t>(80 + bmi.size() + bits.size());
    return Bytes().u32(81).u32(size).zeros(16).u32(0).u32(0).u32(0).u32(0).u32(2).u32(1).u32(80)
        .u32(static_cast<uint32_t>(bmi.size())).u32(80 + static_cast<uint32_t>(bmi.size()))
        .u32(static_cast<uint32_t>(bits.size())).u32(0).u32(0xCC0020).u32(2).u32(1).raw(bmi).raw(bits).S;
}

// Reads body as the content of a small document and returns the recorded events. The resolution is
// fixed at 96 pixels per inch because the expected sizes of the cases depend on it.
Lines ReadPictures(const std::string& body, bool extract = true) {
    RecordingReader r;
    r.R.PixelsPerInch = 96;
    r.R.ExtractMetafileBitmaps = extract;
    // EXPECT is used because ASSERT cannot return from a function with a result. The message is
    // cut to 60 characters, as bodies hold long hex data.
    EXPECT_EQ(r.Read("{\\rtf1 " + body + "}"), EC::rtf_ec_OK) << body.substr(0, 60);
    return r.Body();
}

// In the events, P marks a picture that starts a paragraph and C one that continues it. The class
// and pixel size of the graphic come next, then the size suggested by the keywords, which is 0x0
// when they give none.
TEST(RVRTFPictures, PictureGroupsBecomeGraphics) {
    // The 8 pixel bytes after the 40-byte header. A 24-bit bitmap has no colour table, so the
    // pixels follow the header directly.
    const std::string bits24(kDib24.substr(40));
    // A metafile that draws nothing: 24 bytes of header and end record. With no bitmap in it there
    // is nothing to extract, so it stays a metafile.
    const std::string wmf = Wmf("");
    struct Case {
        const char* Rule;
        std::string Body;
        Lines Events;
    };
    // Goal sizes are twips: 1440 is one inch, thus 96 pixels, and 720 gives 48. For \wmetafile8
    // the \picw unit is 0.01 mm, so 2540 is 25.4 mm and again 96 pixels. A bitmap taken out of a
    // metafile keeps the metafile's suggested size: a 2x1 TBitmap is reported with 96x48. The
    // device bitmap with \pich3 needs 3 rows of 2 bytes but has only 4 bytes, so it gives no
    // graphic.
    const Case cases[] = {
        {"PNG data makes a PNG picture", "{\\pict\\pngblip " + std::string(kPngHex) + "}", {"pictP:TPngImage:2x1:suggested 0x0"}},
        {"goal sizes give the suggested size", "{\\pict\\pngblip\\picwgoal1440\\pichgoal720 " + std::string(kPngHex) + "}",
         {"pictP:TPngImage:2x1:suggested 96x48"}},
        {"data a class refuses gives no graphic", "{\\pict\\pngblip 0102}", {"pictP:none:suggested 0x0"}},
        {"white space and stray characters inside hex data", "{\\pict\\pngblip " + std::string(kPngHex).insert(20, " \r\n#") + "}",
         {"pictP:TPngImage:2x1:suggested 0x0"}},
        {"a WMF in hundredths of a millimetre", "{\\pict\\wmetafile8\\picw2540\\pich1270 " + Hex(wmf) + "}",
         {"pictP:TMetafile:96x48:suggested 96x48"}},
        {"goal sizes of a WMF", "{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 " + Hex(wmf) + "}",
         {"pictP:TMetafile:96x48:suggested 96x48"}},
        {"a WMF in pixels", "{\\pict\\wmetafile1\\picw30\\pich20 " + Hex(wmf) + "}", {"pictP:TMetafile:30x20:suggested 30x20"}},
        {"a WMF that only draws a bitmap is that bitmap", "{\\pict\\wmetafile8\\picw2540\\pich1270 " + Hex(Wmf(WmfStretchDib(kDib24))) + "}",
         {"pictP:TBitmap:2x1:suggested 96x48"}},
        {"a WMF that also draws a line stays a metafile",
         "{\\pict\\wmetafile8\\picw2540\\pich1270 " + Hex(Wmf(WmfStretchDib(kDib24) + WmfRecord(0x0213, Bytes().u16(5).u16(5).S))) + "}",
         {"pictP:TMetafile:96x48:suggested 96x48"}},
        {"an EMF that only draws a bitmap is that bitmap", "{\\pict\\emfblip " + Hex(Emf(EmfStretchDib(kDib24.substr(0, 40), bits24))) + "}",
         {"pictP:TBitmap:2x1:suggested 0x0"}},
        {"an EMF that also draws a line stays a metafile",
         "{\\pict\\emfblip " + Hex(Emf(EmfStretchDib(kDib24.substr(0, 40), bits24) + Bytes().u32(54).u32(16).u32(5).u32(5).S)) + "}",
         {"pictP:TMetafile:76x38:suggested 0x0"}},
        {"\\dibitmap data gets a file header", "{\\pict\\dibitmap0 " + Hex(kDib24) + "}", {"pictP:TBitmap:2x1:suggested 0x0"}},
        {"the file header points past a short colour table",
         "{\\pict\\dibitmap0 " + Hex(Dib(1, 8, 1, std::string("\x10\x20\x30\x00", 4), std::string("\x00\x00\x00\x00", 4))) + "}",
         {"pictP:TBitmap:1x1:suggested 0x0"}},
        {"\\dibitmap data of 14 bytes or fewer is empty", "{\\pict\\dibitmap0}", {"pictP:none:suggested 0x0"}},
        {"a monochrome device bitmap", "{\\pict\\wbitmap0\\picw2\\pich2\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 c0004000}",
         {"pictP:TBitmap:2x2:suggested 0x0"}},
        {"a device bitmap shorter than its rows", "{\\pict\\wbitmap0\\picw2\\pich3\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 c0004000}",
         {"pictP:none:suggested 0x0"}},
        {"a device bitmap of 8 bits", "{\\pict\\wbitmap0\\picw2\\pich1\\wbmbitspixel8\\wbmplanes1\\wbmwidthbytes2 0000}",
         {"pictP:none:suggested 0x0"}},
        {"scales outside 1..10000 are 100", "{\\pict\\pngblip\\picscalex0\\picscaley20000 " + std::string(kPngHex) + "}",
         {"pictP:TPngImage:2x1:suggested 0x0"}},
        {"binary picture data", "{\\pict\\pngblip\\bin67 " + Unhex(kPngHex) + "}", {"pictP:TPngImage:2x1:suggested 0x0"}},
        {"Macintosh pictures have no class", "{\\pict\\macpict 0102}", {"pictP:none:suggested 0x0"}},
        {"a shape picture inserted skips its alternative",
         "{\\*\\shppict{\\pict\\pngblip " + std::string(kPngHex) + "}}{\\nonshppict{\\pict\\wmetafile8 " + Hex(wmf) + "}}",
         {"pictP:TPngImage:2x1:suggested 0x0"}},
        {"a shape picture not inserted reads its alternative",
         "{\\*\\shppict{\\pict\\pngblip 00}}{\\nonshppict{\\pict\\wmetafile1\\picw5\\pich5 " + Hex(wmf) + "}}",
         {"pictP:none:suggested 0x0", "pictP:TMetafile:5x5:suggested 5x5"}},
        {"text before a picture is reported first", "a{\\pict\\pngblip " + std::string(kPngHex) + "}b",
         {"TP:a", "pictC:TPngImage:2x1:suggested 0x0", "TC:b"}},
    };
    // Each case gets a reader of its own through ReadPictures, so no picture state carries over to
    // the next.
    for (const Case& c : cases) EXPECT_EQ(ReadPictures(c.Body), c.Events) << c.Rule;
    // Without extraction a metafile stays one.
    EXPECT_EQ(ReadPictures("{\\pict\\wmetafile8\\picw2540\\pich1270 " + Hex(Wmf(WmfStretchDib(kDib24))) + "}", false),
              Lines{"pictP:TMetafile:96x48:suggested 96x48"});
}

// A \pict inside a \pict is an error of the data, while an exception from the picture handler ends
// the read as aborted. Data that merely fails to load is neither: the cases above read it with
// rtf_ec_OK and no graphic.
TEST(RVRTFPictures, PictureErrors) {
    RecordingReader nested;
    EXPECT_EQ(nested.Read("{\\rtf1 {\\pict{\\pict 00}}}"), EC::rtf_ec_InvalidPicture);
    RecordingReader aborted;
    aborted.R.OnNewPicture = [](TRVRTFPicture*, std::unique_ptr<TGraphic>&, TRVRTFPosition, StringView, bool&) {
        throw EConvertError("no");
    };
    EXPECT_EQ(aborted.Read("{\\rtf1 {\\pict\\pngblip 00}}"), EC::rtf_ec_Aborted);
    // Without a picture handler picture data is passed over.
    RecordingReader none;
    // Removing the handler must not turn the hex digits into text, nor those of the nested
    // \blipuid group. The picture leaves the paragraph open too, so b continues it.
    none.R.OnNewPicture = nullptr;
    EXPECT_EQ(none.Read("{\\rtf1 a{\\pict\\pngblip 0011{\\*\\blipuid 1234}}b}"), EC::rtf_ec_OK);
    EXPECT_EQ(none.Body(), (Lines{"TP:a", "TC:b"}));
}

TEST(RVRTFPictures, DeviceBitmapsAndDibsAsBmpFiles) {
    // 1 bit, 2x2: rows c0 00 and 40 00 become rows padded to 4 bytes after a black/white palette.
    const std::optional<std::string> bmp = RVBmpFromDdb(std::string("\xC0\x00\x40\x00", 4), 2, 2, 2, 1, 1);
    // The comparison below dereferences the optional, so an empty result has to stop the test
    // here.
    ASSERT_TRUE(bmp);
    // The file is 14 + 40 + 8 + 8 = 70 bytes and its pixels start at 14 + 40 + 8 = 62. The
    // negative height marks rows stored from the top down, which lets the device rows keep their
    // order. Palette entry 0 is black and entry 1 is white.
    const std::string expected = Bytes().raw("BM").u32(14 + 40 + 8 + 8).u32(0).u32(62).u32(40).u32(2).u32(uint32_t(-2))
                                     .u16(1).u16(1).u32(0).u32(8).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0xFFFFFF)
                                     .raw(std::string("\xC0\0\0\0\x40\0\0\0", 8)).S;
    // Compared byte for byte, so padding and header fields count as well as the pixels.
    EXPECT_EQ(*bmp, expected);
    // Both size rules are checked against the row length given by the caller: 20 pixels of 1 bit
    // need 3 bytes, but the rows have 2. A negative row length is refused as well.
    EXPECT_FALSE(RVBmpFromDdb(std::string(4, '\0'), 2, 2, 2, 1, 2));  // two planes
    EXPECT_FALSE(RVBmpFromDdb(std::string(4, '\0'), 20, 2, 2, 1, 1)); // rows shorter than the width
    EXPECT_FALSE(RVBmpFromDdb(std::string(4, '\0'), 2, 2, -2, 1, 1));
    // The offset counts from the start of the DIB: 40 for the header alone, and 40 + 3 * 4 = 52
    // with three palette entries. The second DIB ends right there, so an offset equal to the
    // data's length is accepted. A count of 0 at 8 bits means 256 entries, 1024 bytes that this
    // DIB lacks. One byte is too short to be a header.
    EXPECT_EQ(RVDibPixelOffset(kDib24), 40u);
    EXPECT_EQ(RVDibPixelOffset(Dib(1, 8, 3, std::string(12, '\0'), "")), 52u);
    EXPECT_EQ(RVDibPixelOffset(Dib(1, 8, 0, "", "")), std::nullopt); // a 256-entry table that is not there
    EXPECT_EQ(RVDibPixelOffset(Dib(1, 8, 300, "", "")), std::nullopt);
    EXPECT_EQ(RVDibPixelOffset("\x28"), std::nullopt);
}

TEST(RVRTFFields, FieldArguments) {
    struct Case {
        const char* Code;
        bool AllowBackslash;
        const char16_t* Value;
        int Start, Length;
    };
    const Case cases[] = {
        {"INCLUDEPICTURE \"C:\\\\my dir\\\\pic.png\" \\d", true, u"C:\\\\my dir\\\\pic.png", 16, 21},
        {"INCLUDEPICTURE \\d \"pic.png\"", false, u"", 0, 0},
        {"INCLUDEPICTURE \\d \"pic.png\"", true, u"pic.png", 19, 9},
        {"HYPERLINK \"http://x/\" \\o \"tip\"", false, u"http://x/", 11, 11},
        {"HYPERLINK page.htm \\l sec", false, u"page.htm", 11, 8},
        {"SEQ Figure \\* ROMAN", true, u"Figure", 5, 6},
        {"X", true, u"", 0, 0},
        {"HYPERLINK", true, u"", 0, 0},
        {"HYPERLINK \"a b", true, u"a ", 11, 4},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that the call itself wrote the 0 expected when there is no
        // argument.
        int start = -1, length = -1;
        String value;
        TRVRTFReader::GetFieldCommandValueEx(Utf8ToUtf16(c.Code), start, value, c.AllowBackslash, length);
        EXPECT_EQ(value, c.Value) << c.Code;
        EXPECT_EQ(start, c.Start) << c.Code;
        EXPECT_EQ(length, c.Length) << c.Code;
    }
}

// A field that is understood replaces its result text, so IV never shows up; one that is not
// leaves the result to be read as normal text. SYMBOL codes up to 255 arrive as one byte (183 is
// 0xB7) and larger ones as UTF-16 (8364 is U+20AC). The font and size of a SYMBOL hold for its
// character only, as the b after it is Arial 12 again.
TEST(RVRTFFields, SequencesAndSymbols) {
    struct Case {
        const char* Rule;
        std::string Body;
        EC Result;
        Lines Events;
    };
    const Case cases[] = {
        {"SEQ with a type switch and a reset", "{\\field{\\*\\fldinst SEQ Figure \\\\* ROMAN \\\\r 5}{\\fldrslt IV}}x", EC::rtf_ec_OK,
         {"seq:Figure:4:reset 5", "TC:x|Arial 12"}},
        {"an unknown type is decimal", "{\\field{\\*\\fldinst SEQ Table \\\\*arabic}{\\fldrslt 1}}", EC::rtf_ec_OK,
         {"seq:Table:0:noreset"}},
        {"a type without the space", "{\\field{\\*\\fldinst SEQ T \\\\*alphabetic}{\\fldrslt a}}", EC::rtf_ec_OK,
         {"seq:T:1:noreset"}},
        {"a reset without a number", "{\\field{\\*\\fldinst SEQ T \\\\r x}{\\fldrslt a}}", EC::rtf_ec_OK, {"seq:T:0:noreset"}},
        {"SYMBOL gives one character in its font and size",
         "a{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\" \\\\s 10}{\\fldrslt x}}b", EC::rtf_ec_OK,
         {"TP:a|Arial 12", "TC:\xB7|Symbol 10", "TC:b|Arial 12"}},
        {"SYMBOL above 255 is a UTF-16 character", "{\\field{\\*\\fldinst SYMBOL 8364}{\\fldrslt x}}", EC::rtf_ec_OK,
         {"UP:\u20AC|Arial 12"}},
        {"SYMBOL without quotes adds nothing", "{\\field{\\*\\fldinst SYMBOL 183 \\\\f Symbol}{\\fldrslt x}}", EC::rtf_ec_OK,
         {"TP:x|Arial 12"}},
        {"SYMBOL with a hexadecimal code", "{\\field{\\*\\fldinst SYMBOL 0x61 \\\\f \"Symbol\"}{\\fldrslt x}}", EC::rtf_ec_OK,
         {"TP:a|Symbol 12"}},
        {"SYMBOL with an upper-case hexadecimal code above 255", "{\\field{\\*\\fldinst SYMBOL 0X20aC}{\\fldrslt x}}",
         EC::rtf_ec_OK, {"UP:\u20AC|Arial 12"}},
        // A code that is no number leaves the field to its result, and the read goes on.
        {"SYMBOL with no number", "{\\field{\\*\\fldinst SYMBOL abc}{\\fldrslt x}}y", EC::rtf_ec_OK,
         {"TP:x|Arial 12", "TC:y|Arial 12"}},
        {"SYMBOL with bad hexadecimal digits", "{\\field{\\*\\fldinst SYMBOL 0x6G}{\\fldrslt x}}", EC::rtf_ec_OK,
         {"TP:x|Arial 12"}},
        {"SYMBOL with a bare 0x", "{\\field{\\*\\fldinst SYMBOL 0x}{\\fldrslt x}}", EC::rtf_ec_OK, {"TP:x|Arial 12"}},
        {"field code in Unicode and hex", "{\\field{\\*\\fldinst SEQ \\u1060?\\'e8}{\\fldrslt x}}", EC::rtf_ec_OK,
         {"seq:\u0424\u0438:0:noreset"}},
    };
    for (const Case& c : cases) {
        RecordingReader r;
        // Appended to text events while they are reported, so it shows the formatting in force for
        // that piece.
        r.Detail = [&] {
            const TRVRTFCharProperties& ch = r.R.RTFState().CharProps();
            // A font name set directly, as by a SYMBOL field, wins over the font table. The index
            // is compared with the table's count before the lookup, so a missing entry gives an
            // empty name.
            const String name = !ch.FontName.empty() ? ch.FontName
                                : ch.FontIndex < r.R.FontTable().Count() ? r.R.FontTable().Items(ch.FontIndex).Name
                                                                          : String();
            return Utf16ToUtf8(name) + " " + std::to_string(ch.Size);
        };
        // The 1251 code page and the Cyrillic font matter for the last case: \'e8 in its field
        // code has to become U+0438.
        EXPECT_EQ(r.Read("{\\rtf1\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 " + c.Body + "}"), c.Result) << c.Rule;
        EXPECT_EQ(r.Body(), c.Events) << c.Rule;
    }
}

// Sets up a base folder with one readable picture and several files that must be refused. The
// refused bitmaps hold the same bytes as the good one, so a wrong load would show up as a TBitmap
// in place of the fallback PNG.
class LinkedPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char tmpl[] = "/tmp/rtf-links-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        mkdir((Dir + "/base").c_str(), 0700);
        const std::string bmp = *RVBmpFromPackedDib(kDib24);
        std::ofstream(Dir + "/base/pic.bmp", std::ios::binary) << bmp;
        std::ofstream(Dir + "/outside.bmp", std::ios::binary) << bmp;
        // The link itself lies beneath the base folder but its target does not, so a check of the
        // path text alone would let it through.
        ASSERT_EQ(symlink((Dir + "/outside.bmp").c_str(), (Dir + "/base/link.bmp").c_str()), 0);
        // Opening a FIFO for reading normally blocks until a writer comes. A reader that opened it
        // in the plain way would hang the test.
        ASSERT_EQ(mkfifo((Dir + "/base/fifo.bmp").c_str(), 0600), 0);
        std::ofstream(Dir + "/base/big.bmp", std::ios::binary) << bmp;
        // Extends the valid bitmap to 32 MiB + 1 = 33554433 bytes. Its start is still a good BMP,
        // which leaves the size as the reason for refusal.
        ASSERT_EQ(truncate((Dir + "/base/big.bmp").c_str(), (int64_t(32) << 20) + 1), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + Dir + "'").c_str()); }

    // Imports a picture field whose result holds the PNG, so the class in the event tells which of
    // the two was used. The file name goes into the RTF unchanged: backslashes must come already
    // escaped for RTF and for the field code.
    Lines Read(const std::string& file, const std::string& base) {
        RecordingReader r;
        r.R.BasePath = Utf8ToUtf16(base);
        EXPECT_EQ(r.Read("{\\rtf1 {\\field{\\*\\fldinst INCLUDEPICTURE \"" + file + "\"}{\\fldrslt{\\pict\\pngblip " +
                         std::string(kPngHex) + "}}}}"),
                  EC::rtf_ec_OK);
        return r.Body();
    }
    std::string Dir;
};

TEST_F(LinkedPictures, OnlyRegularFilesBeneathTheBaseFolderAreRead) {
    const std::string base = Dir + "/base/";
    // A linked picture that loads stands for the picture in the field's result.
    EXPECT_EQ(Read("pic.bmp", base), Lines{"pictP:TBitmap:2x1:file " + base + "pic.bmp"});
    // Four backslashes in the RTF are two in the field code and one in the path. That leading
    // separator is dropped, and the name is still taken relative to the base folder.
    EXPECT_EQ(Read("\\\\\\\\pic.bmp", base), Lines{"pictP:TBitmap:2x1:file " + base + "pic.bmp"});
    // Everything else falls back to the picture of the result.
    const Lines fallback{"pictP:TPngImage:2x1:suggested 0x0"};
    for (const char* refused : {"../outside.bmp", "link.bmp", "fifo.bmp", "big.bmp", "missing.bmp", "/dev/zero", "sub/../pic.bmp"})
        EXPECT_EQ(Read(refused, base), fallback) << refused;
    // The file exists and the path is absolute, yet without a base folder it is not read.
    EXPECT_EQ(Read(Dir + "/base/pic.bmp", ""), fallback); // no base folder: nothing is opened
    EXPECT_EQ(Read("pic.bmp", ""), fallback);
}

// The hook sees the location after unescaping and joining with the base path. A drive path with no
// base is passed on as it is. A name with percent escapes is asked for as written and, as the hook
// gives no picture, once more decoded: my%20pic.png and then my pic.png.
TEST(RVRTFFields, LinkedPicturePathsAndTheImportHook) {
    struct Case {
        const char* Base;
        const char* File;
        Lines Locations;
    };
    const Case cases[] = {
        {"C:/docs/", "\\\\\\\\img\\\\\\\\a.png", {"C:/docs/img\\a.png"}},
        {"C:\\\\docs\\\\", "/a.png", {"C:\\docs\\a.png"}},
        {"", "D:\\\\\\\\pics\\\\\\\\a.png", {"D:\\pics\\a.png"}},
        {"/base/", "my%20pic.png", {"/base/my%20pic.png", "/base/my pic.png"}},
    };
    for (const Case& c : cases) {
        RecordingReader r;
        // The base path is a plain string and not RTF, so the case that writes its backslashes
        // doubled is given here with single ones.
        r.R.BasePath = Utf8ToUtf16(std::string(c.Base).find("\\\\") != std::string::npos ? "C:\\docs\\" : c.Base);
        Lines asked;
        // Records the location and leaves the graphic empty, which makes the reader go on to its
        // next candidate.
        r.R.OnImportPicture = [&](StringView location, std::unique_ptr<TGraphic>&, bool&) {
            asked.push_back(Utf16ToUtf8(location));
        };
        EXPECT_EQ(r.Read(std::string("{\\rtf1 {\\field{\\*\\fldinst INCLUDEPICTURE \"") + c.File + "\"}{\\fldrslt x}}}"), EC::rtf_ec_OK);
        EXPECT_EQ(asked, c.Locations) << c.File;
    }
    // A placeholder marked invalid stands for a picture the result does not give.
    RecordingReader r;
    // With invalid set, the field's result is read first and the placeholder is added after it
    // only because x brought no picture. Hence the text starts the paragraph and the picture
    // continues it.
    r.R.OnImportPicture = [](StringView, std::unique_ptr<TGraphic>& graphic, bool& invalid) {
        graphic = std::make_unique<TBitmap>();
        invalid = true;
    };
    EXPECT_EQ(r.Read("{\\rtf1 {\\field{\\*\\fldinst INCLUDEPICTURE a.png}{\\fldrslt x}}}"), EC::rtf_ec_OK);
    EXPECT_EQ(r.Body(), (Lines{"TP:x", "pictC:TBitmap:0x0"}));
}

TEST(RVRTFFields, ObjectsAndTheirResults) {
    RecordingReader r;
    std::string data;
    int32_t width = 0;
    // The bytes are copied out, since View gives access to data that belongs to the object.
    r.R.OnNewObject = [&](TRVRTFObject& object, TRVRTFPosition, bool& inserted) {
        data = std::string(object.FData.View());
        width = object.FWidthTw;
        // Reports the object as taken, which makes the reader skip the \result group.
        inserted = true;
    };
    EXPECT_EQ(r.Read("{\\rtf1 {\\object\\objemb\\objw300{\\*\\objdata 0102ff}{\\result skipped}}x}"), EC::rtf_ec_OK);
    EXPECT_EQ(data, std::string("\x01\x02\xFF", 3));
    EXPECT_EQ(width, 300);
    // x continues a paragraph, because the inserted object has already used up its start.
    EXPECT_EQ(r.Body(), Lines{"TC:x"});
    RecordingReader bad;
    bad.R.OnNewObject = [](TRVRTFObject&, TRVRTFPosition, bool&) {};
    // Object data is stricter than picture data: zz is an error here, while stray characters
    // inside a picture's hex digits are skipped.
    EXPECT_EQ(bad.Read("{\\rtf1 {\\object{\\*\\objdata 01zz}}}"), EC::rtf_ec_InvalidPicture);
    // Without an object handler the result is read.
    RecordingReader plain;
    EXPECT_EQ(plain.Read("{\\rtf1 {\\object\\objemb{\\*\\objdata 0102}{\\result shown}}}"), EC::rtf_ec_OK);
    EXPECT_EQ(plain.Body(), Lines{"TP:shown"});
}

// Decoding makes one pass, so %2541 becomes %41 and not A. The flag decides whether control
// characters such as %0D are decoded too. Incomplete or malformed escapes stay as they are, and
// each escape yields one UTF-16 unit: %e9 is U+00E9, with no UTF-8 decoding.
TEST(RVHTMLHelpers, PercentDecoding) {
    EXPECT_EQ(DecodePercentEscapes(u"a%20b%0D", false), u"a b%0D");
    EXPECT_EQ(DecodePercentEscapes(u"a%20b%0D", true), u"a b\r");
    EXPECT_EQ(DecodePercentEscapes(u"%2541", false), u"%41");
    EXPECT_EQ(DecodePercentEscapes(u"%4g%4", false), u"%4g%4");
    EXPECT_EQ(DecodePercentEscapes(u"%e9%C3", false), u"\u00E9\u00C3");
    EXPECT_EQ(HexDigitValue(u'f'), 15);
    // A non-digit gives 0, the same as the digit 0, so callers have to ask IsHexDigitW first.
    EXPECT_EQ(HexDigitValue(u'g'), 0);
    EXPECT_FALSE(IsHexDigitW(u'G'));
}

} // namespace
} // namespace brimlow
