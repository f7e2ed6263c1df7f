// The engine's dates and times, their conversions to and from the platform's TDateTime, the strict
// ISO-like parsers and the system's date and time texts.
//
// Engine date: Int32 day number = whole days of a TDateTime + 693594 (0001-01-01 is 1, 1899-12-30 is
// 693594). Engine time: Int32 milliseconds since midnight. TABSDateTime (the storage form of
// bftDateTime, 8 bytes): Date Int32, then Time Int32; the Date ABSNoDate means "no date".
#pragma once

#include <cstdint>
#include <limits>

#include "platform/core/Clock.h"
#include "platform/core/String.h"

namespace brimlow {

struct TABSDateTime {
    int32_t Date = 0;
    int32_t Time = 0;
    friend bool operator==(const TABSDateTime&, const TABSDateTime&) = default;
};

inline constexpr int32_t ABSDateDelta = 693594;
inline constexpr int32_t ABSMSecsPerDay = 86400000;
inline constexpr int32_t ABSNoDate = std::numeric_limits<int32_t>::min();

// Date - 693594. Day numbers at or below -2146790054 give values outside the platform's date range.
TDateTime ABSDateToTDateTime(int32_t date);
// The value truncated toward zero, + 693594, low 32 bits. Raises EConvertError for NaN and values
// outside the 64-bit range.
int32_t TDateTimeToABSDate(TDateTime value);
// The fractional part of time / 86400000 (86400000 gives 0.0).
TDateTime ABSTimeToTDateTime(int32_t time);
// The fractional part of the value times 86400000, rounded (halves to even); may give 86400000.
// Raises EConvertError for NaN and infinities.
int32_t TDateTimeToABSTime(TDateTime value);
TDateTime ABSDateTimeToTDateTime(TABSDateTime value);
TABSDateTime TDateTimeToABSDateTime(TDateTime value);

// Strict parsers: digit groups of exactly 4-2-2 (date), 2-2-2 (time) or 4-2-2-2-2-2 (timestamp) digits,
// each followed by one character of any kind; after the last group at most one character may remain.
// A mismatch of form answers false and leaves `value` alone; a well-formed but impossible date or time
// raises EConvertError.
[[nodiscard]] bool ABSTryParseDate(StringView text, TDateTime& value);
[[nodiscard]] bool ABSTryParseTime(StringView text, TDateTime& value);
[[nodiscard]] bool ABSTryParseTimestamp(StringView text, TDateTime& value);
[[nodiscard]] bool ABSTryParseDate(std::string_view text, TDateTime& value);
[[nodiscard]] bool ABSTryParseTime(std::string_view text, TDateTime& value);
[[nodiscard]] bool ABSTryParseTimestamp(std::string_view text, TDateTime& value);

// The system's date and time texts: short date "dd.mm.yyyy", time "h:nn:ss", date and time
// "dd.mm.yyyy h:nn:ss" (the time left out at midnight). Raise EConvertError outside the date range.
String ABSDateToText(TDateTime value);
String ABSTimeToText(TDateTime value);
String ABSDateTimeToText(TDateTime value);
// Readers of those forms: "d.m.y" (year of 1 to 4 digits), "h:n[:s]", and a date, a time or a date
// followed by blanks and a time; blanks around the text are allowed. False for anything else.
[[nodiscard]] bool ABSTryTextToDate(StringView text, TDateTime& value);
[[nodiscard]] bool ABSTryTextToTime(StringView text, TDateTime& value);
[[nodiscard]] bool ABSTryTextToDateTime(StringView text, TDateTime& value);

} // namespace brimlow
