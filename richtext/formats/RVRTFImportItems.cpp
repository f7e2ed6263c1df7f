// RTF import of pictures, linked pictures and headers and footers.
#include <algorithm>

#include "platform/core/MathUtil.h"
#include "platform/graphics/Metafile.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItemRegistry.h"

namespace brimlow {

namespace {

// Puts pictures into the document being read and switches reading between the main text and the
// header or footer documents. NewPicture gets its item from the host's handler or builds one
// itself, then sizes it, gives it paragraph and hint, and inserts it. HeaderFooter redirects
// FCurrentRVData, which is where NewPicture and ImportPicture work, and FHFType remembers that
// redirection until the matching end.
int32_t ScaledSize(int32_t size, int32_t percent) {
    // The result is clamped while still 64 bits wide, so an oversized product cannot wrap when
    // narrowed. A size of 250 at 40 percent gives 100.
    const int64_t v = RoundHalfEven(static_cast<double>(size) / 100.0 * percent);
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, TRVRTFPicture::kMaxPictureSize));
}

} // namespace

void TRVRTFReaderProperties::NewPicture(TRVRTFPicture* picture, std::unique_ptr<TGraphic>& graphic,
                                        TRVRTFPosition position, StringView fileName, bool& inserted) {
    inserted = false;
    position = AdjustPosition(position);
    THyperlink link;
    const bool hasLink = ParseHyperlinkField(link);
    std::unique_ptr<TCustomRVItemInfo> item;
    TRVRawByteString name;
    if (OnCustomImageItem) {
        // The handler may leave item empty; the picture is then skipped and inserted stays false.
        OnCustomImageItem(*FCurrentRVData, graphic, hasLink, item, picture, fileName, name);
        if (item && hasLink) {
            int styleNo = item->StyleNo;
            FCurrentRVData->ReadHyperlink(link.Target, link.Extras, TRVLoadFormat::rvlfRTF, styleNo, item->Tag, name);
        }
    } else {
        if (!graphic) {
            if (picture && picture->FShpPict) return; // the alternative picture of the group stands for it
            graphic = RVInvalidPictureCopy(&Style());
        }
        if (hasLink) {
            int styleNo = rvsnPicture;
            TRVTag tag;
            FCurrentRVData->ReadHyperlink(link.Target, link.Extras, TRVLoadFormat::rvlfRTF, styleNo, tag, name);
            // The item is created from styleNo as it stands after ReadHyperlink, so the class need
            // not be the plain picture one.
            std::unique_ptr<TCustomRVItemInfo> made = CreateItemByStyleNo(styleNo, FCurrentRVData);
            if (auto* pictureItem = dynamic_cast<TRVGraphicItemInfo*>(made.get())) {
                // The graphic is moved only once the cast has succeeded; otherwise it is still
                // here for the plain picture item built below.
                pictureItem->Image = std::move(graphic);
                made->Tag = std::move(tag);
                item = std::move(made);
            }
        }
        if (!item) item = std::make_unique<TRVGraphicItemInfo>(FCurrentRVData, std::move(graphic), TRVVAlign::rvvaBaseline);
    }
    if (!item) return;
    if (auto* pictureItem = dynamic_cast<TRVGraphicItemInfo*>(item.get()); pictureItem && picture && pictureItem->Image) {
        const TGraphic& g = *pictureItem->Image;
        // A bitmap at 100 percent keeps its natural size. For the rest, a suggested size below 1
        // falls back to the graphic's own: width 200 at 50 percent becomes 100.
        if (dynamic_cast<const TMetafile*>(&g) || picture->PicScaleX() != 100 || picture->PicScaleY() != 100) {
            const int32_t w = picture->SuggestedWidth >= 1 ? picture->SuggestedWidth : g.Width();
            const int32_t h = picture->SuggestedHeight >= 1 ? picture->SuggestedHeight : g.Height();
            pictureItem->ImageWidth = ScaledSize(w, picture->PicScaleX());
            pictureItem->ImageHeight = ScaledSize(h, picture->PicScaleY());
        }
    }
    item->ParaNo = ChooseParaNo(position);
    if (hasLink && !link.ScreenTip.empty()) item->SetHint(link.ScreenTip);
    if (FStoreImagesFileNames) item->SetExtraStrProperty(TRVExtraItemStrProperty::rvespImageFileName, fileName);
    item->BeforeLoading(TRVLoadFormat::rvlfRTF);
    InsertImportedItem(std::move(item), std::move(name), position);
    inserted = true;
}

void TRVRTFReaderProperties::ImportPicture(StringView location, std::unique_ptr<TGraphic>& graphic, bool& invalid) {
    graphic = FCurrentRVData->ImportPicture(location, 0, 0, invalid);
}

void TRVRTFReaderProperties::HeaderFooter(TRVRTFHeaderFooterType hfType, bool starting, bool& supported) {
    supported = false;
    const TRVRTFSectionProperties& sect = FReader->RTFState().SectProps();
    if (starting) {
        const bool header = hfType == TRVRTFHeaderFooterType::rtf_hf_Header;
        TCustomRVData* doc = header ? FHeaderRVData : FFooterRVData;
        // A header or footer is entered only from the main text. In other cases supported stays
        // false and FHFType is left alone.
        if (doc && FCurrentRVData == FRVData) {
            FCurrentRVData = doc;
            doc->Clear();
            supported = true;
            FHFType = hfType;
        }
        // 127/7200 is 25.4/1440, twips to millimetres: 720 twips are 12.7 mm, stored as 13. This
        // is recorded even when the group's text is not read.
        const int32_t mm = static_cast<int32_t>(RoundHalfEven((header ? sect.HeaderYTw : sect.FooterYTw) * 127.0 / 7200.0));
        (header ? FHeaderYMM : FFooterYMM) = mm;
    } else if (FHFType != TRVRTFHeaderFooterType::rtf_hf_MainText) {
        // Adjacent items are joined while FCurrentRVData still points to the header or footer,
        // before the main text takes over again.
        FCurrentRVData->MassSimpleConcateAll();
        FCurrentRVData = FRVData;
        FHFType = TRVRTFHeaderFooterType::rtf_hf_MainText;
    }
}

} // namespace brimlow
