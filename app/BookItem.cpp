/*
 * Reads the header, count and items of an older-format book from one forward stream. The caller
 * takes the version, then the count, then loads the items one by one, as each read starts where
 * the last one stopped. Each item's four parts end up as RVF in its own streams, converted through
 * the caller's IBookItemConverter as the version requires. Damage is raised as an exception.
 */
#include "app/BookItem.h"

#include <algorithm>

#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

constexpr int kOldBookFormatVersion = 6;
constexpr int16_t kMaxMark = 32767;

// Reads exactly count bytes or raises the read error; count is checked against what the stream holds
// before anything is allocated.
void ReadExact(TStream& stream, void* buffer, int64_t count) {
    if (count < 0 || count > stream.Size() - stream.Position()) throw EOldBookReadError();
    if (count > 0 && stream.Read(buffer, count) != count) throw EOldBookReadError();
}

template <typename T>
T ReadValue(TStream& stream) {
    uint8_t bytes[sizeof(T)];
    ReadExact(stream, bytes, sizeof bytes);
    return LoadLE<T>(bytes);
}

// A counted field: a signed 32-bit count N, then N bytes (none for N <= 0).
AnsiString ReadCounted(TStream& stream) {
    const int32_t n = ReadValue<int32_t>(stream);
    AnsiString bytes;
    if (n <= 0) return bytes;
    // ReadExact checks this too, but only after the resize, which a damaged count could drive to
    // nearly 2 GiB.
    if (n > stream.Size() - stream.Position()) throw EOldBookReadError();
    bytes.resize(static_cast<size_t>(n));
    ReadExact(stream, bytes.data(), n);
    return bytes;
}

void ReadCountedInto(TStream& stream, TMemoryStream& target) {
    const int32_t n = ReadValue<int32_t>(stream);
    if (n <= 0) return;
    if (n > stream.Size() - stream.Position()) throw EOldBookReadError();
    target.SetSize(n);
    ReadExact(stream, target.Memory(), n);
    target.SetPosition(0);
}

// Keeps the first loss reported: pcPartialRTF followed by pcLostPictures stays pcPartialRTF.
TPartConversion Worse(TPartConversion a, TPartConversion b) { return a == TPartConversion::pcWhole ? b : a; }

} // namespace

EOldBookReadError::EOldBookReadError() : Exception(u"Ошибка чтения файла.\rВозможно файл был поврежден.") {}

int ReadOldBookVersion(TStream& Stream) {
    char magic[7];
    // A stream with fewer than 7 bytes left fails here as an unknown format; one with 8 passes the
    // magic and fails in ReadValue as a read error.
    if (Stream.Size() - Stream.Position() < 7 || Stream.Read(magic, 7) != 7 ||
        std::string_view(magic, 7) != std::string_view(kOldBookMagic, 7))
        throw Exception(u"Неизвестный формат файла");
    const uint16_t version = ReadValue<uint16_t>(Stream);
    if (version < 1 || version > kOldBookFormatVersion) throw Exception(u"Неизвестная версия файла");
    return version;
}

int32_t ReadOldBookCount(TStream& Stream) {
    const int32_t count = ReadValue<int32_t>(Stream);
    if (count < 0) throw EOldBookReadError(); // no release wrote a negative count
    return count;
}

int16_t TBookItem::MarkValue() const {
    // Widened to 32 bits so that the shift cannot wrap: in Version 1 a stored 3 gives 4, 0 stays
    // 0, and 65535 becomes 65536 and is capped at 32767.
    int32_t mark = Mark;
    if (FVersion == 1 && mark != 0) ++mark;
    return static_cast<int16_t>(std::min<int32_t>(mark, kMaxMark));
}

void TBookItem::LoadFromStream(TStream& Stream, int aVersion, IBookItemConverter& rve) {
    // Kept for MarkValue, which needs the version after loading. The part streams are cleared
    // because an empty part writes nothing into its stream, and a reused item would keep the old
    // text.
    FVersion = aVersion;
    for (TMemoryStream* part : FParts) part->Clear();
    Conversion.fill(TPartConversion::pcWhole);
    const uint8_t type = ReadValue<uint8_t>(Stream);
    if (type > static_cast<uint8_t>(TBookItemType::biRecipe)) throw EOldBookReadError();
    ItemType = static_cast<TBookItemType>(type);
    ID = ReadValue<int32_t>(Stream);
    ParentID = ReadValue<int32_t>(Stream);
    Name = ReadCounted(Stream);
    for (int k = 0; k < kItemPartCount; ++k) {
        const auto part = static_cast<TItemPart>(k);
        TMemoryStream& stream = *FParts[k];
        TPartConversion& result = Conversion[k];
        if (aVersion == 1) {
            const AnsiString text = ReadCounted(Stream);
            result = rve.TextToRVF(part, AnsiToString(text), stream);
        } else {
            ReadCountedInto(Stream, stream);
            if (aVersion == 2) result = rve.RTFToRVF(stream);
        }
        // Parts of Versions 1 to 4 carry their own styles: they are mapped into the book's sheet.
        if (aVersion < 5) result = Worse(result, rve.NormaliseRVF(stream));
    }
    Mark = ReadValue<uint16_t>(Stream);
    wReserve1 = ReadValue<uint16_t>(Stream);
    wReserve2 = ReadValue<uint16_t>(Stream);
    wReserve3 = ReadValue<uint16_t>(Stream);
}

} // namespace brimlow
