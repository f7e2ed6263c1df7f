// The levels of a list style. A level says how the marker of its depth looks (bullet text, number
// format, picture or image-list image, marker font), where it sits (indents, alignment) and how its
// counter behaves (start value, reset by a higher level, legal-style numbering).
//
// Published, in stored order, with what decides that each is written: ListType (rvlstBullet),
// StartFrom (1), ImageIndex (0), FormatString and FormatStringW (never written; read from old
// streams), LeftIndent (0), FirstIndent (10), MarkerIndent (0), MarkerAlignment (rvmaLeft), Picture
// (when the picture object exists), Font (when the font object exists), Options (rvloContinuous,
// rvloLevelReset). Reading Picture or Font creates the object.
// Defined properties, in this order:
//   "ILTag"              only while the list styles are attached to a document, and when the level
//                        has an image list: the list's Tag (read: the document's RVFImageListNeeded)
//   "FormatStringWCode"  FormatStringW not empty: four hex digits per UTF-16 unit
//   "FormatStringCode"   FormatString not "·": the text in the system 8-bit code page, two hex digits
//                        per byte
//   "FormatStringCodeW"  FormatString not "·": four hex digits per UTF-16 unit (read last, so the
//                        exact text wins)
#pragma once

#include <iterator>
#include <memory>

#include "platform/graphics/ImageList.h"
#include "richtext/model/RVCollection.h"
#include "richtext/model/RVMarkerFont.h"
#include "richtext/model/RVPicture.h"

namespace brimlow {

class TCustomRVData;
class TRVListInfo;

enum class TRVListType : uint8_t {
    rvlstBullet, rvlstPicture, rvlstImageList, rvlstDecimal, rvlstLowerAlpha, rvlstUpperAlpha, rvlstLowerRoman,
    rvlstUpperRoman, rvlstImageListCounter, rvlstUnicodeBullet
};
inline constexpr const char* TRVListTypeNames[] = {
    "rvlstBullet", "rvlstPicture", "rvlstImageList", "rvlstDecimal", "rvlstLowerAlpha", "rvlstUpperAlpha",
    "rvlstLowerRoman", "rvlstUpperRoman", "rvlstImageListCounter", "rvlstUnicodeBullet"};
static_assert(std::size(TRVListTypeNames) == 10 && static_cast<int>(TRVListType::rvlstUnicodeBullet) == 9);

enum class TRVMarkerAlignment : uint8_t { rvmaLeft, rvmaRight, rvmaCenter };
inline constexpr const char* TRVMarkerAlignmentNames[] = {"rvmaLeft", "rvmaRight", "rvmaCenter"};
static_assert(static_cast<int>(TRVMarkerAlignment::rvmaCenter) == 2);

enum class TRVListLevelOption : uint8_t { rvloContinuous, rvloLevelReset, rvloLegalStyleNumbering };
BRIMLOW_ENUM_LAST(TRVListLevelOption, TRVListLevelOption::rvloLegalStyleNumbering)
inline constexpr const char* TRVListLevelOptionNames[] = {"rvloContinuous", "rvloLevelReset",
                                                          "rvloLegalStyleNumbering"};
using TRVListLevelOptions = EnumSet<TRVListLevelOption>;

// The default bullet of a new level: U+00B7, middle dot.
inline constexpr char16_t kRVDefaultBullet[] = u"\u00B7";

// Numbered types (decimal to upper roman, and the image-list counter).
bool RVListTypeHasNumbering(TRVListType type);

class TRVListLevel : public TRVCollectionItem {
public:
    TRVListLevel();
    ~TRVListLevel() override;
    const char* ClassName() const override { return "TRVListLevel"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    TRVListType ListType() const { return FListType; }
    void SetListType(TRVListType v) { FListType = v; }
    int32_t StartFrom() const { return FStartFrom; }
    void SetStartFrom(int32_t v) { FStartFrom = v; }
    // A reference to an image list owned elsewhere (none by default).
    TCustomImageList* ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList* v) { FImageList = v; }
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t v) { FImageIndex = v; }
    const String& FormatString() const { return FFormatString; }
    void SetFormatString(const String& v) { FFormatString = v; }
    const String& FormatStringW() const { return FFormatStringW; }
    void SetFormatStringW(const String& v) { FFormatStringW = v; }
    int32_t LeftIndent() const { return FLeftIndent; }
    void SetLeftIndent(int32_t v) { FLeftIndent = v; }
    int32_t FirstIndent() const { return FFirstIndent; }
    void SetFirstIndent(int32_t v) { FFirstIndent = v; }
    int32_t MarkerIndent() const { return FMarkerIndent; }
    void SetMarkerIndent(int32_t v) { FMarkerIndent = v; }
    TRVMarkerAlignment MarkerAlignment() const { return FMarkerAlignment; }
    void SetMarkerAlignment(TRVMarkerAlignment v) { FMarkerAlignment = v; }
    TRVListLevelOptions Options() const { return FOptions; }
    void SetOptions(TRVListLevelOptions v) { FOptions = v; }

