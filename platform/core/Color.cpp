#include "platform/core/Color.h"

#include <iterator>

#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

// Indexed by system colour number; entry 25 is unused by the platform.
constexpr int32_t kSystemColors[] = {
    0xC0C0C0, // 0  scroll bar
    0x808000, // 1  background (desktop)
    0x800000, // 2  active caption
    0x808080, // 3  inactive caption
    0xC0C0C0, // 4  menu
    0xFFFFFF, // 5  window
    0x000000, // 6  window frame
    0x000000, // 7  menu text
    0x000000, // 8  window text
    0xFFFFFF, // 9  caption text
    0xC0C0C0, // 10 active border
    0xC0C0C0, // 11 inactive border
    0x808080, // 12 app workspace
    0x800000, // 13 highlight
    0xFFFFFF, // 14 highlight text
    0xC0C0C0, // 15 button face
    0x808080, // 16 button shadow
    0x808080, // 17 grey text
    0x000000, // 18 button text
    0xC0C0C0, // 19 inactive caption text
    0xFFFFFF, // 20 button highlight
    0x000000, // 21 3D dark shadow
    0xC0C0C0, // 22 3D light
    0x000000, // 23 info text
    0xE1FFFF, // 24 info background
    0x000000, // 25 (unused)
    0x800000, // 26 hot light
    0xF0CAA6, // 27 gradient active caption
    0xC0C0C0, // 28 gradient inactive caption
    0x800000, // 29 menu highlight
    0xC0C0C0, // 30 menu bar
};

struct ColorName {
    TColor Value;
    const char16_t* Name;
};

// The platform's identifier table, in its order.
constexpr ColorName kColorNames[] = {
    {clBlack, u"clBlack"}, {clMaroon, u"clMaroon"}, {clGreen, u"clGreen"}, {clOlive, u"clOlive"},
    {clNavy, u"clNavy"}, {clPurple, u"clPurple"}, {clTeal, u"clTeal"}, {clGray, u"clGray"},
    {clSilver, u"clSilver"}, {clRed, u"clRed"}, {clLime, u"clLime"}, {clYellow, u"clYellow"},
    {clBlue, u"clBlue"}, {clFuchsia, u"clFuchsia"}, {clAqua, u"clAqua"}, {clWhite, u"clWhite"},
    {clMoneyGreen, u"clMoneyGreen"}, {clSkyBlue, u"clSkyBlue"}, {clCream, u"clCream"},
    {clMedGray, u"clMedGray"}, {clActiveBorder, u"clActiveBorder"}, {clActiveCaption, u"clActiveCaption"},
    {clAppWorkSpace, u"clAppWorkSpace"}, {clBackground, u"clBackground"}, {clBtnFace, u"clBtnFace"},
    {clBtnHighlight, u"clBtnHighlight"}, {clBtnShadow, u"clBtnShadow"}, {clBtnText, u"clBtnText"},
    {clCaptionText, u"clCaptionText"}, {clDefault, u"clDefault"},
    {clGradientActiveCaption, u"clGradientActiveCaption"},
    {clGradientInactiveCaption, u"clGradientInactiveCaption"}, {clGrayText, u"clGrayText"},
    {clHighlight, u"clHighlight"}, {clHighlightText, u"clHighlightText"}, {clHotLight, u"clHotLight"},
    {clInactiveBorder, u"clInactiveBorder"}, {clInactiveCaption, u"clInactiveCaption"},
    {clInactiveCaptionText, u"clInactiveCaptionText"}, {clInfoBk, u"clInfoBk"}, {clInfoText, u"clInfoText"},
    {clMenu, u"clMenu"}, {clMenuBar, u"clMenuBar"}, {clMenuHighlight, u"clMenuHighlight"},
    {clMenuText, u"clMenuText"}, {clNone, u"clNone"}, {clScrollBar, u"clScrollBar"},
    {cl3DDkShadow, u"cl3DDkShadow"}, {cl3DLight, u"cl3DLight"}, {clWindow, u"clWindow"},
    {clWindowFrame, u"clWindowFrame"}, {clWindowText, u"clWindowText"},
};

} // namespace

int32_t ColorToRGB(TColor c) {
    if (c >= 0) return c;
    const uint32_t index = static_cast<uint32_t>(c) & 0xFF;
    return index < std::size(kSystemColors) ? kSystemColors[index] : 0;
}

std::optional<String> ColorToIdent(TColor c) {
    for (const auto& n : kColorNames)
        if (n.Value == c) return String(n.Name);
    return std::nullopt;
}

std::optional<TColor> IdentToColor(StringView ident) {
    for (const auto& n : kColorNames)
        if (AsciiSameText(ident, StringView(n.Name))) return n.Value;
    return std::nullopt;
}

String ColorToString(TColor c) {
    if (auto ident = ColorToIdent(c)) return *ident;
    return u"$" + IntToHex(static_cast<uint32_t>(c), 8);
}

TColor StringToColor(StringView s) {
    if (auto c = IdentToColor(s)) return *c;
    // Hex text covers the full 32 bits ("$FF000019" is a system colour).
    StringView digits = s;
    if (!digits.empty() && (digits[0] == u'-' || digits[0] == u'+')) digits.remove_prefix(1);
    const bool hex = (!digits.empty() && digits[0] == u'$') ||
                     (digits.size() > 1 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X'));
    if (hex) {
        if (auto v = TryStrToInt64(s); v && *v >= -0xFFFFFFFFLL && *v <= 0xFFFFFFFFLL)
            return static_cast<TColor>(static_cast<uint32_t>(*v)); // modulo 2^32
    } else if (auto v = TryStrToInt(s)) {
        return *v;
    }
    throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
}

} // namespace brimlow
