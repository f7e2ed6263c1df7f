/*
 * Supplies the default behaviour that item kinds inherit and override, the list that owns a
 * document's items, and the conversion of extra properties to and from "name=value" lines. The
 * hint and the live-spelling marks share one optional block: code that adds to it calls
 * NeedExtras, and code that may empty it ends with DropExtrasIfEmpty, so a plain item carries only
 * a null pointer. On reading, a record line goes through ReadRVFLine to ReadRVFExtraLine, which
 * looks the name up and calls the item's virtual setters. On writing, SaveRVFExtraLines must
 * produce as many lines as GetRVFExtraLineCount announces. List operations check their indexes
 * before they change anything.
 */
#include "richtext/model/RVItem.h"

#include <algorithm>

#include "platform/core/Format.h"

#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVStrFuncs.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVStyleUsage.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

// The order must follow TRVExtraItemProperty, because the enumerator is the index both when
// writing and when reading. These words are stored in documents, so changing one makes existing
// "name=value" lines fall through to the custom properties.
const std::string_view RVFExtraItemPropNames[16] = {
    "", "vshift", "vshiftabs", "width", "height", "transparent", "tmode", "tcolor", "minheightonpage", "spacing",
    "resizable", "unremovable", "nohtmlsize", "ainterval", "visible", "hidden"};
// Indexed by TRVExtraItemStrProperty in the same way; a new entry also needs the array size here
// and in the header, and the loop bound in FindExtraStrPropByName, raised.
const std::string_view RVFExtraItemStrPropNames[4] = {"", "hint", "alt", "filename"};

namespace {
// Hint returns a reference, so items without an extras block need a string that outlives the call.
const String kEmptyHint;
}

TCustomRVItemInfo::TCustomRVItemInfo(TRVItemHost*) {}

TCustomRVItemInfo::~TCustomRVItemInfo() = default;

const String& TCustomRVItemInfo::Hint() const { return FExtras ? FExtras->Hint : kEmptyHint; }

void TCustomRVItemInfo::SetHint(StringView hint) {
    // Clearing a hint that was never set must not allocate the block.
    if (hint.empty() && !FExtras) return;
    NeedExtras().Hint.assign(hint);
    DropExtrasIfEmpty();
}

// Creates the block on first use. A caller that may leave it empty has to call DropExtrasIfEmpty
// afterwards.
TCustomRVItemInfo::Extras& TCustomRVItemInfo::NeedExtras() {
    if (!FExtras) FExtras = std::make_unique<Extras>();
    return *FExtras;
}

void TCustomRVItemInfo::DropExtrasIfEmpty() {
    // The block goes only when both the hint and the marks are gone; references and pointers into
    // it, such as those from Hint and WordPaintList, end with it.
    if (FExtras && FExtras->Hint.empty() && FExtras->WordPaintList.empty()) FExtras.reset();
}

// Virtual operations ---------------------------------------------------------------------------------------

bool TCustomRVItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    // These three answers are true for a kind that overrides nothing; every other question is
    // answered with false.
    return prop == TRVItemBoolProperty::rvbpValid || prop == TRVItemBoolProperty::rvbpRequiresRVFLines ||
           prop == TRVItemBoolProperty::rvbpSwitchToAssStyleNo;
}

bool TCustomRVItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle*) const {
    return prop == TRVItemBoolPropertyEx::rvbpPrintToBMP;
}

TCursor TCustomRVItemInfo::GetHypertextCursor(const TRVStyle* rvStyle) const {
    return rvStyle ? RVJumpCursor(*rvStyle) : crJump;
}

void TCustomRVItemInfo::Inserting(TRVItemHost* rvData, TRVRawByteString& text, bool) {
    // The text is passed by reference, so the document's handler can still change it before it is
    // stored with the item.
    if (rvData) rvData->ItemAction(TRVItemAction::rviaInserting, this, text);
}

void TCustomRVItemInfo::Inserted(TRVItemHost* rvData, int) {
    if (!rvData) return;
    // Runs before the notification, so a handler of rviaInserted meets an item whose animator has
    // already been updated.
    UpdateAnimator(rvData);
    TRVRawByteString empty;
    rvData->ItemAction(TRVItemAction::rviaInserted, this, empty);
}

AnsiString TCustomRVItemInfo::MakeRVFHeaderTail(const TRVItemHost&) const { return {}; }

