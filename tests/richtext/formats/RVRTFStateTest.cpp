// What the RTF reader's property keywords change: colours, fonts, paragraph tabs and borders, rows,
// list tables and numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RTFTestSupport.h"

namespace brimlow {
namespace rvrtf_state_test {

using test::RecordingReader;
using EC = TRVRTFErrorCode;

// Index 0 is the empty automatic entry, 1 is red and 2 is green, so the bodies below can use \cf1
// or \cf2 without a table of their own. Indexes from 3 up, such as \cf5 and \highlight7, are
// outside the table on purpose.
const std::string kColors = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green255\\blue0;}";

// The character properties in force at the first text piece of body.
TRVRTFCharProperties CharsAtText(const std::string& body, TRVRTFHighlightConvert highlight =
                                                               TRVRTFHighlightConvert::rtf_hl_FixedColors) {
    // The body lands inside the \rtf1 group, right after the colour table. A body ends in " x"
    // because the space closes the last keyword and the x raises the text event that takes the
    // snapshot.
    RecordingReader r;
    r.R.ConvertHighlight = highlight;
    TRVRTFCharProperties chars;
    // Each text event overwrites chars, so a body with several pieces yields the properties of its
    // last one. Without any text the result stays default-constructed.
    r.R.OnNewText = [&](std::string_view, TRVRTFPosition) { chars = r.R.RTFState().CharProps(); };
    EXPECT_EQ(r.Read("{\\rtf1" + kColors + body + "}"), EC::rtf_ec_OK);
    return chars;
}

// Works as CharsAtText does, but for paragraph properties. They are copied while the event runs,
// so the result outlives the local reader.
TRVRTFParaProperties ParaAtText(const std::string& body) {
    RecordingReader r;
    TRVRTFParaProperties para;
    // The last piece wins here too. The "\\tx720 a\\tqc\\tx1440 b" case relies on it: what comes
    // back is the state at b, after the second tab was defined.
    r.R.OnNewText = [&](std::string_view, TRVRTFPosition) { para = r.R.RTFState().ParaProps(); };
    EXPECT_EQ(r.Read("{\\rtf1" + kColors + body + "}"), EC::rtf_ec_OK);
    return para;
}

TEST(RVRTFState, ColorTable) {
    RecordingReader r;
    EXPECT_EQ(r.Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red300\\green1\\blue2;}x}"), EC::rtf_ec_OK);
    // The trailing placeholder is gone; index 0 is the automatic colour; channels keep their low 8 bits.
    ASSERT_EQ(r.R.ColorTable().Count(), 3);
    EXPECT_EQ(r.R.ColorTable().Items(0), clWindowText);
    EXPECT_EQ(r.R.ColorTable().Items(1), 0x0000FF);
    // 300 is 0x12C, whose low byte is 0x2C. Red sits in the lowest byte of a TColor, so red 0x2C,
    // green 0x01 and blue 0x02 make 0x02012C.
    EXPECT_EQ(r.R.ColorTable().Items(2), 0x02012C);
}

