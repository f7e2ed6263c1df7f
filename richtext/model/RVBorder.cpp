/*
 * Implements the border and background values used in paragraph formatting: two four-sided
 * rectangles, one of integers and one of booleans, and the border and background objects that hold
 * them as members. Each class publishes its properties with defaults, copies from another object,
 * compares itself, and merges in selected properties of another. The border and background classes
 * handle their own plain fields and hand per-side work to their rectangles, turning the members of
 * a TRVParaInfoProperties set into one flag per side. The flags have opposite senses: for
 * comparing they name what to ignore, for merging what to take. Likeness scores are summed in 64
 * bits before being reduced to 32.
 */
#include "richtext/model/RVBorder.h"

#include <algorithm>

#include "richtext/model/RVSimilarity.h"

namespace brimlow {

using P = TRVParaInfoProperty;

// --- TRVRect ---

const TRVPropertyList& TRVRect::ClassProperties() {
    using C = TRVRect;
    // Built once, on the first call, and shared by all instances. The sides are listed here as
    // left, right, top, bottom, while the methods below that take one argument per side expect
    // left, top, right, bottom.
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::Left, &C::SetLeft>("Left").WithDefault(0),
        RVProperty::Ordinal<C, &C::Right, &C::SetRight>("Right").WithDefault(0),
        RVProperty::Ordinal<C, &C::Top, &C::SetTop>("Top").WithDefault(0),
        RVProperty::Ordinal<C, &C::Bottom, &C::SetBottom>("Bottom").WithDefault(0),
    };
    return list;
}

// The cast also accepts classes derived from TRVRect. A source of another kind is left to the base
// class, and no side is changed here.
void TRVRect::Assign(const TRVPersistent& source) {
    const auto* r = dynamic_cast<const TRVRect*>(&source);
    if (r == nullptr) {
        TRVPersistent::Assign(source);
        return;
    }
    FLeft = r->FLeft;
    FRight = r->FRight;
    FTop = r->FTop;
    FBottom = r->FBottom;
}

// Takes over just the flagged sides; the others keep their values, so four false flags change
// nothing.
void TRVRect::AssignValidProperties(const TRVRect& source, bool valL, bool valT, bool valR, bool valB) {
    if (valL) FLeft = source.FLeft;
    if (valT) FTop = source.FTop;
    if (valR) FRight = source.FRight;
    if (valB) FBottom = source.FBottom;
}

void TRVRect::SetAll(int32_t value) { FLeft = FRight = FTop = FBottom = value; }

void TRVRect::AssignToRect(TRVIntRect& rect) const { rect = {FLeft, FTop, FRight, FBottom}; }

// Raises each side of rect to at least this object's value and never lowers one, so calls on
// several objects collect the largest value per side. All four sides are treated as amounts, not
// coordinates: {5, 0, 2, 0} with sides 3, 4, 6, 0 gives {5, 4, 6, 0}.
void TRVRect::AssignToRectIfGreater(TRVIntRect& rect) const {
    rect.Left = std::max(rect.Left, FLeft);
    rect.Top = std::max(rect.Top, FTop);
    rect.Right = std::max(rect.Right, FRight);
    rect.Bottom = std::max(rect.Bottom, FBottom);
}

// Here rect holds coordinates, so left and top are subtracted while right and bottom are added.
// With 2 on each side, {10, 10, 50, 30} becomes {8, 8, 52, 32}; negative sides shrink the
// rectangle.
void TRVRect::InflateRect(TRVIntRect& rect) const {
    rect.Left -= FLeft;
    rect.Top -= FTop;
    rect.Right += FRight;
    rect.Bottom += FBottom;
}

bool TRVRect::IsEqual(const TRVRect& value) const { return IsEqual(value, false, false, false, false); }

// An ignored side counts as equal, so with all four flags true the answer is true whatever the
// values are.
bool TRVRect::IsEqual(const TRVRect& value, bool ignL, bool ignT, bool ignR, bool ignB) const {
    return (ignL || FLeft == value.FLeft) && (ignT || FTop == value.FTop) && (ignR || FRight == value.FRight) &&
           (ignB || FBottom == value.FBottom);
}

int32_t TRVRect::SimilarityValue(const TRVRect& value, int32_t weight) const {
    // Widening the first term makes the whole sum 64-bit, so four large side scores cannot
    // overflow before SaturateScore reduces the result.
    return SaturateScore(int64_t(IntSimilarity(FLeft, value.FLeft, weight)) + IntSimilarity(FTop, value.FTop, weight) +
                         IntSimilarity(FRight, value.FRight, weight) + IntSimilarity(FBottom, value.FBottom, weight));
}

