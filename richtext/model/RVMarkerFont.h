// The font of a list level's marker: a new one is "Arial", 8 points (height -11 at 96 pixels per inch),
// colour clWindowText, charset DEFAULT_CHARSET, no styles, default pitch.
//
// Published, in stored order: Charset (default 1), Color (default clWindowText), Height (stored when
// the size is not 8 points), Name (stored when not exactly "Arial"), Pitch (default fpDefault), Size
// (never stored; read from old streams), Style (default empty).
#pragma once

#include "richtext/model/RVFont.h"
#include "richtext/model/RVPropertyInfo.h"

namespace brimlow {

enum class TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
inline constexpr const char* TFontPitchNames[] = {"fpDefault", "fpVariable", "fpFixed"};
static_assert(static_cast<int>(TFontPitch::fpFixed) == 2);

class TRVMarkerFont : public TRVPersistent {
public:
    TRVMarkerFont() = default;
    const char* ClassName() const override { return "TRVMarkerFont"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset v) { FCharset = v; }
    TColor Color() const { return FColor; }
    void SetColor(TColor v) { FColor = v; }
    // Pixels; negative for a character height (the platform's convention).
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t v) { FHeight = v; }
    const String& Name() const { return FName; }
    void SetName(const String& v) { FName = v; }
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch v) { FPitch = v; }
    // Points, from and to the height at 96 pixels per inch.
    int32_t Size() const;
    void SetSize(int32_t points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles v) { FStyle = v; }

    void Assign(const TRVPersistent& source) override;
    // Equal height, style, colour and charset, names equal ignoring case.
    bool IsEqual(const TRVMarkerFont& font) const;
    // 8 points, clWindowText, DEFAULT_CHARSET, no style, named "Arial" (ignoring case).
    bool IsDefault() const;

private:
    TFontCharset FCharset = 1;
    TColor FColor = clWindowText;
    int32_t FHeight = -11;
    String FName = u"Arial";
    TFontPitch FPitch = TFontPitch::fpDefault;
    TFontStyles FStyle;
};

} // namespace brimlow
