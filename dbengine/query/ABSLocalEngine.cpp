/*
 * Keeps the process's open database data in two parallel vectors: the owned objects and, at the
 * same index, the key that tells how each is looked up. Add fills both, while Remove, Forget and
 * Clear shrink both, so an index found in one is valid in the other. Session and file lookups meet
 * in FindFileEntry. The lock is recursive because public methods call one another while holding
 * it, and callers may hold it through Lock().
 */
#include "dbengine/query/ABSLocalEngine.h"

#include <algorithm>

#include "platform/core/Collation.h"

namespace brimlow {

TABSDatabaseDataList::~TABSDatabaseDataList() { Clear(); }

TABSDatabaseData* TABSDatabaseDataList::Add(std::unique_ptr<TABSDatabaseData> databaseData, bool isFile) {
    std::lock_guard guard(FLock);
    TFileKey key;
    key.IsFile = isFile;
    // Must run before the move below, which leaves databaseData null.
    if (isFile) key.File = FileIdentity(databaseData->DatabaseName());
    databaseData->SetOwner(this);
    FItems.push_back(std::move(databaseData));
    FKeys.push_back(std::move(key));
    return FItems.back().get();
}

TABSDatabaseData* TABSDatabaseDataList::FindForSession(const TABSBaseSession& session) {
    std::lock_guard guard(FLock);
    const bool memory = session.DatabaseName == u"MEMORY", temp = session.DatabaseName == u"TEMP";
    if (memory || temp) {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (!FKeys[i].IsFile && AnsiUpperCase(FItems[i]->DatabaseName()) == session.DatabaseName)
                return FItems[i].get();
        return nullptr;
    }
    return FindFileEntry(session.DatabaseFileName, &session.SessionName);
}

TABSDatabaseData* TABSDatabaseDataList::FindFile(StringView fileName) { return FindFileEntry(fileName, nullptr); }

TABSDatabaseData* TABSDatabaseDataList::FindFileEntry(StringView fileName, const String* sessionName) {
    std::lock_guard guard(FLock);
    // Worked out once, before the loop, so one call compares every entry with the same identity.
    const TFileIdentity wanted = FileIdentity(fileName);
    const String upperSessionName = sessionName ? AnsiUpperCase(*sessionName) : String();
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (!FKeys[i].IsFile) continue;
        // A file created since its data joined the list is known by device and inode from now on.
        if (!FKeys[i].File.Exists) FKeys[i].File = FileIdentity(FItems[i]->DatabaseName());
        // A null sessionName accepts the file under whatever session opened it; the earliest added
        // match wins.
        if (FKeys[i].File == wanted && (!sessionName || AnsiUpperCase(FItems[i]->SessionName()) == upperSessionName))
            return FItems[i].get();
    }
    return nullptr;
}

std::unique_ptr<TABSDatabaseData> TABSDatabaseDataList::Remove(TABSDatabaseData* databaseData) {
    std::lock_guard guard(FLock);
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& d) { return d.get() == databaseData; });
    if (it == FItems.end()) return nullptr;
    std::unique_ptr<TABSDatabaseData> owned = std::move(*it);
    // Cuts the link back, so that destroying the returned object later does not call Forget on
    // this list.
    owned->SetOwner(nullptr);
    // The position is taken from it, so the key goes first: erasing from FItems invalidates it.
    // For the second of three items the offset is 1, and FKeys[1] goes.
    FKeys.erase(FKeys.begin() + (it - FItems.begin()));
    FItems.erase(it);
    return owned;
}

void TABSDatabaseDataList::Forget(TABSDatabaseData* databaseData) noexcept {
    std::lock_guard guard(FLock);
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == databaseData) {
            (void)it->release(); // being destroyed by someone else
            FKeys.erase(FKeys.begin() + (it - FItems.begin()));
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
    // Compares addresses only and never dereferences databaseData.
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
        // With the list already empty, a Forget call from an item's destructor finds no entry and
        // changes nothing.
        items.swap(FItems);
        FKeys.clear();
    }
    // Destroyed outside the lock, first added first.
    for (auto& item : items) item.reset();
}

TABSDatabaseDataList& DatabaseDataList() {
    // Built on the first call, and destroyed at normal process exit, which runs Clear.
    static TABSDatabaseDataList list;
    return list;
}

} // namespace brimlow
