// Reading one item record the way the RVF reader hands it to the item: the header line's common fields,
// then the item's tail, then each data line (a text line, or a data block after a line that switched
// the mode). Enough to check the item's side of the record; the document's reader is tested with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Endian.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVItemRegistry.h"
#include "tests/richtext/formats/RVFTestSupport.h"

namespace brimlow::test {

// A 32-bit little-endian number written by hand.
inline std::string LE32(int32_t v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF}); }

struct TReadRecord {
    std::unique_ptr<TCustomRVItemInfo> Item;
    TRVRawByteString Name;
    bool Ok = false;
    size_t Consumed = 0; // bytes of the record
};

inline TReadRecord ReadItemRecord(std::string_view bytes, TCustomRVData& doc, bool utf8 = true) {
    TReadRecord r;
    size_t pos = 0;
    auto textLine = [&](std::string_view& line) {
        const size_t end = bytes.find("\r\n", pos);
        if (end == std::string_view::npos) return false;
        line = bytes.substr(pos, end - pos);
        pos = end + 2;
        return true;
    };
    std::string_view header;
    if (!textLine(header)) return r;
    int32_t styleNo = 0, lineCount = 0, paraNo = 0, options = 0, readType = 0, tag = 0;
    if (!ReadRVFInteger(header, styleNo) || !ReadRVFInteger(header, lineCount)) return r;
    if (!ReadRVFInteger(header, paraNo) && ReadRVFQuotedString(header).empty()) return r;
    if (!ReadRVFInteger(header, options) || !ReadRVFInteger(header, readType) || !ReadRVFInteger(header, tag))
        return r;
    r.Item = CreateItemByStyleNo(styleNo, &doc);
    if (!r.Item) return r;
    r.Item->ItemOptions = TRVItemOptions::fromBits(static_cast<uint64_t>(options) & 63);
    TRVFRecordState state(doc);
    state.ReadType = readType;
    state.LineCount = lineCount;
    state.UTF8Strings = utf8;
    if (!r.Item->ReadRVFHeaderTail(header, state)) return r;
    TRVFReadMode& mode = state.ReadMode;
    for (int i = 0; i < lineCount; ++i) {
        std::string_view line;
        if (mode == TRVFReadMode::rmBinary) {
            const auto b = AsBytes(bytes);
            if (pos + 4 > b.size()) return r;
            const int32_t n = GetLE<int32_t>(b, pos);
            if (n < 0 || pos + 4 + static_cast<size_t>(n) > b.size()) return r;
            line = bytes.substr(pos + 4, static_cast<size_t>(n));
            pos += 4 + static_cast<size_t>(n);
            mode = TRVFReadMode::rmText;
        } else if (!textLine(line)) {
            return r;
        }
        state.LineNo = i;
        if (!r.Item->ReadRVFLine(line, state)) return r;
        if (state.ReadState == TRVFReadState::rstSkip) break;
        if (mode == TRVFReadMode::rmBeforeBinary) mode = TRVFReadMode::rmBinary;
    }
    r.Name = state.Name;
    r.Ok = true;
    r.Consumed = pos;
    return r;
}

// The record an item writes into an empty stream.
inline std::string SavedRecord(TCustomRVItemInfo& item, TCustomRVData& doc, int paraNo = 0) {
    TMemoryStream s;
    item.SaveRVF(s, doc, 0, paraNo, item.ItemText, nullptr, false);
    return std::string(s.View());
}

} // namespace brimlow::test
