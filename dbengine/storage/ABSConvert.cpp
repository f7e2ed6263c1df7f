// The converter: the bytes of a value of one base type into the bytes of another.
#include "dbengine/storage/ABSConvert.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "dbengine/storage/ABSDateTime.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSValueData.h"
#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/MathUtil.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;
using Block = TABSValueBlock;

bool IsAnsiText(B t) { return t == B::bftChar || t == B::bftVarchar; }
bool IsWideText(B t) { return t == B::bftWideChar || t == B::bftWideVarchar; }
bool IsText(B t) { return IsAnsiText(t) || IsWideText(t); }
// Relies on the integer kinds lying side by side in TABSBaseFieldType; an enumerator added between
// bftSignedInt8 and bftUnsignedInt32 would count as an integer in the conversions that ask here.
bool IsInteger(B t) { return t >= B::bftSignedInt8 && t <= B::bftUnsignedInt32; }
bool IsFloat(B t) { return t == B::bftSingle || t == B::bftDouble || t == B::bftExtended; }

// Whether the converter joins the two types (same-type pairs of value types copy the bytes).
bool IsJoined(B s, B d) {
    // CLOB kinds appear as sources only: IsText leaves them out, so no pair ends in a CLOB. A BLOB
    // is reached from text alone, and logical and currency values never become dates.
    const bool common = IsText(d) || IsInteger(d) || IsFloat(d) || d == B::bftLogical;
    const bool dates = d == B::bftDate || d == B::bftTime || d == B::bftDateTime;
    switch (s) {
    case B::bftChar: case B::bftVarchar: case B::bftWideChar: case B::bftWideVarchar: case B::bftClob:
    case B::bftWideClob:
        return common || dates || d == B::bftCurrency || d == B::bftBlob;
    case B::bftSignedInt8: case B::bftSignedInt16: case B::bftSignedInt32: case B::bftSignedInt64:
    case B::bftUnsignedInt8: case B::bftUnsignedInt16: case B::bftUnsignedInt32: case B::bftSingle:
    case B::bftDouble: case B::bftExtended: case B::bftDate: case B::bftTime: case B::bftDateTime:
        return common || dates || d == B::bftCurrency;
    case B::bftLogical:
        return common;
    case B::bftCurrency:
        return common || d == B::bftCurrency;
    default:
        return false;
    }
}

// Being noreturn lets the parsers end without a return after calling it. ABSConvertData replaces
// the message with its own 30051 text.
[[noreturn]] void InvalidText(StringView text, const char* what) {
    throw EConvertError(u"'" + String(text) + u"' is not a valid " + Utf8ToUtf16(what));
}

// ---- writing results --------------------------------------------------------------------------------

Block TextOut(B d, StringView text) {
    return IsWideText(d) ? ABSNewWideValue(text) : ABSNewAnsiValue(StringToAnsi(text));
}
// The text must be ASCII: it is stored unchanged as ANSI but read as UTF-8 for a wide target, and
// the two agree only there.
Block TextOut(B d, const std::string& ascii) {
    return IsWideText(d) ? ABSNewWideValue(Utf8ToUtf16(ascii)) : ABSNewAnsiValue(ascii);
}

// An integer kind keeps the low bytes of the value.
Block IntOut(B d, int64_t v) {
    // All eight bytes are laid out low byte first, so cutting to the type's size keeps the low end
    // without a range check: 300 (0x012C) into an 8-bit type gives 0x2C = 44.
    uint8_t b[8];
    StoreLE<uint64_t>(b, static_cast<uint64_t>(v));
    return ABSNewFixedValue(d, b);
}

Block Int32Out(B d, int32_t v) { return IntOut(d, v); }

int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

