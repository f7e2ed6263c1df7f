// A dataset whose rows sit in a std::vector: two columns, ID (integer, required) and Name (wide
// string of 20 characters), every record event logged by name. The dataset tests drive the interface's
// protocol through it, and the engine's tests use it as a dataset of another kind.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Endian.h"
#include "platform/dataset/DataSet.h"

namespace brimlow::testing {

// Serves rows held in memory through the record buffer protocol of TDataSet. GetRecord moves the
// cursor Pos and packs the row there into a fixed-size buffer with Fill; the field methods read
// and write that buffer by offset, and InternalPost unpacks it with Read and stores it back.
// Buffers and bookmarks identify a row by its key and not by its index, so they still find it
// after other rows are deleted. InternalOpen must have defined and bound the fields before field
// access works.
struct VectorRow {
    int32_t key;   // stable identity (the bookmark)
    int32_t id;
    String name;
};

// Record buffer: key Int32 at 0, bookmark flag at 4, ID Int32 at 8, ID null flag at 12, Name as
// UTF-16 (20 characters and a zero) at 16, Name null flag at 58.
constexpr int32_t kBufferSize = 64;
// Fixes the layout: 21 UTF-16 units take 42 bytes, so Name fills 16 to 57 and its null flag
// follows at 58. Another length means changing the literal 58 throughout the class, and perhaps
// kBufferSize.
constexpr int32_t kNameChars = 20;

class TVectorDataSet : public TDataSet {
public:
    std::vector<VectorRow> Rows;
    int32_t Pos = -1; // cursor: -1 before the first row, Rows.size() after the last
    // Only grows, so the key of a deleted row is not handed out again. Rows placed in the vector
    // directly need unique keys that posting will not give out later.
    int32_t NextKey = 1;
    std::vector<std::string> Events;

    TVectorDataSet() {
        // The inner lambda keeps just the pointer to the name, which is enough because string
        // literals live as long as the program.
        auto log = [this](const char* name) { return [this, name](TDataSet*) { Events.push_back(name); }; };
        BeforeInsert = log("BeforeInsert");
        AfterInsert = log("AfterInsert");
        BeforeEdit = log("BeforeEdit");
        AfterEdit = log("AfterEdit");
        BeforePost = log("BeforePost");
        AfterPost = log("AfterPost");
        BeforeCancel = log("BeforeCancel");
        AfterCancel = log("AfterCancel");
        BeforeDelete = log("BeforeDelete");
        AfterDelete = log("AfterDelete");
        BeforeScroll = log("BeforeScroll");
        AfterScroll = log("AfterScroll");
        OnNewRecord = log("OnNewRecord");
    }
    // Closing has to happen here: once the base destructor runs, virtual calls no longer reach
    // this class's InternalClose, CloseCursor and FreeRecordBuffer.
    ~TVectorDataSet() override { Close(); }

    // False means null or no current buffer. A null buffer argument only asks whether the field
    // has a value. Field number 1 is ID, and any other number is treated as Name.
    bool GetFieldData(TField* field, void* buffer) override {
        uint8_t* b = FieldBuffer();
        if (!b) return false;
        const bool isId = field->FieldNo() == 1;
        if (b[isId ? 12 : 58] != 0) return false;
        if (buffer) std::memcpy(buffer, b + (isId ? 8 : 16), isId ? 4 : (kNameChars + 1) * 2);
        return true;
    }
    void SetFieldData(TField* field, const void* buffer) override {
        uint8_t* b = FieldBuffer();
        const bool isId = field->FieldNo() == 1;
        b[isId ? 12 : 58] = buffer ? 0 : 1;
        if (buffer) std::memcpy(b + (isId ? 8 : 16), buffer, isId ? 4 : (kNameChars + 1) * 2);
        // Sent after the bytes and the null flag are in place, so whoever reacts to it reads the
        // new value.
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
    }
    int64_t GetRecordCount() override { return static_cast<int64_t>(Rows.size()); }
    // Counts from 1: a key at index 2 gives 3. A record being inserted has no row yet and answers
    // -1; a key no longer in Rows gives 0.
    int64_t GetRecNo() override {
        if (State() == TDataSetState::dsInsert || !ActiveBuffer()) return -1;
        return IndexOfKey(LoadLE<int32_t>(ActiveBuffer())) + 1;
    }

