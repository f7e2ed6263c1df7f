// Damaged books for tests and the book fuzzer: one shape of damage made on the bytes of a sound book,
// from the file layout (dbengine/storage/ABSDiskLayout.h): header at 0, the page area at 380, page p
// at 380 + p * PageSize, its type at +8 and owner (ObjectID) at +22; PFS page k is page k * P with
// P = 8 * (PageSize - 40), one bit per page from its data at +40. Header-only; works on any byte
// container (std::string, std::vector<uint8_t>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/Endian.h"

namespace brimlow::testing {

enum class BookDamage {
    LowLastUsedPageNo,     // the header's used end six pages below the last used page
    ExchangedRecordPages,  // the first and the last but one record page of one table change places
    MapBitClearedUnderPage,// the map calls a whole record page in the middle free
    DamagedOwnerField,     // the second record page of a table names another table as its owner
    CutBook,               // the file ends at six tenths of its pages
    EncryptedFlagOverZeroCrypto, // a clear book whose header says encrypted, its crypto header all zero
    DamagedSystemDirectory // the system directory's decompressed size is 0
};
inline constexpr BookDamage kBookDamages[] = {
    BookDamage::LowLastUsedPageNo,           BookDamage::ExchangedRecordPages, BookDamage::MapBitClearedUnderPage,
    BookDamage::DamagedOwnerField,           BookDamage::CutBook,              BookDamage::EncryptedFlagOverZeroCrypto,
    BookDamage::DamagedSystemDirectory};

inline const char* BookDamageName(BookDamage d) {
    switch (d) {
    case BookDamage::LowLastUsedPageNo: return "low LastUsedPageNo";
    case BookDamage::ExchangedRecordPages: return "exchanged record pages";
    case BookDamage::MapBitClearedUnderPage: return "a map bit cleared under a whole page";
    case BookDamage::DamagedOwnerField: return "a damaged owner field";
    case BookDamage::CutBook: return "a cut book";
    case BookDamage::EncryptedFlagOverZeroCrypto: return "an Encrypted flag over a zero crypto header";
    case BookDamage::DamagedSystemDirectory: return "a damaged system directory";
    }
    return "";
}

// Reading and changing a book's bytes by the layout.
template <typename Bytes>
class BookBytes {
public:
    static constexpr size_t kFirstPage = 380;
    explicit BookBytes(Bytes& bytes) : B(bytes) {}

    uint8_t* At(size_t offset) { return reinterpret_cast<uint8_t*>(B.data()) + offset; }
    int32_t PageSize() { return B.size() < kFirstPage ? 0 : LoadLE<uint16_t>(At(26)); }
    int32_t PageCount() { return PageSize() <= 40 ? 0 : static_cast<int32_t>((B.size() - kFirstPage) / size_t(PageSize())); }
    size_t PageAt(int32_t p) { return kFirstPage + size_t(p) * size_t(PageSize()); }
    uint16_t PageType(int32_t p) { return LoadLE<uint16_t>(At(PageAt(p) + 8)); }
    int32_t PageOwner(int32_t p) { return LoadLE<int32_t>(At(PageAt(p) + 22)); }
    int32_t PagesPerMap() { return 8 * (PageSize() - 40); }
    uint8_t& MapByte(int32_t p) {
        const int32_t per = PagesPerMap();
        return *At(PageAt(p / per * per) + 40 + size_t(p % per) / 8);
    }
    bool Used(int32_t p) { return (MapByte(p) >> (p % 8)) & 1; }
    void SetUsed(int32_t p, bool used) {
        uint8_t& b = MapByte(p);
        b = static_cast<uint8_t>(used ? b | (1 << (p % 8)) : b & ~(1 << (p % 8)));
    }
    int32_t LastUsedPageNo() { return LoadLE<int32_t>(At(34)); }
    void SetLastUsedPageNo(int32_t v) { StoreLE<int32_t>(At(34), v); }

    // The used record pages (type 10) of the table that has the most of them, in file order.
    std::vector<int32_t> RecordPagesOfOneTable() {
        std::vector<std::pair<int32_t, std::vector<int32_t>>> byOwner;
        for (int32_t p = 1; p < PageCount(); ++p) {
            if (!Used(p) || PageType(p) != 10) continue;
            size_t i = 0;
            while (i < byOwner.size() && byOwner[i].first != PageOwner(p)) ++i;
            if (i == byOwner.size()) byOwner.push_back({PageOwner(p), {}});
            byOwner[i].second.push_back(p);
        }
        std::vector<int32_t> most;
        for (auto& [owner, pages] : byOwner)
            if (pages.size() > most.size()) most = std::move(pages);
        return most;
    }

private:
    Bytes& B;
};

// The book with the damage made; false (and the book as it was) when the book has nothing the shape
// needs (too few record pages, an encrypted book for the encryption flag).
template <typename Bytes>
bool DamageBook(Bytes& book, BookDamage damage) {
    BookBytes<Bytes> b(book);
    if (b.PageSize() <= 40 || b.PageCount() < 3) return false;
    const std::vector<int32_t> records = b.RecordPagesOfOneTable();
    switch (damage) {
    case BookDamage::LowLastUsedPageNo:
        if (b.LastUsedPageNo() < 8) return false;
        b.SetLastUsedPageNo(b.LastUsedPageNo() - 6);
        return true;
    case BookDamage::ExchangedRecordPages: {
        // The first and the last but one: pages that rows filled in turn hold as many rows each.
        if (records.size() < 3) return false;
        const int32_t a = records.front(), z = records[records.size() - 2];
        const size_t size = size_t(b.PageSize());
        std::vector<uint8_t> first(b.At(b.PageAt(a)), b.At(b.PageAt(a)) + size);
        std::memcpy(b.At(b.PageAt(a)), b.At(b.PageAt(z)), size);
        std::memcpy(b.At(b.PageAt(z)), first.data(), size);
        return true;
    }
    case BookDamage::MapBitClearedUnderPage:
        if (records.size() < 3) return false;
        b.SetUsed(records[records.size() / 2], false);
        return true;
    case BookDamage::DamagedOwnerField:
        if (records.size() < 2) return false;
        StoreLE<int32_t>(b.At(b.PageAt(records[1]) + 22), 69271553);
        return true;
    case BookDamage::CutBook:
        book.resize(BookBytes<Bytes>::kFirstPage + size_t(b.PageCount()) * 6 / 10 * size_t(b.PageSize()));
        return true;
    case BookDamage::EncryptedFlagOverZeroCrypto:
        if (*b.At(43) != 0) return false;
        *b.At(43) = 1;
        return true;
    case BookDamage::DamagedSystemDirectory:
        // The system directory is page 2; its internal file header's decompressed size at data + 5.
        StoreLE<int32_t>(b.At(b.PageAt(2) + 40 + 5), 0);
        return true;
    }
    return false;
}

} // namespace brimlow::testing
