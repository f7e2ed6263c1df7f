/*
 * Converts between TDateTime, a double with whole days and a day fraction, and a pair of 32-bit
 * integers holding a day number and a time count, and turns both dates and times into text and
 * back. Two text readers stand side by side. The ABSTryParse functions go through ReadDigitGroups,
 * which wants fixed digit counts but takes any separator; the ABSTryText functions go through
 * ReadWhole, which wants exact separators but takes shorter numbers. Nothing here keeps state
 * between calls.
 */
#include "dbengine/storage/ABSDateTime.h"

#include <cmath>
#include <cstdio>

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/MathUtil.h"

namespace brimlow {

// Subtracts in 64 bits, so a date near the int32_t limits cannot overflow.
TDateTime ABSDateToTDateTime(int32_t date) { return static_cast<double>(int64_t(date) - ABSDateDelta); }

// The inverse of ABSDateToTDateTime; the time of day is cut off. The sum is made unsigned and
// reduced to its low 32 bits, so an out-of-range day number wraps instead of overflowing signed
// arithmetic.
int32_t TDateTimeToABSDate(TDateTime value) {
    const uint64_t days = static_cast<uint64_t>(Trunc(value)) + ABSDateDelta;
    return static_cast<int32_t>(static_cast<uint32_t>(days));
}

// Only the fraction is kept: a count of a whole day or more loses its full days, and a negative
// count gives a negative fraction.
TDateTime ABSTimeToTDateTime(int32_t time) {
    double whole;
    return std::modf(static_cast<double>(time) / ABSMSecsPerDay, &whole);
}

int32_t TDateTimeToABSTime(TDateTime value) {
    // Without this check an infinity would pass as time 0, since modf gives it a zero fraction,
    // and a NaN would reach an integer cast that has no defined result.
    if (!std::isfinite(value)) throw EConvertError("Invalid floating point operation");
    double whole;
    // modf keeps the sign: -1.25 gives -0.25 and so a negative count, which ABSDateTimeToTDateTime
    // can simply add to day -1 to get -1.25 back.
    return static_cast<int32_t>(RoundHalfEven(std::modf(value, &whole) * ABSMSecsPerDay));
}

TDateTime ABSDateTimeToTDateTime(TABSDateTime value) {
    return ABSDateToTDateTime(value.Date) + ABSTimeToTDateTime(value.Time);
}

TABSDateTime TDateTimeToABSDateTime(TDateTime value) {
    return {TDateTimeToABSDate(value), TDateTimeToABSTime(value)};
}

namespace {

// Reads digit groups of the given lengths; each group is followed by one skipped character of any
// kind. Succeeds when every group has exactly its number of digits and at most one character is left
// after the last group.
template <typename View, size_t N>
bool ReadDigitGroups(View text, const int (&lengths)[N], int (&values)[N]) {
    size_t pos = 0;
    for (size_t g = 0; g < N; ++g) {
        int value = 0, digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the ninth are counted but not added, so a long run cannot overflow value
            // and still fails the length check.
            if (digits < 9) value = value * 10 + static_cast<int>(text[pos] - '0');
            ++digits;
            ++pos;
        }
        // Cannot skip a digit, as the loop above took them all: "20240105" is one group of eight
        // and fails. At the end of the text pos moves one past the size, and a further group then
        // finds no digits.
        ++pos; // the separator, whatever it is
        if (digits != lengths[g]) return false;
        values[g] = value;
    }
    // For "2024-01-05" pos ends at 11 with size 10; with one more character it equals the size,
    // and with two it falls short and the text is refused.
    return pos >= text.size();
}

template <typename View>
bool ParseDate(View text, TDateTime& value) {
    static const int lengths[3] = {4, 2, 2};
    int v[3];
    if (!ReadDigitGroups(text, lengths, v)) return false;
    // The answer false speaks of the text's shape alone: "2024-13-01" gets this far, and its month
    // is left to EncodeDate.
    value = EncodeDate(static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]));
    return true;
}

template <typename View>
bool ParseTime(View text, TDateTime& value) {
    static const int lengths[3] = {2, 2, 2};
    int v[3];
    if (!ReadDigitGroups(text, lengths, v)) return false;
    value = EncodeTime(static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]), 0);
    return true;
}

template <typename View>
bool ParseTimestamp(View text, TDateTime& value) {
    static const int lengths[6] = {4, 2, 2, 2, 2, 2};
    int v[6];
    if (!ReadDigitGroups(text, lengths, v)) return false;
    const TDateTime date =
        EncodeDate(static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]));
    const TDateTime time =
        EncodeTime(static_cast<uint16_t>(v[3]), static_cast<uint16_t>(v[4]), static_cast<uint16_t>(v[5]), 0);
    // In a negative TDateTime the fraction counts away from zero, so day -1 at 06:00 is -1.25, not
    // -0.75.
    value = date < 0 ? date - time : date + time;
    return true;
}

} // namespace

