#include "dbengine/storage/ABSPage.h"

#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPageManager.h"

namespace brimlow {

TABSPage::TABSPage(TABSPageManager* pageManager) : LPageManager(pageManager) {}

TABSPage::~TABSPage() {
    if (FOwnBuffer && FPageBuffer != nullptr) MemoryManager().FreeMem(FPageBuffer);
}

uint16_t TABSPage::PageSize() const { return LPageManager->PageSize(); }
uint16_t TABSPage::PageHeaderSize() const { return LPageManager->PageHeaderSize(); }
int32_t TABSPage::PageDataSize() const { return int32_t(PageSize()) - PageHeaderSize(); }

void TABSPage::AllocPageBuffer() {
    FreeAndNilPageBuffer();
    FPageBuffer = static_cast<uint8_t*>(MemoryManager().AllocMem(PageSize()));
    FBufferSize = PageSize();
    FOwnBuffer = true;
    InitHeader();
}

void TABSPage::InitHeader() {
    if (FPageBuffer != nullptr && PageHeaderSize() >= kDiskPageHeaderSize) PageHeader().Init();
}

void TABSPage::ClearPageBuffer() {
    if (FPageBuffer != nullptr) std::memset(FPageBuffer, 0, PageSize());
}

void TABSPage::FreeAndNilPageBuffer() {
    if (FOwnBuffer && FPageBuffer != nullptr) MemoryManager().FreeMem(FPageBuffer);
    FPageBuffer = nullptr;
    FBufferSize = 0;
    FOwnBuffer = true;
}

void TABSPage::EnlargePageBuffer(int32_t newSize) {
    if (FPageBuffer == nullptr) RaiseABSError(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < PageSize()) RaiseABSError(20039, "Invalid page modification");
    if (FOwnBuffer) {
        void* p = FPageBuffer;
        MemoryManager().ReallocMemAndClearTail(p, newSize);
        FPageBuffer = static_cast<uint8_t*>(p);
    } else {
        auto* p = static_cast<uint8_t*>(MemoryManager().AllocMem(newSize));
        std::memcpy(p, FPageBuffer, PageSize());
        FPageBuffer = p;
        FOwnBuffer = true;
    }
    FBufferSize = newSize;
}

void TABSPage::Synchronize() { LPageManager->SynchronizePage(this); }

bool TABSPage::GetTableState(int32_t sessionID, int32_t& tableState) const {
    const int64_t i = int64_t(sessionID) + 2;
    if (i < 0 || i >= int64_t(FTableStates.size()) || !FTableStates[i].IsTableStateValueAssigned) return false;
    tableState = FTableStates[i].TableState;
    return true;
}

void TABSPage::SetTableState(int32_t sessionID, int32_t tableState) {
    const int64_t i = int64_t(sessionID) + 2;
    if (i < 0) return;
    if (i >= int64_t(FTableStates.size())) FTableStates.resize(i + 1);
    FTableStates[i] = {tableState, true};
}

} // namespace brimlow