TEST(RVRTFState, CharacterColoursAndHighlights) {
    // Rule is printed when a case fails, so it should name the behaviour checked. Color and Back
    // are both compared in each case, which also shows that a background keyword leaves the text
    // colour alone.
    struct Case {
        const char* Rule;
        std::string Body;
        TRVRTFHighlightConvert Highlight;
        TColor Color, Back;
    };
    using H = TRVRTFHighlightConvert;
    const Case cases[] = {
        {"\\cf picks a table colour", "\\cf1 x", H::rtf_hl_FixedColors, 0x0000FF, clNone},
        {"\\cf beyond the table leaves the colour", "\\cf1\\cf5 x", H::rtf_hl_FixedColors, 0x0000FF, clNone},
        {"fixed highlight colours", "\\highlight7 x", H::rtf_hl_FixedColors, clWindowText, 0x00FFFF},
        {"highlight from the colour table", "\\highlight2 x", H::rtf_hl_ColorTable, clWindowText, 0x00FF00},
        {"highlight outside the table leaves the background", "\\highlight7 x", H::rtf_hl_ColorTable, clWindowText, clNone},
        {"\\highlight0 is none", "\\highlight0 x", H::rtf_hl_FixedColors, clWindowText, clNone},
        {"\\chcbpat after a highlight does nothing", "\\highlight7\\chcbpat1 x", H::rtf_hl_FixedColors, clWindowText, 0x00FFFF},
        {"\\chcbpat without highlight", "\\chcbpat2 x", H::rtf_hl_FixedColors, clWindowText, 0x00FF00},
        {"an automatic \\chcbpat is none", "\\chcbpat2\\chcbpat0 x", H::rtf_hl_FixedColors, clWindowText, clNone},
        {"ignored highlights", "\\highlight7 x", H::rtf_hl_Ignore, clWindowText, clNone},
    };
    // A new reader is made for each case, so no colour or highlight carries over and the cases can
    // be reordered freely.
    for (const Case& c : cases) {
        const TRVRTFCharProperties chars = CharsAtText(c.Body, c.Highlight);
        EXPECT_EQ(chars.Color, c.Color) << c.Rule;
        EXPECT_EQ(chars.BackColor, c.Back) << c.Rule;
    }
}

TEST(RVRTFState, CharacterValues) {
    EXPECT_EQ(CharsAtText("\\up x").VShiftPt, 6);
    EXPECT_EQ(CharsAtText("\\dn10 x").VShiftPt, -10);
    // The smallest int has no positive counterpart, so plain negation would overflow. The expected
    // shift is the bound of 10000 instead.
    EXPECT_EQ(CharsAtText("\\dn-2147483648 x").VShiftPt, 10000);
    // \fs counts half points: 3300 would be 1650 points, and the size stops at 1638.
    EXPECT_EQ(CharsAtText("\\fs3300 x").Size, 1638);
    EXPECT_EQ(CharsAtText("\\uldb x").UnderlineType, TRVRTFUnderlineType::rtf_rvut_Double);
    EXPECT_TRUE(CharsAtText("\\uldb x").Style.Contains(TFontStyle::fsUnderline));
    EXPECT_FALSE(CharsAtText("\\uldb0 x").Style.Contains(TFontStyle::fsUnderline));
    EXPECT_EQ(CharsAtText("\\sub x").SScriptType, TRVRTFSScriptType::rtf_ss_Subscript);
    EXPECT_TRUE(CharsAtText("\\caps x").StyleEx.Contains(TRVRTFFontStyleEx::rtf_fs_AllCaps));
    EXPECT_EQ(CharsAtText("\\charscalex x").CharScaleX, 100);
    EXPECT_EQ(CharsAtText("\\rtlch x").BiDiMode, TRVRTFBiDiMode::rtf_bidi_RTL);
    // \plain resets everything but the \uc count.
    const TRVRTFCharProperties plain = CharsAtText("\\b\\fs40\\uc3\\cf1\\plain x");
    // The size is back at 12 points, where \fs40 had made it 20.
    EXPECT_EQ(plain.Size, 12);
    EXPECT_TRUE(plain.Style.toBits() == 0);
    EXPECT_EQ(plain.Color, clWindowText);
    EXPECT_EQ(plain.FSkipAnsiCount, 3);
}

