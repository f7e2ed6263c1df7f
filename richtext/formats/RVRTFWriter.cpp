// The RTF writer of a document. One outermost save writes, in this order:
//   {\rtf1\ansi\ansicpgC\ucU\deff0\deflangL\deflangfeL   C the resolved code page, U 1 with 8-bit duplicates
//   \ltrdoc | \rtldoc                                     the document's direction, when set
//   \fet2{\*\aftnsep...}{\*\ftnsep...}                    note separators, when the document has notes
//   \paperw...CR LF                                       page parameters (rvrtfSaveDocParameters)
//   {\fonttbl{\f0\fnil\fcharsetN\cpgC Name;}...}         text styles' fonts, then list-level fonts
//   {\colortbl;\red0\green0\blue0;...}                    17 fixed colours (entry 0: automatic), then styles'
//   {\stylesheet{\sN...;}{\*\csN...;}}                   standard styles (rvrtfSaveStyleSheet)
//   {\*\listtable...}CR LF{\*\listoverridetable...}CR LF  lists and their overrides (or one CR LF)
//   {\header ...\par}{\footer ...\par}                    when given
//   CR LF, then the paragraphs, "\par" and "}"
// Nested saves (table cells, note texts, header and footer) get the tables of the outermost save and
// write only their paragraphs. Paragraphs start with CR LF; the first writes no "\par".
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/BufferedStream.h"
#include "platform/core/CodePage.h"
#include "platform/core/Color.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Random.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVFuncs.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

// The code page of a font whose charset number does not name it for other readers: the OEM charset
// stands for the system's OEM code page (866 here, not a charset of its own), the Macintosh charset for
// the system's Macintosh code page, which other readers take for Mac Roman. 0 for every other charset.
int CodePageUnnamedByCharset(uint8_t charset) {
    if (charset == OEM_CHARSET) return GetOEMCP();
    if (charset == MAC_CHARSET && GetMACCP() != 10000) return GetMACCP();
    return 0;
}

// MakeRTFTables adds these with Add, not AddUnique, so they keep positions 0 to 16 whatever the
// values, and the first colour taken from a style or item lands at 17 or later. Reordering them
// would shift the colour indexes written in the whole output.
constexpr TColor kDefaultRTFColors[] = {
    clWindowText,           RGBColor(0, 0, 0),     RGBColor(0, 0, 255),   RGBColor(0, 255, 255),
    RGBColor(0, 255, 0),    RGBColor(255, 0, 255), RGBColor(255, 0, 0),   RGBColor(255, 255, 0),
    RGBColor(255, 255, 255), RGBColor(0, 0, 128),  RGBColor(0, 128, 128), RGBColor(0, 128, 0),
    RGBColor(128, 0, 128),  RGBColor(128, 0, 0),   RGBColor(128, 128, 0), RGBColor(128, 128, 128),
    RGBColor(192, 192, 192)};

// Gives 1440 / 96 = 15 twips per pixel, the factor that the outermost save stores in the tables
// and that the pixel measures are converted with.
constexpr int kScreenPixelsPerInch = 96;

std::string Num(int64_t v) { return std::to_string(v); }

// Sub- and superscript styles and styles with a vertical shift.
bool IsRaisedOrLowered(const TFontInfo& f) {
    return f.SubSuperScriptType() != TRVSubSuperScriptType::rvsssNormal || f.VShift() != 0;
}

// Gives the \levelnfc number of a list type. Bullets and pictures fall to 23, which
// SaveRTFListTable97 also tests to leave out \levelstartat, so a new numbered type needs a case of
// its own here.
int LevelNumberFormat(TRVListType type) {
    switch (type) {
    case TRVListType::rvlstDecimal:
    case TRVListType::rvlstImageListCounter: return 0;
    case TRVListType::rvlstLowerAlpha: return 4;
    case TRVListType::rvlstUpperAlpha: return 3;
    case TRVListType::rvlstLowerRoman: return 2;
    case TRVListType::rvlstUpperRoman: return 1;
    default: return 23;
    }
}

int LevelJustification(TRVMarkerAlignment a) {
    switch (a) {
    case TRVMarkerAlignment::rvmaLeft: return 0;
    case TRVMarkerAlignment::rvmaCenter: return 1;
    case TRVMarkerAlignment::rvmaRight: return 2;
    }
    // Reached only for a value outside the enumeration, which is then treated as left-aligned.
    return 0;
}

// Only the low eight bits are written, so callers cap lengths at 255 first. For example, 10 gives
// \'0A.
std::string Hex2Upper(int v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("\\'") + digits[(v >> 4) & 15] + digits[v & 15];
}