// Overrides that write more lines must raise this count equally, since it enters the record's line
// count and a mismatch would shift the lines that follow.
int TCustomRVItemInfo::GetRVFExtraLineCount() const { return Hint().empty() ? 0 : 1; }

void TCustomRVItemInfo::SaveRVFExtraLines(TStream& stream) const {
    if (!Hint().empty()) WriteRVFExtraStrLine(stream, TRVExtraItemStrProperty::rvespHint, Hint());
}

void TCustomRVItemInfo::Assign(const TCustomRVItemInfo& source) {
    // Each class has a single static class reference, so comparing addresses compares exact
    // classes. Assigning a picture (-3) to a hot picture (-10) therefore leaves -10 in place,
    // while the other fields are still copied.
    if (&source.ItemClass() == &ItemClass()) StyleNo = source.StyleNo;
    ParaNo = source.ParaNo;
    ItemOptions = source.ItemOptions;
    SetHint(source.Hint());
}

void TCustomRVItemInfo::TransferProperties(TCustomRVItemInfo&, TRVItemHost*) {}

AnsiString TCustomRVItemInfo::AsText(int, TRVItemHost*, const TRVRawByteString&, StringView, bool, bool) {
    return {};
}

AnsiString RVPlainTextOf(StringView s, TRVItemHost* rvData, bool unicode) {
    // The code page matters only for 8-bit output; raw UTF-16 is returned without using rvData.
    if (unicode) return StringToRawUnicode(s);
    return UnicodeToAnsiText(rvData ? rvData->GetDefaultCodePage() : 0, StringToRawUnicode(s));
}

bool TCustomRVItemInfo::ReadRVFHeaderTail(std::string_view&, TRVFRecordState&) { return true; }

bool TCustomRVItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    // Unknown names and lines without "=" do not fail the read: the result is true whatever the
    // line holds.
    ReadRVFExtraLine(*this, s, state.UTF8Strings);
    return true;
}

void TCustomRVItemInfo::SaveRVF(TStream&, TRVItemHost&, int, int, const TRVRawByteString&, TRVMultiDrawItemPart*,
                                bool) {}

void TCustomRVItemInfo::MovingToUndoList(int, TRVItemHost& rvData, TRVUndoInfo*) {
    // The handler gets a copy, so whatever it does to the text leaves ItemText as it was.
    TRVRawByteString text = ItemText;
    rvData.ItemAction(TRVItemAction::rviaMovingToUndoList, this, text);
    ClearLiveSpellingResult();
}

void TCustomRVItemInfo::MarkStylesInUse(TRVDeleteUnusedStylesData& data) { data.MarkParaStyleUsed(ParaNo); }

void TCustomRVItemInfo::UpdateStyles(TRVDeleteUnusedStylesData& data) { ParaNo = data.NewParaStyleNo(ParaNo); }

TCustomRVData* TCustomRVItemInfo::GetSubRVData(std::unique_ptr<TRVStoreSubRVData>& storeState, TRVSubRVDataPos) {
    // An empty state together with a null result tells the caller there is no sub-document; a
    // position left from an earlier call is freed here.
    storeState.reset();
    return nullptr;
}

bool TCustomRVItemInfo::SetExtraIntProperty(TRVExtraItemProperty, int) { return false; }

bool TCustomRVItemInfo::GetExtraIntProperty(TRVExtraItemProperty, int&) const { return false; }

bool TCustomRVItemInfo::SetExtraStrProperty(TRVExtraItemStrProperty prop, StringView value) {
    if (prop != TRVExtraItemStrProperty::rvespHint) return false;
    SetHint(value);
    return true;
}

bool TCustomRVItemInfo::GetExtraStrProperty(TRVExtraItemStrProperty prop, String& value) const {
    if (prop != TRVExtraItemStrProperty::rvespHint) return false;
    value = Hint();
    return true;
}

bool TCustomRVItemInfo::SetExtraCustomProperty(std::string_view, StringView) { return false; }

// Option properties ----------------------------------------------------------------------------------------

void TCustomRVItemInfo::SetSameAsPrev(bool value) {
    if (value) {
        // An item that continues the previous one cannot also begin a line or a page, so both
        // flags are cleared before the new one is set.
        ItemOptions.Exclude(TRVItemOption::rvioPageBreakBefore).Exclude(TRVItemOption::rvioBR);
        ItemOptions.Include(TRVItemOption::rvioSameAsPrev);
    } else {
        ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev);
    }
}

