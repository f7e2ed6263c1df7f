/*
 * Implements copying, comparing, scoring and merging of paragraph styles, and the collection that
 * holds them. TCustomRVParaInfo handles the formatting itself; TParaInfo calls it for that part
 * and adds the references to other styles and the sets of modified properties. There are two kinds
 * of equality: IsEqual honours a set of properties to ignore, IsSimpleEqual compares whole values
 * and can only leave out the references. In a merge, IsSimpleEqualEx compares a style through an
 * index mapping and AdjustMergedStyle rewrites its references through one. The fields are listed
 * by hand in each operation, so a new property must be added to the property list, Assign, both
 * comparisons, the score and the selective operations.
 */
#include "richtext/model/RVParaInfo.h"

#include "richtext/model/RVSimilarity.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

using P = TRVParaInfoProperty;

namespace {
// The option of each rvpiNoWrap .. rvpiKeepWithNext switch (rvpaoWidowOrphanControl has none).
constexpr struct {
    // Copying, comparing, scoring and excluding all walk this table, so an option added here takes
    // part in all four. kOptionWeights is read with the same index and needs an entry at the same
    // position.
    P Switch;
    TRVParaOption Option;
} kOptionSwitches[] = {
    {P::rvpiNoWrap, TRVParaOption::rvpaoNoWrap},
    {P::rvpiReadOnly, TRVParaOption::rvpaoReadOnly},
    {P::rvpiStyleProtect, TRVParaOption::rvpaoStyleProtect},
    {P::rvpiDoNotWantReturns, TRVParaOption::rvpaoDoNotWantReturns},
    {P::rvpiKeepLinesTogether, TRVParaOption::rvpaoKeepLinesTogether},
    {P::rvpiKeepWithNext, TRVParaOption::rvpaoKeepWithNext},
};

// Similarity bonus for an equal option.
constexpr int32_t kOptionWeights[] = {1000, 100000, 1000, 10000, 500, 500};

// Includes both ends. It counts through the enumerator values, so the properties between first and
// last must stay consecutive and in this order.
constexpr TRVParaInfoProperties Range(P first, P last) {
    TRVParaInfoProperties set;
    for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i) set.Include(static_cast<P>(i));
    return set;
}

// These two sets drive the part-by-part comparison in ExcludeUnmodifiedProperties; a background or
// border property outside its range would not be examined there.
constexpr TRVParaInfoProperties kBackgroundSwitches = Range(P::rvpiBackground_Color, P::rvpiBackground_BO_Bottom);
constexpr TRVParaInfoProperties kBorderSwitches = Range(P::rvpiBorder_Color, P::rvpiBorder_Vis_Bottom);

// What counts as default depends on the type: 100 for a percentage, zero or less for the other
// types. So 150 percent is non-default and 100 percent is not, while in another type a spacing of
// 12 is non-default and 0 is not.
bool NonDefaultLineSpacing(TRVLineSpacingType type, int32_t spacing) {
    return type == TRVLineSpacingType::rvlsPercent ? spacing != 100 : spacing > 0;
}
} // namespace

// --- TCustomRVParaInfo ---

TCustomRVParaInfo::TCustomRVParaInfo() { FStyleName = u"Paragraph Style"; }

// The parent's list is passed in first and extended by this class's own properties. The defaults
// repeat the initial values of the fields, such as 100 for LineSpacing, so the two must be changed
// together.
const TRVPropertyList& TCustomRVParaInfo::ClassProperties() {
    using C = TCustomRVParaInfo;
    // Built once, on the first call, and shared by all instances afterwards.
    static const TRVPropertyList list{
        TCustomRVInfo::ClassProperties(),
        {
            RVProperty::Ordinal<C, &C::FirstIndent, &C::SetFirstIndent>("FirstIndent").WithDefault(0),
            RVProperty::Ordinal<C, &C::LeftIndent, &C::SetLeftIndent>("LeftIndent").WithDefault(0),
            RVProperty::Ordinal<C, &C::RightIndent, &C::SetRightIndent>("RightIndent").WithDefault(0),
            RVProperty::Ordinal<C, &C::SpaceBefore, &C::SetSpaceBefore>("SpaceBefore").WithDefault(0),
            RVProperty::Ordinal<C, &C::SpaceAfter, &C::SetSpaceAfter>("SpaceAfter").WithDefault(0),
            RVProperty::Ordinal<C, &C::Alignment, &C::SetAlignment>("Alignment", TRVAlignmentNames).WithDefault(0),
            RVProperty::Object<C, &C::FBorder>("Border"),
            RVProperty::Object<C, &C::FBackground>("Background"),
            RVProperty::Ordinal<C, &C::LineSpacing, &C::SetLineSpacing>("LineSpacing").WithDefault(100),
            RVProperty::Ordinal<C, &C::LineSpacingType, &C::SetLineSpacingType>("LineSpacingType",
                                                                               TRVLineSpacingTypeNames)
                .WithDefault(0),
            RVProperty::Ordinal<C, &C::Options, &C::SetOptions>("Options", TRVParaOptionNames).WithDefault(0),
            RVProperty::Ordinal<C, &C::BiDiMode, &C::SetBiDiMode>("BiDiMode", TRVBiDiModeNames).WithDefault(0),
            RVProperty::Ordinal<C, &C::OutlineLevel, &C::SetOutlineLevel>("OutlineLevel").WithDefault(0),
            RVProperty::Object<C, &C::FTabs>("Tabs", true),
        }};
    return list;
}

