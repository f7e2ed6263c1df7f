// An image list: images of one size that documents refer to by index (list levels, bullets). The model
// needs only its identity, its tag, its image count and size, and each image as a bitmap for export.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace brimlow {

class TCustomImageList {
public:
    TCustomImageList() = default;
    virtual ~TCustomImageList() = default;
    TCustomImageList(const TCustomImageList&) = delete;
    TCustomImageList& operator=(const TCustomImageList&) = delete;

    // The number by which stored documents name the list.
    int32_t Tag = 0;
    int32_t Width = 16;
    int32_t Height = 16;
    virtual int32_t Count() const { return 0; }
    // Image index as a bitmap of the list's size; none when the list cannot give it (the base never can).
    virtual std::unique_ptr<TBitmap> GetBitmap(int32_t index) const {
        (void)index;
        return nullptr;
    }
    // Image index as GetBitmap gives it, made once and kept with the list (drawing asks on every paint);
    // none when the list cannot give it. A list whose images change calls ImagesChanged.
    const TBitmap* Image(int32_t index) const {
        if (index < 0 || index >= Count()) return nullptr;
        const size_t i = static_cast<size_t>(index);
        if (FImages.size() <= i) FImages.resize(i + 1);
        if (!FImages[i]) FImages[i] = GetBitmap(index);
        return FImages[i].get();
    }
    void ImagesChanged() { FImages.clear(); }

private:
    mutable std::vector<std::unique_ptr<TBitmap>> FImages;
};

} // namespace brimlow
