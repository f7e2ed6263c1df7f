// Enumerations and option sets shared by the documents, their items and the formats. Ordinals are
// stored (RVF writes option sets as numbers): keep the order.
#pragma once

#include <cstdint>

#include "platform/core/EnumSet.h"

namespace brimlow {

// Options of the control that owns a document tree; only rvoTagsArePChars changes the model.
enum class TRVOption : uint8_t {
    rvoAllowSelection, rvoSingleClick, rvoScrollToEnd, rvoClientTextWidth, rvoShowCheckpoints,
    rvoShowPageBreaks, rvoShowSpecialCharacters, rvoTagsArePChars, rvoAutoCopyText, rvoAutoCopyUnicodeText,
    rvoAutoCopyRVF, rvoAutoCopyImage, rvoAutoCopyRTF, rvoFormatInvalidate, rvoDblClickSelectsWord,
    rvoRClickDeselects, rvoDisallowDrag, rvoShowItemHints, rvoFastFormatting
};
BRIMLOW_ENUM_LAST(TRVOption, TRVOption::rvoFastFormatting)
using TRVOptions = EnumSet<TRVOption>;

// Flags each document class keeps for itself; rvflRoot marks the control's own document.
enum class TRVFlag : uint8_t {
    rvflUseJumps, rvflIgnoreMouseLeave, rvflTrim, rvflShareContents, rvflUseExternalLeading,
    rvflMouseXYAlwaysCorrect, rvflAllowCustomDrawItems, rvflPrinting, rvflRootEditor, rvflRoot,
    rvflDBRaveDoveEdit, rvflCanUseCustomPPI, rvflCanProcessGetText
};
BRIMLOW_ENUM_LAST(TRVFlag, TRVFlag::rvflCanProcessGetText)
using TRVFlags = EnumSet<TRVFlag, uint16_t>;

// Working flags of a document, shared with the control.
enum class TRVState : uint8_t {
    rvstClearing, rvstFirstParaAborted, rvstLastParaAborted, rvstPreserveSoftPageBreaks, rvstSavingPage,
    rvstCompletelySelected, rvstDoNotSaveContent, rvstFormattingPart, rvstLoadingAsPartOfItem,
    rvstRTFSkipPar
};
BRIMLOW_ENUM_LAST(TRVState, TRVState::rvstRTFSkipPar)
using TRVStates = EnumSet<TRVState, uint64_t>;

// RVF writing and reading options.
enum class TRVFOption : uint8_t {
    rvfoSavePicturesBody, rvfoSaveControlsBody, rvfoIgnoreUnknownPicFmt, rvfoIgnoreUnknownCtrls,
    rvfoIgnoreUnknownCtrlProperties, rvfoConvUnknownStylesToZero, rvfoConvLargeImageIdxToZero,
    rvfoSaveBinary, rvfoUseStyleNames, rvfoSaveBack, rvfoLoadBack, rvfoSaveTextStyles, rvfoSaveParaStyles,
    rvfoSaveLayout, rvfoLoadLayout, rvfoSaveDocProperties, rvfoLoadDocProperties
};
BRIMLOW_ENUM_LAST(TRVFOption, TRVFOption::rvfoLoadDocProperties)
using TRVFOptions = EnumSet<TRVFOption, uint32_t>;

// What an RVF read had to change.
enum class TRVFWarning : uint8_t {
    rvfwUnknownPicFmt, rvfwUnknownCtrls, rvfwConvUnknownStyles, rvfwConvLargeImageIdx, rvfwConvToUnicode,
    rvfwConvFromUnicode, rvfwInvalidPicture, rvfwUnknownStyleProperties, rvfwUnknownCtrlProperties
};
BRIMLOW_ENUM_LAST(TRVFWarning, TRVFWarning::rvfwUnknownCtrlProperties)
using TRVFWarnings = EnumSet<TRVFWarning, uint16_t>;

// RTF writing options.
enum class TRVRTFOption : uint8_t {
    rvrtfSaveStyleSheet, rvrtfDuplicateUnicode, rvrtfSaveEMFAsWMF, rvrtfSaveJpegAsJpeg, rvrtfSaveBitmapDefault,
    rvrtfSaveEMFDefault, rvrtfSavePicturesBinary, rvrtfPNGInsteadOfBitmap, rvrtfSaveDocParameters,
    rvrtfSaveHeaderFooter
};
BRIMLOW_ENUM_LAST(TRVRTFOption, TRVRTFOption::rvrtfSaveHeaderFooter)
using TRVRTFOptions = EnumSet<TRVRTFOption, uint16_t>;

// How the RVF reader treats style collections it meets.
enum class TRVFReaderStyleMode : uint8_t { rvf_sIgnore, rvf_sInsertMap, rvf_sInsertMerge };

// What an RVF save covers.
enum class TRVFSaveScope : uint8_t { rvfss_Full, rvfss_Selection, rvfss_Page, rvfss_FullInPage };

// Output formats named to items and hooks.
enum class TRVSaveFormat : uint8_t { rvsfText, rvsfHTML, rvsfRTF, rvsfRVF };

// What ItemAction reports to the document and its host.
enum class TRVItemAction : uint8_t { rviaInserting, rviaInserted, rviaTextModifying, rviaDestroying, rviaMovingToUndoList };

// What ControlAction reports about a control item.
enum class TRVControlAction : uint8_t {
    rvcaAfterRVFLoad, rvcaDestroy, rvcaMoveToUndoList, rvcaMoveFromUndoList, rvcaDestroyInUndoList,
    rvcaBeforeRVFSave, rvcaAfterRVFSave
};

// Which sub-document of an item GetSubRVData answers.
enum class TRVSubRVDataPos : uint8_t { rvdFirst, rvdLast, rvdChosenUp, rvdChosenDown, rvdNext, rvdPrev };

// Item options (bit = ordinal, stored in RVF as options AND 63). rvioSameAsPrev: the item continues
// the line of the item before it; rvioBR: it starts a new line inside its paragraph; rvioUnicode: its
// text is UTF-16LE.
enum class TRVItemOption : uint8_t {
    rvioSameAsPrev, rvioPageBreakBefore, rvioBR, rvioUnicode, rvioClearLeft, rvioClearRight, rvioGroupWithNext
};
BRIMLOW_ENUM_LAST(TRVItemOption, TRVItemOption::rvioGroupWithNext)
using TRVItemOptions = EnumSet<TRVItemOption, uint8_t>;

// Item states: rvisSpellChecked, the live spelling checker has checked the item.
enum class TRVItemState : uint8_t { rvisSpellChecked };
BRIMLOW_ENUM_LAST(TRVItemState, TRVItemState::rvisSpellChecked)
using TRVItemStates = EnumSet<TRVItemState, uint8_t>;

// How the RVF reader takes the next line, and what it does with it.
enum class TRVFReadMode : uint8_t { rmText, rmBeforeBinary, rmBinary, rmBeforeUnicode, rmUnicode, rmAfterUnicode };
enum class TRVFReadState : uint8_t { rstHeader, rstData, rstSkip };

// The format an item is being loaded from (told to items before and after loading).
enum class TRVLoadFormat : uint8_t { rvlfText, rvlfRTF, rvlfRVF, rvlfHTML, rvlfOther };

// Long operations whose progress a host may show, and their stages.
enum class TRVLongOperation : uint8_t { rvloLoading, rvloConverting };
enum class TRVProgressStage : uint8_t { rvpstgStarting, rvpstgRunning, rvpstgEnding };
// Text items with this style number take the default text style of their paragraph.
inline constexpr int32_t rvsDefStyle = 2147483647;

// HTML writing options (stored as a 16-bit set: bit n is the n-th value).
enum class TRVSaveOption : uint8_t {
    rvsoOverrideImages, rvsoFirstOnly, rvsoMiddleOnly, rvsoLastOnly, rvsoDefault0Style, rvsoNoHypertextImageBorders,
    rvsoImageSizes, rvsoForceNonTextCSS, rvsoUseCheckpointsNames, rvsoMarkersAsText, rvsoInlineCSS,
    rvsoNoDefCSSStyle, rvsoUseItemImageFileNames, rvsoXHTML, rvsoUTF8
};
BRIMLOW_ENUM_LAST(TRVSaveOption, TRVSaveOption::rvsoUTF8)
static_assert(static_cast<int>(TRVSaveOption::rvsoXHTML) == 13 && static_cast<int>(TRVSaveOption::rvsoUTF8) == 14);
using TRVSaveOptions = EnumSet<TRVSaveOption, uint16_t>;

// Places where the host may add its own code to an HTML page: the head, the body tag's attributes, the
// start of the body, the end of the body.
enum class TRVHTMLSaveArea : uint8_t { rv_thms_Head, rv_thms_BodyAttribute, rv_thms_Body, rv_thms_End };

} // namespace brimlow
