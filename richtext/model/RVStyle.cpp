/*
 * Holds the style sheet of a document: collections of text, paragraph and list styles and of style
 * templates, along with sheet-wide settings. The constructor creates the collections and fills in
 * the standard text and paragraph styles; ClassProperties describes the sheet by property name,
 * and Loaded finishes a sheet once it has been read. New style objects come from the class
 * references in FClasses, with the base classes as fallback. Styles are addressed by their index
 * in a collection, and sheet-wide values such as the hover colour step in where a style sets none.
 */
#include "richtext/model/RVStyle.h"

#include "platform/graphics/RVGraphicInterface.h"

namespace brimlow {

// The collections must exist before the two resets, which fill them through the pointers. A new
// sheet therefore starts with six text styles and two paragraph styles, while no list style or
// template is added here.
TRVStyle::TRVStyle(TRVStyleClasses classes) : FClasses(std::move(classes)) {
    FTextStyles = std::make_unique<TFontInfos>(this);
    FParaStyles = std::make_unique<TParaInfos>(this);
    FListStyles = std::make_unique<TRVListInfos>(this);
    FStyleTemplates = std::make_unique<TRVStyleTemplateCollection>(this);
    ResetParaStyles();
    ResetTextStyles();
    CreateGraphicInterface();
}

// The explicit reset fixes the moment the templates go: in the destructor body, while the other
// members are still alive. Left to automatic destruction, it would depend on the order in which
// the members are declared.
TRVStyle::~TRVStyle() {
    // Templates reach the sheet while they go.
    FStyleTemplates.reset();
}

const TRVPropertyList& TRVStyle::ClassProperties() {
    using C = TRVStyle;
    // These getters are overloaded, so each cast picks the const version; without it the name
    // alone could not serve as a template argument.
    constexpr auto textStyles = static_cast<const TFontInfos& (C::*)() const>(&C::TextStyles);
    constexpr auto paraStyles = static_cast<const TParaInfos& (C::*)() const>(&C::ParaStyles);
    constexpr auto listStyles = static_cast<const TRVListInfos& (C::*)() const>(&C::ListStyles);
    constexpr auto templates = static_cast<const TRVStyleTemplateCollection& (C::*)() const>(&C::StyleTemplates);
    // Built on the first call and shared by all sheets, since the entries hold member pointers and
    // not values. Enumerations carry a table of names and give their default as an ordinal.
    // Reading InvalidPicture through its entry runs the getter, which creates the picture if there
    // is none yet.
    static const TRVPropertyList list{
        RVProperty::Object<C, textStyles>("TextStyles", true),
        RVProperty::Object<C, paraStyles>("ParaStyles", true),
        RVProperty::Object<C, listStyles>("ListStyles", true),
        RVProperty::Ordinal<C, &C::SpacesInTab, &C::SetSpacesInTab>("SpacesInTab").WithDefault(0),
        RVProperty::Ordinal<C, &C::DefTabWidth, &C::SetDefTabWidth>("DefTabWidth").WithDefault(48),
        RVProperty::Ordinal<C, &C::JumpCursor, &C::SetJumpCursor>("JumpCursor")
            .WithDefault(crJump)
            .WithIdents(&RVCursorIdents),
        RVProperty::Ordinal<C, &C::LineSelectCursor, &C::SetLineSelectCursor>("LineSelectCursor")
            .WithDefault(crRVFlipArrow)
            .WithIdents(&RVCursorIdents),
        RVProperty::Ordinal<C, &C::FullRedraw, &C::SetFullRedraw>("FullRedraw").WithDefault(0),
        RVProperty::Ordinal<C, &C::UseSound, &C::SetUseSound>("UseSound").WithDefault(1),
        RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clWindow),
        RVProperty::Color<C, &C::HoverColor, &C::SetHoverColor>("HoverColor").WithDefault(clNone),
        RVProperty::Color<C, &C::CurrentItemColor, &C::SetCurrentItemColor>("CurrentItemColor").WithDefault(clNone),
        RVProperty::Color<C, &C::SelColor, &C::SetSelColor>("SelColor").WithDefault(clHighlight),
        RVProperty::Color<C, &C::SelTextColor, &C::SetSelTextColor>("SelTextColor").WithDefault(clHighlightText),
        RVProperty::Color<C, &C::InactiveSelColor, &C::SetInactiveSelColor>("InactiveSelColor")
            .WithDefault(clHighlight),
        RVProperty::Color<C, &C::InactiveSelTextColor, &C::SetInactiveSelTextColor>("InactiveSelTextColor")
            .WithDefault(clHighlightText),
        RVProperty::Color<C, &C::CheckpointColor, &C::SetCheckpointColor>("CheckpointColor").WithDefault(0x008000),
        RVProperty::Color<C, &C::CheckpointEvColor, &C::SetCheckpointEvColor>("CheckpointEvColor")
            .WithDefault(0x00FF00),
        RVProperty::Color<C, &C::PageBreakColor, &C::SetPageBreakColor>("PageBreakColor").WithDefault(clBtnShadow),
        RVProperty::Color<C, &C::SoftPageBreakColor, &C::SetSoftPageBreakColor>("SoftPageBreakColor")
            .WithDefault(clBtnFace),
        RVProperty::Color<C, &C::LiveSpellingColor, &C::SetLiveSpellingColor>("LiveSpellingColor")
            .WithDefault(0x0000FF),
        RVProperty::Color<C, &C::FloatingLineColor, &C::SetFloatingLineColor>("FloatingLineColor")
            .WithDefault(0xBDA28A),
        RVProperty::Color<C, &C::SpecialCharactersColor, &C::SetSpecialCharactersColor>("SpecialCharactersColor")
            .WithDefault(clNone),
        RVProperty::Ordinal<C, &C::SelectionMode, &C::SetSelectionMode>("SelectionMode", TRVSelectionModeNames)
            .WithDefault(static_cast<int>(TRVSelectionMode::rvsmWord)),
        RVProperty::Ordinal<C, &C::SelectionStyle, &C::SetSelectionStyle>("SelectionStyle", TRVSelectionStyleNames)
            .WithDefault(0),
        RVProperty::Color<C, &C::FieldHighlightColor, &C::SetFieldHighlightColor>("FieldHighlightColor")
            .WithDefault(clBtnFace),
        RVProperty::Ordinal<C, &C::FieldHighlightType, &C::SetFieldHighlightType>("FieldHighlightType",
                                                                                 TRVFieldHighlightTypeNames)
            .WithDefault(static_cast<int>(TRVFieldHighlightType::rvfhCurrent)),
        RVProperty::Color<C, &C::DisabledFontColor, &C::SetDisabledFontColor>("DisabledFontColor").WithDefault(clNone),
        RVProperty::Ordinal<C, &C::FootnoteNumbering, &C::SetFootnoteNumbering>("FootnoteNumbering", TRVSeqTypeNames)
            .WithDefault(static_cast<int>(TRVSeqType::rvseqDecimal)),
        RVProperty::Ordinal<C, &C::EndnoteNumbering, &C::SetEndnoteNumbering>("EndnoteNumbering", TRVSeqTypeNames)
            .WithDefault(static_cast<int>(TRVSeqType::rvseqLowerRoman)),
        RVProperty::Ordinal<C, &C::FootnotePageReset, &C::SetFootnotePageReset>("FootnotePageReset").WithDefault(1),
        RVProperty::Ordinal<C, &C::LineWrapMode, &C::SetLineWrapMode>("LineWrapMode", TRVLineWrapModeNames)
            .WithDefault(static_cast<int>(TRVLineWrapMode::rvWrapNormal)),
        RVProperty::Ordinal<C, &C::DefUnicodeStyle, &C::SetDefUnicodeStyle>("DefUnicodeStyle").WithDefault(-1),
        RVProperty::Ordinal<C, &C::DefCodePage, &C::SetDefCodePage>("DefCodePage").WithDefault(0),
        RVProperty::Object<C, &C::InvalidPicture>("InvalidPicture"),
        RVProperty::Object<C, templates>("StyleTemplates", true),
    };
    return list;
}

