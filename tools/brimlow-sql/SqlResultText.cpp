// Field values as brimlow-sql prints them.
#include "SqlResultText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "platform/core/DateTime.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {
// Must list the same characters as the switch in EscapeText. One handled only there would be
// printed raw in a text that holds no other character to escape.
bool NeedsEscape(const std::string& text) {
    for (const char c : text)
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') return true;
    return false;
}
} // namespace

// Escaping the backslash itself keeps NULL distinct: a string value of backslash and N prints with
// two backslashes, while NULL prints with one.
std::string EscapeText(const std::string& text) {
    if (!NeedsEscape(text)) return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// "Expr" followed by a GUID in its text form: "{", 8, "-", 4, "-", 4, "-", 4, "-", 12 upper-case hex
// digits, "}".
bool IsGeneratedExpressionName(const std::string& name) {
    static constexpr std::string_view kPrefix = "Expr";
    static constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    // The prefix has 4 characters and the shape 38, so only a name of 42 passes. Testing the
    // length first keeps the indexing in the loop within the name.
    if (name.size() != kPrefix.size() + kShape.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const char c = name[kPrefix.size() + i];
        if (kShape[i] == 'X' ? !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) : c != kShape[i]) return false;
    }
    return true;
}

// Bytes outside A-Z stay as they are, so multi-byte UTF-8 is not broken, but names that differ in
// the case of a non-ASCII letter count as different.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

std::vector<std::string> HeaderNames(const std::vector<std::string>& columnNames) {
    // All kept names are gathered before the first number is given, so a number also avoids a name
    // that stands further right.
    std::set<std::string> taken;
    for (const std::string& name : columnNames)
        if (!IsGeneratedExpressionName(name)) taken.insert(AsciiLower(name));
    std::vector<std::string> header;
    header.reserve(columnNames.size());
    int number = 0;
    for (const std::string& name : columnNames) {
        if (!IsGeneratedExpressionName(name)) {
            header.push_back(name);
            continue;
        }
        std::string stable;
        // The counter never goes back, so generated names cannot repeat and need no entry in the
        // set. With the columns generated, "expr1", generated, the header is Expr2, expr1, Expr3.
        do stable = "Expr" + std::to_string(++number);
        while (taken.count(AsciiLower(stable)) != 0);
        header.push_back(std::move(stable));
    }
    return header;
}

namespace {
std::string DateText(TDateTime dt) {
    uint16_t y = 0, m = 0, d = 0;
    DecodeDate(dt, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned(y), unsigned(m), unsigned(d));
    return buf;
}

// Milliseconds are decoded but dropped, not rounded: 10:00:00.900 prints as 10:00:00.
std::string TimeText(TDateTime dt) {
    uint16_t h = 0, mi = 0, s = 0, ms = 0;
    DecodeTime(dt, h, mi, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned(h), unsigned(mi), unsigned(s));
    return buf;
}
} // namespace

std::string FieldText(const TField& field) {
    // Integers are fetched once, with their null flag, instead of once to ask for null and again for
    // the value.
    switch (const TFieldType type = field.DataType()) {
    case TFieldType::ftSmallint: case TFieldType::ftWord: case TFieldType::ftInteger: case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    {
        uint8_t b[16] = {}; // a dataset may copy more than the native size (Field.h)
        if (!field.GetData(b)) return "\\N";
        // Width and sign follow the type: the bytes FF FF give -1 as ftSmallint but 65535 as
        // ftWord. ftInteger and ftAutoInc take the last branch.
        const int64_t v = type == TFieldType::ftSmallint ? LoadLE<int16_t>(b)
                          : type == TFieldType::ftWord   ? LoadLE<uint16_t>(b)
                          : type == TFieldType::ftLargeint ? LoadLE<int64_t>(b)
                                                           : LoadLE<int32_t>(b);
        // The longest 64-bit value, with its sign, takes 20 characters. to_chars writes no
        // terminating zero, so the string is built up to r.ptr.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    }
    default: break;
    }
    if (field.IsNull()) return "\\N";
    switch (field.DataType()) {
    case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftFMTBcd:
    case TFieldType::ftExtended: case TFieldType::ftSingle: {
        const double v = field.AsFloat();
        char buf[64];
        // to_chars ignores the locale and picks the exponent form when it is shorter, so 100000
        // prints as 1e+05. Currency and BCD values also pass through double and keep only its
        // precision.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    }
    case TFieldType::ftBoolean: return field.AsBoolean() ? "1" : "0";
    case TFieldType::ftDate: return DateText(field.AsDateTime());
    case TFieldType::ftTime: return TimeText(field.AsDateTime());
    case TFieldType::ftDateTime: case TFieldType::ftTimeStamp:
        return DateText(field.AsDateTime()) + " " + TimeText(field.AsDateTime());
    default: break;
    }
    std::string text = Utf16ToUtf8(field.AsString());
    // Returning the local string moves it, where EscapeText would copy a text that needs no
    // change.
    if (!NeedsEscape(text)) return text;
    return EscapeText(text);
}

} // namespace brimlow