void TCustomRVItemInfo::SetBR(bool value) {
    // For full-width kinds a request to set the flag clears it instead, because they do not take
    // line breaks of this sort.
    if (value && !GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
        ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev);
        ItemOptions.Include(TRVItemOption::rvioBR);
    } else {
        ItemOptions.Exclude(TRVItemOption::rvioBR);
    }
}

void TCustomRVItemInfo::SetPageBreakBefore(bool value) {
    if (value) {
        // A page break starts a new paragraph, which rules out both continuing the previous item
        // and a mere line break.
        ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev).Exclude(TRVItemOption::rvioBR);
        ItemOptions.Include(TRVItemOption::rvioPageBreakBefore);
    } else {
        ItemOptions.Exclude(TRVItemOption::rvioPageBreakBefore);
    }
}

void TCustomRVItemInfo::SetClearLeft(bool value) {
    // Clearing always works, but setting is ignored while the item continues the previous one;
    // call SetSameAsPrev(false) first when both change.
    if (!value) ItemOptions.Exclude(TRVItemOption::rvioClearLeft);
    else if (!SameAsPrev()) ItemOptions.Include(TRVItemOption::rvioClearLeft);
}

void TCustomRVItemInfo::SetClearRight(bool value) {
    if (!value) ItemOptions.Exclude(TRVItemOption::rvioClearRight);
    else if (!SameAsPrev()) ItemOptions.Include(TRVItemOption::rvioClearRight);
}

bool TCustomRVItemInfo::CanBeBorderStart() const { return !SameAsPrev() && !BR(); }

bool TCustomRVItemInfo::ParaStart(bool countBR) const {
    if (SameAsPrev()) return false;
    // An item after a line break starts a paragraph only for callers that count such breaks; one
    // that continues the previous item never does.
    return countBR || !BR();
}

int TCustomRVItemInfo::GetActualStyleNo(const TRVStyle* rvStyle) const {
    // Only the placeholder rvsDefStyle is resolved. Without a style sheet, or with a negative
    // default in the paragraph style, the result is text style 0.
    if (StyleNo != rvsDefStyle) return StyleNo;
    if (!rvStyle) return 0;
    const int def = RVParaDefStyleNo(*rvStyle, ParaNo);
    return def >= 0 ? def : 0;
}

// Live-spelling marks --------------------------------------------------------------------------------------

const std::vector<TRVWordPainter>* TCustomRVItemInfo::WordPaintList() const {
    // Null stands for no marks, so callers need no separate test for an empty list. The pointer
    // must not be kept across calls that change the marks.
    return FExtras && !FExtras->WordPaintList.empty() ? &FExtras->WordPaintList : nullptr;
}

void TCustomRVItemInfo::AddMisspelling(int startOffs, int length) {
    NeedExtras().WordPaintList.push_back({startOffs, length});
}

bool TCustomRVItemInfo::IsMisspelled(int index) const {
    // The end is exclusive: a mark at 3 of length 4 covers positions 3 to 6, and 7 is outside.
    if (const auto* list = WordPaintList())
        for (const TRVWordPainter& w : *list)
            if (w.StartOffs <= index && index < w.StartOffs + w.Length) return true;
    return false;
}

bool TCustomRVItemInfo::GetMisspelling(int offs, int& misOffs, int& misLength) const {
    // The end is inclusive here, unlike in IsMisspelled: a mark at 3 of length 4 is also found at
    // offset 7, just behind the word. Where marks touch or overlap, the one added last wins.
    if (const auto* list = WordPaintList())
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if (it->StartOffs <= offs && offs <= it->StartOffs + it->Length) {
                misOffs = it->StartOffs;
                misLength = it->Length;
                return true;
            }
    return false;
}

