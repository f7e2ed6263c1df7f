#include "richtext/controls/core/RVFormatter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>

#include "platform/core/Bidi.h"
#include "richtext/controls/core/layout/RVTableLayout.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNonTextItem.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

constexpr char16_t kObjectUnit = u'\uFFFC';
constexpr char16_t kTabUnit = u'\t';
constexpr double kEpsilon = 1e-6;

bool IsHangingSpace(char16_t ch) { return ch == u' ' || ch == u'\u3000'; }

std::atomic<uint64_t> gNextFormatterId{1};

// The floats that reach below paragraph p, relative to the top of the next one.
std::vector<TRVFloatBox> FloatsBelow(const TRVFormattedParagraph& p) {
    std::vector<TRVFloatBox> out = p.FloatsOut;
    for (TRVFloatBox& f : out) {
        f.Top -= p.Height;
        f.Bottom -= p.Height;
    }
    return out;
}

// A sub-document's formatter, kept with the sub-document.
class TRVSubLayout : public TRVLayoutState {
public:
    TRVSubLayout(TCustomRVFormattedData& doc, TRVFormatter& root) : Formatter(doc, root) {}
    TRVFormatter Formatter;
};

// The jumps of doc's own items.
int OwnJumpCount(const TCustomRVData& doc) {
    const TRVStyle* style = doc.GetRVStyle();
    int n = 0;
    for (int i = 0; i < doc.ItemCount(); ++i)
        if (doc.GetItem(i)->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, style)) ++n;
    return n;
}

// Numbers the jumps of the cells of doc's tables from next on; answers the next free number.
int NumberTableJumps(const TCustomRVData& doc, int next) {
    for (int i = 0; i < doc.ItemCount(); ++i) {
        if (doc.GetItem(i)->StyleNo != rvsnTable) continue;
        auto* table = dynamic_cast<TRVTableItemInfo*>(doc.GetItem(i));
        if (!table) continue;
        for (int r = 0; r < table->RowCount(); ++r)
            for (int c = 0; c < table->ColCount(); ++c) {
                TRVTableCellData* cell = table->GetCells(r, c);
                if (!cell) continue;
                cell->SetFirstJumpNo(next);
                next = NumberTableJumps(*cell, next + OwnJumpCount(*cell));
            }
    }
    return next;
}

} // namespace

// One item of the paragraph being laid out, as units of its text.
struct TRVFormatter::TRun {
    enum Kind : uint8_t { Text, EmptyText, Inline, Tab, Float };
    int ItemNo = 0;
    int UnitStart = 0;
    int UnitCount = 0;
    Kind What = Text;
    int StyleNo = 0;
    bool NewLine = false; // starts a line of its own (a line break inside the paragraph)
    // Inline items: their size and vertical placement.
    double Width = 0, Height = 0, Desc = 0;
    TRVVAlign VAlign = TRVVAlign::rvvaBaseline;
    double VShift = 0;
};

TRVFormatter::TRVFormatter(TCustomRVFormattedData& doc, IRVTextMeasurer& measurer)
    : FDoc(doc), FMeasurer(measurer), FRoot(this), FId(gNextFormatterId++), FCanvas(measurer) {}

TRVFormatter::TRVFormatter(TCustomRVFormattedData& doc, TRVFormatter& root)
    : FDoc(doc), FMeasurer(root.FMeasurer), FRoot(&root), FId(root.FId), FCanvas(root.FMeasurer) {}

TRVFormatter& TRVFormatter::SubFormatter(TCustomRVFormattedData& doc) {
    TRVFormatter& root = *FRoot;
    auto* state = dynamic_cast<TRVSubLayout*>(doc.LayoutState.get());
    // A state left by another (perhaps freed) formatter is replaced.
    if (!state || state->Formatter.FRoot != &root || state->Formatter.FId != root.FId) {
        auto fresh = std::make_unique<TRVSubLayout>(doc, root);
        state = fresh.get();
        doc.LayoutState = std::move(fresh);
    }
    return state->Formatter;
}

bool TRVFormatter::CoversDocument() const {
    const std::vector<TRVFormattedParagraph>& ps = FDoc.Paragraphs;
    if (ps.empty()) return FDoc.ItemCount() == 0;
    return ps.back().LastItemNo == FDoc.ItemCount() - 1;
}

bool TRVFormatter::NeedsFormat(double width) const {
    return !IsFormatted() || FRequestedWidth != width || Stale() || FLayoutDirty || !CoversDocument();
}

void TRVFormatter::SubDocumentChanged(TCustomRVFormattedData& doc) {
    TCustomRVData* d = &doc;
    for (int depth = 0; d != &FDoc && depth < 1000; ++depth) {
        auto* cell = dynamic_cast<TRVTableCellData*>(d);
        TRVTableItemInfo* table = cell ? cell->GetTable() : nullptr;
        auto* parent = table ? dynamic_cast<TCustomRVFormattedData*>(cell->GetParentData()) : nullptr;
        const int itemNo = table ? table->GetMyItemNo() : -1;
        if (!parent || itemNo < 0) return;
        TRVFormatter& f = parent == &FDoc ? *this : SubFormatter(*parent);
        f.ItemsChanged(itemNo, itemNo, itemNo);
        if (parent != &FDoc) f.Update();
        d = parent;
    }
}

void TRVFormatter::ContentChanged() {
    FWidthsValid = false;
    FLayoutDirty = true;
}

void TRVFormatter::ContentWidths(double& minWidth, double& prefWidth) {
    if (!FWidthsValid || FWidthsGeneration != FRoot->FRootGeneration) {
        std::vector<TRVFormattedParagraph> ps;
        BuildParagraphs(0, FDoc.ItemCount() - 1, ps);
        double mn = FDoc.GetLeftMargin() + FDoc.GetRightMargin(), pf = mn;
        for (TRVFormattedParagraph& p : ps) MeasureParagraph(p, mn, pf);
        FMinWidth = mn;
        FPrefWidth = std::max(mn, pf);
        FWidthsValid = true;
        FWidthsGeneration = FRoot->FRootGeneration;
    }
    minWidth = FMinWidth;
    prefWidth = FPrefWidth;
}

void TRVFormatter::MeasureParagraph(TRVFormattedParagraph& p, double& minWidth, double& prefWidth) {
    TCustomRVItemInfo* first = FDoc.GetItem(p.FirstItemNo);
    if (first->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
        auto* table = first->StyleNo == rvsnTable ? dynamic_cast<TRVTableItemInfo*>(first) : nullptr;
        if (!table) return; // breaks and other full-line items take any width
        int mn = 0, pf = 0;
        RVTableWidths(*this, *table, mn, pf);
        double indents = FDoc.GetLeftMargin() + FDoc.GetRightMargin();
        if (TRVStyle* style = FDoc.GetRVStyle()) {
            const TParaInfo& para = style->ParaStyles().Items(first->ParaNo);
            indents += std::max(0, para.LeftIndent()) + std::max(0, para.RightIndent());
        }
        minWidth = std::max(minWidth, mn + indents);
        prefWidth = std::max(prefWidth, pf + indents);
        return;
    }
    FMeasureMin = &minWidth;
    FMeasurePref = &prefWidth;
    try {
        LayoutParagraph(p);
    } catch (...) {
        FMeasureMin = FMeasurePref = nullptr;
        throw;
    }
    FMeasureMin = FMeasurePref = nullptr;
}

TRVFormatter::~TRVFormatter() = default;

