/*
 * Implements style templates: tree-linked sets of text and paragraph properties that are copied
 * onto styles, and the collection that owns, names and numbers them. Applying a template walks
 * from it up through its ancestors, the nearest definition winning, and then fills what is still
 * open from the collection's "Normal" template or, without one, from the sheet's style 0.
 * Templates and collection share state: each template made by the collection points back to it,
 * and the collection tracks which one is "Normal". While a sheet loads, parent identifiers are
 * only stored; ResolveParents must run afterwards to turn them into links.
 */
#include "richtext/model/RVStyleTemplate.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/core/Collation.h"
#include "platform/core/Random.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

constexpr const char* kNotValidHere = "This property is not valid here";
constexpr const char* kCircularReference = "Circular references are not allowed";
const String kNormal = u"Normal";
const String kDefaultDefStyleName = u"Style %d";

// The style base's properties made write-only: never written, and a stream that sets one raises.
TRVPropertyList WithoutStyleBaseProperties(const TRVPropertyList& inherited) {
    // Works on a copy, so the inherited class keeps its own list with working getters and setters.
    std::vector<TRVPropertyInfo> items(inherited.begin(), inherited.end());
    for (const TRVPropertyInfo& base : TCustomRVInfo::ClassProperties()) {
        for (TRVPropertyInfo& p : items) {
            if (std::string_view(p.Name) != base.Name) continue;
            p.GetOrdinal = nullptr;
            p.GetString = nullptr;
            // The setter is swapped rather than removed, so an attempt to set the property reaches
            // the error. A property that had no setter of this kind stays without one.
            if (p.SetOrdinal) p.SetOrdinal = [](TRVPersistent&, int64_t) { RaiseRVError(kNotValidHere); };
            if (p.SetString) p.SetString = [](TRVPersistent&, StringView) { RaiseRVError(kNotValidHere); };
        }
    }
    return TRVPropertyList(std::move(items));
}

// All paragraph properties the two sets of a paragraph style or template can hold.
constexpr TRVParaInfoProperties kAllParaProperties =
    TRVParaInfoProperties::fromBits(RVParaInfoProperties1Mask | RVParaInfoProperties2Mask);

// Joins the two modified sets into one mask, so that paragraph code can do its set arithmetic once
// and split the result again only when writing back.
TRVParaInfoProperties ModifiedOf(const TParaInfo& p) {
    return TRVParaInfoProperties::fromBits(p.ModifiedProperties1().toBits() | p.ModifiedProperties2().toBits());
}

// Calls f on t and each ancestor, nearest first, stopping at a template seen before or when f answers
// false.
template <typename F>
void WalkChain(const TRVStyleTemplate* t, F f) {
    // Holds the templates already visited. insert reports false for a repeat, which ends the walk
    // even if the parent links formed a loop.
    std::unordered_set<const TRVStyleTemplate*> seen;
    for (; t && seen.insert(t).second; t = t->Parent())
        if (!f(*t)) return;
}

} // namespace

// --- style objects inside a template ---

const TRVPropertyList& TRVSTFontInfo::ClassProperties() {
    // Built once, on first use, and shared by every object of the class; the list is the inherited
    // one with the style base's entries disabled.
    static const TRVPropertyList list = WithoutStyleBaseProperties(TCustomRVFontInfo::ClassProperties());
    return list;
}
TRVPersistent* TRVSTFontInfo::GetOwner() const { return FTemplate; }

const TRVPropertyList& TRVSTParaInfo::ClassProperties() {
    static const TRVPropertyList list = WithoutStyleBaseProperties(TCustomRVParaInfo::ClassProperties());
    return list;
}
TRVPersistent* TRVSTParaInfo::GetOwner() const { return FTemplate; }

const TRVPropertyList& TRVSTListInfo::ClassProperties() {
    static const TRVPropertyList list = WithoutStyleBaseProperties(TRVListInfo::ClassProperties());
    return list;
}
TRVPersistent* TRVSTListInfo::GetOwner() const { return FTemplate; }

// --- TRVStyleTemplate ---

TRVStyleTemplate::TRVStyleTemplate() = default;