    // Created (empty) on first read.
    TRVPicture& Picture() const;
    bool HasPictureObject() const { return FPicture != nullptr; }
    // Own picture: nothing; none or a picture without graphic: frees it; else a copy, made transparent.
    void SetPicture(const TRVPicture* value);
    // Created ("Arial", 8) on first read.
    TRVMarkerFont& Font() const;
    bool HasFontObject() const { return FFont != nullptr; }
    // Own font: nothing; none frees it; else a copy.
    void SetFont(const TRVMarkerFont* value);

    // From another level: every field (picture and font through their setters); otherwise the
    // assignment error.
    void Assign(const TRVPersistent& source) override;
    void DefineProperties(TRVFiler& filer) override;
    // "%s %d/%d/%d": the type's display name, LeftIndent, MarkerIndent, FirstIndent.
    String GetDisplayName() const;

    bool UsesFont() const;
    bool HasNumbering() const { return RVListTypeHasNumbering(FListType); }
    bool HasVariableWidth() const;
    bool HasPicture() const { return FPicture && FPicture->Graphic(); }

    bool IsSimpleEqual(const TRVListLevel& level) const;
    int32_t SimilarityValue(const TRVListLevel& level) const;

    // A numbered level whose marker shows nothing: its format string gives no text, numbers filled in
    // or not (the outline levels of headings).
    bool ShowsNoMarker() const;
    // Written as a numbered HTML list ("ol", items with their number): a numbered level whose marker
    // shows something. One that shows nothing is a list without markers.
    bool HTMLNumbered() const { return HasNumbering() && !ShowsNoMarker(); }
    // "ol" for a level written numbered, else "ul".
    AnsiString GetHTMLOpenTagForCSS() const;
    // The list's HTML tags (with the indent CSS when useCSS; a numbered level whose marker shows nothing
    // gets "list-style-type: none" also without it); no line end.
    void HTMLOpenTag(TStream& stream, bool useCSS) const;
    void HTMLCloseTag(TStream& stream, bool useCSS) const;
    // The indent CSS of a paragraph whose marker is written as text.
    AnsiString GetIndentCSSForTextVersion() const;

    // The document whose RVF is being read or written, found through the collection, the list style
    // and its collection; none when not attached.
    TCustomRVData* AttachedDocument() const;

private:
    bool FontsEqual(const TRVListLevel& level) const;
    bool PicturesEqual(const TRVListLevel& level) const;

    TRVListType FListType = TRVListType::rvlstBullet;
    mutable std::unique_ptr<TRVPicture> FPicture;
    TCustomImageList* FImageList = nullptr;
    int32_t FImageIndex = 0;
    String FFormatString = kRVDefaultBullet;
    String FFormatStringW;
    int32_t FLeftIndent = 0;
    int32_t FFirstIndent = 10;
    int32_t FMarkerIndent = 0;
    TRVMarkerAlignment FMarkerAlignment = TRVMarkerAlignment::rvmaLeft;
    mutable std::unique_ptr<TRVMarkerFont> FFont;
    TRVListLevelOptions FOptions{TRVListLevelOption::rvloContinuous, TRVListLevelOption::rvloLevelReset};
    int32_t FStartFrom = 1;
};

class TRVListLevelCollection : public TRVCollection {
public:
    explicit TRVListLevelCollection(TRVListInfo* owner);
    const char* ClassName() const override { return "TRVListLevelCollection"; }

    // Requires: 0 <= index < Count (else EListError).
    TRVListLevel& Items(int index) const { return static_cast<TRVListLevel&>(ItemAt(index)); }
    // A new level with the values of a new level.
    TRVListLevel& Add() { return static_cast<TRVListLevel&>(AddItem()); }
    // Requires: 0 <= index <= Count.
    TRVListLevel& Insert(int index);
    // The same number of levels, each equal to the level at the same index.
    bool IsSimpleEqual(const TRVListLevelCollection& levels) const;

protected:
    std::unique_ptr<TRVCollectionItem> CreateItem() override { return std::make_unique<TRVListLevel>(); }
    bool AcceptsItemsOf(const TRVCollection& source) const override;
};

} // namespace brimlow