Block FloatOut(B d, long double v) {
    uint8_t b[10];
    if (d == B::bftExtended) {
        StoreExtended(b, v);
    } else if (d == B::bftSingle) {
        // The range test comes before the cast because narrowing an out-of-range value is
        // undefined behaviour. Infinities and NaN skip the test and are stored as they are.
        if (std::isfinite(v) && std::fabs(v) > FLT_MAX) throw EOverflow();
        StoreLE<float>(b, static_cast<float>(v));
    } else { // bftDouble, bftCurrency
        if (std::isfinite(v) && std::fabs(v) > DBL_MAX) throw EOverflow();
        StoreLE<double>(b, static_cast<double>(v));
    }
    return ABSNewFixedValue(d, b);
}

Block DateTimeOut(TABSDateTime v) {
    uint8_t b[8];
    StoreLE<int32_t>(b, v.Date);
    StoreLE<int32_t>(b + 4, v.Time);
    return ABSNewFixedValue(B::bftDateTime, b);
}

Block LogicalOut(bool v) {
    uint8_t b[2];
    StoreLE<uint16_t>(b, v ? 0xFFFF : 0);
    return ABSNewFixedValue(B::bftLogical, b);
}

// 0.03125 * 10000 = 312.5 goes to the even 312, giving 0.0312.
long double RoundTo4(long double v) { return static_cast<long double>(RoundHalfEven(v * 10000)) / 10000; }

// Currency text: rounded to ten-thousandths (halves to even), at most four decimals, no symbol.
std::string CurrencyText(double c) {
    const int64_t units = RoundHalfEven(static_cast<long double>(c) * 10000);
    // Negating in unsigned arithmetic also holds for the lowest int64_t, whose magnitude has no
    // signed form. -2.5 gives units -25000 and u 25000, printed as "-2.5000" and trimmed to
    // "-2.5"; a tiny negative amount rounds to 0 units and loses its sign.
    const uint64_t u = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    char buf[32];
    int len = std::snprintf(buf, sizeof buf, "%s%llu.%04llu", units < 0 ? "-" : "",
                            static_cast<unsigned long long>(u / 10000), static_cast<unsigned long long>(u % 10000));
    while (buf[len - 1] == '0') --len; // at most four decimals, trailing zeros dropped
    // The point stops the loop above, so zeros of the whole part survive: 100 goes from "100.0000"
    // to "100." to "100".
    if (buf[len - 1] == '.') --len;
    return std::string(buf, static_cast<size_t>(len));
}

// ---- reading text -----------------------------------------------------------------------------------

template <typename Text>
String Wide(const Text& t) {
    if constexpr (std::is_same_v<Text, String>)
        return t;
    else
        return AnsiToString(t);
}

template <typename Text>
int32_t ParseInt32(const Text& t) {
    if (auto v = TryStrToInt(t)) return *v;
    InvalidText(Wide(t), "integer value");
}

template <typename Text>
int64_t ParseInt64(const Text& t) {
    if (auto v = TryStrToInt64(t)) return *v;
    InvalidText(Wide(t), "integer value");
}

// A floating-point number with "." as the decimal separator. Extended targets read the text again at
// full precision (the accepted text is plain ASCII), in the "C" conventions whatever the C locale is.
template <typename Text>
long double ParseFloat(const Text& t, B d) {
    const auto v = TryStrToFloat(t, '.');
    if (!v) InvalidText(Wide(t), "floating point value");
    if (d != B::bftExtended) return *v;
    // Created once, at the first Extended target, and kept. When newlocale fails, the value
    // already parsed is returned instead.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    std::string ascii;
    for (auto c : t) ascii.push_back(static_cast<char>(c));
    return cLocale ? strtold_l(ascii.c_str(), nullptr, cLocale) : *v;
}

// What text sources differ in.
struct TextRules {
    bool IsoDates;      // the strict ISO-like forms are tried before the system's forms
    bool Int32Only;     // 64-bit targets too are parsed as a 32-bit integer
    bool BlobAsWide;    // a BLOB result holds UTF-16 text
};

