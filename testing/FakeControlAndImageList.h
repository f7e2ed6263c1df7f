// A control class and an image list for tests, fuzzing and benchmarks of documents with control items,
// bullets and hotspots: TTestControl ("TTestControl", with a Caption property besides the control's
// own), registered as a control class while a TTestControlRegistration lives; an image list of three
// 16 x 16 images whose Tag is 7, answered by a root document's image-list hook for tag 7. Image i is
// filled with TestImageColor(i), except for a black pixel at the top left.
#pragma once

#include <memory>

#include "platform/graphics/ImageList.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVRootData.h"

namespace brimlow::testing {

class TTestControl : public TControl {
public:
    String Caption;

    const char* ClassName() const override { return "TTestControl"; }
    const TRVPropertyList& Properties() const override {
        using C = TTestControl;
        static const TRVPropertyList list{TControl::ClassProperties(),
                                          {RVProperty::Text<C, &C::GetCaption, &C::SetCaption>("Caption")}};
        return list;
    }
    const String& GetCaption() const { return Caption; }
    void SetCaption(String v) { Caption = std::move(v); }
};

struct TTestControlRegistration {
    TTestControlRegistration() {
        RegisterControlClass("TTestControl", []() -> std::unique_ptr<TControl> { return std::make_unique<TTestControl>(); });
    }
    ~TTestControlRegistration() { UnregisterControlClass("TTestControl"); }
    TTestControlRegistration(const TTestControlRegistration&) = delete;
    TTestControlRegistration& operator=(const TTestControlRegistration&) = delete;
};

inline TColor TestImageColor(int32_t index) { return index == 0 ? clRed : index == 1 ? clLime : clBlue; }

class TTestImageList : public TCustomImageList {
public:
    TTestImageList() { Tag = 7; }
    int32_t Count() const override { return 3; }
    std::unique_ptr<TBitmap> GetBitmap(int32_t index) const override {
        if (index < 0 || index >= Count()) return nullptr;
        return TBitmap::FromPixels(Width, Height, [index](int32_t x, int32_t y) {
            return x == 0 && y == 0 ? clBlack : TestImageColor(index);
        });
    }
};

inline TTestImageList& TestImageList() {
    static TTestImageList list;
    return list;
}

inline void AnswerTestImageList(TRVRootData& doc) {
    doc.OnRVFImageListNeeded = [](int tag) -> TCustomImageList* { return tag == 7 ? &TestImageList() : nullptr; };
}

} // namespace brimlow::testing