// Copies into the sheet's own collection, which stays the same object, so references to it remain
// valid. Passing that very collection does nothing; the other three collection setters keep the
// same rule.
void TRVStyle::SetTextStyles(const TFontInfos& value) {
    if (&value != FTextStyles.get()) FTextStyles->Assign(value);
}

void TRVStyle::SetParaStyles(const TParaInfos& value) {
    if (&value != FParaStyles.get()) FParaStyles->Assign(value);
}

void TRVStyle::SetListStyles(const TRVListInfos& value) {
    if (&value != FListStyles.get()) FListStyles->Assign(value);
}

void TRVStyle::SetStyleTemplates(const TRVStyleTemplateCollection& value) {
    if (&value != FStyleTemplates.get()) FStyleTemplates->Assign(value);
}

// To be called when the whole sheet has been read, as a template's parent can only be found once
// the parent itself is there. The loading flag is cleared first, so ResolveParents already runs on
// a sheet that no longer counts as loading.
void TRVStyle::Loaded() {
    FLoading = false;
    FStyleTemplates->ResolveParents();
}

// Creates the picture on first use, even on a const sheet, and returns the same object from then
// on. The sheet owns it, and the reference ends when SetInvalidPicture gets null.
TRVPicture& TRVStyle::InvalidPicture() const {
    if (!FInvalidPicture) {
        FInvalidPicture = std::make_unique<TRVPicture>();
        FInvalidPicture->SetGraphic(RVCreateBadPictureGraphic());
    }
    return *FInvalidPicture;
}

void TRVStyle::SetInvalidPicture(const TRVPicture* value) {
    // Null drops the picture, so the next InvalidPicture call builds the standard one again. Any
    // other picture is copied into the sheet's own, which is created first if needed; passing the
    // sheet's own picture changes nothing.
    if (!value) FInvalidPicture.reset();
    else if (value != FInvalidPicture.get()) InvalidPicture().Assign(*value);
}

