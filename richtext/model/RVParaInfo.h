// Paragraph styles: alignment, indents, spacing, line spacing, border, background, tab stops, options,
// direction and outline level of the paragraphs that refer to the style's index in ParaStyles.
#pragma once

#include <memory>

#include "richtext/model/RVBorder.h"
#include "richtext/model/RVCustomInfo.h"
#include "richtext/model/RVStyleCollection.h"
#include "richtext/model/RVTabs.h"

namespace brimlow {

class TRVStyle;
class TStream;

// The properties of a paragraph style (lengths in screen pixels). Published, after those of
// TCustomRVInfo (defaults in brackets): FirstIndent, LeftIndent, RightIndent, SpaceBefore, SpaceAfter
// (0), Alignment (rvaLeft), Border, Background (objects), LineSpacing (100), LineSpacingType
// (rvlsPercent), Options ([]), BiDiMode (rvbdUnspecified), OutlineLevel (0), Tabs (always stored).
class TCustomRVParaInfo : public TCustomRVInfo {
public:
    TCustomRVParaInfo();
    const char* ClassName() const override { return "TCustomRVParaInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    int32_t FirstIndent() const { return FFirstIndent; }
    void SetFirstIndent(int32_t v) { FFirstIndent = v; }
    int32_t LeftIndent() const { return FLeftIndent; }
    void SetLeftIndent(int32_t v) { FLeftIndent = v; }
    int32_t RightIndent() const { return FRightIndent; }
    void SetRightIndent(int32_t v) { FRightIndent = v; }
    // Never negative: a negative value is stored as 0.
    int32_t SpaceBefore() const { return FSpaceBefore; }
    void SetSpaceBefore(int32_t v) { FSpaceBefore = v < 0 ? 0 : v; }
    int32_t SpaceAfter() const { return FSpaceAfter; }
    void SetSpaceAfter(int32_t v) { FSpaceAfter = v < 0 ? 0 : v; }
    TRVAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TRVAlignment v) { FAlignment = v; }
    // Owned; writing copies into them.
    const TRVBorder& Border() const { return FBorder; }
    TRVBorder& Border() { return FBorder; }
    void SetBorder(const TRVBorder& v) { FBorder.Assign(v); }
    const TRVBackgroundRect& Background() const { return FBackground; }
    TRVBackgroundRect& Background() { return FBackground; }
    void SetBackground(const TRVBackgroundRect& v) { FBackground.Assign(v); }
    int32_t LineSpacing() const { return FLineSpacing; }
    void SetLineSpacing(int32_t v) { FLineSpacing = v; }
    TRVLineSpacingType LineSpacingType() const { return FLineSpacingType; }
    void SetLineSpacingType(TRVLineSpacingType v) { FLineSpacingType = v; }
    TRVParaOptions Options() const { return FOptions; }
    void SetOptions(TRVParaOptions v) { FOptions = v; }
    TRVBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TRVBiDiMode v) { FBiDiMode = v; }
    int32_t OutlineLevel() const { return FOutlineLevel; }
    void SetOutlineLevel(int32_t v) { FOutlineLevel = v; }
    const TRVTabInfos& Tabs() const { return FTabs; }
    TRVTabInfos& Tabs() { return FTabs; }
    void SetTabs(const TRVTabInfos& v) { FTabs.Assign(v); }

    // From a paragraph style: every property above (owned objects copied), then the TCustomRVInfo
    // part; from anything else the assignment error.
    void Assign(const TRVPersistent& source) override;
    // Copies only what props names (rvpiNextParaNo, rvpiDefStyleNo and rvpiCustom copy nothing).
    void AssignSelectedProperties(const TCustomRVParaInfo& source, TRVParaInfoProperties props);
    // CSS (RVStyleCSS.cpp): the declarations of the style as TCustomRVFontInfo::SaveCSSToStream writes
    // them; ignoreLeftAlignment leaves out a left alignment without base, ignoreLeftIndents the first
    // indent and the left margin.
    void SaveCSSToStream(TStream& stream, const TCustomRVParaInfo* baseStyle, bool multiline,
                         bool ignoreLeftAlignment, bool ignoreLeftIndents) const;
    // Equal in every property that ignoreList does not switch off (rvpaoWidowOrphanControl never counts).
    virtual bool IsEqual(const TCustomRVParaInfo& value, TRVParaInfoProperties ignoreList) const;
    bool IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const override;
    // Signed sum of the matching terms; IntSimilarity/ColorSimilarity take this style's value first.
    int32_t SimilarityValue(const TCustomRVInfo& value) const override;

private:
    int32_t FFirstIndent = 0, FLeftIndent = 0, FRightIndent = 0;
    int32_t FSpaceBefore = 0, FSpaceAfter = 0;
    TRVAlignment FAlignment = TRVAlignment::rvaLeft;
    TRVBorder FBorder;
    TRVBackgroundRect FBackground;
    int32_t FLineSpacing = 100;
    TRVLineSpacingType FLineSpacingType = TRVLineSpacingType::rvlsPercent;
    TRVParaOptions FOptions;
    TRVBiDiMode FBiDiMode = TRVBiDiMode::rvbdUnspecified;
    int32_t FOutlineLevel = 0;
    TRVTabInfos FTabs{this};
};

