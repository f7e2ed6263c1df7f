/*
 * Gives a cursor's BLOB field value as a stream. Writes and size changes pass through a
 * compressing stream that works over the storage stream, once the open mode has been checked, and
 * leave a modified mark. StoredBytes takes the other side: it returns the compressed bytes with
 * the descriptor that belongs to them.
 */
#include "dbengine/storage/ABSCursorBLOBStream.h"

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTableData.h"

namespace brimlow {

// Takes over both streams; the cursor stays the caller's.
TABSLocalBLOBStream::TABSLocalBLOBStream(std::unique_ptr<TStream> storage,
                                         std::unique_ptr<TABSCompressedBLOBStream> temporaryStream,
                                         TABSStorageCursor* cursor, TABSBLOBOpenMode openMode, int32_t fieldNo)
    : FStorage(std::move(storage)), FTemporaryStream(std::move(temporaryStream)), FCursor(cursor),
      FOpenMode(openMode), FFieldNo(fieldNo) {}

TABSLocalBLOBStream::~TABSLocalBLOBStream() {
    FTemporaryStream.reset(); // works over the storage: goes first
    FStorage.reset();
}

int64_t TABSLocalBLOBStream::Write(const void* buffer, int64_t count) {
    if (FOpenMode == TABSBLOBOpenMode::bomRead) RaiseABSError(10115, "Cannot write to read only stream");
    // Set before the write, so a write that raises still counts as a change.
    FModified = true;
    return FTemporaryStream->Write(buffer, count);
}

void TABSLocalBLOBStream::SetSize(int64_t newSize) {
    if (FOpenMode == TABSBLOBOpenMode::bomRead) RaiseABSError(10116, "Cannot write to read only stream");
    FModified = true;
    FTemporaryStream->SetSize(newSize);
}

std::vector<uint8_t> TABSLocalBLOBStream::StoredBytes(TABSBLOBDescriptor& descriptor) {
    descriptor = FTemporaryStream->BLOBDescriptor();
    TStream& stored = FTemporaryStream->CompressedStream();
    // Bytes still in memory are copied once (a sized vector would be cleared first, then overwritten).
    if (auto* temporary = dynamic_cast<TABSTemporaryStream*>(&stored); temporary && temporary->InMemory()) {
        TABSMemoryStream* memory = temporary->MemoryStream();
        const int64_t size = memory ? memory->Size() : 0;
        if (size <= 0) return {};
        stored.SetPosition(size); // where reading them all leaves it
        return std::vector<uint8_t>(memory->Buffer(), memory->Buffer() + size);
    }
    // Reads from the start whatever the position was, and ends with the position at the size, as
    // the memory path does.
    std::vector<uint8_t> bytes(static_cast<size_t>(stored.Size()));
    stored.SetPosition(0);
    if (!bytes.empty()) stored.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

} // namespace brimlow