TEST(RVRTFState, FontTable) {
    RecordingReader r;
    // Starts at -1 so that a text event that never comes can't pass for a valid font index.
    int fontIndex = -1;
    r.R.OnNewText = [&](std::string_view, TRVRTFPosition) { fontIndex = r.R.RTFState().CharProps().FontIndex; };
    EXPECT_EQ(r.Read("{\\rtf1\\deff2{\\fonttbl{\\f0\\froman\\fcharset204 Arial Cyr;}{\\f1\\fcharset0 Arial Cyr;}"
                     "{\\f2\\fcharset238 Times CE{\\*\\falt Other};}{\\f3\\fcharset300 Mac;}{\\f4 Plain;}}\\f7 x}"),
              EC::rtf_ec_OK);
    const TRVRTFFontList& fonts = r.R.FontTable();
    ASSERT_EQ(fonts.Count(), 5);
    EXPECT_EQ(fonts.Items(0).Name, u"Arial");       // the charset's suffix goes
    EXPECT_EQ(fonts.Items(0).Family, TRVRTFFontFamily::rtf_ff_Roman);
    EXPECT_EQ(fonts.Items(1).Name, u"Arial Cyr");   // not for another charset
    // Charset 238 takes the " CE" suffix off, and the nested \falt group must not add its "Other"
    // to the name.
    EXPECT_EQ(fonts.Items(2).Name, u"Times");
    EXPECT_EQ(fonts.Items(3).Charset, 77);          // charsets of 256 and above
    EXPECT_EQ(fonts.Items(4).Charset, 1);           // no \ansicpg: the default charset
    EXPECT_EQ(fontIndex, 2);                         // \f7 does not exist: the \deff font
}

// The charset of a font entry: \fcharset, else that of the document's code page (\ansicpg, or \mac for
// the Macintosh one), except that the system's own code page gives the default charset; \cpg names the
// font's code page and wins over \fcharset. (The system code page of the tests is 1251.)
TEST(RVRTFState, FontCharsetsFromCodePages) {
    // Charsets lists what is expected for two fonts: f0 has no \fcharset and so shows the
    // fallback, while f1 has \fcharset0 and must give 0 whatever the header says.
    struct Case {
        const char* Rule;
        const char* Header;
        std::vector<int> Charsets;
    } cases[] = {
        {"no document code page", "\\ansi", {1, 0}},
        {"\\ansicpg of another code page", "\\ansi\\ansicpg1253", {161, 0}},
        {"\\ansicpg of the system's code page", "\\ansi\\ansicpg1251", {1, 0}},
        {"\\mac", "\\mac", {77, 0}},
        {"\\ansicpg after \\mac", "\\mac\\ansicpg1252", {0, 0}},
    };
    for (const Case& c : cases) {
        RecordingReader r;
        EXPECT_EQ(r.Read(std::string("{\\rtf1") + c.Header + "{\\fonttbl{\\f0 Plain;}{\\f1\\fcharset0 Arial;}}x}"), EC::rtf_ec_OK);
        std::vector<int> charsets;
        for (int i = 0; i < r.R.FontTable().Count(); ++i) charsets.push_back(r.R.FontTable().Items(i).Charset);
        EXPECT_EQ(charsets, c.Charsets) << c.Rule;
    }
    RecordingReader r;
    // The document's own code page would give charset 0, so each other value comes from the font
    // entry. f1 and f2 hold the same two keywords in opposite order and both give 204, so the
    // order doesn't matter. 1251 gives 204 here although it is the system's code page: the
    // default-charset exception is for the document's code page, not for \cpg. No charset belongs
    // to 65001, so f4 keeps its 238.
    EXPECT_EQ(r.Read("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\cpg1253 G;}{\\f1\\fcharset0\\cpg1251 C;}"
                     "{\\f2\\cpg1251\\fcharset0 D;}{\\f3\\cpg10000 M;}{\\f4\\fcharset238\\cpg65001 U;}}x}"),
              EC::rtf_ec_OK);
    std::vector<int> charsets;
    for (int i = 0; i < r.R.FontTable().Count(); ++i) charsets.push_back(r.R.FontTable().Items(i).Charset);
    EXPECT_EQ(charsets, (std::vector<int>{161, 204, 204, 77, 238})) << "a code page without a charset leaves the font";
}