template <typename Text>
Block FromText(const Text& text, B d, TextRules rules) {
    if (IsAnsiText(d)) {
        if constexpr (std::is_same_v<Text, String>)
            return ABSNewAnsiValue(StringToAnsi(text));
        else
            return ABSNewAnsiValue(text);
    }
    if (IsWideText(d)) return ABSNewWideValue(Wide(text));
    if (d == B::bftBlob) {
        if (rules.BlobAsWide) return ABSNewWideValue(Wide(text));
        // Goes one level down and yields ANSI text, so a wide CLOB is narrowed on its way into a
        // BLOB while a wide string keeps UTF-16.
        return FromText(text, B::bftVarchar, rules);
    }
    // Narrow targets are parsed as 32-bit and then cut by IntOut, so "300" into an 8-bit type
    // gives 44 rather than an error.
    if (IsInteger(d) && d != B::bftSignedInt64) return IntOut(d, ParseInt32(text));
    if (d == B::bftSignedInt64) return IntOut(d, rules.Int32Only ? ParseInt32(text) : ParseInt64(text));
    if (IsFloat(d)) return FloatOut(d, ParseFloat(text, d));
    if (d == B::bftCurrency) return FloatOut(d, RoundTo4(ParseFloat(text, B::bftDouble)));
    // Nothing raises here: whatever is not "1" or "TRUE" in some letter case, the empty text
    // included, is false.
    if (d == B::bftLogical) {
        const Text upper = AsciiUpperCase(text);
        if constexpr (std::is_same_v<Text, String>)
            return LogicalOut(upper == u"1" || upper == u"TRUE");
        else
            return LogicalOut(upper == "1" || upper == "TRUE");
    }
    TDateTime v = 0;
    const String wide = Wide(text);
    switch (d) {
    // The timestamp form is tried before the plain date, so a date target also takes text with a
    // time of day; the system's form is the last resort, and InvalidText raises when all fail.
    case B::bftDate:
        if (!(rules.IsoDates && (ABSTryParseTimestamp(text, v) || ABSTryParseDate(text, v))) &&
            !ABSTryTextToDate(wide, v))
            InvalidText(wide, "date");
        return Int32Out(d, TDateTimeToABSDate(v));
    case B::bftTime:
        if (!(rules.IsoDates && ABSTryParseTime(text, v)) && !ABSTryTextToTime(wide, v)) InvalidText(wide, "time");
        return Int32Out(d, TDateTimeToABSTime(v));
    case B::bftDateTime:
        if (!(rules.IsoDates && (ABSTryParseTimestamp(text, v) || ABSTryParseDate(text, v))) &&
            !ABSTryTextToDateTime(wide, v))
            InvalidText(wide, "date and time");
        return DateTimeOut(TDateTimeToABSDateTime(v));
    default:
        throw EConvertError("Unsupported conversion");
    }
}

// ---- numeric sources --------------------------------------------------------------------------------

Block FromInteger(int64_t v, bool isUnsigned, B d) {
    if (IsText(d)) return TextOut(d, isUnsigned ? std::to_string(static_cast<uint64_t>(v)) : std::to_string(v));
    if (IsInteger(d)) return IntOut(d, v);
    if (IsFloat(d) || d == B::bftCurrency) return FloatOut(d, static_cast<long double>(v));
    // The number is taken as the stored form itself: a day number for a date, milliseconds for a
    // time, with no range check.
    if (d == B::bftDate || d == B::bftTime) return Int32Out(d, Low32(v));
    if (d == B::bftDateTime) return DateTimeOut({Low32(v), 0});
    return LogicalOut(v != 0);
}

