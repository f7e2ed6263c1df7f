// List markers (style number -11): the first item of a list paragraph. A marker names a list style of
// the style sheet (ListNo), a level of it, and how its counter behaves; the document's marker list
// (RVNumberedLists.h) numbers it and computes its display string.
//
// RVF record: the header line and the extra-property lines (the rect item's, then nohtmlsize=1):
//   "-11 <extra lines> <paragraph ref> <options AND 63> 0 <tag> <list ref> <Level> <StartFrom> <Reset>"
// The list reference is ListNo, or with rvfoUseStyleNames and a valid ListNo the list style's quoted,
// encoded name (read back as the first list style of that exact name, or 0). All four tail values
// must be there.
#pragma once

#include "richtext/model/RVListLevel.h"
#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

class TRVMarkerList;

class TRVMarkerItemInfo : public TRVRectItemInfo {
public:
    // A marker made from its style number: Counter 1, no cached index; the rest from its RVF record.
    explicit TRVMarkerItemInfo(TRVItemHost* rvData);
    // CreateEx: StyleNo -11 and the four values.
    TRVMarkerItemInfo(TRVItemHost* rvData, int32_t listNo, int32_t level, int32_t startFrom, bool reset);
    BRIMLOW_RV_ITEM_CLASS(TRVMarkerItemInfo)
    void FillRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList, TCustomRVData& rvData) override;
    // HTML (richtext/formats/RVHTMLItems.cpp). Closing tags of this marker's list levels oldLevelNo down
    // to newLevelNo + 1, then opening tags of levels oldLevelNo + 1 up to newLevelNo, and a line end when
    // the two differ. openItems (may be none) lists the levels whose list item was left open around a
    // deeper list: closing the list inside one closes that item too.
    void HTMLOpenOrCloseTags(TStream& stream, int oldLevelNo, int newLevelNo, const TRVStyle* rvStyle, bool useCSS,
                             std::vector<int>* openItems = nullptr) const;
    // The list tags between the previous marker (none: no list open) and this one.
    void SaveHTMLSpecial(TStream& stream, const TRVMarkerItemInfo* prev, const TRVStyle* rvStyle, bool useCSS,
                         std::vector<int>* openItems = nullptr) const;
    // The style attribute of the list item (" style=\"...\"" or empty): the level's picture, the indents.
    String GetLICSS(TCustomRVData& rvData, int itemNo, StringView path, StringView imgSavePrefix, int& imgSaveNo,
                    TColor currentFileColor, TRVSaveOptions saveOptions, TRVHTMLBullets* bullets);
    // The marker as text (only under rvsoMarkersAsText).
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    // Layout cache filled by the display layer.
    int32_t FWidth = 0, FHeight = 0, FDescent = 0, FOverhang = 0;
    int32_t FCachedIndexInList = -1;
    int32_t ListNo = 0;   // index in the style sheet's ListStyles; negative: no list
    int32_t Level = 0;    // 0-based; negative: no level
    int32_t Counter = 1;  // computed by the marker list
    bool Reset = false;   // restarts numbering at StartFrom
    int32_t StartFrom = 0;
    String DisplayString; // computed by the marker list
    bool NoHTMLImageSize = false;

    // Level Level of list style ListNo (a level beyond the style's last is the last); none when
    // ListNo or Level is negative, ListNo names no list style of the sheet, there is no style sheet, or
    // the list style has no levels.
    const TRVListLevel* GetLevelInfo(const TRVStyle* rvStyle) const;
    // The same for any level number of the marker's list style.
    const TRVListLevel* GetLevelInfoEx(const TRVStyle* rvStyle, int32_t level) const;
    // -1 without list; the cached index when still right, else the list's index of the marker.
    int GetIndexInList(const TRVMarkerList* list);

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    int GetLeftOverhang() const override { return FOverhang; }
    int GetImageWidth(const TRVStyle* rvStyle) const override;
    int GetImageHeight(const TRVStyle* rvStyle) const override;
    // The text a text level shows: DisplayString, or a Unicode bullet's FormatStringW.
    String DisplayText(const TRVListLevel& level) const;
    // Measures the marker and fills the layout cache: the part before MarkerIndent and the part after
    // it (at least up to LeftIndent + FirstIndent), by MarkerAlignment.
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    int GetMinWidth(const TRVScreenAndDevice* sad, TCanvas* canvas, const TCustomRVData* rvData) const override;
    // The text in the level's font, or the level's picture, at (x, y).
    void Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
               const TRVDrawLineInfo& dli) const override;

    // From a marker: ListNo, Level, StartFrom, Reset, NoHTMLImageSize; then the rect item's fields.
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    bool GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const override;
    bool SetExtraIntProperty(TRVExtraItemProperty prop, int value) override;
    void MarkStylesInUse(TRVDeleteUnusedStylesData& data) override;
    void UpdateStyles(TRVDeleteUnusedStylesData& data) override;
    // Leaves the document's marker list (no recount) / enters it again and recounts.
    void MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) override;
    void MovingFromUndoList(int itemNo, TRVItemHost& rvData) override;
    // The marker as plain text followed by a space ("* " for pictures; Unicode: UTF-16LE bytes).
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path,
                      bool textOnly, bool unicode) override;

    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;
    AnsiString MakeRVFHeaderTail(const TRVItemHost& rvData) const override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
};

// Roman numerals above this are written as decimal numbers (a hostile counter must not produce
// megabytes of "M").
inline constexpr int32_t kRVMaxRomanCounter = 100000;

// The counter text of one level: decimal for the decimal and image-list-counter types, the bijective
// base-26 letters for the alphabetic types (empty below 1), the roman numeral for the roman types ("?"
// below 1), each in the type's case; empty for the other types.
String RVMarkerCounterText(int32_t counter, TRVListType type);

} // namespace brimlow
