// Per session and table: whether the pages a session has cached for a table may be trusted. A session
// that holds a shared (S) or read-write (RW) lock on a table and has loaded the table's newest state
// knows that state; a cached page recorded with that same state is current (multi-user mode).
#pragma once

#include <cstdint>
#include <vector>

namespace brimlow {

struct TABSDTPCTableInfo {
    int32_t TableID = 0;
    int32_t TableSLockCount = 0;
    int32_t TableRWLockCount = 0;
    bool IsMostUpdatedLoaded = false;
    int32_t TableState = -1;
};

struct TABSDTPCSessionInfo {
    std::vector<TABSDTPCTableInfo> FTableInfo;
    std::vector<int32_t> FWorkTableIDs; // the most recent last
};

class TABSDiskTablePagesCacheManager {
public:
    void TableIsSLocked(int32_t sessionID, int32_t tableID);
    void TableIsSUnlocked(int32_t sessionID, int32_t tableID);
    void TableIsRWLocked(int32_t sessionID, int32_t tableID);
    void TableIsRWUnlocked(int32_t sessionID, int32_t tableID);
    bool GetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID);
    // Records the state only when the newest state was not loaded yet.
    void SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID, int32_t tableState);
    // Pages used while no table is the work table (kNoWorkTable on top) are always synchronised.
    static constexpr int32_t kNoWorkTable = -1;
    // The pages of a table's own state read while the session holds an S or RW lock on that table
    // (kLockedTableState on top): no other session commits to the table meanwhile, so the other
    // processes' commits are followed once before the read, not again for each of its pages. The
    // pages are still checked one by one against the file.
    static constexpr int32_t kLockedTableState = -2;
    // Whether the session holds an S or RW lock on the table.
    bool TableLocked(int32_t sessionID, int32_t tableID);
    // Whether the session reads a locked table's state (kLockedTableState on top).
    bool ReadsLockedTableState(int32_t sessionID);
    void BeginWorkWithTable(int32_t sessionID, int32_t tableID);
    void EndWorkWithTable(int32_t sessionID, int32_t tableID);
    // The state of the table the session works with last; false unless the session holds an S or RW
    // lock on it and has its newest state loaded.
    bool GetWorkTableState(int32_t sessionID, int32_t& workTableState);
    // The same, with the identifier of that table.
    bool GetWorkTableState(int32_t sessionID, int32_t& workTableState, int32_t& workTableID);

private:
    TABSDTPCSessionInfo* Session(int32_t sessionID); // nullptr for identifiers below -2
    TABSDTPCTableInfo* Table(int32_t sessionID, int32_t tableID);
    static TABSDTPCTableInfo& Table(TABSDTPCSessionInfo& session, int32_t tableID); // added when missing
    static void ResetWhenUnlocked(TABSDTPCTableInfo& t);

    std::vector<TABSDTPCSessionInfo> FSessionInfo; // index SessionID + 2
};

} // namespace brimlow