// --- TRVBooleanRect ---

const TRVPropertyList& TRVBooleanRect::ClassProperties() {
    using C = TRVBooleanRect;
    // The booleans are published as ordinals, so the default 1 means that a side is on unless
    // stated otherwise.
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::Left, &C::SetLeft>("Left").WithDefault(1),
        RVProperty::Ordinal<C, &C::Right, &C::SetRight>("Right").WithDefault(1),
        RVProperty::Ordinal<C, &C::Top, &C::SetTop>("Top").WithDefault(1),
        RVProperty::Ordinal<C, &C::Bottom, &C::SetBottom>("Bottom").WithDefault(1),
    };
    return list;
}

void TRVBooleanRect::SetAll(bool value) { FLeft = FRight = FTop = FBottom = value; }

// The order is left, top, right, bottom, unlike the property list; with four plain booleans the
// compiler cannot notice swapped arguments.
void TRVBooleanRect::SetValues(bool aLeft, bool aTop, bool aRight, bool aBottom) {
    FLeft = aLeft;
    FTop = aTop;
    FRight = aRight;
    FBottom = aBottom;
}

void TRVBooleanRect::Assign(const TRVPersistent& source) {
    const auto* r = dynamic_cast<const TRVBooleanRect*>(&source);
    if (r == nullptr) {
        TRVPersistent::Assign(source);
        return;
    }
    SetValues(r->FLeft, r->FTop, r->FRight, r->FBottom);
}

void TRVBooleanRect::AssignValidProperties(const TRVBooleanRect& source, bool valL, bool valT, bool valR,
                                           bool valB) {
    if (valL) FLeft = source.FLeft;
    if (valT) FTop = source.FTop;
    if (valR) FRight = source.FRight;
    if (valB) FBottom = source.FBottom;
}

bool TRVBooleanRect::IsEqual(const TRVBooleanRect& value) const {
    return IsEqual(value, false, false, false, false);
}

bool TRVBooleanRect::IsEqual(const TRVBooleanRect& value, bool ignL, bool ignT, bool ignR, bool ignB) const {
    return (ignL || FLeft == value.FLeft) && (ignT || FTop == value.FTop) && (ignR || FRight == value.FRight) &&
           (ignB || FBottom == value.FBottom);
}

bool TRVBooleanRect::IsEqual2(bool aLeft, bool aTop, bool aRight, bool aBottom) const {
    return FLeft == aLeft && FTop == aTop && FRight == aRight && FBottom == aBottom;
}

// True only when the four sides all have this value. A mixed rectangle answers false for both true
// and false, so a false answer does not mean that the opposite holds.
bool TRVBooleanRect::IsAllEqual(bool value) const { return IsEqual2(value, value, value, value); }

// --- TRVBorder ---

const TRVPropertyList& TRVBorder::ClassProperties() {
    using C = TRVBorder;
    // The Style default is given as ordinal 0, so reordering TRVBorderStyle would change the style
    // it stands for. The two nested rectangles get no default here; their sides carry defaults in
    // their own property lists.
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::Width, &C::SetWidth>("Width").WithDefault(1),
        RVProperty::Ordinal<C, &C::InternalWidth, &C::SetInternalWidth>("InternalWidth").WithDefault(1),
        RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clWindowText),
        RVProperty::Ordinal<C, &C::Style, &C::SetStyle>("Style", TRVBorderStyleNames).WithDefault(0),
        RVProperty::Object<C, &C::FVisibleBorders>("VisibleBorders"),
        RVProperty::Object<C, &C::FBorderOffsets>("BorderOffsets"),
    };
    return list;
}

void TRVBorder::Assign(const TRVPersistent& source) {
    const auto* b = dynamic_cast<const TRVBorder*>(&source);
    if (b == nullptr) {
        TRVPersistent::Assign(source);
        return;
    }
    FWidth = b->FWidth;
    FStyle = b->FStyle;
    FColor = b->FColor;
    FInternalWidth = b->FInternalWidth;
    // The rectangles are copied by value into this border's own members, so later changes to the
    // source do not reach it.
    FVisibleBorders.Assign(b->FVisibleBorders);
    FBorderOffsets.Assign(b->FBorderOffsets);
}