Block FromFloat(long double v, B d) {
    if (IsText(d)) return TextOut(d, FloatToStrGeneral(v, 15));
    if (IsInteger(d)) return IntOut(d, Trunc(v));
    if (IsFloat(d) || d == B::bftCurrency) return FloatOut(d, v);
    if (d == B::bftDate) return Int32Out(d, Low32(Trunc(v)));
    // The whole part counts milliseconds and wraps at one day; unlike the date-time case below,
    // the fraction is not a part of a day.
    if (d == B::bftTime) return Int32Out(d, static_cast<int32_t>(Trunc(v) % ABSMSecsPerDay));
    if (d == B::bftDateTime) {
        long double whole;
        // modf leaves the fraction with the sign of v. 2.25 gives day 2 and a quarter of
        // ABSMSecsPerDay as the time.
        const long double frac = std::modf(v, &whole);
        return DateTimeOut({Low32(Trunc(v)), static_cast<int32_t>(Trunc(frac * ABSMSecsPerDay))});
    }
    // Any non-zero value is true, 0.5 too, although the same value converts to the integer 0.
    return LogicalOut(v != 0);
}

Block FromDate(int32_t date, B d) {
    if (IsText(d)) return TextOut(d, date == ABSNoDate ? String() : ABSDateToText(ABSDateToTDateTime(date)));
    if (d == B::bftTime) return Int32Out(d, date % ABSMSecsPerDay);
    if (d == B::bftDateTime) return DateTimeOut({date, 0});
    // Has to come before FromInteger, which would test against 0 instead of ABSNoDate.
    if (d == B::bftLogical) return LogicalOut(date != ABSNoDate);
    return FromInteger(date, false, d);
}

Block FromTime(int32_t time, B d) {
    // Time 0 prints as empty text, so midnight and an unset time look alike.
    if (IsText(d)) return TextOut(d, time == 0 ? String() : ABSTimeToText(ABSTimeToTDateTime(time)));
    if (d == B::bftDateTime) return DateTimeOut({ABSNoDate, time});
    return FromInteger(time, false, d);
}

Block FromDateTime(TABSDateTime v, B d) {
    if (IsText(d)) {
        if (v.Date == ABSNoDate)
            return TextOut(d, v.Time == 0 ? String() : ABSTimeToText(ABSTimeToTDateTime(v.Time)));
        return TextOut(d, ABSDateTimeToText(ABSDateTimeToTDateTime(v)));
    }
    // Both kinds get the day number and lose the time; for a missing date that is the raw
    // ABSNoDate marker.
    if (IsInteger(d) || d == B::bftDate) return IntOut(d, v.Date);
    if (d == B::bftTime) return Int32Out(d, v.Time);
    if (d == B::bftDateTime) return DateTimeOut(v);
    if (d == B::bftLogical) return LogicalOut(v.Date != ABSNoDate || v.Time != 0);
    long double sum = 0;
    // The marker is left out of the sum, so a time without a date gives just its fraction of a
    // day. Day 2 at a quarter of ABSMSecsPerDay gives 2.25, the reverse of FromFloat.
    if (v.Date != ABSNoDate) sum += v.Date;
    if (v.Time != 0) sum += static_cast<long double>(v.Time) / ABSMSecsPerDay;
    return FloatOut(d, d == B::bftCurrency ? RoundTo4(sum) : sum);
}

Block FromLogical(bool v, B d) {
    if (IsText(d)) return TextOut(d, std::string(v ? "True" : "False"));
    if (d == B::bftLogical) return LogicalOut(v);
    return FromInteger(v ? 1 : 0, false, d);
}

Block FromCurrency(double c, B d) {
    if (IsText(d)) return TextOut(d, CurrencyText(c));
    if (IsInteger(d)) return IntOut(d, Trunc(c));
    if (d == B::bftLogical) return LogicalOut(c != 0);
    return FloatOut(d, c);
}

// Requires: the source holds at least the type's fixed size when its size is known.
void CheckFixedSize(B s, int32_t size) {
    // A size of -1 means not known and passes; the caller then answers for the bytes being there.
    // Extra bytes are ignored.
    if (size >= 0 && size < ABSGetBaseFieldTypeDataSize(s, 0)) throw EConvertError("Value data too short");
}

