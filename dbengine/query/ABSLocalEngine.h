// The engine side of the query layer: the engine-wide list of open databases and the local cursor,
// the cursor that works directly on a table data.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSTableData;

// Every open database data of the process, owned, under a lock of its own (taken before no database
// data's section is held by the same call, so the two never nest the other way round).
class TABSDatabaseDataList {
public:
    TABSDatabaseDataList() = default;
    ~TABSDatabaseDataList();
    TABSDatabaseDataList(const TABSDatabaseDataList&) = delete;
    TABSDatabaseDataList& operator=(const TABSDatabaseDataList&) = delete;

    // Takes the database data into the list and returns it.
    TABSDatabaseData* Add(std::unique_ptr<TABSDatabaseData> databaseData);
    // Takes the database data out of the list and hands it over; nullptr when it is not there.
    std::unique_ptr<TABSDatabaseData> Remove(TABSDatabaseData* databaseData);
    // Drops the entry of a database data that is being destroyed (its destructor calls it).
    void Forget(TABSDatabaseData* databaseData) noexcept;
    // The first database data whose DatabaseName equals name, letter case aside; nullptr when none.
    TABSDatabaseData* Find(StringView name);
    bool Contains(const TABSDatabaseData* databaseData);
    int32_t Count();
    // Destroys every database data (the end of the engine).
    void Clear() noexcept;

private:
    std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TABSDatabaseData>> FItems;
};

// The one engine-wide list.
TABSDatabaseDataList& DatabaseDataList();

// The engine-side cursor over one table data.
class TABSLocalCursor : public TABSCursor {
public:
    TABSLocalCursor();
    // Closes the table (the cursor leaves the table's cursor list) and frees its buffers. Never throws.
    ~TABSLocalCursor() override;

    // Opens the cursor on an open table data: takes its fields and record layout, allocates the
    // current record buffer and stands before the first record in physical order. The caller sets
    // Session and TableName first. Requires: tableData has its field manager.
    void OpenTable(TABSTableData* tableData);
    // Leaves the table's cursor list; nothing when not open.
    void CloseTable();
    // Moves the cursor and reads the record into FCurrentRecordBuffer.
    TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode getRecordMode);

    TABSTableData* TableData() const { return FTableData; }

private:
    TABSTableData* FTableData = nullptr;
    uint8_t* FOwnRecordBuffer = nullptr; // the current record buffer this cursor allocated
};

// The stream through which a cursor reads and writes one BLOB field: the value's uncompressed bytes,
// kept in a compressed BLOB stream over a storage stream, both owned. The table data stores the value
// back from the compressed stream when Modified is set (a write happened).
class TABSLocalBLOBStream : public TABSStream {
public:
    // Requires: temporaryStream works over storage.
    TABSLocalBLOBStream(std::unique_ptr<TStream> storage, std::unique_ptr<TABSCompressedBLOBStream> temporaryStream,
                        TABSCursor* cursor, TABSBLOBOpenMode openMode, int32_t fieldNo);
    ~TABSLocalBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override { return FTemporaryStream->Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FTemporaryStream->Seek(offset, origin); }
    int64_t Size() override { return FTemporaryStream->Size(); }
    void SetSize(int64_t newSize) override;

    bool Modified() const { return FModified; }
    TABSCompressedBLOBStream& TemporaryStream() { return *FTemporaryStream; }
    TABSCursor* Cursor() const { return FCursor; }
    TABSBLOBOpenMode OpenMode() const { return FOpenMode; }
    int32_t FieldNo() const { return FFieldNo; }

private:
    std::unique_ptr<TStream> FStorage;
    std::unique_ptr<TABSCompressedBLOBStream> FTemporaryStream;
    TABSCursor* FCursor;
    TABSBLOBOpenMode FOpenMode;
    int32_t FFieldNo;
    bool FModified = false;
};

} // namespace brimlow