// The type is tested before any field is written, so a source of a wrong kind leaves this style's
// own fields as they were.
void TCustomRVParaInfo::Assign(const TRVPersistent& source) {
    const auto* p = dynamic_cast<const TCustomRVParaInfo*>(&source);
    if (p == nullptr) {
        TRVPersistent::Assign(source); // the assignment error, unless the source can assign itself
        return;
    }
    FFirstIndent = p->FFirstIndent;
    FLeftIndent = p->FLeftIndent;
    FRightIndent = p->FRightIndent;
    FAlignment = p->FAlignment;
    SetSpaceBefore(p->FSpaceBefore);
    SetSpaceAfter(p->FSpaceAfter);
    FLineSpacing = p->FLineSpacing;
    FLineSpacingType = p->FLineSpacingType;
    // Border, background and tabs are owned objects, so their contents are copied into the
    // existing ones and references to them stay valid.
    FBackground.Assign(p->FBackground);
    FBorder.Assign(p->FBorder);
    FTabs.Assign(p->FTabs);
    FOptions = p->FOptions;
    FBiDiMode = p->FBiDiMode;
    FOutlineLevel = p->FOutlineLevel;
    TCustomRVInfo::Assign(source);
}

// Properties that props does not name keep their present value. The setters are used for the
// spacings because they hold the rule that these are never negative.
void TCustomRVParaInfo::AssignSelectedProperties(const TCustomRVParaInfo& s, TRVParaInfoProperties props) {
    if (props.Contains(P::rvpiFirstIndent)) FFirstIndent = s.FFirstIndent;
    if (props.Contains(P::rvpiLeftIndent)) FLeftIndent = s.FLeftIndent;
    if (props.Contains(P::rvpiRightIndent)) FRightIndent = s.FRightIndent;
    if (props.Contains(P::rvpiSpaceBefore)) SetSpaceBefore(s.FSpaceBefore);
    if (props.Contains(P::rvpiSpaceAfter)) SetSpaceAfter(s.FSpaceAfter);
    if (props.Contains(P::rvpiAlignment)) FAlignment = s.FAlignment;
    if (props.Contains(P::rvpiLineSpacing)) FLineSpacing = s.FLineSpacing;
    if (props.Contains(P::rvpiLineSpacingType)) FLineSpacingType = s.FLineSpacingType;
    // Background and border receive the whole set, since each of their parts has a switch of its
    // own there.
    FBackground.AssignValidProperties(s.FBackground, props);
    FBorder.AssignValidProperties(s.FBorder, props);
    for (const auto& e : kOptionSwitches) {
        if (!props.Contains(e.Switch)) continue;
        // A named option is copied in both states: one that is off in the source is switched off
        // here too. Options without a switch in the table are left alone.
        if (s.FOptions.Contains(e.Option)) FOptions.Include(e.Option);
        else FOptions.Exclude(e.Option);
    }
    if (props.Contains(P::rvpiTabs)) FTabs.Assign(s.FTabs);
    if (props.Contains(P::rvpiBiDiMode)) FBiDiMode = s.FBiDiMode;
    if (props.Contains(P::rvpiOutlineLevel)) FOutlineLevel = s.FOutlineLevel;
}