// Unhooks the template in both directions, so that neither a parent, a child nor the collection
// keeps a pointer to freed memory.
TRVStyleTemplate::~TRVStyleTemplate() {
    LeaveParent();
    // The children are cut loose by hand. Going through their SetParentId would call LeaveParent,
    // which erases from FChildren while this loop is walking it.
    for (TRVStyleTemplate* child : FChildren) {
        child->FParent = nullptr;
        child->FParentId = -1;
    }
    if (FTemplates && FTemplates->FNormalStyleTemplate == this) FTemplates->FNormalStyleTemplate = nullptr;
}

const TRVPropertyList& TRVStyleTemplate::ClassProperties() {
    using C = TRVStyleTemplate;
    // TextStyle and ParaStyle are overloaded on const; the casts pick the const getter that the
    // property list needs as a template argument.
    constexpr auto text = static_cast<const TRVSTFontInfo& (C::*)() const>(&C::TextStyle);
    constexpr auto para = static_cast<const TRVSTParaInfo& (C::*)() const>(&C::ParaStyle);
    static const TRVPropertyList list{
        RVProperty::Object<C, text>("TextStyle"),
        RVProperty::Object<C, para>("ParaStyle"),
        RVProperty::Ordinal<C, &C::ValidTextProperties, &C::SetValidTextProperties>("ValidTextProperties",
                                                                                   TRVFontInfoPropertyNames)
            .WithDefault(0),
        RVProperty::Ordinal<C, &C::ValidParaProperties1, &C::SetValidParaProperties1>("ValidParaProperties1",
                                                                                     TRVParaInfoPropertyNames)
            .WithDefault(0)
            .WithValidBits(RVParaInfoProperties1Mask),
        RVProperty::Ordinal<C, &C::ValidParaProperties2, &C::SetValidParaProperties2>("ValidParaProperties2",
                                                                                     TRVParaInfoPropertyNames)
            .WithDefault(0)
            .WithValidBits(RVParaInfoProperties2Mask),
        RVProperty::Text<C, &C::Name, &C::SetName>("Name"),
        RVProperty::Ordinal<C, &C::ParentId, &C::SetParentId>("ParentId").WithDefault(-1),
    };
    return list;
}

void TRVStyleTemplate::DefineProperties(TRVFiler& filer) {
    // The identifier is read straight into FId but written through Id(), which draws one first if
    // the template has none. A stored template therefore carries a usable identifier for others to
    // name as their parent.
    filer.DefineProperty(
        "IDProp", [this](TRVReader& r) { FId = static_cast<TRVStyleTemplateId>(r.ReadInteger()); },
        [this](TRVWriter& w) { w.WriteInteger(Id()); }, true);
}

void TRVStyleTemplate::SetTextStyle(const TCustomRVFontInfo& value) {
    if (&value != &FTextStyle) FTextStyle.Assign(value);
}

void TRVStyleTemplate::SetParaStyle(const TCustomRVParaInfo& value) {
    if (&value != &FParaStyle) FParaStyle.Assign(value);
}

// Bits that do not belong to the first set are dropped silently, so code that joins both sets
// never sees a foreign bit from here.
void TRVStyleTemplate::SetValidParaProperties1(TRVParaInfoProperties1 v) {
    FValidParaProperties1 = TRVParaInfoProperties::fromBits(v.toBits() & RVParaInfoProperties1Mask);
}

void TRVStyleTemplate::SetValidParaProperties2(TRVParaInfoProperties2 v) {
    FValidParaProperties2 = TRVParaInfoProperties::fromBits(v.toBits() & RVParaInfoProperties2Mask);
}

TRVStyleTemplateCollection* TRVStyleTemplate::Templates() const { return FTemplates; }

// True only while the owning style sheet loads. A free-standing template, or one whose collection
// has no sheet, counts as not loading.
bool TRVStyleTemplate::Loading() const {
    return FTemplates && FTemplates->FStyleSheet && FTemplates->FStyleSheet->Loading();
}

void TRVStyleTemplate::SetName(const String& value) {
    if (value == FName) return;
    // Gives up the "Normal" role only if this template holds it. Several templates may bear the
    // name, and the last one to take it is the one recorded.
    if (FTemplates && FName == kNormal && FTemplates->FNormalStyleTemplate == this)
        FTemplates->FNormalStyleTemplate = nullptr;
    FName = value;
    if (FTemplates && FName == kNormal) FTemplates->FNormalStyleTemplate = this;
}

