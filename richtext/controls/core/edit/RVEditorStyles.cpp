// Text and paragraph styles of the selection, and lists.
#include "richtext/controls/core/edit/RVEditor.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleTemplate.h"

namespace brimlow {

namespace {

// The flags that say how an item begins its line. SetMarker moves them from a paragraph's first
// item to the marker placed before it, while the marker keeps its other options.
constexpr TRVItemOptions kLineFlags{TRVItemOption::rvioSameAsPrev, TRVItemOption::rvioBR,
                                    TRVItemOption::rvioPageBreakBefore, TRVItemOption::rvioClearLeft,
                                    TRVItemOption::rvioClearRight};

// Answers a cached result per distinct input.
class TConversionCache {
public:
    // The key is the pair of from and paraKey, and compute runs only on a miss. That matters
    // because compute may call an event handler or append a style to the sheet, which should
    // happen once per key rather than once per item. Negative results are cached too. Callers pass
    // -1 as paraKey when the paragraph has no bearing on the result.
    template <typename F>
    int Get(int from, int paraKey, F compute) {
        auto it = FMap.find({from, paraKey});
        if (it == FMap.end()) it = FMap.emplace(std::pair(from, paraKey), compute(from)).first;
        return it->second;
    }

private:
    std::map<std::pair<int, int>, int> FMap;
};

} // namespace

// Text styles --------------------------------------------------------------------------------------------------

bool TRVEditor::SplitSelectionForStyles(int& first, int& last) {
    // Cuts the text items at both selection ends so that a style can be given to whole items, then
    // reports their range in first and last. It changes the document, so the caller opens its undo
    // step beforehand. False means that no whole item is left to style.
    if (FSel.Empty()) return false;
    const TRVStyle* style = FDoc.GetRVStyle();
    auto splitProtected = [&](int i) {
        const TCustomRVItemInfo* item = FDoc.GetItem(i);
        return style && item->IsText() &&
               const_cast<TRVStyle*>(style)->TextStyles().Items(FDoc.GetActualStyle(*item)).Protection().Contains(
                   TRVProtectOption::rvprStyleSplitProtect);
    };
    // True when p lies strictly within a text item. At either edge there is nothing to cut.
    auto inside = [&](TRVPosition p) {
        return FDoc.GetItem(p.ItemNo)->IsText() && p.Offs > FDoc.GetOffsBeforeItem(p.ItemNo) &&
               p.Offs < FDoc.GetOffsAfterItem(p.ItemNo);
    };
    TRVPosition a, b;
    FSel.Ordered(a, b);
    // The end is cut before the start, so this cut cannot shift the item that holds the start.
    // Text offsets begin at 1 (ApplyListStyle puts the caret of an empty text there), so Offs - 1
    // is the number of characters left of the cut. Both ends are read again after each cut because
    // a and b are copies.
    if (inside(b) && !splitProtected(b.ItemNo)) SplitTextItem(b.ItemNo, b.Offs - 1);
    FSel.Ordered(a, b);
    if (inside(a) && !splitProtected(a.ItemNo)) SplitTextItem(a.ItemNo, a.Offs - 1);
    FSel.Ordered(a, b);
    // An end that merely touches the edge of an item adds nothing from it, so the range begins
    // with the next item or ends with the previous one. If both ends lie inside one
    // split-protected item 4, first becomes 5 and last 3, and the result is false.
    first = a.Offs >= FDoc.GetOffsAfterItem(a.ItemNo) && a.ItemNo < b.ItemNo ? a.ItemNo + 1 : a.ItemNo;
    if (inside(a)) ++first; // a part that could not be split stays out
    last = b.Offs <= FDoc.GetOffsBeforeItem(b.ItemNo) && b.ItemNo > a.ItemNo ? b.ItemNo - 1 : b.ItemNo;
    if (inside(b)) --last;
    // The selection now covers whole items from first to last.
    if (first <= last) {
        // Keeps the direction of the selection: if the caret was at its start, it is put back
        // there, so extending the selection goes on from the same end.
        const bool forward = !(FSel.Caret == a) || FSel.Anchor == FSel.Caret;
        const TRVPosition from = NormalizeCaret({first, FDoc.GetOffsBeforeItem(first)});
        const TRVPosition to{last, FDoc.GetOffsAfterItem(last)};
        FSel.Anchor = forward ? from : to;
        FSel.Caret = forward ? to : from;
    }
    return first <= last;
}

// The common path of the text style commands here. newStyleOf maps an old style number to a new
// one; returning the same number or one outside the sheet leaves a selected item as it is. Without
// a selection only the typing style changes, and the callback is told so by appliedToText being
// false. Pass byPara as true if the result depends on paraNo.
void TRVEditor::ApplyTextStyleMapped(const std::function<int(int styleNo, int paraNo, bool appliedToText)>& newStyleOf,
                                     bool byPara) {
    if (!CanChange()) {
        Refuse();
        return;
    }
    if (FSel.Empty()) {
        // In an empty document there is no item to ask, so paragraph style 0 stands in.
        const int paraNo = FDoc.ItemCount() > 0 && FSel.Caret.ItemNo >= 0 ? FDoc.GetItem(FSel.Caret.ItemNo)->ParaNo : 0;
        SetCurTextStyleNo(newStyleOf(TypingStyleNo(), paraNo, false));
        return;
    }
    const TRVStyle* style = FDoc.GetRVStyle();
    if (!style) return;
    // Opened before the split, so that the cuts, the style changes, the marker changes and the
    // joins belong to one step.
    TStep step(*this, TRVUndoType::rvutStyleNo);
    int first = 0, last = -1;
    if (!SplitSelectionForStyles(first, last)) return;
    TConversionCache cache;
    // Without byPara, items of one text style share a single result whatever their paragraph, and
    // newStyleOf sees just the paraNo of the first such item.
    auto convert = [&](int s, int paraNo) {
        return cache.Get(s, byPara ? paraNo : -1, [&](int from) { return newStyleOf(from, paraNo, true); });
    };
    // Measured before any style changes, since FollowMarkersToTextSize needs the old sizes to tell
    // which paragraphs took a new one.
    const std::vector<std::pair<int, int>> listSizes = ListParagraphTextSizes(first, last);
    bool readOnlyMet = false;
    for (int k = first; k <= last; ++k) {
        // A read-only paragraph does not stop the command: the others are still changed, and
        // Refuse is called once at the end.
        if (IsParaReadOnly(k)) {
            readOnlyMet = true;
            continue;
        }
        const TCustomRVItemInfo* item = FDoc.GetItem(k);
        if (item->IsText()) {
            const int old = FDoc.GetActualStyle(*item);
            // Tested before convert, so protected text neither triggers the callback nor causes a
            // new style to be added.
            if (const_cast<TRVStyle*>(style)->TextStyles().Items(old).Protection().Contains(
                    TRVProtectOption::rvprStyleProtect))
                continue;
            const int now = convert(old, item->ParaNo);
            // The count is read after convert because convert may have appended a style. With 5
            // styles (0 to 4) a newly added one is number 5, and it passes because the count is 6
            // by now.
            if (now != old && now >= 0 && now < style->TextStyles().Count()) {
                ChangeItemStyle(k, now);
                if (EditorOptions.Contains(TRVEditorOption::rvoClearTagOnStyleApp)) DoSetTag(k, TRVTag());
            }
        } else if (item->GetBoolValue(TRVItemBoolProperty::rvbpSwitchToAssStyleNo) &&
                   item->GetAssociatedTextStyleNo() >= 0) {
            // An item that is not text but carries a text style number is converted through that
            // number, by the same cache and the same range check.
            const int old = FDoc.GetActualStyle2(item->GetAssociatedTextStyleNo(), item->ParaNo);
            const int now = convert(old, item->ParaNo);
            if (now != old && now >= 0 && now < style->TextStyles().Count()) DoSetAssociatedStyle(k, now);
        }
    }
    // Must come before the joins: listSizes holds item indexes, which a join would shift. Markers
    // are replaced one for one, so first and last stay right for the loop below.
    FollowMarkersToTextSize(listSizes);
    // Starting at first - 1 and including last covers the outer boundaries, where the split may
    // have cut a text that now has one style again. Going downwards, a join shifts only items
    // already dealt with.
    for (int k = last; k >= std::max(0, first - 1); --k) JoinItems(k);
    if (readOnlyMet) Refuse();
}

void TRVEditor::ApplyStyleConversion(int userData) {
    ApplyTextStyleMapped([&](int styleNo, int, bool appliedToText) {
        // Starts as the old number, so text stays unchanged if there is no handler or the handler
        // leaves the value alone.
        int newStyleNo = styleNo;
        if (OnStyleConversion) OnStyleConversion(styleNo, userData, appliedToText, newStyleNo);
        return newStyleNo;
    });
}

void TRVEditor::ApplyTextStyleChange(const std::function<void(TFontInfo& style)>& change) {
    // The change does not see the paragraph, so one result per text style is enough.
    ApplyTextStyleChangeInPara([&](TFontInfo& s, int) { change(s); }, false);
}

void TRVEditor::ApplyTextStyleChangeInPara(const std::function<void(TFontInfo& style, int paraNo)>& change,
                                           bool byPara) {
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style) return;
    ApplyTextStyleMapped(
        [&](int styleNo, int paraNo, bool) {
            // Works on a copy because other text may use the same style number. An equal style in
            // the sheet is reused; otherwise the copy is appended, which leaves existing style
            // numbers valid.
            TFontInfos& fonts = style->TextStyles();
            TFontInfo copy;
            copy.Assign(fonts.Items(styleNo));
            change(copy, paraNo);
            int found = fonts.FindSuchStyle(styleNo, copy, RVAllFontInfoProperties);
            if (found < 0) {
                TFontInfo& added = fonts.Add();
                added.Assign(copy);
                added.SetStandard(false);
                found = fonts.Count() - 1;
            }
            return found;
        },
        byPara);
}

