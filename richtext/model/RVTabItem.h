// Tabs: an inline item (style number -12) that takes the font of a text style and is widened by the
// formatter to the next tab stop.
//
// RVF record: the header line only; hint, alignment, shift, spacing, protection and leader are not
// stored:
//   "-12 0 <paragraph ref> <options AND 63> 0 <tag> <text-style ref>" CR LF
// The text-style reference is a number, or the quoted style name with rvfoUseStyleNames (2147483647,
// the paragraph's default text style, always as a number).
#pragma once

#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

class TRVTabItemInfo : public TRVRectItemInfo {
public:
    explicit TRVTabItemInfo(TRVItemHost* rvData) : TRVRectItemInfo(rvData) {}
    BRIMLOW_RV_ITEM_CLASS(TRVTabItemInfo)
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    int32_t TextStyleNo = 0; // rvsDefStyle: the paragraph's default text style
    String Leader;           // filled by the formatter from the paragraph's tab stop

    int GetAssociatedTextStyleNo() const override { return TextStyleNo; }
    void SetAssociatedTextStyleNo(int value) override { TextStyleNo = value; }
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    void MarkStylesInUse(TRVDeleteUnusedStylesData& data) override;
    void UpdateStyles(TRVDeleteUnusedStylesData& data) override;
    // One tab character.
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path,
                      bool textOnly, bool unicode) override;
    AnsiString MakeRVFHeaderTail(const TRVItemHost& rvData) const override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
    // Height and descent of its text style's font; width 0 (the formatter widens it to the tab stop).
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    // Filled like text of its style, the leader repeated across it, an arrow when special characters show.
    void Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
               const TRVDrawLineInfo& dli) const override;
};

} // namespace brimlow