// Substitutes "%0:s" .. "%8:s" (and "%s" in order) of a list level's format string by args; "%%" is "%".
String FormatLevelString(StringView format, const String (&args)[9]) {
    String out;
    // The argument that the next plain "%s" takes. An explicit index moves it too: after "%2:s" a
    // plain "%s" means argument 3.
    int next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // j runs ahead of i so that a malformed placeholder costs nothing: i moves to j only once
        // the closing "s" is found. Otherwise just the "%" is copied, and the characters after it
        // are read again as ordinary text.
        size_t j = i + 1;
        int index = -1;
        if (format[j] >= u'0' && format[j] <= u'8' && j + 2 < format.size() + 1 && j + 1 < format.size() &&
            format[j + 1] == u':') {
            index = format[j] - u'0';
            j += 2;
        }
        if (j < format.size() && (format[j] == u's' || format[j] == u'S')) {
            if (index < 0) index = next;
            next = index + 1;
            // A plain "%s" after the ninth argument has nothing to insert; the placeholder is
            // dropped from the output, which also keeps the access inside args.
            if (index < 9) out += args[index];
            i = j;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

// The writer of one SaveRTFToStream call: its state and the paragraphs it writes.
class TRVRTFDocWriter {
public:
    // The data, stream and tables are held by reference. SaveRTFToStream creates the writer before
    // it fills the tables, and the writer still sees the finished ones. FStyle may be null, so its
    // uses are guarded.
    TRVRTFDocWriter(TCustomRVData& data, TStream& stream, TRVRTFTables& tables, int level, StringView path)
        : FData(data), FStream(stream), FTables(tables), FLevel(level), FPath(path),
          FStyle(data.GetRVStyle()), FOptions(data.GetRTFOptions()) {}

    void WriteItems(int startNo, int startOffs, int endNo, int endOffs);
    void WriteParaProperties(int paraNo, bool inStyleSheet, const TRVMarkerItemInfo* marker);
    void WriteTextStyle(int styleNo, bool inStyleSheet);
    void WriteBookmark(const TRVCPInfo& cp);
    int TwipsOf(int64_t pixels) const { return FTables.Twips(pixels); }

private:
    void Write(std::string_view s) { WriteRTF(FStream, s); }
    bool Has(TRVRTFOption o) const { return FOptions.Contains(o); }
    int DefCodePage() const { return FStyle ? FStyle->DefCodePage() : 0; }
    void WriteBorder(const TCustomRVParaInfo& para, int& spaceBefore, int& spaceAfter);
    void WriteItemRTF(int itemNo);

    TCustomRVData& FData;
    TStream& FStream;
    TRVRTFTables& FTables;
    int FLevel;
    String FPath;
    TRVStyle* FStyle;
    TRVRTFOptions FOptions;
    // The paragraph style last stated in the body; -1 means that none can be relied on, so the
    // next paragraph writes \pard and its properties. FLastText does the same for character
    // formatting. Code that opens a group or lets an item write itself has to restore or reset
    // these, or later text would take over the wrong formatting.
    int FLastPara = -1;
    int FLastText = -1;
    // Compared by address in WriteItems: paragraphs of the same style still need new properties
    // when their list level differs, because the indents then come from the level.
    const TRVListLevel* FLastMarkerLevel = nullptr;
    // Counts the bookmarks of this writer, named ones too, so the number in a substitute name is
    // the bookmark's position among them.
    int FBookmarkNo = 0;
};

// Writes the character properties of a text style. A number outside the table falls back to style
// 0, but FLastText records the number asked for, because WriteItems compares that one with the
// next run's. Style sheet entries leave FLastText alone, so the first run of the body still states
// its formatting.
void TRVRTFDocWriter::WriteTextStyle(int styleNo, bool inStyleSheet) {
    if (!FStyle) return;
    TFontInfos& styles = FStyle->TextStyles();
    const int used = styleNo >= 0 && styleNo < styles.Count() ? styleNo : 0;
    if (styles.Count() > 0)
        styles.Items(used).SaveRTFToStream(FStream, used, FTables.TwipsPerPixel, FTables.StyleToFont,
                                           FTables.ColorList);
    Write(FData.GetExtraRTFCode(TRVRTFSaveArea::rv_rtfs_TextStyle, styles.Count() > 0 ? &styles.Items(used) : nullptr,
                                -1, styleNo, inStyleSheet));
    // Ends the last control word; without the space, a letter or digit that follows would be read
    // as part of it.
    Write(" ");
    if (!inStyleSheet) FLastText = styleNo;
}

// Writes the paragraph border and takes its offsets out of the spacing passed by reference. With a
// space before of 10 pixels and a top offset of 4, it writes \brsp60 and leaves 6, which the
// caller writes as \sb90. An offset larger than the spacing leaves 0. Without a line style or
// colour nothing is written and the spacing stays as it was.
void TRVRTFDocWriter::WriteBorder(const TCustomRVParaInfo& para, int& spaceBefore, int& spaceAfter) {
    const TRVBorder& b = para.Border();
    if (b.Style() == TRVBorderStyle::rvbNone || b.Color() == clNone) return;
    std::string d = "\\brdr";
    int64_t width = b.Width();
    switch (b.Style()) {
    case TRVBorderStyle::rvbSingle: d += "s"; break;
    case TRVBorderStyle::rvbDouble: d += "db"; break;
    case TRVBorderStyle::rvbTriple: d += "triple"; break;
    // The width is doubled for the two thick-and-thin kinds: a width of 1 pixel becomes 2, written
    // as \brdrw30.
    case TRVBorderStyle::rvbThickInside: d += "thtnmg"; width *= 2; break;
    case TRVBorderStyle::rvbThickOutside: d += "tnthmg"; width *= 2; break;
    case TRVBorderStyle::rvbNone: break;
    }
    // An uneven line has to be mirrored on the opposite sides to keep its thick part inside or
    // outside all round. So left and top use d, while right and bottom use d2 with the opposite
    // keyword. Even lines use the same keyword on all sides. This must be worked out before the
    // colour and width are appended to d.
    std::string d2 = b.Style() == TRVBorderStyle::rvbThickInside    ? "\\brdrtnthmg"
                     : b.Style() == TRVBorderStyle::rvbThickOutside ? "\\brdrthtnmg"
                                                                    : d;
    const std::string tail = "\\brdrcf" + Num(FTables.ColorIndex(b.Color())) + "\\brdrw" + Num(TwipsOf(width));
    d += tail;
    d2 += tail;
    std::string s = "\\brdrbtw";
    const TRVBooleanRect& v = b.VisibleBorders();
    const TRVRect& o = b.BorderOffsets();
    if (v.Left()) s += "\\brdrl\\brsp" + Num(TwipsOf(o.Left())) + d;
    if (v.Top()) {
        s += "\\brdrt\\brsp" + Num(TwipsOf(o.Top())) + d;
        spaceBefore = std::max(0, spaceBefore - o.Top());
    }
    if (v.Right()) s += "\\brdrr\\brsp" + Num(TwipsOf(o.Right())) + d2;
    if (v.Bottom()) {
        s += "\\brdrb\\brsp" + Num(TwipsOf(o.Bottom())) + d2;
        spaceAfter = std::max(0, spaceAfter - o.Bottom());
    }
    Write(s);
}

// Writes the properties of a paragraph style, with the indents of a list level in place of its own
// when a marker is given. Only differences from the defaults are written for several properties,
// so in the body the caller writes \pard first. With inStyleSheet set, the nesting level and the
// row's page break are left out and FLastPara is not touched.
void TRVRTFDocWriter::WriteParaProperties(int paraNo, bool inStyleSheet, const TRVMarkerItemInfo* marker) {
    if (!inStyleSheet) FLastPara = paraNo;
    if (!FStyle || FStyle->ParaStyles().Count() == 0) return;
    TParaInfos& paras = FStyle->ParaStyles();
    const TParaInfo& p = paras.Items(paraNo >= 0 && paraNo < paras.Count() ? paraNo : 0);
    std::string s;
    const char* align = "l";
    switch (p.Alignment()) {
    case TRVAlignment::rvaLeft: align = "l"; break;
    case TRVAlignment::rvaRight: align = "r"; break;
    case TRVAlignment::rvaCenter: align = "c"; break;
    case TRVAlignment::rvaJustify: align = "j"; break;
    }
    switch (p.LineSpacingType()) {
    case TRVLineSpacingType::rvlsPercent:
        // Proportional spacing counts in 240ths of a line: 150 percent gives 360, 115 gives 276.
        // The widening to 64 bits comes before the multiplication, and 100 percent needs no
        // keyword.
        if (p.LineSpacing() != 100) s += "\\sl" + Num(static_cast<int64_t>(p.LineSpacing()) * 240 / 100) + "\\slmult1";
        break;
    case TRVLineSpacingType::rvlsLineHeightAtLeast: s += "\\sl" + Num(TwipsOf(p.LineSpacing())) + "\\slmult0"; break;
    // The sign tells the two fixed kinds apart: a line height of 20 pixels is written as \sl300
    // when it is a minimum and as \sl-300 when it is exact.
    case TRVLineSpacingType::rvlsLineHeightExact: s += "\\sl" + Num(-int64_t{TwipsOf(p.LineSpacing())}) + "\\slmult0"; break;
    case TRVLineSpacingType::rvlsSpaceBetween: break;
    }
    if (p.Options().Contains(TRVParaOption::rvpaoKeepLinesTogether)) s += "\\keep";
    if (p.Options().Contains(TRVParaOption::rvpaoKeepWithNext)) s += "\\keepn";
    // Cleared first, so a paragraph without a marker, or with a marker that has no level, counts
    // as lying outside any list.
    FLastMarkerLevel = nullptr;
    int64_t tabLimit = 0;
    const TRVListLevel* level = marker ? marker->GetLevelInfo(FStyle) : nullptr;
    if (level) {
        FLastMarkerLevel = level;
        // RTF measures \fi from \li, while the level keeps the marker's position from the margin,
        // hence the difference. With a left indent of 48, a marker indent of 24 and a first indent
        // of 0, this gives \li720\fi-360 and a list tab at \tx720. SaveRTFListTable97 writes the
        // same three values for the level, so the two places must change together.
        s += "\\li" + Num(TwipsOf(level->LeftIndent())) +
             "\\fi" + Num(TwipsOf(int64_t{level->MarkerIndent()} - level->LeftIndent())) + "\\jclisttab\\tx" +
             Num(TwipsOf(int64_t{level->LeftIndent()} + level->FirstIndent()));
        // Kept in pixels, like the tab positions it is compared with. The paragraph style's tabs
        // at or before the list tab are dropped, since they would catch the text after the marker
        // too early. Without a marker the limit is 0, and only tabs at zero or less are dropped.
        tabLimit = int64_t{level->LeftIndent()} + level->FirstIndent();
    } else {
        s += "\\fi" + Num(TwipsOf(p.FirstIndent())) + "\\li" + Num(TwipsOf(p.LeftIndent()));
    }
    for (int i = 0; i < p.Tabs().Count(); ++i) {
        const TRVTabInfo& tab = p.Tabs().Items(i);
        if (tab.Position() <= tabLimit) continue;
        // The alignment and leader keywords apply to the \tx that follows them, so both are
        // written before the position. An alignment other than right or centre gets no keyword and
        // is read as a left tab.
        if (tab.Align() == TRVTabAlign::rvtaRight) s += "\\tqr";
        else if (tab.Align() == TRVTabAlign::rvtaCenter) s += "\\tqc";
        // Only the first character of the leader counts. One without a keyword of its own, such as
        // "*", becomes dots.
        if (!tab.Leader().empty()) {
            switch (tab.Leader()[0]) {
            case u'-': s += "\\tlhyph"; break;
            case u'=': s += "\\tleq"; break;
            case u'_': s += "\\tlul"; break;
            case u'\u00B7': s += "\\tlmdot"; break;
            default: s += "\\tldot"; break;
            }
        }
        s += "\\tx" + Num(TwipsOf(tab.Position()));
    }
    s += std::string("\\q") + align + "\\ri" + Num(TwipsOf(p.RightIndent()));
    if (p.BiDiMode() == TRVBiDiMode::rvbdLeftToRight) s += "\\ltrpar";
    else if (p.BiDiMode() == TRVBiDiMode::rvbdRightToLeft) s += "\\rtlpar";
    // Outline levels count from 0 in RTF and from 1 in the style, so a heading of level 1 is
    // written as \outlinelevel0.
    if (p.IsHeading(9)) s += "\\outlinelevel" + Num(p.OutlineLevel() - 1);
    if (p.Background().Color() != clNone) s += "\\cbpat" + Num(FTables.ColorIndex(p.Background().Color()));
    Write(s);
    // Copies, because WriteBorder reduces them by the border offsets. This is why \sb and \sa are
    // written after the border.
    int spaceBefore = p.SpaceBefore(), spaceAfter = p.SpaceAfter();
    WriteBorder(p, spaceBefore, spaceAfter);
    s = "\\sb" + Num(TwipsOf(spaceBefore)) + "\\sa" + Num(TwipsOf(spaceAfter));
    // Level 0 gives \itap0, level 1 gives \intbl, and deeper cells give their depth, such as
    // \itap2.
    if (!inStyleSheet) s += FLevel == 1 ? std::string("\\intbl") : "\\itap" + Num(FLevel);
    // After the nesting level, which tells readers the row the paragraph is in.
    if (!inStyleSheet && std::exchange(FTables.RowPageBreak, false)) s += "\\pagebb";
    Write(s);
    Write(FData.GetExtraRTFCode(TRVRTFSaveArea::rv_rtfs_ParaStyle, &p, -1, paraNo, inStyleSheet));
    Write(" ");
}

// Start and end stand side by side, so the bookmark marks a point and encloses no text. The name
// goes through MakeRTFBookmarkName, as the local link targets in WriteItems do, which keeps a link
// and its bookmark spelled alike. A name that comes out empty gets a numbered substitute.
void TRVRTFDocWriter::WriteBookmark(const TRVCPInfo& cp) {
    AnsiString name = MakeRTFTextWDef(MakeRTFBookmarkName(cp.Name), DefCodePage(), FTables.DuplicateUnicode);
    if (name.empty()) name = "RaveDoveCheckpoint" + Num(FBookmarkNo);
    ++FBookmarkNo;
    Write("{\\*\\bkmkstart " + name + "}{\\*\\bkmkend " + name + "}");
}

// The document's SaveItemToFile is asked first. When it returns true, its text stands in place of
// what the item would write itself.
void TRVRTFDocWriter::WriteItemRTF(int itemNo) {
    TCustomRVItemInfo* item = FData.GetItem(itemNo);
    TRVRawByteString text;
    if (FData.SaveItemToFile(FPath, &FData, itemNo, TRVSaveFormat::rvsfRTF, false, text)) Write(text);
    else item->SaveRTF(FStream, FPath, FData, itemNo, FLevel, FTables);
}

// Writes the items from startNo to endNo, with the paragraph breaks and properties between them.
// Offsets in a text item count from 1, the position before its first character, so startOffs and
// endOffs cut only the first and last items. The output relies on formatting carrying on from one
// item to the next; FLastPara and FLastText track what is in force.
void TRVRTFDocWriter::WriteItems(int startNo, int startOffs, int endNo, int endOffs) {
    const bool dup = FTables.DuplicateUnicode;
    const bool styleSheet = Has(TRVRTFOption::rvrtfSaveStyleSheet);
    const int paraCount = FStyle ? FStyle->ParaStyles().Count() : 0;
    for (int i = startNo; i <= endNo; ++i) {
        TCustomRVItemInfo* item = FData.GetItem(i);
        // Boundary items outside the range.
        if (!(startNo == endNo && item->IsText())) {
            // An item that the range only touches at its edge is left out, such as a text whose
            // end is where the range starts. An empty text item is kept, because it may be all
            // there is of an empty paragraph. A single text item that is both start and end skips
            // this test and is cut by its offsets below.
            const bool textual = item->IsText();
            if (i == startNo && FData.GetOffsAfterItem(i) <= startOffs && (!textual || !item->ItemText.empty())) continue;
            if (i == endNo && FData.GetOffsBeforeItem(i) >= endOffs && (!textual || !item->ItemText.empty())) continue;
        }
        if (!item->SameAsPrev()) {
            Write("\r\n");
            bool newLineOnly = false;
            // A table after a table writes "\\page \\par " before it: the "\\par" keeps the two apart for
            // readers without "\\lastrow". Any other item with a page break writes "\\page " after the
            // "\\par" that ends the paragraph before it: written before that "\\par", the break would stand
            // in that paragraph, and an empty one would take it for its own.
            const bool pageFirst = item->PageBreakBefore() && i > startNo && item->StyleNo == rvsnTable &&
                                   FData.GetItem(i - 1)->StyleNo == rvsnTable;
            if (pageFirst) Write("\\page \\par ");
            // A line break inside a paragraph: the paragraph goes on, so neither \par nor new
            // properties are written.
            if (item->BR()) {
                Write("\\line ");
                newLineOnly = true;
            }
            if (!newLineOnly) {
                // The flag means that no paragraph is waiting to be ended. SaveRTFToStream sets it
                // before the first item, and it is cleared below before each item is written, so
                // an item that ends its own paragraph can set it again for the next one.
                if (!FData.State.Contains(TRVState::rvstRTFSkipPar)) {
                    Write("\\par ");
                    // After a list paragraph the character formatting is reset, and FLastText is
                    // cleared with it so that the next run states its style in full.
                    if (i > 0 && FData.GetItem(FData.FindParaStart(i - 1))->StyleNo == rvsnListMarker) {
                        Write("\\plain");
                        FLastText = -1;
                    }
                }
                if (!pageFirst && item->PageBreakBefore()) Write("\\page ");
                const auto* marker = item->StyleNo == rvsnListMarker ? static_cast<const TRVMarkerItemInfo*>(item) : nullptr;
                const TRVListLevel* markerLevel = marker ? marker->GetLevelInfo(FStyle) : nullptr;
                // Paragraph properties carry over \par, so they are stated only on a change: three
                // paragraphs in a row of the same style and list level share the \pard of the
                // first.
                if (item->ParaNo != FLastPara || markerLevel != FLastMarkerLevel) {
                    Write("\\pard");
                    // Only standard styles have an entry in the style sheet, and \s must not name
                    // a missing one. The number is the index of the style, the same that the sheet
                    // uses.
                    if (styleSheet && item->ParaNo >= 0 && item->ParaNo < paraCount &&
                        FStyle->ParaStyles().Items(item->ParaNo).Standard())
                        Write("\\s" + Num(item->ParaNo));
                    WriteParaProperties(item->ParaNo, false, marker);
                }
            }
        }
        // Cleared before the item is written, not after, so that the value found by the next item
        // or by the end of the save is the one this item left.
        FData.State.Exclude(TRVState::rvstRTFSkipPar);
        if (item->Checkpoint) WriteBookmark(*item->Checkpoint);
        String target, extras;
        if (item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, FStyle)) {
            FData.WriteHyperlink(item->JumpID + FData.FirstJumpNo(), &FData, i, TRVSaveFormat::rvsfRTF, target, extras);
            // With no target, no field is opened, and leftover extras would make the test at the
            // end of the loop write two closing braces without a group.
            if (target.empty()) extras.clear();
            AnsiString rtfTarget;
            // A target such as "#ch1" points into the document itself: it loses the "#" and gets
            // the \l switch in front. A zero character in extras separates what goes before the
            // target from what goes after it. Without one, the line for extras puts "\l" and a
            // zero in front, so the old extras end up after the target.
            if (!target.empty() && target[0] == u'#') {
                rtfTarget = MakeRTFTextWDef(MakeRTFBookmarkName(StringView(target).substr(1)), DefCodePage(), dup);
                extras = extras.find(u'\0') != String::npos ? String(u"\\l ") + extras : String(u"\\l") + u'\0' + extras;
            } else if (!target.empty()) {
                rtfTarget = MakeRTFTextW(target, DefCodePage(), dup, false, true);
            }
            if (!target.empty()) {
                // Without a zero character, all of extras goes after the target. The spaces added
                // below keep both parts apart from the quoted target, since field switches are
                // separated by blanks.
                const size_t zero = extras.find(u'\0');
                String before = zero == String::npos ? String() : extras.substr(0, zero);
                String after = zero == String::npos ? extras : extras.substr(zero + 1);
                if (!before.empty() && before.back() != u' ') before += u' ';
                if (!after.empty() && after.front() != u' ') after.insert(after.begin(), u' ');
                // A quotation mark in the target would end the field argument early.
                for (size_t q; (q = rtfTarget.find('"')) != AnsiString::npos;) rtfTarget.replace(q, 1, "%22");
                Write("{\\field{\\*\\fldinst HYPERLINK " + MakeRTFTextW(before, DefCodePage(), dup, false, false) + "\"" +
                      rtfTarget + "\"" + MakeRTFTextW(after, DefCodePage(), dup, false, false) + "}{\\fldrslt ");
                // Makes the first run inside the link state its formatting in full instead of
                // relying on what came before the field.
                FLastText = -1;
            }
        }
        // An item that is not text can still have a text style tied to it. It is then written
        // within a run of that style, like text, while -1 sends it to the branch for free-standing
        // items.
        const int assocStyle = item->IsText() ? -1 : item->GetAssociatedTextStyleNo();
        const int runStyle = item->IsText() ? FData.GetActualStyle(*item) : assocStyle;
        bool htmlCodeOnly = false;
        if (FStyle && (item->IsText() || assocStyle >= 0)) {
            const TRVTextOptions o = FStyle->TextStyles().Items(item->IsText() ? runStyle : item->StyleNo).Options();
            htmlCodeOnly = o.Contains(TRVTextOption::rvteoHTMLCode) && !o.Contains(TRVTextOption::rvteoRTFCode);
        }
        // A run marked as HTML code but not as RTF code is kept from the text path and handed to
        // WriteItemRTF like a free-standing item.
        if ((item->IsText() || assocStyle >= 0) && !htmlCodeOnly) {
            TRVRawByteString text;
            if (item->IsText()) {
                // The text is held as raw bytes while offsets count characters, so positions are
                // multiplied by the character size. For a Unicode item of 10 characters with
                // offsets 3 to 6, from is 2 and to is 5, which takes 6 bytes starting at byte 4.
                const int unit = item->IsUnicode() ? 2 : 1;
                const int length = RawTextLength(item->ItemText, item->ItemOptions);
                int from = 0, to = length;
                if (i == startNo) from = std::clamp(startOffs - 1, 0, length);
                // The lower bound is from, not 0, so the length cannot turn negative when both
                // offsets fall in the same item.
                if (i == endNo) to = std::clamp(endOffs - 1, from, length);
                text = item->ItemText.substr(static_cast<size_t>(from * unit), static_cast<size_t>((to - from) * unit));
            }
            // A raised or lowered run (a note's mark, an exponent) is written as a group of its own:
            // the formatting is the same for every reader, and readers that lose the text after a
            // superscript run ended by \plain read it right. After the group the formatting before it
            // is in force again, so the last text style stays.
            const bool grouped = FStyle && runStyle >= 0 && runStyle < FStyle->TextStyles().Count() &&
                                 IsRaisedOrLowered(FStyle->TextStyles().Items(runStyle));
            const int styleBeforeGroup = FLastText;
            if (grouped) Write("{");
            // A grouped run states its formatting even when the style has not changed, so the
            // group is complete in itself.
            if (grouped || runStyle != FLastText) {
                Write("\\plain ");
                if (styleSheet && FStyle && runStyle >= 0 && runStyle < FStyle->TextStyles().Count() &&
                    FStyle->TextStyles().Items(runStyle).Standard())
                    Write("\\cs" + Num(int64_t{paraCount} + runStyle));
                WriteTextStyle(runStyle, false);
                // A style without a direction of its own takes that of the paragraph. This follows
                // WriteTextStyle because \plain has just cleared the character properties.
                if (FStyle && FStyle->TextStyles().Items(runStyle).BiDiMode() == TRVBiDiMode::rvbdUnspecified) {
                    const TRVBiDiMode paraMode = FData.GetParaBiDiMode(item->ParaNo);
                    if (paraMode == TRVBiDiMode::rvbdLeftToRight) Write("\\ltrch ");
                    else if (paraMode == TRVBiDiMode::rvbdRightToLeft) Write("\\rtlch ");
                }
            }
            // The hook gets a copy, so whatever it does to its argument before returning false,
            // the original text is still there to be escaped below.
            TRVRawByteString hookText = text;
            if (FData.SaveItemToFile(FPath, &FData, i, TRVSaveFormat::rvsfRTF, false, hookText)) {
                Write(hookText);
            } else if (item->IsText()) {
                const bool rtfCode =
                    FStyle && FStyle->TextStyles().Items(runStyle).Options().Contains(TRVTextOption::rvteoRTFCode);
                if (item->IsUnicode())
                    EscapeRTFText(FStream, RawUnicodeToString(text), FData.GetStyleCodePage(runStyle), dup, false,
                                  rtfCode, false);
                else
                    Write(EscapeRTFAnsiText(text, rtfCode, true));
            } else {
                item->SaveRTF(FStream, FPath, FData, i, FLevel, FTables);
            }
            if (grouped) {
                Write("}");
                // The closing brace brought back the formatting from before the group, so the
                // tracked style goes back with it. A following run in the old style then needs no
                // new \plain.
                FLastText = styleBeforeGroup;
            }
        } else {
            // In a right-to-left paragraph, a free-standing item is written under \ltrpar, and the
            // direction is put back after it. FLastPara is used because it names the properties
            // actually in force.
            const bool rtl = FStyle && FLastPara >= 0 && FLastPara < paraCount &&
                             FStyle->ParaStyles().Items(FLastPara).BiDiMode() == TRVBiDiMode::rvbdRightToLeft;
            if (rtl) Write("\\ltrpar");
            WriteItemRTF(i);
            // The item may have written character formatting of its own, so the next run cannot
            // rely on the last known style.
            FLastText = -1;
            // A horizontal line states paragraph properties of its own: the next paragraph states its
            // own again, even in the same paragraph style. So does the paragraph after a table in a cell:
            // its \pard tells readers that a paragraph follows the table, also when it is an empty last
            // paragraph that only the cell's end closes.
            if (item->StyleNo == rvsnBreak || (item->StyleNo == rvsnTable && FLevel > 0)) FLastPara = -1;
            if (rtl) Write("\\rtlpar");
        }
        // The first brace closes the field's result and the second the field. What was formatted
        // inside the group is no longer in force after it, hence the reset.
        if (!target.empty() || !extras.empty()) {
            Write("}}");
            FLastText = -1;
        }
    }
}

// --- The document's operations -------------------------------------------------------------------------

AnsiString TCustomRVData::GetExtraRTFCode(TRVRTFSaveArea, const void*, int, int, bool) const { return {}; }

// The outermost document decides about links, so nested data such as cells passes the call up to
// it. The item is still looked up in rvData, since itemNo counts within the data that holds the
// item. A tag that is not a string gives an empty target, and WriteItems then writes no field.
void TCustomRVData::WriteHyperlink(int id, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat, String& target,
                                   String& extras) {
    if (TCustomRVData* root = GetAbsoluteRootData(); root && root != this) {
        root->WriteHyperlink(id, rvData, itemNo, saveFormat, target, extras);
        return;
    }
    TCustomRVItemInfo* item = rvData->GetItem(itemNo);
    target = item->Tag.IsString() ? String(item->Tag.AsString()) : String();
    String hint;
    item->GetExtraStrProperty(TRVExtraItemStrProperty::rvespHint, hint);
    extras = MakeHintAttribute(saveFormat, hint);
}

bool TCustomRVData::SaveRTF(StringView fileName, bool selectionOnly, TColor color, TRVBackground* background) {
    TFileStream file(fileName, fmCreate);
    TBufferedStream out(file);
    const bool saved = SaveRTFToStream(out, ExtractFilePath(fileName), selectionOnly, 0, color, background, nullptr,
                                       true, nullptr, nullptr);
    // The buffer still holds the end of the output at this point, so it is flushed before the
    // result is returned.
    out.Flush();
    return saved;
}

// Gathers the colours that the output refers to and counts the list overrides. The top-level call
// clears the lists and adds everything from the styles. Calls for the header and footer pass false
// and only merge in their items, so they must come after it. Everything has to be gathered before
// the colour table is written, since a colour found later would have no entry there.
void TCustomRVData::MakeRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList, bool topLevel) {
    TRVStyle* style = GetRVStyle();
    if (topLevel) {
        colorList.Clear();
        listOverrideCountList.Clear();
        for (const TColor c : kDefaultRTFColors) colorList.Add(static_cast<int32_t>(c));
        if (style) {
            for (int i = 0; i < style->TextStyles().Count(); ++i) {
                const TFontInfo& f = style->TextStyles().Items(i);
                for (const TColor c : {f.Color(), f.BackColor(), f.HoverColor(), f.HoverBackColor(), f.UnderlineColor(),
                                       f.HoverUnderlineColor()})
                    colorList.AddUnique(c);
            }
            for (int i = 0; i < style->ParaStyles().Count(); ++i) {
                const TParaInfo& p = style->ParaStyles().Items(i);
                if (p.Border().Style() != TRVBorderStyle::rvbNone) colorList.AddUnique(p.Border().Color());
                colorList.AddUnique(p.Background().Color());
            }
            for (int i = 0; i < style->ListStyles().Count(); ++i) {
                // Every list starts with one override, its own. FillRTFTables of the items raises
                // the count for restarting markers. An entry is added even for a list without
                // levels, because the position in this list is the number of the list.
                listOverrideCountList.Add(1);
                const TRVListInfo& list = style->ListStyles().Items(i);
                for (int k = 0; k < list.Levels().Count(); ++k)
                    if (list.Levels().Items(k).UsesFont()) colorList.AddUnique(list.Levels().Items(k).Font().Color());
            }
        }
    }
    // Text items are skipped: their style numbers point into the text styles, whose colours were
    // gathered above.
    for (int i = 0; i < ItemCount(); ++i)
        if (GetItem(i)->StyleNo < 0) GetItem(i)->FillRTFTables(colorList, listOverrideCountList, *this);
}

