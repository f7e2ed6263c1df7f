// The text form of query results that brimlow-sql prints: one line per row, values separated by TAB;
// NULL as \N; TAB, LF, CR and backslash inside values as \t \n \r \\; floats as the shortest text that
// reads back as the same double; Booleans 1 / 0; dates YYYY-MM-DD, times HH:MM:SS, date-times both
// with a space between.
#pragma once

#include <string>
#include <vector>

#include "platform/dataset/Field.h"

namespace brimlow {

// The escaped value of a field of the current record.
std::string FieldText(const TField& field);
// Backslash, TAB, LF and CR escaped.
std::string EscapeText(const std::string& text);
// The header of a result from its column names: the engine names a computed column without AS
// "Expr" and a new GUID ("Expr{8-4-4-4-12 hex digits}"), a different name at every run, so such a
// column is printed as "Expr1", "Expr2", ... in output order instead, each number skipping a name
// (letter case aside) that another column has. Other names are kept.
std::vector<std::string> HeaderNames(const std::vector<std::string>& columnNames);

} // namespace brimlow