void TRVEditor::ApplyTextStyle(int styleNo) {
    // A constant mapping; for selected text the range check in ApplyTextStyleMapped ignores a
    // styleNo that is not in the sheet.
    ApplyTextStyleMapped([&](int, int, bool) { return styleNo; });
}

// The result tells whether templateNo was valid, not whether any text changed: the selection may
// still be read-only or protected.
bool TRVEditor::ApplyTextStyleTemplate(int templateNo) {
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style || templateNo < 0 || templateNo >= style->StyleTemplates().Count()) {
        Refuse();
        return false;
    }
    const TRVStyleTemplate& tmpl = style->StyleTemplates().Items(templateNo);
    TParaInfos& paras = style->ParaStyles();
    ApplyTextStyleChangeInPara([&](TFontInfo& s, int paraNo) {
        // The paragraph style is passed along because the text result may depend on it; a number
        // outside the sheet becomes null.
        tmpl.ApplyToTextStyle(s, paraNo >= 0 && paraNo < paras.Count() ? &paras.Items(paraNo) : nullptr, true);
    });
    return true;
}

bool TRVEditor::ApplyParaStyleTemplate(int templateNo) {
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style || templateNo < 0 || templateNo >= style->StyleTemplates().Count()) {
        Refuse();
        return false;
    }
    const TRVStyleTemplate& tmpl = style->StyleTemplates().Items(templateNo);
    // Goes through ApplyParaStyleChange, so an equal paragraph style is reused before a new one is
    // added.
    ApplyParaStyleChange([&](TParaInfo& s) { tmpl.ApplyToParaStyle(s, true); });
    return true;
}

