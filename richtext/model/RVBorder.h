// Parts of a paragraph style that are objects of their own: four-sided integer and Boolean values,
// the border and the background. Each is owned by one style; assigning copies values.
#pragma once

#include <cstdint>

#include "platform/core/Color.h"
#include "richtext/model/RVPropertyInfo.h"
#include "richtext/model/RVStyleDisplay.h"
#include "richtext/model/RVStyleTypes.h"

namespace brimlow {

class TCanvas;
class TRVGraphicInterface;
struct TRectF;

// A rectangle in pixels.
struct TRVIntRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRVIntRect&, const TRVIntRect&) = default;
};

// Four integers, one per side, in screen pixels. Published: Left, Right, Top, Bottom (default 0).
class TRVRect : public TRVPersistent {
public:
    const char* ClassName() const override { return "TRVRect"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    int32_t Left() const { return FLeft; }
    int32_t Right() const { return FRight; }
    int32_t Top() const { return FTop; }
    int32_t Bottom() const { return FBottom; }
    void SetLeft(int32_t v) { FLeft = v; }
    void SetRight(int32_t v) { FRight = v; }
    void SetTop(int32_t v) { FTop = v; }
    void SetBottom(int32_t v) { FBottom = v; }

    void Assign(const TRVPersistent& source) override;
    // Copies the sides whose flag is true.
    void AssignValidProperties(const TRVRect& source, bool valL, bool valT, bool valR, bool valB);
    void SetAll(int32_t value);
    void AssignToRect(TRVIntRect& rect) const;
    // Each side of rect becomes the greater of itself and this value.
    void AssignToRectIfGreater(TRVIntRect& rect) const;
    // Grows rect outward by the four values.
    void InflateRect(TRVIntRect& rect) const;
    bool IsEqual(const TRVRect& value) const;
    // The same, skipping the sides whose flag is set.
    bool IsEqual(const TRVRect& value, bool ignL, bool ignT, bool ignR, bool ignB) const;
    // Sum of IntSimilarity (this value first) of Left, Top, Right, Bottom with the weight.
    int32_t SimilarityValue(const TRVRect& value, int32_t weight) const;

private:
    int32_t FLeft = 0, FRight = 0, FTop = 0, FBottom = 0;
};

// Four Booleans, one per side. Published: Left, Right, Top, Bottom (default True).
class TRVBooleanRect : public TRVPersistent {
public:
    explicit TRVBooleanRect(bool defValue = true) { SetAll(defValue); }
    const char* ClassName() const override { return "TRVBooleanRect"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    bool Left() const { return FLeft; }
    bool Right() const { return FRight; }
    bool Top() const { return FTop; }
    bool Bottom() const { return FBottom; }
    void SetLeft(bool v) { FLeft = v; }
    void SetRight(bool v) { FRight = v; }
    void SetTop(bool v) { FTop = v; }
    void SetBottom(bool v) { FBottom = v; }

    void SetAll(bool value);
    void SetValues(bool aLeft, bool aTop, bool aRight, bool aBottom);
    void Assign(const TRVPersistent& source) override;
    void AssignValidProperties(const TRVBooleanRect& source, bool valL, bool valT, bool valR, bool valB);
    bool IsEqual(const TRVBooleanRect& value) const;
    bool IsEqual(const TRVBooleanRect& value, bool ignL, bool ignT, bool ignR, bool ignB) const;
    bool IsEqual2(bool aLeft, bool aTop, bool aRight, bool aBottom) const;
    bool IsAllEqual(bool value) const;

private:
    bool FLeft = true, FRight = true, FTop = true, FBottom = true;
};

// A paragraph border. Published: Width (1), InternalWidth (1), Color (clWindowText), Style (rvbNone),
// VisibleBorders (all True), BorderOffsets (all 0).
class TRVBorder : public TRVPersistent {
public:
    const char* ClassName() const override { return "TRVBorder"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t v) { FWidth = v; }
    int32_t InternalWidth() const { return FInternalWidth; }
    void SetInternalWidth(int32_t v) { FInternalWidth = v; }
    TColor Color() const { return FColor; }
    void SetColor(TColor v) { FColor = v; }
    TRVBorderStyle Style() const { return FStyle; }
    void SetStyle(TRVBorderStyle v) { FStyle = v; }
    // Owned; writing copies into them.
    const TRVBooleanRect& VisibleBorders() const { return FVisibleBorders; }
    TRVBooleanRect& VisibleBorders() { return FVisibleBorders; }
    void SetVisibleBorders(const TRVBooleanRect& v) { FVisibleBorders.Assign(v); }
    const TRVRect& BorderOffsets() const { return FBorderOffsets; }
    TRVRect& BorderOffsets() { return FBorderOffsets; }
    void SetBorderOffsets(const TRVRect& v) { FBorderOffsets.Assign(v); }