// A property counts only when it is absent from ignore, so an empty set compares everything that
// has a switch.
bool TCustomRVParaInfo::IsEqual(const TCustomRVParaInfo& v, TRVParaInfoProperties ignore) const {
    auto on = [ignore](P p) { return !ignore.Contains(p); };
    if ((on(P::rvpiAlignment) && FAlignment != v.FAlignment) ||
        (on(P::rvpiFirstIndent) && FFirstIndent != v.FFirstIndent) ||
        (on(P::rvpiLeftIndent) && FLeftIndent != v.FLeftIndent) ||
        (on(P::rvpiRightIndent) && FRightIndent != v.FRightIndent) ||
        (on(P::rvpiSpaceBefore) && FSpaceBefore != v.FSpaceBefore) ||
        (on(P::rvpiSpaceAfter) && FSpaceAfter != v.FSpaceAfter) ||
        (on(P::rvpiLineSpacing) && FLineSpacing != v.FLineSpacing) ||
        (on(P::rvpiLineSpacingType) && FLineSpacingType != v.FLineSpacingType) ||
        (on(P::rvpiBiDiMode) && FBiDiMode != v.FBiDiMode) ||
        (on(P::rvpiOutlineLevel) && FOutlineLevel != v.FOutlineLevel))
        return false;
    // Options are compared one at a time instead of as a set, because each can be ignored
    // separately and an option without a switch must not make two styles differ.
    for (const auto& e : kOptionSwitches)
        if (on(e.Switch) && FOptions.Contains(e.Option) != v.FOptions.Contains(e.Option)) return false;
    if (on(P::rvpiTabs) && !FTabs.IsEqual(v.FTabs)) return false;
    return FBackground.IsEqual_Para(v.FBackground, ignore) && FBorder.IsEqual_Para(v.FBorder, ignore);
}

// Stricter than IsEqual: the option sets are compared whole, so a difference in
// rvpaoWidowOrphanControl alone makes the styles unequal. The two flags have no effect at this
// level, which holds no references to other styles.
bool TCustomRVParaInfo::IsSimpleEqual(const TCustomRVInfo& value, bool, bool) const {
    const auto* v = dynamic_cast<const TCustomRVParaInfo*>(&value);
    if (v == nullptr) return false;
    return FAlignment == v->FAlignment && FFirstIndent == v->FFirstIndent && FLeftIndent == v->FLeftIndent &&
           FRightIndent == v->FRightIndent && FSpaceBefore == v->FSpaceBefore && FSpaceAfter == v->FSpaceAfter &&
           FLineSpacing == v->FLineSpacing && FLineSpacingType == v->FLineSpacingType && FOptions == v->FOptions &&
           FBiDiMode == v->FBiDiMode && FOutlineLevel == v->FOutlineLevel && FBackground.IsEqual(v->FBackground) &&
           FTabs.IsEqual(v->FTabs) && FBorder.IsEqual(v->FBorder);
}

// Higher means more alike; a value of another class scores 0. The sum is kept in 64 bits so that
// adding the terms cannot overflow before the result is narrowed at the end.
int32_t TCustomRVParaInfo::SimilarityValue(const TCustomRVInfo& value) const {
    const auto* v = dynamic_cast<const TCustomRVParaInfo*>(&value);
    if (v == nullptr) return 0;
    // This style's value comes first in the integer and colour scores.
    int64_t score = int64_t(IntSimilarity(FFirstIndent, v->FFirstIndent, 1000)) +
                    IntSimilarity(FLeftIndent, v->FLeftIndent, 1000) +
                    IntSimilarity(FRightIndent, v->FRightIndent, 1000) +
                    IntSimilarity(FSpaceBefore, v->FSpaceBefore, 1000) +
                    IntSimilarity(FSpaceAfter, v->FSpaceAfter, 1000);
    score += FBackground.SimilarityValue(v->FBackground);
    score += FTabs.SimilarityValue(v->FTabs);
    score += FBorder.SimilarityValue(v->FBorder);
    if (FAlignment == v->FAlignment) score += 50000;
    if (FBiDiMode == v->FBiDiMode) score += 10000;
    if (FOutlineLevel == v->FOutlineLevel) score += 50000;
    // An option that is off in both styles earns its bonus just as one that is on in both. Two
    // styles that agree in all six get 1000 + 100000 + 1000 + 10000 + 500 + 500 = 113000.
    for (size_t i = 0; i < std::size(kOptionSwitches); ++i)
        if (FOptions.Contains(kOptionSwitches[i].Option) == v->FOptions.Contains(kOptionSwitches[i].Option))
            score += kOptionWeights[i];
    // Spacing values are comparable only within one type. Across types just the question whether
    // each is default matters: 100 percent against a spacing of 12 in another type costs 20000,
    // while 150 percent against that 12, or 100 percent against 0, changes nothing.
    if (FLineSpacingType == v->FLineSpacingType) {
        score += IntSimilarity(FLineSpacing, v->FLineSpacing, 5000);
    } else if (NonDefaultLineSpacing(FLineSpacingType, FLineSpacing) !=
               NonDefaultLineSpacing(v->FLineSpacingType, v->FLineSpacing)) {
        score -= 20000;
    }
    return SaturateScore(score);
}