// Paragraph styles ------------------------------------------------------------------------------------------------

void TRVEditor::SelectedParagraphs(std::vector<int>& starts) const {
    // Fills starts with the index of the first item of each selected paragraph, in ascending
    // order. An empty selection gives the caret's paragraph. Callers that insert or delete items
    // rely on this order and walk the list backwards.
    starts.clear();
    if (FDoc.ItemCount() == 0 || FSel.Caret.ItemNo < 0) return;
    TRVPosition a, b;
    FSel.Ordered(a, b);
    int lastItem = b.ItemNo;
    // A selection that ends right at the beginning of a paragraph does not include it. From item 2
    // to the front of item 5, where item 5 starts a paragraph, lastItem is 4.
    if (!FSel.Empty() && b.ItemNo > a.ItemNo && b.Offs == FDoc.GetOffsBeforeItem(b.ItemNo) && StartsPara(b.ItemNo))
        lastItem = b.ItemNo - 1;
    for (int ps = ParaStart(a.ItemNo); ps <= lastItem; ps = ParaEnd(ps) + 1) starts.push_back(ps);
}

// The common path of the paragraph commands. If listParagraph is given, it handles paragraphs that
// begin with a marker in place of newParaOf; without it they are restyled like the rest. It must
// not change the number of items, because starts is walked forwards with indexes taken beforehand.
void TRVEditor::ApplyParaStyleMapped(const std::function<int(int paraNo)>& newParaOf,
                                     const std::function<void(int paraStart)>& listParagraph) {
    if (!CanChange()) {
        Refuse();
        return;
    }
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style) return;
    TStep step(*this, TRVUndoType::rvutPara);
    std::vector<int> starts;
    SelectedParagraphs(starts);
    TConversionCache cache;
    bool readOnlyMet = false;
    for (int ps : starts) {
        // Full-width items are passed over silently; unlike read-only paragraphs they do not lead
        // to Refuse.
        if (IsFullWidth(ps)) continue;
        if (IsParaReadOnly(ps)) {
            readOnlyMet = true;
            continue;
        }
        if (listParagraph && IsMarker(ps)) {
            listParagraph(ps);
            continue;
        }
        const int old = FDoc.GetItem(ps)->ParaNo;
        if (style->ParaStyles().Items(old).Options().Contains(TRVParaOption::rvpaoStyleProtect)) continue;
        // The result depends on the old number alone, so newParaOf runs once for each style met,
        // however many paragraphs use it.
        const int now = cache.Get(old, -1, newParaOf);
        if (now != old && now >= 0 && now < style->ParaStyles().Count()) UnifyParaNo(ps, now);
    }
    if (readOnlyMet) Refuse();
}

