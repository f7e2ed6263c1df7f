/*
 * Measures, copies and stores inline images taken from a host's image list, and adds a second
 * image and a jump for the hotspot variant. Size follows from the list and the spacing, so nothing
 * is cached when the list changes. On saving, the header tail carries the list's Tag and the image
 * index, followed by the name line and the extra-property lines. On reading, the header tail comes
 * first: it finds the list by tag and checks the index against it, and ReadRVFLine then takes the
 * remaining lines one at a time. The hotspot methods call the bullet ones first and append their
 * own index to the tail.
 */
#include "richtext/model/RVBulletItem.h"

#include <string>

#include "platform/graphics/ImageList.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/CRVFData.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVStyleDisplay.h"

namespace brimlow {

namespace {

// The empty test has to stand first, because p[0] on an empty view is undefined.
bool AtLineEnd(std::string_view p) { return p.empty() || p[0] == '\0' || p[0] == '\r' || p[0] == '\n'; }

} // namespace

TRVBulletItemInfo::TRVBulletItemInfo(TRVItemHost* rvData) : TRVRectItemInfo(rvData) { StyleNo = rvsnBullet; }

TRVBulletItemInfo::TRVBulletItemInfo(TRVItemHost* rvData, int imageIndex, TCustomImageList* imageList,
                                     TRVVAlign vAlign)
    : TRVBulletItemInfo(rvData) {
    ImageList = imageList;
    ImageIndex = imageIndex;
    VAlign = vAlign;
}

int TRVBulletItemInfo::GetActualImageIndex(bool) const { return ImageIndex; }
int TRVBulletItemInfo::GetImageWidth(const TRVStyle*) const { return ImageList ? ImageList->Width : 0; }
int TRVBulletItemInfo::GetImageHeight(const TRVStyle*) const { return ImageList ? ImageList->Height : 0; }
// Spacing counts on both sides: a 16-pixel image with Spacing 2 gives 16 + 2 * 2 = 20. Without a
// list only the 4 pixels of spacing remain.
int TRVBulletItemInfo::Width() const { return GetImageWidth(nullptr) + 2 * Spacing; }
int TRVBulletItemInfo::Height() const { return GetImageHeight(nullptr) + 2 * Spacing; }

int TRVBulletItemInfo::GetMinWidth(const TRVScreenAndDevice* sad, TCanvas*, const TCustomRVData*) const {
    return RV_XToDevice(Width(), sad);
}

void TRVBulletItemInfo::OnDocWidthChange(double, TRVDrawLineInfo& dli, bool, TCanvas&, TCustomRVData&,
                                         const TRVScreenAndDevice* sad, double& hShift, double& desc, bool, bool,
                                         bool) {
    // The same conversion as in GetMinWidth, so the laid-out width and the minimum width agree at
    // device resolution.
    dli.Width = RV_XToDevice(Width(), sad);
    dli.Height = RV_YToDevice(Height(), sad);
    hShift = 0;
    desc = 0; // the image stands on the baseline
}

void TRVBulletItemInfo::Assign(const TCustomRVItemInfo& source) {
    // A hotspot also passes this cast, so a bullet can take its list and index from one. Sources
    // of other classes supply only what the base class copies.
    if (const auto* s = dynamic_cast<const TRVBulletItemInfo*>(&source)) {
        ImageList = s->ImageList;
        ImageIndex = s->ImageIndex;
        NoHTMLImageSize = s->NoHTMLImageSize;
    }
    TRVRectItemInfo::Assign(source);
}

bool TRVBulletItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    if (prop == TRVItemBoolProperty::rvbpValid) return ImageList != nullptr;
    return TRVRectItemInfo::GetBoolValue(prop);
}

bool TRVBulletItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    if (prop == TRVItemBoolPropertyEx::rvbpDisplayActiveState) return true;
    return TRVRectItemInfo::GetBoolValueEx(prop, rvStyle);
}

bool TRVBulletItemInfo::GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const {
    if (prop != TRVExtraItemProperty::rvepNoHTMLImageSize) return TRVRectItemInfo::GetExtraIntProperty(prop, value);
    value = NoHTMLImageSize ? 1 : 0;
    return true;
}

bool TRVBulletItemInfo::SetExtraIntProperty(TRVExtraItemProperty prop, int value) {
    if (prop != TRVExtraItemProperty::rvepNoHTMLImageSize) return TRVRectItemInfo::SetExtraIntProperty(prop, value);
    NoHTMLImageSize = value != 0;
    return true;
}

bool TRVBulletItemInfo::GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const {
    if (prop != TRVExtraItemStrProperty::rvespAlt) return TRVRectItemInfo::GetExtraStrProperty(prop, value);
    value = Alt;
    return true;
}

bool TRVBulletItemInfo::SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value) {
    if (prop != TRVExtraItemStrProperty::rvespAlt) return TRVRectItemInfo::SetExtraStrProperty(prop, value);
    Alt = String(value);
    return true;
}

int TRVBulletItemInfo::GetRVFExtraLineCount() const {
    // These conditions must match those in SaveRVFExtraLines, since the header announces this
    // count. With NoHTMLImageSize set and a non-empty Alt, two lines are added to the base count.
    return TRVRectItemInfo::GetRVFExtraLineCount() + (NoHTMLImageSize ? 1 : 0) + (Alt.empty() ? 0 : 1);
}

