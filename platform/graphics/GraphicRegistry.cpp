/*
 * Chooses the picture class for given bytes or for a stored class name, and reads and writes
 * pictures with that name in front. Names are looked up in one table that starts with the six
 * built-in classes and can be extended or overridden. Detection by content does not use the table,
 * so replacing a factory has no effect on it.
 */
#include "platform/graphics/GraphicRegistry.h"

#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GIFImage.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PngImage.h"

namespace brimlow {

namespace {

struct TGraphicClassEntry {
    std::string Name;
    TGraphicFactory Factory;
};

template <typename T>
std::unique_ptr<TGraphic> Make() {
    return std::make_unique<T>();
}

// Built on the first call, so a registration made during static initialisation already finds the
// built-in entries.
std::vector<TGraphicClassEntry>& Registry() {
    static std::vector<TGraphicClassEntry> registry{
        {"TBitmap", &Make<TBitmap>}, {"TIcon", &Make<TIcon>}, {"TMetafile", &Make<TMetafile>},
        {"TJPEGImage", &Make<TJPEGImage>}, {"TPngImage", &Make<TPngImage>}, {"TGIFImage", &Make<TGIFImage>}};
    return registry;
}

// The pointer leads into the vector, so a later registration that adds an entry can invalidate it.
TGraphicClassEntry* Find(std::string_view className) {
    for (TGraphicClassEntry& e : Registry())
        if (AsciiSameText(std::string_view(e.Name), className)) return &e;
    return nullptr;
}

} // namespace

std::unique_ptr<TGraphic> CreateGraphicForContent(std::string_view bytes) {
    // substr shortens to what is there, so input shorter than the signature compares unequal
    // instead of being read past its end.
    auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    if (starts("BM")) return std::make_unique<TBitmap>();
    if (starts("\xFF\xD8\xFF")) return std::make_unique<TJPEGImage>();
    if (starts("\x89PNG\r\n\x1A\n")) return std::make_unique<TPngImage>();
    if (starts("GIF87a") || starts("GIF89a")) return std::make_unique<TGIFImage>();
    if (starts(std::string_view("\xD7\xCD\xC6\x9A", 4))) return std::make_unique<TMetafile>();
    // The size test must come first: substr(40, 4) throws when fewer than 40 bytes are present,
    // and 44 is where the second signature ends.
    if (bytes.size() >= 44 && starts(std::string_view("\x01\x00\x00\x00", 4)) && bytes.substr(40, 4) == " EMF")
        return std::make_unique<TMetafile>();
    // The explicit length is needed because a plain literal would end at its first zero byte.
    if (starts(std::string_view("\x00\x00\x01\x00", 4))) return std::make_unique<TIcon>();
    return nullptr;
}

void RegisterGraphicClass(std::string_view className, TGraphicFactory factory) {
    if (TGraphicClassEntry* e = Find(className)) e->Factory = factory;
    else Registry().push_back({std::string(className), factory});
}

bool IsGraphicClassRegistered(std::string_view className) { return Find(className) != nullptr; }

std::unique_ptr<TGraphic> CreateGraphicByClassName(std::string_view className) {
    const TGraphicClassEntry* e = Find(className);
    return e ? e->Factory() : nullptr;
}

// A null graphic is written as a single zero byte. Otherwise a length byte and the name come
// before the data; for TBitmap that is 7 and seven characters.
void WritePictureData(TStream& stream, const TGraphic* graphic) {
    std::string name = graphic ? graphic->ClassName() : "";
    if (name.size() > 255) name.resize(255);
    const auto length = static_cast<uint8_t>(name.size());
    stream.WriteBuffer(&length, 1);
    stream.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
    if (graphic) graphic->WriteData(stream);
}

std::unique_ptr<TGraphic> ReadPictureData(TStream& stream) {
    uint8_t length = 0;
    stream.ReadBuffer(&length, 1);
    std::string name(length, '\0');
    stream.ReadBuffer(name.data(), length);
    // An unregistered name gives null just as an empty one does, but its picture data then stays
    // unread in the stream.
    std::unique_ptr<TGraphic> graphic = name.empty() ? nullptr : CreateGraphicByClassName(name);
    if (graphic) graphic->ReadData(stream);
    return graphic;
}

} // namespace brimlow
