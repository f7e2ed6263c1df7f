// RTF picture groups: pictures, bullets and hotspots, and the picture and image-list levels of list
// markers.
//
//   bitmap      {\pict[\picscalexN\picscaleyN]\dibitmap0\wbmwidthbytesR\picwW\pichH\picwgoalW*15\pichgoalH*15 DIB}
//   EMF         {\pict...\emfblip\picwMMW\pichMMH\picwgoalTW\pichgoalTH EMF}
//   WMF         {\pict...\wmetafile8\picwMMW\pichMMH\picwgoalTW\pichgoalTH WMF records}
//   JPEG        {\pict...\jpegblip\picwW\pichH\picwgoalTW\pichgoalTH JPEG file}
//   converted   {\pict...\wmetafile1\picwW\pichH\picwgoalTW\pichgoalTH WMF records} or, under
//               rvrtfSaveEMFDefault, as EMF
// DIB is the bitmap file without its 14-byte file header, WMF records a placeable metafile without its
// 22-byte placeable header; MMW and MMH are 0.01 mm, TW and TH twips.
#include <cstdint>
#include <string>

#include "platform/core/MathUtil.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageList.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PictureConverter.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVListLevel.h"
#include "richtext/model/RVMarker.h"

namespace brimlow {

namespace {

constexpr size_t kBitmapFileHeader = 14;
constexpr size_t kPlaceableHeader = 22;

std::string Num(int64_t v) { return std::to_string(v); }

int64_t Twips(int64_t pixels, double twipsPerPixel) {
    return RoundHalfEven(static_cast<double>(pixels) * twipsPerPixel);
}

// The data bytes from skip on: hexadecimal text (two upper-case digits a byte, no line breaks) or, when
// binary, a \bin group (nothing when no bytes remain).
void WriteData(TStream& stream, std::string_view bytes, size_t skip, bool binary) {
    const std::string_view data = skip < bytes.size() ? bytes.substr(skip) : std::string_view();
    if (binary) {
        if (data.empty()) return;
        WriteRTF(stream, "{\\bin" + Num(static_cast<int64_t>(data.size())) + " ");
        WriteRTF(stream, data);
        WriteRTF(stream, "}");
        return;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(data.size() * 2);
    for (unsigned char c : data) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    WriteRTF(stream, hex);
}

void WriteBitmap(TStream& stream, const TBitmap& bitmap, bool binary) {
    // The row size in bytes, or the width for a bitmap of fewer than two rows.
    const int64_t rowBytes = bitmap.Height() < 2 ? bitmap.Width() : bitmap.RowBytes();
    WriteRTF(stream, "\\dibitmap0\\wbmwidthbytes" + Num(rowBytes) + "\\picw" + Num(bitmap.Width()) + "\\pich" +
                         Num(bitmap.Height()) + "\\picwgoal" + Num(int64_t(bitmap.Width()) * 15) + "\\pichgoal" +
                         Num(int64_t(bitmap.Height()) * 15) + " ");
    WriteData(stream, bitmap.Data(), kBitmapFileHeader, binary);
}

void WriteMetafile(TStream& stream, const TMetafile& metafile, double twipsPerPixel, bool binary) {
    const std::string sizes = "\\picw" + Num(metafile.MMWidth()) + "\\pich" + Num(metafile.MMHeight()) + "\\picwgoal" +
                              Num(Twips(metafile.Width(), twipsPerPixel)) + "\\pichgoal" +
                              Num(Twips(metafile.Height(), twipsPerPixel)) + " ";
    if (metafile.Enhanced()) {
        WriteRTF(stream, "\\emfblip" + sizes);
        WriteData(stream, metafile.Data(), 0, binary);
    } else {
        WriteRTF(stream, "\\wmetafile8" + sizes);
        WriteData(stream, metafile.Data(), kPlaceableHeader, binary);
    }
}

// A metafile made from the bitmap: enhanced as an EMF picture, else "\wmetafile1" with pixel sizes
// and the goal size in twips.
void WriteBitmapAsMetafile(TStream& stream, const TBitmap& bitmap, bool enhanced, double twipsPerPixel, bool binary) {
    const std::unique_ptr<TMetafile> metafile = TMetafile::FromBitmap(bitmap, enhanced);
    if (enhanced) {
        WriteMetafile(stream, *metafile, twipsPerPixel, binary);
        return;
    }
    // \picw and \pich count pixels here, which readers take for hundredths of a millimetre unless the
    // goal size in twips tells them the size to show.
    WriteRTF(stream, "\\wmetafile1\\picw" + Num(bitmap.Width()) + "\\pich" + Num(bitmap.Height()) + "\\picwgoal" +
                         Num(Twips(bitmap.Width(), twipsPerPixel)) + "\\pichgoal" + Num(Twips(bitmap.Height(), twipsPerPixel)) +
                         " ");
    WriteData(stream, metafile->Data(), kPlaceableHeader, binary);
}

// A picture drawn on white by the installed converter; none when it cannot be.
std::unique_ptr<TBitmap> DrawnOnWhite(const TGraphic& graphic) {
    TPictureConverter* converter = PictureConverter();
    if (!converter || graphic.Width() <= 0 || graphic.Height() <= 0) return nullptr;
    return converter->DrawOnBitmap(graphic, clWhite);
}

// A metafile of a bitmap cannot be wider or higher than 16-bit coordinates reach.
bool FitsMetafile(const TBitmap& bitmap) { return bitmap.Width() <= 32767 && bitmap.Height() <= 32767; }

// The enhanced metafile as a Windows metafile: its picture drawn on white and held in one StretchDIB
// record; none when the installed converter cannot draw it.
std::unique_ptr<TMetafile> WindowsMetafileCopy(const TMetafile& metafile) {
    const std::unique_ptr<TBitmap> drawn = DrawnOnWhite(metafile);
    if (!drawn || !FitsMetafile(*drawn)) return nullptr;
    return TMetafile::FromBitmap(*drawn, false);
}

} // namespace

bool WriteRTFPicture(TStream& stream, const TGraphic* graphic, int32_t reqWidth, TRVRTFOptions options,
                     int32_t reqHeight, double twipsPerPixel) {
    if (!graphic || graphic->Empty()) return true;
    const bool binary = options.Contains(TRVRTFOption::rvrtfSavePicturesBinary);
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic);
    const auto* metafile = dynamic_cast<const TMetafile*>(graphic);
    const bool jpeg = dynamic_cast<const TJPEGImage*>(graphic) && options.Contains(TRVRTFOption::rvrtfSaveJpegAsJpeg);
    // Any other picture needs drawing: without a converter that can, the picture is left out.
    std::unique_ptr<TBitmap> drawn;
    if (!bitmap && !metafile && !jpeg) {
        drawn = DrawnOnWhite(*graphic);
        if (!drawn) return false;
        if (!options.Contains(TRVRTFOption::rvrtfSaveBitmapDefault) && !FitsMetafile(*drawn)) return false;
    }
    WriteRTF(stream, "{\\pict");
    if (reqWidth > 0 && graphic->Width() > 0)
        WriteRTF(stream, "\\picscalex" + Num(RoundHalfEven(int64_t(reqWidth) * 100.0 / graphic->Width())));
    if (reqHeight > 0 && graphic->Height() > 0)
        WriteRTF(stream, "\\picscaley" + Num(RoundHalfEven(int64_t(reqHeight) * 100.0 / graphic->Height())));
    if (bitmap) {
        WriteBitmap(stream, *bitmap, binary);
    } else if (metafile) {
        // With rvrtfSaveEMFAsWMF an enhanced metafile is written as a Windows metafile copy; where no
        // copy can be drawn it keeps its own bytes.
        std::unique_ptr<TMetafile> copy;
        if (metafile->Enhanced() && options.Contains(TRVRTFOption::rvrtfSaveEMFAsWMF))
            copy = WindowsMetafileCopy(*metafile);
        WriteMetafile(stream, copy ? *copy : *metafile, twipsPerPixel, binary);
    } else if (jpeg) {
        WriteRTF(stream, "\\jpegblip\\picw" + Num(graphic->Width()) + "\\pich" + Num(graphic->Height()) + "\\picwgoal" +
                             Num(Twips(graphic->Width(), twipsPerPixel)) + "\\pichgoal" +
                             Num(Twips(graphic->Height(), twipsPerPixel)) + " ");
        WriteData(stream, graphic->Data(), 0, binary);
    } else if (options.Contains(TRVRTFOption::rvrtfSaveBitmapDefault)) {
        WriteBitmap(stream, *drawn, binary);
    } else {
        WriteBitmapAsMetafile(stream, *drawn, options.Contains(TRVRTFOption::rvrtfSaveEMFDefault), twipsPerPixel,
                              binary);
    }
    WriteRTF(stream, "}");
    return true;
}

bool WriteRTFImageListImage(TStream& stream, const TCustomImageList* imageList, int32_t imageIndex,
                            TRVRTFOptions options, double twipsPerPixel) {
    if (!imageList || imageIndex < 0 || imageIndex >= imageList->Count()) return true;
    const std::unique_ptr<TBitmap> image = imageList->GetBitmap(imageIndex);
    if (!image || image->Empty()) return true;
    const bool asBitmap = options.Contains(TRVRTFOption::rvrtfSaveBitmapDefault);
    if (!asBitmap && !FitsMetafile(*image)) return false;
    WriteRTF(stream, "{\\pict");
    if (asBitmap) WriteBitmap(stream, *image, false);
    else WriteBitmapAsMetafile(stream, *image, false, twipsPerPixel, false);
    WriteRTF(stream, "}");
    return true;
}

namespace {

// Tells the document's host about a picture that was left out.
void ReportLeftOut(TCustomRVData& rvData, const TGraphic* graphic) {
    if (graphic) rvData.PictureNotSaved(*graphic, TRVSaveFormat::rvsfRTF);
}

void WriteListImage(TStream& stream, const TCustomImageList* imageList, int32_t imageIndex, TCustomRVData& rvData,
                    double twipsPerPixel) {
    if (!WriteRTFImageListImage(stream, imageList, imageIndex, rvData.GetRTFOptions(), twipsPerPixel))
        ReportLeftOut(rvData, imageList->Image(imageIndex));
}

} // namespace

void TRVGraphicItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData& rvData, int, int, TRVRTFTables& tables) {
    if (!WriteRTFPicture(stream, Image.get(), ImageWidth, rvData.GetRTFOptions(), ImageHeight, tables.TwipsPerPixel))
        ReportLeftOut(rvData, Image.get());
}

void TRVBulletItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData& rvData, int, int, TRVRTFTables& tables) {
    WriteListImage(stream, ImageList, ImageIndex, rvData, tables.TwipsPerPixel);
}

// The picture of a picture or image-list level (list markers of those levels write no list reference).
void WriteRTFMarkerPicture(TStream& stream, const TRVMarkerItemInfo& marker, const TRVListLevel& level,
                           TCustomRVData& rvData, const TRVRTFTables& tables) {
    const TRVRTFOptions options = rvData.GetRTFOptions();
    switch (level.ListType()) {
    case TRVListType::rvlstPicture:
        if (level.HasPicture() && !WriteRTFPicture(stream, level.Picture().Graphic(), 0, options, 0, tables.TwipsPerPixel))
            ReportLeftOut(rvData, level.Picture().Graphic());
        break;
    case TRVListType::rvlstImageList:
        WriteListImage(stream, level.ImageList(), level.ImageIndex(), rvData, tables.TwipsPerPixel);
        break;
    case TRVListType::rvlstImageListCounter: {
        const int64_t index = int64_t(level.ImageIndex()) + marker.Counter - 1;
        if (index >= 0 && index <= INT32_MAX)
            WriteListImage(stream, level.ImageList(), static_cast<int32_t>(index), rvData, tables.TwipsPerPixel);
        break;
    }
    default: break;
    }
}

} // namespace brimlow
