// What the display layer needs to turn styles into canvas settings: the screen-and-device record of
// printing, the state in which text is drawn, the colour modes of printing, and the colour helpers
// they share. The operations themselves are members of the style classes (RVStyle.h, RVFontInfo.h,
// RVBorder.h) and live in RVStyleDisplay.cpp.
//
// Formatting works in logical pixels at 96 per inch with fractional advances, so the formatting
// scale (the factor by which a format canvas enlarges fonts to measure finely) is 1 here.
#pragma once

#include <cstdint>

#include "platform/core/Color.h"
#include "platform/core/EnumSet.h"

namespace brimlow {

inline constexpr int32_t kRVFormatScale = 1;

// Screen and output device resolutions, and the document's horizontal margins in device pixels.
struct TRVScreenAndDevice {
    int32_t ppixScreen = 96, ppiyScreen = 96;
    int32_t ppixDevice = 96, ppiyDevice = 96;
    int32_t LeftMargin = 0, RightMargin = 0;
};

// Screen pixels to device pixels (multiply, then divide, rounded); unchanged without a record.
int32_t RV_XToDevice(int32_t x, const TRVScreenAndDevice* sad);
int32_t RV_YToDevice(int32_t y, const TRVScreenAndDevice* sad);

// The state in which text is drawn.
enum class TRVTextDrawStateFlag : uint8_t {
    rvtsSelected, rvtsHover, rvtsItemStart, rvtsItemEnd, rvtsDrawItemStart, rvtsDrawItemEnd, rvtsControlFocused,
    rvtsSpecialCharacters, rvtstControlDisabled
};
BRIMLOW_ENUM_LAST(TRVTextDrawStateFlag, TRVTextDrawStateFlag::rvtstControlDisabled)
using TRVTextDrawState = EnumSet<TRVTextDrawStateFlag, uint16_t>;

// Which page break a drawing event draws: one found by pagination, or one the document asks for.
enum class TRVPageBreakType : uint8_t { rvpbSoftPageBreak, rvpbPageBreak };

// How colours are printed.
enum class TRVColorMode : uint8_t { rvcmColor, rvcmPrinterColor, rvcmGrayScale, rvcmBlackAndWhite, rvcmBlackOnWhite };

// A colour as a printer gets it: the system colours of the classic scheme replaced by fixed values
// (scroll bar and button face C0C0C0, window and button highlight FFFFFF, window text 000000, button
// shadow 808080), the other system colours resolved through the fixed table; other values unchanged.
TColor RVPrinterColor(TColor c);
// Luminance 0.3 R + 0.59 G + 0.11 B, rounded, at most 255.
int RVColorBrightness(TColor c);
// The grey of a colour: its luminance in all three channels.
TColor RVGrayColor(TColor c);
// A colour as a colour mode shows it (the two black-and-white modes: black).
TColor RVColorForMode(TColor c, TRVColorMode mode);

} // namespace brimlow