// A class reference is a callable that makes a new style. When the sheet was given none, the
// result makes a plain TFontInfo, so callers get something they can call; the paragraph and list
// versions work alike.
TRVTextStyleClass TRVStyle::GetTextStyleClass() const {
    if (FClasses.TextStyle) return FClasses.TextStyle;
    return [] { return std::make_unique<TFontInfo>(); };
}

TRVParaStyleClass TRVStyle::GetParaStyleClass() const {
    if (FClasses.ParaStyle) return FClasses.ParaStyle;
    return [] { return std::make_unique<TParaInfo>(); };
}

TRVListStyleClass TRVStyle::GetListStyleClass() const {
    if (FClasses.ListStyle) return FClasses.ListStyle;
    return [] { return std::make_unique<TRVListInfo>(); };
}

namespace {

// A new style of a class reference; the base class when the reference makes none.
template <typename Base, typename Class>
std::unique_ptr<Base> MakeStyle(const Class& cls) {
    // Two cases end in the base class: an empty reference, and one that returns null. The Create
    // methods below therefore do not return null.
    std::unique_ptr<Base> style = cls ? cls() : nullptr;
    // The move is required: the conditional operator would otherwise try to copy the unique_ptr,
    // which does not compile.
    return style ? std::move(style) : std::make_unique<Base>();
}

} // namespace

std::unique_ptr<TRVListInfo> TRVStyle::CreateListStyle() const { return MakeStyle<TRVListInfo>(GetListStyleClass()); }

std::unique_ptr<TFontInfo> TRVStyle::CreateTextStyle() const { return MakeStyle<TFontInfo>(GetTextStyleClass()); }

std::unique_ptr<TParaInfo> TRVStyle::CreateParaStyle() const { return MakeStyle<TParaInfo>(GetParaStyleClass()); }

// A hover colour set on the sheet makes every style sensitive before the event is asked, whatever
// the style itself says.
bool TRVStyle::StyleHoverSensitive(int styleNo) const {
    // Hovering changes how the text looks when a hover colour or effect applies to it.
    const TFontInfo& f = FTextStyles->Items(styleNo);
    bool sensitive = f.HoverColor() != clNone || f.HoverBackColor() != clNone || !f.HoverEffects().Empty() ||
                     FHoverColor != clNone;
    // The handler runs last and is given the answer worked out so far, so a change it makes to
    // sensitive is what the caller receives.
    if (OnStyleHoverSensitive) OnStyleHoverSensitive(*this, styleNo, sensitive);
    return sensitive;
}

// Throws away all text styles and puts the standard six in their place, so style numbers above 5
// no longer refer to anything afterwards.
void TRVStyle::ResetTextStyles() {
    struct Default {
        const char16_t* Name;
        TFontStyles Style;
        TColor Color;
        bool Jump;
    };
    // The order of the rows decides the style numbers: "Normal text" becomes 0 and the two jumps 4
    // and 5.
    static const Default defaults[] = {
        {u"Normal text", {}, clWindowText, false},
        {u"Heading", {TFontStyle::fsBold}, clBlue, false},
        {u"Subheading", {TFontStyle::fsBold}, clNavy, false},
        {u"Keywords", {TFontStyle::fsItalic}, clMaroon, false},
        {u"Jump 1", {TFontStyle::fsUnderline}, clGreen, true},
        {u"Jump 2", {TFontStyle::fsUnderline}, clGreen, true},
    };
    // Groups the clearing and the additions into one update, closed by EndUpdate below; the two
    // calls must stay paired.
    FTextStyles->BeginUpdate();
    FTextStyles->Clear();
    for (const auto& d : defaults) {
        TFontInfo& f = FTextStyles->Add();
        f.SetStyleName(d.Name);
        f.SetStyle(d.Style);
        f.SetColor(d.Color);
        if (d.Jump) {
            f.SetJump(true);
            // Takes the sheet's jump cursor as it is at the time of the reset; this method does
            // nothing to keep the two in step later.
            f.SetJumpCursor(FJumpCursor);
        }
    }
    FTextStyles->EndUpdate();
}

// Leaves two styles: number 0 exactly as the collection creates it, and number 1 centered.
void TRVStyle::ResetParaStyles() {
    FParaStyles->BeginUpdate();
    FParaStyles->Clear();
    FParaStyles->Add();
    TParaInfo& centered = FParaStyles->Add();
    centered.SetStyleName(u"Centered");
    centered.SetAlignment(TRVAlignment::rvaCenter);
    FParaStyles->EndUpdate();
}

// Returns the number of the new style, which is the last index: on a freshly reset sheet, with six
// styles, that is 6.
int TRVStyle::AddTextStyle() {
    FTextStyles->Add();
    return FTextStyles->Count() - 1;
}

void TRVStyle::DeleteTextStyle(int index) { FTextStyles->Delete(index); }

// The style's own hover colour comes first, then the sheet's. The result is clNone when neither is
// set, so callers must be ready for it.
TColor TRVStyle::GetHoverColor(int styleNo) {
    const TColor color = FTextStyles->Items(styleNo).HoverColor();
    return color == clNone ? FHoverColor : color;
}

} // namespace brimlow