// --- TParaInfo ---

const TRVPropertyList& TParaInfo::ClassProperties() {
    using C = TParaInfo;
    // The valid bits are the same masks that the setters apply, so both ways of limiting the two
    // sets must be kept in step.
    static const TRVPropertyList list{
        TCustomRVParaInfo::ClassProperties(),
        {
            RVProperty::Ordinal<C, &C::NextParaNo, &C::SetNextParaNo>("NextParaNo").WithDefault(-1),
            RVProperty::Ordinal<C, &C::DefStyleNo, &C::SetDefStyleNo>("DefStyleNo").WithDefault(-1),
            RVProperty::Ordinal<C, &C::ModifiedProperties1, &C::SetModifiedProperties1>("ModifiedProperties1",
                                                                                       TRVParaInfoPropertyNames)
                .WithDefault(0)
                .WithValidBits(RVParaInfoProperties1Mask),
            RVProperty::Ordinal<C, &C::ModifiedProperties2, &C::SetModifiedProperties2>("ModifiedProperties2",
                                                                                       TRVParaInfoPropertyNames)
                .WithDefault(0)
                .WithValidBits(RVParaInfoProperties2Mask),
        }};
    return list;
}

// Bits outside the first group are cleared, so a property belongs to at most one of the two sets.
void TParaInfo::SetModifiedProperties1(TRVParaInfoProperties1 v) {
    FModifiedProperties1 = TRVParaInfoProperties::fromBits(v.toBits() & RVParaInfoProperties1Mask);
}

void TParaInfo::SetModifiedProperties2(TRVParaInfoProperties2 v) {
    FModifiedProperties2 = TRVParaInfoProperties::fromBits(v.toBits() & RVParaInfoProperties2Mask);
}

// A source that is only a TCustomRVParaInfo supplies the formatting, and the four fields here keep
// their values. The parent call comes for every source and raises the error for an unsuitable one.
void TParaInfo::Assign(const TRVPersistent& source) {
    if (const auto* p = dynamic_cast<const TParaInfo*>(&source)) {
        FNextParaNo = p->FNextParaNo;
        FDefStyleNo = p->FDefStyleNo;
        FModifiedProperties1 = p->FModifiedProperties1;
        FModifiedProperties2 = p->FModifiedProperties2;
    }
    TCustomRVParaInfo::Assign(source);
}

bool TParaInfo::IsEqual(const TCustomRVParaInfo& value, TRVParaInfoProperties ignore) const {
    if (!TCustomRVParaInfo::IsEqual(value, ignore)) return false;
    const auto* v = dynamic_cast<const TParaInfo*>(&value);
    // A value that is no TParaInfo has no references or modified sets to compare, so equal
    // formatting is enough.
    if (v == nullptr) return true;
    if (!ignore.Contains(P::rvpiNextParaNo) && FNextParaNo != v->FNextParaNo) return false;
    if (!ignore.Contains(P::rvpiDefStyleNo) && FDefStyleNo != v->FDefStyleNo) return false;
    return StyleTemplateId() == v->StyleTemplateId() && FModifiedProperties1 == v->FModifiedProperties1 &&
           FModifiedProperties2 == v->FModifiedProperties2;
}

// ignoreReferences leaves out the next paragraph style and the default text style, which are
// indexes and may differ between sheets for styles that are otherwise the same. The template id is
// compared whatever ignoreID says.
bool TParaInfo::IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const {
    if (!TCustomRVParaInfo::IsSimpleEqual(value, ignoreReferences, ignoreID)) return false;
    const auto* v = dynamic_cast<const TParaInfo*>(&value);
    if (v == nullptr) return true;
    return FModifiedProperties1 == v->FModifiedProperties1 && FModifiedProperties2 == v->FModifiedProperties2 &&
           StyleTemplateId() == v->StyleTemplateId() &&
           (ignoreReferences || (FNextParaNo == v->FNextParaNo && FDefStyleNo == v->FDefStyleNo));
}

// Not a pure comparison: it can change this style. mapping translates this style's NextParaNo into
// the numbering that value uses; DefStyleNo is not compared at all. A negative NextParaNo refers
// to nothing and matches any NextParaNo in value.
bool TParaInfo::IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList& mapping) {
    if (!IsSimpleEqual(value, true, false)) return false;
    const auto* v = dynamic_cast<const TParaInfo*>(&value);
    if (v == nullptr || FNextParaNo < 0) return true;
    // With NextParaNo 2 and the mapping 0, 1, 5, value must have NextParaNo 5. With a mapping of
    // only two entries, index 2 lies beyond it and the code below applies.
    if (FNextParaNo < mapping.Count()) return mapping.Items(FNextParaNo) == v->FNextParaNo;
    // The style it refers to is not mapped yet: the reference is dropped and not compared.
    FNextParaNo = -1;
    return true;
}