const TRVFormatter::TTextStyleInfo& TRVFormatter::TextStyle(int styleNo) {
    if (FRoot != this) return FRoot->TextStyle(styleNo);
    static const TTextStyleInfo none;
    TRVStyle* style = FDoc.GetRVStyle();
    if (!style) return none;
    const size_t key = styleNo >= 0 && styleNo < style->TextStyles().Count() ? static_cast<size_t>(styleNo) + 1 : 0;
    if (key >= FStyles.size()) FStyles.resize(key + 1);
    if (!FStyles[key]) {
        auto info = std::make_unique<TTextStyleInfo>();
        const TFontInfo& f = style->TextStyles().Items(styleNo);
        const TRVBiDiMode bidi = FDoc.GetBiDiMode();
        // Full size first: sub- and superscript move by a share of it.
        style->ApplyStyle(FCanvas, styleNo, bidi, true, nullptr, true, true);
        const TRVFontMetrics full = FMeasurer.Metrics(FCanvas.Font);
        style->ApplyStyle(FCanvas, styleNo, bidi, true, nullptr, false, true);
        info->Font = FCanvas.Font;
        info->CharExtra = FCanvas.CharExtra;
        info->Metrics = FMeasurer.Metrics(info->Font);
        info->Raise = f.VShift() / 100.0 * (full.Ascent + full.Descent);
        if (f.SubSuperScriptType() == TRVSubSuperScriptType::rvsssSuperScript) info->Raise += full.Ascent / 3;
        if (f.SubSuperScriptType() == TRVSubSuperScriptType::rvsssSubscript) info->Raise -= full.Descent;
        info->Hidden = f.Options().Contains(TRVTextOption::rvteoHidden);
        FStyles[key] = std::move(info);
    }
    return *FStyles[key];
}

// Paragraph map -------------------------------------------------------------------------------------------

void TRVFormatter::BuildParagraphs(int firstItemNo, int lastItemNo, std::vector<TRVFormattedParagraph>& out) const {
    for (int i = firstItemNo; i <= lastItemNo; ++i) {
        if (out.empty() || out.back().FirstItemNo < firstItemNo || FDoc.IsParaStart(i) ||
            FDoc.GetItem(i)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth) ||
            FDoc.GetItem(out.back().LastItemNo)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
            TRVFormattedParagraph p;
            p.FirstItemNo = p.LastItemNo = i;
            p.FirstDrawItemNo = -1; // not placed yet
            out.push_back(std::move(p));
        } else {
            out.back().LastItemNo = i;
        }
    }
}

void TRVFormatter::Format(double width) {
    if (FRoot == this) {
        // Everything is measured again: the document may have changed in any way.
        ++FRootGeneration;
        FStyles.clear();
    }
    FRequestedWidth = width;
    if (FRoot == this && AtMinWidth) {
        FWidthsValid = false;
        double minWidth = 0, prefWidth = 0;
        ContentWidths(minWidth, prefWidth);
        width = std::max(width, std::ceil(minWidth - kEpsilon));
    }
    FGeneration = FRoot->FRootGeneration;
    FLayoutDirty = false;
    FWidth = std::max(1.0, width);
    FErasedJumps = 0;
    FStale.clear();
    FStaleLeft = 0;
    FDoc.Paragraphs.clear();
    BuildParagraphs(0, FDoc.ItemCount() - 1, FDoc.Paragraphs);
    FDoc.FormattedWidth = FWidth;
    if (!FDoc.Paragraphs.empty()) SetBorderFlags(0, FDoc.Paragraphs.size() - 1);
    std::vector<TRVFloatBox> incoming;
    for (TRVFormattedParagraph& p : FDoc.Paragraphs) {
        p.FloatsIn = std::move(incoming);
        LayoutParagraph(p);
        incoming = FloatsBelow(p);
    }
    PlaceParagraphs(0);
    AssignJumpIDs();
    NumberCellJumps();
}

void TRVFormatter::ItemsChanged(int firstItemNo, int oldLastItemNo, int newLastItemNo) {
    FWidthsValid = false;
    if (!IsFormatted()) return;
    std::vector<TRVFormattedParagraph>& ps = FDoc.Paragraphs;
    const int delta = newLastItemNo - oldLastItemNo;
    // The paragraphs that held the old range.
    auto first = std::upper_bound(ps.begin(), ps.end(), firstItemNo,
                                  [](int n, const TRVFormattedParagraph& p) { return n < p.FirstItemNo; });
    if (first != ps.begin()) --first;
    // An item that started a paragraph may start one no more: the paragraph before takes it in.
    if (first != ps.begin() && first != ps.end() && first->FirstItemNo == firstItemNo) --first;
    auto last = std::upper_bound(first, ps.end(), std::max(oldLastItemNo, firstItemNo),
                                 [](int n, const TRVFormattedParagraph& p) { return n < p.FirstItemNo; });
    // The next paragraph may now continue an item of the range: take it along.
    if (last != ps.end()) ++last;
    const int rebuildFrom = first == ps.end() ? std::max(0, firstItemNo) : std::min(first->FirstItemNo, firstItemNo);
    int rebuildTo = last == ps.end() ? FDoc.ItemCount() - 1 : (last - 1)->LastItemNo + delta;
    rebuildTo = std::min(rebuildTo, FDoc.ItemCount() - 1);
    const size_t at = static_cast<size_t>(first - ps.begin());
    for (auto it = first; it != last; ++it)
        if (it->FirstDrawItemNo >= 0) FErasedJumps += it->JumpCount;
    const bool settling = Settling();
    if (settling) {
        const auto staleFirst = FStale.begin() + static_cast<std::ptrdiff_t>(at);
        const auto staleLast = staleFirst + (last - first);
        FStaleLeft -= static_cast<size_t>(std::count(staleFirst, staleLast, uint8_t{1}));
        FStale.erase(staleFirst, staleLast);
    }
    ps.erase(first, last);
    if (delta != 0)
        for (size_t i = at; i < ps.size(); ++i) {
            ps[i].FirstItemNo += delta;
            ps[i].LastItemNo += delta;
            for (TRVDrawLineInfo& d : ps[i].DrawItems) d.ItemNo += delta;
        }
    std::vector<TRVFormattedParagraph> fresh;
    if (rebuildFrom <= rebuildTo) BuildParagraphs(rebuildFrom, rebuildTo, fresh);
    ps.insert(ps.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(fresh.begin()),
              std::make_move_iterator(fresh.end()));
    if (settling && FStaleLeft > 0) {
        // The rebuilt paragraphs are laid out by Update for the current width.
        FStale.insert(FStale.begin() + static_cast<std::ptrdiff_t>(at), fresh.size(), uint8_t{0});
    } else {
        FStale.clear();
        FStaleLeft = 0;
    }
}

// Settling a new width ------------------------------------------------------------------------------------

void TRVFormatter::Reflow(double width, double top, double height) {
    // A document laid out at its minimal width is laid out whole: its width depends on every paragraph;
    // so is one with floating items, whose paragraphs take the floats of those above them.
    const bool floats = std::any_of(FDoc.Paragraphs.begin(), FDoc.Paragraphs.end(),
                                    [](const TRVFormattedParagraph& p) { return !p.FloatsOut.empty(); });
    if (FRoot != this || !IsFormatted() || FLayoutDirty || Stale() || AtMinWidth || floats) {
        Format(width);
        return;
    }
    // Edits not laid out yet are laid out first, so that every paragraph holds lines of some width.
    Update();
    FRequestedWidth = width;
    FWidth = std::max(1.0, width);
    FDoc.FormattedWidth = FWidth;
    std::vector<TRVFormattedParagraph>& ps = FDoc.Paragraphs;
    FStale.assign(ps.size(), 1);
    FStaleLeft = ps.size();
    if (ps.empty()) {
        PlaceParagraphs(0);
        return;
    }
    // The paragraphs above keep their heights, so the first one shown stays where it was (unless a
    // border group reaches down into the view from above).
    LayOutArea(top, top + height);
    FSettleFrom = FSettleNext = static_cast<size_t>(std::max(0, FDoc.FindParagraphAtY(top + height)));
    FSettleDown = true;
}

void TRVFormatter::LayOutStale(size_t i) {
    TRVFormattedParagraph& p = FDoc.Paragraphs[i];
    LayoutParagraph(p);
    p.Valid = false; // its items learn their new first display items when it is placed
    MarkLaidOut(i);
}

void TRVFormatter::MarkLaidOut(size_t i) {
    if (!IsStale(i)) return;
    FStale[i] = 0;
    if (--FStaleLeft == 0) FStale.clear();
}

size_t TRVFormatter::NextStale() {
    const size_t n = FStale.size();
    for (; FSettleDown && FSettleNext < n; ++FSettleNext)
        if (FStale[FSettleNext]) return FSettleNext;
    if (FSettleDown) {
        FSettleDown = false;
        FSettleNext = std::min(FSettleFrom, n);
    }
    while (FSettleNext > 0)
        if (FStale[--FSettleNext]) return FSettleNext;
    // Edits moved paragraphs past the cursor: the rest in order.
    for (size_t i = 0; i < n; ++i)
        if (FStale[i]) return i;
    return n;
}

