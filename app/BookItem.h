// One item of an older-format book (the single-stream files of the program's earlier releases) and the
// reading of it. Qt-free: the conversions of the text parts go through an interface that the book
// window implements with its hidden editor (and tests with a fake).
//
// The older file, integers little-endian:
//   offset  size   field
//   0       7      magic "TRAVOSK"
//   7       2      Version, unsigned, 1..6
//   9       4      Count, signed: the number of items
//   13             the items, one after the other, parents normally before their children
//                  Version 5 and 6: the rest of the file is one RVF document carrying the style sheet
// One item:
//   1      ItemType (0 section, 1 recipe; anything else is a damaged file)
//   4      ID, signed        4  ParentID, signed (0: top level)
//   4 + N  Name: signed byte count N, then N bytes of 8-bit text in the system code page
//   4 + N  Descr, Struct, Cook, Comment, the same form: 8-bit text (Version 1), RTF (Version 2), RVF
//          (Version 3 on); N <= 0 is an empty part
//   2      Mark, unsigned (Version 1: a non-zero rating is one lower than today's)
//   2 x 3  reserves, read and ignored
//
// Limits: every count is checked against the bytes left in the stream before anything is read or
// allocated; a count reaching past the end is a read error (EOldBookReadError), as is a record cut off.
#pragma once

#include <array>
#include <cstdint>

#include "app/BookRows.h"
#include "app/NodeData.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"

namespace brimlow {

inline constexpr char kOldBookMagic[] = "TRAVOSK"; // the first 7 bytes of an older-format book

// The older file ends before a field it announces, or holds a value no older release wrote.
class EOldBookReadError : public Exception {
public:
    EOldBookReadError();
};

// What became of one text part in the conversion.
enum class TPartConversion : uint8_t {
    pcWhole,        // read and written whole
    pcLostPictures, // pictures of an unknown class or with unreadable data were dropped (or other content)
    pcPartialRTF,   // the RTF did not read to its end; what was read is kept
};

// The conversions of text parts; the book window's runs on its hidden editor, which shares the book's
// style sheet. Each call replaces the stream's content by RVF that refers to that sheet by style number.
class IBookItemConverter {
public:
    virtual ~IBookItemConverter() = default;
    // Plain text (Version 1) in the template style of the part.
    virtual TPartConversion TextToRVF(TItemPart part, StringView text, TMemoryStream& stream) = 0;
    // RTF (Version 2), styles added to the sheet when needed.
    virtual TPartConversion RTFToRVF(TMemoryStream& stream) = 0;
    // RVF that carries its own styles (Versions 1 to 4 after the steps above): its styles mapped into
    // the sheet, the document written again without styles.
    virtual TPartConversion NormaliseRVF(TMemoryStream& stream) = 0;
};

class TBookItem {
public:
    TBookItem() = default;
    TBookItem(const TBookItem&) = delete;
    TBookItem& operator=(const TBookItem&) = delete;

    // Reads one item at the stream's position; the four streams then hold RVF. Raises EOldBookReadError
    // (the stream's position is then anywhere inside the item). Requires: 1 <= aVersion <= 6.
    void LoadFromStream(TStream& Stream, int aVersion, IBookItemConverter& rve);
    // The four part streams in column order.
    TMemoryStream& Part(TItemPart part) { return *FParts[static_cast<int>(part)]; }

    TBookItemType ItemType = TBookItemType::biRecipe;
    int32_t ID = 0;
    int32_t ParentID = 0;
    AnsiString Name; // 8-bit text in the system code page
    TMemoryStream Descr, Struct, Cook, Comment;
    uint16_t Mark = 0; // as stored
    uint16_t wReserve1 = 0, wReserve2 = 0, wReserve3 = 0;
    // The rating as read, Version 1 shifted, capped at 32767 (the Smallint column).
    int16_t MarkValue() const;
    // How the parts' conversion went (one entry per part).
    std::array<TPartConversion, kItemPartCount> Conversion{};

private:
    int FVersion = 6;
    std::array<TMemoryStream*, kItemPartCount> FParts{&Descr, &Struct, &Cook, &Comment};
};

// Reads the file header (magic, version); throws Exception "Неизвестный формат файла" for another
// magic, "Неизвестная версия файла" for a version outside 1..6, EOldBookReadError when cut short.
int ReadOldBookVersion(TStream& Stream);
// The item count after the header; EOldBookReadError when cut short or negative.
int32_t ReadOldBookCount(TStream& Stream);

} // namespace brimlow
