// Date format strings: cutting a format into tokens, writing and reading date-times with them.
#include "dbengine/query/ABSDateFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

using D = TDateFormatType;

// The position of a name here is its TDateFormatType value: ParseFormat casts the index to the
// type, and DebugGetTotenList indexes back with the type. Reordering this table without the enum
// changes the meaning of formats. Date names come first, then time names from HH12 to AMPM; the
// date and time range tests below rely on that split.
constexpr int kNameCount = 26;
const char16_t* const kNames[kNameCount] = {u"YYYY", u"YY",  u"YEAR", u"Q",   u"MONTH", u"MON", u"MM",   u"M",  u"RM",
                                            u"DDD",  u"DD",  u"DAY",  u"DY",  u"DW",    u"D",   u"HH12", u"HH24", u"HH",
                                            u"H12",  u"H24", u"H",    u"NN",  u"N",     u"SS",  u"S",    u"AMPM"};
// Length of "MONTH", the longest entry of kNames. ParseFormat tries no longer candidate, so a
// longer name added to the table would not be found until this grows.
constexpr size_t kLongestName = 5;
// The fixed names of the date settings: months from January, weekdays from Monday.
const char16_t* const LongMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                            u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const ShortMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const LongDayNames[7] = {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday"};
const char16_t* const ShortDayNames[7] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
const char16_t* const kRoman[12] = {u"I", u"II", u"III", u"IV", u"V", u"VI", u"VII", u"VIII", u"IX", u"X", u"XI", u"XII"};

// A range test on the enum order: everything up to dfD belongs to the date, including quarter,
// weekday and day of year.
bool IsDateToken(D t) { return t <= D::dfD; }
bool IsTimeToken(D t) { return t >= D::dfHH12 && t <= D::dfAMPM; }

// Zero-pads to at least the given number of digits. The sign is not counted and stays in front, so
// -5 with 4 digits becomes "-0005"; a number that is already longer is returned whole, not cut.
String Padded(int32_t v, int digits) {
    String s = IntToStr(v);
    const bool negative = !s.empty() && s[0] == u'-';
    const size_t len = s.size() - (negative ? 1 : 0);
    if (len < static_cast<size_t>(digits)) s.insert(negative ? 1 : 0, static_cast<size_t>(digits) - len, u'0');
    return s;
}

// The longest of names (compared without case) that the text starts with at pos; -1 for none.
int MatchName(StringView text, size_t pos, const char16_t* const* names, int count, size_t& length) {
    int best = -1;
    length = 0;
    for (int i = 0; i < count; ++i) {
        const StringView name(names[i]);
        // Only a strictly longer name can replace the best one, so "VIII" is not taken for "V",
        // "VI" or "VII" whatever the table order. The second test keeps a name from reaching past
        // the end of the text.
        if (name.size() <= length || pos + name.size() > text.size()) continue;
        if (AsciiCompareText(text.substr(pos, name.size()), name) != 0) continue;
        best = i;
        length = name.size();
    }
    return best;
}

} // namespace

TDateFormater::TDateFormater(StringView dateFormat) { ParseFormat(dateFormat); }

// Cuts the format into name tokens and literal text; no format is refused, since characters that
// start no known name become text. "YYYY-MM-DD" gives YYYY, "-", MM, "-", DD. Names are found
// inside unquoted words too: "Date" gives D and the text "ate", so words must be quoted to stay
// whole.
void TDateFormater::ParseFormat(StringView format) {
    FDateFormat.clear();
    String pending;
    // Turns the collected literal characters into one text token. It must run before a name token
    // is added, or the text would land behind that token.
    auto flush = [&](bool evenEmpty) {
        if (pending.empty() && !evenEmpty) return;
        FDateFormat.push_back({D::dfText, pending});
        pending.clear();
    };
    // The quote character that opened the current text, or 0 outside quotes. Only the same
    // character closes it, so an apostrophe inside double quotes is plain text.
    char16_t quote = 0;
    size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i];
        if (quote) {
            if (c == quote) {
                // A closed quote yields a token even when nothing stood between the quotes, which
                // is why empty text is let through here.
                flush(true);
                quote = 0;
            } else {
                pending += c;
            }
            ++i;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            flush(false);
            quote = c;
            ++i;
            continue;
        }
        int hit = -1;
        // Candidates run from longest to shortest so that "MONTH" is not read as "MON" or "M".
        // With "YYY" the first two letters become YY and the last is literal text. After a hit,
        // len still holds the matched length and is used to advance.
        size_t len = std::min(kLongestName, format.size() - i);
        for (; len >= 1; --len) {
            const String candidate = AsciiUpperCase(format.substr(i, len));
            for (int k = 0; k < kNameCount && hit < 0; ++k)
                if (candidate == kNames[k]) hit = k;
            if (hit >= 0) break;
        }
        if (hit < 0) {
            pending += c;
            ++i;
            continue;
        }
        flush(false);
        // The spelling from the format is kept as written, while matching ignored case; ToDate
        // uses its length when it skips a token that sets nothing.
        FDateFormat.push_back({static_cast<D>(hit), String(format.substr(i, len))});
        i += len;
    }
    // An unterminated quoted text is kept as literal text.
    flush(false);
}