void TRVBulletItemInfo::SaveRVFExtraLines(TStream& stream) const {
    TRVRectItemInfo::SaveRVFExtraLines(stream);
    if (NoHTMLImageSize) WriteRVFExtraIntLine(stream, TRVExtraItemProperty::rvepNoHTMLImageSize, 1);
    if (!Alt.empty()) WriteRVFExtraStrLine(stream, TRVExtraItemStrProperty::rvespAlt, Alt);
}

AnsiString TRVBulletItemInfo::MakeRVFHeaderTail(const TRVItemHost&) const {
    // A missing list is written as tag 0. A list with Tag 3 and image 5 gives "3 5".
    return std::to_string(ImageList ? ImageList->Tag : 0) + " " + std::to_string(ImageIndex);
}

bool TRVBulletItemInfo::CheckImageIndex(int32_t& index, const TCustomImageList* list, TRVFRecordState& state) {
    // With a list of 4 images, indexes 0 to 3 pass unchanged. Index 4 records the warning and then
    // either becomes 0 or fails the read, depending on the option. With no list there is no count
    // to compare with, so the index is kept as read.
    if (!list || (index >= 0 && index < list->Count())) return true;
    state.RVData.AddRVFWarning(TRVFWarning::rvfwConvLargeImageIdx);
    if (!state.RVData.GetRVFOptions().Contains(TRVFOption::rvfoConvLargeImageIdxToZero)) return false;
    index = 0;
    return true;
}

bool TRVBulletItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    int32_t listTag = 0;
    if (!ReadRVFInteger(p, listTag) || !ReadRVFInteger(p, ImageIndex)) return false;
    // The list has to be looked up before the check, which needs its image count.
    ImageList = state.RVData.RVFImageListNeeded(listTag);
    return CheckImageIndex(ImageIndex, ImageList, state);
}

bool TRVBulletItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    if (state.LineNo == 0) {
        state.Name.assign(s);
        ItemText.assign(s);
    } else {
        ReadRVFExtraLine(*this, s, state.UTF8Strings);
    }
    return true;
}

void TRVBulletItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString& name,
                                TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    // The extra 1 stands for the name line, which is written before the property lines.
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount() + 1, paraNo, GetRVFItemOptions(ItemOptions, forceSameAsPrev),
                   0, MakeRVFHeaderTail(rvData), forceSameAsPrev);
    WriteRVFLine(stream, MakeRVFNameLine(name));
    SaveRVFExtraLines(stream);
}

// --- TRVHotspotItemInfo ---

TRVHotspotItemInfo::TRVHotspotItemInfo(TRVItemHost* rvData) : TRVBulletItemInfo(rvData) { StyleNo = rvsnHotspot; }

TRVHotspotItemInfo::TRVHotspotItemInfo(TRVItemHost* rvData, int imageIndex, int hotImageIndex,
                                       TCustomImageList* imageList, TRVVAlign vAlign)
    : TRVBulletItemInfo(rvData, imageIndex, imageList, vAlign) {
    // The bullet constructor has already set StyleNo to rvsnBullet, so it has to be replaced after
    // that constructor has run.
    StyleNo = rvsnHotspot;
    HotImageIndex = hotImageIndex;
}

int TRVHotspotItemInfo::GetActualImageIndex(bool hot) const { return hot ? HotImageIndex : ImageIndex; }

void TRVHotspotItemInfo::Assign(const TCustomRVItemInfo& source) {
    // Assigning from a plain bullet leaves HotImageIndex as it was, while the base call still
    // copies the list and ImageIndex.
    if (const auto* s = dynamic_cast<const TRVHotspotItemInfo*>(&source)) HotImageIndex = s->HotImageIndex;
    TRVBulletItemInfo::Assign(source);
}

bool TRVHotspotItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpJump:
    case TRVItemBoolPropertyEx::rvbpAllowsFocus:
    case TRVItemBoolPropertyEx::rvbpXORFocus: return true;
    // The look changes under the mouse only if the two indexes differ: 2 and 3 give true, 2 and 2
    // give false.
    case TRVItemBoolPropertyEx::rvbpHotColdJump: return ImageIndex != HotImageIndex;
    default: return TRVBulletItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

// JumpID is relative to the document's first jump number: with FirstJumpNo 100 and JumpID 3, jump
// 103 fires.
void TRVHotspotItemInfo::Execute(TRVItemHost& rvData) { rvData.DoJump(rvData.FirstJumpNo() + JumpID); }

AnsiString TRVHotspotItemInfo::MakeRVFHeaderTail(const TRVItemHost& rvData) const {
    return TRVBulletItemInfo::MakeRVFHeaderTail(rvData) + " " + std::to_string(HotImageIndex);
}

bool TRVHotspotItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    if (!TRVBulletItemInfo::ReadRVFHeaderTail(p, state)) return false;
    if (AtLineEnd(p)) {
        // ImageIndex has already passed the bullet's check, and may have been set to 0 there, so
        // the copy needs no check of its own.
        HotImageIndex = ImageIndex;
        return true;
    }
    if (!ReadRVFInteger(p, HotImageIndex)) return false;
    // The base reader has set ImageList by now, so the hot index is held to the same list and the
    // same rule as ImageIndex.
    return CheckImageIndex(HotImageIndex, ImageList, state);
}

} // namespace brimlow