int32_t TRVBorder::GetTotalWidth() const {
    // Widened first so that the multiplications below cannot overflow. With a width of 2 and an
    // internal width of 3, single gives 2, double 2*2+3 = 7, triple 3*2+2*3 = 12, and both thick
    // styles 3*2+3 = 9.
    const int64_t w = FWidth, iw = FInternalWidth;
    int64_t total = 0;
    switch (FStyle) {
    case TRVBorderStyle::rvbNone: total = 0; break;
    case TRVBorderStyle::rvbSingle: total = w; break;
    case TRVBorderStyle::rvbDouble: total = 2 * w + iw; break;
    case TRVBorderStyle::rvbTriple: total = 3 * w + 2 * iw; break;
    case TRVBorderStyle::rvbThickInside:
    case TRVBorderStyle::rvbThickOutside: total = 3 * w + iw; break;
    }
    return SaturateScore(total);
}

bool TRVBorder::IsEqual(const TRVBorder& value) const { return IsEqual_Para(value, {}); }

// Properties in ignore count as equal; an empty set compares everything. The style gets no special
// treatment: two borders of style rvbNone still differ when their colours or widths do.
bool TRVBorder::IsEqual_Para(const TRVBorder& value, TRVParaInfoProperties ignore) const {
    return (ignore.Contains(P::rvpiBorder_Style) || FStyle == value.FStyle) &&
           (ignore.Contains(P::rvpiBorder_Color) || FColor == value.FColor) &&
           (ignore.Contains(P::rvpiBorder_Width) || FWidth == value.FWidth) &&
           (ignore.Contains(P::rvpiBorder_InternalWidth) || FInternalWidth == value.FInternalWidth) &&
           FBorderOffsets.IsEqual(value.FBorderOffsets, ignore.Contains(P::rvpiBorder_BO_Left),
                                  ignore.Contains(P::rvpiBorder_BO_Top), ignore.Contains(P::rvpiBorder_BO_Right),
                                  ignore.Contains(P::rvpiBorder_BO_Bottom)) &&
           FVisibleBorders.IsEqual(value.FVisibleBorders, ignore.Contains(P::rvpiBorder_Vis_Left),
                                   ignore.Contains(P::rvpiBorder_Vis_Top), ignore.Contains(P::rvpiBorder_Vis_Right),
                                   ignore.Contains(P::rvpiBorder_Vis_Bottom));
}

// Here the set names what to copy, the reverse of IsEqual_Para. Anything not in valid keeps its
// present value, down to single sides of the offsets and visibility.
void TRVBorder::AssignValidProperties(const TRVBorder& source, TRVParaInfoProperties valid) {
    if (valid.Contains(P::rvpiBorder_Style)) FStyle = source.FStyle;
    if (valid.Contains(P::rvpiBorder_Color)) FColor = source.FColor;
    if (valid.Contains(P::rvpiBorder_Width)) FWidth = source.FWidth;
    if (valid.Contains(P::rvpiBorder_InternalWidth)) FInternalWidth = source.FInternalWidth;
    FBorderOffsets.AssignValidProperties(source.FBorderOffsets, valid.Contains(P::rvpiBorder_BO_Left),
                                         valid.Contains(P::rvpiBorder_BO_Top), valid.Contains(P::rvpiBorder_BO_Right),
                                         valid.Contains(P::rvpiBorder_BO_Bottom));
    FVisibleBorders.AssignValidProperties(source.FVisibleBorders, valid.Contains(P::rvpiBorder_Vis_Left),
                                          valid.Contains(P::rvpiBorder_Vis_Top),
                                          valid.Contains(P::rvpiBorder_Vis_Right),
                                          valid.Contains(P::rvpiBorder_Vis_Bottom));
}

