/*
 * Finds a picture's image by content number and decodes it on a miss, keeping the map, the use
 * list and the byte count in step so that the list's tail is what goes when space runs out.
 */
#include "richtext/controls/qt/RVPictureCache.h"

#include "platform/gui/PictureDecoding.h"

namespace brimlow {

TRVPictureCache& TRVPictureCache::Shared() {
    static TRVPictureCache cache;
    return cache;
}

QImage TRVPictureCache::Decode(const TGraphic& graphic) { return DecodeGraphic(graphic, kMaxDecodedPixels); }

const QImage& TRVPictureCache::Image(const TGraphic& graphic) {
    const uint64_t id = graphic.ContentId();
    auto it = FEntries.find(id);
    if (it != FEntries.end()) {
        FUse.splice(FUse.begin(), FUse, it->second.Use);
        return it->second.Image;
    }
    QImage image = Decode(graphic);
    FBytes += image.sizeInBytes();
    // Room is made before the new image goes in, so it cannot be dropped in this call; references
    // handed out earlier to dropped images end here.
    while (FBytes > kMaxCachedBytes && !FUse.empty()) {
        auto old = FEntries.find(FUse.back());
        FBytes -= old->second.Image.sizeInBytes();
        FEntries.erase(old);
        FUse.pop_back();
    }
    FUse.push_front(id);
    TEntry& e = FEntries[id];
    e.Image = std::move(image);
    e.Use = FUse.begin();
    return e.Image;
}

void TRVPictureCache::Clear() {
    FEntries.clear();
    FUse.clear();
    FBytes = 0;
}

} // namespace brimlow