// Despite being const, this may write identifiers, since FId is mutable. Inside a collection it
// fills in all the missing ones together, which keeps them distinct; a template outside any
// collection draws alone, with nothing to compare against.
TRVStyleTemplateId TRVStyleTemplate::Id() const {
    if (FId < 1) {
        if (FTemplates && Collection()) {
            // This template is among those the collection goes through, so FId is at least 1 on
            // return.
            FTemplates->DrawMissingIds();
        } else {
            while (FId < 1) FId = Random(2147483647);
        }
    }
    return FId;
}

// Clears only the link, on both sides. FParentId is left for the caller to deal with.
void TRVStyleTemplate::LeaveParent() {
    if (!FParent) return;
    std::erase(FParent->FChildren, this);
    FParent = nullptr;
}

// Requires that the template has no parent at the moment and that the new link closes no cycle;
// neither is checked here, so callers run LeaveParent and IsAncestorFor first.
void TRVStyleTemplate::LinkParent(TRVStyleTemplate* parent) {
    FParent = parent;
    parent->FChildren.push_back(this);
}

void TRVStyleTemplate::SetParentId(TRVStyleTemplateId value) {
    if (value == FParentId) return;
    const bool loading = Loading();
    // The link goes with the old identifier (while loading no link has been made yet).
    LeaveParent();
    FParentId = value;
    // Zero or a negative value means no parent. During loading the parent may not have been read
    // yet, so the number is just kept for ResolveParents.
    if (loading || value <= 0 || !FTemplates || !Collection()) return;
    const int index = FTemplates->FindById(value);
    // An identifier nobody has is not an error: it stays in FParentId while Parent() is null.
    if (index < 0) return;
    TRVStyleTemplate& parent = FTemplates->Items(index);
    // IsAncestorFor also answers true for the template itself, so naming oneself as parent is
    // caught here too. The old link is already gone and FParentId is reset before the raise, which
    // leaves a consistent root template behind.
    if (IsAncestorFor(&parent)) {
        FParentId = -1;
        RaiseRVError(kCircularReference);
    }
    LinkParent(&parent);
}

bool TRVStyleTemplate::IsAncestorFor(const TRVStyleTemplate* t) const {
    bool found = false;
    WalkChain(t, [&](const TRVStyleTemplate& a) {
        found = &a == this;
        return !found;
    });
    return found;
}

void TRVStyleTemplate::Assign(const TRVPersistent& source) {
    const auto* s = dynamic_cast<const TRVStyleTemplate*>(&source);
    if (!s) {
        TRVPersistent::Assign(source);
        return;
    }
    if (s == this) return;
    FTextStyle.Assign(s->FTextStyle);
    FParaStyle.Assign(s->FParaStyle);
    // Identifiers are meaningful only within one collection, so a copy from elsewhere keeps the
    // ParentId it had.
    if (Collection() && Collection() == s->Collection()) FParentId = s->FParentId;
    // Goes through the setter rather than the field, so the collection's "Normal" pointer follows
    // the new name.
    SetName(s->FName);
    FValidTextProperties = s->FValidTextProperties;
    FValidParaProperties1 = s->FValidParaProperties1;
    FValidParaProperties2 = s->FValidParaProperties2;
}

void TRVStyleTemplate::AssignTo(TRVPersistent& dest) const {
    if (auto* text = dynamic_cast<TCustomRVFontInfo*>(&dest)) {
        // No paragraph style is known here, so only this chain and the general fallback supply
        // properties.
        ApplyToTextStyle(*text, nullptr, true);
    } else if (auto* para = dynamic_cast<TCustomRVParaInfo*>(&dest)) {
        ApplyToParaStyle(*para, true);
    } else {
        TRVCollectionItem::AssignTo(dest);
    }
}

