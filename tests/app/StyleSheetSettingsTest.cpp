// The style sheet saved to INI files and the user's settings through the settings store: the file
// as python3's configparser reads it, names that the INI syntax treats specially, values the file
// holds as lists, and the settings group of SaveReg.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/model/RVStyle.h"
#include "testing/OutsideTools.h"

using namespace brimlow;

namespace style_sheet_settings_test {

// The keys and values of one section as configparser reads them (names keep their case).
QJsonObject SectionByConfigParser(const QString& path, const QString& section) {
    // The script gets the file as argv[1] and the section as argv[2], since argv[0] is "-c".
    // Interpolation is off so that a percent sign in a value stays plain text. A section that is
    // missing prints an empty object.
    static const char* const kScript = R"(
import configparser, json, sys
cp = configparser.ConfigParser(interpolation=None)
cp.optionxform = str
cp.read(sys.argv[1], encoding='utf-8')
print(json.dumps(dict(cp[sys.argv[2]]) if cp.has_section(sys.argv[2]) else {}))
)";
    const auto out = brimlow::testing::RunOutsideTool(QStringLiteral("/usr/bin/python3"),
                                                      {QStringLiteral("-c"), QString::fromUtf8(kScript), path, section});
    // If the tool gives no output, the object holds only "error"; the expected keys are then
    // absent and the comparisons fail instead of passing unnoticed.
    return out ? QJsonDocument::fromJson(*out).object() : QJsonObject{{QStringLiteral("error"), 1}};
}

// Gives each test its own temporary folder and connects the style sheet's INI functions to the
// settings store. The openers are set for the whole process, so they are taken out again after
// each test and cannot reach the next one.
class StyleSheetSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallIniStoreOpeners(); }
    void TearDown() override { SetIniStoreOpeners(nullptr, nullptr); }
    String Path(const char* name) const { return FromQString(Dir.filePath(QString::fromLatin1(name))); }
    QTemporaryDir Dir;
};

TEST_F(StyleSheetSettingsTest, DefaultSheetAsConfigParserReadsIt) {
    TRVStyle sheet;
    sheet.SaveINI(Path("s.ini"), u"Styles");
    const QJsonObject keys = SectionByConfigParser(Dir.filePath(QStringLiteral("s.ini")), QStringLiteral("Styles"));
    // The untouched sheet has six text styles and two paragraph styles. Switches are written as
    // Yes or No, and colours as decimal numbers: 16711680 is 0xFF0000, which is blue, as red sits
    // in the lowest byte.
    const std::pair<const char*, const char*> present[] = {
        {"FontsCount", "6"},       {"FontStyleName0", "Normal text"}, {"FontName0", "Arial"},
        {"FontJump0", "No"},       {"FontUnicode0", "Yes"},           {"FontStyleName1", "Heading"},
        {"FontBold1", "Yes"},      {"FontColor1", "16711680"},        {"FontJump4", "Yes"},
        {"ParasCount", "2"},       {"ParaStyleName1", "Centered"},    {"ParaAlignment1", "2"},
    };
    for (const auto& [k, v] : present) EXPECT_EQ(keys.value(QLatin1String(k)).toString().toStdString(), v) << k;
    // These values are left out while they have their defaults. FontSize0, for one, is missing
    // here but appears once the size is set to 14, as the SaveReg test shows.
    for (const char* k : {"FontSize0", "ParaLineSpacing0", "ParaBorderWidth0", "ParaTabTabCount0"})
        EXPECT_FALSE(keys.contains(QLatin1String(k))) << k;
}

TEST_F(StyleSheetSettingsTest, NamesComeBackUnchanged) {
    // Each name holds something an INI reader may take for syntax: leading blanks, comment signs,
    // a leading @, commas that split a list, quotes, or letters outside ASCII.
    const char16_t* const names[] = {u"  leading blanks", u"a;b", u"@at", u"a,b,c", u"Заголовок", u"\"quoted\"", u"#hash"};
    TRVStyle sheet;
    // A new sheet already has six text styles, so the first six names reuse them and only the
    // seventh calls Add.
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
        TFontInfo& f = i < sheet.TextStyles().Count() ? sheet.TextStyles().Items(i) : sheet.TextStyles().Add();
        f.SetStyleName(names[i]);
    }
    sheet.TextStyles().Items(0).SetFontName(u"Шрифт, узкий");
    sheet.SaveINI(Path("n.ini"), u"S");
    TRVStyle read;
    read.LoadINI(Path("n.ini"), u"S");
    // The reading sheet also starts with six styles; a count of exactly seven shows that loading
    // replaces them and does not append.
    ASSERT_EQ(read.TextStyles().Count(), static_cast<int>(std::size(names)));
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
        EXPECT_EQ(Utf16ToUtf8(read.TextStyles().Items(i).StyleName()), Utf16ToUtf8(names[i]));
    EXPECT_EQ(Utf16ToUtf8(read.TextStyles().Items(0).FontName()), "Шрифт, узкий");
}

TEST_F(StyleSheetSettingsTest, HandWrittenListsAreJoinedAgain) {
    QFile f(Dir.filePath(QStringLiteral("h.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The unquoted comma makes the store read "a, b" as a list of two. Joining it again puts back
    // the comma but not the blank, which gives "a,b". The lower-case "yes" must count as true.
    f.write("[S]\nFontsCount=1\nFontStyleName0=a, b\nFontName0=Serif\nFontJump0=yes\n");
    // Closing writes out the buffered text, so LoadINI finds the whole file.
    f.close();
    TRVStyle sheet;
    sheet.LoadINI(Path("h.ini"), u"S");
    ASSERT_EQ(sheet.TextStyles().Count(), 1);
    EXPECT_EQ(Utf16ToUtf8(sheet.TextStyles().Items(0).StyleName()), "a,b");
    EXPECT_TRUE(sheet.TextStyles().Items(0).Jump());
}

TEST_F(StyleSheetSettingsTest, SaveRegUsesTheBaseKeyAsAGroup) {
    const String settings = Path("user.ini");
    // The lambda holds its own copy of the path because it stays installed until TearDown, when
    // the local variable is already gone. It makes a new store on the same file for each use.
    SetIniStoreOpeners(nullptr, [settings] { return std::make_unique<TSettingsStore>(settings); });
    TRVStyle sheet;
    sheet.TextStyles().Items(0).SetSize(14);
    sheet.SaveReg(u"Software\\Quarnel\\Brimlow");
    // The first part of the base key becomes the section; the other parts and "RVStyle" are joined
    // by backslashes in front of the value name.
    const QJsonObject keys = SectionByConfigParser(ToQString(settings), QStringLiteral("Software"));
    EXPECT_EQ(keys.value(QStringLiteral("Quarnel\\Brimlow\\RVStyle\\FontSize0")).toString(), QStringLiteral("14"));
    TRVStyle read;
    // A fresh sheet is used, so the size 14 can only have come from the file.
    read.LoadReg(u"Software\\Quarnel\\Brimlow");
    EXPECT_EQ(read.TextStyles().Items(0).Size(), 14);
}

TEST_F(StyleSheetSettingsTest, AFileThatCannotBeWrittenRaises) {
    // A folder stands where the file should be: no one can write the file there.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("d.ini")));
    TRVStyle sheet;
    EXPECT_THROW(sheet.SaveINI(Path("d.ini"), u"S"), EWriteError);
}

} // namespace style_sheet_settings_test
