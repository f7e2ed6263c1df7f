// Decoded pictures for drawing. platform/graphics keeps each picture's bytes; the display decodes them
// once through Qt and keeps the image, keyed by the picture's content number, so painting never decodes.
// A picture that Qt cannot decode (damaged data) is remembered as undecodable and the caller
// draws a stand-in. Decoding is bounded: a picture is decoded at most kMaxDecodedPixels pixels large
// (scaled down, keeping its proportions, when it declares more), and the cache drops the least recently
// used images beyond kMaxCachedBytes.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include <QImage>

#include "platform/graphics/Graphic.h"

namespace brimlow {

class TRVPictureCache {
public:
    static constexpr int64_t kMaxDecodedPixels = 16 * 1024 * 1024;
    static constexpr int64_t kMaxCachedBytes = 256 * 1024 * 1024;

    // The decoded image, or a null image when the picture cannot be decoded.
    const QImage& Image(const TGraphic& graphic);
    void Clear();
    int Count() const { return static_cast<int>(FEntries.size()); }

    // The cache of the user-interface thread.
    static TRVPictureCache& Shared();

    // Decodes picture bytes of a class ("TBitmap", "TJPEGImage", "TPngImage", "TIcon", "TGIFImage");
    // null when Qt cannot. Public for tests.
    static QImage Decode(const TGraphic& graphic);

private:
    struct TEntry {
        QImage Image;
        std::list<uint64_t>::iterator Use;
    };
    std::unordered_map<uint64_t, TEntry> FEntries;
    std::list<uint64_t> FUse; // most recent first
    int64_t FBytes = 0;
};

} // namespace brimlow
