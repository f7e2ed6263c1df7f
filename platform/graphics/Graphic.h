// Pictures that keep their bytes. A TGraphic holds one picture in the stream form of its class (a BMP
// file, a JPEG file, an ICO file, a metafile, a PNG file) exactly as it was loaded, and knows its width
// and height from the format's header. Nothing here decodes pixels: drawing and conversion happen in
// the GUI layer, which decodes the bytes itself.
//
// Loading checks the header against the bytes that are really there (every size, offset and count
// before anything is allocated) and raises EInvalidGraphic for anything that is no picture of the
// class; the graphic then keeps its previous content.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/Color.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"

namespace brimlow {

// Picture data that its class cannot read.
class EInvalidGraphic : public Exception { public: using Exception::Exception; };

class TGraphic {
public:
    TGraphic() = default;
    virtual ~TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    // The class name under which the picture is stored ("TBitmap", "TJPEGImage", ...).
    virtual const char* ClassName() const = 0;
    // A new, empty picture of the same class.
    virtual std::unique_ptr<TGraphic> NewInstance() const = 0;
    // A copy of this picture (same class, same bytes and settings).
    std::unique_ptr<TGraphic> Clone() const;

    bool Empty() const { return FData.empty(); }
    // Pixels; 0 for an empty picture.
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // The picture's bytes in its class's stream form.
    std::string_view Data() const { return FData; }
    // A number that changes whenever the bytes change and that no other picture of the process has at
    // the same time (display caches key decoded pictures by it).
    uint64_t ContentId() const { return FContentId; }

    // The flag of the platform's pictures that asks the display to draw one colour transparent.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value) { FTransparent = value; }

    // Replaces the content by the bytes from the stream's position to its end (some classes take only
    // what their header says belongs to the picture and leave the rest). Raises EInvalidGraphic.
    void LoadFromStream(TStream& stream);
    // The same from bytes; empty bytes make an empty picture.
    void LoadFromBytes(std::string_view bytes);
    // Writes the stream form (nothing for an empty picture).
    virtual void SaveToStream(TStream& stream) const;

    // The form inside a picture container's component-stream data: the stream form, which bitmaps,
    // JPEG pictures and metafiles put behind a 32-bit size. ReadData reads what WriteData writes and
    // checks every size against the bytes left in the stream.
    virtual void ReadData(TStream& stream);
    virtual void WriteData(TStream& stream) const;

    // Copies a picture of the same class; any other class raises EConvertError ("Cannot assign a ...").
    virtual void Assign(const TGraphic& source);

protected:
    // What the header of a picture of the class says: its size and how many of the bytes belong to it.
    struct THeaderInfo {
        int32_t Width = 0;
        int32_t Height = 0;
        size_t Length = 0; // bytes that belong to the picture (at most the bytes given)
    };
    // Reads the header of bytes (never empty). Raises EInvalidGraphic when they are no picture of the
    // class. Must not look past bytes.size().
    virtual THeaderInfo ParseHeader(std::string_view bytes) const = 0;
    // Called after new bytes were taken (classes keep further header values here).
    virtual void Loaded() {}
    // Reads a 32-bit size and that many bytes, and loads them (the ReadData form of the classes that
    // write a size). sizeCountsItself: the size includes its own four bytes (metafiles).
    void ReadSizedData(TStream& stream, bool sizeCountsItself);
    void WriteSizedData(TStream& stream, bool sizeCountsItself) const;
    // Classes whose size follows a setting (a metafile's units per inch) change it here.
    void SetSize(int32_t width, int32_t height) { FWidth = width; FHeight = height; }

private:
    void TakeBytes(std::string_view bytes);
    void NewContentId();
    std::string FData;
    uint64_t FContentId = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FTransparent = false;
};

// The bytes from a stream's position to its end (the stream's size checked first).
std::string ReadRestOfStream(TStream& stream);

} // namespace brimlow
