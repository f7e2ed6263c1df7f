/*
 * Gives the document root its own answers to requests made by the document tree. Most are passed
 * to a host callback when one is assigned and otherwise get a neutral result such as null, false
 * or an empty string. The numbered lists, document parameters and RTF reader settings are owned
 * here and built only when asked for, so callers of the list and parameter getters must expect
 * null unless they allow creation.
 */
#include "richtext/model/RVRootData.h"

#include "platform/graphics/Graphic.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVItem.h"

namespace brimlow {

const String TRVRootData::kDefaultDelimiters = u" .;,:(){}\"/\\<>!?[]\u2018\u2019\u201C\u201D-+*=";

TRVRootData::TRVRootData(TRVStyle* style) : FStyle(style) {}

TRVRootData::~TRVRootData() {
    // Items leave the numbered lists while this document still answers for them.
    TRVRootData::Clear();
}

String TRVRootData::GetURL(int) { return {}; }

TRVRTFReaderProperties* TRVRootData::GetRTFReadProperties() const {
    // The member is mutable so that this const getter can fill it; later calls return the same
    // object, keeping settings changed through the pointer.
    if (!FRTFReadProperties) FRTFReadProperties = std::make_unique<TRVRTFReaderProperties>();
    return FRTFReadProperties.get();
}

void TRVRootData::ReadHyperlink(StringView target, StringView, TRVLoadFormat, int& styleNo, TRVTag& itemTag,
                                TRVRawByteString&) {
    // Only these two styles have a hot counterpart here; any other style number passes through
    // unchanged.
    if (styleNo == rvsnPicture) styleNo = rvsnHotPicture;
    else if (styleNo == rvsnBullet) styleNo = rvsnHotspot;
    if (GetOptions().Contains(TRVOption::rvoTagsArePChars)) itemTag = TRVTag::FromString(target);
}

std::unique_ptr<TGraphic> TRVRootData::ImportPicture(StringView, int, int, bool& invalid) {
    // A null result with invalid false reports that no picture was supplied, without marking the
    // location as bad.
    invalid = false;
    return nullptr;
}

void TRVRootData::DoProgress(TRVLongOperation operation, TRVProgressStage stage, int percentDone) {
    if (OnProgress) OnProgress(operation, stage, percentDone);
}

TRVSeqList* TRVRootData::GetSeqList(bool allowCreate) {
    // An existing list is returned whatever allowCreate says; the flag matters only while there is
    // none. The pointer stays owned here and dangles after DestroySeqList.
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

std::unique_ptr<TControl> TRVRootData::RVFControlNeeded(StringView name, const TRVTag& itemTag) {
    return OnRVFControlNeeded ? OnRVFControlNeeded(name, itemTag) : nullptr;
}

void TRVRootData::WriteHyperlink(int id, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat, String& target,
                                 String& extras) {
    // The base fills target and extras first, so the host's handler sees the item's own values and
    // has the last word on both.
    TCustomRVData::WriteHyperlink(id, rvData, itemNo, saveFormat, target, extras);
    if (OnWriteHyperlink) OnWriteHyperlink(id, rvData, itemNo, saveFormat, target, extras);
}

bool TRVRootData::SaveItemToFile(StringView path, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat,
                                 bool unicode, TRVRawByteString& text) {
    // With no handler the result is false and text is left untouched.
    return OnSaveItemToFile && OnSaveItemToFile(path, rvData, itemNo, saveFormat, unicode, text);
}

String TRVRootData::SaveComponentToFile(StringView path, TControl* control, TRVSaveFormat saveFormat) {
    return OnSaveComponentToFile ? OnSaveComponentToFile(path, control, saveFormat) : String();
}

void TRVRootData::ControlAction(TRVControlAction action, int itemNo, TCustomRVItemInfo* item) {
    if (OnControlAction) OnControlAction(action, itemNo, item);
}

TCustomImageList* TRVRootData::RVFImageListNeeded(int imageListTag) {
    return OnRVFImageListNeeded ? OnRVFImageListNeeded(imageListTag) : nullptr;
}

} // namespace brimlow