bool TRVFormatter::SettleSome(double budgetMs) {
    if (!Settling()) return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    size_t firstChanged = SIZE_MAX;
    do {
        const size_t i = NextStale();
        if (i >= FDoc.Paragraphs.size()) { // cannot happen while the count is right
            FStale.clear();
            FStaleLeft = 0;
            break;
        }
        LayOutStale(i);
        firstChanged = std::min(firstChanged, i);
    } while (Settling() && std::chrono::duration<double, std::milli>(Clock::now() - start).count() < budgetMs);
    if (firstChanged != SIZE_MAX) PlaceParagraphs(static_cast<int>(firstChanged));
    return !Settling();
}

void TRVFormatter::Settle() {
    if (!Settling()) return;
    size_t firstChanged = SIZE_MAX;
    for (size_t i = 0; Settling() && i < FStale.size(); ++i)
        if (FStale[i]) {
            LayOutStale(i);
            firstChanged = std::min(firstChanged, i);
        }
    FStale.clear();
    FStaleLeft = 0;
    if (firstChanged != SIZE_MAX) PlaceParagraphs(static_cast<int>(firstChanged));
}

bool TRVFormatter::LayOutArea(double top, double bottom) {
    if (!Settling()) return false;
    std::vector<TRVFormattedParagraph>& ps = FDoc.Paragraphs;
    int at = FDoc.FindParagraphAtY(top);
    if (at < 0) return false;
    size_t from = static_cast<size_t>(at);
    // A border group that reaches into the area is drawn around all of its paragraphs.
    while (from > 0 && ps[from].BorderFromPrevious) --from;
    size_t firstChanged = SIZE_MAX;
    for (size_t k = from; Settling() && k < static_cast<size_t>(at); ++k)
        if (FStale[k]) {
            LayOutStale(k);
            firstChanged = std::min(firstChanged, k);
        }
    if (firstChanged != SIZE_MAX) {
        PlaceParagraphs(static_cast<int>(firstChanged));
        at = std::max(0, FDoc.FindParagraphAtY(top));
    }
    double y = ps[static_cast<size_t>(at)].Top;
    for (size_t k = static_cast<size_t>(at); Settling() && k < ps.size() && (y < bottom || k == static_cast<size_t>(at));
         ++k) {
        if (FStale[k]) {
            LayOutStale(k);
            firstChanged = std::min(firstChanged, k);
        }
        y += ps[k].Height;
    }
    if (firstChanged == SIZE_MAX) return false;
    PlaceParagraphs(static_cast<int>(firstChanged));
    return true;
}

void TRVFormatter::LayOutParagraphs(int first, int last) {
    if (!Settling()) return;
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(FDoc.Paragraphs.size()) - 1);
    size_t firstChanged = SIZE_MAX;
    for (int k = first; Settling() && k <= last; ++k)
        if (FStale[static_cast<size_t>(k)]) {
            LayOutStale(static_cast<size_t>(k));
            firstChanged = std::min(firstChanged, static_cast<size_t>(k));
        }
    if (firstChanged != SIZE_MAX) PlaceParagraphs(static_cast<int>(firstChanged));
}

int TRVFormatter::LaidOutParagraphAtY(double y) {
    int para = FDoc.FindParagraphAtY(y);
    // Each paragraph laid out may move the point into the next one.
    while (para >= 0 && IsStale(static_cast<size_t>(para))) {
        LayOutParagraphs(para, para);
        para = FDoc.FindParagraphAtY(y);
    }
    return para;
}

int TRVFormatter::LaidOutParagraphOfItem(int itemNo) {
    const int para = FDoc.FindParagraphOfItem(itemNo);
    if (para >= 0) LayOutParagraphs(para, para);
    return para;
}

void TRVFormatter::Update() {
    if (!IsFormatted()) return;
    // Only the neighbours of changed paragraphs can change their border joins.
    for (size_t i = 0; i < FDoc.Paragraphs.size(); ++i)
        if (!FDoc.Paragraphs[i].Valid) {
            size_t last = i;
            while (last + 1 < FDoc.Paragraphs.size() && !FDoc.Paragraphs[last + 1].Valid) ++last;
            SetBorderFlags(i == 0 ? 0 : i - 1, last + 1);
            i = last + 1;
        }
    int firstChanged = -1, lastChanged = -1;
    bool contiguous = true;
    int oldJumps = FErasedJumps, newJumps = 0;
    FErasedJumps = 0;
    // A paragraph is laid out again when it changed or when the floats reaching into it from above did.
    std::vector<TRVFloatBox> incoming;
    for (size_t i = 0; i < FDoc.Paragraphs.size(); ++i) {
        TRVFormattedParagraph& p = FDoc.Paragraphs[i];
        if (p.Valid && p.FloatsIn == incoming) {
            if (!p.FloatsOut.empty() || !incoming.empty()) incoming = FloatsBelow(p);
            continue;
        }
        if (p.FirstDrawItemNo >= 0) oldJumps += p.JumpCount; // laid out before: its count was counted
        p.FloatsIn = std::move(incoming);
        LayoutParagraph(p);
        MarkLaidOut(i);
        p.Valid = false; // placed again
        incoming = FloatsBelow(p);
        newJumps += p.JumpCount;
        if (lastChanged >= 0 && static_cast<int>(i) != lastChanged + 1) contiguous = false;
        if (firstChanged < 0) firstChanged = static_cast<int>(i);
        lastChanged = static_cast<int>(i);
    }
    if (firstChanged >= 0 || FDoc.Paragraphs.empty()) PlaceParagraphs(std::max(0, firstChanged));
    if (firstChanged < 0) return;
    // A changed paragraph may hold a table whose cells gained or lost jumps (the paragraphs' counts are
    // already those of the new layout).
    NumberCellJumps();
    if (!contiguous || oldJumps != newJumps) {
        AssignJumpIDs();
        return;
    }
    // The changed paragraphs hold as many jumps as before: the later numbers stay, theirs are renewed.
    const TRVStyle* style = FDoc.GetRVStyle();
    int next = 0;
    for (int i = 0; i < firstChanged; ++i) next += FDoc.Paragraphs[static_cast<size_t>(i)].JumpCount;
    for (int i = firstChanged; i <= lastChanged; ++i) {
        const TRVFormattedParagraph& p = FDoc.Paragraphs[static_cast<size_t>(i)];
        if (p.JumpCount == 0) continue;
        for (int item = p.FirstItemNo; item <= p.LastItemNo; ++item)
            if (FDoc.GetItem(item)->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, style))
                FDoc.GetItem(item)->JumpID = next++;
    }
}

void TRVFormatter::SetBorderFlags(size_t from, size_t to) {
    TRVStyle* style = FDoc.GetRVStyle();
    std::vector<TRVFormattedParagraph>& ps = FDoc.Paragraphs;
    auto bordered = [&](const TRVFormattedParagraph& p) {
        const TCustomRVItemInfo* item = FDoc.GetItem(p.FirstItemNo);
        return style && !item->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth) &&
               style->ParaStyles().Items(item->ParaNo).Border().Style() != TRVBorderStyle::rvbNone;
    };
    for (size_t i = from; i <= to && i < ps.size(); ++i) {
        bool fromPrev = false, toNext = false;
        if (bordered(ps[i])) {
            const int paraNo = FDoc.GetItem(ps[i].FirstItemNo)->ParaNo;
            fromPrev = i > 0 && bordered(ps[i - 1]) && FDoc.GetItem(ps[i - 1].FirstItemNo)->ParaNo == paraNo;
            toNext = i + 1 < ps.size() && bordered(ps[i + 1]) && FDoc.GetItem(ps[i + 1].FirstItemNo)->ParaNo == paraNo;
        }
        if (fromPrev != ps[i].BorderFromPrevious || toNext != ps[i].BorderToNext) {
            ps[i].BorderFromPrevious = fromPrev;
            ps[i].BorderToNext = toNext;
            ps[i].Valid = false;
        }
    }
}

