/*
 * Ties a list marker to its level in a style sheet and carries it through text export, RVF
 * records, style renumbering and undo. GetLevelInfo is the common entry for the image size, print
 * and text queries, which treat a null level as nothing to show. DisplayString is only read here,
 * so the marker list must have numbered the marker before AsText can give its current text. For
 * RVF, SaveRVF joins the header tail and the extra lines, and ReadRVFHeaderTail takes the same
 * four tail values back in the same order.
 */
#include "richtext/model/RVMarker.h"

#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/Format.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVFuncs.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow {

namespace {

bool AtLineEnd(std::string_view p) { return p.empty() || p[0] == '\0' || p[0] == '\r' || p[0] == '\n'; }

// A level font named "Symbol": the characters that have no plain-text form.
String MapSymbolFontText(String s) {
    for (char16_t& c : s)
        if (c == 167 || c == 168 || c == 169 || c == 170 || c == 183 || c == 215 || c == 224) c = u'*';
    static constexpr struct { char16_t From; const char16_t* To; } kArrows[] = {
        {u'\u00DB', u"<=>"}, {u'\u00DC', u"<="}, {u'\u00DE', u"=>"}, {u'\u00AB', u"<->"}, {u'\u00AC', u"<-"},
        {u'\u00AE', u"->"}};
    // One character grows to two or three, so each pass builds a new string. The inserted text
    // holds only "<", "=", ">" and "-", which no table entry matches, so a later pass cannot alter
    // it.
    for (const auto& a : kArrows) {
        String r;
        for (char16_t c : s) {
            if (c == a.From) r += a.To;
            else r.push_back(c);
        }
        s = std::move(r);
    }
    return s;
}

// 8-bit text in the system code page; a character that has no form there becomes "*".
AnsiString ToAnsiStarred(StringView s) {
    AnsiString r;
    for (char16_t c : s) {
        const AnsiString one = StringToAnsi(StringView(&c, 1));
        // Converting one character at a time shows which one failed: "?" coming back for anything
        // but a real "?" means the code page has no form for it.
        r += c != u'?' && one == "?" ? AnsiString("*") : one;
    }
    return r;
}

// Low byte first whatever the machine's byte order: "* " becomes 2A 00 20 00. The result is raw
// bytes in an AnsiString, so zero bytes are normal in it.
AnsiString AsUnicodeBytes(StringView s) {
    AnsiString r;
    r.reserve(s.size() * 2);
    for (char16_t c : s) {
        r.push_back(static_cast<char>(c & 0xFF));
        r.push_back(static_cast<char>(c >> 8));
    }
    return r;
}

} // namespace

String RVMarkerCounterText(int32_t counter, TRVListType type) {
    switch (type) {
    case TRVListType::rvlstDecimal:
    case TRVListType::rvlstImageListCounter: return IntToStr(counter);
    case TRVListType::rvlstLowerAlpha: return AsciiLowerCase(AlphaNumber(counter));
    case TRVListType::rvlstUpperAlpha: return AlphaNumber(counter);
    case TRVListType::rvlstLowerRoman:
    case TRVListType::rvlstUpperRoman: {
        // The limit itself is still written as a roman numeral; 100001 is the first counter that
        // comes out in decimal digits.
        if (counter > kRVMaxRomanCounter) return IntToStr(counter);
        const String roman = RomanNumber(counter);
        return type == TRVListType::rvlstLowerRoman ? AsciiLowerCase(roman) : roman;
    }
    default: return {};
    }
}

TRVMarkerItemInfo::TRVMarkerItemInfo(TRVItemHost* rvData) : TRVRectItemInfo(rvData) {
    StyleNo = rvsnListMarker;
    // A marker is the first item of its paragraph, so it must not continue the previous item's
    // paragraph.
    SetSameAsPrev(false);
}

TRVMarkerItemInfo::TRVMarkerItemInfo(TRVItemHost* rvData, int32_t listNo, int32_t level, int32_t startFrom,
                                     bool reset)
    : TRVMarkerItemInfo(rvData) {
    ListNo = listNo;
    Level = level;
    StartFrom = startFrom;
    Reset = reset;
}

const TRVListLevel* TRVMarkerItemInfo::GetLevelInfoEx(const TRVStyle* rvStyle, int32_t level) const {
    if (!rvStyle || ListNo < 0 || level < 0 || ListNo >= rvStyle->ListStyles().Count()) return nullptr;
    const TRVListLevelCollection& levels = rvStyle->ListStyles().Items(ListNo).Levels();
    if (levels.Count() == 0) return nullptr;
    // A marker deeper than its style falls back to the last level: with 3 levels, Level 5 gives
    // Items(2). The empty case has to be ruled out above, or the index would be -1. The pointer
    // refers to the style sheet's own level, so use it only while that level exists.
    return &levels.Items(level < levels.Count() ? level : levels.Count() - 1);
}

