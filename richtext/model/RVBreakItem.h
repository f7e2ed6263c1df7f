// Breaks: the horizontal line item (style number -1), a full-line item.
//
// RVF record: one header line and the extra-property lines, no data lines of its own:
//   "-1 <extra lines> <paragraph ref> <options AND 63> 0 <tag> <Color> <Style> <LineWidth>" CR LF
// The paragraph reference is never forced to -1. A header that ends after the tag gives clNone,
// rvbsLine, width 1; otherwise all three numbers must be there.
#pragma once

#include "platform/core/Color.h"
#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

enum class TRVBreakStyle : uint8_t { rvbsLine, rvbsRectangle, rvbs3d, rvbsDotted, rvbsDashed };
static_assert(static_cast<int>(TRVBreakStyle::rvbsDashed) == 4);

class TRVBreakItemInfo : public TRVFullLineItemInfo {
public:
    // A break made from its style number: every field 0 until its RVF header is read.
    explicit TRVBreakItemInfo(TRVItemHost* rvData) : TRVFullLineItemInfo(rvData) {}
    // CreateEx: StyleNo -1 and the three fields.
    TRVBreakItemInfo(TRVItemHost* rvData, uint8_t lineWidth, TRVBreakStyle style, TColor color);
    BRIMLOW_RV_ITEM_CLASS(TRVBreakItemInfo)
    void FillRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList, TCustomRVData& rvData) override;
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    uint8_t LineWidth = 0;
    TRVBreakStyle Style = TRVBreakStyle::rvbsLine;
    TColor Color = 0; // clNone: the colour of text style 0

    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    // lineWidth characters (at least one): "-" for a line thinner than 2, "=" otherwise.
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path,
                      bool textOnly, bool unicode) override;
    AnsiString MakeRVFHeaderTail(const TRVItemHost& rvData) const override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
    // The display item spans the document width less 5 pixels on each side, 11 pixels high.
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    // The line centred in its display item: colour Color (text style 0's for clNone), its style and
    // width; a selection frame around it when selected.
    void PaintFullWidth(double left, double right, double top, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
                        const TRectF& clipRect, const TRVDrawLineInfo& dli, double extraX, double extraY) const override;
};

} // namespace brimlow
