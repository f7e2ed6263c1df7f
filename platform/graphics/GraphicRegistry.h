// Picture classes by class name, as stored documents name them. The registry starts with the classes
// of this library (TBitmap, TIcon, TMetafile, TJPEGImage, TPngImage, TGIFImage); further classes are
// registered at start-up, before any document is read, and the registry is only read afterwards. Names
// compare without regard to ASCII case.
#pragma once

#include <memory>
#include <string_view>

#include "platform/graphics/Graphic.h"

namespace brimlow {

using TGraphicFactory = std::unique_ptr<TGraphic> (*)();

// Registers (or re-registers) a class under its name.
void RegisterGraphicClass(std::string_view className, TGraphicFactory factory);
bool IsGraphicClassRegistered(std::string_view className);
// A new, empty picture of the class registered under the name; none for an unknown name.
std::unique_ptr<TGraphic> CreateGraphicByClassName(std::string_view className);

// A new, empty picture of the class whose signature the bytes start with (bitmap, JPEG, PNG, GIF,
// placeable or enhanced metafile, icon); none for anything else. Only the signature is looked at: the
// picture's own loading checks the rest.
std::unique_ptr<TGraphic> CreateGraphicForContent(std::string_view bytes);

// The component-stream data of a picture container (its "Data" property): the class name as a short
// string (a length byte and at most 255 bytes; empty for no picture), then the picture's ReadData /
// WriteData form.
void WritePictureData(TStream& stream, const TGraphic* graphic);
// Answers none for an empty class name or a class that is not registered (its data is left unread).
// Raises what the picture's ReadData raises.
std::unique_ptr<TGraphic> ReadPictureData(TStream& stream);

} // namespace brimlow
