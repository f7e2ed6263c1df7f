// The plain font description that stands for the platform's font object where styles are assigned to
// or from a font (the display layer turns it into its own font), the platform's font styles, and the
// identifier names of charsets and cursors that stored integer properties use.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>

#include "platform/core/Color.h"
#include "platform/core/EnumSet.h"
#include "platform/core/String.h"
#include "richtext/model/RVPropertyInfo.h"

namespace brimlow {

enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
BRIMLOW_ENUM_LAST(TFontStyle, TFontStyle::fsStrikeOut)
using TFontStyles = EnumSet<TFontStyle>;
inline constexpr const char* TFontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
static_assert(std::size(TFontStyleNames) == 4);

using TFontCharset = uint8_t;

// A font: typeface, size in points, colour, styles and charset.
struct TFontDescription {
    String Name = u"Arial";
    int32_t Size = 10;
    TColor Color = clWindowText;
    TFontStyles Style;
    TFontCharset Charset = 1; // DEFAULT_CHARSET
    friend bool operator==(const TFontDescription&, const TFontDescription&) = default;
};

// Charset identifiers ("DEFAULT_CHARSET", "RUSSIAN_CHARSET", ...) and cursor identifiers ("crDefault",
// "crHandPoint", ...), as stored for integer properties of those types.
extern const TRVIdentMap RVCharsetIdents;
extern const TRVIdentMap RVCursorIdents;

} // namespace brimlow