void TRVEditor::ApplyParaStyle(int paraNo) {
    ApplyParaStyleMapped([&](int) { return paraNo; });
}

void TRVEditor::ApplyParaStyleConversion(int userData) {
    ApplyParaStyleMapped([&](int paraNo) {
        // As with text, the number is unchanged unless the handler sets another.
        int newParaNo = paraNo;
        if (OnParaStyleConversion) OnParaStyleConversion(paraNo, userData, true, newParaNo);
        return newParaNo;
    });
}

void TRVEditor::ApplyParaStyleChange(const std::function<void(TParaInfo& style)>& change) {
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style) return;
    ApplyParaStyleMapped([&](int paraNo) { return ChangedParaStyle(*style, paraNo, change); });
}

// Returns the number of a style equal to paraNo with change applied, appending one if the sheet
// has none. If change alters nothing, the search can find an equal style and nothing is added.
// paraNo must be a valid index.
int TRVEditor::ChangedParaStyle(TRVStyle& style, int paraNo, const std::function<void(TParaInfo& style)>& change) {
    TParaInfos& paras = style.ParaStyles();
    TParaInfo copy;
    copy.Assign(paras.Items(paraNo));
    change(copy);
    int found = paras.FindSuchStyle(paraNo, copy, RVAllParaInfoProperties);
    if (found < 0) {
        TParaInfo& added = paras.Add();
        added.Assign(copy);
        added.SetStandard(false);
        found = paras.Count() - 1;
    }
    return found;
}