bool TCustomRVItemInfo::ValidateMisspelledWord(StringView itemText, StringView word) {
    if (!FExtras) return false;
    auto& list = FExtras->WordPaintList;
    bool removed = false;
    // Going backwards keeps the indexes still to be visited valid after an erase.
    for (size_t i = list.size(); i-- > 0;) {
        const TRVWordPainter w = list[i];
        // Offsets are 1-based, so a start below 1 would wrap to a huge value when converted to
        // size_t.
        if (w.StartOffs < 1 || w.Length < 0) continue;
        const size_t start = static_cast<size_t>(w.StartOffs) - 1;
        if (start > itemText.size()) continue;
        if (itemText.substr(start, static_cast<size_t>(w.Length)) == word) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    DropExtrasIfEmpty();
    return removed;
}

void TCustomRVItemInfo::ClearLiveSpellingResult() {
    // The item must count as unchecked again, otherwise missing marks would read as a checked text
    // without errors.
    ItemState.Exclude(TRVItemState::rvisSpellChecked);
    if (FExtras) FExtras->WordPaintList.clear();
    DropExtrasIfEmpty();
}

void TCustomRVItemInfo::ClearWordPainters(int index) {
    ItemState.Exclude(TRVItemState::rvisSpellChecked);
    if (!FExtras) return;
    auto& list = FExtras->WordPaintList;
    // Nothing can lie wholly before the first character, so all marks go.
    if (index <= 1) {
        list.clear();
    } else {
        // Marks ending before index stay. With index 4, a mark at 1 of length 3 has its end at 4
        // and is kept; with index 3 it is removed.
        for (size_t i = list.size(); i-- > 0;)
            if (list[i].StartOffs + list[i].Length > index) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    DropExtrasIfEmpty();
}

bool TCustomRVItemInfo::AdjustWordPaintersOnInsert(int index, StringView text, char16_t ch,
                                                   const TRVItemHost& rvData) {
    const bool delimiter = rvData.GetDelimiters().find(ch) != String::npos;
    // How far past a mark's end the new character still affects the word. A delimiter affects
    // nothing there, a letter extends a word it touches, and a letter after an apostrophe joins
    // the word in front of the apostrophe.
    int extra = 0;
    if (!delimiter) {
        extra = 1;
        const int before = index - 1;
        if (before > 0 && before <= static_cast<int>(text.size())) {
            const char16_t c = text[static_cast<size_t>(before) - 1];
            if (c == u'\'' || c == u'\u2019') extra = 2;
        }
    }
    bool removed = false;
    if (FExtras) {
        auto& list = FExtras->WordPaintList;
        for (size_t i = list.size(); i-- > 0;) {
            TRVWordPainter& w = list[i];
            // Marks out of reach on the left stay. For a mark at 1 of length 3, a letter inserted
            // at 5 leaves it (1+3+1 <= 5), one at 4 does not, and after an apostrophe at 4 the
            // letter at 5 does not either (1+3+2 > 5).
            if (w.StartOffs + w.Length + extra <= index) continue;
            // Marks to the right move along by one. A delimiter put directly before a word leaves
            // the word intact, so a mark starting at index moves too; a letter there becomes part
            // of the word, so that mark is dropped.
            if (w.StartOffs >= index + (delimiter ? 0 : 1)) {
                ++w.StartOffs;
            } else {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            }
        }
        DropExtrasIfEmpty();
    }
    // A delimiter reports true even when no mark was removed, since it can end or split a word.
    return delimiter || removed;
}

bool TCustomRVItemInfo::AdjustWordPaintersOnDelete(int index, int count) {
    bool removed = false;
    if (FExtras) {
        auto& list = FExtras->WordPaintList;
        for (size_t i = list.size(); i-- > 0;) {
            TRVWordPainter& w = list[i];
            if (w.StartOffs + w.Length + 1 <= index + count - 1) continue;
            if (w.StartOffs > index + 1) {
                w.StartOffs -= count;
            } else {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            }
        }
        DropExtrasIfEmpty();
    }
    return removed;
}

// Item list ------------------------------------------------------------------------------------------------

void TRVItemList::SetCapacity(int capacity) {
    if (capacity > 0) FItems.reserve(static_cast<size_t>(capacity));
}

TCustomRVItemInfo* TRVItemList::Items(int index) const {
    // The index check does not cover emptied slots: after Release the result is null until the
    // slot is refilled or removed.
    CheckListIndex(index, Count());
    return FItems[static_cast<size_t>(index)].get();
}

void TRVItemList::AddObject(TRVRawByteString itemText, std::unique_ptr<TCustomRVItemInfo> item) {
    item->ItemText = std::move(itemText);
    FItems.push_back(std::move(item));
}

void TRVItemList::InsertObject(int index, TRVRawByteString itemText, std::unique_ptr<TCustomRVItemInfo> item) {
    // An index equal to Count appends. If the check fails, the item is freed with the parameter
    // and the list is unchanged.
    if (index != Count()) CheckListIndex(index, Count());
    item->ItemText = std::move(itemText);
    FItems.insert(FItems.begin() + index, std::move(item));
}

int TRVItemList::IndexOfObject(const TCustomRVItemInfo* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TCustomRVItemInfo> TRVItemList::Release(int index) {
    CheckListIndex(index, Count());
    // The slot is left null rather than erased so that the indexes of the other items hold;
    // DeleteRange or Compact removes it later.
    return std::move(FItems[static_cast<size_t>(index)]);
}

std::unique_ptr<TCustomRVItemInfo> TRVItemList::Replace(int index, std::unique_ptr<TCustomRVItemInfo> item) {
    CheckListIndex(index, Count());
    std::swap(FItems[static_cast<size_t>(index)], item);
    return item;
}

void TRVItemList::DeleteRange(int index, int count) {
    if (count <= 0) return;
    CheckListIndex(index, Count());
    // Both ends are checked before anything is erased: index 2 with count 3 tests 2 and 4. A count
    // of 0 or less returns earlier, whatever the index.
    CheckListIndex(index + count - 1, Count());
    FItems.erase(FItems.begin() + index, FItems.begin() + index + count);
}

void TRVItemList::Compact() {
    // The remaining items keep their order but move down, so indexes taken before this call are no
    // longer valid.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
}

TRVItemOptions GetRVFItemOptions(TRVItemOptions itemOptions, bool forceSameAsPrev) {
    if (!forceSameAsPrev) return itemOptions;
    itemOptions.Include(TRVItemOption::rvioSameAsPrev);
    itemOptions.Exclude(TRVItemOption::rvioBR).Exclude(TRVItemOption::rvioPageBreakBefore);
    // The clear flags go as well, in keeping with SetClearLeft and SetClearRight, which refuse
    // them on a continuing item. Only the by-value copy changes, not the item.
    itemOptions.Exclude(TRVItemOption::rvioClearLeft).Exclude(TRVItemOption::rvioClearRight);
    return itemOptions;
}

void WriteRVFExtraIntLine(TStream& stream, TRVExtraItemProperty prop, int value) {
    WriteRVFLine(stream, FormatA("%s=%d", RVFExtraItemPropNames[static_cast<int>(prop)], value));
}

void WriteRVFExtraStrLine(TStream& stream, TRVExtraItemStrProperty prop, StringView value) {
    WriteRVFLine(stream, FormatA("%s=%s", RVFExtraItemStrPropNames[static_cast<int>(prop)], EncodeRVFString(value)));
}

TRVExtraItemProperty FindExtraIntPropByName(std::string_view name) {
    // Starts at 1 so that an empty name, as in the line "=5", does not match entry 0.
    for (int i = 1; i < 16; ++i)
        if (RVFExtraItemPropNames[i] == name) return static_cast<TRVExtraItemProperty>(i);
    return TRVExtraItemProperty::rvepUnknown;
}

TRVExtraItemStrProperty FindExtraStrPropByName(std::string_view name) {
    for (int i = 1; i < 4; ++i)
        if (RVFExtraItemStrPropNames[i] == name) return static_cast<TRVExtraItemStrProperty>(i);
    return TRVExtraItemStrProperty::rvespUnknown;
}

void ReadRVFExtraLine(TCustomRVItemInfo& item, std::string_view s, bool utf8Strings) {
    // The first "=" separates, so a value may contain more of them: "alt=a=b" gives the name "alt"
    // and the value "a=b".
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = s.substr(0, eq), value = s.substr(eq + 1);
    if (const auto prop = FindExtraIntPropByName(name); prop != TRVExtraItemProperty::rvepUnknown)
        item.SetExtraIntProperty(prop, RVStrToIntDef(value, 0));
    else if (const auto sprop = FindExtraStrPropByName(name); sprop != TRVExtraItemStrProperty::rvespUnknown)
        item.SetExtraStrProperty(sprop, DecodeRVFString(value, utf8Strings));
    else
        item.SetExtraCustomProperty(name, DecodeRVFString(value, utf8Strings));
}

} // namespace brimlow