// Returns the properties actually copied, so callers can work out what is still open. For example,
// with mask 0b111, a template defining 0b011 and a parent defining 0b110, the template supplies
// 0b011, the parent only 0b100, and the result is 0b111.
TRVFontInfoProperties TRVStyleTemplate::ApplyTextChain(TCustomRVFontInfo& dest, TRVFontInfoProperties mask) const {
    TRVFontInfoProperties applied;
    WalkChain(this, [&](const TRVStyleTemplate& t) {
        const auto props = TRVFontInfoProperties::fromBits(t.FValidTextProperties.toBits() & mask.toBits() &
                                                           ~applied.toBits());
        if (!props.Empty()) {
            dest.AssignSelectedProperties(t.FTextStyle, props);
            applied = TRVFontInfoProperties::fromBits(applied.toBits() | props.toBits());
        }
        return true;
    });
    return applied;
}

TRVParaInfoProperties TRVStyleTemplate::ApplyParaChain(TCustomRVParaInfo& dest, TRVParaInfoProperties mask) const {
    TRVParaInfoProperties applied;
    WalkChain(this, [&](const TRVStyleTemplate& t) {
        // The two valid sets are joined, so one walk handles both. The result is a single mask
        // over both sets.
        const uint64_t valid = t.FValidParaProperties1.toBits() | t.FValidParaProperties2.toBits();
        const auto props = TRVParaInfoProperties::fromBits(valid & mask.toBits() & ~applied.toBits());
        if (!props.Empty()) {
            dest.AssignSelectedProperties(t.FParaStyle, props);
            applied = TRVParaInfoProperties::fromBits(applied.toBits() | props.toBits());
        }
        return true;
    });
    return applied;
}

// Works in passes, each limited to what earlier ones left open: this chain, then the paragraph
// style's template, then the fallback. The order is what gives the nearer source priority, and
// applied collects what has been settled.
void TRVStyleTemplate::ApplyToTextStyle(TCustomRVFontInfo& textStyle, const TCustomRVParaInfo* paraStyle,
                                        bool overrideModifiedProperties) const {
    using P = TRVFontInfoProperties;
    // Null for a text style that is not a TFontInfo. Such a style has no modified set and no
    // template identifier, so nothing is held back for it and nothing is recorded on it.
    auto* info = dynamic_cast<TFontInfo*>(&textStyle);
    const uint64_t all = RVAllFontInfoProperties.toBits();
    uint64_t mask = all;
    if (!overrideModifiedProperties && info) mask &= ~info->ModifiedProperties().toBits();
    uint64_t applied = ApplyTextChain(textStyle, P::fromBits(mask)).toBits();
    if (paraStyle && paraStyle->StyleTemplateId() > 0 && FTemplates && Collection()) {
        const int index = FTemplates->FindById(paraStyle->StyleTemplateId());
        if (index >= 0) {
            const TRVStyleTemplate& paraTemplate = FTemplates->Items(index);
            uint64_t mask2 = all & ~applied;
            if (info && info->StyleTemplateId() != paraTemplate.Id()) mask2 &= ~info->ModifiedProperties().toBits();
            applied |= paraTemplate.ApplyTextChain(textStyle, P::fromBits(mask2)).toBits();
        }
    }
    uint64_t modified = 0;
    if (info) {
        if (overrideModifiedProperties) {
            // Only the marks of properties a template has just supplied are cleared. A marked
            // property that no template defined stays marked, and so is left out of the fallback
            // below.
            info->SetModifiedProperties(P::fromBits(info->ModifiedProperties().toBits() & ~applied));
            info->SetStyleTemplateId(Id());
        }
        modified = info->ModifiedProperties().toBits();
    }
    // For example, with all 0b1111, applied 0b0011 and modified 0b0100, only 0b1000 goes to the
    // fallback.
    const P rest = P::fromBits(all & ~applied & ~modified);
    if (rest.Empty()) return;
    // Style 0 is consulted only when there is no "Normal" template; properties that "Normal" and
    // its ancestors leave undefined keep the value they had. If this template is "Normal" itself,
    // the second walk finds nothing left to copy.
    if (const TRVStyleTemplate* normal = FTemplates ? FTemplates->FNormalStyleTemplate : nullptr) {
        normal->ApplyTextChain(textStyle, rest);
    } else if (FTemplates && FTemplates->FStyleSheet && FTemplates->FStyleSheet->TextStyles().Count() > 0) {
        textStyle.AssignSelectedProperties(FTemplates->FStyleSheet->TextStyles().Items(0), rest);
    }
}