const TRVListLevel* TRVMarkerItemInfo::GetLevelInfo(const TRVStyle* rvStyle) const {
    return GetLevelInfoEx(rvStyle, Level);
}

int TRVMarkerItemInfo::GetIndexInList(const TRVMarkerList* list) {
    if (!list) return -1;
    // The cached index is only a hint, since markers added or removed earlier in the list shift
    // the positions. The bounds are tested before Items is called, and the identity test then
    // shows whether the slot still holds this marker; otherwise the list is searched again.
    if (FCachedIndexInList >= 0 && FCachedIndexInList < list->Count() && list->Items(FCachedIndexInList) == this)
        return FCachedIndexInList;
    FCachedIndexInList = list->IndexOf(this);
    return FCachedIndexInList;
}

// The size of the marker's picture or image-list image; 0 for text levels.
static int MarkerImageSize(const TRVListLevel* level, bool height) {
    if (!level) return 0;
    switch (level->ListType()) {
    case TRVListType::rvlstPicture:
        // Picture() creates an empty object when there is none, and a level with a picture object
        // has it written to the stream. Testing first keeps a mere size query from changing the
        // level.
        if (!level->HasPictureObject()) return 0;
        return height ? level->Picture().Height() : level->Picture().Width();
    case TRVListType::rvlstImageList:
    case TRVListType::rvlstImageListCounter:
        if (!level->ImageList()) return 0;
        return height ? level->ImageList()->Height : level->ImageList()->Width;
    default: return 0;
    }
}

int TRVMarkerItemInfo::GetImageWidth(const TRVStyle* rvStyle) const {
    return MarkerImageSize(GetLevelInfo(rvStyle), false);
}

int TRVMarkerItemInfo::GetImageHeight(const TRVStyle* rvStyle) const {
    return MarkerImageSize(GetLevelInfo(rvStyle), true);
}

// Copies what defines the marker, not what is computed from its place: Counter, DisplayString and
// the cached index are left to the marker list and GetIndexInList. A source that is not a marker
// still reaches the base class, which handles the shared fields.
void TRVMarkerItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVMarkerItemInfo*>(&source)) {
        ListNo = s->ListNo;
        Level = s->Level;
        StartFrom = s->StartFrom;
        Reset = s->Reset;
        NoHTMLImageSize = s->NoHTMLImageSize;
    }
    TRVRectItemInfo::Assign(source);
}

bool TRVMarkerItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    if (prop == TRVItemBoolProperty::rvbpDrawingChangesFont || prop == TRVItemBoolProperty::rvbpCanSaveUnicode)
        return true;
    return TRVRectItemInfo::GetBoolValue(prop);
}

bool TRVMarkerItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpActualPrintSize: return true;
    case TRVItemBoolPropertyEx::rvbpPrintToBMP: {
        const TRVListLevel* level = GetLevelInfo(rvStyle);
        if (!level) return false;
        switch (level->ListType()) {
        case TRVListType::rvlstImageList:
        case TRVListType::rvlstImageListCounter: return true;
        case TRVListType::rvlstPicture:
            // HasPicture comes first because it guarantees a graphic, whose class name is then
            // read. Metafiles are the one kind of picture that answers false.
            return level->HasPicture() && std::string_view(level->Picture().Graphic()->ClassName()) != "TMetafile";
        default: return false;
        }
    }
    default: return TRVRectItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

bool TRVMarkerItemInfo::GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const {
    if (prop != TRVExtraItemProperty::rvepNoHTMLImageSize) return TRVRectItemInfo::GetExtraIntProperty(prop, value);
    value = NoHTMLImageSize ? 1 : 0;
    return true;
}

bool TRVMarkerItemInfo::SetExtraIntProperty(TRVExtraItemProperty prop, int value) {
    if (prop != TRVExtraItemProperty::rvepNoHTMLImageSize) return TRVRectItemInfo::SetExtraIntProperty(prop, value);
    NoHTMLImageSize = value != 0;
    return true;
}

void TRVMarkerItemInfo::MarkStylesInUse(TRVDeleteUnusedStylesData& data) {
    TRVRectItemInfo::MarkStylesInUse(data);
    if (ListNo >= 0) data.MarkListStyleUsed(ListNo);
}

// Second half of the style cleanup: MarkStylesInUse must have reported this ListNo before the
// styles are renumbered, and here the old index is exchanged for the new one. A negative ListNo
// names no list and stays as it is.
void TRVMarkerItemInfo::UpdateStyles(TRVDeleteUnusedStylesData& data) {
    TRVRectItemInfo::UpdateStyles(data);
    if (ListNo >= 0) ListNo = data.NewListStyleNo(ListNo);
}