// Lists --------------------------------------------------------------------------------------------------------------

void TRVEditor::SetMarker(int paraStart, int listNo, int level, int startFrom, bool reset) {
    // Gives the paragraph a marker, replacing the one it has or inserting a new one. A replacement
    // leaves item indexes as they were; an insertion moves every item from paraStart on by one, so
    // callers that may insert go from the last paragraph to the first.
    auto marker = std::make_unique<TRVMarkerItemInfo>(&FDoc, listNo, level, startFrom, reset);
    const TCustomRVItemInfo* first = FDoc.GetItem(paraStart);
    // The paragraph number and line flags are copied now because the old first item may be deleted
    // below.
    marker->ParaNo = first->ParaNo;
    marker->ItemOptions = (marker->ItemOptions - kLineFlags) | (first->ItemOptions & kLineFlags);
    if (IsMarker(paraStart)) {
        DoDeleteItems(paraStart, 1);
        DoInsertItem(paraStart, std::move(marker));
        return;
    }
    DoInsertItem(paraStart, std::move(marker));
    // The former first item now continues the line that the marker begins, so its own line-start
    // flags give way to rvioSameAsPrev.
    SetLineFlags(paraStart + 1, TRVItemOptions{TRVItemOption::rvioSameAsPrev});
    // Selection ends follow their items: with paraStart 3, an end in item 3 goes to item 4, and
    // one in item 2 stays.
    for (TRVPosition* p : {&FSel.Anchor, &FSel.Caret})
        if (p->ItemNo >= paraStart) ++p->ItemNo;
}

// Marker sizes -------------------------------------------------------------------------------------------------
//
// A list made from text takes the text's size for its markers (RVListMarkerFont); a later change of the
// size of a list paragraph's text (its first text item, the one the marker was sized by) takes the
// marker along, in the same undo step: the marker goes to a list style equal to its own but for the
// font size of its level. Numbering counts the markers of one list style, so a numbered list moves as a
// whole: its markers follow only when every marker of a level ends up wanting the same size (then the
// whole list moves to one new style, its numbers kept), and never into a style that other numbered
// markers use. Bullets follow paragraph by paragraph.

std::vector<std::pair<int, int>> TRVEditor::ListParagraphTextSizes(int first, int last) const {
    // Returns pairs of marker index and text size for list paragraphs touching the range, in
    // ascending order. The size is -1 if the paragraph has no text. A partly selected paragraph is
    // still measured by its first text item, even if that lies outside the range.
    std::vector<std::pair<int, int>> sizes;
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style || first > last) return sizes;
    for (int ps = ParaStart(first); ps <= last; ps = ParaEnd(ps) + 1) {
        if (!IsMarker(ps)) continue;
        int size = -1;
        for (int k = ps + 1; k <= ParaEnd(ps); ++k)
            if (const TCustomRVItemInfo* item = FDoc.GetItem(k); item->IsText()) {
                size = style->TextStyles().Items(FDoc.GetActualStyle(*item)).Size();
                break;
            }
        sizes.emplace_back(ps, size);
    }
    return sizes;
}

namespace {

// The size (points) a text marker of level is shown in.
int MarkerSize(const TRVListLevel& level) {
    // A level without a font object has the size of a default TRVMarkerFont.
    return level.HasFontObject() ? level.Font().Size() : TRVMarkerFont().Size();
}

} // namespace

