// What the user is told after the engine repaired a book while opening it. The engine's repair log is
// English and counts records by their place in the file ("Record #18, field 'Comment'"); the report
// names what was lost in the book's own terms: the part of which recipe or section became empty, which
// items were not restored, which sections are gone from under their items, and where the copy of the
// damaged file is. The engine's log goes with it as the details.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

// The facts of the engine's repair log that the report uses.
struct TRepairLog {
    struct TLostField {
        String Table;
        int64_t Record = 0; // 1-based place among the table's records in file order
        String Field;
    };
    struct TLostRecord {
        String Table;
        int64_t Record = 0;
    };
    String Backup;                      // the copy of the damaged file made before the repair; empty when none
    std::vector<TLostField> LostFields; // copied with an empty value
    std::vector<TLostRecord> LostRecords; // not copied
    std::vector<String> AbortedTables;  // copying stopped part-way: the later records are lost
};
TRepairLog ParseRepairLog(StringView log);

// A row of the repaired Recipes table, in the table's file order (the order the repair copied in).
struct TRecoveredItem {
    int32_t ID = 0;
    int32_t ParentID = 0;
    bool Recipe = false;
    String Name;
};

struct TRepairReport {
    String Text;
    bool Lost = false; // something was lost (the report is a warning, else information)
};
TRepairReport MakeRepairReport(const String& BookName, const TRepairLog& Log, const std::vector<TRecoveredItem>& Rows);

} // namespace brimlow