// Paragraph counterpart of ApplyToTextStyle with one chain instead of two. Both property sets
// travel in a single 64-bit mask until the modified marks are written back.
void TRVStyleTemplate::ApplyToParaStyle(TCustomRVParaInfo& paraStyle, bool overrideModifiedProperties) const {
    using P = TRVParaInfoProperties;
    auto* info = dynamic_cast<TParaInfo*>(&paraStyle);
    const uint64_t all = kAllParaProperties.toBits();
    uint64_t mask = all;
    if (!overrideModifiedProperties && info) mask &= ~ModifiedOf(*info).toBits();
    const uint64_t applied = ApplyParaChain(paraStyle, P::fromBits(mask)).toBits();
    uint64_t modified = 0;
    if (info) {
        if (overrideModifiedProperties) {
            // The same applied mask serves both sets, because each keeps only its own marks that
            // are not in it.
            info->SetModifiedProperties1(P::fromBits(info->ModifiedProperties1().toBits() & ~applied));
            info->SetModifiedProperties2(P::fromBits(info->ModifiedProperties2().toBits() & ~applied));
            info->SetStyleTemplateId(Id());
        }
        modified = ModifiedOf(*info).toBits();
    }
    const P rest = P::fromBits(all & ~applied & ~modified);
    if (rest.Empty()) return;
    if (const TRVStyleTemplate* normal = FTemplates ? FTemplates->FNormalStyleTemplate : nullptr) {
        normal->ApplyParaChain(paraStyle, rest);
    } else if (FTemplates && FTemplates->FStyleSheet && FTemplates->FStyleSheet->ParaStyles().Count() > 0) {
        paraStyle.AssignSelectedProperties(FTemplates->FStyleSheet->ParaStyles().Items(0), rest);
    }
}

// Each template's defined properties are judged against that template's own values: those are the
// values the style took from the chain.
void TRVStyleTemplate::ExcludeUnmodifiedTextStyleProperties(TFontInfo& textStyle,
                                                            TRVFontInfoProperties possibleProps) const {
    // Shrinks as the walk climbs. With 0b111 possible and a nearest template defining 0b011, those
    // two are compared there and removed whether or not they match, so an ancestor is asked only
    // about 0b100.
    uint64_t possible = possibleProps.toBits();
    WalkChain(this, [&](const TRVStyleTemplate& t) {
        const uint64_t p = possible & t.FValidTextProperties.toBits();
        if (p) textStyle.ExcludeUnmodifiedProperties(t.FTextStyle, TRVFontInfoProperties::fromBits(p));
        possible &= ~p;
        return possible != 0;
    });
}

void TRVStyleTemplate::ExcludeUnmodifiedParaStyleProperties(TParaInfo& paraStyle,
                                                            TRVParaInfoProperties possibleProps) const {
    uint64_t possible = possibleProps.toBits();
    WalkChain(this, [&](const TRVStyleTemplate& t) {
        // Properties a nearer template defines never reach an ancestor, even when the values
        // differ, because the ancestor's value was hidden from the style.
        const uint64_t p = possible & (t.FValidParaProperties1.toBits() | t.FValidParaProperties2.toBits());
        if (p) paraStyle.ExcludeUnmodifiedProperties(t.FParaStyle, TRVParaInfoProperties::fromBits(p));
        possible &= ~p;
        return possible != 0;
    });
}

// --- TRVStyleTemplateCollection ---

TRVStyleTemplateCollection::TRVStyleTemplateCollection(TRVStyle* owner)
    : TRVCollection(owner), FStyleSheet(owner) {}

TRVStyleTemplateCollection::~TRVStyleTemplateCollection() {
    // Templates look at the collection while they go: free them while it is whole.
    Clear();
}

const TRVPropertyList& TRVStyleTemplateCollection::ClassProperties() {
    using C = TRVStyleTemplateCollection;
    static const TRVPropertyList list{
        RVProperty::Text<C, &C::DefStyleName, &C::SetDefStyleName>("DefStyleName")
            .WithStoreEmpty()
            .WithStored([](const TRVPersistent& o) {
                // Stored only when it differs from the default. An empty pattern differs as well
                // and has to be stored, or loading would bring the default back.
                return static_cast<const C&>(o).FDefStyleName != kDefaultDefStyleName;
            }),
    };
    return list;
}

