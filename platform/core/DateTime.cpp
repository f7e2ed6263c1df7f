/*
 * Converts between TDateTime day counts, calendar and clock fields, and text. Decoding goes
 * through SplitDateTime, which rounds to whole milliseconds and checks the range in one place, so
 * the date, time and weekday taken from one value agree. Encoding starts from checked fields, and
 * the text parser builds on it. The Try functions report failure by their result, and their
 * throwing partners turn that into EConvertError. Only Now, Date and Time read the clock.
 */
#include "platform/core/DateTime.h"

#include <cmath>
#include <cstdio>

#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

// Days from 0001-01-01 (day 1) to 1899-12-30 (day 0 of TDateTime), as the platform counts them.
constexpr int64_t kDateDelta = 693594;

// Splits a TDateTime into day number since 0001-01-01 (1-based) and milliseconds of the day.
bool SplitDateTime(TDateTime dt, int64_t& day, int64_t& msOfDay) {
    // Must run before llround, whose result is unspecified for NaN or for values too large for it.
    // The extra day on each side lets a value such as -693593.5 (noon on 0001-01-01) through; the
    // exact limit is tested on the day number at the end.
    if (!std::isfinite(dt) || dt < MinDateTime - 1 || dt >= MaxDateTime + 1) return false;
    const long double scaled = static_cast<long double>(dt) * MSecsPerDay;
    // Round half away from zero to whole milliseconds (|scaled| < 2^48, so llroundl is exact).
    const int64_t total = std::llround(scaled);
    // Dividing after the rounding carries into the day: 0.999999999 becomes 86400000 ms, which is
    // 1899-12-31 at 0:00.
    const int64_t days = total / MSecsPerDay; // truncates towards zero
    day = kDateDelta + days;
    // The time counts forward even before day 0, hence the absolute value: -1.25 gives total
    // -108000000, so days is -1 and msOfDay is 21600000.
    msOfDay = (total < 0 ? -total : total) % MSecsPerDay;
    return day >= 1 && day <= 3652059; // 0001-01-01 .. 9999-12-31
}

} // namespace

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t DaysInMonth(int32_t year, int32_t month) {
    static const int8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& out) {
    // 29.02.1900 is refused here: 1900 is divisible by 100 but not by 400, so DaysInMonth gives
    // 28.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    int64_t dayOfYear = day;
    for (int m = 1; m < month; ++m) dayOfYear += DaysInMonth(year, m);
    const int64_t y = year - 1;
    // Days of the y full years before this one, with their leap days, plus the day of the year.
    // For 2000-01-01, y is 1999: 729635 + 499 - 19 + 4 + 1 - 693594 = 36526.
    out = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - kDateDelta);
    return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& out) {
    if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
    // The field limits keep the sum at 86399999 or less, so it fits an int and the result stays
    // below 1.
    out = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

bool TryDecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day) {
    int64_t n, ms;
    if (!SplitDateTime(dt, n, ms)) return false;
    // n is 1-based from 0001-01-01; walk 400-, 100-, 4- and 1-year cycles.
    int64_t t = n - 1;
    int64_t y = 1;
    y += 400 * (t / 146097);
    t %= 146097;
    int64_t c = t / 36524;
    // On 2000-12-31 t is 146096 here and the division gives 4, which would lead to 2001-01-01.
    // With the cap y becomes 1901, the 4-year step makes it 1997, and the cap on k then yields
    // 2000 with t = 365, the last day of a leap year.
    if (c == 4) c = 3; // last day of a 400-year cycle
    y += 100 * c;
    t -= c * 36524;
    y += 4 * (t / 1461);
    t %= 1461;
    int64_t k = t / 365;
    if (k == 4) k = 3; // last day of a leap cycle
    y += k;
    t -= k * 365;
    int32_t m = 1;
    // t is below the length of year y, so the loop stops by December. A larger t would never end
    // it, because DaysInMonth returns 0 past month 12.
    while (t >= DaysInMonth(static_cast<int32_t>(y), m)) {
        t -= DaysInMonth(static_cast<int32_t>(y), m);
        ++m;
    }
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(m);
    day = static_cast<uint16_t>(t + 1);
    return true;
}

void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day) {
    if (!TryDecodeDate(dt, year, month, day)) throw EConvertError("Invalid date value");
}

bool TryDecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
    int64_t n, ms;
    if (!SplitDateTime(dt, n, ms)) return false;
    msec = static_cast<uint16_t>(ms % 1000);
    ms /= 1000;
    sec = static_cast<uint16_t>(ms % 60);
    ms /= 60;
    min = static_cast<uint16_t>(ms % 60);
    hour = static_cast<uint16_t>(ms / 60);
    return true;
}

void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
    if (!TryDecodeTime(dt, hour, min, sec, msec)) throw EConvertError("Invalid date value");
}

