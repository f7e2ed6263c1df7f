// The repair rewrite's copy of a table that a salvage read out of a damaged file (ABSFileSalvage.h)
// into the new database: the table is made from the definitions the damaged file still states, as
// the table copy makes it, and every record the salvage can read goes in with its BLOB values, so the
// indexes are built anew from the rows. What cannot be read is told in the log in the table copy's
// own words ("Record #n, field 'f' was copied with Null value", "Record #n was not imported"), record
// numbers counting the records in the order they were read (the new table's order).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/String.h"

namespace brimlow {

class TABSDatabase;
class TABSFileSalvage;
struct TABSSalvagedTable;

// Progress of the copy (0..100 of this table) and the user's wish to go on.
using TABSSalvageProgress = std::function<void(int32_t percent, bool& cont)>;

// Copies the table into target (open, without a table of that name) and answers the records copied.
// Lines of the log end with "\n". Raises when the table cannot be created in the target.
int64_t ABSCopySalvagedTable(TABSFileSalvage& salvage, const TABSSalvagedTable& table, TABSDatabase& target,
                             String& log, bool& cont, const TABSSalvageProgress& progress);

} // namespace brimlow
