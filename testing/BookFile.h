// Book files for tests, benchmarks and tools: the two tables of a recipe book (Recipes with idxID,
// Settings with its one row) in a new database file, and an open book whose Recipes rows are written
// and read through the storage engine's table data, BLOB values through BLOB streams. Header-only:
// the targets that include it link the engine themselves.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSSession.h"
#include "dbengine/storage/ABSDiskDatabaseData.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "testing/BookSchema.h"

namespace brimlow::testing {

// One Recipes row; a BLOB value that is empty is null.
struct BookRecipe {
    int32_t ID = 0;
    int32_t ParentID = 0;
    int16_t ItemType = 1;
    int16_t Mark = 0;
    std::string Name; // ANSI bytes, at most 255
    std::string Blobs[4];
    uint8_t Level = 0;
    int32_t SortCode = 0;
    friend bool operator==(const BookRecipe&, const BookRecipe&) = default;
};

// How a book is opened: the session's modes and the password of an encrypted book.
struct BookOpenOptions {
    bool MultiUser = false;
    bool Exclusive = false;
    bool ReadOnly = false; // asks only to read: the open takes no single-user connection
    TABSSecretText Password{};
};

// An open book file with a cursor on one of its tables. Not copyable.
class BookFile {
public:
    // Creates a new file with Recipes and Settings (Version 6) at the page size; a password encrypts it
    // (with the engine's default algorithm).
    static void Create(StringView file, int32_t pageSize, std::string_view password = {}) {
        Create(file, pageSize, password, {});
    }
    // The same, each of Recipes' BLOB columns (in kRecipesBlobFields' order) compressed as given, at
    // the mode given (an algorithm's level or parameter set).
    struct BlobCompression {
        TABSCompressionAlgorithm Algorithm = TABSCompressionAlgorithm::acaNone;
        uint8_t Mode = 0;
    };
    static void Create(StringView file, int32_t pageSize, std::string_view password,
                       const std::array<BlobCompression, 4>& blobCompression) {
        {
            TABSDiskDatabaseData db;
            db.SetDatabaseName(file);
            db.SetPageSize(pageSize);
            if (!password.empty()) db.SetPassword(TABSPassword{password, {}});
            db.CreateDatabase();
        }
        BookOpenOptions options;
        options.Password = password;
        BookFile book(file, options, u"");
        TABSFieldDefs recipes, settings;
        TABSIndexDefs indexes;
        DefineRecipesFields(recipes);
        for (int k = 0; k < 4; ++k) {
            TABSFieldDef* blob = recipes.GetFieldDef(kRecipesBlobFields[k]);
            blob->BLOBCompressionAlgorithm = blobCompression[k].Algorithm;
            blob->BLOBCompressionMode = blobCompression[k].Mode;
        }
        DefineRecipesIndexes(indexes);
        DefineSettingsFields(settings);
        book.CreateTable(u"Recipes", recipes, indexes);
        book.CreateTable(u"Settings", settings, TABSIndexDefs());
        book.OpenTable(u"Settings");
        std::memset(book.Buffer(), 0, static_cast<size_t>(book.Cursor().FRecordSize));
        book.SetInt16(0, 6);
        ABSSetBit(true, 1, book.Buffer());
        book.Post(true);
    }

    // Opens the file (exclusive: held by this process alone); with a table name a cursor on that table.
    explicit BookFile(StringView file, bool multiUser = false, StringView table = u"Recipes", bool exclusive = false)
        : BookFile(file, BookOpenOptions{multiUser, exclusive, false, {}}, table) {}
    BookFile(StringView file, const BookOpenOptions& options, StringView table = u"Recipes") {
        FSession.MultiUser = options.MultiUser;
        FSession.Exclusive = options.Exclusive;
        FData = static_cast<TABSDiskDatabaseData*>(DatabaseDataList().Add(std::make_unique<TABSDiskDatabaseData>()));
        FData->SetDatabaseName(file);
        FData->SetReadOnly(options.ReadOnly);
        if (!options.Password.empty()) FData->SetPassword(TABSPassword{options.Password, {}});
        try {
            FData->ConnectSession(&FSession);
        } catch (...) {
            (void)FData->FreeIfNoSessionsConnected();
            throw;
        }
        if (!table.empty()) OpenTable(table);
    }
    ~BookFile() {
        try {
            FCursor.reset();
            FData->DisconnectSession(&FSession);
            (void)FData->FreeIfNoSessionsConnected();
        } catch (...) { // closing a test's book: nothing to report to
        }
    }
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;

