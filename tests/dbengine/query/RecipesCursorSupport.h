// A local cursor on a book's Recipes table driven as the dataset layer drives it: rows found by ID
// through idxID, the bookmark kept in the record buffer, edits with the record as it was, BLOB values
// written and read through local BLOB streams.
#pragma once

#include <cstring>
#include <string>

#include "dbengine/query/ABSLocalEngine.h"
#include "platform/core/Endian.h"
#include "testing/BookSchema.h"

namespace brimlow::testing {

class TRecipesCursor {
public:
    TRecipesCursor() = default;
    ~TRecipesCursor() { Close(); }
    TRecipesCursor(const TRecipesCursor&) = delete;
    TRecipesCursor& operator=(const TRecipesCursor&) = delete;

    void Open(TABSBaseSession* session) {
        Cursor.Session = session;
        Cursor.TableName = u"Recipes";
        Cursor.OpenTableByFieldDefs(TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs());
        Cursor.InternalInitFieldDefs();
        Cursor.FCurrentRecordBuffer = Cursor.AllocateRecordBuffer();
        FEdit = Cursor.AllocateRecordBuffer();
        Cursor.SetIndexName(u"idxID");
    }
    void Close() {
        Cursor.FreeRecordBuffer(Cursor.FCurrentRecordBuffer);
        Cursor.FreeRecordBuffer(FEdit);
        Cursor.FEditRecordBuffer = nullptr;
        Cursor.CloseTable();
    }
    // Makes the Recipes table (with idxID and the given constraints) through a cursor of its own.
    static void CreateTable(TABSBaseSession* session, const TABSConstraintDefs& constraints = TABSConstraintDefs()) {
        TABSLocalCursor c;
        c.Session = session;
        c.TableName = u"Recipes";
        TABSFieldDefs f;
        DefineRecipesFields(f);
        TABSIndexDefs i;
        DefineRecipesIndexes(i);
        c.CreateTable(f, i, constraints);
    }

    // The dataset's part of reading a record: the bookmark goes into the buffer.
    void KeepBookmark() {
        StoreLE<int32_t>(Cursor.FCurrentRecordBuffer + Cursor.FBookmarkOffset, Cursor.CurrentRecordID.PageNo);
        StoreLE<uint16_t>(Cursor.FCurrentRecordBuffer + Cursor.FBookmarkOffset + 4, Cursor.CurrentRecordID.PageItemNo);
        Cursor.FCurrentRecordBuffer[Cursor.FBookmarkOffset + 6] = 0;
    }
    // Finds the row of that ID and reads it.
    bool Read(int32_t id) {
        uint8_t* key = Cursor.AllocateKeyRecordBuffer();
        Cursor.InternalInitKeyBuffer(key);
        TABSVariant v;
        v.SetAsInteger(id);
        Cursor.SetFieldValue(v, rfID, true, key);
        Cursor.FKeyBuffer = key;
        Cursor.FKeyFieldCount = 1;
        const bool found = Cursor.FindKey(TABSSearchCondition::scEqual) &&
                           Cursor.GetRecordBuffer(TABSGetRecordMode::grmCurrent) == TABSGetRecordResult::grrOK;
        Cursor.FKeyBuffer = nullptr;
        Cursor.TABSCursor::FreeRecordBuffer(key);
        if (found) KeepBookmark();
        return found;
    }
    bool Move(TABSGetRecordMode mode) {
        if (Cursor.GetRecordBuffer(mode) != TABSGetRecordResult::grrOK) return false;
        KeepBookmark();
        return true;
    }
    int32_t Edit() {
        std::memcpy(FEdit, Cursor.FCurrentRecordBuffer, static_cast<size_t>(Cursor.FRecordBufferSize));
        Cursor.FEditRecordBuffer = FEdit;
        Cursor.InternalEdit();
        return Cursor.ErrorCode;
    }
    // Starts a new row: every field null but the defaults.
    void Append() { Cursor.InternalInitRecord(Cursor.FCurrentRecordBuffer, true); }
    int32_t Post(bool toInsert) {
        Cursor.InternalPost(toInsert);
        return Cursor.ErrorCode;
    }
    int32_t Delete() {
        Cursor.InternalDelete();
        return Cursor.ErrorCode;
    }

    void SetInt(int32_t field, int32_t value) {
        TABSVariant v;
        v.SetAsInteger(value);
        Cursor.SetFieldValue(v, field, true);
    }
    void SetName(const std::string& name) {
        TABSVariant v;
        v.SetAsAnsiString(name);
        Cursor.SetFieldValue(v, rfName, true);
    }
    int64_t Int(int32_t field) {
        TABSVariant v;
        Cursor.GetFieldValue(v, field, true);
        return v.IsNull() ? -1 : v.AsInt64();
    }
    std::string Name() {
        TABSVariant v;
        Cursor.GetFieldValue(v, rfName, true);
        return v.IsNull() ? std::string() : v.AsAnsiString();
    }
    // Replaces the value (written whole through a stream opened for writing).
    void WriteBlob(int32_t field, bool toInsert, const std::string& bytes) {
        TABSStream* s = Cursor.InternalCreateBlobStream(toInsert, !toInsert, field, TABSBLOBOpenMode::bomWrite, false);
        if (!s) throw Exception("no BLOB stream");
        s->SetSize(0); // also an empty value is a write
        if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    std::string ReadBlob(int32_t field) {
        TABSStream* s = Cursor.InternalCreateBlobStream(false, false, field, TABSBLOBOpenMode::bomRead, true);
        if (!s) throw Exception("no BLOB stream");
        std::string out(static_cast<size_t>(s->Size()), '\0');
        if (!out.empty()) s->ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
        Cursor.InternalCloseBLOB(field);
        return out;
    }

    TABSLocalCursor Cursor;

private:
    uint8_t* FEdit = nullptr;
};

} // namespace brimlow::testing