// The markers that take list overrides of their own (restarting numbered markers, the ones that
// FillRTFTables counts), in the order in which the writer meets them: the document's items, the cells of
// its tables row by row, and the texts of its notes.
static void CollectRestartingMarkers(TCustomRVData& data, std::vector<const TRVMarkerItemInfo*>& out) {
    for (int i = 0; i < data.ItemCount(); ++i) {
        TCustomRVItemInfo* item = data.GetItem(i);
        if (item->StyleNo == rvsnListMarker) {
            const auto* marker = static_cast<const TRVMarkerItemInfo*>(item);
            // This test must agree with the one in WriteRTFListMarker. A marker that one accepts
            // and the other does not would shift the \ls numbers of the markers after it.
            if (!marker->Reset || marker->ListNo < 0 || marker->Level < 0) continue;
            const TRVListLevel* level = marker->GetLevelInfo(data.GetRVStyle());
            if (level && level->HasNumbering() && level->ListType() != TRVListType::rvlstImageListCounter)
                out.push_back(marker);
        } else if (auto* table = dynamic_cast<TRVTableItemInfo*>(item)) {
            for (int r = 0; r < table->RowCount(); ++r)
                for (int c = 0; c < table->ColCount(); ++c)
                    if (TRVTableCellData* cell = table->GetCells(r, c)) CollectRestartingMarkers(*cell, out);
        } else if (auto* note = dynamic_cast<TCustomRVNoteItemInfo*>(item)) {
            CollectRestartingMarkers(note->Document(), out);
        }
    }
}

