// What the RTF reader knows while it reads: the character, paragraph, section, row and cell properties
// that the keywords set, and the reader state of one group (TRVRTFReaderState). Each open group works on
// a copy of the state that is dropped when the group closes; the paragraph, section and row properties
// are shared between the copies until one of them changes (copy on write), so opening a group costs the
// same whatever the row or the tab list holds.
//
// Lengths ending in Tw are twips (1/1440 inch); the reader keeps them within +-kMaxTwips. Colours are
// platform colour values; clWindowText stands for RTF's automatic colour.
//
// Bounds: a paragraph holds at most kMaxTabs tab stops, a row at most kMaxCells cell definitions
// (further \tx and \cellx change the last one).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/String.h"
#include "richtext/formats/RVRTFNumbering.h"
#include "richtext/formats/RVRTFTypes.h"
#include "richtext/model/RVFont.h"

namespace brimlow {

inline constexpr int32_t kRVRTFMaxTwips = 1000000;
// value limited to +-kRVRTFMaxTwips.
int32_t RVRTFClampTwips(int64_t value);

struct TRVRTFCharProperties {
    int32_t Size = 12; // points, 1..1638
    TColor Color = clWindowText;
    TColor BackColor = clNone;
    TColor UnderlineColor = clNone;
    int32_t FontIndex = 0; // index into the font table
    TFontStyles Style;
    TRVRTFFontStylesEx StyleEx;
    int32_t CharScaleX = 100;
    TRVRTFSScriptType SScriptType = TRVRTFSScriptType::rtf_ss_Normal;
    int32_t VShiftPt = 0; // half-points, positive up
    int32_t CharSpacingTw = 0;
    bool Hidden = false;
    uint32_t Language = 0;
    // Set only for the one character of a SYMBOL field.
    String FontName;
    TRVRTFUnderlineType UnderlineType = TRVRTFUnderlineType::rtf_rvut_Normal;
    TRVRTFBiDiMode BiDiMode = TRVRTFBiDiMode::rtf_bidi_Unspecified;
    int32_t FHighlight = -1;
    int32_t FSkipAnsiCount = 1; // the \uc value
    // Back to the reset values with the given language and font index; the \uc value stays.
    void Reset(uint32_t language, int32_t fontIndex);
};

struct TRVRTFBorderSide {
    TRVRTFBorderType BorderType = TRVRTFBorderType::rtf_brdr_None;
    int32_t WidthTw = 0;
    TColor Color = clNone;
    int32_t SpaceTw = 0;
};

// Four sides, each made on first use.
struct TRVRTFParaBorder {
    std::array<std::optional<TRVRTFBorderSide>, 4> Sides;
    const TRVRTFBorderSide* Side(TRVRTFSide side) const;
    TRVRTFBorderSide& GetSide(TRVRTFSide side); // made when missing
    // The side exists and has a border type other than none.
    bool HasSideBorder(TRVRTFSide side) const;
};

struct TRVRTFTab {
    int32_t PositionTW = 0;
    TRVRTFTabAlign Align = TRVRTFTabAlign::rtf_tab_Left;
    TRVRTFTabLeader Leader = TRVRTFTabLeader::rtf_tl_None;
    bool IsListTab = false;
};

struct TRVRTFParaProperties {
    static constexpr int kMaxTabs = 256;
    int32_t LeftIndentTw = 0, RightIndentTw = 0, FirstIndentTw = 0;
    int32_t MarkerTabTw = -1000; // -1000: none
    int32_t OutlineLevel = 0;
    int32_t SpaceBeforeTw = 0, SpaceAfterTw = 0;
    TRVRTFAlignment Alignment = TRVRTFAlignment::rtf_al_Left;
    TRVRTFBiDiMode BiDiMode = TRVRTFBiDiMode::rtf_bidi_Unspecified;
    std::optional<TRVRTFParaBorder> Border;
    std::optional<TRVRTFMarkerProperties> MarkerProps;
    TRVRTFSide FCurBorderSide = TRVRTFSide::rtf_side_Left;
    int32_t LineSpacing = 240;
    bool LineSpacingMulti = true;
    TColor Color = clNone;  // background
    TColor ForeColor = 0;   // shading pattern colour
    int32_t Shading = 0;    // hundredths of a percent, 0..10000
    int32_t NestingLevel = 1;
    bool InTable = false;
    int32_t ListOverrideIndex = -1;
    int32_t ListLevel = 0; // 0..8
    bool KeepLinesTogether = false, KeepWithNext = false;
    bool NoTableEv = false, NoResetLev = false;
    // The last entry is the tab being defined.
    std::optional<std::vector<TRVRTFTab>> Tabs;
    bool FTabsReady = false;

