// The background picture of a table or a table cell: a picture of any registered class and how it is
// placed over the item's area. The object exists only while it holds a picture or a placement other than
// plain colour; it keeps its own copy of the picture.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/Graphic.h"

namespace brimlow {

// How the picture covers the area: not at all (the colour shows), stretched, tiled, centred.
enum class TRVItemBackgroundStyle : uint8_t { rvbsColor, rvbsStretched, rvbsTiled, rvbsCentered };
static_assert(static_cast<int>(TRVItemBackgroundStyle::rvbsCentered) == 3);
inline constexpr const char* RVItemBackgroundStyleNames[] = {"rvbsColor", "rvbsStretched", "rvbsTiled",
                                                             "rvbsCentered"};

class TRVItemBackground {
public:
    TRVItemBackground() = default;
    TRVItemBackground(const TRVItemBackground&) = delete;
    TRVItemBackground& operator=(const TRVItemBackground&) = delete;

    // The picture (owned), or none.
    const TGraphic* Image() const { return FImage.get(); }
    // Stores a copy of graphic; none or an empty picture removes the picture.
    void AssignImage(const TGraphic* graphic) {
        FImage = graphic && !graphic->Empty() ? graphic->Clone() : nullptr;
    }
    TRVItemBackgroundStyle Style() const { return FStyle; }
    void SetStyle(TRVItemBackgroundStyle value) { FStyle = value; }
    // Neither a picture nor a placement: nothing to keep.
    bool Empty() const { return !FImage && FStyle == TRVItemBackgroundStyle::rvbsColor; }
    // Whether what lies below shows through the picture: a picture that asks for a transparent colour.
    bool IsSemitransparent() const { return FImage && FImage->Transparent(); }

private:
    std::unique_ptr<TGraphic> FImage;
    TRVItemBackgroundStyle FStyle = TRVItemBackgroundStyle::rvbsColor;
};

} // namespace brimlow
