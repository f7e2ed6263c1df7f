/*
 * Holds a picture with its display size and texts, answers property queries about it, and writes
 * and reads it as an RVF record. Saving announces the number of lines in the header before writing
 * them, so the counting and writing methods must stay in step. Reading takes the record one line
 * at a time and picks the meaning of a line from its number and the read type. A picture that
 * fails to save or load is replaced by the invalid picture, so the record keeps its shape. The
 * animator belongs to the item and is dropped, moved or refreshed as the item changes place.
 */
#include "richtext/model/RVGraphicItem.h"

#include "platform/core/CodePage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicRegistry.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVPicture.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// Null both for no picture and for a graphic of another class, so callers need only one test.
const TBitmap* AsBitmap(const TGraphic* g) { return dynamic_cast<const TBitmap*>(g); }

} // namespace

// The style sheet's picture is cloned because the caller owns the result and the style sheet keeps
// its own. Without a style sheet, or when its invalid picture is empty, a newly created graphic is
// returned.
std::unique_ptr<TGraphic> RVInvalidPictureCopy(const TRVStyle* rvStyle) {
    if (rvStyle)
        if (const TGraphic* g = rvStyle->InvalidPicture().Graphic()) return g->Clone();
    return RVCreateBadPictureGraphic();
}

// --- TRVGraphicItemInfo ---

TRVGraphicItemInfo::TRVGraphicItemInfo(TRVItemHost* rvData) : TRVRectItemInfo(rvData) { StyleNo = rvsnPicture; }

// Takes ownership of image, which may be null; the size methods then report 0 unless an explicit
// size is set.
TRVGraphicItemInfo::TRVGraphicItemInfo(TRVItemHost* rvData, std::unique_ptr<TGraphic> image, TRVVAlign vAlign)
    : TRVGraphicItemInfo(rvData) {
    Image = std::move(image);
    VAlign = vAlign;
}

TRVGraphicItemInfo::~TRVGraphicItemInfo() = default;

// An explicit ImageWidth of 1 or more wins; 0 or less means the picture's own width. A 40 pixel
// picture gives 40 with ImageWidth 0 and 200 with ImageWidth 200.
int TRVGraphicItemInfo::GetImageWidth(const TRVStyle*) const {
    if (ImageWidth >= 1) return ImageWidth;
    return Image ? Image->Width() : 0;
}

int TRVGraphicItemInfo::GetImageHeight(const TRVStyle*) const {
    if (ImageHeight >= 1) return ImageHeight;
    return Image ? Image->Height() : 0;
}

// Spacing counts on both sides: an image width of 40 with Spacing 3 gives 46.
int TRVGraphicItemInfo::Width() const { return GetImageWidth(nullptr) + 2 * Spacing; }

int TRVGraphicItemInfo::Height() const { return GetImageHeight(nullptr) + 2 * Spacing; }

// The self test keeps the picture from being cloned onto itself. Both pictures are deep copies, so
// the two items can change independently; the animator is not copied. A source that is not a
// graphic item still passes its common part through the base call.
void TRVGraphicItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVGraphicItemInfo*>(&source); s && s != this) {
        Alt = s->Alt;
        FResizable = s->FResizable;
        ImageFileName = s->ImageFileName;
        ImageWidth = s->ImageWidth;
        ImageHeight = s->ImageHeight;
        NoHTMLImageSize = s->NoHTMLImageSize;
        Image = s->Image ? s->Image->Clone() : nullptr;
        ImageCopy = s->ImageCopy ? s->ImageCopy->Clone() : nullptr;
    }
    TRVRectItemInfo::Assign(source);
}

bool TRVGraphicItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    switch (prop) {
    case TRVItemBoolProperty::rvbpValid: return Image != nullptr;
    case TRVItemBoolProperty::rvbpDrawingChangesFont: return true;
    case TRVItemBoolProperty::rvbpResizable:
        // Icons refuse resizing whatever FResizable says, and so does an item without a picture.
        return Image && !dynamic_cast<const TIcon*>(Image.get()) && FResizable;
    case TRVItemBoolProperty::rvbpResizeHandlesOutside: return FAnimator != nullptr;
    default: return TRVRectItemInfo::GetBoolValue(prop);
    }
}

