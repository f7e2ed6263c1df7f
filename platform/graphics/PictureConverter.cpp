/*
 * Keeps the single owning pointer in a function-local static, built on first use; a pointer handed
 * out stays valid only while that converter's owner lives.
 */
#include "platform/graphics/PictureConverter.h"

namespace brimlow {

namespace {

std::unique_ptr<TPictureConverter>& Installed() {
    static std::unique_ptr<TPictureConverter> converter;
    return converter;
}

} // namespace

TPictureConverter* PictureConverter() { return Installed().get(); }

std::unique_ptr<TPictureConverter> SetPictureConverter(std::unique_ptr<TPictureConverter> converter) {
    std::swap(Installed(), converter);
    return converter;
}

} // namespace brimlow
