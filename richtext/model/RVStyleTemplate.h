// Style templates: named sets of text and paragraph properties from which styles are made. Templates
// form a tree through parent identifiers; a template inherits every property it does not define from
// its ancestors, and a style made from one remembers its identifier (StyleTemplateId) and the
// properties the user changed afterwards (ModifiedProperties).
//
// Published properties of a template, in stored order: TextStyle, ParaStyle (owned style objects),
// ValidTextProperties, ValidParaProperties1, ValidParaProperties2 ([]), Name, ParentId (-1). Defined
// property "IDProp": the identifier, always written. The collection's DefStyleName ("Style %d") names
// new templates.
//
// Invariants: a template's Parent is a template of the same collection, or none; the parent's Children
// hold exactly the templates whose Parent it is; parent chains never close a cycle (a link that would is
// refused when set and dropped when a loaded sheet resolves its links), and every walk up a chain stops
// at a template seen before all the same. Identifiers are drawn lazily (1 .. 2147483646), distinct from
// those the collection already holds.
#pragma once

#include <memory>
#include <vector>

#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVParaInfo.h"

namespace brimlow {

class TRVStyle;
class TRVStyleTemplate;
class TRVStyleTemplateCollection;

using TRVStyleTemplateId = int32_t;

// The style objects inside a template. The style base's StyleTemplateId, StyleName, Standard and
// BaseStyleNo are never streamed; a stream that sets one raises ERaveDoveError "This property is not
// valid here". The owner is the template.
class TRVSTFontInfo : public TCustomRVFontInfo {
public:
    explicit TRVSTFontInfo(TRVStyleTemplate* owner) : FTemplate(owner) {}
    const char* ClassName() const override { return "TRVSTFontInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    TRVPersistent* GetOwner() const override;

private:
    TRVStyleTemplate* FTemplate;
};

class TRVSTParaInfo : public TCustomRVParaInfo {
public:
    explicit TRVSTParaInfo(TRVStyleTemplate* owner) : FTemplate(owner) {}
    const char* ClassName() const override { return "TRVSTParaInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    TRVPersistent* GetOwner() const override;

private:
    TRVStyleTemplate* FTemplate;
};

class TRVSTListInfo : public TRVListInfo {
public:
    explicit TRVSTListInfo(TRVStyleTemplate* owner) : FTemplate(owner) {}
    const char* ClassName() const override { return "TRVSTListInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    TRVPersistent* GetOwner() const override;

private:
    TRVStyleTemplate* FTemplate;
};

class TRVStyleTemplate : public TRVCollectionItem {
public:
    // A free-standing template (the collection makes its own through Add, naming them).
    TRVStyleTemplate();
    // Leaves the parent's children; the children lose their parent (ParentId -1); the collection
    // forgets it as its "Normal" template.
    ~TRVStyleTemplate() override;
    const char* ClassName() const override { return "TRVStyleTemplate"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    void DefineProperties(TRVFiler& filer) override;

    TRVSTFontInfo& TextStyle() { return FTextStyle; }
    const TRVSTFontInfo& TextStyle() const { return FTextStyle; }
    void SetTextStyle(const TCustomRVFontInfo& value);
    TRVSTParaInfo& ParaStyle() { return FParaStyle; }
    const TRVSTParaInfo& ParaStyle() const { return FParaStyle; }
    void SetParaStyle(const TCustomRVParaInfo& value);
    TRVSTListInfo& ListStyle() { return FListStyle; }

    TRVFontInfoProperties ValidTextProperties() const { return FValidTextProperties; }
    void SetValidTextProperties(TRVFontInfoProperties v) { FValidTextProperties = v; }
    TRVParaInfoProperties1 ValidParaProperties1() const { return FValidParaProperties1; }
    void SetValidParaProperties1(TRVParaInfoProperties1 v);
    TRVParaInfoProperties2 ValidParaProperties2() const { return FValidParaProperties2; }
    void SetValidParaProperties2(TRVParaInfoProperties2 v);

    const String& Name() const { return FName; }
    // Renaming to or from "Normal" (exact) makes or unmakes the collection's "Normal" template.
    void SetName(const String& value);
    // Draws an identifier while the template has none (below 1).
    TRVStyleTemplateId Id() const;
    TRVStyleTemplateId ParentId() const { return FParentId; }
    // Outside loading, links the template to the template of that identifier (none when no template
    // has it). A link that would make the template its own ancestor leaves it without a parent
    // (ParentId -1) and raises ERaveDoveError "Circular references are not allowed".
    void SetParentId(TRVStyleTemplateId value);
    TRVStyleTemplate* Parent() const { return FParent; }
    const std::vector<TRVStyleTemplate*>& Children() const { return FChildren; }
    // True when this template is t or one of t's ancestors.
    bool IsAncestorFor(const TRVStyleTemplate* t) const;

    // From another template: the style objects, ParentId (only within one collection; the field is
    // copied, the link not resolved), Name, the valid-property sets. Else the assignment error.
    void Assign(const TRVPersistent& source) override;
    String GetDisplayName() const { return FName; }

    // Gives textStyle the properties the template chain defines (a nearer template wins), then those
    // that paraStyle's template defines and this chain leaves open, then the rest from the collection's
    // "Normal" template or the sheet's text style 0. Without overrideModifiedProperties the properties
    // a TFontInfo's ModifiedProperties name are kept; with it they are reset, and StyleTemplateId := Id.
    void ApplyToTextStyle(TCustomRVFontInfo& textStyle, const TCustomRVParaInfo* paraStyle,
                          bool overrideModifiedProperties) const;
    // The same for a paragraph style (both modified-property sets; the rest from "Normal" or the
    // sheet's paragraph style 0).
    void ApplyToParaStyle(TCustomRVParaInfo& paraStyle, bool overrideModifiedProperties) const;
    // Up the chain while possibleProps is not empty: the properties each template defines leave
    // possibleProps and, where the style's value equals that template's, its ModifiedProperties.
    void ExcludeUnmodifiedTextStyleProperties(TFontInfo& textStyle, TRVFontInfoProperties possibleProps) const;
    void ExcludeUnmodifiedParaStyleProperties(TParaInfo& paraStyle, TRVParaInfoProperties possibleProps) const;

protected:
    // Into a text style (ApplyToTextStyle) or a paragraph style (ApplyToParaStyle), overriding the
    // user's changes; else the assignment error.
    void AssignTo(TRVPersistent& dest) const override;

private:
    friend class TRVStyleTemplateCollection;
    TRVStyleTemplateCollection* Templates() const;
    bool Loading() const;
    void LeaveParent();
    void LinkParent(TRVStyleTemplate* parent);
    // Copies into dest, for each template up the chain, its defined properties of mask not applied yet.
    TRVFontInfoProperties ApplyTextChain(TCustomRVFontInfo& dest, TRVFontInfoProperties mask) const;
    TRVParaInfoProperties ApplyParaChain(TCustomRVParaInfo& dest, TRVParaInfoProperties mask) const;

    String FName;
    mutable TRVStyleTemplateId FId = 0;
    TRVStyleTemplateId FParentId = -1;
    TRVSTFontInfo FTextStyle{this};
    TRVSTParaInfo FParaStyle{this};
    TRVSTListInfo FListStyle{this};
    TRVFontInfoProperties FValidTextProperties;
    TRVParaInfoProperties1 FValidParaProperties1;
    TRVParaInfoProperties2 FValidParaProperties2;
    TRVStyleTemplate* FParent = nullptr;
    std::vector<TRVStyleTemplate*> FChildren;
    // The collection the template was made by (kept while the template lives, unlike Collection(),
    // which is cleared before an item is freed).
    TRVStyleTemplateCollection* FTemplates = nullptr;
};

class TRVStyleTemplateCollection : public TRVCollection {
public:
    // owner: the style sheet (may be null).
    explicit TRVStyleTemplateCollection(TRVStyle* owner);
    ~TRVStyleTemplateCollection() override;
    const char* ClassName() const override { return "TRVStyleTemplateCollection"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    // Requires: 0 <= index < Count (else EListError).
    TRVStyleTemplate& Items(int index) const { return static_cast<TRVStyleTemplate&>(ItemAt(index)); }
    TRVStyleTemplate& operator[](int index) const { return Items(index); }
    // A new template, named from DefStyleName unless the style sheet is being loaded.
    TRVStyleTemplate& Add() { return static_cast<TRVStyleTemplate&>(AddItem()); }
    TRVStyleTemplate& Insert(int index) { return static_cast<TRVStyleTemplate&>(InsertItem(index)); }

    // The pattern of new names: one "%d" for the counter ("%%" for a percent sign). A pattern of any
    // other form names templates "Style %d" (a pattern without a distinct number per counter value
    // would never find a free name).
    const String& DefStyleName() const { return FDefStyleName; }
    void SetDefStyleName(const String& value) { FDefStyleName = value; }
    void ResetNameCounter() { FNameCounter = 0; }
    // Orders the templates by Name (case-sensitive collation).
    void Sort();
    // The index of the template with that identifier or name (exact), or -1.
    int FindById(TRVStyleTemplateId id) const;
    int FindByName(const String& name) const;
    TRVStyleTemplate* GetNormalStyleTemplate() const { return FNormalStyleTemplate; }
    // Every Name in order; with objects, the templates beside them.
    void AssignToStrings(std::vector<String>& names, std::vector<TRVStyleTemplate*>* objects = nullptr) const;

    // From another template collection: AssignStyleTemplates(source, false); else the collection's.
    void Assign(const TRVPersistent& source) override;
    // Copies every template of source. With copyIds every copy takes its source's identifier and then
    // its ParentId; without, a copy whose source has a parent links to the copy of that parent.
    void AssignStyleTemplates(const TRVStyleTemplateCollection& source, bool copyIds);
    // textStyle / paraStyle as a style of no template: from the "Normal" template, or a copy of the
    // sheet's style 0 with no modified properties and StyleTemplateId -1.
    void ClearTextFormat(TCustomRVFontInfo& textStyle, const TCustomRVParaInfo* paraStyle) const;
    void ClearParaFormat(TCustomRVParaInfo& paraStyle) const;
    // After the style sheet has been loaded: every template links to its parent. Links to no template
    // stay unresolved; links that name the template itself or close a cycle are dropped (ParentId -1).
    void ResolveParents();

    TRVStyle* StyleSheet() const { return FStyleSheet; }

protected:
    std::unique_ptr<TRVCollectionItem> CreateItem() override;
    bool AcceptsItemsOf(const TRVCollection& source) const override;

private:
    friend class TRVStyleTemplate;
    // Gives every template without an identifier a distinct one.
    void DrawMissingIds() const;
    String FormatDefaultName(int32_t counter) const;

    int32_t FNameCounter = 0;
    String FDefStyleName = u"Style %d";
    TRVStyleTemplate* FNormalStyleTemplate = nullptr;
    TRVStyle* FStyleSheet;
};

} // namespace brimlow