// Writes the list definitions, then the overrides through which paragraphs refer to them, and
// finally turns the override counts in the tables into first override numbers. It must run after
// MakeRTFTables has counted and before any marker is written, because WriteRTFListMarker reads
// those first numbers.
void TCustomRVData::SaveRTFListTable97(TStream& stream, TRVRTFTables& tables, TCustomRVData* header,
                                       TCustomRVData* footer) {
    TRVStyle* style = GetRVStyle();
    const int listCount = style ? style->ListStyles().Count() : 0;
    if (listCount == 0) {
        WriteRTF(stream, "\r\n");
        return;
    }
    const bool dup = tables.DuplicateUnicode;
    const int codePage = style->DefCodePage();
    std::vector<int32_t> listIds, templateIds;
    // Draws again until the value is not in the list passed in. Template ids are checked against
    // the list ids drawn so far, and list ids against the template ids.
    auto draw = [](const std::vector<int32_t>& avoid) {
        for (;;) {
            const int32_t v = Random(2147483647);
            if (std::find(avoid.begin(), avoid.end(), v) == avoid.end()) return v;
        }
    };
    WriteRTF(stream, "{\\*\\listtable");
    for (int i = 0; i < listCount; ++i) {
        const TRVListInfo& list = style->ListStyles().Items(i);
        const int32_t templateId = draw(listIds);
        templateIds.push_back(templateId);
        std::string s = "{\\list\\listtemplateid" + Num(templateId);
        if (list.Levels().Count() == 1) s += "\\listsimple1";
        s += GetExtraRTFCode(TRVRTFSaveArea::rv_rtfs_ListStyle, &list, -1, i, false);
        s += "\r\n";
        WriteRTF(stream, s);
        // A list with several levels is written with nine, the last one repeated: with three
        // levels, entries 3 to 8 copy level 2. A list with a single level writes only that one and
        // is marked \listsimple1.
        const int n = list.Levels().Count() > 1 ? 9 : list.Levels().Count();
        for (int k = 0; k < n; ++k) {
            const TRVListLevel& v = list.Levels().Items(std::min(k, list.Levels().Count() - 1));
            const int nfc = LevelNumberFormat(v.ListType());
            s = "{\\listlevel\\levelnfc" + Num(nfc) + "\\leveljc" + Num(LevelJustification(v.MarkerAlignment())) +
                "\\li" + Num(tables.Twips(v.LeftIndent())) +
                "\\fi" + Num(tables.Twips(int64_t{v.MarkerIndent()} - v.LeftIndent())) + "\\jclisttab\\tx" +
                Num(tables.Twips(int64_t{v.LeftIndent()} + v.FirstIndent()));
            if (nfc != 23) s += "\\levelstartat" + Num(v.StartFrom());
            if (v.Options().Contains(TRVListLevelOption::rvloLegalStyleNumbering)) s += "\\levellegal1";
            if (!v.Options().Contains(TRVListLevelOption::rvloLevelReset)) s += "\\levelnorestart1";
            std::string levelText, levelNumbers;
            switch (v.ListType()) {
            case TRVListType::rvlstBullet:
                // The level text starts with its length as one byte, so a bullet of one character
                // begins with \'01. The length counts the characters of the format string, not the
                // longer escaped form, and is capped at what a byte can hold.
                levelText = Hex2Upper(std::min<int>(255, static_cast<int>(v.FormatString().size()))) +
                            MakeRTFTextW(v.FormatString(), codePage, dup, false, false);
                break;
            case TRVListType::rvlstPicture:
            // Zero length: the picture itself is written with each paragraph's marker by
            // WriteRTFMarkerPicture.
            case TRVListType::rvlstImageList: levelText = "\\'00"; break;
            case TRVListType::rvlstUnicodeBullet:
                levelText = Hex2Upper(std::min<int>(255, static_cast<int>(v.FormatStringW().size()))) +
                            MakeRTFTextW(v.FormatStringW(), codePage, dup, false, false);
                break;
            default: {
                // Placeholders %0:s .. %8:s become the level placeholders \'00 .. \'08.
                String rtfArgs[9], unitArgs[9];
                // Two sets of arguments for the same format string: rtfArgs holds the placeholders
                // as they are written, four characters each, and unitArgs holds one character for
                // each, so that lengths and positions can be counted.
                for (int a = 0; a < 9; ++a) {
                    rtfArgs[a] = u"\\'0" + String(1, static_cast<char16_t>(u'0' + a));
                    unitArgs[a] = String(1, static_cast<char16_t>(a));
                }
                // The fixed text is escaped before the placeholders are put in. The other way
                // round, the backslashes of \'00 would be escaped as well.
                const AnsiString t8 = MakeRTFTextW(v.FormatString(), codePage, dup, false, false);
                const String t = FormatLevelString(String(t8.begin(), t8.end()), rtfArgs);
                const String u = FormatLevelString(v.FormatString(), unitArgs);
                // \levelnumbers lists where the placeholders stand, counted from 1. For
                // "%0:s.%1:s." the counted string has four characters, with placeholders first and
                // third, which gives the numbers \'01\'03 and the text \'04\'00.\'01. with its
                // length in front. A tab has the code 9 and is therefore not taken for a
                // placeholder.
                for (size_t p = 0; p < u.size() && p < 255; ++p)
                    if (u[p] < 9) levelNumbers += Hex2Upper(static_cast<int>(p + 1));
                levelText = Hex2Upper(std::min<int>(255, static_cast<int>(u.size()))) + AnsiString(t.begin(), t.end());
                break;
            }
            }
            s += "{\\leveltext" + levelText + ";}{\\levelnumbers" + levelNumbers + ";}";
            WriteRTF(stream, s);
            // Written inside the level's group, which the brace on the next line closes, so the
            // font applies to this level alone.
            if (v.UsesFont()) WriteRTFFontProperties(stream, v.Font(), tables, style);
            WriteRTF(stream, GetExtraRTFCode(TRVRTFSaveArea::rv_rtfs_ListStyle, &list, k, i, false) + "}\r\n");
        }
        const int32_t listId = draw(templateIds);
        listIds.push_back(listId);
        WriteRTF(stream, "\\listid" + Num(listId) + "}\r\n");
    }
    WriteRTF(stream, "}\r\n{\\*\\listoverridetable\r\n");
    // Override entries of one document: each list's own, then one per restarting numbered marker, in
    // the order in which the markers are written (and were counted): note texts keep marker lists of
    // their own, and their markers take their numbers where the note stands.
    TRVIntegerList& counts = tables.ListOverrideOffsetsList1;
    // Numbers the entries from 1 in list order. In a body with two lists, where list 0 has two
    // restarting markers, list 0 gets \ls1 for itself and \ls2 and \ls3 for the markers, and list
    // 1 gets \ls4.
    auto overrides = [&](TCustomRVData& data) {
        std::vector<const TRVMarkerItemInfo*> restarts;
        CollectRestartingMarkers(data, restarts);
        int number = 1;
        for (int i = 0; i < listCount; ++i) {
            const std::string listId = Num(listIds[static_cast<size_t>(i)]);
            WriteRTF(stream, "{\\listoverride\\listid" + listId + "\\listoverridecount0\\ls" + Num(number++) + "}\r\n");
            // A count of 1 is just the list's own override, so there are no restarting markers to
            // look for.
            if (i >= counts.Count() || counts[i] <= 1) continue;
            for (const TRVMarkerItemInfo* marker : restarts) {
                if (marker->ListNo != i) continue;
                std::string s = "{\\listoverride\\listid" + listId + "\\listoverridecount" + Num(int64_t{marker->Level} + 1);
                // Override levels are given by position, so the levels above the marker's get
                // empty entries. A marker on level 2 has a count of 3: two empty ones, then the
                // one with the new start value.
                for (int k = 0; k < marker->Level; ++k) s += "{\\lfolevel}";
                s += "{\\lfolevel\\listoverridestartat\\levelstartat" + Num(marker->StartFrom) + "}\\ls" + Num(number++) +
                     "}\r\n";
                WriteRTF(stream, s);
            }
        }
    };
    overrides(*this);
    if (header) overrides(*header);
    if (footer) overrides(*footer);
    WriteRTF(stream, "}\r\n");
    // Counts become first override numbers.
    int first = 1;
    // Each count is replaced by the sum of those before it plus 1: counts of 3 and 1 become the
    // first numbers 1 and 4. The count has to be read before it is overwritten.
    for (int i = 0; i < counts.Count(); ++i) {
        const int count = counts[i];
        counts.SetItem(i, first);
        first += count;
    }
}

