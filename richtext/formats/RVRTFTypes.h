// Enumerations of the RTF reader and of the import into documents. They are never stored; their order
// follows the reader's own numbering (keyword parameters such as \brdrth or \uldb give these ordinals).
#pragma once

#include <cstdint>

#include "platform/core/EnumSet.h"

namespace brimlow {

// The result of a read.
enum class TRVRTFErrorCode : uint8_t {
    rtf_ec_OK,
    rtf_ec_StackUnderflow, // a closing brace without an open group
    rtf_ec_StackOverflow,  // a new group could not be opened (nesting beyond the limit)
    rtf_ec_UnmatchedBrace, // the input ended with groups still open
    rtf_ec_InvalidHex,     // a character other than a hexadecimal digit after \'
    rtf_ec_BadTable,
    rtf_ec_Assertion,
    rtf_ec_EndOfFile,      // the input ended right after a backslash
    rtf_ec_FileOpenError,
    rtf_ec_Exception,      // an error of the system's own while reading
    rtf_ec_InvalidPicture,
    rtf_ec_Aborted         // a handler of text, pictures, sequences or objects failed
};
static_assert(static_cast<int>(TRVRTFErrorCode::rtf_ec_Assertion) == 6);
// The name of a result code ("rtf_ec_OK", ...).
const char* RVRTFErrorCodeName(TRVRTFErrorCode code);

// Where the next piece of text, picture or field goes.
enum class TRVRTFPosition : uint8_t { rtf_ts_ContinuePara, rtf_ts_NewLine, rtf_ts_NewPara };

// Destinations: what the characters of the current group are.
enum class TRTFrds : uint8_t {
    rdsNorm, rdsSkip, rdsFontTable, rdsStyleSheet, rdsColorTable, rdsStyleSheetEntry, rdsPict, rdsShpPict,
    rdsObject, rdsObjData, rdsBmkStart, rdsInfo, rdsAuthor, rdsTitle, rdsDocComm, rdsField, rdsFldInst, rdsPN,
    rdsPNTextAfter, rdsPNTextBefore, rdsPNSecLvl, rdsListTable, rdsList, rdsListLevel, rdsListName,
    rdsListLevelText, rdsListLevelNumbers, rdsLOTable, rdsLO, rdsLOLevel, rdsUpr
};
// Input states: plain characters, raw \bin bytes, the two digits after \'.
enum class TRTFris : uint8_t { risNorm, risBin, risHex };

enum class TRVRTFKeywordType : uint8_t { rtf_kwd_Char, rtf_kwd_WideChar, rtf_kwd_Dest, rtf_kwd_Prop, rtf_kwd_Spec };
enum class TRVRTFKeywordAffect : uint8_t { rtf_af_None, rtf_af_CharProp, rtf_af_ParaProp, rtf_af_BothProp };

// Reader events.
enum class TRVRTFNoteEventType : uint8_t { rtf_ne_Character, rtf_ne_Start, rtf_ne_EndNote, rtf_ne_End };
enum class TRVRTFTableEventKind : uint8_t {
    rvf_tbl_TableStart, rvf_tbl_TableEnd, rvf_tbl_TableForcedEnd, rvf_tbl_RowEnd, rvf_tbl_CellEnd
};
enum class TRVRTFHeaderFooterType : uint8_t { rtf_hf_MainText, rtf_hf_Header, rtf_hf_Footer };
enum class TRVRTFProgressStage : uint8_t { rvprtfprStarting, rvprtfprRunning, rvprtfprEnding };
enum class TRVRTFHighlightConvert : uint8_t { rtf_hl_Ignore, rtf_hl_FixedColors, rtf_hl_ColorTable };

// Character and paragraph properties.
enum class TRVRTFAlignment : uint8_t { rtf_al_Left, rtf_al_Right, rtf_al_Center, rtf_al_Justify };
enum class TRVRTFBiDiMode : uint8_t { rtf_bidi_Unspecified, rtf_bidi_LTR, rtf_bidi_RTL };
enum class TRVRTFUnderlineType : uint8_t {
    rtf_rvut_Normal, rtf_rvut_Thick, rtf_rvut_Double, rtf_rvut_Dotted, rtf_rvut_ThickDotted, rtf_rvut_Dashed,
    rtf_rvut_ThickDashed, rtf_rvut_LongDashed, rtf_rvut_ThickLongDashed, rtf_rvut_DashDotted,
    rtf_rvut_ThickDashDotted, rtf_rvut_DashDotDotted, rtf_rvut_ThickDashDotDotted
};
enum class TRVRTFSScriptType : uint8_t { rtf_ss_Normal, rtf_ss_Subscript, rtf_ss_Superscript };
enum class TRVRTFFontStyleEx : uint8_t { rtf_fs_AllCaps };
BRIMLOW_ENUM_LAST(TRVRTFFontStyleEx, TRVRTFFontStyleEx::rtf_fs_AllCaps)
using TRVRTFFontStylesEx = EnumSet<TRVRTFFontStyleEx>;

// Border line kinds, in the order the border keywords give them (\brdremboss and \brdrengrave are both
// rtf_brdr_Emboss; rtf_brdr_Engrave has no keyword of its own).
enum class TRVRTFBorderType : uint8_t {
    rtf_brdr_None, rtf_brdr_SingleThickness, rtf_brdr_DoubleThickness, rtf_brdr_Shadow, rtf_brdr_Double,
    rtf_brdr_Dot, rtf_brdr_Dash, rtf_brdr_Hairline, rtf_brdr_DashSmall, rtf_brdr_DotDash, rtf_brdr_DotDotDash,
    rtf_brdr_Triple, rtf_brdr_ThickThinSmall, rtf_brdr_ThinThickSmall, rtf_brdr_ThinThickThinSmall,
    rtf_brdr_ThickThinMed, rtf_brdr_ThinThickMed, rtf_brdr_ThinThickThinMed, rtf_brdr_ThickThinLarge,
    rtf_brdr_ThinThickLarge, rtf_brdr_ThinThickThinLarge, rtf_brdr_Wavy, rtf_brdr_DoubleWavy, rtf_brdr_Striped,
    rtf_brdr_Emboss, rtf_brdr_Engrave, rtf_brdr_Inset, rtf_brdr_Outset
};
static_assert(static_cast<int>(TRVRTFBorderType::rtf_brdr_Outset) == 27);
enum class TRVRTFSide : uint8_t { rtf_side_Left, rtf_side_Top, rtf_side_Right, rtf_side_Bottom };
// Which object the border keywords that follow describe.
enum class TRVRTFCurrentBorderType : uint8_t { rtf_bt_Char, rtf_bt_Para, rtf_bt_Row, rtf_bt_Cell, rtf_bt_Other };
enum class TRVRTFTabAlign : uint8_t { rtf_tab_Left, rtf_tab_Right, rtf_tab_Center, rtf_tab_Decimal };
enum class TRVRTFTabLeader : uint8_t {
    rtf_tl_None, rtf_tl_Dot, rtf_tl_MiddleDot, rtf_tl_Hyphen, rtf_tl_Underline, rtf_tl_EqualSign
};

// Sections and the document.
enum class TRVRTFSectionBreakType : uint8_t { rtf_sbk_None, rtf_sbk_Column, rtf_sbk_Even, rtf_sbk_Odd, rtf_sbk_Page };
enum class TRVRTFPageNumberFormat : uint8_t {
    rtf_pg_Decimal, rtf_pg_UpperRoman, rtf_pg_LowerRoman, rtf_pg_UpperLetter, rtf_pg_LowerLetter
};
enum class TRVRTFZoomKind : uint8_t { rtf_zk_None, rtf_zk_FullPage, rtf_zk_BestFit };

// Tables.
enum class TRVRTFCellMerge : uint8_t { rtf_cm_None, rtf_cm_First, rtf_cm_Merged };
enum class TRVRTFVAlign : uint8_t { rtf_val_Top, rtf_val_Bottom, rtf_val_Center };

// Numbering.
enum class TRVRTFParaListType : uint8_t {
    rtf_pn_Default, rtf_pn_Decimal, rtf_pn_LowerLetter, rtf_pn_UpperLetter, rtf_pn_LowerRoman, rtf_pn_UpperRoman,
    rtf_pn_Bullet
};
enum class TRVRTFMarkerProp : uint8_t {
    rtfmp_FontIndex, rtfmp_Size, rtfmp_Color, rtfmp_Bold, rtfmp_Italic, rtfmp_Underline, rtfmp_StrikeOut
};
BRIMLOW_ENUM_LAST(TRVRTFMarkerProp, TRVRTFMarkerProp::rtfmp_StrikeOut)
using TRVRTFMarkerProps = EnumSet<TRVRTFMarkerProp>;
enum class TRVRTFLevelFollow97 : uint8_t { rtf_lf_Tab, rtf_lf_Space, rtf_lf_None };

// Font table and style sheet.
enum class TRVRTFFontFamily : uint8_t {
    rtf_ff_Default, rtf_ff_Roman, rtf_ff_Swiss, rtf_ff_Modern, rtf_ff_Script, rtf_ff_Decorative,
    rtf_ff_Technical, rtf_ff_BiDi
};
enum class TRVRTFStyleSheetType : uint8_t { rtf_sst_Char, rtf_sst_Par, rtf_sst_Sect };

// Fields, pictures and objects.
enum class TRVRTFSeqType : uint8_t { rtf_seqDecimal, rtf_seqLowerAlpha, rtf_seqUpperAlpha, rtf_seqLowerRoman, rtf_seqUpperRoman };
enum class TRVRTFPictureType : uint8_t {
    rtf_pict_EMF, rtf_pict_PNG, rtf_pict_JPEG, rtf_pict_MacPict, rtf_pict_PmMetafile, rtf_pict_WMF, rtf_pict_DIB,
    rtf_pict_DDB
};
enum class TRVRTFObjectType : uint8_t {
    rtf_obj_Emb, rtf_obj_Link, rtf_obj_AutLink, rtf_obj_Sub, rtf_obj_Pub, rtf_obj_ICEmb, rtf_obj_HTML, rtf_obj_OCX
};

// Import options of the builder.
enum class TRVReaderUnicode : uint8_t { rvruMixed, rvruNoUnicode, rvruOnlyUnicode };
enum class TRVReaderStyleMode : uint8_t { rvrsUseSpecified, rvrsUseClosest, rvrsAddIfNeeded };
enum class TRVRTFHighlight : uint8_t { rtfhlIgnore, rtfhlFixedColors, rtfhlColorTable };

} // namespace brimlow
