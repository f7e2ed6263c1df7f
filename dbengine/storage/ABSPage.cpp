/*
 * Manages one page's memory: its over-aligned object, its buffer and the table state noted per
 * session. Page and header sizes come from the page manager, so buffer work needs one. A buffer is
 * allocated zeroed with a default header, may grow for a while, and returns to page size at the
 * next allocation.
 */
#include "dbengine/storage/ABSPage.h"

#include <cstdlib>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSPageManager.h"

namespace brimlow {

TABSPage::TABSPage(TABSPageManager* pageManager) : LPageManager(pageManager) {}

TABSPage::~TABSPage() = default;

// The block holds the object at the first aligned address past the malloc'ed start, and the start
// itself in the pointer just before the object (malloc's alignment leaves room for it).
void* TABSPage::operator new(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    static_assert(alignof(std::max_align_t) >= sizeof(void*));
    void* raw = std::malloc(size + a);
    if (raw == nullptr) throw std::bad_alloc();
    // Adding the full alignment before rounding down always lands past raw: with a = 64, raw
    // 0x1010 gives 0x1040, and raw 0x1000 also gives 0x1040.
    const auto at = (reinterpret_cast<std::uintptr_t>(raw) + a) & ~(std::uintptr_t(a) - 1);
    reinterpret_cast<void**>(at)[-1] = raw;
    return reinterpret_cast<void*>(at);
}

void TABSPage::operator delete(void* p, std::align_val_t) noexcept {
    if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

void TABSPage::SetIsDirty(bool v) {
    FIsDirty = v;
    // Every call with true notifies the manager, even if the page was already dirty; clearing the
    // flag does not.
    if (v && LPageManager != nullptr) LPageManager->NotePageDirtied();
}

uint16_t TABSPage::PageSize() const { return LPageManager->PageSize(); }
uint16_t TABSPage::PageHeaderSize() const { return LPageManager->PageHeaderSize(); }
int32_t TABSPage::PageDataSize() const { return int32_t(PageSize()) - PageHeaderSize(); }

void TABSPage::AllocPageBuffer() {
    // An enlarged buffer fails the size test and is replaced, so clearing PageSize bytes covers
    // the whole reused buffer.
    if (FPageBuffer && FBufferSize == PageSize()) {
        // A page object used again keeps its buffer: cleared, it is what a new one would be.
        ClearPageBuffer();
        InitHeader();
        return;
    }
    FreeAndNilPageBuffer();
    FPageBuffer = ABSAllocBuffer(PageSize());
    FBufferSize = PageSize();
    InitHeader();
}

void TABSPage::InitHeader() {
    if (FPageBuffer && PageHeaderSize() >= kDiskPageHeaderSize) PageHeader().Init();
}

void TABSPage::ClearPageBuffer() {
    if (FPageBuffer) std::memset(FPageBuffer.get(), 0, PageSize());
}

void TABSPage::FreeAndNilPageBuffer() {
    FPageBuffer.reset();
    FBufferSize = 0;
}

void TABSPage::EnlargePageBuffer(int32_t newSize) {
    if (!FPageBuffer) RaiseABSError(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < PageSize()) RaiseABSError(20039, "Invalid page modification");
    // Ownership leaves the smart pointer while the block may move; both outcomes put p back, and
    // FBufferSize changes only on success.
    void* p = FPageBuffer.release();
    try {
        MemoryManager().ReallocMemAndClearTail(p, newSize);
    } catch (...) {
        FPageBuffer.reset(static_cast<uint8_t*>(p));
        throw;
    }
    FPageBuffer.reset(static_cast<uint8_t*>(p));
    FBufferSize = newSize;
}

bool TABSPage::GetTableState(int32_t sessionID, int32_t& tableState, int32_t tableID) const {
    // Session -2 uses slot 0 and session 0 slot 2; the 64-bit sum cannot overflow.
    const int64_t i = int64_t(sessionID) + 2;
    if (i < 0 || i >= int64_t(FTableStates.size()) || !FTableStates[i].IsTableStateValueAssigned ||
        FTableStates[i].TableID != tableID)
        return false;
    tableState = FTableStates[i].TableState;
    return true;
}

void TABSPage::SetTableState(int32_t sessionID, int32_t tableState, int32_t tableID) {
    const int64_t i = int64_t(sessionID) + 2;
    if (i < 0) return;
    // Slots skipped by growing stay unassigned, so GetTableState answers false for them.
    if (i >= int64_t(FTableStates.size())) FTableStates.resize(i + 1);
    FTableStates[i] = {tableState, tableID, true};
}

} // namespace brimlow
