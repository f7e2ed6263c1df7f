/*
 * Chooses a copy route from the types of the two fields. ABSAssignFieldValue tests the routes in a
 * fixed order and takes the first that fits, so the special source types are settled before the
 * general BLOB, wide-text and integer cases. A route that copies bytes or text out of a BLOB
 * stream first collects the whole value in memory.
 */
#include "dbengine/storage/ABSFieldValueCopy.h"

#include <memory>

#include "platform/core/Endian.h"
#include "platform/dataset/DataSet.h"

namespace brimlow {

namespace {
constexpr int64_t kGraphicHeaderSize = 8;

RawBytes ReadAll(TStream& s) {
    RawBytes bytes;
    char chunk[16384];
    for (int64_t n; (n = s.Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
    return bytes;
}

// An odd last byte is dropped: 5 bytes give 2 code units.
String Utf16Of(const RawBytes& bytes) {
    String s(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = LoadLE<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * i);
    return s;
}

// The stored length must match exactly: a 108-byte value has a header only when its UInt32 says
// 100.
bool HasGraphicHeader(const RawBytes& b) {
    if (b.size() < static_cast<size_t>(kGraphicHeaderSize)) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    return LoadLE<uint16_t>(p) == 1 && LoadLE<uint16_t>(p + 2) == 0x0100 &&
           LoadLE<uint32_t>(p + 4) == static_cast<uint32_t>(b.size() - kGraphicHeaderSize);
}
} // namespace

void ABSAssignFieldValue(TField* source, TField* dest) {
    const TFieldType st = source->DataType();
    const TFieldType dt = dest->DataType();
    // A value that is already equal is not set again.
    if (st == TFieldType::ftVarBytes) {
        const Variant v = source->AsVariant();
        if (!(dest->AsVariant() == v)) dest->SetAsVariant(v);
        return;
    }
    // Comes before the TLargeintField case further down, which goes through AsInteger; here the
    // value travels through AsLargeInt.
    if (st == TFieldType::ftLargeint) {
        if (source->IsNull()) dest->Clear();
        else if (dynamic_cast<TLargeintField*>(dest)) dest->SetAsLargeInt(source->AsLargeInt());
        else dest->Assign(*source);
        return;
    }
    if (st == TFieldType::ftWideMemo) {
        dest->SetAsVariant(Variant(source->AsString()));
        return;
    }
    if (source->IsBlob() && dest->IsBlob()) {
        if (dt == TFieldType::ftWideMemo) {
            dest->SetAsVariant(Variant(source->AsString()));
            return;
        }
        // An empty source writes no bytes but still reaches Close, which is the step that stores
        // the value.
        std::unique_ptr<TStream> in = source->DataSet()->CreateBlobStream(source, TBlobStreamMode::bmRead);
        std::unique_ptr<TStream> out = dest->DataSet()->CreateBlobStream(dest, TBlobStreamMode::bmWrite);
        const RawBytes bytes = ReadAll(*in);
        // Only a picture field's value carries the header; other BLOBs that happen to start with the
        // same words are copied whole.
        const size_t skip = st == TFieldType::ftGraphic && HasGraphicHeader(bytes) ? kGraphicHeaderSize : 0;
        if (bytes.size() > skip) out->WriteBuffer(bytes.data() + skip, static_cast<int64_t>(bytes.size() - skip));
        out->Close(); // stores the value: a failure fails the copy
        return;
    }
    // Each code unit becomes two bytes, low byte first: U+0041 is written as 41 00. The next case
    // reverses this with Utf16Of.
    if (st == TFieldType::ftWideString && dest->IsBlob()) {
        const String text = source->AsString();
        RawBytes bytes(text.size() * 2, '\0');
        for (size_t i = 0; i < text.size(); ++i) StoreLE<uint16_t>(reinterpret_cast<uint8_t*>(bytes.data()) + 2 * i, text[i]);
        std::unique_ptr<TStream> out = dest->DataSet()->CreateBlobStream(dest, TBlobStreamMode::bmWrite);
        if (!bytes.empty()) out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        out->Close();
        return;
    }
    if (dt == TFieldType::ftWideString && source->IsBlob()) {
        std::unique_ptr<TStream> in = source->DataSet()->CreateBlobStream(source, TBlobStreamMode::bmRead);
        dest->SetAsVariant(Variant(Utf16Of(ReadAll(*in))));
        return;
    }
    // Null is passed on as Clear, because AsInteger alone could not tell it from a number.
    if (dynamic_cast<TLargeintField*>(dest)) {
        if (source->IsNull()) dest->Clear();
        else dest->SetAsLargeInt(source->AsInteger());
        return;
    }
    dest->Assign(*source);
}

} // namespace brimlow
