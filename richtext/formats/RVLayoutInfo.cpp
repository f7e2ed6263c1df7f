/*
 * Writes and reads the layout block, either as raw bytes or as a line of hexadecimal text. Both
 * text and binary entry points go through one writer and one reader, so the two forms cannot drift
 * apart. The reader walks the payload by subtracting each part it takes from the stated size, and
 * what is left decides whether another part follows. Fields whose part is absent keep their
 * earlier values.
 */
#include "richtext/formats/RVLayoutInfo.h"

#include "platform/core/Endian.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVError.h"

namespace brimlow {

namespace {
constexpr int32_t kMarginsPartSize = 25;
constexpr int32_t kParaPartSize = 16;
} // namespace

void TRVLayoutInfo::SaveToStream(TStream& stream, bool includeSize, bool onlyPageInfo) const {
    const bool paraPart = FirstParaAborted != 0 || LastParaAborted != 0;
    // With both parts the payload is 25 + 16 = 41, so the count written below is 49; page info
    // alone with no aborted paragraph gives 0 and 8.
    const int32_t payload = (onlyPageInfo ? 0 : kMarginsPartSize) + (paraPart ? kParaPartSize : 0);
    if (includeSize) WriteLE<int32_t>(stream, 8 + payload);
    WriteLE<int32_t>(stream, onlyPageInfo ? 1 : 0);
    WriteLE<int32_t>(stream, payload);
    if (!onlyPageInfo) {
        for (int32_t v : {LeftMargin, RightMargin, TopMargin, BottomMargin, MinTextWidth, MaxTextWidth})
            WriteLE<int32_t>(stream, v);
        WriteLE<uint8_t>(stream, static_cast<uint8_t>(BiDiMode));
    }
    if (paraPart)
        for (int32_t v : {FirstParaAborted, LastParaAborted, FirstMarkerListNo, FirstMarkerLevel})
            WriteLE<int32_t>(stream, v);
}

void TRVLayoutInfo::SaveTextToStream(TStream& stream, bool onlyPageInfo) const {
    TRVMemoryStream block;
    SaveToStream(block, false, onlyPageInfo);
    WriteRVFLine(stream, StreamToHexText(block));
}

void TRVLayoutInfo::LoadFromStream(TStream& stream, bool includeSize) {
    if (includeSize) ReadLE<int32_t>(stream);
    const int32_t pageInfoOnly = ReadLE<int32_t>(stream);
    int32_t payload = ReadLE<int32_t>(stream);
    if (pageInfoOnly == 0 && payload < kMarginsPartSize) RaiseRVError("Invalid RVF format");
    if (pageInfoOnly == 0) {
        LeftMargin = ReadLE<int32_t>(stream);
        RightMargin = ReadLE<int32_t>(stream);
        TopMargin = ReadLE<int32_t>(stream);
        BottomMargin = ReadLE<int32_t>(stream);
        MinTextWidth = ReadLE<int32_t>(stream);
        MaxTextWidth = ReadLE<int32_t>(stream);
        const uint8_t bidi = ReadLE<uint8_t>(stream);
        if (bidi <= static_cast<uint8_t>(TRVBiDiMode::rvbdRightToLeft)) BiDiMode = static_cast<TRVBiDiMode>(bidi);
        payload -= kMarginsPartSize;
    }
    // A full payload of 41 arrives here as 16 and ends at 0. A remainder below 16 is not taken as
    // a paragraph part but skipped below.
    if (payload >= kParaPartSize) {
        FirstParaAborted = ReadLE<int32_t>(stream);
        LastParaAborted = ReadLE<int32_t>(stream);
        FirstMarkerListNo = ReadLE<int32_t>(stream);
        FirstMarkerLevel = ReadLE<int32_t>(stream);
        payload -= kParaPartSize;
    }
    if (payload > 0) {
        if (payload > stream.Size() - stream.Position()) throw EReadError(u"Stream read error");
        stream.Seek(payload, TSeekOrigin::soCurrent);
    }
    // Set last, so a load that throws leaves this flag as it was, though some fields may already
    // be overwritten.
    Loaded = true;
}

void TRVLayoutInfo::LoadText(std::string_view s) {
    TRVMemoryStream block;
    if (!HexTextToStream(s, block)) throw EReadError(u"Invalid RVF format");
    // Filling the block moves its position, and the load has to start at its first byte.
    block.SetPosition(0);
    LoadFromStream(block, false);
}

void TRVLayoutInfo::LoadBinary(std::string_view s) {
    TReadOnlyMemoryStream block(s);
    LoadFromStream(block, false);
}

} // namespace brimlow