    void Reset();
    bool HasBorder() const;
    bool HasMarker() const { return MarkerProps.has_value(); }
    bool HasTabs() const { return Tabs.has_value(); }
    TRVRTFParaBorder& GetBorder();
    TRVRTFMarkerProperties& GetMarkerProps();
    // The tab being defined (the list is made with one entry when missing).
    TRVRTFTab& CurrentTab();
    // Adds a new tab being defined (the last one changes instead when the list is full).
    void AddTab();
    // Blends the shading into the background colour and drops the tab being defined, moving list tabs
    // into MarkerTabTw (once per paragraph).
    void Finalize();
};

// ((10000 - shading) * background + shading * fore) / 10000 per channel, clNone background as white.
TColor RVRTFBlendShading(TColor background, TColor fore, int32_t shading);

struct TRVRTFSectionProperties {
    int32_t ColumnCount = 1;
    TRVRTFSectionBreakType SectionBreakType = TRVRTFSectionBreakType::rtf_sbk_Page;
    int32_t PageNumberXTw = 720, PageNumberYTw = 720;
    TRVRTFPageNumberFormat PageNumberFormat = TRVRTFPageNumberFormat::rtf_pg_Decimal;
    int32_t HeaderYTw = 720, FooterYTw = 720;
    // Defaults of \pnseclvl levels 1..11, made on first use.
    std::optional<std::array<TRVRTFMarkerProperties, 11>> FDefMarkerPropsList;
};

struct TRVRTFDocProperties {
    int32_t PaperWidthTw = 12240, PaperHeightTw = 15480;
    int32_t LeftMarginTw = 1800, TopMarginTw = 1440, RightMarginTw = 1800, BottomMarginTw = 1440;
    int32_t PageNumberStart = 1;
    bool FacingPages = false, MirrorMargins = false, Landscape = false;
    int32_t ViewScale = 100;
    TRVRTFZoomKind ZoomKind = TRVRTFZoomKind::rtf_zk_None;
    bool FootnotePageRestart = false;
    String Author, Comments, Title;
};

struct TRVRTFCellProperties {
    TRVRTFCellMerge HMerge = TRVRTFCellMerge::rtf_cm_None;
    TRVRTFCellMerge VMerge = TRVRTFCellMerge::rtf_cm_None;
    bool InvertWidth = false;
    int32_t BestWidth = 0;
    TColor Color = clNone;
    TRVRTFVAlign VAlign = TRVRTFVAlign::rtf_val_Top;
    TRVRTFParaBorder Border;
    TRVRTFSide FCurBorderSide = TRVRTFSide::rtf_side_Left;
    int32_t RightBoundaryTw = 0;
    TColor ForeColor = 0;
    int32_t Shading = 0;
    int32_t BestHeight = 0;
    // The cell's own padding by side (left, top, right, bottom) and whether it is given in twips.
    std::array<int32_t, 4> FPaddingTw{};
    std::array<bool, 4> FUsePadding{};
};

struct TRVRTFRowProperties {
    static constexpr int kMaxCells = 256;
    bool InvertWidth = false, Heading = false, LastRow = false;
    bool PageBreakBefore = false; // a paragraph of the row said \pagebb
    bool Keep = false, AutoFit = false; // \trkeep (not split across pages), \trautofit1
    int32_t GapHTw = 0, LeftTw = 0, HeightTw = 0, BestWidth = 0;
    TRVRTFParaBorder Border;
    TRVRTFSide FCurBorderSide = TRVRTFSide::rtf_side_Left;
    // The last cell is the one being defined.
    std::vector<TRVRTFCellProperties> CellProps{1};
    bool NewCellProps = true, AssumedLastCell = true;
    TRVRTFAlignment Alignment = TRVRTFAlignment::rtf_al_Left;
    bool AlignmentDefined = false;
    bool RaveDoveSpecial = false;
    // Indexed left, top, right, bottom.
    std::array<int32_t, 4> FPaddingTw{}, FSpacingTw{};
    std::array<bool, 4> FUsePadding{}, FUseSpacing{};

    // The cell being defined (made when the row has none left after completion).
    TRVRTFCellProperties& CurrentCell();
    // Adds a new cell being defined (\cellx); beyond kMaxCells the last one is reused.
    void AddCell();
    // \row: drops the assumed cell being defined and blends the cells' shading.
    void Complete();
};

// The state of one group. The paragraph, section and row properties are shared between the copies of
// open groups; the Mutable* accessors make this state's own copy first.
class TRVRTFReaderState {
public:
    TRVRTFReaderState();
    // Everything to its reset value (no row properties).
    void Reset();

    uint32_t FDefLanguage = 0;
    TRVRTFCharProperties FCharProps;
    bool FInNote = false;
    TRVRTFCurrentBorderType FCurrentBorderType = TRVRTFCurrentBorderType::rtf_bt_Para;
    TRTFrds rds = TRTFrds::rdsNorm;
    TRTFris ris = TRTFris::risNorm;
    String FFieldCode;
    bool FFieldInserted = false;
    TRVRTFHeaderFooterType FHFType = TRVRTFHeaderFooterType::rtf_hf_MainText;

    const TRVRTFCharProperties& CharProps() const { return FCharProps; }
    TRVRTFCharProperties& MutableCharProps() { return FCharProps; }
    const TRVRTFParaProperties& ParaProps() const { return *FParaProps; }
    TRVRTFParaProperties& MutableParaProps();
    const TRVRTFSectionProperties& SectProps() const { return *FSectProps; }
    TRVRTFSectionProperties& MutableSectProps();
    // The row properties, made on first use.
    const TRVRTFRowProperties& RowProps();
    TRVRTFRowProperties& MutableRowProps();
    bool HasRowProps() const { return FRowProps != nullptr; }
    const String& FieldCode() const { return FFieldCode; }
    uint32_t DefLanguage() const { return FDefLanguage; }

private:
    std::shared_ptr<TRVRTFParaProperties> FParaProps;
    std::shared_ptr<TRVRTFSectionProperties> FSectProps;
    std::shared_ptr<TRVRTFRowProperties> FRowProps;
};

} // namespace brimlow