// NextParaNo is an index of paragraph styles and DefStyleNo one of text styles, so each needs its
// own mapping. Without a text style mapping DefStyleNo stays as it is.
void TParaInfo::AdjustMergedStyle(const TRVIntegerList& mapping, const TRVIntegerList* textStyleMapping) {
    TCustomRVParaInfo::AdjustMergedStyle(mapping, textStyleMapping);
    FNextParaNo = MapReference(FNextParaNo, &mapping);
    if (textStyleMapping) FDefStyleNo = MapReference(FDefStyleNo, textStyleMapping);
}

void TParaInfo::ExcludeUnmodifiedProperties(const TCustomRVParaInfo& s, TRVParaInfoProperties possible) {
    // Clears the mark only when the values agree and the caller allowed this property. Excluding
    // from both sets saves deciding which one holds p, as excluding an absent member does nothing.
    auto drop = [&](P p, bool equal) {
        if (!equal || !possible.Contains(p)) return;
        FModifiedProperties1.Exclude(p);
        FModifiedProperties2.Exclude(p);
    };
    drop(P::rvpiFirstIndent, FirstIndent() == s.FirstIndent());
    drop(P::rvpiLeftIndent, LeftIndent() == s.LeftIndent());
    drop(P::rvpiRightIndent, RightIndent() == s.RightIndent());
    drop(P::rvpiSpaceBefore, SpaceBefore() == s.SpaceBefore());
    drop(P::rvpiSpaceAfter, SpaceAfter() == s.SpaceAfter());
    drop(P::rvpiAlignment, Alignment() == s.Alignment());
    drop(P::rvpiLineSpacing, LineSpacing() == s.LineSpacing());
    drop(P::rvpiLineSpacingType, LineSpacingType() == s.LineSpacingType());
    // Border and background parts one by one: compare with every other part switched off.
    for (P p : kBackgroundSwitches)
        drop(p, Background().IsEqual_Para(s.Background(), kBackgroundSwitches - TRVParaInfoProperties{p}));
    // For rvpiBorder_Color the ignored set is every border switch except that one, so the answer
    // depends on the colour alone.
    for (P p : kBorderSwitches) drop(p, Border().IsEqual_Para(s.Border(), kBorderSwitches - TRVParaInfoProperties{p}));
    for (const auto& e : kOptionSwitches) drop(e.Switch, Options().Contains(e.Option) == s.Options().Contains(e.Option));
    drop(P::rvpiTabs, Tabs().IsEqual(s.Tabs()));
    drop(P::rvpiBiDiMode, BiDiMode() == s.BiDiMode());
    drop(P::rvpiOutlineLevel, OutlineLevel() == s.OutlineLevel());
}

// --- TParaInfos ---

TParaInfos::TParaInfos(TRVStyle* owner) : TRVStyleCollection(owner), FStyleSheet(owner) {}

TParaInfos::~TParaInfos() = default;

// The style sheet creates the object, so a sheet with its own paragraph style class gets styles of
// that class; without a sheet they are plain TParaInfo objects.
std::unique_ptr<TParaInfo> TParaInfos::NewStyle() const {
    return FStyleSheet ? FStyleSheet->CreateParaStyle() : std::make_unique<TParaInfo>();
}

// Changes only the outer distances and the frame; the other properties of the style keep the
// values they came with.
void TParaInfos::MarkInvalid(TParaInfo& style) {
    style.SetSpaceBefore(1);
    style.SetSpaceAfter(1);
    style.SetLeftIndent(1);
    style.SetRightIndent(1);
    TRVBorder& border = style.Border();
    border.SetStyle(TRVBorderStyle::rvbSingle);
    border.SetColor(clRed);
    border.SetWidth(2);
    border.BorderOffsets().SetAll(1);
}

// Only searches and adds nothing, so a caller that gets -1 must provide the style itself. If style
// 1 is centred and otherwise equals the left-aligned style 0, asking for style 0 centred gives 1.
int TParaInfos::FindStyleWithAlignment(int baseStyle, TRVAlignment alignment) {
    const TParaInfo& base = Items(baseStyle);
    if (base.Alignment() == alignment) return baseStyle;
    for (int i = 0; i < Count(); ++i)
        if (i != baseStyle && Items(i).Alignment() == alignment && base.IsEqual(Items(i), {P::rvpiAlignment}))
            return i;
    return -1;
}

} // namespace brimlow