    void Assign(const TRVPersistent& source) override;
    // Width the lines occupy (W = Width, IW = InternalWidth): single W, double 2W+IW, triple 3W+2IW,
    // thick inside/outside 3W+IW, none 0. Visible sides do not matter.
    int32_t GetTotalWidth() const;
    bool IsEqual(const TRVBorder& value) const;
    // The same comparisons, each skipped when its switch (rvpiBorder_*) is in ignoreList.
    bool IsEqual_Para(const TRVBorder& value, TRVParaInfoProperties ignoreList) const;
    // Copies only the parts whose switch (rvpiBorder_*) is in validProperties.
    void AssignValidProperties(const TRVBorder& source, TRVParaInfoProperties validProperties);
    // The border similarity of paragraph style matching (this border first).
    int32_t SimilarityValue(const TRVBorder& value) const;

    // Draws the border around rect grown by the offsets (nothing for rvbNone), in its colour.
    void Draw(TRectF rect, TCanvas& canvas, TRVGraphicInterface& graphicInterface) const;
    // The same at device resolution, in the colour that colorMode gives.
    void DrawSaD(TRectF rect, TCanvas& canvas, const TRVScreenAndDevice* sad, TRVColorMode colorMode,
                 TRVGraphicInterface& graphicInterface) const;

private:
    int32_t FWidth = 1;
    int32_t FInternalWidth = 1;
    TColor FColor = clWindowText;
    TRVBorderStyle FStyle = TRVBorderStyle::rvbNone;
    TRVBooleanRect FVisibleBorders{true};
    TRVRect FBorderOffsets;
};

// A paragraph background. Published: Color (clNone = none), BorderOffsets (all 0).
class TRVBackgroundRect : public TRVPersistent {
public:
    const char* ClassName() const override { return "TRVBackgroundRect"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    TColor Color() const { return FColor; }
    void SetColor(TColor v) { FColor = v; }
    const TRVRect& BorderOffsets() const { return FBorderOffsets; }
    TRVRect& BorderOffsets() { return FBorderOffsets; }
    void SetBorderOffsets(const TRVRect& v) { FBorderOffsets.Assign(v); }

    void Assign(const TRVPersistent& source) override;
    bool IsEqual(const TRVBackgroundRect& value) const;
    // Switches rvpiBackground_Color and rvpiBackground_BO_Left/Top/Right/Bottom.
    bool IsEqual_Para(const TRVBackgroundRect& value, TRVParaInfoProperties ignoreList) const;
    void AssignValidProperties(const TRVBackgroundRect& source, TRVParaInfoProperties validProperties);
    // Grows rect by the offsets (the area the colour covers).
    void PrepareDraw(TRVIntRect& rect) const { FBorderOffsets.InflateRect(rect); }
    void PrepareDraw(TRectF& rect) const;
    // The same with the offsets at device resolution.
    void PrepareDrawSaD(TRectF& rect, const TRVScreenAndDevice* sad) const;
    // Fills rect with the colour (nothing for clNone or the two
    // black-and-white modes); leaves the pen solid and the brush clear.
    void Draw(TRectF rect, TCanvas& canvas, bool printing, TRVColorMode colorMode,
              TRVGraphicInterface& graphicInterface) const;
    // ColorSimilarity (10000, 50000) of the colours + rectangle similarity of the offsets (weight 100).
    int32_t SimilarityValue(const TRVBackgroundRect& value) const;

private:
    TColor FColor = clNone;
    TRVRect FBorderOffsets;
};

} // namespace brimlow