bool ABSTryParseDate(StringView text, TDateTime& value) { return ParseDate(text, value); }
bool ABSTryParseTime(StringView text, TDateTime& value) { return ParseTime(text, value); }
bool ABSTryParseTimestamp(StringView text, TDateTime& value) { return ParseTimestamp(text, value); }
bool ABSTryParseDate(std::string_view text, TDateTime& value) { return ParseDate(text, value); }
bool ABSTryParseTime(std::string_view text, TDateTime& value) { return ParseTime(text, value); }
bool ABSTryParseTimestamp(std::string_view text, TDateTime& value) { return ParseTimestamp(text, value); }

String ABSDateToText(TDateTime value) {
    uint16_t y, m, d;
    DecodeDate(value, y, m, d);
    char buf[32];
    // Day, month, year with dots, the order ReadDate takes back.
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04u", unsigned(d), unsigned(m), unsigned(y));
    return Utf8ToUtf16(buf);
}

String ABSTimeToText(TDateTime value) {
    uint16_t h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    char buf[32];
    // The hour is not padded and milliseconds are dropped, so 07:05:09.800 becomes "7:05:09".
    std::snprintf(buf, sizeof buf, "%u:%02u:%02u", unsigned(h), unsigned(n), unsigned(s));
    return Utf8ToUtf16(buf);
}

String ABSDateTimeToText(TDateTime value) { return DateTimeToStr(value); }

namespace {

// A number of 1 to maxDigits decimal digits at text[pos].
bool ReadNumber(StringView text, size_t& pos, size_t maxDigits, int& value) {
    // Stops after maxDigits and leaves further digits in place, so "123.01.2024" read as a day
    // gives 12 and then fails at the separator. The callers' limit of 4 keeps values within
    // uint16_t.
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= u'0' && text[pos] <= u'9')
        value = value * 10 + (text[pos++] - u'0');
    return pos > start;
}

bool ReadSeparator(StringView text, size_t& pos, char16_t sep) {
    if (pos >= text.size() || text[pos] != sep) return false;
    ++pos;
    return true;
}

bool ReadDate(StringView text, size_t& pos, TDateTime& value) {
    int d, m, y;
    // The year is taken as written, with no century added: "24" means year 24.
    return ReadNumber(text, pos, 2, d) && ReadSeparator(text, pos, u'.') && ReadNumber(text, pos, 2, m) &&
           ReadSeparator(text, pos, u'.') && ReadNumber(text, pos, 4, y) &&
           TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d), value);
}

bool ReadTime(StringView text, size_t& pos, TDateTime& value) {
    int h, n, s = 0;
    if (!ReadNumber(text, pos, 2, h) || !ReadSeparator(text, pos, u':') || !ReadNumber(text, pos, 2, n))
        return false;
    // Seconds may be left out, but a colon after the minutes demands them: "7:05" is read with 0
    // seconds, "7:05:" is refused.
    if (pos < text.size() && text[pos] == u':' && !(++pos, ReadNumber(text, pos, 2, s))) return false;
    return TryEncodeTime(static_cast<uint16_t>(h), static_cast<uint16_t>(n), static_cast<uint16_t>(s), 0, value);
}

// A time alone, or a date optionally followed by blanks and a time.
bool ReadDateTime(StringView text, size_t& pos, TDateTime& value) {
    const size_t start = pos;
    // A time counts here only if it uses up the text. "12.05.2024 7:30" reads 12, finds no colon,
    // and is read again from start as a date.
    if (ReadTime(text, pos, value) && pos == text.size()) return true;
    pos = start;
    TDateTime date, time = 0;
    if (!ReadDate(text, pos, date)) return false;
    if (pos < text.size()) {
        if (text[pos] != u' ') return false;
        while (pos < text.size() && text[pos] == u' ') ++pos;
        if (!ReadTime(text, pos, time)) return false;
    }
    // Same sign rule as in ParseTimestamp; a date alone has time 0.
    value = date < 0 ? date - time : date + time;
    return true;
}

StringView TrimBlanks(StringView s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
}

// The whole text (blanks around it allowed) read by `read`; value is set only on success.
bool ReadWhole(StringView text, TDateTime& value, bool (*read)(StringView, size_t&, TDateTime&)) {
    const StringView s = TrimBlanks(text);
    size_t pos = 0;
    TDateTime v;
    // Text left over after a good beginning is refused. The readers may write their result before
    // failing, as ReadTime can within ReadDateTime, hence the local v.
    if (!read(s, pos, v) || pos != s.size()) return false;
    value = v;
    return true;
}

} // namespace

bool ABSTryTextToDate(StringView text, TDateTime& value) { return ReadWhole(text, value, ReadDate); }
bool ABSTryTextToTime(StringView text, TDateTime& value) { return ReadWhole(text, value, ReadTime); }

bool ABSTryTextToDateTime(StringView text, TDateTime& value) { return ReadWhole(text, value, ReadDateTime); }

} // namespace brimlow
