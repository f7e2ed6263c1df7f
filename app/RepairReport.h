// What the user is told after the engine repaired a book. It counts what each table held before the
// repair (a survey of the damaged file) and after it (a survey of the repaired book) and names what was
// lost in the book's own terms: sections and recipes gone (by name where the damaged file still showed
// it), parts of recipes emptied, cut short or left unreadable, the book's formatting styles, sections
// gone from under their items; and where the copy of the damaged file is. It says that nothing was lost
// only when the counts and every part agree. The engine's log (English, with the tables' internal
// names) goes with it as the details.
#pragma once

#include <cstdint>
#include <vector>

#include "app/BookSurvey.h"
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
    int64_t FileBytes = -1;             // the damaged file's size, when it differed from the size its
    int64_t ExpectedBytes = -1;         // header calls for (both -1 otherwise)
    // Tables whose records were read from their pages, and the tables that then lacked records their
    // stored state counts: (table, records lost, records the table counted).
    struct TShortTable {
        String Table;
        int64_t Lost = 0;
        int64_t Counted = 0;
    };
    std::vector<TShortTable> ShortTables;
};
TRepairLog ParseRepairLog(StringView log);

struct TRepairFacts {
    String BookName;        // the file's name as the report shows it
    TRepairLog Log;
    String LogText;         // the engine's log as it wrote it
    TBookSurvey Before;     // the damaged file
    TBookSurvey After;      // the repaired book (with its parts checked as documents)
    bool SettingsRecreated = false; // the table of the style sheet was lost and made anew
};

enum class TPartLoss : uint8_t { plEmptied, plCutShort, plUnreadable };

struct TLostPart {
    String ItemName;
    bool Recipe = false;
    TItemPart Part = TItemPart::ipDescr;
    TPartLoss How = TPartLoss::plEmptied;
};

struct TRepairReport {
    String Text;
    bool Lost = false;           // something was lost
    bool Complete = false;       // the damaged file's count was known: "nothing lost" can be said
    int64_t Before = -1;         // sections and recipes before the repair; -1 unknown
    int64_t After = 0;           // and after
    std::vector<String> LostNames; // items gone whose names the damaged file still showed
    int64_t LostUnnamed = 0;     // items gone besides those
    std::vector<TLostPart> LostParts;
    bool StylesLost = false;
    std::vector<String> Orphans; // items whose section is gone (shown at the top level)
};
TRepairReport MakeRepairReport(const TRepairFacts& Facts);

} // namespace brimlow
