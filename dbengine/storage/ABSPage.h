// One page in memory (TABSPage) and the base of the classes that interpret a page's data
// (TABSPageController). A page owns PageSize bytes from the engine memory manager: the page header
// (PageHeaderSize bytes, the 40-byte disk page header for disk pages) followed by the data area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSMemory.h"

namespace brimlow {

class TABSPageManager;
class TABSSortedPageList;

// The state of the table a session worked with when it last found the page current (multi-user).
struct TABSPageTableStateInfo {
    int32_t TableState = 0;
    int32_t TableID = -1;
    bool IsTableStateValueAssigned = false;
};

// Data a page format derives from a page and keeps beside it while the page stays cached (a B-tree
// node keeps its children's first entries). Owned by the page and freed with it; whoever attaches it
// decides when it is current (TABSPageManager::ContentStamp). Kind tells the formats' attachments
// apart: the address of a static object of the format.
class TABSPageAttachment {
public:
    explicit TABSPageAttachment(const void* kind) : Kind(kind) {}
    virtual ~TABSPageAttachment() = default;
    const void* const Kind;
};

class alignas(64) TABSPage {
public:
    // A page of the manager without buffer, number -1. Requires: pageManager outlives the page.
    explicit TABSPage(TABSPageManager* pageManager);
    ~TABSPage();
    TABSPage(const TABSPage&) = delete;
    TABSPage& operator=(const TABSPage&) = delete;
    // Page objects come and go by the thousand as a scan walks a file: they are aligned by hand inside
    // a plain allocation, which costs a fraction of the library's aligned allocation.
    static void* operator new(std::size_t size, std::align_val_t align);
    static void operator delete(void* p, std::align_val_t align) noexcept;

    int32_t PageNo() const { return FPageNo; }
    void SetPageNo(int32_t v) { FPageNo = v; }
    uint16_t PageSize() const;
    uint16_t PageHeaderSize() const;
    int32_t PageDataSize() const;
    uint8_t* PageBuffer() const { return FPageBuffer.get(); }
    // The buffer's current size (PageSize, or more after EnlargePageBuffer).
    int32_t BufferSize() const { return FBufferSize; }
    uint8_t* PageData() const { return FPageBuffer.get() + PageHeaderSize(); }
    std::span<uint8_t> DataSpan() const { return {PageData(), static_cast<size_t>(PageDataSize())}; }
    // The header view. Requires: a buffer and a disk page header.
    TABSDiskPageHeader PageHeader() const { return TABSDiskPageHeader(FPageBuffer.get()); }
    bool IsDirty() const { return FIsDirty; }
    // Marking a page dirty tells the manager that its content changed (ContentStamp).
    void SetIsDirty(bool v);
    int32_t UseCount() const { return FUseCount; }
    TABSPageManager* PageManager() const { return LPageManager; }
    TABSSortedPageList* ParentList() const { return FParentList; }
    int32_t SessionID() const { return FSessionID; }
    bool Reloaded() const { return FReloaded; }
    void SetReloaded(bool v) { FReloaded = v; }
    bool EncryptionEnabled() const { return FEncryptionEnabled; }
    void SetEncryptionEnabled(bool v) { FEncryptionEnabled = v; }
    TABSPageAttachment* Attachment() const { return FAttachment.get(); }
    void SetAttachment(std::unique_ptr<TABSPageAttachment> attachment) { FAttachment = std::move(attachment); }

    // PageSize zero bytes from the engine memory manager, then InitHeader (an old buffer is freed).
    void AllocPageBuffer();
    // The default disk page header, when the manager's pages have one.
    void InitHeader();
    void ClearPageBuffer();
    void FreeAndNilPageBuffer();
    // Lets a page format hold more than a page for a while. Raises 20038 without buffer, 20039 when
    // newSize < PageSize.
    void EnlargePageBuffer(int32_t newSize);

    // The table state the session recorded for the page; false when none was recorded or it was
    // recorded for another table (states of different tables are not comparable).
    bool GetTableState(int32_t sessionID, int32_t& tableState, int32_t tableID = -1) const;
    void SetTableState(int32_t sessionID, int32_t tableState, int32_t tableID = -1);
    // The manager's page epoch (TABSPageManager::PageEpoch) in which the page was last known to hold
    // what the storage holds; 0: never.
    uint64_t CurrentInEpoch() const { return FCurrentInEpoch; }

private:
    friend class TABSPageManager;
    friend class TABSSortedPageList;

    // What taking and putting back a page reads and writes comes first: one cache line (the class is
    // aligned to it).
    ABSMemPtr FPageBuffer;
    TABSSortedPageList* FParentList = nullptr;
    // The holding list's least-recently-used chain and the page's stamp in it.
    TABSPage* FLRUPrev = nullptr;
    TABSPage* FLRUNext = nullptr;
    int64_t FLRUCount = 0;
    int32_t FPageNo = -1;
    int32_t FUseCount = 0;
    int32_t FSessionID = 0;
    bool FIsDirty = false;
    bool FReloaded = false;
    bool FStale = false; // a newer copy was committed while this one was in use: drop when released
    // Where the holding list keeps the page in its order (TABSSortedPageList::Mark...).
    enum class LRUMark : uint8_t { None, Passed, UsedUp } FLRUMark = LRUMark::None;
    bool FEncryptionEnabled = true;
    int32_t FBufferSize = 0;
    uint64_t FCurrentInEpoch = 0;
    TABSPageManager* LPageManager;
    std::vector<TABSPageTableStateInfo> FTableStates;
    std::unique_ptr<TABSPageAttachment> FAttachment;
};

// Base of the page formats: a view of one page. Requires: the page outlives the controller.
class TABSPageController {
public:
    explicit TABSPageController(TABSPage* page = nullptr) : LPage(page) {}
    virtual ~TABSPageController() = default;

    TABSPage* Page() const { return LPage; }
    void SetPage(TABSPage* page) { LPage = page; }
    int32_t PageNo() const { return LPage->PageNo(); }
    uint16_t PageSize() const { return LPage->PageSize(); }
    uint8_t* PageBuffer() const { return LPage->PageBuffer(); }
    bool IsDirty() const { return LPage->IsDirty(); }
    void SetIsDirty(bool v) { LPage->SetIsDirty(v); }
    int32_t UseCount() const { return LPage->UseCount(); }
    TABSPageManager* PageManager() const { return LPage->PageManager(); }
    uint8_t* PageData() const { return LPage->PageData(); }
    int32_t PageDataSize() const { return LPage->PageDataSize(); }
    void EnlargePageBuffer(int32_t newSize) { LPage->EnlargePageBuffer(newSize); }

protected:
    TABSPage* LPage;
};

} // namespace brimlow
