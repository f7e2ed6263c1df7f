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

// Items the tree shows elsewhere than their rows say, because the rows are damaged (see TreePlacement.h).
struct TTreeDamage {
    std::vector<String> ParentReadLater; // under their section, which was read after them
    std::vector<String> NoSection;       // at the top level: their section is not in the book
    std::vector<String> Circle;          // at the top level: their sections lie in one another in a circle
    bool Empty() const { return ParentReadLater.empty() && NoSection.empty() && Circle.empty(); }
};

// What the user is told when a book opened without a repair shows damage: the tree's misplaced items
// by name and the book's formatting lost (its style sheet unreadable), in the repair report's words.
String OpenDamageText(const String& BookName, const TTreeDamage& Tree, bool StylesLost);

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
    bool RecipesRecreated = false;  // the table of the sections and recipes was lost and made anew, empty
    bool StylesUnreadable = false;  // the repaired book's style sheet is no readable document
    TTreeDamage Tree;               // the repaired book's tree, as it was built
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
    bool StylesUnknown = false;  // whether the book had formatting, nothing tells
    std::vector<String> Orphans; // items whose section is gone (shown at the top level)
    bool TreeDamaged = false;    // items besides those are shown elsewhere than their rows say
};
TRepairReport MakeRepairReport(const TRepairFacts& Facts);

} // namespace brimlow