String TDateFormater::ToString(TDateTime dt) const {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);
    String out;
    for (const TDateFormatToken& t : FDateFormat) {
        switch (t.TokenType) {
        case D::dfYYYY:
        case D::dfYEAR: out += Padded(year, 4); break;
        case D::dfYY: out += Padded(year % 100, 2); break;
        // Months 1 to 3 give 1, and May gives (5 - 1) / 3 + 1 = 2.
        case D::dfQ: out += IntToStr((month - 1) / 3 + 1); break;
        case D::dfMONTH: out += LongMonthNames[month - 1]; break;
        case D::dfMON: out += ShortMonthNames[month - 1]; break;
        case D::dfMM: out += Padded(month, 2); break;
        case D::dfM: out += IntToStr(month); break;
        case D::dfRM: out += kRoman[month - 1]; break;
        case D::dfDDD:
        case D::dfDAY:
        case D::dfDW: {
            // Monday 1 .. Sunday 7 (DayOfWeek counts from Sunday).
            const int32_t weekday = (DayOfWeek(dt) + 5) % 7;
            if (t.TokenType == D::dfDW) out += IntToStr(weekday + 1);
            else out += t.TokenType == D::dfDDD ? ShortDayNames[weekday] : LongDayNames[weekday];
            break;
        }
        case D::dfDD: out += Padded(day, 2); break;
        case D::dfDY: {
            // Day of the year, as the distance from 1 January plus 1: 1 February gives 32.
            const int32_t first = static_cast<int32_t>(std::floor(EncodeDate(year, 1, 1)));
            const int32_t self = static_cast<int32_t>(std::floor(EncodeDate(year, month, day)));
            out += IntToStr(self - first + 1);
            break;
        }
        case D::dfD: out += IntToStr(day); break;
        case D::dfHH12:
        case D::dfHH: out += Padded(hour % 12, 2); break;
        case D::dfHH24: out += Padded(hour, 2); break;
        case D::dfH12:
        case D::dfH: out += IntToStr(hour % 12); break;
        case D::dfH24: out += IntToStr(hour); break;
        case D::dfNN: out += Padded(minute, 2); break;
        case D::dfN: out += IntToStr(minute); break;
        case D::dfSS: out += Padded(second, 2); break;
        case D::dfS: out += IntToStr(second); break;
        case D::dfAMPM: out += hour >= 12 ? u"PM" : u"AM"; break;
        case D::dfText: out += t.Text; break;
        default: throw Exception("Unknown DateFormatType");
        }
    }
    return out;
}

