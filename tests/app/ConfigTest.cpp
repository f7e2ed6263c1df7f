/*
 * Checks how TConfig's values pass to and from an INI file in a temporary directory: the defaults,
 * a full round trip, and stored values that cannot be used. A test fills the file through Save or,
 * to get text that Save would not produce, through WriteIni. It then looks at the result from two
 * sides: as raw text with ReadIni, which pins the stored form, and through a new TConfig from
 * Load, which pins the reading. The file has to be written before the Load that is meant to see
 * it.
 */
#include "app/Config.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "tests/app/AppTestSupport.h"

using namespace brimlow;

namespace config_test {

using brimlow::testing::IniText;
using brimlow::testing::ReadIni;

// googletest builds a new fixture for each test, so each one starts with its own empty directory,
// which QTemporaryDir removes at the end.
class ConfigTest : public ::testing::Test {
protected:
    // Each call makes a separate TConfig over its own store on the same path. A second call in a
    // test therefore shows what was stored, not what the first object still holds in its fields.
    std::unique_ptr<TConfig> Load() {
        auto config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(Path())));
        config->Load();
        return config;
    }
    QString Path() const { return Dir.filePath(QStringLiteral("Brimlow.ini")); }
    // WriteOnly truncates, so a second call replaces the earlier text whole. The file is closed
    // when f goes out of scope, which flushes the text before a following Load. A failed
    // ASSERT_TRUE leaves only this helper; the calling test goes on.
    void WriteIni(const char* text) {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir Dir;
};

TEST_F(ConfigTest, DefaultsAndTheirStoredForm) {
    auto config = Load(); // empty settings
    // 13955322 is 0xD4F0FA. With red in the low byte, as RGBColor packs it, that is red 250, green
    // 240, blue 212.
    EXPECT_EQ(config->BackGround, 13955322);
    EXPECT_TRUE(config->isLoadLast);
    EXPECT_TRUE(config->isSingleInstance);
    EXPECT_TRUE(config->isAnimation);
    EXPECT_TRUE(config->RecentFiles.empty());
    const TItemStyle& title = config->stTitle;
    EXPECT_EQ(title.Font.FontName(), u"Verdana");
    EXPECT_EQ(title.Font.Size(), 20);
    // Packed, this is 153 + 51 * 256 = 13209, the number the defaults table below expects in the
    // file.
    EXPECT_EQ(title.Font.Color(), RGBColor(153, 51, 0));
    EXPECT_EQ(title.Font.Charset(), 204);
    EXPECT_TRUE(title.Font.Style().toBits() == 0);
    EXPECT_EQ(title.Para.Alignment(), TRVAlignment::rvaCenter);
    EXPECT_EQ(title.Para.LineSpacing(), 100);
    EXPECT_TRUE(config->stStruct.Font.Style().Contains(TFontStyle::fsBold));
    EXPECT_EQ(config->stStruct.Font.Color(), clWindowText);
    EXPECT_EQ(config->stCook.Para.Alignment(), TRVAlignment::rvaJustify);
    ASSERT_TRUE(config->Save());

    const IniText ini = ReadIni(Path());
    EXPECT_EQ(ini["Options"]["LoadLast"], "1");
    EXPECT_EQ(ini["Options"]["SingleInstance"], "1");
    EXPECT_EQ(ini["Options"]["Animation"], "1");
    // The key is written even though the list is empty.
    EXPECT_TRUE(ini["Options"].contains("RecentFiles"));
    const QMap<QString, QString>& viewer = ini["Viewer"];
    EXPECT_EQ(viewer["BgColor"], "13955322");
    // The eight groups hold their twelve values each.
    const char* groups[] = {"StyleTitle", "StyleDescr", "StyleStructHdr", "StyleStruct",
                            "StyleCookHdr", "StyleCook", "StyleCommentHdr", "StyleComment"};
    const char* values[] = {"FontName", "Size", "Color", "Style", "CharSet", "Align", "FirstIndent",
                            "LeftIndent", "RightIndent", "SpaceBefore", "SpaceAfter", "LineSpacing"};
    // 8 groups by 12 values make 96 keys of the form StyleTitle\FontName. Testing with contains
    // matters, because indexing a const QMap yields an empty string for an absent key and would
    // not tell it from an empty value.
    for (const char* g : groups)
        for (const char* v : values)
            EXPECT_TRUE(viewer.contains(QStringLiteral("%1\\%2").arg(QLatin1String(g), QLatin1String(v)))) << g << v;
    // Rows of the defaults table: size, colour ($3399 = 13209, $21A4 = 8612), style mask, align,
    // left, right, space before.
    struct Row {
        const char* Group;
        const char *Size, *Color, *Style, *Align, *Left, *Right, *Before;
    };
    // The numbers tie in with the fields checked above: align 2 is rvaCenter, 3 is rvaJustify, and
    // style 1 is bold. StyleCookHdr and StyleComment have no row, so for them only the presence of
    // the keys is checked.
    const Row rows[] = {
        {"StyleTitle", "20", "13209", "0", "2", "20", "20", "0"},
        {"StyleDescr", "10", "8612", "0", "2", "20", "20", "0"},
        {"StyleStructHdr", "14", "13209", "0", "0", "10", "20", "10"},
        {"StyleStruct", "10", nullptr, "1", "0", "20", "20", "0"},
        {"StyleCook", "10", nullptr, "0", "3", "20", "20", "0"},
        {"StyleCommentHdr", "14", "13209", "0", "0", "10", "20", "10"},
    };
    for (const Row& r : rows) {
        const auto key = [&](const char* v) { return QStringLiteral("%1\\%2").arg(QLatin1String(r.Group), QLatin1String(v)); };
        EXPECT_EQ(viewer[key("FontName")], "Verdana") << r.Group;
        EXPECT_EQ(viewer[key("CharSet")], "204") << r.Group;
        EXPECT_EQ(viewer[key("Size")], r.Size) << r.Group;
        // A null colour means the row does not check the stored number; for StyleStruct the field
        // itself was compared with clWindowText above.
        if (r.Color) {
            EXPECT_EQ(viewer[key("Color")], r.Color) << r.Group;
        }
        EXPECT_EQ(viewer[key("Style")], r.Style) << r.Group;
        EXPECT_EQ(viewer[key("Align")], r.Align) << r.Group;
        EXPECT_EQ(viewer[key("LeftIndent")], r.Left) << r.Group;
        EXPECT_EQ(viewer[key("RightIndent")], r.Right) << r.Group;
        EXPECT_EQ(viewer[key("SpaceBefore")], r.Before) << r.Group;
        EXPECT_EQ(viewer[key("FirstIndent")], "0") << r.Group;
        EXPECT_EQ(viewer[key("SpaceAfter")], "0") << r.Group;
        EXPECT_EQ(viewer[key("LineSpacing")], "100") << r.Group;
    }
}

