// Dates and times in the platform's convention: TDateTime is a double counting days since 1899-12-30
// (0 = 1899-12-30 00:00, 2 = 1900-01-01, 36526 = 2000-01-01); the fraction is the time of day.
// Before 1899-12-30 the integer part (rounded towards zero) is the day and the fraction's absolute value
// is the time: -1.25 is 1899-12-29 06:00. Values are rounded to whole milliseconds before they are split.
// Valid dates run from 0001-01-01 (-693593) to 9999-12-31 (2958465); NaN, infinities and values outside
// that range make the Try* forms answer false and the others raise EConvertError.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/Clock.h"
#include "platform/core/String.h"

namespace brimlow {

inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerDay = 24 * 60;
inline constexpr int32_t SecsPerDay = 24 * 60 * 60;
inline constexpr int32_t MSecsPerDay = 24 * 60 * 60 * 1000;
inline constexpr double MinDateTime = -693593.0;          // 0001-01-01
inline constexpr double MaxDateTime = 2958465.99999999;   // 9999-12-31 23:59:59.999

bool IsLeapYear(int32_t year);
int32_t DaysInMonth(int32_t year, int32_t month); // 0 for an invalid month

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& out);
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day); // EConvertError "Invalid argument to date encode"
bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& out);
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec); // EConvertError "Invalid argument to time encode"

bool TryDecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day);
bool TryDecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);

// 1 = Sunday .. 7 = Saturday.
int32_t DayOfWeek(TDateTime dt);

// Current local date and time through Clock(); Date() has no fraction, Time() only the fraction.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Text in the system's fixed form "dd.mm.yyyy h:nn:ss" (the time is left out at exactly midnight).
String DateTimeToStr(TDateTime dt);
// The date part alone, "dd.mm.yyyy", and the time of day alone, "h:nn:ss" (midnight is "0:00:00").
String DateToStr(TDateTime dt);
String TimeToStr(TDateTime dt);
// Reads "d.m.yyyy", "yyyy-mm-dd", either followed by " h:n[:s[.z]]" (or "T" before the time for the
// second), or a time "h:n[:s[.z]]" alone (date part 0).
std::optional<TDateTime> TryStrToDateTime(StringView s);
TDateTime StrToDateTime(StringView s); // EConvertError "'%s' is not a valid date and time"

} // namespace brimlow
