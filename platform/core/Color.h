// Colours as the platform stores them. A TColor is a 32-bit integer:
//   0x00BBGGRR  an RGB colour (red in the lowest byte);
//   0xFF0000nn  system colour number nn (resolved through one fixed table, see ColorToRGB);
//   clNone 0x1FFFFFFF, clDefault 0x20000000  special values that are not colours.
// Stored documents hold these integers, and identifiers such as "clWindowText" in component streams.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/String.h"

namespace brimlow {

using TColor = int32_t;

constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) { return TColor(r | (g << 8) | (b << 16)); }
constexpr uint8_t GetRValue(int32_t rgb) { return static_cast<uint8_t>(rgb & 0xFF); }
constexpr uint8_t GetGValue(int32_t rgb) { return static_cast<uint8_t>((rgb >> 8) & 0xFF); }
constexpr uint8_t GetBValue(int32_t rgb) { return static_cast<uint8_t>((rgb >> 16) & 0xFF); }

inline constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor SystemColor(int index) { return TColor(0xFF000000u | static_cast<uint32_t>(index)); }

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
    clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0,
    clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF,
    clAqua = 0xFFFF00, clLtGray = 0xC0C0C0, clDkGray = 0x808080, clWhite = 0xFFFFFF,
    clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;

inline constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

inline constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1),
    clActiveCaption = SystemColor(2), clInactiveCaption = SystemColor(3), clMenu = SystemColor(4),
    clWindow = SystemColor(5), clWindowFrame = SystemColor(6), clMenuText = SystemColor(7),
    clWindowText = SystemColor(8), clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10),
    clInactiveBorder = SystemColor(11), clAppWorkSpace = SystemColor(12), clHighlight = SystemColor(13),
    clHighlightText = SystemColor(14), clBtnFace = SystemColor(15), clBtnShadow = SystemColor(16),
    clGrayText = SystemColor(17), clBtnText = SystemColor(18), clInactiveCaptionText = SystemColor(19),
    clBtnHighlight = SystemColor(20), cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22),
    clInfoText = SystemColor(23), clInfoBk = SystemColor(24), clHotLight = SystemColor(26),
    clGradientActiveCaption = SystemColor(27), clGradientInactiveCaption = SystemColor(28),
    clMenuHighlight = SystemColor(29), clMenuBar = SystemColor(30);

// The RGB value of a colour: system colours through the fixed table below (the classic grey scheme),
// so documents look and convert the same on every machine; every other value is returned unchanged
// (clNone and clDefault too). An unknown system colour number gives 0 (black).
//   scroll bar, menu, active/inactive border, button face, 3D light, menu bar, inactive caption text: C0C0C0
//   background 808000 (teal), active caption, highlight, menu highlight: 800000 (navy)
//   inactive caption, app workspace, button shadow, grey text: 808080
//   window, caption text, highlight text, button highlight: FFFFFF
//   window frame, menu text, window text, button text, 3D dark shadow, info text: 000000
//   info background E1FFFF, hot light 800000, gradient active caption F0CAA6, gradient inactive C0C0C0
// (values written as 0x00BBGGRR)
int32_t ColorToRGB(TColor c);

// Identifier names ("clBlack" ... "clWindowText", also "clNone" and "clDefault"; not clLtGray/clDkGray,
// which share values with clSilver/clGray). IdentToColor ignores ASCII case.
std::optional<String> ColorToIdent(TColor c);
std::optional<TColor> IdentToColor(StringView ident);

// The identifier, else "$" and eight upper-case hex digits ("$00BBGGRR").
String ColorToString(TColor c);
// An identifier, or an integer in decimal or hex ("$..." / "0x...", up to 8 digits, read as 32 bits).
// Raises EConvertError "'%s' is not a valid integer value" otherwise.
TColor StringToColor(StringView s);

} // namespace brimlow