bool TRVGraphicItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpDisplayActiveState: return true;
    // The cast of a null picture is null too, so an item without a picture answers true, like one
    // with a bitmap.
    case TRVItemBoolPropertyEx::rvbpPrintToBMP: return !dynamic_cast<const TMetafile*>(Image.get());
    default: return TRVRectItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

// The cached copy and the animator are released before the item goes to the undo list.
// MovingFromUndoList asks for an animator again; ImageCopy stays empty there.
void TRVGraphicItemInfo::MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) {
    ImageCopy.reset();
    FAnimator.reset();
    TRVRectItemInfo::MovingToUndoList(itemNo, rvData, containerUndoItem);
}

void TRVGraphicItemInfo::MovingFromUndoList(int itemNo, TRVItemHost& rvData) {
    TRVRectItemInfo::MovingFromUndoList(itemNo, rvData);
    UpdateAnimator(&rvData);
}

// Moves the animator from source, which is left without one. Nothing happens when this item
// already has an animator. The moved animator is first updated with its new item, then
// UpdateAnimator lets the host's factory decide on it or drops it.
void TRVGraphicItemInfo::TransferProperties(TCustomRVItemInfo& source, TRVItemHost* rvData) {
    auto* from = dynamic_cast<TRVGraphicItemInfo*>(&source);
    if (FAnimator || !from || from == this) return;
    FAnimator = std::move(from->FAnimator);
    if (FAnimator) FAnimator->Update(*this);
    UpdateAnimator(rvData);
}

// Keeps the animator only while there is a host with a factory and a picture to animate; a null
// rvData therefore clears it. Call it after Image or the host changes.
void TRVGraphicItemInfo::UpdateAnimator(TRVItemHost* rvData) {
    IRVAnimatorFactory* factory = rvData ? rvData->GetAnimatorFactory() : nullptr;
    if (factory && Image) factory->UpdateAnimator(*this, FAnimator);
    else FAnimator.reset();
}

// The transparency properties live in the bitmap itself, not in the item. For another graphic
// class or no picture they answer false and leave value untouched.
bool TRVGraphicItemInfo::GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const {
    const TBitmap* bitmap = AsBitmap(Image.get());
    switch (prop) {
    case TRVExtraItemProperty::rvepImageWidth: value = ImageWidth; return true;
    case TRVExtraItemProperty::rvepImageHeight: value = ImageHeight; return true;
    case TRVExtraItemProperty::rvepTransparent:
        if (!bitmap) return false;
        value = bitmap->Transparent() ? 1 : 0;
        return true;
    case TRVExtraItemProperty::rvepTransparentMode:
        if (!bitmap) return false;
        value = static_cast<int>(bitmap->TransparentMode());
        return true;
    case TRVExtraItemProperty::rvepTransparentColor:
        if (!bitmap) return false;
        value = bitmap->TransparentColor();
        return true;
    case TRVExtraItemProperty::rvepMinHeightOnPage: value = FMinHeightOnPage; return true;
    case TRVExtraItemProperty::rvepResizable: value = FResizable ? 1 : 0; return true;
    case TRVExtraItemProperty::rvepNoHTMLImageSize: value = NoHTMLImageSize ? 1 : 0; return true;
    case TRVExtraItemProperty::rvepAnimationInterval: value = Interval; return true;
    default: return TRVRectItemInfo::GetExtraIntProperty(prop, value);
    }
}

