// Turning the bytes of RTF picture groups into the picture classes of platform/graphics. Every function
// takes bytes from outside and checks each size and offset against what is there; anything malformed
// gives nothing (no exception).
//
// Layouts used (little-endian):
//   BITMAPINFOHEADER  0 size (40 and more, or 12 for the core header), 4 width, 8 height, 12 planes,
//                     14 bits per pixel, 16 compression, 20 image size, 32 colours used; then the colour
//                     masks (compression 3 with a 40-byte header: 12 bytes) and the colour table
//                     (4 bytes per entry; 3 for the core header); then the pixels.
//   BMP file          "BM", 4 file size, 4 reserved, 4 offset of the pixels, then the info header.
//   Placeable WMF     see platform/graphics/Metafile.h; the Windows metafile follows: an 18-byte header
//                     (type 1 or 2, header size 9 words) and records of a 32-bit size in words, a 16-bit
//                     function and its parameters.
//   EMF records       a 32-bit type and a 32-bit size in bytes (a multiple of 4, at least 8).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimlow {

// The offset of the pixels from the start of a packed DIB (info header, masks, colour table), or
// nothing when the header is no bitmap header.
std::optional<size_t> RVDibPixelOffset(std::string_view dib);
// A BMP file made of a packed DIB (header, colour table and pixels): a 14-byte file header with the
// real pixel offset, then the DIB. Nothing when the header is no bitmap header.
std::optional<std::string> RVBmpFromPackedDib(std::string_view dib);

// A BMP file made of device-dependent bitmap bits (rows of widthBytes bytes, top row first): 1, 24 or
// 32 bits per pixel in one plane; nothing when the values do not describe the bytes given.
std::optional<std::string> RVBmpFromDdb(std::string_view bits, int32_t width, int32_t height, int32_t widthBytes,
                                        int32_t bitsPerPixel, int32_t planes);

// A placeable metafile made of Windows metafile records: the box is width x height units at
// unitsPerInch (scaled down as a whole when a side does not fit in 16 bits).
std::string RVPlaceableWmf(std::string_view wmf, int32_t width, int32_t height, int32_t unitsPerInch);

// The bitmap that a metafile holds when it does nothing but set up the device context and draw that
// one device-independent bitmap; nothing otherwise. The EMF form reads records from the start of the
// enhanced metafile; the WMF form reads the records of a placeable metafile after its two headers.
std::optional<std::string> RVExtractEmfBitmap(std::string_view emf);
std::optional<std::string> RVExtractWmfBitmap(std::string_view placeableWmf);

} // namespace brimlow