// A paragraph style of a style sheet. Published, after those of TCustomRVParaInfo: NextParaNo (-1),
// DefStyleNo (-1), ModifiedProperties1 ([]), ModifiedProperties2 ([]).
class TParaInfo : public TCustomRVParaInfo {
public:
    TParaInfo() = default;
    const char* ClassName() const override { return "TParaInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    int32_t NextParaNo() const { return FNextParaNo; }
    void SetNextParaNo(int32_t v) { FNextParaNo = v; }
    int32_t DefStyleNo() const { return FDefStyleNo; }
    void SetDefStyleNo(int32_t v) { FDefStyleNo = v; }
    // rvpiFirstIndent .. rvpiBorder_Vis_Bottom (other members are dropped).
    TRVParaInfoProperties1 ModifiedProperties1() const { return FModifiedProperties1; }
    void SetModifiedProperties1(TRVParaInfoProperties1 v);
    // rvpiNoWrap .. rvpiOutlineLevel (other members are dropped).
    TRVParaInfoProperties2 ModifiedProperties2() const { return FModifiedProperties2; }
    void SetModifiedProperties2(TRVParaInfoProperties2 v);

    // From a TParaInfo also NextParaNo, DefStyleNo and the modified properties.
    void Assign(const TRVPersistent& source) override;
    // Also NextParaNo (rvpiNextParaNo), DefStyleNo (rvpiDefStyleNo), and always StyleTemplateId and the
    // modified properties, when value is a TParaInfo.
    bool IsEqual(const TCustomRVParaInfo& value, TRVParaInfoProperties ignoreList) const override;
    bool IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const override;
    bool IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList& mapping) override;
    void AdjustMergedStyle(const TRVIntegerList& mapping, const TRVIntegerList* textStyleMapping) override;
    // True when OutlineLevel is 1..maxLevel.
    bool IsHeading(int32_t maxLevel) const { return OutlineLevel() >= 1 && OutlineLevel() <= maxLevel; }
    // Removes from the modified properties each property of possibleProps whose value equals source's
    // (all but rvpiNextParaNo, rvpiDefStyleNo and rvpiCustom).
    void ExcludeUnmodifiedProperties(const TCustomRVParaInfo& source, TRVParaInfoProperties possibleProps);

private:
    int32_t FNextParaNo = -1;
    int32_t FDefStyleNo = -1;
    TRVParaInfoProperties1 FModifiedProperties1;
    TRVParaInfoProperties2 FModifiedProperties2;
};

// The paragraph styles of a style sheet. Reading an index outside 0..Count-1 answers InvalidItem, with
// a red frame.
class TParaInfos : public TRVStyleCollection<TParaInfo, TCustomRVParaInfo, TRVParaInfoProperties> {
public:
    // owner: the style sheet (may be null); its paragraph style class applies.
    explicit TParaInfos(TRVStyle* owner);
    ~TParaInfos() override;
    const char* ClassName() const override { return "TParaInfos"; }

    // baseStyle when it has the alignment, else the lowest other index with it that equals baseStyle in
    // everything else, else -1.
    int FindStyleWithAlignment(int baseStyle, TRVAlignment alignment);

protected:
    std::unique_ptr<TParaInfo> NewStyle() const override;
    void MarkInvalid(TParaInfo& style) override;

private:
    TRVStyle* FStyleSheet;
};

} // namespace brimlow
