/*
 * Keeps the sessions and the open table datas of one database in two lists under one recursive
 * lock, and forwards commit and rollback to the page manager. A cursor's request goes through a
 * name lookup in the list, and a table without an entry is built by the implementation's
 * CreateTableData. Callers get plain pointers while the list keeps ownership, so a pointer is good
 * until its table data is released or freed. Destroying a table data calls back into the list,
 * which is why entries are taken out before they are destroyed.
 */
#include "dbengine/storage/ABSDatabaseData.h"

#include <algorithm>

#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/Collation.h"

namespace brimlow {

TABSDatabaseData::TABSDatabaseData() = default;

TABSDatabaseData::~TABSDatabaseData() {
    FreeAllTableData();
    if (FOwner) FOwner->Forget(this);
}

void TABSDatabaseData::FreeAllTableData() noexcept {
    // Each table data leaves the list itself when destroyed; take them out first so that it finds none.
    std::vector<std::unique_ptr<TABSTableData>> tables;
    {
        std::lock_guard guard(FCSect);
        // The swap leaves the member list empty at once, and the lock taken here is let go before
        // the destructors run at clear().
        tables.swap(FTableDataList);
    }
    tables.clear();
}

void TABSDatabaseData::ConnectSession(TABSStorageSession* session) {
    std::lock_guard guard(FCSect);
    FSessionList.push_back(session);
    session->SessionID = 0;
}

void TABSDatabaseData::DisconnectSession(TABSStorageSession* session) {
    std::lock_guard guard(FCSect);
    auto it = std::find(FSessionList.begin(), FSessionList.end(), session);
    if (it != FSessionList.end()) FSessionList.erase(it);
}

bool TABSDatabaseData::FreeIfNoSessionsConnected() {
    {
        std::lock_guard guard(FCSect);
        if (!FSessionList.empty()) return false;
    }
    // The guard above must be gone by now: self is destroyed as this function returns, and FCSect
    // with it, so no lock on it may still be held here.
    std::unique_ptr<TABSDatabaseData> self = FOwner ? FOwner->Remove(this) : nullptr;
    return self != nullptr; // destroyed here
}

void TABSDatabaseData::GetTablesList(std::vector<String>& list) {
    std::lock_guard guard(FCSect);
    for (const auto& t : FTableDataList) list.push_back(t->TableName());
}

TABSTableData* TABSDatabaseData::FindTableData(const TABSStorageCursor* cursor) {
    std::lock_guard guard(FCSect);
    return FindTableDataLocked(cursor);
}

TABSTableData* TABSDatabaseData::FindTableDataLocked(const TABSStorageCursor* cursor) const {
    // Every open of a table asks: the names are compared letter case aside without copies of them.
    for (const auto& t : FTableDataList)
        if (ABSWideSameUpperCase(t->TableName(), cursor->TableName)) return t.get();
    return nullptr;
}

TABSTableData* TABSDatabaseData::FindOrCreateTableData(TABSStorageCursor* cursor) {
    std::lock_guard guard(FCSect);
    // Lookup and creation share one hold of the lock, so two cursors opening the same table at
    // once end up with one table data.
    TABSTableData* t = FindTableDataLocked(cursor);
    return t ? t : CreateTableData(cursor);
}

void TABSDatabaseData::Commit(int32_t sessionID, bool /*doFlushBuffers*/) {
    std::lock_guard guard(FCSect);
    if (FPageManager) FPageManager->ApplyChanges(sessionID);
}

void TABSDatabaseData::Rollback(int32_t sessionID) {
    std::lock_guard guard(FCSect);
    if (FPageManager) FPageManager->CancelChanges(sessionID);
    for (size_t i = 0; i < FTableDataList.size(); ++i) FTableDataList[i]->Rollback(sessionID);
}

bool TABSDatabaseData::TableExists(StringView tableName) {
    std::lock_guard guard(FCSect);
    std::vector<String> list;
    // This call takes the lock again, which works because the mutex is recursive.
    GetTablesList(list);
    return std::any_of(list.begin(), list.end(), [&](const String& s) { return ABSWideSameUpperCase(s, tableName); });
}

TABSTableData* TABSDatabaseData::AddTableData(std::unique_ptr<TABSTableData> tableData) {
    std::lock_guard guard(FCSect);
    FTableDataList.push_back(std::move(tableData));
    return FTableDataList.back().get();
}

void TABSDatabaseData::FreeTableData(TABSTableData* tableData) {
    // Destroyed outside the list so that its destructor finds no entry of its own.
    (void)ReleaseTableData(tableData);
}

std::unique_ptr<TABSTableData> TABSDatabaseData::ReleaseTableData(TABSTableData* tableData) {
    std::lock_guard guard(FCSect);
    auto it = std::find_if(FTableDataList.begin(), FTableDataList.end(), [&](const auto& t) { return t.get() == tableData; });
    if (it == FTableDataList.end()) return nullptr;
    std::unique_ptr<TABSTableData> owned = std::move(*it);
    // The slot is already empty after the move, so erasing it destroys nothing; the returned
    // pointer alone decides when the table data dies.
    FTableDataList.erase(it);
    return owned;
}

void TABSDatabaseData::ForgetTableData(TABSTableData* tableData) noexcept {
    std::lock_guard guard(FCSect);
    for (auto it = FTableDataList.begin(); it != FTableDataList.end(); ++it)
        if (it->get() == tableData) {
            (void)it->release(); // being destroyed by someone else
            FTableDataList.erase(it);
            return;
        }
}

int32_t TABSDatabaseData::TableDataCount() {
    std::lock_guard guard(FCSect);
    return static_cast<int32_t>(FTableDataList.size());
}

TABSTableData* TABSDatabaseData::TableDataAt(int32_t index) {
    std::lock_guard guard(FCSect);
    // An index out of range raises std::out_of_range, a negative one too, since -1 becomes the
    // largest size_t.
    return FTableDataList.at(static_cast<size_t>(index)).get();
}

} // namespace brimlow