// "%d" once and "%%" as the only directives: anything else falls back to the default pattern.
String TRVStyleTemplateCollection::FormatDefaultName(int32_t counter) const {
    // Appends to out as it scans and answers true only if exactly one number was written. With
    // counter 7, "50%% %d" gives "50% 7"; "Item", "Item %x", "%d-%d" and a trailing lone percent
    // sign are all refused.
    const auto format = [counter](const String& pattern, String& out) {
        bool number = false;
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != u'%') {
                out += pattern[i];
                continue;
            }
            if (i + 1 >= pattern.size()) return false;
            const char16_t d = pattern[++i];
            if (d == u'%') {
                out += u'%';
            } else if (d == u'd' && !number) {
                out += IntToStr(counter);
                number = true;
            } else {
                return false;
            }
        }
        return number;
    };
    String name;
    if (format(FDefStyleName, name)) return name;
    // A refused pattern may have left text behind, such as "Item " from "Item %x", so the buffer
    // is emptied before the default is formatted.
    name.clear();
    format(kDefaultDefStyleName, name);
    return name;
}

std::unique_ptr<TRVCollectionItem> TRVStyleTemplateCollection::CreateItem() {
    auto t = std::make_unique<TRVStyleTemplate>();
    // Must come before SetName, which looks at FTemplates to keep the "Normal" pointer right.
    t->FTemplates = this;
    // While the sheet loads, no name is made up.
    if (!(FStyleSheet && FStyleSheet->Loading())) {
        // An empty collection starts numbering again, so with the default pattern its first
        // template is "Style 1".
        if (Count() == 0 || FNameCounter == 2147483647) FNameCounter = 0;
        String name;
        do {
            // Wraps before the increment, since adding 1 to the largest int32_t would overflow.
            // The search ends because FormatDefaultName gives a different name for each counter
            // value, so some value is free.
            if (FNameCounter == 2147483647) FNameCounter = 0;
            name = FormatDefaultName(++FNameCounter);
        } while (FindByName(name) >= 0);
        t->SetName(name);
    }
    return t;
}

bool TRVStyleTemplateCollection::AcceptsItemsOf(const TRVCollection& source) const {
    return dynamic_cast<const TRVStyleTemplateCollection*>(&source) != nullptr;
}

void TRVStyleTemplateCollection::Sort() {
    SortItems([](const TRVCollectionItem& a, const TRVCollectionItem& b) {
        return AnsiCompareStr(static_cast<const TRVStyleTemplate&>(a).Name(),
                              static_cast<const TRVStyleTemplate&>(b).Name()) < 0;
    });
}

// Existing identifiers are gathered first, so a new one cannot clash with a template further down
// the list.
void TRVStyleTemplateCollection::DrawMissingIds() const {
    std::unordered_set<TRVStyleTemplateId> used;
    for (int i = 0; i < Count(); ++i)
        if (Items(i).FId >= 1) used.insert(Items(i).FId);
    for (int i = 0; i < Count(); ++i) {
        TRVStyleTemplate& t = Items(i);
        if (t.FId >= 1) continue;
        do {
            // Repeats on zero and on a number already taken; a successful insert also reserves the
            // number against later draws in this loop.
            t.FId = Random(2147483647);
        } while (t.FId < 1 || !used.insert(t.FId).second);
    }
}

// Linear search that compares through Id(), so looking up an identifier may itself draw the
// missing ones. Of equal identifiers the lowest index wins.
int TRVStyleTemplateCollection::FindById(TRVStyleTemplateId id) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Id() == id) return i;
    return -1;
}

int TRVStyleTemplateCollection::FindByName(const String& name) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Name() == name) return i;
    return -1;
}

void TRVStyleTemplateCollection::AssignToStrings(std::vector<String>& names,
                                                 std::vector<TRVStyleTemplate*>* objects) const {
    names.clear();
    names.reserve(static_cast<size_t>(Count()));
    if (objects) {
        objects->clear();
        objects->reserve(static_cast<size_t>(Count()));
    }
    for (int i = 0; i < Count(); ++i) {
        names.push_back(Items(i).Name());
        // The pointers are borrowed: the collection keeps ownership, and each is valid only as
        // long as its template lives. Entry i in both lists belongs to the same template.
        if (objects) objects->push_back(&Items(i));
    }
}