int32_t DayOfWeek(TDateTime dt) {
    int64_t n, ms;
    if (!SplitDateTime(dt, n, ms)) throw EConvertError("Invalid date value");
    // 1899-12-30 has n = 693594, remainder 6, so the result is 7, a Saturday.
    return static_cast<int32_t>(n % 7 + 1); // day 1 (0001-01-01) was a Monday
}

TDateTime Now() { return Clock().NowDateTime(); }
// Date() and Time() each read the clock, so calling both around midnight can pair parts of
// different days; split one Now() where they must match.
TDateTime Date() { return std::floor(Now()); }
TDateTime Time() {
    const TDateTime n = Now();
    return n - std::floor(n);
}

String DateToStr(TDateTime dt) {
    uint16_t y, mo, d;
    DecodeDate(dt, y, mo, d);
    char buf[16];
    const int len = std::snprintf(buf, sizeof buf, "%02u.%02u.%04u", unsigned(d), unsigned(mo), unsigned(y));
    return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(len)));
}

String TimeToStr(TDateTime dt) {
    uint16_t h, mi, s, ms;
    DecodeTime(dt, h, mi, s, ms);
    char buf[16];
    // Milliseconds are cut off, not rounded: 23:59:59.999 gives 23:59:59.
    const int len = std::snprintf(buf, sizeof buf, "%u:%02u:%02u", unsigned(h), unsigned(mi), unsigned(s));
    return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(len)));
}

String DateTimeToStr(TDateTime dt) {
    uint16_t y, mo, d, h, mi, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    char buf[40];
    int len = std::snprintf(buf, sizeof buf, "%02u.%02u.%04u", unsigned(d), unsigned(mo), unsigned(y));
    // ms counts too, so half a second past midnight still prints 0:00:00.
    if (h != 0 || mi != 0 || s != 0 || ms != 0)
        len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), " %u:%02u:%02u", unsigned(h),
                             unsigned(mi), unsigned(s));
    return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(len)));
}

namespace {

// Reads up to `maxDigits` decimal digits at s[i]; false when there is none.
bool ReadNumber(StringView s, size_t& i, int maxDigits, int& value) {
    size_t start = i;
    value = 0;
    // The digit limit keeps value from overflowing and leaves further digits unread, so the
    // caller's next test for a separator or the end fails on them.
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && static_cast<int>(i - start) < maxDigits)
        value = value * 10 + (s[i++] - u'0');
    return i > start;
}

bool ReadTime(StringView s, size_t& i, TDateTime& out) {
    int h, n, sec = 0, ms = 0;
    if (!ReadNumber(s, i, 2, h) || i >= s.size() || s[i] != u':') return false;
    ++i;
    if (!ReadNumber(s, i, 2, n)) return false;
    if (i < s.size() && s[i] == u':') {
        ++i;
        if (!ReadNumber(s, i, 2, sec)) return false;
        if (i < s.size() && s[i] == u'.') {
            ++i;
            // The digits are a plain count of milliseconds, not a decimal fraction: .5 means 5 ms.
            if (!ReadNumber(s, i, 3, ms)) return false;
        }
    }
    return TryEncodeTime(static_cast<uint16_t>(h), static_cast<uint16_t>(n), static_cast<uint16_t>(sec),
                         static_cast<uint16_t>(ms), out);
}

} // namespace

std::optional<TDateTime> TryStrToDateTime(StringView text) {
    const String trimmed = Trim(text);
    const StringView s = trimmed;
    size_t i = 0;
    int a, b, c;
    TDateTime date = 0, time = 0;
    if (!ReadNumber(s, i, 4, a)) return std::nullopt;
    if (i < s.size() && s[i] == u':') { // time alone
        // Starts over so that ReadTime applies its own limit of two digits to the hour.
        i = 0;
        if (!ReadTime(s, i, time) || i != s.size()) return std::nullopt;
        return time;
    }
    bool iso = i < s.size() && s[i] == u'-';
    if (i >= s.size() || (s[i] != u'.' && !iso)) return std::nullopt;
    const char16_t sep = s[i++];
    if (!ReadNumber(s, i, 2, b) || i >= s.size() || s[i++] != sep || !ReadNumber(s, i, iso ? 2 : 4, c))
        return std::nullopt;
    // The year is taken as written, with no century added: 1.2.24 is in the year 24.
    const int year = iso ? a : c, day = iso ? c : a;
    if (!TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(b), static_cast<uint16_t>(day), date))
        return std::nullopt;
    if (i < s.size()) {
        if (!(s[i] == u' ' || (iso && s[i] == u'T'))) return std::nullopt;
        while (i < s.size() && (s[i] == u' ' || s[i] == u'T')) ++i;
        if (!ReadTime(s, i, time) || i != s.size()) return std::nullopt;
    }
    // Before day 0 the fraction grows away from zero, so 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    return date < 0 ? date - time : date + time;
}

TDateTime StrToDateTime(StringView s) {
    auto r = TryStrToDateTime(s);
    if (!r) throw EConvertError(u"'" + String(s) + u"' is not a valid date and time");
    return *r;
}

} // namespace brimlow
