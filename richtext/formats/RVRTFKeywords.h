// The RTF control words the reader knows: one table of 393 rows (392 distinct keywords; \pnuld stands
// twice), sorted by keyword once per process and found through a hash index over the sorted rows with a
// byte-wise, case-sensitive comparison (\B is not \b). A control word that is not in the table is ignored, unless \* stands
// before it, which skips its whole group.
//
// A row: the keyword without its backslash (one character for a control symbol), the value used when no
// parameter is written (always, when UseDefault is set), the kind, a code whose meaning depends on the
// kind (the character; the 8-bit fallback of a UTF-16 character whose value is the default; a
// destination; a property; a special action), and whether the keyword changes character formatting
// (pending text is reported before such a keyword, so that it keeps its formatting).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "richtext/formats/RVRTFTypes.h"

namespace brimlow {

// What a destination keyword does.
enum class TRVRTFDestAction : int32_t {
    Skip, Upr, Ud, ShpPict, NonShpPict, Pict, FontTbl, StyleSheet, ListTable, LOTable, ColorTbl, Info,
    Author, Title, DocComm, BkmkStart, Field, FldInst, FldRslt, NestTableProps, Header, Footer, Footnote, PN,
    PNTextAfter, PNTextBefore, List, ListName, ListLevel, LevelText, LevelNumbers, ListOverride, LfoLevel,
    Object, ObjData, Result
};

// What a property keyword does (the destination decides where it acts).
enum class TRVRTFPropAction : int32_t {
    // character
    Bold, Italic, Strike, Underline, UnderlineType, UnderlineColor, CharBiDi, CharScaleX, CharSpacing,
    SScript, Up, Down, Caps, FontSize, Color, BackColor, Highlight, Language, DefLanguage, Plain, Font,
    AltFont, DefFont, Charset, FontCodePage, FontFamily, Hidden, UC, Unicode,
    // paragraph
    Pard, LineSpacing, LineSpacingMulti, LeftIndent, RightIndent, FirstIndent, SpaceBefore, SpaceAfter,
    Alignment, ParaBiDi, OutlineLevel, Keep, KeepN, PageBreakBefore, InTable, Itap, NoTableEv, ParaColor,
    ParaForeColor, Shading, TabPos, TabAlign, TabLeader, ListTab, ListOverride, ListLevel,
    // borders
    CharBorder, ParaBorderSide, RowBorderSide, CellBorderSide, OtherBorder, BorderType, BorderWidth,
    BorderColor, BorderSpace,
    // section and document
    Sectd, Cols, PgnX, PgnY, HeaderY, FooterY, SectBreak, PageNumFormat, PaperW, PaperH, MargL, MargR, MargT,
    MargB, PgnStart, ViewScale, ViewZk, FacingP, MargMirror, Landscape, FtnRestart, AnsiCpg, DocCharset, Page, ChFtn,
    FtnAlt, PnSecLvl,
    // rows and cells
    Trowd, LastRow, RowAlign, RowGapH, RowLeft, RowHeight, RowHeading, RowKeep, RowAutoFit,
    // by side: left, top, right, bottom (the side is the distance from the first of four)
    RowPaddL, RowPaddT, RowPaddR, RowPaddB, RowUsePaddL, RowUsePaddT, RowUsePaddR, RowUsePaddB,
    RowSpdL, RowSpdT, RowSpdR, RowSpdB, RowUseSpdL, RowUseSpdT, RowUseSpdR, RowUseSpdB,
    CellPaddL, CellPaddT, CellPaddR, CellPaddB, CellUsePaddL, CellUsePaddT, CellUsePaddR, CellUsePaddB, RowWidth, RowWidthType, CellVMerge, CellHMerge, CellWidth, CellWidthType, CellColor,
    CellForeColor, CellShading, CellVAlign, CellX, CellBestWidth, CellBestHeight, TableBestWidth, Row, Cell,
    // colour table, style sheet, list tables
    Red, Green, Blue, StyleNumber, CharStyleNumber, SectStyleNumber, BasedOn, Next, Additive, StyleHidden,
    ListId, ListSimple, LevelStartAt, LevelNfc, LevelJc, LevelOld, LevelLegal, LevelNoRestart, LevelIndent,
    LevelSpace, LevelFollow, ListOverrideCount, ListOverrideStartAt,
    // old-style numbering
    PnLevel, PnHang, PnType, PnBold, PnItalic, PnUnderline, PnStrike, PnColor, PnFont, PnFontSize, PnIndent,
    PnSpace, PnAlign, PnStart,
    // pictures and objects
    PicType, WMetafile, PicW, PicH, PicWGoal, PicHGoal, PicScaleX, PicScaleY, WBMWidthBytes, WBMBitsPixel,
    WBMPlanes, PicBmp, ObjType, ObjW, ObjH
};

// The special actions.
inline constexpr int32_t kRVRTFSpecBin = 0, kRVRTFSpecHex = 1, kRVRTFSpecSkipDest = 2;

struct TRVRTFKeyword {
    std::string_view Keyword;
    int32_t DefValue;
    bool UseDefault;
    TRVRTFKeywordType Kind;
    int32_t Code;
    TRVRTFKeywordAffect Affect;
};

// The whole table, sorted by keyword (sorted on first use; thread-safe).
std::span<const TRVRTFKeyword> RVRTFKeywordTable();
// The row of a keyword, or none.
const TRVRTFKeyword* FindRVRTFKeyword(std::string_view keyword);

} // namespace brimlow
