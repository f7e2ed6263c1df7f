// Pictures (\pict) and embedded objects (\object) of the RTF reader: collecting their data, turning it
// into a graphic and reporting it.
#include <algorithm>

#include "platform/core/MathUtil.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicRegistry.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PngImage.h"
#include "richtext/formats/RVRTF.h"
#include "richtext/formats/RVRTFPictureData.h"

namespace brimlow {

void RVRTFNotifyGraphic(TGraphic& graphic);

namespace {

using EC = TRVRTFErrorCode;
constexpr size_t kHexBlock = 65536;

// Answers -1 for a character that is no hexadecimal digit; ReadPictureHex then decides whether to
// skip it or stop.
int HexNibble(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int32_t ClampPictureSize(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, TRVRTFPicture::kMaxPictureSize)); }

// Owns the graphic while it loads, so when the load throws the half-filled object is destroyed and
// the caller's pointer stays empty.
std::unique_ptr<TGraphic> LoadBytes(std::unique_ptr<TGraphic> graphic, std::string_view bytes) {
    graphic->LoadFromBytes(bytes);
    return graphic;
}

// The graphic of a picture group, and its suggested size; none for data the picture classes refuse or
// types that have no class.
std::unique_ptr<TGraphic> MakeGraphic(TRVRTFPicture& pic, int32_t pixelsPerInch, bool extractBitmaps) {
    const std::string_view data = pic.FData.View();
    std::unique_ptr<TGraphic> graphic;
    try {
        switch (pic.FType) {
        case TRVRTFPictureType::rtf_pict_EMF:
            if (data.empty()) break;
            // Extraction is tried first; when the metafile does more than draw one bitmap, the
            // whole metafile is loaded instead.
            if (extractBitmaps)
                if (auto bmp = RVExtractEmfBitmap(data)) {
                    graphic = LoadBytes(std::make_unique<TBitmap>(), *bmp);
                    break;
                }
            graphic = LoadBytes(std::make_unique<TMetafile>(), data);
            break;
        case TRVRTFPictureType::rtf_pict_PNG:
            if (!data.empty()) graphic = LoadBytes(std::make_unique<TPngImage>(), data);
            break;
        case TRVRTFPictureType::rtf_pict_JPEG:
            if (!data.empty()) graphic = LoadBytes(std::make_unique<TJPEGImage>(), data);
            break;
        case TRVRTFPictureType::rtf_pict_WMF: {
            if (pic.FPicW > 0 && pic.FPicH > 0) {
                // In mode 1 the size is taken as pixels. In the other modes it is in hundredths of
                // a millimetre, 2540 to the inch: 5080 at 96 pixels per inch gives 192.
                if (pic.FMetafileMapMode == 1) {
                    pic.SuggestedWidth = ClampPictureSize(pic.FPicW);
                    pic.SuggestedHeight = ClampPictureSize(pic.FPicH);
                } else {
                    pic.SuggestedWidth = ClampPictureSize(RoundHalfEven(pic.FPicW / 2540.0 * pixelsPerInch));
                    pic.SuggestedHeight = ClampPictureSize(RoundHalfEven(pic.FPicH / 2540.0 * pixelsPerInch));
                }
            }
            if (data.empty()) break;
            // The box must use the same unit as FPicW and FPicH, so the resolution follows the
            // same mode test as above.
            const int32_t unitsPerInch = pic.FMetafileMapMode == 1 ? 96 : 2540;
            const std::string placeable = RVPlaceableWmf(data, pic.FPicW, pic.FPicH, unitsPerInch);
            if (extractBitmaps)
                if (auto bmp = RVExtractWmfBitmap(placeable)) {
                    graphic = LoadBytes(std::make_unique<TBitmap>(), *bmp);
                    break;
                }
            graphic = LoadBytes(std::make_unique<TMetafile>(), placeable);
            break;
        }
        case TRVRTFPictureType::rtf_pict_DIB:
            // The first 14 bytes are the gap that the PicType keyword leaves by moving the write
            // position; the DIB starts behind them.
            if (data.size() > 14)
                if (auto bmp = RVBmpFromPackedDib(data.substr(14))) graphic = LoadBytes(std::make_unique<TBitmap>(), *bmp);
            break;
        case TRVRTFPictureType::rtf_pict_DDB:
            if (auto bmp = RVBmpFromDdb(data, pic.FPicW, pic.FPicH, pic.FWBMWidthBytes, pic.FWBMBitsPixel, pic.FWBMPlanes))
                graphic = LoadBytes(std::make_unique<TBitmap>(), *bmp);
            break;
        default:
            break;
        }
    } catch (const Exception&) {
        graphic.reset(); // data the picture class refuses: reported without a graphic
    }
    // Goal sizes, when both are given, replace the sizes found above, even if no graphic was made.
    // At 1440 twips to the inch, 2880 twips at 96 pixels per inch give 192.
    if (pic.FPicWGoalTw != 0 && pic.FPicHGoalTw != 0) {
        pic.SuggestedWidth = ClampPictureSize(RoundHalfEven(double(pic.FPicWGoalTw) * pixelsPerInch / 1440.0));
        pic.SuggestedHeight = ClampPictureSize(RoundHalfEven(double(pic.FPicHGoalTw) * pixelsPerInch / 1440.0));
    }
    return graphic;
}

} // namespace

