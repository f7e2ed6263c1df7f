/*
 * Implements the property sets that RTF keywords change and the group state holding them. Copies
 * of a state share paragraph, section and row properties through shared pointers, and the Mutable
 * accessors detach a private copy before a write; character properties are held by value. A tab
 * list ends in an entry still being defined, which Finalize drops, as Complete does for an assumed
 * cell. Both also fold shading into the background colour.
 */
#include "richtext/formats/RVRTFState.h"

#include <algorithm>

namespace brimlow {

// The 64-bit parameter lets a large value be limited before it is narrowed: 3000000 becomes
// 1000000.
int32_t RVRTFClampTwips(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kRVRTFMaxTwips, kRVRTFMaxTwips));
}

void TRVRTFCharProperties::Reset(uint32_t language, int32_t fontIndex) {
    const int32_t skip = FSkipAnsiCount;
    const String fontName = std::move(FontName);
    *this = TRVRTFCharProperties{};
    Language = language;
    FontIndex = fontIndex;
    FSkipAnsiCount = skip;
    FontName = fontName;
}

const TRVRTFBorderSide* TRVRTFParaBorder::Side(TRVRTFSide side) const {
    const auto& s = Sides[static_cast<size_t>(side)];
    return s ? &*s : nullptr;
}

TRVRTFBorderSide& TRVRTFParaBorder::GetSide(TRVRTFSide side) {
    auto& s = Sides[static_cast<size_t>(side)];
    if (!s) s.emplace();
    return *s;
}

bool TRVRTFParaBorder::HasSideBorder(TRVRTFSide side) const {
    const TRVRTFBorderSide* s = Side(side);
    return s && s->BorderType != TRVRTFBorderType::rtf_brdr_None;
}

void TRVRTFParaProperties::Reset() {
    const int32_t nesting = NestingLevel;
    const bool inTable = InTable;
    // The flag protects the table level for one reset only, since the assignment clears it and
    // nothing restores it.
    const bool keepLevel = NoResetLev;
    *this = TRVRTFParaProperties{};
    if (keepLevel) {
        NestingLevel = nesting;
        InTable = inTable;
    }
}

bool TRVRTFParaProperties::HasBorder() const {
    if (!Border) return false;
    for (int i = 0; i < 4; ++i)
        if (Border->HasSideBorder(static_cast<TRVRTFSide>(i))) return true;
    return false;
}

TRVRTFParaBorder& TRVRTFParaProperties::GetBorder() {
    if (!Border) Border.emplace();
    return *Border;
}

TRVRTFMarkerProperties& TRVRTFParaProperties::GetMarkerProps() {
    if (!MarkerProps) MarkerProps.emplace();
    return *MarkerProps;
}

TRVRTFTab& TRVRTFParaProperties::CurrentTab() {
    if (!Tabs) Tabs.emplace(1);
    if (FTabsReady || Tabs->empty()) {
        // Finalizing dropped the tab being defined: a tab keyword after it defines a new one.
        Tabs->emplace_back();
        FTabsReady = false;
    }
    return Tabs->back();
}

void TRVRTFParaProperties::AddTab() {
    CurrentTab();
    // The limit is one above kMaxTabs because the last entry is unfinished. At 257 entries that
    // one is cleared for reuse, leaving 256 finished tabs.
    if (static_cast<int>(Tabs->size()) < kMaxTabs + 1) Tabs->emplace_back();
    else Tabs->back() = TRVRTFTab{};
}

TColor RVRTFBlendShading(TColor background, TColor fore, int32_t shading) {
    const int32_t back = background == clNone ? 0xFFFFFF : ColorToRGB(background);
    const int32_t front = ColorToRGB(fore);
    auto channel = [&](int shift) {
        const int64_t b = (back >> shift) & 0xFF;
        const int64_t f = (front >> shift) & 0xFF;
        // With clNone as background, a fore channel of 0 and shading 2500, this gives (7500 * 255
        // + 2500 * 0) / 10000 = 191.
        return static_cast<int32_t>((((10000 - shading) * b + shading * f) / 10000) & 0xFF);
    };
    return channel(0) | (channel(8) << 8) | (channel(16) << 16);
}