// Scores likeness by the sides that really show. A border of style none against one showing four
// sides scores 4 * -20000 = -80000, while two borders of style none score +80000 whatever their
// colours and widths.
int32_t TRVBorder::SimilarityValue(const TRVBorder& value) const {
    const bool none1 = FStyle == TRVBorderStyle::rvbNone, none2 = value.FStyle == TRVBorderStyle::rvbNone;
    // A side is present only if the style is not none and its flag is set. All four arrays use the
    // order left, top, right, bottom, because the loops below match them by index.
    const bool has1[4] = {!none1 && FVisibleBorders.Left(), !none1 && FVisibleBorders.Top(),
                          !none1 && FVisibleBorders.Right(), !none1 && FVisibleBorders.Bottom()};
    const bool has2[4] = {!none2 && value.FVisibleBorders.Left(), !none2 && value.FVisibleBorders.Top(),
                          !none2 && value.FVisibleBorders.Right(), !none2 && value.FVisibleBorders.Bottom()};
    const int32_t off1[4] = {FBorderOffsets.Left(), FBorderOffsets.Top(), FBorderOffsets.Right(),
                             FBorderOffsets.Bottom()};
    const int32_t off2[4] = {value.FBorderOffsets.Left(), value.FBorderOffsets.Top(), value.FBorderOffsets.Right(),
                             value.FBorderOffsets.Bottom()};
    int n = 0;
    for (int side = 0; side < 4; ++side)
        if (has1[side] && has2[side]) ++n;
    int64_t score = 0;
    if (n > 0) {
        // Colour, widths and style apply to the border as a whole, so their score is counted once
        // per shared side. Without a shared side they have no influence.
        const int64_t common = int64_t(ColorSimilarity(FColor, value.FColor, 3333, 3000)) +
                               IntSimilarity(FWidth, value.FWidth, 1000) +
                               IntSimilarity(FInternalWidth, value.FInternalWidth, 1000) +
                               (FStyle == value.FStyle ? 1000 : 0);
        score += common * n;
    }
    for (int side = 0; side < 4; ++side) {
        // Agreeing on an absent side is rewarded as much as a mismatch is punished. For top and
        // bottom against top alone, left and right add 40000 and bottom takes off 20000; the
        // shared top scores through the other steps.
        if (!has1[side] && !has2[side]) score += 20000;
        else if (has1[side] != has2[side]) score -= 20000;
    }
    // Offsets matter only on sides that both borders show; the offset of a side missing from
    // either is left out.
    for (int side = 0; side < 4; ++side)
        if (has1[side] && has2[side]) score += IntSimilarity(off1[side], off2[side], 100);
    return SaturateScore(score);
}

// --- TRVBackgroundRect ---

const TRVPropertyList& TRVBackgroundRect::ClassProperties() {
    using C = TRVBackgroundRect;
    // The default colour clNone stands for no background colour.
    static const TRVPropertyList list{
        RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clNone),
        RVProperty::Object<C, &C::FBorderOffsets>("BorderOffsets"),
    };
    return list;
}

void TRVBackgroundRect::Assign(const TRVPersistent& source) {
    const auto* b = dynamic_cast<const TRVBackgroundRect*>(&source);
    if (b == nullptr) {
        TRVPersistent::Assign(source);
        return;
    }
    FColor = b->FColor;
    FBorderOffsets.Assign(b->FBorderOffsets);
}

bool TRVBackgroundRect::IsEqual(const TRVBackgroundRect& value) const { return IsEqual_Para(value, {}); }

// Looks only at the background members of the set, so one set can carry border and background
// properties together without either affecting the other.
bool TRVBackgroundRect::IsEqual_Para(const TRVBackgroundRect& value, TRVParaInfoProperties ignore) const {
    return (ignore.Contains(P::rvpiBackground_Color) || FColor == value.FColor) &&
           FBorderOffsets.IsEqual(value.FBorderOffsets, ignore.Contains(P::rvpiBackground_BO_Left),
                                  ignore.Contains(P::rvpiBackground_BO_Top),
                                  ignore.Contains(P::rvpiBackground_BO_Right),
                                  ignore.Contains(P::rvpiBackground_BO_Bottom));
}

void TRVBackgroundRect::AssignValidProperties(const TRVBackgroundRect& source, TRVParaInfoProperties valid) {
    if (valid.Contains(P::rvpiBackground_Color)) FColor = source.FColor;
    FBorderOffsets.AssignValidProperties(source.FBorderOffsets, valid.Contains(P::rvpiBackground_BO_Left),
                                         valid.Contains(P::rvpiBackground_BO_Top),
                                         valid.Contains(P::rvpiBackground_BO_Right),
                                         valid.Contains(P::rvpiBackground_BO_Bottom));
}

// Unlike in the border's score, the offsets of all four sides count here, even when both colours
// are clNone.
int32_t TRVBackgroundRect::SimilarityValue(const TRVBackgroundRect& value) const {
    return SaturateScore(int64_t(ColorSimilarity(FColor, value.FColor, 10000, 50000)) +
                         FBorderOffsets.SimilarityValue(value.FBorderOffsets, 100));
}

} // namespace brimlow