void TRVFormatter::PlaceParagraphs(int fromParagraph) {
    std::vector<TRVFormattedParagraph>& ps = FDoc.Paragraphs;
    double top = FDoc.GetTopMargin();
    int drawNo = 0;
    if (fromParagraph > 0 && static_cast<size_t>(fromParagraph) <= ps.size()) {
        const TRVFormattedParagraph& prev = ps[static_cast<size_t>(fromParagraph) - 1];
        top = prev.Top + prev.Height;
        drawNo = prev.FirstDrawItemNo + static_cast<int>(prev.DrawItems.size());
    } else {
        fromParagraph = 0;
    }
    double right = FWidth;
    for (size_t i = static_cast<size_t>(fromParagraph); i < ps.size(); ++i) {
        TRVFormattedParagraph& p = ps[i];
        p.Top = top;
        top += p.Height;
        if (p.FirstDrawItemNo != drawNo || !p.Valid) {
            p.FirstDrawItemNo = drawNo;
            for (size_t d = 0; d < p.DrawItems.size(); ++d) {
                const TRVDrawLineInfo& dli = p.DrawItems[d];
                TCustomRVItemInfo* item = FDoc.GetItem(dli.ItemNo);
                if (d == 0 || p.DrawItems[d - 1].ItemNo != dli.ItemNo) item->DrawItemNo = drawNo + static_cast<int>(d);
            }
        }
        p.Valid = true;
        drawNo += static_cast<int>(p.DrawItems.size());
    }
    // A stale paragraph's lines were broken for another width: its right edge does not count.
    for (size_t i = 0; i < ps.size(); ++i)
        if (!IsStale(i)) right = std::max(right, ps[i].ExtentRight + FDoc.GetRightMargin());
    // Floats may reach below the last paragraph.
    if (!ps.empty())
        for (const TRVFloatBox& f : ps.back().FloatsOut) top = std::max(top, ps.back().Top + f.Bottom);
    FDoc.DocumentHeight = top + FDoc.GetBottomMargin();
    FDoc.DocumentWidth = right;
}

void TRVFormatter::NumberCellJumps() {
    if (FRoot != this) return;
    int own = 0;
    for (const TRVFormattedParagraph& p : FDoc.Paragraphs) own += p.JumpCount;
    NumberTableJumps(FDoc, FDoc.FirstJumpNo() + own);
}

void TRVFormatter::AssignJumpIDs() {
    const TRVStyle* style = FDoc.GetRVStyle();
    int next = 0;
    for (TRVFormattedParagraph& p : FDoc.Paragraphs) {
        p.JumpCount = 0;
        for (int i = p.FirstItemNo; i <= p.LastItemNo; ++i) {
            TCustomRVItemInfo* item = FDoc.GetItem(i);
            if (item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, style)) {
                item->JumpID = next++;
                ++p.JumpCount;
            }
        }
    }
}

// One paragraph ------------------------------------------------------------------------------------------

void TRVFormatter::LayoutFullWidth(TRVFormattedParagraph& p, TCustomRVItemInfo& item) {
    const double left = FDoc.GetLeftMargin();
    const double docWidth = std::max(1.0, FWidth - left - FDoc.GetRightMargin());
    TRVDrawLineInfo dli;
    double hShift = 0, desc = 0;
    if (auto* table = item.StyleNo == rvsnTable ? dynamic_cast<TRVTableItemInfo*>(&item) : nullptr) {
        // A table lies between its paragraph's indents, aligned as the paragraph.
        double li = 0, ri = 0;
        TRVAlignment align = TRVAlignment::rvaLeft;
        if (TRVStyle* style = FDoc.GetRVStyle()) {
            const TParaInfo& para = style->ParaStyles().Items(item.ParaNo);
            li = std::max(0, para.LeftIndent());
            ri = std::max(0, para.RightIndent());
            align = para.Alignment();
        }
        const double available = std::max(0.0, docWidth - li - ri);
        RVLayOutTable(*this, *table, available);
        dli.Width = table->Fmt->FWidth;
        dli.Height = table->Fmt->FHeight;
        const double free = std::max(0.0, available - dli.Width);
        hShift = li + (align == TRVAlignment::rvaCenter ? std::floor(free / 2) : align == TRVAlignment::rvaRight ? free : 0);
    } else {
        TRVScreenAndDevice sad;
        item.OnDocWidthChange(docWidth, dli, false, FCanvas, FDoc, &sad, hShift, desc, false, false, true);
    }
    dli.Left = left + hShift;
    dli.Top = 0;
    dli.BaseLine = dli.Height - desc;
    dli.ItemNo = p.FirstItemNo;
    dli.Offs = 0;
    dli.Length = 1;
    dli.FromNewLine = dli.FromNewPara = true;
    p.DrawItems.assign(1, dli);
    p.Lines.assign(1, TRVFormattedLine{0, 1, 0, dli.Height, dli.BaseLine});
    p.Height = dli.Height;
    p.ContentRect = TRectF{left, 0, left + docWidth, dli.Height};
    p.ExtentRight = dli.Left + dli.Width;
    p.JumpCount = 0;
}

bool TRVFormatter::ParagraphRightToLeft(const TRVFormattedParagraph& p, int paraNo) const {
    const TRVBiDiMode mode = FDoc.GetParaBiDiMode(paraNo);
    if (mode != TRVBiDiMode::rvbdUnspecified) return mode == TRVBiDiMode::rvbdRightToLeft;
    for (int i = p.FirstItemNo; i <= p.LastItemNo; ++i) {
        const TCustomRVItemInfo* item = FDoc.GetItem(i);
        if (!item->IsText()) continue;
        if (!item->IsUnicode()) {
            const int direction = BidiFirstStrongDirection(FDoc.GetItemTextW(i));
            if (direction >= 0) return direction == 1;
            continue;
        }
        // UTF-16LE units, looked at a piece at a time: a long text is not converted whole for its first
        // letter.
        const TRVRawByteString& raw = item->ItemText;
        String piece;
        for (size_t at = 0; at + 1 < raw.size();) {
            piece.clear();
            for (; at + 1 < raw.size() && piece.size() < 64; at += 2)
                piece.push_back(static_cast<char16_t>(static_cast<uint8_t>(raw[at]) | (static_cast<uint8_t>(raw[at + 1]) << 8)));
            // A surrogate pair cut at the piece's end waits for the next piece.
            if (piece.size() == 64 && piece.back() >= 0xD800 && piece.back() < 0xDC00) {
                piece.pop_back();
                at -= 2;
            }
            const int direction = BidiFirstStrongDirection(piece);
            if (direction >= 0) return direction == 1;
        }
    }
    return false;
}