// Values are stored as given, without range checks. The transparency properties need a bitmap
// already in Image, so a record with picture data must create the graphic before its extra lines
// are applied.
bool TRVGraphicItemInfo::SetExtraIntProperty(TRVExtraItemProperty prop, int value) {
    auto* bitmap = dynamic_cast<TBitmap*>(Image.get());
    switch (prop) {
    case TRVExtraItemProperty::rvepImageWidth: ImageWidth = value; return true;
    case TRVExtraItemProperty::rvepImageHeight: ImageHeight = value; return true;
    case TRVExtraItemProperty::rvepTransparent:
        if (!bitmap) return false;
        bitmap->SetTransparent(value != 0);
        return true;
    case TRVExtraItemProperty::rvepTransparentMode:
        if (!bitmap) return false;
        // Only 1 selects tmFixed; other numbers fall back to tmAuto.
        bitmap->SetTransparentMode(value == 1 ? TTransparentMode::tmFixed : TTransparentMode::tmAuto);
        return true;
    case TRVExtraItemProperty::rvepTransparentColor:
        if (!bitmap) return false;
        bitmap->SetTransparentColor(value);
        return true;
    case TRVExtraItemProperty::rvepMinHeightOnPage: FMinHeightOnPage = value; return true;
    case TRVExtraItemProperty::rvepResizable: FResizable = value != 0; return true;
    case TRVExtraItemProperty::rvepNoHTMLImageSize: NoHTMLImageSize = value != 0; return true;
    case TRVExtraItemProperty::rvepAnimationInterval: Interval = value; return true;
    default: return TRVRectItemInfo::SetExtraIntProperty(prop, value);
    }
}

bool TRVGraphicItemInfo::GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const {
    switch (prop) {
    case TRVExtraItemStrProperty::rvespAlt: value = Alt; return true;
    case TRVExtraItemStrProperty::rvespImageFileName: value = ImageFileName; return true;
    default: return TRVRectItemInfo::GetExtraStrProperty(prop, value);
    }
}

bool TRVGraphicItemInfo::SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value) {
    switch (prop) {
    case TRVExtraItemStrProperty::rvespAlt: Alt.assign(value); return true;
    case TRVExtraItemStrProperty::rvespImageFileName: ImageFileName.assign(value); return true;
    default: return TRVRectItemInfo::SetExtraStrProperty(prop, value);
    }
}

// Must count exactly the lines that SaveRVFExtraLines writes, under the same conditions, because
// the number goes into the record header. Each true condition adds 1: ImageWidth 200, an Alt text
// and a bitmap transparent in fixed mode make 1 + 1 + 3 = 5 on top of the base count.
int TRVGraphicItemInfo::GetRVFExtraLineCount() const {
    int count = TRVRectItemInfo::GetRVFExtraLineCount();
    count += (!FResizable) + (ImageWidth > 0) + (ImageHeight > 0) + (FMinHeightOnPage > 0) + NoHTMLImageSize +
             (Interval > 0) + !ImageFileName.empty() + !Alt.empty();
    if (const TBitmap* bitmap = AsBitmap(Image.get()); bitmap && bitmap->Transparent())
        count += bitmap->TransparentMode() == TTransparentMode::tmFixed ? 3 : 2;
    return count;
}