TEST(RVRTFState, ParagraphTabsAndBorders) {
    // \tqc sets the alignment for the \tx that follows it. The tab at 720 is already defined by
    // then and stays left aligned.
    const TRVRTFParaProperties tabs = ParaAtText("\\tx720\\tqc\\tx1440 x");
    // The list is optional, so this has to stop the test before the lines below dereference it.
    ASSERT_TRUE(tabs.Tabs.has_value());
    ASSERT_EQ(tabs.Tabs->size(), 2u);
    EXPECT_EQ((*tabs.Tabs)[0].PositionTW, 720);
    EXPECT_EQ((*tabs.Tabs)[0].Align, TRVRTFTabAlign::rtf_tab_Left);
    EXPECT_EQ((*tabs.Tabs)[1].PositionTW, 1440);
    EXPECT_EQ((*tabs.Tabs)[1].Align, TRVRTFTabAlign::rtf_tab_Center);

    // Tab keywords after the first piece of a paragraph define further tabs.
    const TRVRTFParaProperties later = ParaAtText("\\tx720 a\\tqc\\tx1440 b");
    ASSERT_EQ(later.Tabs->size(), 2u);
    EXPECT_EQ((*later.Tabs)[1].PositionTW, 1440);
    EXPECT_EQ((*later.Tabs)[1].Align, TRVRTFTabAlign::rtf_tab_Center);

    // \jclisttab turns the next \tx into the marker's tab. The 360 goes to MarkerTabTw and the
    // paragraph's tab list exists but stays empty.
    const TRVRTFParaProperties listTab = ParaAtText("\\jclisttab\\tx360 x");
    EXPECT_EQ(listTab.MarkerTabTw, 360);
    EXPECT_TRUE(listTab.Tabs->empty());

    // 300 distinct positions, 10 to 3000 twips, go past the limit of 256 tabs. The surplus is
    // dropped without failing the read.
    std::string many;
    for (int i = 1; i <= 300; ++i) many += "\\tx" + std::to_string(i * 10);
    EXPECT_EQ(ParaAtText(many + " x").Tabs->size(), 256u);

    // \brdrb only selects the side that later border keywords describe, and \brdrs gives it a
    // type. No width keyword follows, so the 10 twips are the default.
    const TRVRTFParaProperties single = ParaAtText("\\brdrb\\brdrs x");
    ASSERT_TRUE(single.HasBorder());
    const TRVRTFBorderSide* bottom = single.Border->Side(TRVRTFSide::rtf_side_Bottom);
    EXPECT_EQ(bottom->BorderType, TRVRTFBorderType::rtf_brdr_SingleThickness);
    EXPECT_EQ(bottom->WidthTw, 10);
    // The first type given to a side stays: \brdrdb after \brdrs doesn't make the border double.
    EXPECT_EQ(ParaAtText("\\brdrb\\brdrs\\brdrdb x").Border->Side(TRVRTFSide::rtf_side_Bottom)->BorderType,
              TRVRTFBorderType::rtf_brdr_SingleThickness);
    // A side that was selected but never given a type doesn't count as a border.
    EXPECT_FALSE(ParaAtText("\\brdrb x").HasBorder());

    const TRVRTFParaProperties shaded = ParaAtText("\\cbpat1\\cfpat2\\shading5000 x");
    // \shading counts hundredths of a percent, so 5000 is an even mix of the red background and
    // the green pattern. Each channel is 255 / 2 = 127, or 0x7F. The mix is stored in Color and
    // Shading goes back to 0, so that it isn't applied twice.
    EXPECT_EQ(shaded.Color, 0x007F7F); // half red, half green
    EXPECT_EQ(shaded.Shading, 0);
}

TEST(RVRTFState, ParagraphValuesAreBounded) {
    // Indents are held within 1000000 twips either way; values outside are cut to the nearer
    // bound, not rejected.
    EXPECT_EQ(ParaAtText("\\li2000000 x").LeftIndentTw, 1000000);
    EXPECT_EQ(ParaAtText("\\fi-2000000 x").FirstIndentTw, -1000000);
    EXPECT_EQ(ParaAtText("\\ilvl-1 x").ListLevel, 0);
    // List levels run from 0 to 8, so 20 becomes 8 just as -1 becomes 0 above.
    EXPECT_EQ(ParaAtText("\\ilvl20 x").ListLevel, 8);
    EXPECT_EQ(ParaAtText("\\shading20000 x").Color, 0x000000); // full shading with a black pattern
    // The stored outline level is one above the keyword's number: \outlinelevel2 gives 3.
    EXPECT_EQ(ParaAtText("\\outlinelevel2 x").OutlineLevel, 3);
    // The document has no override table, so \ls3 finds no entry and the index is -1.
    EXPECT_EQ(ParaAtText("\\ls3 x").ListOverrideIndex, -1);
}