void TRVFormatter::LayoutParagraph(TRVFormattedParagraph& p) {
    p.Lines.clear();
    p.DrawItems.clear();
    TCustomRVItemInfo* first = FDoc.GetItem(p.FirstItemNo);
    p.FloatsOut.clear();
    if (first->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
        LayoutFullWidth(p, *first);
        // A full-width item stands below the floats of the paragraphs above.
        double clear = 0;
        for (const TRVFloatBox& f : p.FloatsIn) clear = std::max(clear, f.Bottom);
        if (clear > 0) {
            for (TRVDrawLineInfo& d : p.DrawItems) d.Top += clear;
            for (TRVFormattedLine& l : p.Lines) l.Top += clear;
            p.ContentRect.Offset(0, clear);
            p.Height += clear;
        }
        return;
    }
    TRVStyle* style = FDoc.GetRVStyle();
    static TRVStyle fallbackStyle; // documents without a style sheet lay out in the default styles
    TRVStyle& st = style ? *style : fallbackStyle;
    const int paraNo = first->ParaNo;
    const TParaInfo& para = st.ParaStyles().Items(paraNo);
    const double leftMargin = FDoc.GetLeftMargin();
    const double docRight = std::max(leftMargin + 1, FWidth - FDoc.GetRightMargin());

    // Indents: a list paragraph takes its level's; its marker starts the first line at MarkerIndent. The
    // level's indents are measured from the paragraph's start: from the right edge in a right-to-left
    // paragraph.
    const bool rtl = ParagraphRightToLeft(p, paraNo);
    p.RTL = rtl;
    double leftIndent = para.LeftIndent(), firstIndent = para.FirstIndent();
    double rightIndent = para.RightIndent();
    const TRVMarkerItemInfo* marker =
        first->StyleNo == rvsnListMarker ? dynamic_cast<const TRVMarkerItemInfo*>(first) : nullptr;
    const TRVListLevel* level = marker ? marker->GetLevelInfo(&st) : nullptr;
    if (level) {
        leftIndent = level->LeftIndent();
        firstIndent = level->FirstIndent();
        if (rtl) std::swap(leftIndent, rightIndent);
    }
    // Borders take room inside the indents on their visible sides.
    const TRVBorder& border = para.Border();
    double bl = 0, bt = 0, br = 0, bb = 0;
    if (border.Style() != TRVBorderStyle::rvbNone) {
        const double w = border.GetTotalWidth();
        const TRVBooleanRect& vis = border.VisibleBorders();
        bl = border.BorderOffsets().Left() + (vis.Left() ? w : 0);
        br = border.BorderOffsets().Right() + (vis.Right() ? w : 0);
        bt = p.BorderFromPrevious ? 0 : border.BorderOffsets().Top() + (vis.Top() ? w : 0);
        bb = p.BorderToNext ? 0 : border.BorderOffsets().Bottom() + (vis.Bottom() ? w : 0);
    }
    const double areaLeft = leftMargin + leftIndent + bl;
    const double areaRight = std::max(areaLeft + 1, docRight - rightIndent - br);
    const bool wrap = FDoc.GetWordWrap() && !para.Options().Contains(TRVParaOption::rvpaoNoWrap);
    TRVScreenAndDevice sad;
    sad.LeftMargin = static_cast<int32_t>(std::lround(leftMargin));

    // Units: the paragraph's text, one unit per inline object or tab.
    FRuns.clear();
    FText.clear();
    FAdvance.clear();
    int jumps = 0;
    const double docWidth = docRight - leftMargin;
    for (int i = p.FirstItemNo; i <= p.LastItemNo; ++i) {
        TCustomRVItemInfo* item = FDoc.GetItem(i);
        TRun run;
        run.ItemNo = i;
        run.UnitStart = static_cast<int>(FText.size());
        run.NewLine = i > p.FirstItemNo && !item->SameAsPrev();
        if (item->GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, &st)) ++jumps;
        if (item->IsText()) {
            run.StyleNo = FDoc.GetActualStyle(*item);
            const TTextStyleInfo& ts = TextStyle(run.StyleNo);
            const String text = FDoc.GetItemTextW(i);
            if (text.empty()) {
                run.What = TRun::EmptyText;
                run.UnitCount = 1;
                FText.push_back(u'\u200B');
                FAdvance.push_back(0);
            } else {
                run.UnitCount = static_cast<int>(text.size());
                FText += text;
                const size_t base = FAdvance.size();
                FAdvance.resize(base + text.size());
                if (!ts.Hidden) {
                    FScratch.resize(text.size());
                    FMeasurer.Advances(ts.Font, text, FScratch.data());
                    double prev = 0;
                    for (size_t u = 0; u < text.size(); ++u) {
                        FAdvance[base + u] = FScratch[u] - prev;
                        prev = FScratch[u];
                    }
                }
            }
        } else {
            run.What = item->StyleNo == rvsnTab ? TRun::Tab : TRun::Inline;
            run.UnitCount = 1;
            FText.push_back(run.What == TRun::Tab ? kTabUnit : kObjectUnit);
            FAdvance.push_back(0);
            auto* nonText = dynamic_cast<TRVNonTextItemInfo*>(item);
            if (!(nonText && nonText->Hidden)) {
                TRVDrawLineInfo dli;
                dli.Width = nonText ? nonText->Width() : 0;
                dli.Height = nonText ? nonText->Height() : 0;
                double hShift = 0, desc = 0;
                item->OnDocWidthChange(docWidth, dli, false, FCanvas, FDoc, &sad, hShift, desc, false, false, true);
                run.Width = std::max(0.0, dli.Width);
                run.Height = std::max(0.0, dli.Height);
                run.Desc = std::clamp(desc, 0.0, run.Height);
                if (auto* rect = dynamic_cast<TRVRectItemInfo*>(item)) {
                    run.VAlign = rect->VAlign;
                    run.VShift = rect->VShiftAbs ? rect->VShift : rect->VShift / 100.0 * run.Height;
                    // A label (a note's number, a sequence field) stands raised or lowered as text of
                    // its text style does: a note's reference mark in a superscript style is raised.
                    if (const auto* label = dynamic_cast<const TRVLabelItemInfo*>(item))
                        run.VShift += TextStyle(label->GetTextStyleNo()).Raise;
                    if (run.VAlign == TRVVAlign::rvvaLeft || run.VAlign == TRVVAlign::rvvaRight) run.What = TRun::Float;
                }
                // A float takes no room in its line, but the paragraph is never narrower than it.
                if (run.What == TRun::Inline || (run.What == TRun::Float && FMeasureMin)) FAdvance.back() = run.Width;
            }
        }
        FRuns.push_back(run);
    }
    p.JumpCount = jumps;
    const size_t n = FText.size();
    FStops.assign(n + 1, 1);
    FBreaks.assign(n, 0);
    FMeasurer.GraphemeStops(FText, FStops.data());
    FMeasurer.LineBreaks(FText, FBreaks.data());
    std::vector<uint8_t> forced(n + 1, 0);
    std::vector<int> runOf(n);
    for (size_t r = 0; r < FRuns.size(); ++r) {
        const TRun& run = FRuns[r];
        for (int u = 0; u < run.UnitCount; ++u) runOf[static_cast<size_t>(run.UnitStart + u)] = static_cast<int>(r);
        if (run.NewLine) forced[static_cast<size_t>(run.UnitStart)] = 1;
        if (run.What == TRun::EmptyText) {
            // An empty text item is an anchor, not a place to break.
            FBreaks[static_cast<size_t>(run.UnitStart)] = 0;
            if (static_cast<size_t>(run.UnitStart + 1) < n) FBreaks[static_cast<size_t>(run.UnitStart + 1)] = 0;
        }
        // Character spacing follows each grapheme cluster of text.
        if (run.What == TRun::Text) {
            const double extra = TextStyle(run.StyleNo).Hidden ? 0 : TextStyle(run.StyleNo).CharExtra;
            if (extra != 0)
                for (int u = 0; u < run.UnitCount; ++u)
                    if (FStops[static_cast<size_t>(run.UnitStart + u + 1)] || u + 1 == run.UnitCount)
                        FAdvance[static_cast<size_t>(run.UnitStart + u)] += extra;
        }
    }

    // Mixed directions: the levels of the units by the bidirectional algorithm, text in a style of the
    // other direction standing in an embedding of its own. A left-to-right paragraph of left-to-right
    // text has level 0 throughout and needs none of it.
    const uint8_t paraLevel = rtl ? 1 : 0;
    bool bidi = rtl || BidiHasRightToLeft(FText);
    FEmbedding.clear();
    for (const TRun& run : FRuns) {
        if (run.What != TRun::Text) continue;
        const TRVBiDiMode mode = RVTextStyleBiDiMode(st, run.StyleNo);
        const uint8_t level = mode == TRVBiDiMode::rvbdRightToLeft && !rtl ? 1 : mode == TRVBiDiMode::rvbdLeftToRight && rtl ? 2 : 0;
        if (level == 0) continue;
        if (FEmbedding.empty()) FEmbedding.assign(n, 0);
        std::fill_n(FEmbedding.begin() + run.UnitStart, run.UnitCount, level);
        bidi = true;
    }
    if (bidi) {
        if (!FBidi) FBidi = std::make_unique<TBidiParagraph>();
        FBidi->Set(FText, paraLevel, FEmbedding);
    }

    // Tab stops are found in the paragraph's own direction: from the right edge in a right-to-left one.
    const TRVBiDiMode tabMode = rtl ? TRVBiDiMode::rvbdRightToLeft : TRVBiDiMode::rvbdLeftToRight;
    auto tabWidth = [&](double x, String* leader, TRVTabAlign* align) {
        double position = x;
        String l;
        TRVTabAlign a = TRVTabAlign::rvtaLeft;
        st.GetNextTab(paraNo, x, sad, position, l, a, tabMode, leftIndent, rightIndent);
        if (leader) *leader = l;
        if (align) *align = a;
        return std::max(0.0, position - x);
    };
    // The marker's place from the start of the text area (laid out as left to right, then mirrored in a
    // right-to-left paragraph, where the marker keeps its overhang with the sign reversed).
    const double markerStart =
        level ? areaLeft + level->MarkerIndent() - level->LeftIndent() +
                    (rtl ? -marker->GetLeftOverhang() : marker->GetLeftOverhang())
              : 0;
    auto lineStartX = [&](bool firstLine) {
        if (!firstLine) return areaLeft;
        return level ? markerStart : areaLeft + firstIndent;
    };

    if (FMeasureMin) {
        // Measuring only: the widest piece between break opportunities, and the widest line unwrapped.
        // A paragraph that does not wrap breaks only at its line breaks: its lines are its pieces.
        const double extra = rightIndent + br + FDoc.GetRightMargin();
        double x = lineStartX(true), segStart = x, segAt = x, segEnd = x, lineEnd = x;
        double mn = 0, pf = 0;
        for (size_t u = 0; u < n; ++u) {
            const TRun& run = FRuns[static_cast<size_t>(runOf[u])];
            if (u > 0 && (forced[u] || (wrap && FBreaks[u]))) {
                mn = std::max(mn, segAt + (segEnd - segStart));
                if (forced[u]) {
                    pf = std::max(pf, lineEnd);
                    x = lineEnd = lineStartX(false);
                }
                segStart = segEnd = x;
                segAt = lineStartX(false);
            }
            x += run.What == TRun::Tab ? tabWidth(x, nullptr, nullptr) : FAdvance[u];
            if (!(run.What == TRun::Text && IsHangingSpace(FText[u]))) segEnd = lineEnd = x;
        }
        mn = std::max(mn, segAt + (segEnd - segStart));
        pf = std::max(pf, lineEnd);
        *FMeasureMin = std::max(*FMeasureMin, mn + extra);
        *FMeasurePref = std::max(*FMeasurePref, std::max(mn, pf) + extra);
        return;
    }

    // Lines, one after another: each is broken to the room that the floats placed so far leave at its
    // top, laid out horizontally (right to left in a right-to-left paragraph), then vertically.
    //
    // Floats (inline items aligned rvvaLeft / rvvaRight) leave the line: a float met before any content
    // of a line stands at the top of that line, one met after content at the top of the next line, at
    // the left or right edge of the room there (beside the floats already standing there); lines whose
    // top lies beside a float are shortened by it. A line whose content does not fit beside the floats
    // moves down to the bottom of the first of them to end. Floats of earlier paragraphs that reach into
    // this one (FloatsIn) count like its own; those that reach below it go on (FloatsOut).
    using TFloatBox = TRVFloatBox;
    std::vector<TFloatBox> floats = p.FloatsIn; // those of earlier paragraphs come first
    std::vector<int> floatOf(n, -1); // unit -> index in floats, once placed
    auto room = [&](double top, double& l, double& r) {
        l = areaLeft;
        r = areaRight;
        for (const TFloatBox& f : floats)
            if (top + kEpsilon >= f.Top && top < f.Bottom - kEpsilon) {
                if (f.LeftSide) l = std::max(l, f.Right);
                else r = std::min(r, f.Left);
            }
    };
    auto placeFloat = [&](size_t u, double top) {
        const TRun& run = FRuns[static_cast<size_t>(runOf[u])];
        double l = 0, r = 0;
        room(top, l, r);
        TFloatBox f;
        f.LeftSide = run.VAlign == TRVVAlign::rvvaLeft;
        f.Left = f.LeftSide ? l : r - run.Width;
        f.Right = f.Left + run.Width;
        f.Top = top;
        f.Bottom = top + run.Height;
        floatOf[u] = static_cast<int>(floats.size());
        floats.push_back(f);
    };
    // Moves top below the float that ends first among those beside it; false when none is.
    auto belowFloats = [&](double& top) {
        double next = -1;
        for (const TFloatBox& f : floats)
            if (top + kEpsilon >= f.Top && top < f.Bottom - kEpsilon && (next < 0 || f.Bottom < next)) next = f.Bottom;
        if (next < 0) return false;
        top = next;
        return true;
    };

    const TRVAlignment alignment = para.Alignment();
    double y = para.SpaceBefore() + bt;
    const double contentTop = y;
    double extentRight = areaLeft;
    std::vector<size_t> pendingFloats; // met after content: they stand at the next line's top
    size_t lineStart = 0;
    for (size_t li = 0;; ++li) {
        for (size_t u : pendingFloats) placeFloat(u, y);
        pendingFloats.clear();
        // An item that starts the line with rvioClearLeft / rvioClearRight starts it below the floats of
        // that side.
        if (lineStart < n && !floats.empty()) {
            const TRun& head = FRuns[static_cast<size_t>(runOf[lineStart])];
            const TCustomRVItemInfo* item = FDoc.GetItem(head.ItemNo);
            if (static_cast<size_t>(head.UnitStart) == lineStart && (item->ClearLeft() || item->ClearRight()))
                for (const TFloatBox& f : floats)
                    if ((f.LeftSide ? item->ClearLeft() : item->ClearRight()) && f.Bottom > y) y = f.Bottom;
        }
        // Breaking: the line is units [ls, le).
        double l = 0, r = 0;
        size_t le = n;
        bool hard = true;
        for (;;) {
            room(y, l, r);
            const double indent = lineStartX(li == 0) - areaLeft; // the first line's indent or marker place
            double x = l + indent, contentEnd = x;
            size_t u = lineStart, lastBreak = 0;
            size_t firstUnit = n; // the line's first unit that is no float
            bool tooNarrow = false; // a word had to be cut beside floats
            le = n;
            hard = true;
            while (u < n) {
                if (u > lineStart && forced[u]) {
                    le = u;
                    break;
                }
                if (u > lineStart && FBreaks[u]) lastBreak = u;
                const TRun& run = FRuns[static_cast<size_t>(runOf[u])];
                if (run.What == TRun::Float) {
                    if (firstUnit == n && floatOf[u] < 0) {
                        placeFloat(u, y);
                        const double oldL = l;
                        room(y, l, r);
                        x += l - oldL;
                        contentEnd = x;
                    }
                    ++u;
                    continue;
                }
                if (firstUnit == n) firstUnit = u;
                const double w = run.What == TRun::Tab ? tabWidth(x, nullptr, nullptr) : FAdvance[u];
                if (run.What == TRun::Text && IsHangingSpace(FText[u])) {
                    x += w;
                    ++u;
                    continue;
                }
                if (wrap && u > firstUnit && x + w > r + kEpsilon) {
                    if (lastBreak <= firstUnit && (l > areaLeft + kEpsilon || r < areaRight - kEpsilon)) {
                        tooNarrow = true;
                        break;
                    }
                    size_t cut = lastBreak > firstUnit ? lastBreak : u;
                    if (cut == u && !FStops[cut]) {
                        size_t back = cut;
                        while (back > firstUnit && !FStops[back]) --back;
                        if (back > firstUnit) {
                            cut = back;
                        } else {
                            while (cut < n && !FStops[cut]) ++cut;
                        }
                    }
                    if (cut < n) {
                        le = cut;
                        hard = false;
                        break;
                    }
                }
                x += w;
                contentEnd = x;
                ++u;
            }
            // Content wider than the room beside floats goes below them (its leading floats stay).
            if (wrap && (tooNarrow || contentEnd > r + kEpsilon) && belowFloats(y)) continue;
            break;
        }
        const int ls = static_cast<int>(lineStart);
        if (bidi) FBidi->LineLevels(ls, static_cast<int>(le), FLineLevels);
        auto levelAt = [&](int u) { return bidi ? FLineLevels[static_cast<size_t>(u - ls)] : paraLevel; };
        std::vector<uint8_t> pieceLevels; // of the line's display items
        TRVFormattedLine line;
        line.FirstDrawItem = static_cast<int>(p.DrawItems.size());
        double x = l + (lineStartX(li == 0) - areaLeft);
        // Pieces of the runs on this line.
        int pendingTab = -1;
        double pendingStart = 0, pendingPos = 0;
        TRVTabAlign pendingAlign = TRVTabAlign::rvtaLeft;
        auto settleTab = [&]() {
            if (pendingTab < 0) return;
            TRVDrawLineInfo& tab = p.DrawItems[static_cast<size_t>(pendingTab)];
            const double seg = x - pendingStart;
            double w = pendingAlign == TRVTabAlign::rvtaRight ? pendingPos - pendingStart - seg
                                                              : pendingPos - pendingStart - seg / 2;
            w = std::max(0.0, w);
            tab.Width = w;
            for (size_t d = static_cast<size_t>(pendingTab) + 1; d < p.DrawItems.size(); ++d)
                if (FRuns[static_cast<size_t>(p.DrawItems[d].ItemNo - p.FirstItemNo)].What != TRun::Float)
                    p.DrawItems[d].Left += w;
            x += w;
            pendingTab = -1;
        };
        for (int u = ls; u < static_cast<int>(le);) {
            const TRun& run = FRuns[static_cast<size_t>(runOf[static_cast<size_t>(u)])];
            int end = std::min(static_cast<int>(le), run.UnitStart + run.UnitCount);
            // A text piece holds characters of one level.
            if (bidi && run.What == TRun::Text)
                for (int k = u + 1; k < end; ++k)
                    if (levelAt(k) != levelAt(u)) {
                        end = k;
                        break;
                    }
            const uint8_t level = levelAt(u);
            pieceLevels.push_back(level);
            TRVDrawLineInfo dli;
            dli.ItemNo = run.ItemNo;
            dli.FromNewLine = u == ls;
            dli.FromNewPara = li == 0 && u == ls;
            dli.Left = x;
            if (run.What == TRun::Text || run.What == TRun::EmptyText) {
                dli.Offs = run.What == TRun::EmptyText ? 1 : 1 + (u - run.UnitStart);
                dli.Length = run.What == TRun::EmptyText ? 0 : end - u;
                double w = 0;
                for (int k = u; k < end; ++k) w += FAdvance[static_cast<size_t>(k)];
                dli.Width = w;
                dli.RTL = (level & 1) != 0;
                x += w;
                p.DrawItems.push_back(dli);
            } else if (run.What == TRun::Tab) {
                settleTab();
                dli.Left = x;
                dli.Length = 1;
                dli.RTL = (level & 1) != 0;
                String leader;
                TRVTabAlign align = TRVTabAlign::rvtaLeft;
                const double w = tabWidth(x, &leader, &align);
                if (auto* tab = dynamic_cast<TRVTabItemInfo*>(FDoc.GetItem(run.ItemNo))) tab->Leader = leader;
                if (align == TRVTabAlign::rvtaLeft) {
                    dli.Width = w;
                    x += w;
                } else {
                    pendingTab = static_cast<int>(p.DrawItems.size());
                    pendingStart = x;
                    pendingPos = x + w;
                    pendingAlign = align;
                }
                p.DrawItems.push_back(dli);
            } else if (run.What == TRun::Float) {
                dli.Length = 1;
                dli.Width = run.Width;
                if (floatOf[static_cast<size_t>(u)] < 0) pendingFloats.push_back(static_cast<size_t>(u));
                p.DrawItems.push_back(dli);
            } else {
                dli.Length = 1;
                dli.Width = run.Width;
                dli.RTL = (level & 1) != 0;
                x += run.Width;
                p.DrawItems.push_back(dli);
            }
            u = end;
        }
        settleTab();
        line.DrawItemCount = static_cast<int>(p.DrawItems.size()) - line.FirstDrawItem;

        // Alignment: hanging spaces at the end do not count. In a right-to-left paragraph the line is
        // laid out from its start as a left-to-right one and then mirrored, so that left alignment
        // puts it against the right edge.
        double hanging = 0;
        for (int u = static_cast<int>(le) - 1;
             u >= ls && FRuns[static_cast<size_t>(runOf[static_cast<size_t>(u)])].What == TRun::Text &&
             IsHangingSpace(FText[static_cast<size_t>(u)]);
             --u)
            hanging += FAdvance[static_cast<size_t>(u)];
        const double contentRight = x - hanging;
        const double free = r - contentRight;
        const bool lastLine = hard;
        double shift = 0;
        if (free > 0) {
            if (alignment == TRVAlignment::rvaCenter) shift = free / 2;
            if (alignment == TRVAlignment::rvaRight) shift = free;
        }
        TRVDrawLineInfo* lineItems = p.DrawItems.data() + line.FirstDrawItem;
        auto isFloat = [&](const TRVDrawLineInfo& dli) {
            return FRuns[static_cast<size_t>(dli.ItemNo - p.FirstItemNo)].What == TRun::Float;
        };
        if (alignment == TRVAlignment::rvaJustify && !lastLine && free > 0) {
            int spaces = 0, trailing = 0;
            for (int u = ls; u < static_cast<int>(le); ++u)
                if (FText[static_cast<size_t>(u)] == u' ' &&
                    FRuns[static_cast<size_t>(runOf[static_cast<size_t>(u)])].What == TRun::Text)
                    ++spaces;
            for (int u = static_cast<int>(le) - 1; u >= ls && FText[static_cast<size_t>(u)] == u' '; --u) ++trailing;
            if (spaces - trailing > 0) {
                const double extra = free / (spaces - trailing);
                double moved = 0;
                for (int d = 0; d < line.DrawItemCount; ++d) {
                    TRVDrawLineInfo& dli = lineItems[d];
                    if (isFloat(dli)) continue;
                    dli.Left += moved;
                    if (FDoc.GetItem(dli.ItemNo)->IsText() && dli.Length > 0) {
                        int inItem = 0;
                        const int unit0 = FRuns[static_cast<size_t>(dli.ItemNo - p.FirstItemNo)].UnitStart + dli.Offs - 1;
                        for (int k = 0; k < dli.Length; ++k)
                            if (FText[static_cast<size_t>(unit0 + k)] == u' ') ++inItem;
                        dli.SpaceExtra = extra;
                        dli.Width += inItem * extra;
                        moved += inItem * extra;
                    }
                }
            }
        }
        // Mixed directions: the pieces above the paragraph's level change places as the bidirectional
        // algorithm orders them, each run of them keeping the room it had. Lines are still laid out from
        // their start (the right edge in a right-to-left paragraph, mirrored below), so levels count from
        // the paragraph's.
        if (bidi) {
            std::vector<int> seq; // the line's pieces but floats, in logical order
            for (int d = 0; d < line.DrawItemCount; ++d)
                if (!isFloat(lineItems[d])) seq.push_back(d);
            std::vector<uint8_t> rel;
            std::vector<int> order;
            for (size_t a = 0; a < seq.size();) {
                if (pieceLevels[static_cast<size_t>(seq[a])] <= paraLevel) {
                    ++a;
                    continue;
                }
                size_t b = a;
                rel.clear();
                while (b < seq.size() && pieceLevels[static_cast<size_t>(seq[b])] > paraLevel)
                    rel.push_back(static_cast<uint8_t>(pieceLevels[static_cast<size_t>(seq[b++])] - paraLevel));
                BidiVisualOrder(rel.data(), static_cast<int>(rel.size()), order);
                double at = lineItems[seq[a]].Left;
                for (int k : order) {
                    TRVDrawLineInfo& dli = lineItems[seq[a + static_cast<size_t>(k)]];
                    dli.Left = at;
                    at += dli.Width;
                }
                a = b;
            }
        }
        for (int d = 0; d < line.DrawItemCount; ++d) {
            TRVDrawLineInfo& dli = lineItems[d];
            if (isFloat(dli)) continue;
            dli.Left += shift;
            if (rtl) dli.Left = l + r - (dli.Left + dli.Width);
        }
        // What shows past the line's edge widens the document; spaces hanging there do not.
        extentRight = std::max(extentRight, rtl ? r : contentRight + shift);

        // Vertical: ascent and descent of what the line holds (floats stand apart).
        double ascent = 0, descent = 0, leading = 0;
        bool any = false;
        for (int d = 0; d < line.DrawItemCount; ++d) {
            const TRVDrawLineInfo& dli = lineItems[d];
            const TRun& run = FRuns[static_cast<size_t>(dli.ItemNo - p.FirstItemNo)];
            if (run.What == TRun::Float) continue;
            if (run.What == TRun::Text || run.What == TRun::EmptyText) {
                const TTextStyleInfo& ts = TextStyle(run.StyleNo);
                ascent = std::max(ascent, ts.Metrics.Ascent + ts.Raise);
                descent = std::max(descent, ts.Metrics.Descent - ts.Raise);
                leading = std::max(leading, ts.Metrics.LineHeight - ts.Metrics.Ascent - ts.Metrics.Descent);
                any = true;
            } else if (run.What == TRun::Tab || run.VAlign == TRVVAlign::rvvaBaseline) {
                ascent = std::max(ascent, run.Height - run.Desc + run.VShift);
                descent = std::max(descent, run.Desc - run.VShift);
                any = true;
            } else if (run.VAlign == TRVVAlign::rvvaMiddle) {
                ascent = std::max(ascent, run.Height / 2 + run.VShift);
                descent = std::max(descent, run.Height / 2 - run.VShift);
                any = true;
            }
        }
        for (int d = 0; d < line.DrawItemCount; ++d) {
            const TRun& run = FRuns[static_cast<size_t>(lineItems[d].ItemNo - p.FirstItemNo)];
            if (run.What != TRun::Inline) continue;
            if (run.VAlign == TRVVAlign::rvvaAbsTop) {
                if (run.Height > ascent + descent) descent = run.Height - ascent;
            } else if (run.VAlign == TRVVAlign::rvvaAbsBottom) {
                if (run.Height > ascent + descent) ascent = run.Height - descent;
            } else if (run.VAlign == TRVVAlign::rvvaAbsMiddle) {
                if (run.Height > ascent + descent) {
                    const double grow = (run.Height - ascent - descent) / 2;
                    ascent += grow;
                    descent += grow;
                }
            }
        }
        if (!any && ascent + descent == 0) {
            const TTextStyleInfo& ts = TextStyle(RVParaDefStyleNo(st, paraNo) < 0 ? 0 : RVParaDefStyleNo(st, paraNo));
            ascent = ts.Metrics.Ascent;
            descent = ts.Metrics.Descent;
        }
        leading = std::max(0.0, leading);
        const double natural = ascent + descent + leading;
        double height = natural, baseline = ascent;
        switch (para.LineSpacingType()) {
        case TRVLineSpacingType::rvlsPercent:
            height = natural * std::max(1, para.LineSpacing()) / 100.0;
            break;
        case TRVLineSpacingType::rvlsSpaceBetween:
            if (le < n) height = natural + std::max(0, para.LineSpacing());
            break;
        case TRVLineSpacingType::rvlsLineHeightAtLeast:
            if (para.LineSpacing() > natural) {
                baseline += para.LineSpacing() - natural;
                height = para.LineSpacing();
            }
            break;
        case TRVLineSpacingType::rvlsLineHeightExact:
            height = std::max(1, para.LineSpacing());
            baseline = height - descent - leading;
            break;
        }
        line.Top = y;
        line.Height = height;
        line.BaseLine = baseline;
        const double lineBase = y + baseline;
        for (int d = 0; d < line.DrawItemCount; ++d) {
            TRVDrawLineInfo& dli = lineItems[d];
            const TRun& run = FRuns[static_cast<size_t>(dli.ItemNo - p.FirstItemNo)];
            if (run.What == TRun::Float) continue; // placed with its float
            if (run.What == TRun::Text || run.What == TRun::EmptyText) {
                const TTextStyleInfo& ts = TextStyle(run.StyleNo);
                dli.Height = ts.Metrics.Ascent + ts.Metrics.Descent;
                dli.Top = lineBase - ts.Raise - ts.Metrics.Ascent;
                dli.BaseLine = ts.Metrics.Ascent;
            } else {
                dli.Height = run.Height;
                double top = lineBase - (run.Height - run.Desc) - run.VShift;
                switch (run.What == TRun::Inline ? run.VAlign : TRVVAlign::rvvaBaseline) {
                case TRVVAlign::rvvaMiddle: top = lineBase - run.Height / 2 - run.VShift; break;
                case TRVVAlign::rvvaAbsTop: top = y + baseline - ascent; break;
                case TRVVAlign::rvvaAbsBottom: top = lineBase + descent - run.Height; break;
                case TRVVAlign::rvvaAbsMiddle: top = lineBase + (descent - ascent) / 2 - run.Height / 2; break;
                default: break;
                }
                dli.Top = top;
                dli.BaseLine = lineBase - top;
            }
        }
        p.Lines.push_back(line);
        y += height;
        lineStart = le;
        if (le >= n) break;
    }
    // Floats met after the last line's content stand below it.
    for (size_t u : pendingFloats) placeFloat(u, y);
    const double bottom = y;
    for (TRVDrawLineInfo& dli : p.DrawItems) {
        const size_t unit = static_cast<size_t>(FRuns[static_cast<size_t>(dli.ItemNo - p.FirstItemNo)].UnitStart);
        if (FRuns[static_cast<size_t>(dli.ItemNo - p.FirstItemNo)].What != TRun::Float || floatOf[unit] < 0) continue;
        const TFloatBox& f = floats[static_cast<size_t>(floatOf[unit])];
        const TRun& run = FRuns[static_cast<size_t>(dli.ItemNo - p.FirstItemNo)];
        dli.Left = f.Left;
        dli.Top = f.Top;
        dli.Width = f.Right - f.Left;
        dli.Height = f.Bottom - f.Top;
        dli.BaseLine = run.Height - run.Desc;
        extentRight = std::max(extentRight, f.Right);
    }
    p.ContentRect = TRectF{areaLeft, contentTop, areaRight, bottom};
    p.Height = bottom + bb + para.SpaceAfter();
    p.ExtentRight = extentRight;
    // Floats reaching below the paragraph go on beside the next ones.
    p.FloatsOut.clear();
    for (const TFloatBox& f : floats)
        if (f.Bottom > p.Height + kEpsilon) p.FloatsOut.push_back(f);
}