void TRVEditor::FollowMarkersToTextSize(const std::vector<std::pair<int, int>>& before) {
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style) return;
    TRVListInfos& lists = style->ListStyles();
    // Measures the same paragraphs again, from the first recorded marker to the last. An empty
    // list gives the range 0 to -1, which yields nothing.
    const std::vector<std::pair<int, int>> after = ListParagraphTextSizes(
        before.empty() ? 0 : before.front().first, before.empty() ? -1 : before.back().first);
    // The markers whose paragraph's text took another size, by list style: marker index, new size.
    std::map<int, std::map<int, int>> wanted;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        const auto [ps, oldSize] = before[i];
        const int newSize = after[i].second;
        // Only a real change of the text size moves a marker. Text restyled without a new size,
        // say made bold, leaves a marker of a different size alone.
        if (after[i].first != ps || newSize < 0 || newSize == oldSize || IsParaReadOnly(ps)) continue;
        const auto* m = static_cast<const TRVMarkerItemInfo*>(FDoc.GetItem(ps));
        const TRVListLevel* level = m->GetLevelInfo(style);
        if (level && level->UsesFont() && MarkerSize(*level) != newSize) wanted[m->ListNo][ps] = newSize;
    }
    const TRVMarkerList* markerList = FDoc.GetMarkers(false);
    auto usesOf = [&](int listNo) {
        int n = 0;
        for (int i = 0; markerList && i < markerList->Count(); ++i) n += markerList->Marker(i)->ListNo == listNo;
        return n;
    };
    // An equal list style of the sheet (one that no other numbered markers count in), else a new one.
    auto styleWithSizes = [&](int listNo, const std::map<int, int>& levelSizes) {
        TRVListInfo copy;
        copy.Assign(lists.Items(listNo));
        for (const auto& [lev, size] : levelSizes)
            if (lev < copy.Levels().Count()) copy.Levels().Items(lev).Font().SetSize(size);
        const bool numbered = copy.HasNumbering();
        // For a numbered list a style already counted by other markers is passed over, since
        // sharing it would merge two numberings. Finding listNo itself means that no move is
        // needed.
        for (int i = 0; i < lists.Count(); ++i)
            if (lists.Items(i).IsSimpleEqual(copy, false, true) && (!numbered || i == listNo || usesOf(i) == 0))
                return i;
        TRVListInfo& added = lists.Add();
        added.Assign(copy);
        added.SetStandard(false);
        return lists.Count() - 1;
    };
    auto levelOf = [&](const TRVMarkerItemInfo& m) {
        const int count = lists.Items(m.ListNo).Levels().Count();
        // A marker's level may lie beyond the levels of its list: level 5 in a list of 3 counts as
        // index 2.
        return std::clamp(m.Level, 0, std::max(0, count - 1));
    };
    for (const auto& [listNo, moved] : wanted) {
        if (listNo < 0 || listNo >= lists.Count()) continue;
        // Every marker of the list in this document, with the size it is to have.
        std::vector<int> all;
        std::map<int, std::set<int>> sizesByLevel;
        for (int i = 0; i < FDoc.ItemCount(); ++i) {
            if (!IsMarker(i)) continue;
            const auto* m = static_cast<const TRVMarkerItemInfo*>(FDoc.GetItem(i));
            if (m->ListNo != listNo) continue;
            all.push_back(i);
            const auto it = moved.find(i);
            const TRVListLevel* level = m->GetLevelInfo(style);
            // Markers that do not move count with their present size. If two of three level 0
            // markers go from 10 to 14, the set is {10, 14} and the level disagrees; if all three
            // go, it is {14}.
            if (level) sizesByLevel[levelOf(*m)].insert(it != moved.end() ? it->second : MarkerSize(*level));
        }
        // If the marker list counts more markers of this style than were found among these items,
        // the list cannot be moved as a whole from here.
        const bool agree = usesOf(listNo) == static_cast<int>(all.size()) &&
                           std::all_of(sizesByLevel.begin(), sizesByLevel.end(), [](const auto& l) { return l.second.size() == 1; });
        if (agree) {
            std::map<int, int> levelSizes;
            for (const auto& [lev, sizes] : sizesByLevel) levelSizes[lev] = *sizes.begin();
            const int target = styleWithSizes(listNo, levelSizes);
            if (target == listNo) continue;
            // Each marker is replaced in place, so the indexes in all stay valid. Level, StartFrom
            // and Reset are carried over to keep the numbers.
            for (int i : all) {
                const auto* m = static_cast<const TRVMarkerItemInfo*>(FDoc.GetItem(i));
                SetMarker(i, target, m->Level, m->StartFrom, m->Reset);
            }
        } else if (!lists.Items(listNo).HasNumbering()) {
            // With no numbering to keep together, just the markers whose text changed move, each
            // to a style that differs in the size of its own level.
            for (const auto& [i, size] : moved) {
                const auto* m = static_cast<const TRVMarkerItemInfo*>(FDoc.GetItem(i));
                const int target = styleWithSizes(listNo, {{levelOf(*m), size}});
                if (target != listNo) SetMarker(i, target, m->Level, m->StartFrom, m->Reset);
            }
        }
    }
}