// A new line here needs its twin in GetRVFExtraLineCount. Values that meet no condition are left
// out, and the item being read then keeps what it had.
void TRVGraphicItemInfo::SaveRVFExtraLines(TStream& stream) const {
    TRVRectItemInfo::SaveRVFExtraLines(stream);
    using P = TRVExtraItemProperty;
    if (!FResizable) WriteRVFExtraIntLine(stream, P::rvepResizable, 0);
    if (ImageWidth > 0) WriteRVFExtraIntLine(stream, P::rvepImageWidth, ImageWidth);
    if (ImageHeight > 0) WriteRVFExtraIntLine(stream, P::rvepImageHeight, ImageHeight);
    if (FMinHeightOnPage > 0) WriteRVFExtraIntLine(stream, P::rvepMinHeightOnPage, FMinHeightOnPage);
    if (NoHTMLImageSize) WriteRVFExtraIntLine(stream, P::rvepNoHTMLImageSize, 1);
    if (Interval > 0) WriteRVFExtraIntLine(stream, P::rvepAnimationInterval, Interval);
    if (const TBitmap* bitmap = AsBitmap(Image.get()); bitmap && bitmap->Transparent()) {
        WriteRVFExtraIntLine(stream, P::rvepTransparent, 1);
        WriteRVFExtraIntLine(stream, P::rvepTransparentMode, static_cast<int>(bitmap->TransparentMode()));
        // The colour is written only in fixed mode, which is the third line in the count.
        if (bitmap->TransparentMode() == TTransparentMode::tmFixed)
            WriteRVFExtraIntLine(stream, P::rvepTransparentColor, bitmap->TransparentColor());
    }
    if (!ImageFileName.empty()) WriteRVFExtraStrLine(stream, TRVExtraItemStrProperty::rvespImageFileName, ImageFileName);
    if (!Alt.empty()) WriteRVFExtraStrLine(stream, TRVExtraItemStrProperty::rvespAlt, Alt);
}

// Writes class name, extra lines and data, in the order ReadRVFLine expects after the name line.
// The extra lines describe this item's Image even when graphic is the invalid picture, so the line
// count already in the header still holds.
void TRVGraphicItemInfo::WritePictureLines(TStream& stream, const TGraphic* graphic, bool binary) const {
    // SaveRVF catches this, so an item without a picture is saved with the invalid picture.
    if (!graphic) throw EInvalidGraphic("No picture");
    WriteRVFLine(stream, graphic->ClassName());
    SaveRVFExtraLines(stream);
    if (binary) WriteSizedPicture(stream, *graphic);
    else WriteRVFLine(stream, PictureToHexText(*graphic));
}

void TRVGraphicItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo,
                                 const TRVRawByteString& name, TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    const TRVFOptions options = rvData.GetRVFOptions();
    const bool body = options.Contains(TRVFOption::rvfoSavePicturesBody);
    const bool binary = options.Contains(TRVFOption::rvfoSaveBinary);
    // The same codes come back as ReadType in ReadRVFLine. Without the picture body the binary
    // option has no effect.
    const int readMode = body ? (binary ? 2 : 0) : 1;
    // With the body the fixed lines are name, class name and data; without it only the name. Five
    // extra lines give 8 or 6.
    const int lineCount = GetRVFExtraLineCount() + (body ? 3 : 1);
    WriteRVFHeader(stream, rvData, lineCount, paraNo, GetRVFItemOptions(ItemOptions, forceSameAsPrev), readMode,
                   MakeRVFHeaderTail(rvData), forceSameAsPrev);
    WriteRVFLine(stream, MakeRVFNameLine(name));
    if (!body) {
        SaveRVFExtraLines(stream);
        return;
    }
    // Taken after the header and the name line, so a failed attempt is rewound to here and those
    // two are kept.
    const int64_t start = stream.Position();
    try {
        WritePictureLines(stream, Image.get(), binary);
    } catch (const Exception&) {
        // The picture could not write itself: the record carries the invalid picture in its place.
        if (stream.Position() == stream.Size()) stream.SetSize(start);
        // Truncation happens only when the failed write ended at the end of the stream; otherwise
        // the data lying beyond it is kept. An exception from the second attempt leaves this
        // method.
        stream.SetPosition(start);
        const std::unique_ptr<TGraphic> invalid = RVInvalidPictureCopy(rvData.GetRVStyle());
        WritePictureLines(stream, invalid.get(), binary);
    }
}

