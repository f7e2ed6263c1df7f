// A picture container: holds one picture (or none) and streams it in the component stream as its
// defined binary property "Data" (the picture's class name and data, GraphicRegistry.h). List levels
// and the style sheet's invalid picture are such containers.
#pragma once

#include <memory>

#include "platform/graphics/Graphic.h"
#include "richtext/model/RVPropertyInfo.h"

namespace brimlow {

class TRVPicture : public TRVPersistent {
public:
    TRVPicture() = default;
    const char* ClassName() const override { return "TPicture"; }

    // The picture (owned by the container), or none.
    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { FGraphic = std::move(graphic); }
    int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // From another container: a copy of its picture (none for none).
    void Assign(const TRVPersistent& source) override;
    // "Data", written when there is a picture.
    void DefineProperties(TRVFiler& filer) override;

private:
    std::unique_ptr<TGraphic> FGraphic;
};

// The built-in picture shown for a picture that cannot be read: a 16 x 16 bitmap.
std::unique_ptr<TGraphic> RVCreateBadPictureGraphic();

} // namespace brimlow