TEST(RVRTFState, RowsDropTheAssumedCell) {
    RecordingReader r;
    std::vector<int> cells;
    r.R.OnTable = [&](TRVRTFTableEventKind kind, bool&) {
        // The cells are counted inside the event, while the row that just ended is still the
        // current one. After the read only the last state would be left.
        if (kind == TRVRTFTableEventKind::rvf_tbl_RowEnd) cells.push_back(static_cast<int>(r.R.RTFState().RowProps().CellProps.size()));
    };
    // The second row defines 300 cells with rising right edges, to reach the limit of 256 per row.
    // The first row shows the ordinary case, where two \cellx give exactly two cells.
    std::string wide = "\\trowd";
    for (int i = 1; i <= 300; ++i) wide += "\\cellx" + std::to_string(i * 100);
    EXPECT_EQ(r.Read("{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row" + wide + "\\intbl c\\cell\\row}"),
              EC::rtf_ec_OK);
    EXPECT_EQ(cells, (std::vector<int>{2, 256}));
    // Cell keywords after a completed row whose cells are all gone define a new cell.
    RecordingReader again;
    // Neither row has a \cellx, so the merge, colour and border keywords after \row find no cell
    // to change. \clcbpat1 also names a colour without any colour table. The check is that reading
    // still ends normally.
    EXPECT_EQ(again.Read("{\\rtf1\\trowd\\intbl a\\cell\\row\\clvmgf\\clcbpat1\\clbrdrt\\brdrs b\\cell\\row}"), EC::rtf_ec_OK);
}

TEST(RVRTFState, TableNestingEvents) {
    RecordingReader r;
    // Text a puts the reader at table level 1 and \itap2 opens a second table inside the same row.
    // The inner table ends only when c arrives at level 1 again, and the outer one when \pard
    // takes d out of the table.
    EXPECT_EQ(r.Read("{\\rtf1\\intbl a\\cell{\\itap2 b\\nestcell{\\*\\nesttableprops\\nestrow}}c\\cell\\row\\pard d}"),
              EC::rtf_ec_OK);
    EXPECT_EQ(r.Body(), (std::vector<std::string>{"table:start", "TP:a", "table:cell", "table:start", "TP:b",
                                                  "table:cell", "table:row", "table:end", "TP:c", "table:cell",
                                                  "table:row", "table:end", "TP:d"}));
    // Unclosed tables end with forced ends.
    RecordingReader forced;
    // \itap3 goes from level 0 to 3 at once, so three starts come before the first text. The
    // document ends with all three tables open, and each gets its own forced end.
    EXPECT_EQ(forced.Read("{\\rtf1\\itap3 a}"), EC::rtf_ec_OK);
    EXPECT_EQ(forced.Body(), (std::vector<std::string>{"table:start", "table:start", "table:start", "TP:a",
                                                       "table:forced", "table:forced", "table:forced"}));
}

