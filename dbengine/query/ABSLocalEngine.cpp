#include "dbengine/query/ABSLocalEngine.h"

#include <algorithm>

#include "dbengine/storage/ABSTableData.h"
#include "platform/core/Collation.h"

namespace brimlow {

TABSDatabaseDataList::~TABSDatabaseDataList() { Clear(); }

TABSDatabaseData* TABSDatabaseDataList::Add(std::unique_ptr<TABSDatabaseData> databaseData) {
    std::lock_guard guard(FLock);
    FItems.push_back(std::move(databaseData));
    return FItems.back().get();
}

std::unique_ptr<TABSDatabaseData> TABSDatabaseDataList::Remove(TABSDatabaseData* databaseData) {
    std::lock_guard guard(FLock);
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& d) { return d.get() == databaseData; });
    if (it == FItems.end()) return nullptr;
    std::unique_ptr<TABSDatabaseData> owned = std::move(*it);
    FItems.erase(it);
    return owned;
}

void TABSDatabaseDataList::Forget(TABSDatabaseData* databaseData) noexcept {
    std::lock_guard guard(FLock);
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == databaseData) {
            (void)it->release(); // being destroyed by someone else
            FItems.erase(it);
            return;
        }
}

TABSDatabaseData* TABSDatabaseDataList::Find(StringView name) {
    std::lock_guard guard(FLock);
    const String wanted = AnsiUpperCase(name);
    for (const auto& d : FItems)
        if (AnsiUpperCase(d->DatabaseName()) == wanted) return d.get();
    return nullptr;
}

bool TABSDatabaseDataList::Contains(const TABSDatabaseData* databaseData) {
    std::lock_guard guard(FLock);
    return std::any_of(FItems.begin(), FItems.end(), [&](const auto& d) { return d.get() == databaseData; });
}

int32_t TABSDatabaseDataList::Count() {
    std::lock_guard guard(FLock);
    return static_cast<int32_t>(FItems.size());
}

void TABSDatabaseDataList::Clear() noexcept {
    std::vector<std::unique_ptr<TABSDatabaseData>> items;
    {
        std::lock_guard guard(FLock);
        items.swap(FItems);
    }
    // Destroyed outside the lock, last added first.
    while (!items.empty()) items.pop_back();
}

TABSDatabaseDataList& DatabaseDataList() {
    static TABSDatabaseDataList list;
    return list;
}

TABSLocalCursor::TABSLocalCursor() = default;

TABSLocalCursor::~TABSLocalCursor() {
    try {
        CloseTable();
    } catch (...) { // leaving the list does not fail; freeing a damaged buffer is reported elsewhere
    }
}

void TABSLocalCursor::OpenTable(TABSTableData* tableData) {
    CloseTable();
    // The table opens first: a table in a file loads its definitions only when its first cursor comes.
    FirstPosition = true;
    LastPosition = false;
    tableData->OpenTable(this);
    FTableData = tableData;
    FieldDefs.Assign(tableData->FieldManager()->FieldDefs());
    FieldDefs.RecalcFieldOffsets();
    tableData->InitCursorRecordSize(this);
    FBookmarkOffset = FRecordSize;
    FKeyBufferSize = FRecordSize + kABSBookmarkSize;
    FRecordBufferSize = FRecordSize + kABSBookmarkSize + 1;
    FOwnRecordBuffer = AllocateRecordBuffer();
    FCurrentRecordBuffer = FOwnRecordBuffer;
    FIndexID = -1;
    FirstPosition = true;
    LastPosition = false;
    CurrentRecordID = TABSPageItemID{0, 0};
}

void TABSLocalCursor::CloseTable() {
    if (FTableData) {
        TABSTableData* t = FTableData;
        FTableData = nullptr;
        t->CloseTable(this);
    }
    if (FCurrentRecordBuffer == FOwnRecordBuffer) FCurrentRecordBuffer = nullptr;
    FreeRecordBuffer(FOwnRecordBuffer);
}

TABSGetRecordResult TABSLocalCursor::GetRecordBuffer(TABSGetRecordMode getRecordMode) {
    if (!FTableData) return TABSGetRecordResult::grrError;
    return FTableData->GetRecordBuffer(this, getRecordMode);
}

TABSLocalBLOBStream::TABSLocalBLOBStream(std::unique_ptr<TStream> storage,
                                         std::unique_ptr<TABSCompressedBLOBStream> temporaryStream, TABSCursor* cursor,
                                         TABSBLOBOpenMode openMode, int32_t fieldNo)
    : FStorage(std::move(storage)), FTemporaryStream(std::move(temporaryStream)), FCursor(cursor),
      FOpenMode(openMode), FFieldNo(fieldNo) {}

TABSLocalBLOBStream::~TABSLocalBLOBStream() {
    FTemporaryStream.reset(); // works over the storage: goes first
    FStorage.reset();
}

int64_t TABSLocalBLOBStream::Write(const void* buffer, int64_t count) {
    FModified = true;
    return FTemporaryStream->Write(buffer, count);
}

void TABSLocalBLOBStream::SetSize(int64_t newSize) {
    FModified = true;
    FTemporaryStream->SetSize(newSize);
}

} // namespace brimlow