// Text positions -----------------------------------------------------------------------------------------

String TRVFormatter::DrawItemText(const TRVDrawLineInfo& dli) const {
    const TCustomRVItemInfo* item = FDoc.GetItem(dli.ItemNo);
    if (!item->IsText() || dli.Length <= 0) return {};
    const String text = FDoc.GetItemTextW(dli.ItemNo);
    const size_t from = static_cast<size_t>(std::max(0, dli.Offs - 1));
    if (from >= text.size()) return {};
    return text.substr(from, static_cast<size_t>(dli.Length));
}

void TRVFormatter::TextStops(const TRVDrawLineInfo& dli, std::vector<uint8_t>& stops) {
    const String text = DrawItemText(dli);
    stops.assign(text.size() + 1, 1);
    FMeasurer.GraphemeStops(text, stops.data());
}

void TRVFormatter::TextPositions(const TRVDrawLineInfo& dli, std::vector<double>& x) {
    const String text = DrawItemText(dli);
    x.assign(text.size() + 1, dli.Left);
    if (text.empty()) return;
    const TTextStyleInfo& ts = TextStyle(FDoc.GetActualStyle(*FDoc.GetItem(dli.ItemNo)));
    if (ts.Hidden) return;
    FScratch.resize(text.size());
    FMeasurer.Advances(ts.Font, text, FScratch.data());
    std::vector<uint8_t> stops(text.size() + 1, 1);
    if (ts.CharExtra != 0) FMeasurer.GraphemeStops(text, stops.data());
    double extra = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        if (ts.CharExtra != 0 && (stops[k + 1] || k + 1 == text.size())) extra += ts.CharExtra;
        if (text[k] == u' ') extra += dli.SpaceExtra;
        x[k + 1] = dli.Left + FScratch[k] + extra;
    }
    // Right to left: the first character stands at the right edge.
    if (dli.RTL)
        for (double& v : x) v = dli.Left + dli.Width - (v - dli.Left);
}

} // namespace brimlow