TEST(RVRTFState, ListTables) {
    RecordingReader r;
    const std::string rtf =
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}"
        "{\\*\\listtable{\\list\\listtemplateid5{\\listlevel\\levelnfc0\\levelstartat3\\leveljc2{\\leveltext\\'02\\'00.;}"
        "{\\levelnumbers\\'01;}\\fi-360\\li720\\jclisttab\\tx720}{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f1}"
        "\\listid77{\\listname L;}}}"
        "{\\*\\listoverridetable{\\listoverride\\listid77\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat9}\\ls4}}"
        "\\ls4\\ilvl1 x}";
    // Both start values differ from the expected results. The override index uses -2 because -1
    // already means that no override was found.
    int overrideIndex = -2, level = -1;
    r.R.OnNewText = [&](std::string_view, TRVRTFPosition) {
        overrideIndex = r.R.RTFState().ParaProps().ListOverrideIndex;
        level = r.R.RTFState().ParaProps().ListLevel;
    };
    EXPECT_EQ(r.Read(rtf), EC::rtf_ec_OK);
    ASSERT_EQ(r.R.ListTable().Count(), 1);
    TRVRTFList97& list = r.R.ListTable().Items(0);
    EXPECT_EQ(list.Id, 77);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).ListType, TRVRTFParaListType::rtf_pn_Decimal);
    EXPECT_EQ(list.Items(0).Start, 3);
    EXPECT_EQ(list.Items(0).Alignment, TRVRTFAlignment::rtf_al_Right);
    // The first character is the length 2, the second is a placeholder for level 0 and the third
    // is the full stop. The length must be passed to String, since the zero character would end a
    // plain literal early.
    EXPECT_EQ(list.Items(0).Text, String(u"\x02\x00.", 3)); // the trailing ";" goes
    // The length byte 1 asks for one more character. Here that is the ";" itself, so it stays,
    // unlike the one in the level text.
    EXPECT_EQ(list.Items(0).Numbers, "\x01;"); // cut by its first byte
    EXPECT_EQ(list.Items(0).FirstIndentTw, -360);
    EXPECT_EQ(list.Items(0).LeftIndentTw, 720);
    EXPECT_EQ(list.Items(0).TabPosTw, 720);
    EXPECT_EQ(list.Items(1).ListType, TRVRTFParaListType::rtf_pn_Bullet);
    EXPECT_EQ(list.Items(1).Text, u"\x01\uF0B7");
    EXPECT_TRUE(list.Items(1).HasUnicodeText);
    EXPECT_EQ(list.Items(1).FontIndex, 1);
    // A level beyond the last is made from the one before it, 720 twips further in.
    ASSERT_NE(list.GetLevelEx(3), nullptr);
    // Only levels 0 and 1 were read, so the GetLevelEx(3) call above had to create levels 2 and 3
    // before Items(3) can be used. Two steps of 720 twips make the 1440.
    EXPECT_EQ(list.Items(3).LeftIndentTw, list.Items(1).LeftIndentTw + 1440);
    // A list has at most nine levels, 0 to 8, so index 9 gives null and not a new level.
    EXPECT_EQ(list.GetLevelEx(9), nullptr);

    ASSERT_EQ(r.R.ListOverrideTable().Count(), 1);
    TRVRTFListOverride97& lo = r.R.ListOverrideTable().Items(0);
    // ListIndex is the position in the list table of the list with \listid77, not the id itself.
    EXPECT_EQ(lo.ListIndex, 0);
    EXPECT_EQ(lo.Number, 4);
    ASSERT_EQ(lo.Count(), 1);
    EXPECT_TRUE(lo.Items(0).UseStart);
    // The override holds its own start number. The list's level still starts at 3, as checked
    // above.
    EXPECT_EQ(lo.Items(0).Start, 9);
    // The paragraph's \ls4 is matched against Number and stored as the position of that entry,
    // which is 0.
    EXPECT_EQ(overrideIndex, 0);
    EXPECT_EQ(level, 1);
}

