// Date format strings of TODATE and TOSTRING: a format such as "YYYY-MM-DD HH24:NN" is cut into tokens
// (date and time parts, literal text); a formatter writes a date-time with them, reads one back from a
// text, and tells the longest text it writes and the type a read value has.
//
// Names are matched without regard to case, the longest name first ("MONTH" before "MON", "MM" before
// "M", "HH24" before "HH"); text in single or double quotes is literal. Reading checks every number
// strictly and every date part it sets through the platform's date encoding.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/ABSTypes.h"
#include "platform/core/DateTime.h"
#include "platform/core/String.h"

namespace brimlow {

enum class TDateFormatType : uint8_t {
    dfYYYY, dfYY, dfYEAR, dfQ, dfMONTH, dfMON, dfMM, dfM, dfRM, dfDDD, dfDD, dfDAY, dfDY, dfDW, dfD,
    dfHH12, dfHH24, dfHH, dfH12, dfH24, dfH, dfNN, dfN, dfSS, dfS, dfAMPM, dfText,
};
static_assert(static_cast<int>(TDateFormatType::dfD) == 14 && static_cast<int>(TDateFormatType::dfText) == 26);

struct TDateFormatToken {
    TDateFormatType TokenType = TDateFormatType::dfText;
    String Text; // the token as written in the format, or the literal text
};

class TDateFormater {
public:
    explicit TDateFormater(StringView dateFormat);

    // Reads a text written in the format. Raises EConvertError for a malformed number or an invalid
    // date or time, EABSException 30129 for a word other than AM or PM.
    TDateTime ToDate(StringView str) const;
    String ToString(TDateTime dt) const;
    // The longest text ToString writes.
    int32_t GetStringMaxSize() const;
    // aftDate, aftTime or aftDateTime by the kinds of tokens.
    TABSAdvancedFieldType GetDataType() const;
    // One line per token: "<n> <dfKind> = '<text>'".
    String DebugGetTotenList() const;

    const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

private:
    void ParseFormat(StringView format);
    std::vector<TDateFormatToken> FDateFormat;
};

} // namespace brimlow