    void CreateTable(StringView name, const TABSFieldDefs& fields, const TABSIndexDefs& indexes) {
        TABSLocalCursor maker;
        maker.TableName = String(name);
        maker.Session = &FSession;
        FData->CreateTableData(&maker)->CreateTable(&maker, fields, indexes, TABSConstraintDefs());
    }
    void OpenTable(StringView name, bool exclusive = false) {
        FCursor.reset();
        FCursor = std::make_unique<TABSLocalCursor>();
        FCursor->TableName = String(name);
        FCursor->Session = &FSession;
        FCursor->Exclusive = exclusive;
        FCursor->OpenTable(FData->FindOrCreateTableData(FCursor.get()));
    }

    // Closes the cursor (OpenTable opens one again).
    void CloseTable() { FCursor.reset(); }

    // Empties the table; the cursor (which would keep the table from being emptied) is opened again.
    void EmptyTable(StringView name) {
        FCursor.reset();
        TABSLocalCursor maker;
        maker.TableName = String(name);
        maker.Session = &FSession;
        FData->FindOrCreateTableData(&maker)->EmptyTable(&maker);
        OpenTable(name);
    }

    TABSDiskDatabaseData& Data() const { return *FData; }
    TABSBaseSession& Session() { return FSession; }
    TABSLocalCursor& Cursor() const { return *FCursor; }
    TABSDiskTableData& Table() const { return static_cast<TABSDiskTableData&>(*FCursor->TableData()); }
    uint8_t* Buffer() const { return FCursor->FCurrentRecordBuffer; }
    const TABSFieldDef& Field(int32_t i) const { return *FCursor->FieldDefs.GetFieldDef(i); }
    int32_t IndexID(StringView name) const {
        const TABSMetaObjectDef* def = Table().IndexManager()->IndexDefs().GetDefByName(name);
        return def ? def->ObjectID : -1;
    }

    // Field values of the current buffer.
    void SetInt32(int32_t f, int32_t v) { Set(f, v); }
    void SetInt16(int32_t f, int16_t v) { Set(f, v); }
    void SetByte(int32_t f, uint8_t v) { Set(f, v); }
    void SetString(int32_t f, const std::string& v) {
        uint8_t* at = Buffer() + Field(f).MemoryOffset;
        std::memset(at, 0, static_cast<size_t>(Field(f).MemoryDataSize));
        std::memcpy(at, v.data(), std::min<size_t>(v.size(), static_cast<size_t>(Field(f).MemoryDataSize) - 1));
        ABSSetBit(v.empty(), f, Buffer());
    }
    template <typename T>
    T Get(int32_t f) const {
        return LoadLE<T>(Buffer() + Field(f).MemoryOffset);
    }
    std::string GetString(int32_t f) const { return std::string(GetStringView(f)); }
    // The string field's bytes in the current buffer (empty for null), valid while the buffer holds them.
    std::string_view GetStringView(int32_t f) const {
        if (ABSGetBit(f, Buffer())) return {};
        const char* at = reinterpret_cast<const char*>(Buffer() + Field(f).MemoryOffset);
        return {at, ::strnlen(at, static_cast<size_t>(Field(f).MemoryDataSize))};
    }
    // Writes the value into the current buffer through a BLOB stream (empty: null).
    void SetBlob(int32_t f, const std::string& value) {
        auto blob = Table().InternalCreateBlobStream(FCursor.get(), true, f, TABSBLOBOpenMode::bomWrite);
        blob->SetSize(0);
        if (!value.empty()) blob->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
        Table().WriteBLOBFieldToRecordBuffer(FCursor.get(), f, *blob);
        ABSSetBit(value.empty(), f, Buffer());
    }
    // Makes the field null as a null written through the dataset does (SQL SET ... = NULL, a field's
    // Clear): no new value, and the slot keeps the reference it was read with.
    void ClearBlob(int32_t f) { ABSSetFieldDataInRecordBuffer(f, FCursor->FieldDefs, nullptr, Buffer()); }
    // The value of the current record through a BLOB stream; at most limit bytes are read.
    std::string GetBlob(int32_t f, int64_t limit = int64_t(1) << 30) {
        if (ABSGetBit(f, Buffer())) return {};
        auto blob = Table().InternalCreateBlobStream(FCursor.get(), false, f, TABSBLOBOpenMode::bomRead);
        // Read straight into the string, by the stream's size but at most 1 MiB a step: the size comes
        // from the file and is not trusted with one allocation.
        const int64_t size = blob->Size();
        std::string out;
        while (static_cast<int64_t>(out.size()) < limit) {
            const auto at = static_cast<int64_t>(out.size());
            if (size > 0 && at >= size) break;
            const int64_t want = std::min<int64_t>(size > at ? std::min<int64_t>(size - at, int64_t(1) << 20) : 65536, limit - at);
            out.resize(static_cast<size_t>(at + want));
            const int64_t n = blob->Read(out.data() + at, want);
            out.resize(static_cast<size_t>(at + std::max<int64_t>(n, 0)));
            if (n <= 0) break;
        }
        return out;
    }