TEST_F(ConfigTest, SaveAndLoadRoundTrip) {
    {
        // The block destroys the first config before the file is examined, so nothing below can
        // lean on its fields.
        auto config = Load();
        config->BackGround = RGBColor(1, 2, 3);
        config->isLoadLast = false;
        // One string holds the whole list, with a line break after each path. The Cyrillic
        // letters, the comma and the space inside a path are there to show that storing neither
        // splits nor alters an entry.
        config->RecentFiles = u"/книги/a.qbk\r\n/b, c.qbk\r\n/d.qbk\r\n";
        TItemStyle& cook = config->stCook;
        cook.Font.SetFontName(u"DejaVu Sans");
        cook.Font.SetSize(12);
        cook.Font.SetColor(clNavy);
        cook.Font.SetStyle({TFontStyle::fsItalic, TFontStyle::fsStrikeOut});
        cook.Font.SetCharset(0);
        cook.Para.SetAlignment(TRVAlignment::rvaRight);
        // A negative first indent has to survive the trip with its sign.
        cook.Para.SetFirstIndent(-15);
        cook.Para.SetLeftIndent(30);
        cook.Para.SetRightIndent(5);
        cook.Para.SetSpaceBefore(7);
        cook.Para.SetSpaceAfter(8);
        cook.Para.SetLineSpacing(150);
        ASSERT_TRUE(config->Save());
    }
    const IniText ini = ReadIni(Path());
    EXPECT_EQ(ini["Options"]["LoadLast"], "0");
    // RGBColor(1, 2, 3) puts red lowest: 1 + 2 * 256 + 3 * 65536 = 197121.
    EXPECT_EQ(ini["Viewer"]["BgColor"], QString::number(0x030201));
    EXPECT_EQ(ini["Viewer"]["StyleCook\\Style"], "10"); // italic 2 + strike-out 8
    // Read through the store and not from the INI text, because the value contains line breaks and
    // only its decoded form is of interest here.
    EXPECT_EQ(TSettingsStore(FromQString(Path())).ReadText(u"Options", u"RecentFiles"),
              u"/книги/a.qbk\r\n/b, c.qbk\r\n/d.qbk\r\n");

    auto config = Load();
    EXPECT_EQ(config->BackGround, RGBColor(1, 2, 3));
    EXPECT_FALSE(config->isLoadLast);
    EXPECT_TRUE(config->isSingleInstance);
    EXPECT_EQ(config->RecentFiles, u"/книги/a.qbk\r\n/b, c.qbk\r\n/d.qbk\r\n");
    const TItemStyle& cook = config->stCook;
    EXPECT_EQ(cook.Font.FontName(), u"DejaVu Sans");
    EXPECT_EQ(cook.Font.Size(), 12);
    EXPECT_EQ(cook.Font.Color(), clNavy);
    // Compares the whole set, so an extra style would fail here, which a Contains check would let
    // pass.
    EXPECT_TRUE(cook.Font.Style() == (TFontStyles{TFontStyle::fsItalic, TFontStyle::fsStrikeOut}));
    EXPECT_EQ(cook.Font.Charset(), 0);
    EXPECT_EQ(cook.Para.Alignment(), TRVAlignment::rvaRight);
    EXPECT_EQ(cook.Para.FirstIndent(), -15);
    EXPECT_EQ(cook.Para.LeftIndent(), 30);
    EXPECT_EQ(cook.Para.RightIndent(), 5);
    EXPECT_EQ(cook.Para.SpaceBefore(), 7);
    EXPECT_EQ(cook.Para.SpaceAfter(), 8);
    EXPECT_EQ(cook.Para.LineSpacing(), 150);
    EXPECT_EQ(config->stTitle.Font.Size(), 20); // untouched styles keep their defaults
}