// The marker leaves the list before the base class moves the item to undo; MovingFromUndoList
// mirrors the order, with the base class first and the list entry last.
void TRVMarkerItemInfo::MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) {
    rvData.DeleteMarkerFromList(this, true);
    TRVRectItemInfo::MovingToUndoList(itemNo, rvData, containerUndoItem);
}

void TRVMarkerItemInfo::MovingFromUndoList(int itemNo, TRVItemHost& rvData) {
    TRVRectItemInfo::MovingFromUndoList(itemNo, rvData);
    rvData.AddMarkerInList(itemNo);
}

AnsiString TRVMarkerItemInfo::AsText(int, TRVItemHost* rvData, const TRVRawByteString&, StringView, bool,
                                     bool unicode) {
    const TRVListLevel* level = GetLevelInfo(rvData ? rvData->GetRVStyle() : nullptr);
    if (!level) return {};
    String text;
    switch (level->ListType()) {
    case TRVListType::rvlstPicture:
    case TRVListType::rvlstImageList:
    case TRVListType::rvlstImageListCounter: text = u"* "; break;
    case TRVListType::rvlstUnicodeBullet: text = level->FormatStringW() + u" "; break;
    case TRVListType::rvlstBullet:
    case TRVListType::rvlstDecimal:
    case TRVListType::rvlstLowerAlpha:
    case TRVListType::rvlstUpperAlpha:
    case TRVListType::rvlstLowerRoman:
    case TRVListType::rvlstUpperRoman:
        text = DisplayString;
        // HasFontObject guards Font(), which would otherwise create a font object in the level
        // just by being asked. Without one the marker is not in Symbol and its text needs no
        // mapping.
        if (level->HasFontObject() && AnsiSameText(level->Font().Name(), u"Symbol")) text = MapSymbolFontText(text);
        text += u" ";
        break;
    default: return {};
    }
    return unicode ? AsUnicodeBytes(text) : ToAnsiStarred(text);
}

// This number goes into the record's header line, so it must match the lines SaveRVFExtraLines
// writes. Any new extra property has to be added to both under the same condition.
int TRVMarkerItemInfo::GetRVFExtraLineCount() const {
    return TRVRectItemInfo::GetRVFExtraLineCount() + (NoHTMLImageSize ? 1 : 0);
}

void TRVMarkerItemInfo::SaveRVFExtraLines(TStream& stream) const {
    TRVRectItemInfo::SaveRVFExtraLines(stream);
    if (NoHTMLImageSize) WriteRVFExtraIntLine(stream, TRVExtraItemProperty::rvepNoHTMLImageSize, 1);
}

AnsiString TRVMarkerItemInfo::MakeRVFHeaderTail(const TRVItemHost& rvData) const {
    AnsiString listRef = RVIntToStr(ListNo);
    const TRVStyle* rvStyle = rvData.GetRVStyle();
    if (rvStyle && ListNo >= 0 && ListNo < rvStyle->ListStyles().Count() &&
        rvData.GetRVFOptions().Contains(TRVFOption::rvfoUseStyleNames)) {
        listRef = "\"";
        for (char c : EncodeRVFString(rvStyle->ListStyles().Items(ListNo).StyleName())) {
            listRef.push_back(c);
            // A quote inside the name is doubled so that it does not end the quoted reference: an
            // encoded name a"b is written as "a""b".
            if (c == '"') listRef.push_back('"');
        }
        listRef.push_back('"');
    }
    return FormatA("%s %d %d %d", listRef, Level, StartFrom, Reset ? 1 : 0);
}

// Parses the tail in the order MakeRVFHeaderTail writes it: "3 0 1 1" gives ListNo 3, Level 0,
// StartFrom 1 and Reset true. On a false return, fields read before the failure have already been
// changed.
bool TRVMarkerItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    if (!ReadRVFInteger(p, ListNo)) {
        if (AtLineEnd(p) || p[0] != '"') return false;
        const String name = DecodeRVFString(ReadRVFQuotedString(p), state.UTF8Strings);
        ListNo = 0;
        if (const TRVStyle* rvStyle = state.RVData.GetRVStyle())
            for (int i = 0; i < rvStyle->ListStyles().Count(); ++i)
                if (rvStyle->ListStyles().Items(i).StyleName() == name) {
                    ListNo = i;
                    break;
                }
        // Set for each name reference, also when no style matched and ListNo stayed 0.
        state.AssStyleNameUsed = true;
    }
    int32_t reset = 0;
    if (!ReadRVFInteger(p, Level) || !ReadRVFInteger(p, StartFrom) || !ReadRVFInteger(p, reset)) return false;
    Reset = reset != 0;
    return true;
}

void TRVMarkerItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString&,
                                TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    // The header goes first because it announces how many extra lines follow it.
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount(), paraNo, ItemOptions, 0, MakeRVFHeaderTail(rvData),
                   forceSameAsPrev);
    SaveRVFExtraLines(stream);
}

} // namespace brimlow
