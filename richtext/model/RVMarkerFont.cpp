/*
 * Holds a marker font's streaming table, its point and pixel conversions, and its comparisons.
 * Only the pixel height is kept; Size and SetSize translate it at a fixed 96 pixels per inch, so
 * the result does not depend on the actual screen.
 */
#include "richtext/model/RVMarkerFont.h"

#include "platform/core/Collation.h"
#include "platform/core/MathUtil.h"

namespace brimlow {

namespace {
constexpr int32_t kScreenPPI = 96;
using C = TRVMarkerFont;
} // namespace

const TRVPropertyList& TRVMarkerFont::ClassProperties() {
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::Charset, &C::SetCharset>("Charset").WithDefault(1).WithIdents(&RVCharsetIdents),
        RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clWindowText),
        RVProperty::Ordinal<C, &C::Height, &C::SetHeight>("Height").WithStored(
            [](const TRVPersistent& o) { return static_cast<const C&>(o).Size() != 8; }),
        RVProperty::Text<C, &C::Name, &C::SetName>("Name").WithStored(
            [](const TRVPersistent& o) { return static_cast<const C&>(o).Name() != u"Arial"; }),
        RVProperty::Ordinal<C, &C::Pitch, &C::SetPitch>("Pitch", TFontPitchNames).WithDefault(0),
        RVProperty::Ordinal<C, &C::Size, &C::SetSize>("Size").WithStored([](const TRVPersistent&) { return false; }),
        RVProperty::Ordinal<C, &C::Style, &C::SetStyle>("Style", TFontStyleNames).WithDefault(0),
    };
    return list;
}

// MulDiv rounds to the nearest whole number: height -11 gives 8.25, so 8 points, and SetSize(8)
// gives 10.67, so -11 again. A positive height yields a negative size.
int32_t TRVMarkerFont::Size() const { return -MulDiv(FHeight, 72, kScreenPPI); }

void TRVMarkerFont::SetSize(int32_t points) { FHeight = -MulDiv(points, kScreenPPI, 72); }

void TRVMarkerFont::Assign(const TRVPersistent& source) {
    const auto* f = dynamic_cast<const TRVMarkerFont*>(&source);
    if (!f) {
        TRVPersistent::Assign(source);
        return;
    }
    FCharset = f->FCharset;
    FColor = f->FColor;
    FHeight = f->FHeight;
    FName = f->FName;
    FPitch = f->FPitch;
    FStyle = f->FStyle;
}

// Pitch takes no part, so fonts that differ only in pitch count as equal.
bool TRVMarkerFont::IsEqual(const TRVMarkerFont& font) const {
    return FHeight == font.FHeight && FStyle == font.FStyle && FColor == font.FColor && FCharset == font.FCharset &&
           AnsiSameText(FName, font.FName);
}

// A font named "arial" passes here, yet its name is still streamed, because the Name property
// compares exactly.
bool TRVMarkerFont::IsDefault() const {
    return Size() == 8 && FColor == clWindowText && FCharset == 1 && FStyle.Empty() && AnsiSameText(FName, u"Arial");
}

} // namespace brimlow
