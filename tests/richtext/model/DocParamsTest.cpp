/*
 * Checks how page settings are written as "name=value" lines, read back and converted between
 * units. Values equal to their defaults are left out, so a fresh object saves nothing. Saved
 * writes the lines and compares their number with the count the object reports. The last tests
 * cover conversion to twips and the root document, which creates its parameters on request.
 */
#include <gtest/gtest.h>

#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVRootData.h"
#include "tests/richtext/model/RVStyleTestSupport.h"

namespace brimlow::test {
namespace doc_params_test {

std::string Saved(const TRVDocParameters& p) {
    TMemoryStream s;
    p.SaveToRVF(s);
    // The reported count must match the line ends really written, so a line break inside a value
    // has to be encoded.
    EXPECT_EQ(p.GetRVFLineCount(), static_cast<int>(std::count(s.View().begin(), s.View().end(), '\n')));
    return std::string(s.View());
}

TEST(DocParams, FreshParametersStoreNothing) {
    TRVDocParameters p;
    EXPECT_TRUE(p.AreAllValuesDefault());
    EXPECT_EQ(Saved(p), "");
    EXPECT_TRUE(StoredPropertyNames(p).empty());
}

TEST(DocParams, LengthsInMillimetresAreAllStoredAgainstTheInchDefaults) {
    TRVDocParameters p;
    // The defaults are in inches, so after conversion all lengths differ from them and get stored:
    // the left margin is 1.25 x 25.4 = 31.75.
    p.ConvertToUnits(TRVUnits::rvuMillimeters);
    EXPECT_EQ(Saved(p), "Units=2\r\n"
                        "PageHeight=297.0000000044\r\nPageWidth=209.99999999916\r\n" // 15-digit rounding
                        "LeftMargin=31.75\r\nRightMargin=31.75\r\nTopMargin=25.4\r\nBottomMargin=25.4\r\n"
                        "HeaderY=12.7\r\nFooterY=12.7\r\n");
    // Property order differs from line order: here the page width comes first and Units third.
    EXPECT_EQ(StoredPropertyNames(p),
              (std::vector<std::string>{"PageWidth", "PageHeight", "Units", "LeftMargin", "RightMargin", "TopMargin",
                                        "BottomMargin", "HeaderY", "FooterY"}));
    // The reset keeps the current unit and expresses the default width in millimetres.
    p.ResetLayout();
    EXPECT_NEAR(static_cast<double>(p.PageWidth), 209.99999999916, 1e-9);
    EXPECT_EQ(p.Units, TRVUnits::rvuMillimeters);
}

TEST(DocParams, EveryKindOfLineInItsOrder) {
    TRVDocParameters p;
    p.Orientation = TPrinterOrientation::poLandscape;
    p.PageWidth = 8.5;
    // Small values must be written as plain decimals, without an exponent.
    p.TopMargin = 0.00001L;
    p.ZoomPercent = 75;
    p.ZoomMode = TRVZoomMode::rvzmPageWidth;
    p.MirrorMargins = true;
    p.Author = u"\u0410\u043D\u044F";
    p.Comments = u"a\r\nb";
    // CR and LF inside a value become bytes 1 and 2, keeping the comment on one line. The literal
    // is split before "b" because "b" is a hexadecimal digit and would join the \x02 escape.
    EXPECT_EQ(Saved(p), "Orientation=1\r\nPageWidth=8.5\r\nTopMargin=0.00001\r\nZoomPercent=75\r\nZoomMode=1\r\n"
                        "MirrorMargins=1\r\nAuthor=\xD0\x90\xD0\xBD\xD1\x8F\r\nComments=a\x01\x02" "b\r\n");
    EXPECT_EQ(RVDocLengthToStr(1E20L), "100000000000000000000");
    EXPECT_EQ(RVDocLengthToStr(-2.5L), "-2.5");
}

TEST(DocParams, ReadingLines) {
    TRVDocParameters p;
    // Unknown names and lines without a usable name are skipped. Names are case-sensitive:
    // "pagewidth=1" comes after the valid line yet leaves 8.5 in place.
    for (const char* line : {"PageWidth=8,5", "MirrorMargins=yes", "Author=\xD0\x90\x01", "Units=3", "Nonsense=1",
                             "no equals sign", "pagewidth=1", "=3"})
        p.ReadProperyFromString(line, true);
    EXPECT_EQ(p.PageWidth, 8.5L) << "a decimal comma is read too";
    EXPECT_TRUE(p.MirrorMargins);
    EXPECT_EQ(p.Author, u"\u0410\r");
    EXPECT_EQ(p.Units, TRVUnits::rvuPicas);
    p.ReadProperyFromString("MirrorMargins=0", true);
    EXPECT_FALSE(p.MirrorMargins);
    // Ordinals that name nothing keep the value.
    for (const char* line : {"Units=9", "Orientation=-1", "ZoomMode=3"}) p.ReadProperyFromString(line, true);
    EXPECT_EQ(p.Units, TRVUnits::rvuPicas);
    EXPECT_EQ(p.Orientation, TPrinterOrientation::poPortrait);
    EXPECT_EQ(p.ZoomMode, TRVZoomMode::rvzmCustom);
    // Numbers that are no numbers fail.
    for (const char* line : {"ZoomPercent=x", "LeftMargin=1.2.3", "HeaderY=INF", "Units="})
        EXPECT_THROW(p.ReadProperyFromString(line, true), EConvertError) << line;
}

TEST(DocParams, TwipsOfAnA4PortraitPage) {
    TRVDocParameters p;
    // 210 mm is about 8.2677 inches; times 1440 this gives 11905.5, which rounds to 11906.
    EXPECT_EQ(p.ToTwips(p.PageWidth), 11906);
    EXPECT_EQ(p.ToTwips(p.PageHeight), 16838);
    EXPECT_EQ(p.ToTwips(p.LeftMargin), 1800);
    EXPECT_EQ(p.ToTwips(p.TopMargin), 1440);
    p.ConvertToUnits(TRVUnits::rvuPoints);
    // A point is 20 twips, so 1.5 gives 30.
    EXPECT_EQ(p.ToTwips(1.5L), 30);
    EXPECT_EQ(p.FromTwips(20), 1);
    // The result would not fit an integer, and the conversion throws instead of wrapping.
    EXPECT_THROW(p.ToTwips(1E30L), EConvertError);
}

TEST(DocParams, TheRootDocumentOwnsItsParametersWhenAskedTo) {
    TRVRootData doc;
    // With false the call just looks and answers null. With true it creates the object, and later
    // calls return that same one.
    EXPECT_EQ(doc.GetDocParameters(false), nullptr);
    TRVDocParameters* p = doc.GetDocParameters(true);
    ASSERT_TRUE(p);
    EXPECT_EQ(doc.GetDocParameters(false), p);
}

} // namespace doc_params_test
} // namespace brimlow::test
