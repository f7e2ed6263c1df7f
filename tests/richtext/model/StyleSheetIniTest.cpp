// The style sheet in an INI section: which keys a sheet writes, what an empty or hostile section
// reads as, and round trips of changed styles.
#include <gtest/gtest.h>

#include <map>

#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVStyle.h"
#include "testing/MemoryIniStore.h"

namespace brimlow::test {
namespace style_sheet_ini_test {

using brimlow::testing::TMemoryIniStore;

// Saves style sheets to a section of an in-memory INI store, loads them into new sheets and checks
// both the keys and the result. Key checks go through a UTF-8 map of the section, while whole
// sheets are compared by the bytes of their component streams, which saves naming each property.
// One helper fills a sheet with values for the full round trip. Other tests write keys by hand, to
// see what missing, malformed or oversized values read as, and the last ones cover the splitting
// of long texts and the errors raised when a store fails.
std::map<std::string, std::string> AsMap(const TMemoryIniStore::Section& keys) {
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : keys) m[Utf16ToUtf8(k)] = Utf16ToUtf8(v);
    return m;
}

// The sheet's component stream: two sheets that write the same bytes hold the same properties.
std::string ComponentStreamOf(const TRVStyle& sheet) {
    TMemoryStream s;
    TRVWriter w(s);
    w.WriteProperties(sheet);
    w.WriteListEnd();
    // The bytes are copied into the returned string because the stream ends with this function.
    return std::string(s.View());
}

// Keys end in the index of their style, so FontName0 belongs to text style 0. The counts are
// written even when they are 0. FontUnicode0 is written as Yes because a missing key reads as No.
TEST(StyleSheetIni, DefaultSheetWritesOnlyWhatDiffersFromTheDefaults) {
    TRVStyle sheet;
    TMemoryIniStore ini;
    // A key left in the section from earlier must be gone after saving. Otherwise a value that is
    // now left out as a default would be read back from the old key.
    ini.WriteValue(u"S", u"Stale", u"1");
    sheet.SaveToINI(ini, u"S");
    const auto keys = AsMap(ini.Keys(u"S"));
    const std::pair<const char*, const char*> present[] = {
        {"FontsCount", "6"},       {"FontStyleName0", "Normal text"}, {"FontName0", "Arial"},
        {"FontJump0", "No"},       {"FontUnicode0", "Yes"},           {"FontStyleName1", "Heading"},
        {"FontBold1", "Yes"},      {"FontColor1", "16711680"},        {"FontJump4", "Yes"},
        {"ParasCount", "2"},       {"ParaStyleName1", "Centered"},    {"ParaAlignment1", "2"},
        {"ListCount", "0"},
    };
    for (const auto& [k, v] : present) {
        // The test must stop here if the key is missing, since at() in the next line would throw.
        ASSERT_TRUE(keys.contains(k)) << k;
        EXPECT_EQ(keys.at(k), v) << k;
    }
    for (const char* k : {"FontSize0", "ParaLineSpacing0", "ParaBorderWidth0", "ParaTabTabCount0", "Stale", "Color"})
        EXPECT_FALSE(keys.contains(k)) << k;
}

// Loading defaults are not those of a new sheet: text style 0 of a new sheet is called Normal text
// and is Unicode, but read from an empty section it becomes Font Style and is not Unicode.
TEST(StyleSheetIni, EmptySectionGivesTheLoadingDefaults) {
    TRVStyle sheet;
    // The changed size and the added list show that loading replaces what the sheet held: the size
    // returns to 10 and the list is removed.
    sheet.TextStyles().Items(0).SetSize(30);
    sheet.ListStyles().Add();
    TMemoryIniStore ini;
    ini.WriteValue(u"S", u"JumpCursor", u"-21");
    sheet.LoadFromINI(ini, u"S");
    ASSERT_EQ(sheet.TextStyles().Count(), 6);
    for (int i = 0; i < 6; ++i) {
        const TFontInfo& f = sheet.TextStyles().Items(i);
        EXPECT_EQ(Utf16ToUtf8(f.StyleName()), "Font Style");
        EXPECT_EQ(Utf16ToUtf8(f.FontName()), "Arial");
        EXPECT_EQ(f.Size(), 10);
        EXPECT_FALSE(f.Unicode());
        // Without a FontJump key the fallback depends on the index: styles 4 and 5 are links, the
        // others are not.
        EXPECT_EQ(f.Jump(), i >= 4) << i;
        if (i >= 4) {
            EXPECT_EQ(f.JumpCursor(), -21) << "links take the sheet's jump cursor";
        }
    }
    ASSERT_EQ(sheet.ParaStyles().Count(), 2);
    EXPECT_EQ(Utf16ToUtf8(sheet.ParaStyles().Items(1).StyleName()), "Paragraph Style");
    EXPECT_EQ(sheet.ListStyles().Count(), 0);
}

// Sets every property the INI form stores to a value other than its default.
void ChangeEverything(TRVStyle& sheet) {
    // Neighbouring properties get different values, such as the numbers 1 to 7 for the colours
    // below, so that a value loaded into the wrong property shows in the comparison. A property
    // newly added to the INI form needs a line in this function, or the round trip does not test
    // it.
    sheet.SetColor(0x010203);
    sheet.SetHoverColor(clRed);
    sheet.SetCurrentItemColor(clBlue);
    sheet.SetSelColor(0x123456);
    sheet.SetSelTextColor(0x654321);
    sheet.SetInactiveSelColor(clGray);
    sheet.SetInactiveSelTextColor(clYellow);
    sheet.SetCheckpointColor(1);
    sheet.SetCheckpointEvColor(2);
    sheet.SetPageBreakColor(3);
    sheet.SetSoftPageBreakColor(4);
    sheet.SetLiveSpellingColor(5);
    sheet.SetFloatingLineColor(6);
    sheet.SetSpecialCharactersColor(7);
    sheet.SetJumpCursor(-7);
    sheet.SetUseSound(false);
    sheet.SetSelectionMode(TRVSelectionMode::rvsmParagraph);
    sheet.SetSelectionStyle(static_cast<TRVSelectionStyle>(1));
    sheet.SetSpacesInTab(4);
    sheet.SetDefTabWidth(60);
    sheet.SetDefUnicodeStyle(3);
    sheet.SetDefCodePage(1252);
    sheet.SetFieldHighlightColor(8);
    sheet.SetDisabledFontColor(9);
    sheet.SetFieldHighlightType(static_cast<TRVFieldHighlightType>(0));
    sheet.SetFootnoteNumbering(TRVSeqType::rvseqUpperAlpha);
    sheet.SetEndnoteNumbering(TRVSeqType::rvseqDecimal);
    sheet.SetFootnotePageReset(false);
    sheet.SetLineWrapMode(static_cast<TRVLineWrapMode>(0));

    TFontInfo& f = sheet.TextStyles().Items(2);
    // Leading blanks, a semicolon, a comma and Cyrillic letters must all come back unchanged.
    f.SetStyleName(u"  ;@,Заголовок");
    f.SetBaseStyleNo(1);
    f.SetStandard(false);
    f.SetFontName(u"Times, New");
    f.SetJump(true);
    f.SetSize(17);
    f.SetColor(clBlue);
    f.SetBackColor(clYellow);
    f.SetHoverBackColor(11);
    f.SetHoverColor(12);
    f.SetHoverEffects({TRVHoverEffect::rvheUnderline});
    f.SetJumpCursor(-3);
    f.SetCharset(204);
    f.SetCharScale(80);
    f.SetCharSpacing(2);
    f.SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
    f.SetStyle({TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut});
    f.SetStyleEx({TRVFontStyle::rvfsOverline, TRVFontStyle::rvfsAllCaps});
    f.SetProtection({TRVProtectOption::rvprDeleteProtect, TRVProtectOption::rvprSticking2});
    f.SetOptions({TRVTextOption::rvteoHidden, TRVTextOption::rvteoRTFCode, TRVTextOption::rvteoHTMLCode});
    f.SetVShift(-30);
    f.SetSubSuperScriptType(TRVSubSuperScriptType::rvsssSuperScript);
    f.SetUnderlineType(TRVUnderlineType::rvutDashDotted);
    f.SetUnderlineColor(13);
    f.SetHoverUnderlineColor(14);
    f.SetNextStyleNo(0);
    // A missing key reads as false, so true survives only if it is really written.
    f.SetUnicode(true);

    TParaInfo& p = sheet.ParaStyles().Items(0);
    p.SetStyleName(u"Абзац");
    p.SetBaseStyleNo(1);
    p.SetStandard(false);
    p.SetSpaceBefore(3);
    p.SetSpaceAfter(4);
    p.SetLeftIndent(5);
    p.SetRightIndent(6);
    p.SetFirstIndent(-7);
    p.SetLineSpacing(150);
    p.SetLineSpacingType(TRVLineSpacingType::rvlsLineHeightExact);
    p.SetAlignment(TRVAlignment::rvaJustify);
    p.SetBiDiMode(TRVBiDiMode::rvbdLeftToRight);
    p.SetOutlineLevel(2);
    p.SetOptions({TRVParaOption::rvpaoNoWrap, TRVParaOption::rvpaoReadOnly, TRVParaOption::rvpaoStyleProtect,
                  TRVParaOption::rvpaoDoNotWantReturns, TRVParaOption::rvpaoKeepLinesTogether,
                  TRVParaOption::rvpaoKeepWithNext});
    p.Border().SetWidth(2);
    p.Border().SetStyle(TRVBorderStyle::rvbDouble);
    p.Border().SetColor(clRed);
    p.Border().SetInternalWidth(3);
    p.Border().BorderOffsets().SetLeft(1);
    p.Border().BorderOffsets().SetRight(2);
    p.Border().BorderOffsets().SetTop(3);
    p.Border().BorderOffsets().SetBottom(4);
    p.Border().VisibleBorders().SetLeft(false);
    p.Border().VisibleBorders().SetRight(false);
    p.Border().VisibleBorders().SetTop(false);
    p.Border().VisibleBorders().SetBottom(false);
    p.Background().SetColor(clSilver);
    p.Background().BorderOffsets().SetLeft(5);
    p.Background().BorderOffsets().SetRight(6);
    p.Background().BorderOffsets().SetTop(7);
    p.Background().BorderOffsets().SetBottom(8);
    TRVTabInfo& tab = p.Tabs().Add();
    tab.SetPosition(100);
    tab.SetAlign(TRVTabAlign::rvtaCenter);
    tab.SetLeader(u".");
    // The second tab sets only its position, so its alignment and leader must come back as
    // defaults and not as those of the first tab.
    p.Tabs().Add().SetPosition(200);
    p.SetNextParaNo(1);
    p.SetDefStyleNo(0);

    TRVListInfo& list = sheet.ListStyles().Add();
    list.SetStyleName(u"Маркеры");
    list.SetStandard(false);
    list.SetBaseStyleNo(0);
    list.SetOneLevelPreview(true);
    list.SetListIDField(1234567);
    TRVListLevel& level = list.Levels().Add();
    level.SetListType(TRVListType::rvlstUnicodeBullet);
    level.SetImageIndex(3);
    level.SetFormatString(u"%0:s.");
    // Stored as hex of the UTF-16LE bytes: U+2022 gives 22 20 and U+0436 gives 36 04, hence the
    // 22203604 checked in the round trip.
    level.SetFormatStringW(u"\u2022\u0436");
    level.SetLeftIndent(24);
    level.SetFirstIndent(-12);
    level.SetMarkerIndent(6);
    level.SetMarkerAlignment(TRVMarkerAlignment::rvmaCenter);
    // An empty set differs from the default, in which two options are on, so both have to be
    // written as No.
    level.SetOptions({});
    TRVPicture picture;
    // With y below 30 and a factor of 997, no two pixels share a colour, so shifted or swapped
    // rows and columns change the data.
    picture.SetGraphic(TBitmap::FromPixels(40, 30, [](int32_t x, int32_t y) { return static_cast<TColor>(x * 997 + y); }));
    level.SetPicture(&picture);
    TRVMarkerFont& font = level.Font();
    // The name contains the comma that also separates the fields of the stored font. The reader
    // therefore cannot end the name at the first comma: the last five fields are height, style
    // letters, pitch, colour and charset.
    font.SetName(u"Courier, Cyrillic");
    font.SetHeight(-15);
    font.SetStyle({TFontStyle::fsBold, TFontStyle::fsStrikeOut});
    font.SetPitch(TFontPitch::fpFixed);
    font.SetColor(0x00336699);
    font.SetCharset(204);
    // The second level has an empty format string, which still gets a key. Its picture, font and
    // wide format string are not touched.
    list.Levels().Add().SetFormatString(u"");
}

// Saves the changed sheet, spot-checks key names and encodings, then loads the section into a new
// sheet and compares the two.
TEST(StyleSheetIni, EveryStoredPropertyRoundTrips) {
    TRVStyle sheet;
    ChangeEverything(sheet);
    TMemoryIniStore ini;
    sheet.SaveToINI(ini, u"S");
    // In nested keys the first number is the owner and the last the item inside it:
    // ParaTab0TabPos1 is tab 1 of paragraph style 0, and List0LvlListType0 is level 0 of list 0.
    // The _0 after a picture key is the number of the text part.
    const auto keys = AsMap(ini.Keys(u"S"));
    // Keys built from the nested patterns.
    for (const char* k : {"ParaTab0TabPos1", "ParaTab0TabAlign0", "ParaTab0TabLeader0", "ParaTabTabCount0",
                          "ParaBorderOffsetsLeft0", "ParaBorderVisibleTop0", "ParaBackgroundOffsetsTop0",
                          "List0LvlListType0", "ListLevelsCount0", "List0LvlPicture0_0", "List0LvlFont0",
                          "List0LvlFormatStringW0", "ListListId0"})
        EXPECT_TRUE(keys.contains(k)) << k;
    EXPECT_EQ(keys.at("List0LvlFormatStringW0"), "22203604") << "UTF-16LE bytes as hex";
    EXPECT_EQ(keys.at("List0LvlFont0"), "Courier, Cyrillic,-15,BS,2,$00336699,204");
    EXPECT_FALSE(keys.contains("List0LvlFormatStringW1"));
    EXPECT_EQ(keys.at("List0LvlFormatString1"), "") << "always written";

    TRVStyle read;
    read.LoadFromINI(ini, u"S");
    EXPECT_EQ(ComponentStreamOf(read), ComponentStreamOf(sheet));
    const TRVListLevel& level = read.ListStyles().Items(0).Levels().Items(0);
    // Ends the test if there is no picture, because the next line goes through its graphic.
    ASSERT_TRUE(level.HasPicture());
    EXPECT_EQ(level.Picture().Graphic()->Data(), sheet.ListStyles().Items(0).Levels().Items(0).Picture().Graphic()->Data());
    // The font of this level was never set, and loading must not create one for it.
    EXPECT_FALSE(read.ListStyles().Items(0).Levels().Items(1).HasFontObject());
}

// Pins down what is lost on a save and load, so that a change in the stored form is noticed. The
// start number falls back to 1, and legal numbering and the stick-to-bottom protection are
// dropped.
TEST(StyleSheetIni, WhatTheIniFormDoesNotStore) {
    TRVStyle sheet;
    TRVListLevel& level = sheet.ListStyles().Add().Levels().Add();
    level.SetStartFrom(5);
    // Replaces the whole set, so the two options that are on by default are off here and stay off
    // after loading.
    level.SetOptions({TRVListLevelOption::rvloLegalStyleNumbering});
    sheet.TextStyles().Items(0).SetProtection({TRVProtectOption::rvprStickToBottom});
    TMemoryIniStore ini;
    sheet.SaveToINI(ini, u"S");
    EXPECT_FALSE(AsMap(ini.Keys(u"S")).contains("FontProtection0"));
    TRVStyle read;
    read.LoadFromINI(ini, u"S");
    const TRVListLevel& r = read.ListStyles().Items(0).Levels().Items(0);
    EXPECT_EQ(r.StartFrom(), 1);
    EXPECT_EQ(r.Options(), TRVListLevelOptions({})) << "Continuous and LevelReset were saved as No";
    EXPECT_TRUE(read.TextStyles().Items(0).Protection().Empty());
}

// Counts are limited to a range before anything is created: 2000000000 text styles become 32767,
// -5 paragraph styles become 0 and 1000 list levels become 255. Other values that cannot be used
// fall back one by one, without an exception and without stopping the rest of the load.
TEST(StyleSheetIni, HostileSectionsAreBounded) {
    TMemoryIniStore ini;
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"FontsCount", u"2000000000"},   {u"ParasCount", u"-5"},          {u"ListCount", u"1"},
        {u"FontBiDiMode0", u"77"},        {u"FontCharset0", u"300"},       {u"FontSize0", u"twelve"},
        {u"ParaTabTabCount0", u"100000"}, {u"ListLevelsCount0", u"1000"},  {u"List0LvlListType0", u"10"},
        {u"List0LvlGraphicClass0", u"TNoSuchPicture"}, {u"List0LvlPicture0_0", u"424D"},
        {u"List0LvlGraphicClass1", u"TBitmap"},        {u"List0LvlPicture1_0", u"424D00"},
        {u"List0LvlFont0", u"Serif,abc,zz,9,notacolour,999"}, {u"List0LvlFormatStringW0", u"123"},
        {u"FontSingleSymbols0", u"yes"},  {u"UseSound", u"nope"},
    };
    for (const auto& [k, v] : values) ini.WriteValue(u"H", k, v);
    TRVStyle sheet;
    sheet.LoadFromINI(ini, u"H");
    EXPECT_EQ(sheet.TextStyles().Count(), 32767);
    EXPECT_EQ(sheet.ParaStyles().Count(), 0);
    ASSERT_EQ(sheet.ListStyles().Count(), 1);
    const TFontInfo& f = sheet.TextStyles().Items(0);
    // Numbers outside their range (77 as a direction, 300 as a charset) and text in place of a
    // number read as the default, not as the nearest valid value.
    EXPECT_EQ(f.BiDiMode(), TRVBiDiMode::rvbdUnspecified);
    EXPECT_EQ(f.Charset(), 1);
    EXPECT_EQ(f.Size(), 10);
    // There is no FontProtection0 key here. The two options come from FontSingleSymbols0, whose
    // lower-case yes counts as true.
    EXPECT_EQ(f.Protection(), TRVProtectOptions({TRVProtectOption::rvprStyleProtect, TRVProtectOption::rvprDoNotAutoSwitch}));
    // A new sheet has sound on, so this is not the default: a text that is not yes reads as false.
    EXPECT_FALSE(sheet.UseSound());
    const TRVListInfo& list = sheet.ListStyles().Items(0);
    ASSERT_EQ(list.Levels().Count(), 255);
    const TRVListLevel& l0 = list.Levels().Items(0);
    EXPECT_EQ(l0.ListType(), TRVListType::rvlstBullet);
    EXPECT_FALSE(l0.HasPicture()) << "unregistered class";
    EXPECT_FALSE(list.Levels().Items(1).HasPicture()) << "a picture that does not load";
    ASSERT_TRUE(l0.HasFontObject());
    // The fields of the font are judged separately: the name is taken, although the height, pitch,
    // colour and charset after it are all unusable.
    EXPECT_EQ(l0.Font().Name(), u"Serif");
    EXPECT_EQ(l0.Font().Height(), -11) << "bad fields leave their property unchanged";
    EXPECT_EQ(l0.Font().Pitch(), TFontPitch::fpDefault);
    EXPECT_EQ(l0.Font().Color(), clWindowText);
    EXPECT_EQ(l0.Font().Charset(), 1);
    // 123 has an odd number of hex digits and so does not form whole bytes. The result is an empty
    // text, not a partial one.
    EXPECT_TRUE(l0.FormatStringW().empty());
}