TEST(RVRTFState, OldStyleNumbering) {
    RecordingReader r;
    std::optional<TRVRTFMarkerProperties> marker;
    r.R.OnNewText = [&](std::string_view, TRVRTFPosition) { marker = r.R.RTFState().ParaProps().MarkerProps; };
    int updates = 0;
    r.R.OnUpdateMarker = [&] { ++updates; };
    // \pnseclvl3 stores defaults for section level 3, and \pnlvl3 in the \pn group takes them over
    // before adding bold, the hanging indent and the two texts. \cf1 and \fs30 come after the
    // group, so the marker can only get them from the later update.
    EXPECT_EQ(r.Read("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}{\\colortbl;\\red255\\green0\\blue0;}"
                     "{\\*\\pnseclvl3\\pnlcrm\\pnstart2\\pnindent300\\pnf1}"
                     "{\\*\\pn\\pnlvl3\\pnb\\pnhang{\\pntxta )}{\\pntxtb (}}\\cf1\\fs30 x\\par}"),
              EC::rtf_ec_OK);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->Level, 3);
    EXPECT_EQ(marker->ListType, TRVRTFParaListType::rtf_pn_LowerRoman); // from the section level
    EXPECT_EQ(marker->Start, 2);
    EXPECT_EQ(marker->IndentTw, 300);
    EXPECT_EQ(marker->FontIndex, 1);
    EXPECT_TRUE(marker->Hanging);
    EXPECT_EQ(marker->TextAfter, ")");
    EXPECT_EQ(marker->TextBefore, "(");
    // The marker update takes the text's colour and size but keeps the fixed font and bold.
    EXPECT_EQ(marker->Color, 0x0000FF);
    // \fs30 is 15 points.
    EXPECT_EQ(marker->FontSize, 15);
    EXPECT_TRUE(marker->FontStyle.Contains(TFontStyle::fsBold));
    EXPECT_GE(updates, 2);

    RecordingReader bad;
    // The two keywords treat a bad level differently: \pnseclvl12 ends the read with an error,
    // while \pnlvl50 below is accepted and gives a marker of level 0.
    EXPECT_EQ(bad.Read("{\\rtf1{\\*\\pnseclvl12\\pndec}x}"), EC::rtf_ec_Exception);
    RecordingReader noMarker;
    std::optional<TRVRTFMarkerProperties> m2;
    noMarker.R.OnNewText = [&](std::string_view, TRVRTFPosition) { m2 = noMarker.R.RTFState().ParaProps().MarkerProps; };
    EXPECT_EQ(noMarker.Read("{\\rtf1{\\*\\pn\\pnlvl50\\pndec}x}"), EC::rtf_ec_OK);
    ASSERT_TRUE(m2.has_value());
    EXPECT_EQ(m2->Level, 0);
}

TEST(RVRTFState, StyleSheetEntriesAndDocumentInformation) {
    RecordingReader r;
    // The document names no code page, so \'e9 in the title is decoded with this default. In 1252
    // it is U+00E9.
    r.R.DefCodePage = 1252;
    std::string sheet = "{\\stylesheet{\\s0 Normal;}{\\s1\\sbasedon0\\snext0 Heading 1;}{\\*\\cs10\\additive Default;}";
    // With the three styles above this makes 5003 entries, more than the 4096 that are kept. The
    // read must still succeed.
    for (int i = 0; i < 5000; ++i) sheet += "{\\s" + std::to_string(100 + i) + " S;}";
    sheet += "}";
    EXPECT_EQ(r.Read("{\\rtf1" + sheet + "{\\info{\\title T\\'e9}{\\author A\\u1084?}{\\doccomm C}}\\paperw10000\\margl900\\landscape x}"),
              EC::rtf_ec_OK);
    TRVRTFStyleSheet& s = r.R.StyleSheet();
    EXPECT_EQ(s.Count(), 4096);
    EXPECT_EQ(s.Items(1).Name, "Heading 1");
    // BasedOn points to the entry in the sheet itself, so the link must still hold after thousands
    // of later entries have been added.
    EXPECT_EQ(s.Items(1).BasedOn, &s.Items(0));
    EXPECT_EQ(s.Items(2).StyleType, TRVRTFStyleSheetType::rtf_sst_Char);
    EXPECT_TRUE(s.Items(2).Additive);
    EXPECT_EQ(r.R.DocProps().PaperWidthTw, 10000);
    EXPECT_EQ(r.R.DocProps().LeftMarginTw, 900);
    EXPECT_TRUE(r.R.DocProps().Landscape);
    EXPECT_EQ(r.R.DocProps().Title, u"T\u00E9");
    // 1084 is 0x43C, and the "?" after it is skipped as the fallback.
    EXPECT_EQ(r.R.DocProps().Author, u"A\u043C");
    EXPECT_EQ(r.R.DocProps().Comments, u"C");
}

} // namespace rvrtf_state_test
} // namespace brimlow