Block Convert(const uint8_t* p, int32_t size, B s, B d) {
    if (!p) throw EConvertError("No value data");
    // Texts go first because they have no fixed size to check. The three flags are IsoDates,
    // Int32Only and BlobAsWide: ISO forms are for ANSI strings, the 32-bit parse for both CLOB
    // kinds, UTF-16 BLOBs for wide strings.
    switch (s) {
    case B::bftChar: case B::bftVarchar:
        return FromText(std::string(ABSAnsiTextOf(p, size)), d, {true, false, false});
    case B::bftWideChar: case B::bftWideVarchar:
        return FromText(ABSWideTextOf(p, size), d, {false, false, true});
    case B::bftClob:
        return FromText(std::string(ABSClobTextOf(p, size)), d, {false, true, false});
    case B::bftWideClob:
        return FromText(ABSWideClobTextOf(p, size), d, {false, true, false});
    default:
        break;
    }
    // Must precede the loads below, which read the full width of the type whatever size was given.
    CheckFixedSize(s, size);
    switch (s) {
    case B::bftSignedInt8: return FromInteger(static_cast<int8_t>(p[0]), false, d);
    case B::bftSignedInt16: return FromInteger(LoadLE<int16_t>(p), false, d);
    case B::bftSignedInt32: return FromInteger(LoadLE<int32_t>(p), false, d);
    case B::bftSignedInt64: return FromInteger(LoadLE<int64_t>(p), false, d);
    case B::bftUnsignedInt8: return FromInteger(p[0], true, d);
    case B::bftUnsignedInt16: return FromInteger(LoadLE<uint16_t>(p), true, d);
    case B::bftUnsignedInt32: return FromInteger(LoadLE<uint32_t>(p), true, d);
    case B::bftSingle: return FromFloat(LoadLE<float>(p), d);
    case B::bftDouble: return FromFloat(LoadLE<double>(p), d);
    case B::bftExtended: return FromFloat(LoadExtended(p), d);
    case B::bftDate: return FromDate(LoadLE<int32_t>(p), d);
    case B::bftTime: return FromTime(LoadLE<int32_t>(p), d);
    case B::bftDateTime: return FromDateTime({LoadLE<int32_t>(p), LoadLE<int32_t>(p + 4)}, d);
    case B::bftLogical: return FromLogical(LoadLE<uint16_t>(p) != 0, d);
    case B::bftCurrency: return FromCurrency(LoadLE<double>(p), d);
    default: throw EConvertError("Unsupported conversion");
    }
}

} // namespace

void* ABSConvertData(const void* source, int32_t sourceSize, TABSBaseFieldType sourceType,
                     TABSBaseFieldType destType, int32_t& destSize) {
    // Tested outside the try block, so the 30052 of a refused pair is not turned into 30051.
    if (!IsJoined(sourceType, destType))
        RaiseABSError(30052, "Cannot cast from '%s' to '%s'", ABSBaseFieldTypeName(sourceType),
                      ABSBaseFieldTypeName(destType));
    try {
        Block b = Convert(static_cast<const uint8_t*>(source), sourceSize, sourceType, destType);
        destSize = b.Size;
        // release() hands the block to the caller; destSize is written only when the conversion
        // succeeded.
        return b.Data.release();
    } catch (const std::exception&) {
        // Every std::exception ends here, a std::bad_alloc included, so callers see 30051 whatever
        // the cause.
        RaiseABSError(30051, "Cannot cast from '%s' to '%s'", ABSBaseFieldTypeName(sourceType),
                      ABSBaseFieldTypeName(destType));
    }
}

void* ABSConvertData(const void* source, int32_t sourceSize, TABSBaseFieldType sourceType,
                     TABSBaseFieldType destType) {
    int32_t size;
    return ABSConvertData(source, sourceSize, sourceType, destType, size);
}

} // namespace brimlow