// Image must not be null, as the data is loaded into it. False rejects the record; a picture that
// cannot read its bytes is not a rejection but becomes the invalid picture, with a warning.
bool TRVGraphicItemInfo::LoadPictureData(std::string_view s, TRVItemHost& rvData, bool binary) {
    AnsiString bytes;
    if (binary) {
        bytes.assign(s);
    } else {
        // Hexadecimal text that is not well-formed fails the record before the picture sees it.
        if (s.size() % 2 != 0) return false;
        // Two digits make a byte, so 8 characters must yield 4 bytes; any other length means the
        // text could not be fully converted.
        bytes = HexTextToString(s);
        if (bytes.size() != s.size() / 2) return false;
    }
    try {
        BinaryStringToPicture(bytes, *Image);
    } catch (const Exception&) {
        // The replacement may be of another graphic class than the one the record named.
        Image = RVInvalidPictureCopy(rvData.GetRVStyle());
        rvData.AddRVFWarning(TRVFWarning::rvfwInvalidPicture);
        return true;
    }
    // A metafile that is not enhanced and has no resolution gets 1440; a value it already has is
    // kept.
    if (auto* metafile = dynamic_cast<TMetafile*>(Image.get()); metafile && !metafile->Enhanced() && metafile->Inch() == 0)
        metafile->SetInch(1440);
    return true;
}

bool TRVGraphicItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    // ReadType: 1 by reference, 2 binary data block, 0 hexadecimal data.
    TRVItemHost& rvData = state.RVData;
    const int lineNo = state.LineNo;
    if (state.ReadType == 1) {
        if (lineNo == 0) {
            state.Name.assign(s);
            ItemText.assign(s);
            // The host supplies the picture for the name and may have none, in which case Image
            // stays null.
            Image = rvData.RVFPictureNeeded(AnsiToString(s), Tag);
        } else {
            // A file name among the extra lines gives a second chance to find the picture.
            // Comparing with the previous name keeps the following extra lines from repeating a
            // request that already failed.
            const String before = ImageFileName;
            ReadRVFExtraLine(*this, s, state.UTF8Strings);
            if (!Image && !ImageFileName.empty() && ImageFileName != before)
                Image = rvData.RVFPictureNeeded(ImageFileName, Tag);
        }
        return true;
    }
    if (lineNo == 0) {
        state.Name.assign(s);
    } else if (lineNo == 1) {
        Image = CreateGraphicByClassName(s);
        if (!Image) {
            rvData.AddRVFWarning(TRVFWarning::rvfwUnknownPicFmt);
            // When unknown formats are ignored, reading goes on with a null Image and the data
            // line is skipped below.
            if (!rvData.GetRVFOptions().Contains(TRVFOption::rvfoIgnoreUnknownPicFmt)) return false;
        }
    } else if (lineNo == state.LineCount - 1) {
        if (Image && !LoadPictureData(s, rvData, state.ReadType == 2)) return false;
    } else {
        ReadRVFExtraLine(*this, s, state.UTF8Strings);
    }
    // The line before the last announces that binary data follows. The test stands outside the
    // chain above because with LineCount 3 the class name line is also the one before the data.
    if (state.ReadType == 2 && lineNo == state.LineCount - 2) state.ReadMode = TRVFReadMode::rmBeforeBinary;
    return true;
}

// --- TRVHotGraphicItemInfo ---

TRVHotGraphicItemInfo::TRVHotGraphicItemInfo(TRVItemHost* rvData, std::unique_ptr<TGraphic> image, TRVVAlign vAlign)
    : TRVGraphicItemInfo(rvData, std::move(image), vAlign) {
    // Replaces the rvsnPicture that the base constructor has set, so it has to come after it.
    StyleNo = rvsnHotPicture;
}

bool TRVHotGraphicItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpJump:
    case TRVItemBoolPropertyEx::rvbpAllowsFocus:
    case TRVItemBoolPropertyEx::rvbpXORFocus: return true;
    default: return TRVGraphicItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

// JumpID is relative to the host's first jump number: with 10 as the first, JumpID 2 triggers jump
// 12.
void TRVHotGraphicItemInfo::Execute(TRVItemHost& rvData) { rvData.DoJump(rvData.FirstJumpNo() + JumpID); }

} // namespace brimlow