void TRVStyleTemplateCollection::Assign(const TRVPersistent& source) {
    if (const auto* s = dynamic_cast<const TRVStyleTemplateCollection*>(&source)) {
        AssignStyleTemplates(*s, false);
        return;
    }
    TRVCollection::Assign(source);
}

void TRVStyleTemplateCollection::AssignStyleTemplates(const TRVStyleTemplateCollection& source, bool copyIds) {
    if (&source == this) return;
    // A template's own Assign copies no identifier, and no ParentId from another collection, so
    // the tree has to be rebuilt below.
    TRVCollection::Assign(source);
    if (copyIds) {
        // Every identifier first: a parent listed after its child must already carry its identifier
        // when the child links to it.
        for (int i = 0; i < Count(); ++i) Items(i).FId = source.Items(i).Id();
        for (int i = 0; i < Count(); ++i) Items(i).SetParentId(source.Items(i).ParentId());
        return;
    }
    for (int i = 0; i < Count(); ++i) {
        const TRVStyleTemplate* parent = source.Items(i).Parent();
        // Parents are matched by position, since the copies have identifiers of their own. If
        // source item 3 has item 1 as its parent, copy 3 is linked to copy 1.
        if (parent) Items(i).SetParentId(Items(parent->Index()).Id());
    }
}

// With a "Normal" template the style ends up based on it and carries its identifier; the plain
// reset below is for collections without one.
void TRVStyleTemplateCollection::ClearTextFormat(TCustomRVFontInfo& textStyle, const TCustomRVParaInfo* paraStyle) const {
    if (FNormalStyleTemplate) {
        FNormalStyleTemplate->ApplyToTextStyle(textStyle, paraStyle, true);
        return;
    }
    if (FStyleSheet && FStyleSheet->TextStyles().Count() > 0) textStyle.Assign(FStyleSheet->TextStyles().Items(0));
    if (auto* info = dynamic_cast<TFontInfo*>(&textStyle)) {
        // Runs after the copy, so modified marks or a template identifier brought along from style
        // 0 do not survive.
        info->SetModifiedProperties({});
        info->SetStyleTemplateId(-1);
    }
}

void TRVStyleTemplateCollection::ClearParaFormat(TCustomRVParaInfo& paraStyle) const {
    if (FNormalStyleTemplate) {
        FNormalStyleTemplate->ApplyToParaStyle(paraStyle, true);
        return;
    }
    if (FStyleSheet && FStyleSheet->ParaStyles().Count() > 0) paraStyle.Assign(FStyleSheet->ParaStyles().Items(0));
    // Both modified sets and the identifier belong to TParaInfo; other paragraph styles receive
    // only the copied values.
    if (auto* info = dynamic_cast<TParaInfo*>(&paraStyle)) {
        info->SetModifiedProperties1({});
        info->SetModifiedProperties2({});
        info->SetStyleTemplateId(-1);
    }
}

void TRVStyleTemplateCollection::ResolveParents() {
    // Must precede the map, which reads FId directly and would otherwise file every template
    // without an identifier under the same key.
    DrawMissingIds();
    std::unordered_map<TRVStyleTemplateId, TRVStyleTemplate*> byId;
    // Running backwards lets the lower index overwrite the higher, which agrees with what FindById
    // returns.
    for (int i = Count() - 1; i >= 0; --i) byId[Items(i).FId] = &Items(i); // the first of equal ids wins
    for (int i = 0; i < Count(); ++i) {
        TRVStyleTemplate& t = Items(i);
        // Dropping the present link first keeps a repeated call from listing the template twice
        // among its parent's children.
        t.LeaveParent();
        if (t.FParentId <= 0) continue;
        const auto it = byId.find(t.FParentId);
        if (it == byId.end()) continue;
        // Links are added one at a time, so the one that would close a loop is the one dropped. If
        // A names B and B names A, with A listed first, A is linked under B, and B then loses its
        // ParentId and becomes a root.
        if (t.IsAncestorFor(it->second)) {
            t.FParentId = -1;
            continue;
        }
        t.LinkParent(it->second);
    }
}

} // namespace brimlow
