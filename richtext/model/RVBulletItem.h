// Bullets (style number -6) show one image of an image list inline; hotspots (-4) are bullets that
// are hypertext links and may show a second image of the same list while the mouse is over them. The
// image list belongs to the host; a document names it by its Tag, and the RVF reader asks the
// document's RVFImageListNeeded hook for the list of that tag.
//
// RVF record, header "<-6|-4> <lines> <para ref> <options AND 63> 0 <tag> <tail>":
//   bullet tail  "<image-list tag> <ImageIndex>"; hotspot tail  "<image-list tag> <ImageIndex>
//   <HotImageIndex>" (a hotspot tail without the third number reads as HotImageIndex = ImageIndex)
//   0  the item's name, then the extra-property lines: the rect item's, nohtmlsize=1, alt=<text>.
// An index at or beyond the list's count, or below 0, adds rvfwConvLargeImageIdx and becomes 0 with
// rvfoConvLargeImageIdxToZero, else fails the read. Without a list the item keeps none and the reader
// drops it.
#pragma once

#include "richtext/model/RVNonTextItem.h"

namespace brimlow {

class TBitmap;
class TCustomImageList;

class TRVBulletItemInfo : public TRVRectItemInfo {
public:
    explicit TRVBulletItemInfo(TRVItemHost* rvData);
    // CreateEx: StyleNo -6, the list (not owned), the image index and the alignment.
    TRVBulletItemInfo(TRVItemHost* rvData, int imageIndex, TCustomImageList* imageList, TRVVAlign vAlign);
    BRIMLOW_RV_ITEM_CLASS(TRVBulletItemInfo)

    TCustomImageList* ImageList = nullptr; // not owned
    int32_t ImageIndex = 0;
    bool NoHTMLImageSize = false;
    String Alt;

    // The image shown: ImageIndex (hotspots: HotImageIndex while hot).
    virtual int GetActualImageIndex(bool hot) const;
    int GetImageWidth(const TRVStyle* rvStyle) const override;
    int GetImageHeight(const TRVStyle* rvStyle) const override;
    int Width() const override;
    int Height() const override;
    int GetMinWidth(const TRVScreenAndDevice* sad, TCanvas* canvas, const TCustomRVData* rvData) const override;
    void OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing, TCanvas& canvas, TCustomRVData& rvData,
                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool noCaching, bool reformatting,
                          bool useFormatCanvas) override;
    // Image GetActualImageIndex(hovered) at (x + Spacing, y + Spacing); a selected bullet has the
    // selection colour (SelColor, InactiveSelColor when the control is not focused) blended in.
    void Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
               const TRVDrawLineInfo& dli) const override;
    // What a printed page shows: image ImageIndex (never the hot one); none without a list or image.
    const TBitmap* PrintToBitmap() const;
    // From a bullet: the list, the index and NoHTMLImageSize (not Alt).
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValue(TRVItemBoolProperty prop) const override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    bool GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const override;
    bool SetExtraIntProperty(TRVExtraItemProperty prop, int value) override;
    bool GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const override;
    bool SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value) override;
    int GetRVFExtraLineCount() const override;
    void SaveRVFExtraLines(TStream& stream) const override;
    AnsiString MakeRVFHeaderTail(const TRVItemHost& rvData) const override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
    bool ReadRVFLine(std::string_view s, TRVFRecordState& state) override;
    void SaveRVF(TStream& stream, TRVItemHost& rvData, int itemNo, int paraNo, const TRVRawByteString& name,
                 TRVMultiDrawItemPart* part, bool forceSameAsPrev) override;
    // Image ImageIndex as an RTF picture group (richtext/formats).
    void SaveToHTML(TStream& stream, TCustomRVData& rvData, int itemNo, const TRVRawByteString& text,
                    StringView path, StringView imgSavePrefix, int& imgSaveNo, TColor currentFileColor,
                    TRVSaveOptions saveOptions, bool useCSS, TRVHTMLBullets* bullets) override;
    void SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int itemNo, int level,
                 TRVRTFTables& tables) override;

protected:
    // Checks an index read for the list: false fails the read.
    static bool CheckImageIndex(int32_t& index, const TCustomImageList* list, TRVFRecordState& state);
};

class TRVHotspotItemInfo : public TRVBulletItemInfo {
public:
    explicit TRVHotspotItemInfo(TRVItemHost* rvData);
    // CreateEx: StyleNo -4.
    TRVHotspotItemInfo(TRVItemHost* rvData, int imageIndex, int hotImageIndex, TCustomImageList* imageList,
                       TRVVAlign vAlign);
    BRIMLOW_RV_ITEM_CLASS(TRVHotspotItemInfo)

    int32_t HotImageIndex = 0;

    int GetActualImageIndex(bool hot) const override;
    void Assign(const TCustomRVItemInfo& source) override;
    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    // Fires the document's jump FirstJumpNo + JumpID.
    void Execute(TRVItemHost& rvData) override;
    AnsiString MakeRVFHeaderTail(const TRVItemHost& rvData) const override;
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
};

} // namespace brimlow