// Refuses a picture inside one that is still open. Without a handler no FPicture is made, and the
// picture's property keywords are then ignored.
TRVRTFErrorCode TRVRTFReader::StartPicture() {
    if (FPicture) return EC::rtf_ec_InvalidPicture;
    if (OnNewPicture) {
        FPicture = std::make_unique<TRVRTFPicture>();
        // Must be read before rds is overwritten below, or the enclosing destination would be
        // lost.
        FPicture->FShpPict = FState.rds == TRTFrds::rdsShpPict;
    }
    FState.rds = TRTFrds::rdsPict;
    FPicHexStrt = true;
    return EC::rtf_ec_OK;
}

// Hexadecimal picture data in one pass over the input buffer, gathered in blocks. A backslash or a
// brace ends the run and goes back to the main loop; white space and any other character are skipped.
TRVRTFErrorCode TRVRTFReader::ReadPictureHex(uint8_t first) {
    // FPicture must exist here, since the blocks are written to it unchecked. Collecting decoded
    // bytes first saves a stream write per byte.
    std::string block;
    block.reserve(kHexBlock);
    auto take = [&](uint8_t c) -> bool {
        const int v = HexNibble(c);
        if (v < 0) return c != '\\' && c != '{' && c != '}';
        // The high digit and the flag are members, so a byte may be split between two calls: a 4
        // that ends one run and a D that starts the next still give 0x4D.
        if (FPicHexStrt) {
            FPicHexVal = static_cast<uint8_t>(v << 4);
        } else {
            block.push_back(static_cast<char>(FPicHexVal | v));
            if (block.size() == kHexBlock) {
                FPicture->FData.Write(block.data(), static_cast<int64_t>(block.size()));
                block.clear();
            }
        }
        FPicHexStrt = !FPicHexStrt;
        return true;
    };
    if (take(first)) {
        for (;;) {
            // Still being empty after a refill means the end of the input, which ends the run
            // without an error here.
            if (FInputIndex >= FInputLength) {
                RefillBuffer();
                if (FInputIndex >= FInputLength) break;
            }
            const uint8_t c = static_cast<uint8_t>(FInput[FInputIndex]);
            // The index moves only after a character is taken, so the one that stops the run is
            // left in the buffer.
            if (!take(c)) break; // read again by the main loop
            ++FInputIndex;
        }
    }
    if (!block.empty()) FPicture->FData.Write(block.data(), static_cast<int64_t>(block.size()));
    return EC::rtf_ec_OK;
}