TEST_F(ConfigTest, BadStoredValuesFallBackToDefaults) {
    // Each entry breaks a different rule, except SingleInstance and FirstIndent, which are valid
    // and differ from their defaults to show that good values beside bad ones are still taken.
    // Style 16 lies above the strike-out bit 8, and CharSet 256 is one more than a byte holds.
    WriteIni("[Options]\n"
             "LoadLast=yes\n"
             "SingleInstance=0\n"
             "[Viewer]\n"
             "BgColor=-1\n"
             "StyleTitle\\Size=abc\n"
             "StyleTitle\\Align=7\n"
             "StyleTitle\\Style=16\n"
             "StyleTitle\\Color=$FF\n"
             "StyleTitle\\CharSet=256\n"
             "StyleTitle\\FontName=\n"
             "StyleTitle\\LineSpacing=0\n"
             "StyleTitle\\LeftIndent=99999\n"
             "StyleDescr\\SpaceBefore=-5\n"
             "StyleDescr\\SpaceAfter=-1\n"
             "StyleDescr\\Color=2147483647\n"
             "StyleDescr\\Size=0\n"
             "StyleDescr\\FirstIndent=-12\n");
    auto config = Load();
    EXPECT_TRUE(config->isLoadLast);       // not a number
    EXPECT_FALSE(config->isSingleInstance); // a valid value
    EXPECT_EQ(config->BackGround, 13955322);
    const TItemStyle& title = config->stTitle;
    EXPECT_EQ(title.Font.Size(), 20);
    EXPECT_EQ(title.Para.Alignment(), TRVAlignment::rvaCenter);
    EXPECT_TRUE(title.Font.Style().toBits() == 0);
    // The stored $FF is not taken as hexadecimal 255; the default 0x3399 stays.
    EXPECT_EQ(title.Font.Color(), 0x3399);
    EXPECT_EQ(title.Font.Charset(), 204);
    EXPECT_EQ(title.Font.FontName(), u"Verdana");
    EXPECT_EQ(title.Para.LineSpacing(), 100);
    EXPECT_EQ(title.Para.LeftIndent(), 20);
    const TItemStyle& descr = config->stDescr;
    // The default here is 0 as well, so these two checks do not tell a reset to the default from a
    // clamp at zero.
    EXPECT_EQ(descr.Para.SpaceBefore(), 0);
    EXPECT_EQ(descr.Para.SpaceAfter(), 0);
    EXPECT_EQ(descr.Font.Color(), 0x21A4);
    EXPECT_EQ(descr.Font.Size(), 10);
    EXPECT_EQ(descr.Para.FirstIndent(), -12); // a hanging indent is a valid value

    // The next save writes the defaults back.
    ASSERT_TRUE(config->Save());
    // Save writes the fields, not the text that was read: abc has become 20, -5 has become 0 and
    // yes has become 1.
    const IniText ini = ReadIni(Path());
    EXPECT_EQ(ini["Viewer"]["StyleTitle\\Size"], "20");
    EXPECT_EQ(ini["Viewer"]["StyleDescr\\SpaceBefore"], "0");
    EXPECT_EQ(ini["Options"]["LoadLast"], "1");
}

TEST_F(ConfigTest, NoColourIsAValidBackground) {
    // clNone (0x1FFFFFFF) is what the settings dialog's "Нет" stores; the view then shows the window colour.
    WriteIni("[Viewer]\nBgColor=536870911\n");
    EXPECT_EQ(Load()->BackGround, clNone);
    // clDefault is no background. (A blank line more: the settings store re-reads a file whose size or
    // time changed, and both writes may fall within one time stamp.)
    WriteIni("[Viewer]\nBgColor=536870912\n\n");
    // 536870912 is 0x20000000, one above clNone, so the two writes test both sides of the limit.
    EXPECT_EQ(Load()->BackGround, 13955322);
}

} // namespace config_test
