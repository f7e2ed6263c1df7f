/*
 * Holds the loading, saving and copying shared by the picture classes. The loading routes, from a
 * stream, from sized data or from bytes, meet in LoadFromBytes, which either empties the picture
 * or has TakeBytes parse and store it. Whenever the bytes are replaced, a new content id is drawn
 * and Loaded runs last, so that a class can derive its own values from Data().
 */
#include "platform/graphics/Graphic.h"

#include <atomic>

#include "platform/core/Endian.h"

namespace brimlow {

// Relaxed order is enough because only uniqueness matters. Counting starts at 1, so 0 marks a
// picture that has never taken content.
void TGraphic::NewContentId() {
    static std::atomic<uint64_t> next{1};
    FContentId = next.fetch_add(1, std::memory_order_relaxed);
}

std::string ReadRestOfStream(TStream& stream) {
    const int64_t left = stream.Size() - stream.Position();
    std::string bytes;
    if (left <= 0) return bytes;
    if (static_cast<uint64_t>(left) > bytes.max_size()) throw EOutOfMemory("Picture data too large");
    bytes.resize(static_cast<size_t>(left));
    stream.ReadBuffer(bytes.data(), left);
    return bytes;
}

std::unique_ptr<TGraphic> TGraphic::Clone() const {
    std::unique_ptr<TGraphic> copy = NewInstance();
    copy->Assign(*this);
    return copy;
}

void TGraphic::LoadFromStream(TStream& stream) { LoadFromBytes(ReadRestOfStream(stream)); }

void TGraphic::LoadFromBytes(std::string_view bytes) {
    if (bytes.empty()) {
        FData.clear();
        NewContentId();
        FWidth = FHeight = 0;
        Loaded();
        return;
    }
    TakeBytes(bytes);
}

void TGraphic::TakeBytes(std::string_view bytes) {
    // Parsed before any member changes, so an exception leaves the old picture whole.
    const THeaderInfo info = ParseHeader(bytes);
    FData.assign(bytes.substr(0, info.Length));
    NewContentId();
    FWidth = info.Width;
    FHeight = info.Height;
    Loaded();
}

void TGraphic::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TGraphic::ReadData(TStream& stream) { LoadFromStream(stream); }

void TGraphic::WriteData(TStream& stream) const { SaveToStream(stream); }

void TGraphic::ReadSizedData(TStream& stream, bool sizeCountsItself) {
    int64_t size = ReadLE<int32_t>(stream);
    if (size < 0) throw EReadError("Stream read error");
    // A stored size of 10 that counts itself leaves 6 bytes to read; a stored 4 leaves none and
    // empties the picture.
    if (sizeCountsItself) size -= 4;
    if (size <= 0) {
        LoadFromBytes({});
        return;
    }
    // Checked before the allocation, so a false size cannot claim memory for bytes the stream does
    // not have.
    if (size > stream.Size() - stream.Position()) throw EReadError("Stream read error");
    std::string bytes(static_cast<size_t>(size), '\0');
    stream.ReadBuffer(bytes.data(), size);
    LoadFromBytes(bytes);
}

void TGraphic::WriteSizedData(TStream& stream, bool sizeCountsItself) const {
    // The margin of 4 keeps size + 4 within int32_t.
    if (FData.size() > static_cast<size_t>(INT32_MAX - 4)) throw EWriteError("Stream write error");
    const auto size = static_cast<int32_t>(FData.size());
    WriteLE<int32_t>(stream, sizeCountsItself ? size + 4 : size);
    SaveToStream(stream);
}

void TGraphic::Assign(const TGraphic& source) {
    // Self-assignment keeps the content id, as the bytes do not change.
    if (&source == this) return;
    if (std::string_view(source.ClassName()) != ClassName())
        throw EConvertError(S(std::string("Cannot assign a ") + source.ClassName() + " to a " + ClassName()));
    FData = source.FData;
    NewContentId();
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FTransparent = source.FTransparent;
    Loaded();
}

} // namespace brimlow
