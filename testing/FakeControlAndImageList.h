// A control class and an image list for tests, fuzzing and benchmarks of documents with control items,
// bullets and hotspots: TTestControl ("TTestControl", with a Caption property besides the control's
// own), registered as a control class while a TTestControlRegistration lives; an image list of three
// 16 x 16 images whose Tag is 7, answered by a root document's image-list hook for tag 7.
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

class TTestImageList : public TCustomImageList {
public:
    TTestImageList() { Tag = 7; }
    int32_t Count() const override { return 3; }
};

inline TTestImageList& TestImageList() {
    static TTestImageList list;
    return list;
}

inline void AnswerTestImageList(TRVRootData& doc) {
    doc.OnRVFImageListNeeded = [](int tag) -> TCustomImageList* { return tag == 7 ? &TestImageList() : nullptr; };
}

} // namespace brimlow::testing