    // Inserts (or updates the current record with) the buffer; the table's changes are committed.
    bool Post(bool insert) {
        TABSCursor* c = FCursor.get();
        return insert ? Table().InsertRecord(c) : Table().UpdateRecord(c);
    }

    // The row's values into the current buffer; with clearEmptyBlobs an empty BLOB value is written as a
    // null (ClearBlob) instead of through a BLOB stream.
    void Fill(const BookRecipe& r, bool clearEmptyBlobs = false) {
        SetInt32(0, r.ID);
        SetInt32(1, r.ParentID);
        SetInt16(2, r.ItemType);
        SetInt16(3, r.Mark);
        SetString(4, r.Name);
        for (int k = 0; k < 4; ++k) {
            if (clearEmptyBlobs && r.Blobs[k].empty())
                ClearBlob(kRecipesBlobFields[k]);
            else
                SetBlob(kRecipesBlobFields[k], r.Blobs[k]);
        }
        SetByte(9, r.Level);
        SetInt32(10, r.SortCode);
    }
    TABSPageItemID Insert(const BookRecipe& r) {
        std::memset(Buffer(), 0, static_cast<size_t>(FCursor->FRecordSize));
        Fill(r);
        if (!Post(true)) throw std::runtime_error("insert refused");
        return FCursor->CurrentRecordID;
    }
    // The current record's non-BLOB columns; with blobs the four values too.
    BookRecipe Current(bool blobs = true) {
        BookRecipe r;
        r.ID = Get<int32_t>(0);
        r.ParentID = Get<int32_t>(1);
        r.ItemType = Get<int16_t>(2);
        r.Mark = Get<int16_t>(3);
        r.Name = GetString(4);
        if (blobs)
            for (int k = 0; k < 4; ++k) r.Blobs[k] = GetBlob(kRecipesBlobFields[k]);
        r.Level = Get<uint8_t>(9);
        r.SortCode = Get<int32_t>(10);
        return r;
    }
    // Stands on the row with the ID through idxID; false when there is none.
    bool FindID(int32_t id) {
        std::vector<uint8_t> key(static_cast<size_t>(FCursor->FRecordBufferSize), 0);
        StoreLE<int32_t>(key.data() + Field(0).MemoryOffset, id);
        const int32_t saved = FCursor->FIndexID;
        FCursor->FIndexID = IndexID(u"idxID");
        FCursor->FKeyBuffer = key.data();
        FCursor->FKeyFieldCount = 1;
        FCursor->FirstPosition = true;
        bool found = false;
        try {
            found = Table().FindKey(FCursor.get(), TABSSearchCondition::scEqual) &&
                    FCursor->GetRecordBuffer(TABSGetRecordMode::grmCurrent) == TABSGetRecordResult::grrOK;
        } catch (...) {
            FCursor->FKeyBuffer = nullptr;
            FCursor->FIndexID = saved;
            throw;
        }
        FCursor->FKeyBuffer = nullptr;
        FCursor->FKeyFieldCount = 0;
        FCursor->FIndexID = saved;
        return found;
    }

private:
    template <typename T>
    void Set(int32_t f, T v) {
        StoreLE<T>(Buffer() + Field(f).MemoryOffset, v);
        ABSSetBit(false, f, Buffer());
    }

    TABSBaseSession FSession;
    TABSDiskDatabaseData* FData = nullptr;
    std::unique_ptr<TABSLocalCursor> FCursor;
};

// Bytes shaped like binary RVF text of the given size (words, numbers, line breaks, a stray byte now
// and then).
inline std::string RvfLike(std::mt19937& rng, size_t size) {
    static const char* words[] = {"-8 1 0", "soup", "beets", "salt", "stir", "boil", "\r\n", "0 1 0", "cream", "dill"};
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) {
        s += words[rng() % 10];
        s += ' ';
        if (rng() % 16 == 0) s += static_cast<char>(rng() % 256);
    }
    s.resize(size);
    return s;
}

