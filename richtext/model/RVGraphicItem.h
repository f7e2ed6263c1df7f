// Pictures (style number -3) and hot pictures (-10, a picture that is a hypertext link): an inline
// item that owns one picture object.
//
// RVF record, header "%d %d %s %d %d %s %s" with the tail VAlign:
//   with rvfoSavePicturesBody (ReadMode 2 in binary RVF, else 0; LineCount = extra lines + 3):
//     line 0  the item's name (8-bit; CR, LF and NUL bytes written as 1, 2 and "?")
//     line 1  the picture's class name ("TBitmap", "TJPEGImage", ...)
//     ...     the extra-property lines
//     last    the picture's stream form: binary RVF a 32-bit count and the bytes (no line end after
//             it), text RVF hexadecimal text and CR LF
//   without it (ReadMode 1, LineCount = extra lines + 1): the name, then the extra-property lines; the
//     reader asks the document's RVFPictureNeeded hook for the picture.
// Extra-property lines after the rect item's: resizable=0, width, height, minheightonpage,
// nohtmlsize=1, ainterval, for a transparent bitmap transparent=1, tmode and (fixed mode) tcolor, then
// filename and alt; each only when it differs from its default.
// A picture that fails while it is written is replaced in the record by the style sheet's invalid
// picture; one whose data cannot be read is replaced by a copy of it (warning rvfwInvalidPicture).
#pragma once

#include <memory>

#include "platform/graphics/Graphic.h"
#include "richtext/model/RVAnimator.h"
#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

// A picture is shown at most this many pixels wide and high, whatever size it declares.
inline constexpr int32_t kRVMaxDisplayedPictureSide = 10000;

class TRVGraphicItemInfo : public TRVRectItemInfo {
public:
    // StyleNo -3, resizable, no picture.
    explicit TRVGraphicItemInfo(TRVItemHost* rvData);
    // CreateEx: takes ownership of the picture.
    TRVGraphicItemInfo(TRVItemHost* rvData, std::unique_ptr<TGraphic> image, TRVVAlign vAlign);
    ~TRVGraphicItemInfo() override;
    BRIMLOW_RV_ITEM_CLASS(TRVGraphicItemInfo)

    std::unique_ptr<TRVAnimator> FAnimator; // of an animated picture shown by a control (UpdateAnimator)

    bool FResizable = true;
    std::unique_ptr<TGraphic> Image;
    std::unique_ptr<TGraphic> ImageCopy; // a copy for drawing; dropped when the item goes to the undo list
    int32_t ImageWidth = 0;              // displayed size; 0 or less: the picture's own
    int32_t ImageHeight = 0;
    int32_t Interval = 0;                // frame time of an animation, 1/100 s (0: the picture's own)
    bool NoHTMLImageSize = false;
    String Alt;
    String ImageFileName;

    int32_t MinHeightOnPage() const { return FMinHeightOnPage; }
    void SetMinHeightOnPage(int32_t value) { FMinHeightOnPage = value; }
    TGraphic* AsImage() const { return Image.get(); }

    // Image width / height + 2 * Spacing.
    int Width() const override;
    int Height() const override;
    // ImageWidth when 1 or more, else the picture's width (0 without picture); heights likewise.
    int GetImageWidth(const TRVStyle* rvStyle) const override;
    int GetImageHeight(const TRVStyle* rvStyle) const override;
    // The image size as shown: GetImageWidth / GetImageHeight limited to kRVMaxDisplayedPictureSide.
    int DisplayImageWidth() const;
    int DisplayImageHeight() const;
    int GetMinWidth(const TRVScreenAndDevice* sad, TCanvas* canvas, const TCustomRVData* rvData) const override;
    // The shown size plus the spacing on both sides; the picture stands on the baseline.
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    // The picture (the style sheet's invalid picture for one that cannot be decoded) inside the spacing,
    // and a frame in the selection colour when selected.
    void Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
               const TRVDrawLineInfo& dli) const override;

    // From a picture: Alt, resizability, file name, sizes, NoHTMLImageSize and a copy of its picture
    // (and of its drawing copy); then the rect item's fields.
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    // Drops the drawing copy and the animator.
    void MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) override;
    // Back in a document: its animator is made again.
    void MovingFromUndoList(int itemNo, TRVItemHost& rvData) override;
    // Takes over the animator of source (a picture) when it has none, then renews it for rvData.
    void TransferProperties(TCustomRVItemInfo& source, TRVItemHost* rvData) override;
    // The animator from rvData's factory (GetAnimatorFactory), renewed; freed when rvData has none, or
    // the item no picture.
    void UpdateAnimator(TRVItemHost* rvData) override;
    bool GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const override;
    bool SetExtraIntProperty(TRVExtraItemProperty prop, int value) override;
    bool GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const override;
    bool SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value) override;
    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    // The picture as an RTF picture group at its displayed size (richtext/formats).
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

private:
    void WritePictureLines(TStream& stream, const TGraphic* graphic, bool binary) const;
    // Loads the data line into Image (the invalid picture when it cannot be read); false for
    // hexadecimal text that is not well-formed.
    bool LoadPictureData(std::string_view s, TRVItemHost& rvData, bool binary);
};

class TRVHotGraphicItemInfo : public TRVGraphicItemInfo {
public:
    using TRVGraphicItemInfo::TRVGraphicItemInfo;
    // CreateEx: as the picture's, then StyleNo -10.
    TRVHotGraphicItemInfo(TRVItemHost* rvData, std::unique_ptr<TGraphic> image, TRVVAlign vAlign);
    BRIMLOW_RV_ITEM_CLASS(TRVHotGraphicItemInfo)

    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    // Fires the document's jump FirstJumpNo + JumpID.
    void Execute(TRVItemHost& rvData) override;
};

// A copy of the style sheet's invalid picture (the built-in one when there is no style sheet or its
// invalid picture holds none).
std::unique_ptr<TGraphic> RVInvalidPictureCopy(const TRVStyle* rvStyle);

} // namespace brimlow