void TRVEditor::RemoveMarkerAt(int paraStart) {
    if (!IsMarker(paraStart)) return;
    // Saved before the deletion so that the next item can take over the start of the paragraph;
    // otherwise it would keep rvioSameAsPrev and run on from the previous line.
    const TRVItemOptions flags = FDoc.GetItem(paraStart)->ItemOptions;
    DoDeleteItems(paraStart, 1);
    if (paraStart < FDoc.ItemCount()) SetLineFlags(paraStart, flags);
    // An end that was on the marker keeps its index, which now names the item after it, so both
    // ends are normalized afterwards.
    for (TRVPosition* p : {&FSel.Anchor, &FSel.Caret})
        if (p->ItemNo > paraStart) --p->ItemNo;
    FSel.Anchor = NormalizeCaret(FSel.Anchor);
    FSel.Caret = NormalizeCaret(FSel.Caret);
}

void TRVEditor::ApplyListStyle(int listNo, int level, int startFrom, bool useStartFrom) {
    if (!CanChange()) {
        Refuse();
        return;
    }
    TStep step(*this, TRVUndoType::rvutList);
    // A marker needs a paragraph to stand in, so an empty document first gets an empty text item
    // with the caret in it.
    if (FDoc.ItemCount() == 0) {
        int styleNo = FCurTextStyleNo;
        DoInsertItem(0, NewTextItem(styleNo, FCurParaStyleNo, u"", {}));
        FSel.Anchor = FSel.Caret = {0, 1};
    }
    std::vector<int> starts;
    SelectedParagraphs(starts);
    bool readOnlyMet = false;
    // Backwards, because a new marker shifts later items. With starts 2 and 5, handling 2 first
    // would push the second paragraph to 6.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const int ps = *it;
        if (IsFullWidth(ps)) continue;
        if (IsParaReadOnly(ps)) {
            readOnlyMet = true;
            continue;
        }
        // Only the first paragraph restarts the count; the others continue from it.
        SetMarker(ps, listNo, level, startFrom, useStartFrom && ps == starts.front());
    }
    if (readOnlyMet) Refuse();
}

void TRVEditor::RemoveLists() {
    if (!CanChange()) {
        Refuse();
        return;
    }
    TStep step(*this, TRVUndoType::rvutList);
    std::vector<int> starts;
    SelectedParagraphs(starts);
    // Backwards again, since each removal moves later items down by one.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        if (IsMarker(*it) && !IsParaReadOnly(*it)) RemoveMarkerAt(*it);
}

void TRVEditor::ChangeListLevels(int delta) {
    if (!CanChange()) {
        Refuse();
        return;
    }
    TStep step(*this, TRVUndoType::rvutList);
    std::vector<int> starts;
    SelectedParagraphs(starts);
    const TRVStyle* style = FDoc.GetRVStyle();
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const int ps = *it;
        if (!IsMarker(ps) || IsParaReadOnly(ps)) continue;
        const auto* m = static_cast<const TRVMarkerItemInfo*>(FDoc.GetItem(ps));
        // An unknown list counts as having one level, so its markers can only go to level 0.
        // Unlike ChangeIndents, this command adds no levels: in a list of 3, level 2 with delta 1
        // is clamped back to 2.
        int levels = 1;
        if (style && m->ListNo >= 0 && m->ListNo < style->ListStyles().Count())
            levels = std::max(1, style->ListStyles().Items(m->ListNo).Levels().Count());
        const int level = std::clamp(m->Level + delta, 0, levels - 1);
        if (level != m->Level) SetMarker(ps, m->ListNo, level, m->StartFrom, m->Reset);
    }
}

