// The BLOB stream of a cursor: the stream through which a cursor reads and writes one BLOB field of its
// current record. A table data makes it (InternalCreateBlobStream) and stores a written value back from
// it (WriteBLOBFieldToRecordBuffer); the query layer's cursor keeps the open ones and its component
// stream (ABSBLOBStream.h) wraps one for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSStream.h"

namespace brimlow {

class TABSStorageCursor;
enum class TABSBLOBOpenMode : uint8_t;

// The component stream that wraps a cursor's BLOB stream (ABSBLOBStream.h). When the cursor closes the
// BLOB itself (a post or a cancel while the component stream is still held), it tells the component
// stream, which from then on reads and writes nothing; the holder frees it as usual.
class TABSUserBLOBStream {
public:
    virtual void DetachCursorStream() noexcept = 0;

protected:
    ~TABSUserBLOBStream() = default;
};

// The stream through which a cursor reads and writes one BLOB field: the value's uncompressed bytes,
// kept in a compressed BLOB stream over a storage stream, both owned. The table data stores the value
// back from the compressed stream when Modified is set (a write happened).
// A stream opened for bomRead refuses writes (10115) and size changes (10116). UserBLOBStream is the
// component stream that wraps it (not owned): freeing that stream closes the BLOB; when the cursor
// closes the BLOB first, it detaches the component stream.
class TABSLocalBLOBStream : public TABSStream {
public:
    // Requires: temporaryStream works over storage.
    TABSLocalBLOBStream(std::unique_ptr<TStream> storage, std::unique_ptr<TABSCompressedBLOBStream> temporaryStream,
                        TABSStorageCursor* cursor, TABSBLOBOpenMode openMode, int32_t fieldNo);
    ~TABSLocalBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override { return FTemporaryStream->Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FTemporaryStream->Seek(offset, origin); }
    int64_t Size() override { return FTemporaryStream->Size(); }
    void SetSize(int64_t newSize) override;

    bool Modified() const { return FModified; }
    // What was written, as a table stores it: the compressed bytes, and their descriptor.
    std::vector<uint8_t> StoredBytes(TABSBLOBDescriptor& descriptor);
    TABSCompressedBLOBStream& TemporaryStream() { return *FTemporaryStream; }
    TABSStorageCursor* Cursor() const { return FCursor; }
    TABSBLOBOpenMode OpenMode() const { return FOpenMode; }
    int32_t FieldNo() const { return FFieldNo; }
    // The component stream over this one (not owned); its destruction closes the BLOB.
    TABSUserBLOBStream* UserBLOBStream = nullptr;

private:
    std::unique_ptr<TStream> FStorage;
    std::unique_ptr<TABSCompressedBLOBStream> FTemporaryStream;
    TABSStorageCursor* FCursor;
    TABSBLOBOpenMode FOpenMode;
    int32_t FFieldNo;
    bool FModified = false;
};

} // namespace brimlow