// Reads the text token by token from left to right with pos as the shared cursor. Each part starts
// at 0, and a later token for the same part overwrites an earlier one. Text left over after the
// last token is ignored.
TDateTime TDateFormater::ToDate(StringView str) const {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t pos = 0;
    auto fixed = [&](size_t width) {
        // The bounds test keeps substr from raising when earlier tokens moved pos past the end;
        // StrToInt then gets an empty text. Near the end the part may be shorter than the width,
        // yet pos moves by the full width.
        const StringView part = pos < str.size() ? str.substr(pos, width) : StringView();
        pos += width;
        return StrToInt(part);
    };
    // Two characters when the one after the current is a digit, else one.
    auto flexible = [&]() {
        // For "7/12" the slash after 7 limits the first part to one character, while 12 takes two.
        // Without separators two digits are taken greedily, so "111" reads as 11 and then 1.
        const bool two = pos + 1 < str.size() && str[pos + 1] >= u'0' && str[pos + 1] <= u'9';
        return fixed(two ? 2 : 1);
    };
    auto named = [&](const char16_t* const* names, int count, const char* what) {
        size_t length = 0;
        // Matching ignores case and takes the longest name; the result is 1-based, so it serves
        // directly as the month.
        const int found = pos < str.size() ? MatchName(str, pos, names, count, length) : -1;
        if (found < 0)
            throw EConvertError(Format(u"'%s' is not a valid %s", String(pos < str.size() ? str.substr(pos) : StringView()),
                                       S(what)));
        pos += length;
        return found + 1;
    };
    for (const TDateFormatToken& t : FDateFormat) {
        switch (t.TokenType) {
        case D::dfYYYY:
        case D::dfYEAR: year = fixed(4); break;
        case D::dfYY: {
            const int32_t y = fixed(2);
            // Two-digit years pivot at 30: 29 becomes 2029 and 30 becomes 1930.
            year = y < 30 ? 2000 + y : 1900 + y;
            break;
        }
        // A quarter stands for its first month, so 3 gives July. Quarter 0 gives -2, which the
        // part conversion below turns into a value that EncodeDate cannot accept.
        case D::dfQ: month = (fixed(1) - 1) * 3 + 1; break;
        case D::dfMM: month = fixed(2); break;
        case D::dfDD: day = fixed(2); break;
        case D::dfHH24: hour = fixed(2); break;
        case D::dfNN: minute = fixed(2); break;
        case D::dfSS: second = fixed(2); break;
        case D::dfM: month = flexible(); break;
        case D::dfD: day = flexible(); break;
        case D::dfHH12:
        case D::dfHH:
        case D::dfH12:
        case D::dfH:
        case D::dfH24: hour = flexible(); break;
        case D::dfN: minute = flexible(); break;
        case D::dfS: second = flexible(); break;
        case D::dfMONTH: month = named(LongMonthNames, 12, "month name"); break;
        case D::dfMON: month = named(ShortMonthNames, 12, "month name"); break;
        case D::dfRM: month = named(kRoman, 12, "month number"); break;
        case D::dfAMPM: {
            // Adjusts the hour read so far, so it relies on the hour token standing earlier in the
            // format. 03 PM becomes 15, and an hour already above 12 is left alone.
            const String word = AsciiUpperCase(pos < str.size() ? str.substr(pos, 2) : StringView());
            pos += 2;
            // 12 PM is noon and 12 AM midnight; 00 PM, as written for noon, is noon too.
            if (word == u"PM") {
                if (hour < 12) hour += 12;
            } else if (word == u"AM") {
                if (hour == 12) hour = 0;
            } else {
                throw EABSException(30129, "AM/PM word expected, but '%s' found", word);
            }
            break;
        }
        // Literal text is skipped by length and not compared, so "2024/05/06" also reads with
        // "YYYY-MM-DD".
        case D::dfText:
        default: pos += t.Text.size(); break; // also the day names and numbers, which set nothing
        }
    }
    auto in16 = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); };
    // A negative or oversized part must fail the encoding, not wrap into a valid one.
    auto part = [&](int32_t v) { return v < 0 ? uint16_t(65535) : in16(v); };
    TDateTime date = 0;
    // The date is encoded only when all three parts are nonzero; otherwise it stays 0 and the
    // result holds just the time of day, as for a format with time tokens only.
    if (year != 0 && month != 0 && day != 0) date = EncodeDate(part(year), part(month), part(day));
    const TDateTime time = EncodeTime(part(hour), part(minute), part(second), 0);
    // Before the zero day the time of day counts away from zero (-1.25 is 29 December 1899, 06:00).
    return date < 0 ? date - time : date + time;
}

// Adds up a width for each token; "YYYY-MM-DD" gives 4 + 1 + 2 + 1 + 2 = 10. The sum is kept in 64
// bits and checked after each token, so an oversized format raises EIntOverflow before the result
// is narrowed.
int32_t TDateFormater::GetStringMaxSize() const {
    int64_t total = 0;
    for (const TDateFormatToken& t : FDateFormat) {
        switch (t.TokenType) {
        case D::dfYYYY:
        case D::dfYEAR: total += 4; break;
        case D::dfQ: total += 1; break;
        case D::dfMONTH: total += 9; break;
        case D::dfMON:
        case D::dfDDD:
        case D::dfDY: total += 3; break;
        // The longest Roman month is "VIII".
        case D::dfRM: total += 4; break;
        case D::dfDAY: total += 12; break;
        case D::dfText: total += static_cast<int64_t>(t.Text.size()); break;
        default:
            if (t.TokenType > D::dfText) throw Exception("Unknown DateFormatType");
            // The remaining numeric tokens and AMPM take two characters at most, including the
            // unpadded ones.
            total += 2;
            break;
        }
        if (total > std::numeric_limits<int32_t>::max()) throw EIntOverflow();
    }
    return static_cast<int32_t>(total);
}

// Only the kinds of tokens matter, not their order. A format with both date and time tokens is a
// date-time, and so is one with neither, such as pure literal text.
TABSAdvancedFieldType TDateFormater::GetDataType() const {
    bool date = false, time = false;
    for (const TDateFormatToken& t : FDateFormat) {
        date = date || IsDateToken(t.TokenType);
        time = time || IsTimeToken(t.TokenType);
    }
    if (time && !date) return TABSAdvancedFieldType::aftTime;
    if (date && !time) return TABSAdvancedFieldType::aftDate;
    return TABSAdvancedFieldType::aftDateTime;
}

String TDateFormater::DebugGetTotenList() const {
    String out;
    for (size_t i = 0; i < FDateFormat.size(); ++i) {
        const TDateFormatToken& t = FDateFormat[i];
        // dfText has no entry in kNames, so it must be named apart before the table is indexed. A
        // first token YYYY is listed as "1 <dfYYYY> = 'YYYY'".
        const String name = t.TokenType == D::dfText ? String(u"Text") : String(kNames[static_cast<int>(t.TokenType)]);
        out += IntToStr(static_cast<int64_t>(i) + 1) + u" <df" + name + u"> = '" + t.Text + u"'\r\n";
    }
    return out;
}

} // namespace brimlow
