#include "dbengine/query/ABSCursor.h"

#include <cstring>

#include "platform/core/Endian.h"

namespace brimlow {

TABSCursor::TABSCursor() = default;

TABSCursor::~TABSCursor() {
    try {
        TABSCursor::FreeRecordBuffer(FDistinctRecordBuffer);
    } catch (...) { // a damaged guard word is reported by the memory manager's own checks elsewhere
    }
}

ABSMemPtr TABSCursor::SavePosition() const {
    ABSMemPtr pos = ABSAllocBuffer(kABSSavedPositionSize);
    pos[0] = FirstPosition ? 1 : 0;
    pos[1] = LastPosition ? 1 : 0;
    StoreLE<int32_t>(pos.get() + 2, CurrentRecordID.PageNo);
    StoreLE<uint16_t>(pos.get() + 6, CurrentRecordID.PageItemNo);
    return pos;
}

void TABSCursor::RestorePosition(const uint8_t* pos) {
    FirstPosition = pos[0] != 0;
    LastPosition = pos[1] != 0;
    CurrentRecordID.PageNo = LoadLE<int32_t>(pos + 2);
    CurrentRecordID.PageItemNo = LoadLE<uint16_t>(pos + 6);
}

uint8_t* TABSCursor::AllocateRecordBuffer() const {
    return static_cast<uint8_t*>(MemoryManager().AllocMem(FRecordBufferSize));
}

void TABSCursor::FreeRecordBuffer(uint8_t*& buffer) {
    if (buffer) MemoryManager().FreeAndNillMem(buffer);
    buffer = nullptr;
}

} // namespace brimlow
