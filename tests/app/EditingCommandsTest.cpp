// The editing commands' work that needs no control: style conversions, the size box, picture files and
// the names proposed for saving them.
#include "app/EditingCommands.h"

#include <fstream>
#include <unistd.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/RVUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GIFImage.h"
#include "platform/graphics/GraphicRegistry.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PngImage.h"
#include "platform/gui/QtString.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"
#include "testing/OutsideTools.h"

using namespace brimlow;

namespace editing_commands_test {

// Checks editing helpers by calling them directly, with no window open. One fixture holds a small
// style sheet and converts its entries by code, and the order of calls matters there because new
// styles are appended and later checks use their indexes. Table-driven tests cover text for the
// size box, the open filter, cleaned file names and the names proposed for saving. A second
// fixture owns a temporary folder where picture files are written, loaded by content and saved
// again; the two byte helpers bypass the picture code, so they serve as an independent check on
// it.
std::string ReadBytes(const String& path) {
    std::ifstream f(FileSystemName(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The stream is a temporary, so it is flushed and closed before the function returns and the file
// can be loaded at once. A plain literal passed as `bytes` ends at its first zero byte; data
// containing zeros must come as a std::string built with its length.
void WriteBytes(const String& path, std::string_view bytes) {
    std::ofstream(FileSystemName(path), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A sheet of two styles: 0 Arial 10 black, 1 Arial 10 bold black; jump cursor 55.
class StyleConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptying the list first makes the two fonts below indexes 0 and 1, which the tests use
        // as literal numbers.
        rvs.TextStyles().Clear();
        rvs.TextStyles().AddFont(u"Arial", 10, clBlack, clNone, {});
        rvs.TextStyles().AddFont(u"Arial", 10, clBlack, clNone, TFontStyles{TFontStyle::fsBold});
        rvs.SetJumpCursor(55);
    }
    // Both the font name and the size go into every call, and the code decides which one is used.
    // That lets a test show that a size change leaves Arial alone and a name change leaves 10
    // points alone.
    int Convert(int styleNo, int code) { return ConvertTextStyle(rvs, styleNo, code, u"Times New Roman", 12); }
    TFontInfo& Style(int i) { return rvs.TextStyles().Items(i); }
    int Count() { return rvs.TextStyles().Count(); }
    TRVStyle rvs;
};

// Each conversion here yields a style not yet in the sheet, so the results are 2, 3, 4 and 5 in
// call order. Inserting a conversion in between shifts the later numbers. The index checks are
// ASSERTs because the following lines read the style at that index.
TEST_F(StyleConversion, EachCodeChangesItsPropertiesOfACopy) {
    const int name = Convert(1, kConvertFontName);
    ASSERT_EQ(name, 2);
    EXPECT_EQ(Style(2).FontName(), u"Times New Roman");
    EXPECT_EQ(Style(2).Size(), 10);
    EXPECT_TRUE(Style(2).Style().Contains(TFontStyle::fsBold));
    EXPECT_FALSE(Style(2).Standard());
    EXPECT_EQ(Style(1).FontName(), u"Arial"); // the original is untouched

    // Starts again from style 1, not from the renamed style 2, which is why the font name is still
    // Arial.
    const int size = Convert(1, kConvertFontSize);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(Style(3).Size(), 12);
    EXPECT_EQ(Style(3).FontName(), u"Arial");

    const int link = Convert(1, kConvertMakeLink);
    ASSERT_EQ(link, 4);
    EXPECT_TRUE(Style(4).Style().Contains(TFontStyle::fsUnderline));
    EXPECT_TRUE(Style(4).Style().Contains(TFontStyle::fsBold));
    // 16711680 is 0xFF0000; a TColor keeps blue in its third byte, so this is full blue with no
    // green or red.
    EXPECT_EQ(Style(4).Color(), TColor(16711680)); // blue
    EXPECT_TRUE(Style(4).Jump());
    EXPECT_EQ(Style(4).JumpCursor(), 55);

    // Removing the link keeps the blue colour, so it is a style of its own.
    const int unlinked = Convert(link, kConvertRemoveLink);
    ASSERT_EQ(unlinked, 5);
    EXPECT_FALSE(Style(5).Style().Contains(TFontStyle::fsUnderline));
    EXPECT_TRUE(Style(5).Style().Contains(TFontStyle::fsBold));
    EXPECT_FALSE(Style(5).Jump());
    EXPECT_EQ(Style(5).Color(), TColor(16711680));
}

// The number of styles matters as much as the returned index: a conversion that appended a
// duplicate would still look right but make the sheet grow.
TEST_F(StyleConversion, EqualResultsReuseOneStyle) {
    EXPECT_EQ(Convert(0, kConvertFontSize), 2);
    EXPECT_EQ(Convert(0, kConvertFontSize), 2); // the second conversion finds the first one's style
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Convert(2, kConvertFontSize), 2); // already that size: the style itself
    EXPECT_EQ(Convert(0, kConvertRemoveLink), 0); // no link: nothing to change
    EXPECT_EQ(Convert(1, 7), 1);                  // an unknown code changes nothing
    EXPECT_EQ(Count(), 3);
    // A style equal to another one's result finds the lower index.
    rvs.TextStyles().AddFont(u"Arial", 12, clBlack, clNone, TFontStyles{TFontStyle::fsBold});
    // Style 1 at 12 points is bold Arial 12, equal to the style just added by hand at index 3. The
    // count of 4 comes from that AddFont alone.
    EXPECT_EQ(Convert(1, kConvertFontSize), 3);
    EXPECT_EQ(Count(), 4);
}

// There are three outcomes: no value for empty text, a number for whole sizes from 1 to 1638, and
// EConvertError for the rest.
TEST(FontSizeBox, TextBecomesASizeOrIsRefused) {
    EXPECT_EQ(FontSizeFromText(u""), std::nullopt); // typing in progress
    const struct {
        const char16_t* Text;
        // Zero can mark a refusal because 0 is itself a refused size, so no accepted row needs it.
        int32_t Size; // 0: refused
    } kCases[] = {
        {u"12", 12}, {u"1", 1}, {u"1638", 1638}, {u"0", 0}, {u"1639", 0}, {u"-5", 0},
        {u"abc", 0}, {u"12.5", 0}, {u"12pt", 0}, {u"99999999999", 0},
    };
    // 1638 is accepted and 1639 is not, which pins the upper bound. 99999999999 does not fit in 32
    // bits and must be refused, not wrapped into some smaller number.
    for (const auto& c : kCases) {
        if (c.Size != 0) EXPECT_EQ(FontSizeFromText(c.Text), c.Size) << ToQString(c.Text).toStdString();
        else EXPECT_THROW(FontSizeFromText(c.Text), EConvertError) << ToQString(c.Text).toStdString();
    }
}

TEST(PictureFilter, AllPicturesListsEveryKindThatTheProgramReads) {
    // The start of a file of each kind the program reads by content, with the kind's usual extension.
    std::string emf(44, '\0');
    // An enhanced metafile starts with a record of type 1, stored low byte first, and carries its
    // signature at offset 40; hence the 44 bytes, 40 plus the four of " EMF".
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    const struct {
        const char* Extension;
        // A std::string, since the icon's head begins with zero bytes: it is built with an
        // explicit length of 4, as a bare literal would give an empty string.
        std::string Head;
    } kKinds[] = {{"png", "\x89PNG\r\n\x1A\n"}, {"jpg", "\xFF\xD8\xFF\xE0"}, {"jpeg", "\xFF\xD8\xFF\xE0"},
                  {"gif", "GIF89a"}, {"bmp", "BM"}, {"ico", std::string("\0\0\1\0", 4)},
                  {"wmf", "\xD7\xCD\xC6\x9A"}, {"emf", emf}};
    const String filter = kOpenPictureFilter;
    const size_t bar = filter.find(u'|');
    // With a start position of 0, rfind can match only at the beginning, so this is a "starts
    // with" check.
    ASSERT_EQ(filter.substr(0, bar).rfind(u"Все картинки (", 0), 0u);
    // The filter alternates labels and pattern lists separated by bars; this takes the list
    // between the first and second bar. The added semicolons let the first and last patterns match
    // as ";*.ext;" too, and stop a short extension from matching inside a longer one.
    const String patterns = u";" + filter.substr(bar + 1, filter.find(u'|', bar + 1) - bar - 1) + u";";
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.Extension);
        EXPECT_NE(CreateGraphicForContent(k.Head), nullptr); // read by the program
        EXPECT_NE(patterns.find(u";*." + Utf8ToUtf16(k.Extension) + u";"), String::npos);
    }
}

TEST(FileNames, MakeValidFileNameTrimsAndDropsForbiddenCharacters) {
    const struct {
        const char* Rule;
        // In the control character row the hex escapes end only because x and y are not hex
        // digits; a letter from a to f there would be read as part of the escape.
        const char16_t *In, *Out;
    } kCases[] = {
        {"blanks at the ends go, those inside stay; : and ? go", u"  Борщ: красный?  ", u"Борщ красный"},
        {"every forbidden character", u"a\"b*c/d:e<f>g?h\\i|j", u"abcdefghij"},
        {"control characters at the ends go, inside they stay", u"\t\x01x\x02y\r\n", u"x\x02y"},
        {"nothing left", u" ?*: ", u""},
        {"dots and other characters stay", u"Салат «Оливье».rtf", u"Салат «Оливье».rtf"},
    };
    for (const auto& c : kCases) EXPECT_EQ(MakeValidFileName(c.In), c.Out) << c.Rule;
}

TEST(PictureSaving, ProposedNameAndFilter) {
    TBitmap bmp;
    TJPEGImage jpeg;
    TGIFImage gif;
    TPngImage png;
    const struct {
        const char* Rule;
        const char16_t* Name;
        const TGraphic* Graphic;
        const char16_t* File;
        // Counted from 1: GIF 1, JPEG 2, bitmap 3, and 4 when none of these fits.
        int Filter;
    } kCases[] = {
        {"nameless bitmap", u"", &bmp, u"Picture.bmp", 3},
        {"nameless JPEG", u"", &jpeg, u"Picture.jpg", 2},
        {"nameless GIF", u"", &gif, u"Picture.gif", 1},
        {"nameless picture of another class", u"", &png, u"Picture.", 4},
        {"JPEG extension in capitals", u"X.JPEG", &bmp, u"X.JPEG", 2},
        {"jpg in mixed case", u"dish.JpG", &png, u"dish.JpG", 2},
        {"GIF name on a bitmap: the name decides the filter", u"a.gif", &bmp, u"a.gif", 1},
        {"no extension", u"photo", &jpeg, u"photo", 4},
        {"only the last component of a path", u"C:\\Мои рисунки\\пирог.bmp", &jpeg, u"пирог.bmp", 3},
        {"a path that climbs", u"../../etc/passwd", &bmp, u"passwd", 4},
        {"forbidden characters", u" a:b?.gif ", &bmp, u"ab.gif", 1},
        {"a name that becomes empty", u"dir/ ?", &gif, u"Picture.gif", 1},
    };
    for (const auto& c : kCases) {
        // A name that survives cleaning decides the filter by its extension, so "photo" gives 4
        // even for a JPEG. The picture's class counts only when no name is left: "dir/ ?" is cut
        // to its last component, cleaned to nothing, and becomes "Picture.gif" with filter 1.
        const TPictureFileProposal p = ProposePictureFileName(c.Name, *c.Graphic);
        EXPECT_EQ(p.FileName, c.File) << c.Rule;
        EXPECT_EQ(p.FilterIndex, c.Filter) << c.Rule;
    }
}

// The name the save dialog answered gets the picture's own extension only when it has none.
TEST(PictureSaving, NameWithoutExtensionGetsThePicturesFormat) {
    const std::unique_ptr<TBitmap> pixels = TBitmap::FromPixels(2, 2, [](int32_t, int32_t) { return TColor(0); });
    // Both metafiles share one class and differ only in this flag, so the expected .emf and .wmf
    // cannot be derived from the class alone.
    const std::unique_ptr<TMetafile> emf = TMetafile::FromBitmap(*pixels, true);
    const std::unique_ptr<TMetafile> wmf = TMetafile::FromBitmap(*pixels, false);
    TJPEGImage jpeg;
    TGIFImage gif;
    TPngImage png;
    TIcon icon;
    const struct {
        const char* Rule;
        const char16_t* Name;
        const TGraphic* Graphic;
        const char16_t* File;
    } kCases[] = {
        {"PNG", u"/tmp/пирог", &png, u"/tmp/пирог.png"},
        {"JPEG", u"photo", &jpeg, u"photo.jpg"},
        {"GIF", u"a", &gif, u"a.gif"},
        {"bitmap", u"b", pixels.get(), u"b.bmp"},
        {"icon", u"i", &icon, u"i.ico"},
        {"enhanced metafile", u"e", emf.get(), u"e.emf"},
        {"placeable metafile", u"w", wmf.get(), u"w.wmf"},
        {"a trailing dot is no extension", u"Picture.", &png, u"Picture.png"},
        {"a dot in a folder's name is no extension", u"/tmp/a.b/c", &gif, u"/tmp/a.b/c.gif"},
        {"any extension stays, even another format's", u"x.jpg", &png, u"x.jpg"},
        {"an unknown extension stays", u"x.dat", &gif, u"x.dat"},
    };
    for (const auto& c : kCases) EXPECT_EQ(PictureFileNameWithExtension(c.Name, *c.Graphic), c.File) << c.Rule;
}

// Picture files: a 200 x 100 bitmap written by python3, files named for another format, and files that
// hold no picture or are too large.
class PictureFiles : public ::testing::Test {
protected:
    String File(const char* name) const { return FromQString(Dir.filePath(QString::fromUtf8(name))); }
    // Deleted with its contents when the fixture goes. Each test gets a fresh fixture, so file
    // names can repeat between tests.
    QTemporaryDir Dir;
};

TEST_F(PictureFiles, ClassComesFromTheContentAndBadFilesRaise) {
    ASSERT_TRUE(brimlow::testing::WriteBmpWithPython(ToQString(File("p.jpg")), 200, 100)); // a bitmap named .jpg
    std::unique_ptr<TGraphic> bmp = LoadPictureFromFile(File("p.jpg"));
    EXPECT_STREQ(bmp->ClassName(), "TBitmap");
    EXPECT_EQ(bmp->Width(), 200);
    EXPECT_EQ(bmp->Height(), 100);
    // The picture holds the file's bytes unchanged, which the saving test below relies on.
    EXPECT_EQ(bmp->Data(), ReadBytes(File("p.jpg")));

    // A GIF keeps its bytes and takes its size from the logical screen.
    const std::string gif = std::string("GIF89a\x2C\x01\x02\x00\x00\x00\x00\x3B", 14);
    WriteBytes(File("g.bmp"), gif);
    std::unique_ptr<TGraphic> g = LoadPictureFromFile(File("g.bmp"));
    EXPECT_STREQ(g->ClassName(), "TGIFImage");
    // The width is stored low byte first: 2C 01 is 0x012C, or 300, and 02 00 gives the height of
    // 2.
    EXPECT_EQ(g->Width(), 300);
    EXPECT_EQ(g->Height(), 2);

    std::string noise(4096, '\0');
    // The formula gives the same bytes on every run. They start 00 BB, which matches none of the
    // picture signatures used in the filter test.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteBytes(File("noise.jpg"), noise);
    EXPECT_THROW(LoadPictureFromFile(File("noise.jpg")), EInvalidGraphic);
    WriteBytes(File("cut.jpg"), "\xFF\xD8\xFF\xE0"); // a JPEG signature and nothing else
    // The same four bytes are enough for CreateGraphicForContent in the filter test, so loading
    // must check more than the signature.
    EXPECT_THROW(LoadPictureFromFile(File("cut.jpg")), EInvalidGraphic);

    WriteBytes(File("huge.bmp"), "BM");
    // Extends the two-byte file to 73400320 bytes, filled with zeros, without writing them out.
    // The head still says bitmap, yet the expected error is EReadError, not EInvalidGraphic: size
    // is reported differently from bad content.
    ASSERT_EQ(::truncate(FileSystemName(File("huge.bmp")).c_str(), int64_t(70) << 20), 0);
    EXPECT_THROW(LoadPictureFromFile(File("huge.bmp")), EReadError);
    EXPECT_THROW(LoadPictureFromFile(File("missing.bmp")), EFOpenError);
}

TEST_F(PictureFiles, SavingWritesTheStoredBytes) {
    ASSERT_TRUE(brimlow::testing::WriteBmpWithPython(ToQString(File("p.bmp")), 20, 10));
    std::unique_ptr<TGraphic> bmp = LoadPictureFromFile(File("p.bmp"));
    SavePictureToFile(*bmp, File("copy.jpg")); // the picture's own format, whatever the name says
    EXPECT_EQ(ReadBytes(File("copy.jpg")), ReadBytes(File("p.bmp")));
    // An outside program names the format, so the check does not depend on the program's own
    // readers.
    const auto info = brimlow::testing::RunOutsideTool(
        QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), ToQString(File("copy.jpg"))});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->trimmed(), QByteArray("BMP3 20 10")); // a bitmap with the 40-byte header
    // Saving does not create a missing folder; it raises.
    EXPECT_THROW(SavePictureToFile(*bmp, File("no-such-folder/x.bmp")), EFCreateError);
}

} // namespace editing_commands_test