// Picture may be null. Paragraph properties and table levels are settled before the handler runs,
// so that it finds the right place for the picture; inserted is cleared first and is therefore
// valid on each early return.
TRVRTFErrorCode TRVRTFReader::ReportPicture(TRVRTFPicture* picture, std::unique_ptr<TGraphic>& graphic,
                                            StringView fileName, bool& inserted) {
    inserted = false;
    if (!OnNewPicture) return EC::rtf_ec_OK;
    FinalizePara();
    EC ec = CheckTableNesting(true);
    if (ec != EC::rtf_ec_OK) return ec;
    // Reading the data in left the position at its end; the handler gets it rewound.
    if (picture) picture->FData.SetPosition(0);
    ec = CallHandler([&] { OnNewPicture(picture, graphic, FPosition, fileName, inserted); });
    if (ec != EC::rtf_ec_OK) return ec;
    if (picture && picture->FShpPict) FShpPictInserted = inserted;
    if (inserted) FPosition = TRVRTFPosition::rtf_ts_ContinuePara;
    return EC::rtf_ec_OK;
}

TRVRTFErrorCode TRVRTFReader::ReportInvalidFieldPicture() {
    FinalizePara();
    RVRTFNotifyGraphic(*FInvalidFieldPicture);
    bool inserted = false;
    const EC ec = CallHandler([&] { OnNewPicture(nullptr, FInvalidFieldPicture, FPosition, String(), inserted); });
    if (ec != EC::rtf_ec_OK) return ec;
    if (!inserted) FInvalidFieldPicture.reset();
    FPosition = TRVRTFPosition::rtf_ts_ContinuePara;
    return EC::rtf_ec_OK;
}

TRVRTFErrorCode TRVRTFReader::EndPicture() {
    // Pending text goes out first so that it stays in front of the picture.
    EC ec = FlushRTFText(-1, true, true);
    if (ec != EC::rtf_ec_OK) return ec;
    bool inserted = false;
    if (FFieldPictureIncluded) {
        // the field's linked picture stands for it already
    } else if (!FPicture) {
        // StartPicture makes no picture when there is no handler, so a missing one is an error
        // only if a handler is set.
        if (OnNewPicture) return EC::rtf_ec_InvalidPicture;
    } else {
        std::unique_ptr<TGraphic> graphic = MakeGraphic(*FPicture, PixelsPerInch, ExtractMetafileBitmaps);
        if (graphic) RVRTFNotifyGraphic(*graphic);
        ec = ReportPicture(FPicture.get(), graphic, String(), inserted);
        if (ec != EC::rtf_ec_OK) return ec;
    }
    // Reached with inserted false when the handler declined the picture and also when the field
    // branch above skipped the report.
    if (!inserted && OnNewPicture && FInvalidFieldPicture) {
        ec = ReportInvalidFieldPicture();
        if (ec != EC::rtf_ec_OK) return ec;
    }
    // StartPicture refuses to begin while FPicture is set, so it has to be released here.
    FPicture.reset();
    FInvalidFieldPicture.reset();
    return EC::rtf_ec_OK;
}

// Runs at the end of the object's data, while the object group is still open; FObject itself is
// released when that group closes. The position becomes a continued paragraph whether or not the
// handler inserted the object.
TRVRTFErrorCode TRVRTFReader::EndObjectData() {
    EC ec = FlushRTFText(-1, true, true);
    if (ec != EC::rtf_ec_OK) return ec;
    if (OnNewObject && FObject) {
        FinalizePara();
        FObject->FData.SetPosition(0);
        bool inserted = false;
        ec = CallHandler([&] { OnNewObject(*FObject, FPosition, inserted); });
        if (ec != EC::rtf_ec_OK) return ec;
        FObjectInserted = inserted;
        FPosition = TRVRTFPosition::rtf_ts_ContinuePara;
    }
    return EC::rtf_ec_OK;
}

} // namespace brimlow