// Writes a document or its selection. Only a save at level 0 with completeDocument set writes the
// enclosing group and the tables; any other writes paragraphs into the caller's output with the
// caller's tables. An empty range writes nothing and still returns true.
bool TCustomRVData::SaveRTFToStream(TStream& stream, StringView path, bool selectionOnly, int level, TColor color,
                                    TRVBackground* background, TRVRTFTables* tables, bool completeDocument,
                                    TCustomRVData* header, TCustomRVData* footer) {
    if (!selectionOnly) DoBeforeSaving();
    // When the selection lies in nested data, such as a cell, that data is saved in place of this
    // one, as a complete document of its own.
    if (selectionOnly)
        if (TCustomRVData* chosen = GetChosenRVData())
            return chosen->SaveRTFToStream(stream, path, selectionOnly, level, color, background, tables, true,
                                           nullptr, nullptr);
    TRVSaveRange range;
    GetSaveRange(GetRVFSaveScope(selectionOnly), range);
    const int startNo = range.StartItemNo, startOffs = range.StartOffs, endNo = range.EndItemNo, endOffs = range.EndOffs;
    if (startNo < 0 || startNo > endNo || endNo >= ItemCount()) return true;
    const bool outermost = level == 0 && completeDocument;
    std::unique_ptr<TRVRTFTables> own;
    // The outermost save builds fresh tables even if some are passed in, since their entries must
    // match the tables it writes. A nested save without tables gets an empty set so that the
    // writer has something to refer to.
    if (outermost || !tables) {
        own = std::make_unique<TRVRTFTables>();
        tables = own.get();
    }
    const TRVRTFOptions options = GetRTFOptions();
    State.Include(TRVState::rvstRTFSkipPar);
    TRVRTFDocWriter writer(*this, stream, *tables, level, path);
    TRVStyle* style = GetRVStyle();
    if (outermost) {
        tables->TwipsPerPixel = 1440.0 / kScreenPixelsPerInch;
        tables->DuplicateUnicode = options.Contains(TRVRTFOption::rvrtfDuplicateUnicode);
        if (style) {
            for (int i = 0; i < style->TextStyles().Count(); ++i) {
                const TFontInfo& f = style->TextStyles().Items(i);
                // One entry for each text style, in style order, so that it can be looked up by
                // style number. Styles that share a font name and charset share one font entry.
                // Fonts of list levels come afterwards and add nothing to StyleToFont.
                tables->StyleToFont.Add(tables->FontTable.AddUnique(f.FontName(), f.Charset()));
            }
            for (int i = 0; i < style->ListStyles().Count(); ++i) {
                const TRVListInfo& list = style->ListStyles().Items(i);
                for (int k = 0; k < list.Levels().Count(); ++k)
                    if (list.Levels().Items(k).UsesFont())
                        tables->FontTable.AddUnique(list.Levels().Items(k).Font().Name(),
                                                    list.Levels().Items(k).Font().Charset());
            }
        }
        MakeRTFTables(tables->ColorList, tables->ListOverrideOffsetsList1, true);
        if (header) header->MakeRTFTables(tables->ColorList, tables->ListOverrideOffsetsList1, false);
        if (footer) footer->MakeRTFTables(tables->ColorList, tables->ListOverrideOffsetsList1, false);
        if (color != clWindow) tables->ColorList.AddUnique(color);

        const bool dup = tables->DuplicateUnicode;
        const int defCodePage = style ? style->DefCodePage() : 0;
        const uint8_t charset0 = DefaultTextCharset(style);
        // Charset 1 is the default charset, which names no particular script, so the language is
        // written as 0.
        const int lang = charset0 == 1 ? 0 : CharsetToLanguage(charset0);
        // The code page 0 stands for the system's: readers take \ansicpg0 as another one.
        std::string s = "{\\rtf1\\ansi\\ansicpg" + Num(ResolveCodePage(defCodePage)) + "\\uc" + Num(dup ? 1 : 0) +
                        "\\deff0\\deflang" + Num(lang) + "\\deflangfe" + Num(lang);
        if (GetBiDiMode() == TRVBiDiMode::rvbdLeftToRight) s += "\\ltrdoc";
        else if (GetBiDiMode() == TRVBiDiMode::rvbdRightToLeft) s += "\\rtldoc";
        if (GetFirstEndnoteInData(*this)) s += "\\fet2{\\*\\aftnsep\\pard\\plain\\chftnsep }{\\*\\aftnsepc\\pard\\plain\\chftnsepc}";
        if (GetFirstFootnoteInData(*this)) s += "\\fet2{\\*\\ftnsep\\pard\\plain\\chftnsep }{\\*\\ftnsepc\\pard\\plain\\chftnsepc}";
        WriteRTF(stream, s);
        if (options.Contains(TRVRTFOption::rvrtfSaveDocParameters)) {
            // Without parameters, an A4 page is written: 11906 by 16838 twips, with side margins
            // of 1800 (1.25 inches) and 1440 (1 inch) at top and bottom.
            if (TRVDocParameters* params = GetDocParameters(false)) params->SaveToRTF(stream, dup);
            else WriteRTF(stream, "\\paperw11906\\paperh16838\\margl1800\\margr1800\\margt1440\\margb1440\r\n");
        }
        s = "{\\fonttbl";
        for (int i = 0; i < tables->FontTable.Count(); ++i) {
            const TRVRTFFontTableItem& f = tables->FontTable.Items(i);
            // The number is the position in FontTable, which is also what StyleToFont holds for
            // each text style.
            s += "{\\f" + Num(i) + "\\fnil";
            if (f.Charset != 1) s += "\\fcharset" + Num(f.Charset);
            if (const int codePage = CodePageUnnamedByCharset(f.Charset)) s += "\\cpg" + Num(codePage);
            // A ";" ends the entry: it is written as its hexadecimal form.
            AnsiString name = MakeRTFTextWDef(f.FontName, 0, true);
            for (size_t q; (q = name.find(';')) != AnsiString::npos;) name.replace(q, 1, "\\'3b");
            s += " " + name + ";}";
        }
        s += "}{\\colortbl;";
        // Starts at 1 because the single ";" above is already entry 0. The lowest byte of a colour
        // is red, so the value 0xFF0000 is written as \red0\green0\blue255.
        for (int i = 1; i < tables->ColorList.Count(); ++i) {
            const int32_t rgb = ColorToRGB(static_cast<TColor>(tables->ColorList[i]));
            s += "\\red" + Num(rgb & 0xFF) + "\\green" + Num((rgb >> 8) & 0xFF) + "\\blue" + Num((rgb >> 16) & 0xFF) + ";";
        }
        s += "}";
        WriteRTF(stream, s);
        if (options.Contains(TRVRTFOption::rvrtfSaveStyleSheet) && style) {
            // A ";" would end the style's entry early. The replacement contains none itself, so
            // the loop comes to an end.
            auto styleName = [&](const String& name) {
                AnsiString n = MakeRTFTextWDef(name, defCodePage, dup);
                for (size_t q; (q = n.find(';')) != AnsiString::npos;) n.replace(q, 1, "\\'3b");
                return n;
            };
            WriteRTF(stream, "{\\stylesheet");
            const int paraCount = style->ParaStyles().Count();
            for (int i = 0; i < paraCount; ++i) {
                const TParaInfo& p = style->ParaStyles().Items(i);
                if (!p.Standard()) continue;
                WriteRTF(stream, "{\\s" + Num(i));
                // Written through the same method as body paragraphs, so the entry and the direct
                // formatting agree. The sheet flag keeps the entry from counting as the paragraph
                // in force.
                writer.WriteParaProperties(i, true, nullptr);
                WriteRTF(stream, styleName(p.StyleName()) + ";}");
            }
            for (int i = 0; i < style->TextStyles().Count(); ++i) {
                const TFontInfo& f = style->TextStyles().Items(i);
                if (!f.Standard()) continue;
                // Paragraph and character styles share one numbering, so text styles follow the
                // paragraph styles: with 5 paragraph styles, text style 2 is \cs7. WriteItems uses
                // the same sum.
                WriteRTF(stream, "{\\*\\cs" + Num(int64_t{paraCount} + i));
                writer.WriteTextStyle(i, true);
                WriteRTF(stream, styleName(f.StyleName()) + ";}");
            }
            WriteRTF(stream, "}");
        }
        SaveRTFListTable97(stream, *tables, header, footer);
        // The two lists part from here on: the first moves on with each restarting marker, while
        // this copy keeps the first override of each list for the ordinary markers.
        tables->ListOverrideOffsetsList2.Assign(tables->ListOverrideOffsetsList1);
        // completeDocument is false, so these saves add no tables or outer group of their own.
        // They come after the list table, because their markers need the override numbers.
        for (auto [doc, group] : {std::pair{header, "{\\header "}, std::pair{footer, "{\\footer "}}) {
            if (!doc) continue;
            WriteRTF(stream, group);
            doc->SaveRTFToStream(stream, path, false, level, clNone, nullptr, tables, false, nullptr, nullptr);
            WriteRTF(stream, "\\par}");
        }
        WriteRTF(stream, GetExtraRTFCode(TRVRTFSaveArea::rv_rtfs_Doc, nullptr, -1, -1, false) + "\r\n");
        // A selection that starts inside a list paragraph leaves out the marker at its beginning.
        // The marker is written here with its paragraph properties, so the selected part stays a
        // list item. The output is then inside a paragraph, so the flag is cleared and the next
        // paragraph writes its \par.
        if (selectionOnly) {
            const int paraStart = FindParaStart(startNo);
            if (paraStart < startNo && GetItem(paraStart)->StyleNo == rvsnListMarker) {
                auto* marker = static_cast<TRVMarkerItemInfo*>(GetItem(paraStart));
                if (options.Contains(TRVRTFOption::rvrtfSaveStyleSheet) && style && marker->ParaNo >= 0 &&
                    marker->ParaNo < style->ParaStyles().Count() && style->ParaStyles().Items(marker->ParaNo).Standard())
                    WriteRTF(stream, "\\s" + Num(marker->ParaNo));
                writer.WriteParaProperties(marker->ParaNo, false, marker);
                marker->SaveRTF(stream, path, *this, paraStart, level, *tables);
                State.Exclude(TRVState::rvstRTFSkipPar);
            }
        }
    }
    writer.WriteItems(startNo, startOffs, endNo, endOffs);
    // A table written last has ended its paragraph: another "\par" would add an empty paragraph after
    // it for every reader (unless a bookmark after the last item needs a paragraph to stand in).
    bool tableLast = State.Contains(TRVState::rvstRTFSkipPar);
    State.Exclude(TRVState::rvstRTFSkipPar);
    // A checkpoint placed after the last item belongs to no item, so the loop above does not write
    // it.
    if (TRVCPInfo* cp = NotAddedCP()) {
        writer.WriteBookmark(*cp);
        tableLast = false;
    }
    if (outermost) {
        // A selection gets a final \par only if its last item ends a paragraph and is selected to
        // its end. Part of a paragraph is left open, so that it can be inserted into other text
        // without breaking it.
        const bool endsParagraph = !selectionOnly || endNo == ItemCount() - 1 || !GetItem(endNo + 1)->SameAsPrev();
        if (endsParagraph && !tableLast && (!selectionOnly || GetOffsAfterItem(endNo) <= endOffs))
            WriteRTF(stream, "\\par");
        WriteRTF(stream, "}");
    }
    return true;
}

