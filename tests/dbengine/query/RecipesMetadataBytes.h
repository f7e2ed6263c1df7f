// The metadata stream of a book's Recipes table written by hand from the stream's layout, element by
// element, for the tests that compare stored definitions with it.
#pragma once

#include <cstdint>
#include <string>

namespace brimlow::testing {

// Expected bytes, element by element.
struct Bytes {
    std::string b;
    Bytes& u8(uint8_t v) { b += static_cast<char>(v); return *this; }
    Bytes& i32(int32_t v) { for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i))); return *this; }
    Bytes& i64(int64_t v) { for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i))); return *this; }
    Bytes& text(const std::string& s) { b += s; return *this; }
    Bytes& name(const std::string& s) { return u8(static_cast<uint8_t>(s.size())).text(s); }             // L, text
    Bytes& name1(const std::string& s) { return u8(static_cast<uint8_t>(s.size() + 1)).name(s); }       // P, L, text
    Bytes& name4(const std::string& s) { return i32(static_cast<int32_t>(s.size() + 1)).name(s); }      // P (Int32), L, text
    Bytes& header(const std::string& s, int32_t id) { return name(s).i32(id); }
};

// How a particular Recipes stream differs from the one written by hand, in what the layout leaves to
// where and how the table was made.
struct RecipesStreamForm {
    int32_t FirstObjectID = 1;       // the fields take ids from here on, then the index and the constraints
    bool TypedNullDefaults = false;  // null defaults carry their field's base type (as a created table's do)
    int32_t IndexRoot = 5;           // root page of idxID
    int32_t RecordPagesRoot = 3;     // root pages of the record-page and BLOB-page indexes
    int32_t BlobPagesRoot = 4;
};

// One field definition with the defaults of a new definition and a null default value.
inline void FieldBytes(Bytes& x, const std::string& name, int32_t id, uint8_t base, uint8_t advanced, int32_t size,
                       bool typedNullDefault = false) {
    x.header(name, id).u8(base).u8(advanced).i32(size);
    if (base == 18) x.u8(0).u8(0).i32(102400); // bftBlob: algorithm, mode, block size
    x.i64(1).i64(0).i64(0).i64(INT64_MAX).u8(0);
    x.u8(typedNullDefault ? base : 0).u8(0xFF); // default value: its type (bftUnknown by default), null
}

// Table Recipes of a book: eleven columns, the primary index idxID, the not-null constraint of ID
// (named by the engine's rule "$C_NotNull$" table "$" column) and the primary-key constraint, then the
// root pages of the record-page index and the BLOB-page index.
inline std::string RecipesBytes(const RecipesStreamForm& form = {}) {
    const int32_t id = form.FirstObjectID;
    const bool typed = form.TypedNullDefaults;
    Bytes x;
    x.i32(11);
    FieldBytes(x, "ID", id, 7, 12, 0, typed);              // bftSignedInt32, aftAutoInc
    FieldBytes(x, "ParentID", id + 1, 7, 7, 0, typed);     // aftInteger
    FieldBytes(x, "ItemType", id + 2, 6, 6, 0, typed);     // bftSignedInt16, aftSmallint
    FieldBytes(x, "Mark", id + 3, 6, 6, 0, typed);
    FieldBytes(x, "Name", id + 4, 3, 2, 255, typed);       // bftVarchar, aftString
    FieldBytes(x, "Descr", id + 5, 18, 31, 0, typed);      // bftBlob, aftBlob
    FieldBytes(x, "Struct", id + 6, 18, 31, 0, typed);
    FieldBytes(x, "Cook", id + 7, 18, 31, 0, typed);
    FieldBytes(x, "Comment", id + 8, 18, 31, 0, typed);
    FieldBytes(x, "Level", id + 9, 9, 9, 0, typed);        // bftUnsignedInt8, aftByte
    FieldBytes(x, "SortCode", id + 10, 7, 7, 0, typed);
    // B-tree, unique, primary, 1 column, the root page
    x.i32(1).header("idxID", id + 11).u8(0).u8(0xFF).u8(0xFF).i32(1).i32(form.IndexRoot);
    x.name("ID").u8(0).u8(0).i32(20);
    x.i32(2);
    x.u8(3).header("$C_NotNull$Recipes$ID", id + 12).i32(0).i32(0).i32(id).name1("").name1("Recipes").name1("ID");
    x.u8(0).header("C_PK$ID", id + 13).i32(0).i32(0).i32(id + 11).name4("").name4("Recipes").name4("idxID");
    x.i32(1).i32(id).name4("ID");
    x.i32(form.RecordPagesRoot).i32(form.BlobPagesRoot);
    return x.b;
}

} // namespace brimlow::testing
