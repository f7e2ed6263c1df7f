// A picture converter for tests: installed while it lives (the previous one comes back after), it
// records each call and answers with bitmaps and JPEG pictures the test gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/PictureConverter.h"

namespace brimlow::testing {

class TRecordingPictureConverter : public TPictureConverter {
public:
    struct TCall {
        std::string What;      // "draw", "jpeg" or "animated"
        std::string ClassName; // of the picture given
        TColor Background = clNone;
    };
    std::vector<TCall> Calls;
    std::unique_ptr<TBitmap> NextBitmap; // what DrawOnBitmap answers (a copy); none: cannot draw
    std::unique_ptr<TJPEGImage> NextJPEG; // what EncodeJPEG answers (a copy); none: cannot encode
    bool NextAnimated = false;            // what Animated answers

    std::unique_ptr<TBitmap> DrawOnBitmap(const TGraphic& picture, TColor background) override {
        Calls.push_back({"draw", picture.ClassName(), background});
        return NextBitmap ? Copy<TBitmap>(*NextBitmap) : nullptr;
    }
    std::unique_ptr<TJPEGImage> EncodeJPEG(const TBitmap& bitmap) override {
        Calls.push_back({"jpeg", bitmap.ClassName(), clNone});
        return NextJPEG ? Copy<TJPEGImage>(*NextJPEG) : nullptr;
    }
    bool Animated(const TGraphic& picture) override {
        Calls.push_back({"animated", picture.ClassName(), clNone});
        return NextAnimated;
    }

private:
    template <typename T>
    static std::unique_ptr<T> Copy(const T& source) {
        auto copy = std::make_unique<T>();
        copy->Assign(source);
        return copy;
    }
};

// Installs a recording converter for the scope (the converter itself lives in the registry).
class TInstalledRecordingConverter {
public:
    TInstalledRecordingConverter() {
        auto converter = std::make_unique<TRecordingPictureConverter>();
        FConverter = converter.get();
        FPrevious = SetPictureConverter(std::move(converter));
    }
    ~TInstalledRecordingConverter() { SetPictureConverter(std::move(FPrevious)); }
    TInstalledRecordingConverter(const TInstalledRecordingConverter&) = delete;
    TInstalledRecordingConverter& operator=(const TInstalledRecordingConverter&) = delete;

    TRecordingPictureConverter& operator*() const { return *FConverter; }
    TRecordingPictureConverter* operator->() const { return FConverter; }

private:
    TRecordingPictureConverter* FConverter;
    std::unique_ptr<TPictureConverter> FPrevious;
};

} // namespace brimlow::testing
