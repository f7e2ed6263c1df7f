/*
 * Implements one level of a list style and the ordered collection of levels: storage, copying,
 * comparison, and the HTML and CSS that present the level. Picture and font objects are made on
 * first access, so code that only inspects a level reads the pointers and treats a missing object
 * as the default. Format strings travel as hex text in defined properties. An image list is stored
 * as its tag, which needs the document found by walking up the owners.
 */
#include "richtext/model/RVListLevel.h"

#include "platform/core/CodePage.h"
#include "platform/core/Format.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVListFormat.h"
#include "richtext/model/RVListInfo.h"

namespace brimlow {

namespace {

using C = TRVListLevel;

// GetDisplayName indexes this table by the ordinal of the list type, so the order must follow
// TRVListType.
constexpr const char16_t* kListTypeDisplayNames[] = {
    u"bullet", u"pic", u"image-list", u"1,2,3", u"a,b,c", u"A,B,C", u"i,ii,iii", u"I,II,III",
    u"image-list counter", u"unicode bullet"};

// Keeps FormatString and FormatStringW out of the ordinary published properties; DefineProperties
// writes them in hex form instead.
bool NeverStored(const TRVPersistent&) { return false; }

// The reader and writer deal in String while the hex routines use 8-bit text. Hex digits are
// ASCII, so the conversion loses nothing either way.
AnsiString HexOf(const String& value) { return Utf16ToUtf8(value); }
String HexString(std::string_view hex) { return Utf8ToUtf16(hex); }

void WriteText(TStream& stream, std::string_view s) { stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }

} // namespace

bool RVListTypeHasNumbering(TRVListType type) {
    // The range test relies on the alphabetic and roman types lying between rvlstDecimal and
    // rvlstUpperRoman in the enumeration. The image-list counter also counts but lies outside that
    // range, hence the separate test.
    return (type >= TRVListType::rvlstDecimal && type <= TRVListType::rvlstUpperRoman) ||
           type == TRVListType::rvlstImageListCounter;
}

TRVListLevel::TRVListLevel() = default;
TRVListLevel::~TRVListLevel() = default;

const TRVPropertyList& TRVListLevel::ClassProperties() {
    // Picture and Font carry their own stored tests because their accessors create the object when
    // called, and so cannot tell whether the level had one.
    static const TRVPropertyList list{
        RVProperty::Ordinal<C, &C::ListType, &C::SetListType>("ListType", TRVListTypeNames).WithDefault(0),
        RVProperty::Ordinal<C, &C::StartFrom, &C::SetStartFrom>("StartFrom").WithDefault(1),
        RVProperty::Ordinal<C, &C::ImageIndex, &C::SetImageIndex>("ImageIndex").WithDefault(0),
        RVProperty::Text<C, &C::FormatString, &C::SetFormatString>("FormatString").WithStored(&NeverStored),
        RVProperty::Text<C, &C::FormatStringW, &C::SetFormatStringW>("FormatStringW").WithStored(&NeverStored),
        RVProperty::Ordinal<C, &C::LeftIndent, &C::SetLeftIndent>("LeftIndent").WithDefault(0),
        RVProperty::Ordinal<C, &C::FirstIndent, &C::SetFirstIndent>("FirstIndent").WithDefault(10),
        RVProperty::Ordinal<C, &C::MarkerIndent, &C::SetMarkerIndent>("MarkerIndent").WithDefault(0),
        RVProperty::Ordinal<C, &C::MarkerAlignment, &C::SetMarkerAlignment>("MarkerAlignment",
                                                                            TRVMarkerAlignmentNames)
            .WithDefault(0),
        RVProperty::Object<C, &C::Picture>("Picture").WithStored(
            [](const TRVPersistent& o) { return static_cast<const C&>(o).HasPictureObject(); }),
        RVProperty::Object<C, &C::Font>("Font").WithStored(
            [](const TRVPersistent& o) { return static_cast<const C&>(o).HasFontObject(); }),
        RVProperty::Ordinal<C, &C::Options, &C::SetOptions>("Options", TRVListLevelOptionNames)
            .WithDefault(TRVListLevelOptions{TRVListLevelOption::rvloContinuous, TRVListLevelOption::rvloLevelReset}
                             .toBits()),
    };
    return list;
}

// Creates the picture on demand even for a const level. The reference is good only until
// SetPicture drops the object.
TRVPicture& TRVListLevel::Picture() const {
    if (!FPicture) FPicture = std::make_unique<TRVPicture>();
    return *FPicture;
}

void TRVListLevel::SetPicture(const TRVPicture* value) {
    // Assigning the level's own picture changes nothing. Two nulls fall through to the reset,
    // which is harmless.
    if (value == FPicture.get() && value) return;
    // A picture without a graphic counts as none, so the holder is dropped rather than kept empty.
    if (!value || !value->Graphic()) {
        FPicture.reset();
        return;
    }
    Picture().Assign(*value);
    FPicture->Graphic()->SetTransparent(true);
}

TRVMarkerFont& TRVListLevel::Font() const {
    if (!FFont) FFont = std::make_unique<TRVMarkerFont>();
    return *FFont;
}

void TRVListLevel::SetFont(const TRVMarkerFont* value) {
    if (value == FFont.get() && value) return;
    if (!value) {
        // Without a font object the level compares as having the default font.
        FFont.reset();
        return;
    }
    Font().Assign(*value);
}

void TRVListLevel::Assign(const TRVPersistent& source) {
    const auto* s = dynamic_cast<const TRVListLevel*>(&source);
    if (!s) {
        TRVCollectionItem::Assign(source);
        return;
    }
    if (s == this) return;
    FListType = s->FListType;
    FStartFrom = s->FStartFrom;
    // Both levels now refer to the same image list; the list itself is not duplicated.
    FImageList = s->FImageList;
    FImageIndex = s->FImageIndex;
    FFormatString = s->FFormatString;
    FFormatStringW = s->FFormatStringW;
    FLeftIndent = s->FLeftIndent;
    FFirstIndent = s->FFirstIndent;
    FMarkerIndent = s->FMarkerIndent;
    FMarkerAlignment = s->FMarkerAlignment;
    // The raw pointers are passed, not Picture() and Font(), so copying creates no empty objects
    // in the source, and a missing object clears the one held here.
    SetPicture(s->FPicture.get());
    SetFont(s->FFont.get());
    FOptions = s->FOptions;
}

// Climbs from the level through its collection, the list style and the style sheet's collection to
// FRVData. A break anywhere in that chain gives null, and ILTag is then neither read nor written.
TCustomRVData* TRVListLevel::AttachedDocument() const {
    const TRVCollection* levels = Collection();
    const auto* list = levels ? dynamic_cast<const TRVListInfo*>(levels->GetOwner()) : nullptr;
    const auto* lists = list ? dynamic_cast<const TRVListInfos*>(list->Collection()) : nullptr;
    return lists ? lists->FRVData : nullptr;
}

void TRVListLevel::DefineProperties(TRVFiler& filer) {
    // Hex text is ASCII: the writer stores it in the 8-bit string forms (types 6 and 12).
    if (TCustomRVData* doc = AttachedDocument())
        filer.DefineProperty(
            "ILTag",
            [this, doc](TRVReader& r) { FImageList = doc->RVFImageListNeeded(static_cast<int32_t>(r.ReadInteger())); },
            [this](TRVWriter& w) { w.WriteInteger(FImageList->Tag); }, FImageList != nullptr);
    filer.DefineProperty(
        "FormatStringWCode", [this](TRVReader& r) { FFormatStringW = HexTextToUnicode(HexOf(r.ReadString())); },
        [this](TRVWriter& w) { w.WriteString(HexString(UnicodeToHexText(FFormatStringW))); }, !FFormatStringW.empty());
    const bool custom = FFormatString != kRVDefaultBullet;
    filer.DefineProperty(
        "FormatStringCode",
        [this](TRVReader& r) { FFormatString = AnsiToString(HexTextToString(HexOf(r.ReadString()))); },
        [this](TRVWriter& w) { w.WriteString(HexString(StringToHexText(StringToAnsi(FFormatString)))); }, custom);
    // The same string is written twice: first through the 8-bit code page, then as Unicode. Read
    // back in that order, the Unicode form replaces the 8-bit one and restores characters the code
    // page could not hold.
    filer.DefineProperty(
        "FormatStringCodeW", [this](TRVReader& r) { FFormatString = HexTextToUnicode(HexOf(r.ReadString())); },
        [this](TRVWriter& w) { w.WriteString(HexString(UnicodeToHexText(FFormatString))); }, custom);
}

String TRVListLevel::GetDisplayName() const {
    // The remainder keeps the index inside the ten names. The indents appear as left, marker,
    // first: a bullet level with 24, 12 and 10 reads "bullet 24/12/10".
    return Format(u"%s %d/%d/%d", kListTypeDisplayNames[static_cast<int>(FListType) % 10], FLeftIndent,
                  FMarkerIndent, FFirstIndent);
}

bool TRVListLevel::UsesFont() const {
    return FListType == TRVListType::rvlstBullet || HasVariableWidth() || FListType == TRVListType::rvlstUnicodeBullet;
}

// Covers the types whose marker is text that changes with the count. The image-list counter has
// numbering but is not among them, so it does not use the font either.
bool TRVListLevel::HasVariableWidth() const {
    return FListType >= TRVListType::rvlstDecimal && FListType <= TRVListType::rvlstUpperRoman;
}

bool TRVListLevel::FontsEqual(const TRVListLevel& level) const {
    const bool thisDefault = !FFont || FFont->IsDefault();
    const bool otherDefault = !level.FFont || level.FFont->IsDefault();
    // When either font is default, the two are equal only if both are: a missing font object
    // matches an existing default one, but not a customised one.
    if (thisDefault || otherDefault) return thisDefault == otherDefault;
    return FFont->IsEqual(*level.FFont);
}

bool TRVListLevel::PicturesEqual(const TRVListLevel& level) const {
    const TGraphic* a = FPicture ? FPicture->Graphic() : nullptr;
    const TGraphic* b = level.FPicture ? level.FPicture->Graphic() : nullptr;
    if (!a || !b) return !a && !b;
    // Sizes are compared first, so the pictures are turned into binary strings only when their
    // dimensions agree.
    return a->Width() == b->Width() && a->Height() == b->Height() &&
           PictureToBinaryString(*a) == PictureToBinaryString(*b);
}

bool TRVListLevel::IsSimpleEqual(const TRVListLevel& level) const {
    // StartFrom matters only for a numbered type; two bullet levels that differ in it are equal.
    // Image lists are compared by address, and the picture comparison comes last as it can be the
    // costliest.
    return FListType == level.FListType && (!HasNumbering() || FStartFrom == level.FStartFrom) &&
           FImageList == level.FImageList && FImageIndex == level.FImageIndex &&
           FFormatString == level.FFormatString && FFormatStringW == level.FFormatStringW &&
           FLeftIndent == level.FLeftIndent && FFirstIndent == level.FFirstIndent &&
           FMarkerIndent == level.FMarkerIndent && FMarkerAlignment == level.FMarkerAlignment &&
           FontsEqual(level) && FOptions == level.FOptions && PicturesEqual(level);
}

int32_t TRVListLevel::SimilarityValue(const TRVListLevel& level) const {
    // An equal list type outweighs everything else together: the thirteen entries below add at
    // most 1300, so a full match scores 6300. StartFrom counts here for every type, unlike in
    // IsSimpleEqual.
    int32_t r = FListType == level.FListType ? 5000 : 0;
    const bool equal[] = {FStartFrom == level.FStartFrom,       FImageList == level.FImageList,
                          FImageIndex == level.FImageIndex,     FFormatString == level.FFormatString,
                          FFormatStringW == level.FFormatStringW, FLeftIndent == level.FLeftIndent,
                          FFirstIndent == level.FFirstIndent,   FFirstIndent == level.FFirstIndent,
                          FMarkerIndent == level.FMarkerIndent, FMarkerAlignment == level.FMarkerAlignment,
                          FOptions == level.FOptions,           FontsEqual(level),
                          PicturesEqual(level)};
    for (bool e : equal)
        if (e) r += 100;
    return r;
}

bool TRVListLevel::ShowsNoMarker() const {
    if (!HasNumbering() || FListType == TRVListType::rvlstImageListCounter) return false;
    // Formats a trial marker with "1" for each of nine arguments. An empty format string gives an
    // empty result, and so does a rejected one such as "%9:s", whose index is out of range;
    // "%0:s." gives "1." and shows a marker.
    return RVFormatListString(FFormatString, 9, [](int64_t) { return String(u"1"); }).empty();
}

AnsiString TRVListLevel::GetHTMLOpenTagForCSS() const { return HTMLNumbered() ? "ol" : "ul"; }

void TRVListLevel::HTMLOpenTag(TStream& stream, bool useCSS) const {
    AnsiString style;
    if (useCSS) {
        const int index = Index();
        // HTML lists nest, so each margin adds to that of the enclosing level and only the
        // difference is written: with left indents 24 and 48, the second level gets margin-left
        // 24px.
        const int32_t prevLeft =
            index > 0 ? static_cast<const TRVListLevelCollection*>(Collection())->Items(index - 1).LeftIndent() : 0;
        // A marker left of the text goes outside, with FirstIndent applied to the first line.
        // Otherwise it sits inside the line, which is shifted to the marker: marker 30 with left
        // indent 24 gives text-indent 6px.
        const AnsiString css =
            FMarkerIndent < FLeftIndent
                ? FormatA("text-indent: %dpx; margin-left: %dpx; list-style-position: outside;", FFirstIndent,
                          FLeftIndent - prevLeft)
                : FormatA("text-indent: %dpx; margin-left: %dpx; list-style-position: inside;",
                          FMarkerIndent - FLeftIndent, FLeftIndent - prevLeft);
        // Without list-style-type none the browser would draw its own marker for a level that
        // shows none.
        style = " style=\"" + css + (ShowsNoMarker() ? " list-style-type: none;" : "") + "\"";
    } else if (ShowsNoMarker()) {
        style = " style=\"list-style-type: none;\"";
    }
    if (!HTMLNumbered()) {
        WriteText(stream, "<ul" + style + ">");
        return;
    }
    AnsiString type;
    switch (FListType) {
    case TRVListType::rvlstLowerAlpha: type = " type=\"a\""; break;
    case TRVListType::rvlstUpperAlpha: type = " type=\"A\""; break;
    case TRVListType::rvlstLowerRoman: type = " type=\"i\""; break;
    case TRVListType::rvlstUpperRoman: type = " type=\"I\""; break;
    // Decimal needs no type attribute, since an ordered list counts 1, 2, 3 by default.
    default: break;
    }
    WriteText(stream, "<ol" + type + style + ">");
}

// Chooses by HTMLNumbered just as HTMLOpenTag does, so the level must not change between the two
// calls or the tags will not pair.
void TRVListLevel::HTMLCloseTag(TStream& stream, bool) const { WriteText(stream, HTMLNumbered() ? "</ol>" : "</ul>"); }

// Unlike HTMLOpenTag, the indents are absolute, not relative to the previous level. Marker 12 with
// left indent 36 gives text-indent -24, padding 24 and margin 12: the first line starts at 12 and
// later lines at 36. The padding holds the room into which the first line hangs back.
AnsiString TRVListLevel::GetIndentCSSForTextVersion() const {
    if (FMarkerIndent < FLeftIndent)
        return FormatA("text-indent: %dpx; padding-left: %dpx; margin-left: %dpx;", FMarkerIndent - FLeftIndent,
                       FLeftIndent - FMarkerIndent, FMarkerIndent);
    // The marker is at or right of the text indent, so the first line moves right by the
    // difference, or by 0 when they are equal.
    return FormatA("text-indent: %dpx; margin-left: %dpx;", FMarkerIndent - FLeftIndent, FLeftIndent);
}

// --- TRVListLevelCollection ---

TRVListLevelCollection::TRVListLevelCollection(TRVListInfo* owner) : TRVCollection(owner) {}

TRVListLevel& TRVListLevelCollection::Insert(int index) { return static_cast<TRVListLevel&>(InsertItem(index)); }

// Levels are compared position by position, so the same levels in another order are not equal.
bool TRVListLevelCollection::IsSimpleEqual(const TRVListLevelCollection& levels) const {
    if (Count() != levels.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (!Items(i).IsSimpleEqual(levels.Items(i))) return false;
    return true;
}

bool TRVListLevelCollection::AcceptsItemsOf(const TRVCollection& source) const {
    return dynamic_cast<const TRVListLevelCollection*>(&source) != nullptr;
}

} // namespace brimlow