namespace {

// Gives list style listNo a level at index level (up to kMaxListLevels) when it lacks one: each new level
// repeats the last one a step further in (the step between the last two levels' left indents, else 24
// pixels); a numbered level shows its own counter. False when the list cannot have that level.
constexpr int kMaxListLevels = 9;

bool EnsureListLevel(TRVStyle& style, int listNo, int level) {
    if (listNo < 0 || listNo >= style.ListStyles().Count() || level < 0 || level >= kMaxListLevels) return false;
    TRVListLevelCollection& levels = style.ListStyles().Items(listNo).Levels();
    if (levels.Count() == 0) return false;
    while (levels.Count() <= level) {
        const int n = levels.Count();
        const TRVListLevel& last = levels.Items(n - 1);
        // Left indents of 24 and 60 give a step of 36, so the next level is at 96. The step is
        // worked out before Add, and the last level is fetched again afterwards, so no reference
        // has to outlive a growing collection.
        int step = n >= 2 ? last.LeftIndent() - levels.Items(n - 2).LeftIndent() : 0;
        if (step <= 0) step = 24;
        TRVListLevel& added = levels.Add();
        added.Assign(levels.Items(n - 1));
        added.SetLeftIndent(added.LeftIndent() + step);
        added.SetMarkerIndent(added.MarkerIndent() + step);
        // n is the zero-based index of the new level: the second level gets "%1:s.".
        if (added.HasNumbering()) added.SetFormatString(u"%" + Utf8ToUtf16(std::to_string(n)) + u":s.");
    }
    return true;
}

} // namespace

// Plain paragraphs move by delta pixels, kept between 0 and maxIndent. For list paragraphs only
// the sign of delta counts.
void TRVEditor::ChangeIndents(int delta, int maxIndent) {
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style || delta == 0) return;
    // A list paragraph takes its indents from its level: it goes one level in or out.
    auto relevel = [&](int ps) {
        const auto* m = static_cast<const TRVMarkerItemInfo*>(FDoc.GetItem(ps));
        const int level = std::max(0, m->Level + (delta > 0 ? 1 : -1));
        // At level 0 an outward move changes nothing, and at index 8 an inward one is turned down
        // by EnsureListLevel. SetMarker replaces the existing marker here, so the paragraph
        // indexes held by ApplyParaStyleMapped stay valid.
        if (level != m->Level && EnsureListLevel(*style, m->ListNo, level))
            SetMarker(ps, m->ListNo, level, m->StartFrom, m->Reset);
    };
    ApplyParaStyleMapped(
        [&](int paraNo) {
            return ChangedParaStyle(*style, paraNo, [&](TParaInfo& p) {
                // With maxIndent 100, an indent of 90 plus 24 becomes 100, and 10 minus 24 becomes
                // 0. The inner max keeps the upper bound from falling below the lower one, which
                // std::clamp requires.
                p.SetLeftIndent(std::clamp(p.LeftIndent() + delta, 0, std::max(0, maxIndent)));
            });
        },
        relevel);
}

bool TRVEditor::GetCurrentListInfo(int& listNo, int& level) const {
    // With no item at the caret, listNo and level are left untouched, so callers should read them
    // only after a true result.
    if (FSel.Caret.ItemNo < 0 || FSel.Caret.ItemNo >= FDoc.ItemCount()) return false;
    int startFrom = 0;
    bool reset = false;
    return FDoc.GetListMarkerInfo(FSel.Caret.ItemNo, listNo, level, startFrom, reset) >= 0;
}

} // namespace brimlow
