// Labels (style number -200): a piece of text in a text style of its own that sits inline as one
// object, with an optional minimum width inside which it is aligned. Sequence fields, notes and note
// references derive from it and compute their text.
//
// RVF record, header "-200 <lines> <para ref> <options AND 63> 0 <tag> <VAlign>", then the data lines
//   0  Text, encoded (UTF-8, CR as byte 1, LF as byte 2)
//   1  the text-style reference (a number, or the quoted style name with rvfoUseStyleNames)
//   2  MinWidth in decimal          3  Alignment ordinal (0 left, 1 right, 2 centre)
//   4  "protect" or "no-protect"    5  the item's name
//   then the extra-property lines of the rect item, and removeinternalleading=1 when set.
// A record of fewer than 6 lines fails; MinWidth and Alignment lines that are no 32-bit number fail
// the read; an Alignment ordinal that names no alignment leaves it at the left.
#pragma once

#include <vector>

#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
static_assert(static_cast<int>(TAlignment::taCenter) == 2);

class TRVLabelItemInfo : public TRVRectItemInfo {
public:
    // Create: StyleNo -200, parent document rvData.
    explicit TRVLabelItemInfo(TRVItemHost* rvData);
    // CreateEx: as above, on the baseline, with a text style and a text.
    TRVLabelItemInfo(TRVItemHost* rvData, int textStyleNo, StringView text);
    BRIMLOW_RV_ITEM_CLASS(TRVLabelItemInfo)
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

    String Text;
    bool ProtectTextStyleNo = false; // style conversions leave TextStyleNo alone
    bool RemoveInternalLeading = false;
    int32_t Cursor = 0; // mouse cursor over the label; 0: none of its own

    int32_t MinWidth() const { return FMinWidth; }
    void SetMinWidth(int32_t value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    // The document the label lives in (not owned).
    TRVItemHost* ParentRVData() const { return FParentRVData; }
    virtual void SetParentRVData(TRVItemHost* value);
    virtual int GetTextStyleNo() const { return FTextStyleNo; }
    virtual void SetTextStyleNo(int value) { FTextStyleNo = value; }
    TRVStyle* RVStyle() const;
    // The cached size is measured again when next asked.
    void Changed() { FUpdated = false; }
    bool Updated() const { return FUpdated; }

    // Measures Text in its text style on canvas (with the minimum width) unless the cached size is
    // valid. Without a style sheet the size is 0.
    void UpdateMe(TCanvas& canvas);
    // The cached measurements.
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    int Descend() const { return FDescend; }
    int YOffs() const { return FYOffs; }

    // The text printed and the text measured for printing (notes replace them).
    virtual String GetPrintedText() const { return Text; }
    virtual String GetTextForSizing() const { return Text; }

    int GetAssociatedTextStyleNo() const override { return GetTextStyleNo(); }
    void SetAssociatedTextStyleNo(int value) override { SetTextStyleNo(value); }
    void Assign(const TCustomRVItemInfo& source) override;
    void AfterLoading(TRVLoadFormat fileFormat) override;
    void Inserted(TRVItemHost* rvData, int itemNo) override;
    void MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) override;
    void MovingFromUndoList(int itemNo, TRVItemHost& rvData) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    void Execute(TRVItemHost& rvData) override;
    void MarkStylesInUse(TRVDeleteUnusedStylesData& data) override;
    void UpdateStyles(TRVDeleteUnusedStylesData& data) override;
    // The larger of MinWidth and the measured width (measured on canvas when one is given).
    int GetMinWidth(const TRVScreenAndDevice* sad, TCanvas* canvas, const TCustomRVData* rvData) const override;
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    void Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
               const TRVDrawLineInfo& dli) const override;
    bool SetExtraCustomProperty(std::string_view propName, StringView value) override;
    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;
    // Text as UTF-16 bytes when unicode, else in the system 8-bit code page.
    AnsiString AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString& text, StringView path,
                      bool textOnly, bool unicode) override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;

    // Draws text into the box [left, right) x [top, bottom) in the label's text style: spread over the
    // box when MinWidth is 0 and the box differs from the measured width, else aligned.
    void DrawLabelText(TCanvas& canvas, TRVStyle& style, double left, double top, double right, double bottom,
                       StringView text, TRVTextDrawState state) const;

protected:
    // The fixed data lines shared by labels, sequence fields and notes: the text-style reference,
    // MinWidth, Alignment and the protection word.
    void WriteLabelFieldLines(TStream& stream, const TRVItemHost& rvData) const;
    // Reads one of those lines (index 0..3 among them); false for a number line that is no number or a
    // style reference that cannot be read.
    bool ReadLabelFieldLine(int index, std::string_view s, TRVFRecordState& state);
    // Line of the item's name: stores it and takes the reading document as parent.
    void ReadNameLine(std::string_view s, TRVFRecordState& state);
    // Measures text: font height, descent and internal leading of the text style, the text's width, and
    // MinWidth when applyMin.
    void Measure(TCanvas& canvas, TRVStyle& style, StringView text, bool applyMin);

private:
    int32_t FWidth = 0, FHeight = 0, FDescend = 0, FYOffs = 0;
    int32_t FMinWidth = 0;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    bool FCanUseCustomPPI = false;
    TRVItemHost* FParentRVData = nullptr;
    int32_t FTextStyleNo = 0;
    bool FUpdated = false;
};

// How a label spreads a width difference d over n characters: the change of each character's
// advance. Every advance changes by d / n (truncated); the remainder is handed out one pixel at a time
// at positions spread evenly over the text. Nothing is spread over no characters.
std::vector<int> RVLabelAdvanceChanges(int d, int n);

// A decimal line of an RVF record that must be a 32-bit number.
bool ReadRVFDecimalLine(std::string_view s, int32_t& value);

} // namespace brimlow