// Parts hold at most 500 characters under the keys K_0, K_1 and so on, so 1200 gives 500, 500 and
// 200. An exact 500 gives one part with no empty one after it, and an empty text writes no key and
// still reads back as empty.
TEST(StyleSheetIni, LongTextsAreStoredInParts) {
    const struct {
        size_t Length;
        std::vector<size_t> Parts;
    } cases[] = {{1200, {500, 500, 200}}, {500, {500}}, {501, {500, 1}}, {7, {7}}, {0, {}}};
    for (const auto& c : cases) {
        TMemoryIniStore store;
        // A Cyrillic letter is one UTF-16 unit but two bytes in UTF-8, so the expected sizes hold
        // only if the text is cut by UTF-16 units.
        const String text(c.Length, u'ж');
        IniWriteLongString(store, u"L", u"K", text);
        const auto& keys = store.Keys(u"L");
        ASSERT_EQ(keys.size(), c.Parts.size()) << c.Length;
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(Utf16ToUtf8(keys[i].first), "K_" + std::to_string(i));
            EXPECT_EQ(keys[i].second.size(), c.Parts[i]);
        }
        EXPECT_EQ(IniReadLongString(store, u"L", u"K"), text);
    }
}

// A store that refuses a write must raise an error, so that the caller does not take a
// half-written sheet for a saved one.
TEST(StyleSheetIni, FailedWritesRaise) {
    TRVStyle sheet;
    TMemoryIniStore ini;
    ini.FailWrites = true;
    EXPECT_THROW(sheet.SaveToINI(ini, u"S"), EWriteError);
    // With both openers removed there is no way to open a file or registry store, so SaveINI and
    // LoadReg fail at opening, before any style is written or read.
    SetIniStoreOpeners(nullptr, nullptr);
    EXPECT_THROW(sheet.SaveINI(u"/nowhere.ini", u"S"), EFOpenError);
    EXPECT_THROW(sheet.LoadReg(u"Software\\Brimlow"), EFOpenError);
}

} // namespace style_sheet_ini_test
} // namespace brimlow::test
