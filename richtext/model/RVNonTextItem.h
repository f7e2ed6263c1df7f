// The bases of every item that is not text. TRVNonTextItemInfo adds edit protection and hiding;
// TRVFullLineItemInfo is an item that takes a whole line (breaks, tables); TRVRectItemInfo sits inline
// like a large character (tabs, pictures, list markers, labels, ...) with a vertical alignment, a
// vertical shift and spacing around it.
//
// RVF: a rect item writes its VAlign ordinal as its header tail. The extra-property lines follow the
// kind's own data lines, in this order, each only when it differs from its default:
//   hint=<encoded text>  unremovable=1  hidden=1  vshift=<n>  vshiftabs=1  spacing=<n>
#pragma once

#include "richtext/model/RVItem.h"

namespace brimlow {

// Vertical alignment of an inline item; rvvaLeft and rvvaRight float the item at an edge.
enum class TRVVAlign : uint8_t {
    rvvaBaseline, rvvaMiddle, rvvaAbsTop, rvvaAbsBottom, rvvaAbsMiddle, rvvaLeft, rvvaRight
};
static_assert(static_cast<int>(TRVVAlign::rvvaRight) == 6);

class TRVNonTextItemInfo : public TCustomRVItemInfo {
public:
    using TCustomRVItemInfo::TCustomRVItemInfo;

    bool DeleteProtect = false; // the editor must not delete the item
    bool Hidden = false;

    virtual int Height() const { return 0; }
    virtual int Width() const { return 0; }
    virtual int GetLeftOverhang() const { return 0; }

    // Copies DeleteProtect (not Hidden) from a non-text item, then the base fields.
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const override;
    bool SetExtraIntProperty(TRVExtraItemProperty prop, int value) override;
    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;

protected:
    // The header line "%d %d %s %d %d %s %s": StyleNo, lineCount, the paragraph reference, options
    // AND 63, readMode, the tag and the tail, then CR LF.
    void WriteRVFHeader(TStream& stream, const TRVItemHost& rvData, int lineCount, int paraNo,
                        TRVItemOptions options, int readMode, std::string_view tail, bool forceSameAsPrev) const;
};

class TRVFullLineItemInfo : public TRVNonTextItemInfo {
public:
    using TRVNonTextItemInfo::TRVNonTextItemInfo;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
};

class TRVRectItemInfo : public TRVNonTextItemInfo {
public:
    explicit TRVRectItemInfo(TRVItemHost* rvData) : TRVNonTextItemInfo(rvData) {}

    int32_t FMinHeightOnPage = 0; // smallest piece when split across printed pages
    TRVVAlign VAlign = TRVVAlign::rvvaBaseline;
    int32_t VShift = 0;           // percent of the height, or pixels when VShiftAbs
    bool VShiftAbs = false;
    int32_t Spacing = 1;          // gap in pixels around the item, never negative

    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    int GetBorderWidth() const override { return Spacing; }
    int GetBorderHeight() const override { return Spacing; }
    bool GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const override;
    bool SetExtraIntProperty(TRVExtraItemProperty prop, int value) override;
    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;
    AnsiString MakeRVFHeaderTail(const TRVItemHost& rvData) const override;
    // Nothing left on the line: baseline; else one number (an ordinal that names no alignment keeps
    // baseline); false when there is no number.
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;

    // The CSS vertical shift: empty unless VShift is not 0, the image height is not 0 and the item
    // sits on the baseline; else "vertical-align : <n>" with VShift pixels or VShift percent of the
    // image height (multiplied, then divided, rounded).
    AnsiString ItemVShiftCSS(const TRVStyle* rvStyle) const;
};

// The HTML align attribute of an alignment (" align=middle", quoted under XHTML); empty for baseline.
AnsiString ItemVAlignHTML(TRVVAlign vAlign, bool xhtml);

} // namespace brimlow