    // The sign follows the present row order, not the key values. A bookmark whose row is gone has
    // index -1 and so sorts before existing rows.
    int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
        if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
        return IndexOfKey(LoadLE<int32_t>(a.data())) - IndexOfKey(LoadLE<int32_t>(b.data()));
    }

protected:
    uint8_t* FieldBuffer() { return State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer(); }
    int32_t IndexOfKey(int32_t key) const {
        for (size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i].key == key) return static_cast<int32_t>(i);
        return -1;
    }
    // Zeroing first clears both null flags and supplies the zero after the name. The name may have
    // at most kNameChars characters: one more would take the place of that zero at 56, and the
    // next would land on the null flag at 58.
    void Fill(uint8_t* b, const VectorRow& r) {
        std::memset(b, 0, kBufferSize);
        StoreLE<int32_t>(b, r.key);
        StoreLE<int32_t>(b + 8, r.id);
        for (size_t i = 0; i < r.name.size(); ++i) StoreLE<uint16_t>(b + 16 + 2 * i, r.name[i]);
    }
    VectorRow Read(const uint8_t* b) {
        VectorRow r{LoadLE<int32_t>(b), LoadLE<int32_t>(b + 8), String()};
        for (int32_t i = 0; i < kNameChars; ++i) {
            const char16_t c = LoadLE<uint16_t>(b + 16 + 2 * i);
            if (!c) break;
            r.name.push_back(c);
        }
        return r;
    }
    TRecordBuffer AllocRecordBuffer() override { return new uint8_t[kBufferSize](); }
    void FreeRecordBuffer(TRecordBuffer& buffer) override {
        delete[] buffer;
        buffer = nullptr;
    }
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
        const int32_t n = static_cast<int32_t>(Rows.size());
        if (mode == TGetMode::gmNext) {
            // Stepping past the end parks the cursor at n, and stepping before the start parks it
            // at -1, so the opposite move returns to the nearest row. With three rows, Next from 2
            // sets 3, and Prior then gives 2. With no rows both moves report the end at once.
            if (Pos >= n - 1) { Pos = n; return TGetResult::grEOF; }
            ++Pos;
        } else if (mode == TGetMode::gmPrior) {
            if (Pos <= 0) { Pos = -1; return TGetResult::grBOF; }
            // The minimum covers a cursor left beyond the end after Rows has shrunk, which then
            // goes to the last row.
            Pos = std::min(Pos, n) - 1;
        } else if (Pos < 0 || Pos >= n) {
            // The remaining mode rereads the row under the cursor, so it fails when the cursor
            // stands before the first row or after the last.
            return TGetResult::grError;
        }
        Fill(buffer, Rows[static_cast<size_t>(Pos)]);
        return TGetResult::grOK;
    }
    void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override { std::memcpy(data, buffer, 4); }
    void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override { std::memcpy(buffer, data, 4); }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return static_cast<TBookmarkFlag>(buffer[4]); }
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override { buffer[4] = static_cast<uint8_t>(value); }
    // Before the first row, not on it, so that the next gmNext reads index 0; InternalLast mirrors
    // this for gmPrior.
    void InternalFirst() override { Pos = -1; }
    void InternalLast() override { Pos = static_cast<int32_t>(Rows.size()); }
    // An unknown key leaves the cursor at -1, before the first row.
    void InternalGotoBookmark(const uint8_t* bookmark) override { Pos = IndexOfKey(LoadLE<int32_t>(bookmark)); }
    // A record buffer starts with the key, the same four bytes a bookmark holds, so it can be
    // passed as one.
    void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer); }
    void InternalInitRecord(TRecordBuffer buffer) override {
        std::memset(buffer, 0, kBufferSize);
        // Both fields of a new record start as null until SetFieldData gives them a value.
        buffer[12] = buffer[58] = 1;
    }
    // The order matters: the definitions must exist before CreateFields builds fields from them,
    // and the fields before BindFields. ID is added first, which matches the test for field number
    // 1 in the field methods. The bookmark size is that of the key.
    void InternalOpen() override {
        SetBookmarkSize(4);
        FieldDefs().Clear();
        FieldDefs().Add(u"ID", TFieldType::ftInteger, 0, true);
        FieldDefs().Add(u"Name", TFieldType::ftWideString, kNameChars);
        if (DefaultFields()) CreateFields();
        BindFields(true);
    }
    void InternalClose() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
    }
    bool IsCursorOpen() const override { return FOpen; }
    void OpenCursor(bool infoQuery) override {
        // Set before the base call, and cleared only after it in CloseCursor, so IsCursorOpen
        // answers true throughout the base class's opening and closing work.
        FOpen = true;
        TDataSet::OpenCursor(infoQuery);
    }
    void CloseCursor() override {
        TDataSet::CloseCursor();
        FOpen = false;
    }
    // A new record gets its key here and goes to the end of Rows, wherever the cursor stood; an
    // edited one replaces the row with the same key. Either way Pos ends on the stored row.
    void InternalPost() override {
        TDataSet::InternalPost();
        VectorRow r = Read(ActiveBuffer());
        if (State() == TDataSetState::dsInsert) {
            r.key = NextKey++;
            Rows.push_back(r);
            Pos = static_cast<int32_t>(Rows.size()) - 1;
        } else {
            Pos = IndexOfKey(r.key);
            Rows[static_cast<size_t>(Pos)] = r;
        }
    }
    // Needs Pos on an existing row. Pos itself is unchanged and so denotes the row that followed,
    // or the position after the last row when the last one was deleted.
    void InternalDelete() override { Rows.erase(Rows.begin() + Pos); }
    void InternalAddRecord(TRecordBuffer, bool) override {}
    void InternalInitFieldDefs() override {}

private:
    bool FOpen = false;
};

} // namespace brimlow::testing