void TRVRTFParaProperties::Finalize() {
    if (Shading > 0) {
        Color = RVRTFBlendShading(Color, ForeColor, Shading);
        // Zero keeps a second call from blending the already blended colour again.
        Shading = 0;
    }
    if (Tabs && !FTabsReady) {
        Tabs->pop_back();
        // Going backwards keeps the remaining indexes valid across erase. With several list tabs,
        // the earliest in the list is handled last and sets MarkerTabTw.
        for (int i = static_cast<int>(Tabs->size()) - 1; i >= 0; --i) {
            if ((*Tabs)[static_cast<size_t>(i)].IsListTab) {
                MarkerTabTw = (*Tabs)[static_cast<size_t>(i)].PositionTW;
                Tabs->erase(Tabs->begin() + i);
            }
        }
        FTabsReady = true;
    }
}

TRVRTFCellProperties& TRVRTFRowProperties::CurrentCell() {
    if (CellProps.empty()) {
        CellProps.emplace_back();
        // Marks the entry as a placeholder, so the next Complete removes it.
        AssumedLastCell = true;
    }
    return CellProps.back();
}

void TRVRTFRowProperties::AddCell() {
    if (static_cast<int>(CellProps.size()) < kMaxCells + 1) CellProps.emplace_back();
    else CellProps.back() = TRVRTFCellProperties{};
}

void TRVRTFRowProperties::Complete() {
    if (AssumedLastCell) {
        if (!CellProps.empty()) CellProps.pop_back();
        AssumedLastCell = false;
    }
    if (NewCellProps) {
        for (TRVRTFCellProperties& cell : CellProps) {
            if (cell.Shading > 0) {
                cell.Color = RVRTFBlendShading(cell.Color, cell.ForeColor, cell.Shading);
                cell.Shading = 0;
            }
        }
        NewCellProps = false;
    }
}

TRVRTFReaderState::TRVRTFReaderState() { Reset(); }

void TRVRTFReaderState::Reset() {
    FDefLanguage = 0;
    FCharProps = TRVRTFCharProperties{};
    FCharProps.Reset(0, 0);
    FParaProps = std::make_shared<TRVRTFParaProperties>();
    FSectProps = std::make_shared<TRVRTFSectionProperties>();
    FRowProps.reset();
    FInNote = false;
    FCurrentBorderType = TRVRTFCurrentBorderType::rtf_bt_Para;
    rds = TRTFrds::rdsNorm;
    ris = TRTFris::risNorm;
    FFieldInserted = false;
    FHFType = TRVRTFHeaderFooterType::rtf_hf_MainText;
}

namespace {
// A use count above one means another holder shares the object, so it is cloned before the caller
// writes. Do not keep the returned reference across a copy of the state: the object is shared
// again and a write would reach both.
template <typename T>
T& MakeOwn(std::shared_ptr<T>& p) {
    if (!p) p = std::make_shared<T>();
    else if (p.use_count() > 1) p = std::make_shared<T>(*p);
    return *p;
}
} // namespace

TRVRTFParaProperties& TRVRTFReaderState::MutableParaProps() { return MakeOwn(FParaProps); }
TRVRTFSectionProperties& TRVRTFReaderState::MutableSectProps() { return MakeOwn(FSectProps); }
TRVRTFRowProperties& TRVRTFReaderState::MutableRowProps() { return MakeOwn(FRowProps); }

const TRVRTFRowProperties& TRVRTFReaderState::RowProps() {
    if (!FRowProps) FRowProps = std::make_shared<TRVRTFRowProperties>();
    return *FRowProps;
}

} // namespace brimlow