// A book's tree as a new book gets it item by item: IDs 1..count in order; the first items are
// folders at level 0, each later item hangs under a random earlier folder (Level one deeper, SortCode
// its place among its siblings, so SortCodes repeat across folders); one item in eight is a folder;
// a recipe has a description of blobSize / 10 .. blobSize bytes and a short comment.
inline std::vector<BookRecipe> MakeBookTree(int32_t count, uint32_t seed, size_t blobSize) {
    std::mt19937 rng(seed);
    std::vector<BookRecipe> items;
    std::vector<int32_t> folders, children(static_cast<size_t>(count) + 1, 0);
    int32_t topLevel = 0;
    for (int32_t id = 1; id <= count; ++id) {
        BookRecipe r;
        r.ID = id;
        const bool top = folders.size() < 5 || rng() % 100 == 0;
        const bool folder = top || rng() % 8 == 0;
        r.ItemType = folder ? 0 : 1;
        if (top) {
            r.ParentID = 0;
            r.Level = 0;
            r.SortCode = topLevel++;
        } else {
            const BookRecipe& parent = items[static_cast<size_t>(folders[rng() % folders.size()] - 1)];
            r.ParentID = parent.ID;
            r.Level = static_cast<uint8_t>(std::min<int>(parent.Level + 1, 255));
            r.SortCode = children[static_cast<size_t>(parent.ID)]++;
        }
        r.Mark = static_cast<int16_t>(rng() % 4);
        r.Name = (folder ? "folder " : "recipe ") + std::to_string(id) + " " + std::to_string(rng() % 100000);
        if (!folder) {
            r.Blobs[0] = RvfLike(rng, blobSize / 10 + rng() % (blobSize - blobSize / 10 + 1));
            r.Blobs[3] = RvfLike(rng, 20 + rng() % 100);
        }
        if (folder) folders.push_back(id);
        items.push_back(std::move(r));
    }
    return items;
}

// A Recipes row that read back whole (its columns and every BLOB value), and where it stands.
struct BookRowRead {
    TABSPageItemID Where{};
    BookRecipe Values;
};

// The rows of the book's open Recipes cursor in physical order, at most maxRows, each BLOB value at
// most maxBlobBytes. The walk ends at its first error (a damaged book's normal answer); a row whose
// values cannot be read is left out.
inline std::vector<BookRowRead> ReadWholeRows(BookFile& book, int64_t maxRows, int64_t maxBlobBytes) {
    std::vector<BookRowRead> rows;
    TABSLocalCursor& c = book.Cursor();
    c.FIndexID = -1;
    c.FirstPosition = true;
    c.LastPosition = false;
    for (int64_t n = 0; n < maxRows; ++n) {
        try {
            if (c.GetRecordBuffer(TABSGetRecordMode::grmNext) != TABSGetRecordResult::grrOK) break;
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception&) {
            break;
        }
        try {
            BookRowRead row{c.CurrentRecordID, book.Current(false)};
            for (int k = 0; k < 4; ++k) row.Values.Blobs[k] = book.GetBlob(kRecipesBlobFields[k], maxBlobBytes);
            rows.push_back(std::move(row));
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception&) { // a row whose values cannot be read
        }
    }
    return rows;
}

// A row as one text, every column and value in it, for comparing rows read at different times.
inline std::string BookRowText(const BookRecipe& r) {
    std::string row = std::to_string(r.ID) + '|' + std::to_string(r.ParentID) + '|' + std::to_string(r.ItemType) +
                      '|' + std::to_string(r.Mark) + '|' + r.Name + '|' + std::to_string(r.Level) + '|' +
                      std::to_string(r.SortCode);
    for (const std::string& blob : r.Blobs) row += '|' + std::to_string(blob.size()) + ':' + blob;
    return row;
}

// Whether a rollback journal or a redo log with content stands beside the book.
inline bool JournalOrLogBeside(StringView file) {
    for (const String& beside : {TABSRollbackJournal::PathFor(file), TABSRedoLog::PathFor(file)}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(FileSystemName(beside), error);
        if (!error && size > 0) return true;
    }
    return false;
}

} // namespace brimlow::testing