// --- List markers ----------------------------------------------------------------------------------------

void WriteRTFListMarker(TStream& stream, TRVMarkerItemInfo& marker, TCustomRVData& rvData, TRVRTFTables& tables) {
    // Writes a marker in two forms: a \listtext group with the finished text, for readers without
    // list support, and then \ls and \ilvl, which tie the paragraph to the list tables. Picture
    // markers are written by WriteRTFMarkerPicture alone, and a marker without a level writes
    // nothing.
    TRVStyle* style = rvData.GetRVStyle();
    const TRVListLevel* level = marker.GetLevelInfo(style);
    if (!level) return;
    switch (level->ListType()) {
    case TRVListType::rvlstPicture:
    case TRVListType::rvlstImageList:
    case TRVListType::rvlstImageListCounter: WriteRTFMarkerPicture(stream, marker, *level, rvData, tables); return;
    default: break;
    }
    WriteRTF(stream, "{\\listtext\\pard\\plain");
    WriteRTFFontProperties(stream, level->Font(), tables, style);
    WriteRTF(stream, " ");
    const String text = level->ListType() == TRVListType::rvlstUnicodeBullet ? level->FormatStringW() : marker.DisplayString;
    EscapeRTFText(stream, text, style ? style->DefCodePage() : 0, tables.DuplicateUnicode, false, false, false);
    // Stays 0, which stands for no list, when the marker's list number lies outside the tables.
    int number = 0;
    if (marker.ListNo >= 0 && marker.ListNo < tables.ListOverrideOffsetsList2.Count()) {
        number = tables.ListOverrideOffsetsList2[marker.ListNo];
        if (marker.Reset && level->HasNumbering() && level->ListType() != TRVListType::rvlstImageListCounter) {
            // Moves on to the next override of this list. If the first number is 1, the first
            // restarting marker gets 2 and the next 3, while ordinary markers keep 1. This works
            // only because the overrides were written in the order in which the markers are
            // reached.
            number = tables.ListOverrideOffsetsList1[marker.ListNo] + 1;
            tables.ListOverrideOffsetsList1.SetItem(marker.ListNo, number);
        }
    }
    WriteRTF(stream, "\\tab}\\ls" + Num(number) + "\\ilvl" + Num(marker.Level) + " ");
}

} // namespace brimlow
