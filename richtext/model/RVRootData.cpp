#include "richtext/model/RVRootData.h"

#include "platform/graphics/Graphic.h"

namespace brimlow {

const String TRVRootData::kDefaultDelimiters = u" .;,:(){}\"/\\<>!?[]\u2018\u2019\u201C\u201D-+*=";

TRVRootData::TRVRootData(TRVStyle* style) : FStyle(style) {}

TRVRootData::~TRVRootData() {
    // Items leave the numbered lists while this document still answers for them.
    TRVRootData::Clear();
}

String TRVRootData::GetURL(int) { return {}; }

TRVSeqList* TRVRootData::GetSeqList(bool allowCreate) {
    if (!FSeqList && allowCreate) FSeqList = std::make_unique<TRVSeqList>();
    return FSeqList.get();
}

TRVMarkerList* TRVRootData::GetMarkers(bool allowCreate) {
    if (!FMarkers && allowCreate) FMarkers = std::make_unique<TRVMarkerList>();
    return FMarkers.get();
}

TRVDocParameters* TRVRootData::GetDocParameters(bool allowCreate) {
    if (!FDocParameters && allowCreate) FDocParameters = std::make_unique<TRVDocParameters>();
    return FDocParameters.get();
}

std::unique_ptr<TGraphic> TRVRootData::RVFPictureNeeded(StringView itemName, const TRVTag& itemTag) {
    return OnRVFPictureNeeded ? OnRVFPictureNeeded(itemName, itemTag) : nullptr;
}

TCustomImageList* TRVRootData::RVFImageListNeeded(int imageListTag) {
    return OnRVFImageListNeeded ? OnRVFImageListNeeded(imageListTag) : nullptr;
}

} // namespace brimlow
