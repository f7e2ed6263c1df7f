/*
 * Holds the list data read from RTF: lists with their levels, overrides that refer to them by
 * number, and marker formatting. The Add methods create an entry and return a pointer to fill in,
 * or null at the limit. Override look-ups use a map that is rebuilt only after a change.
 */
#include "richtext/formats/RVRTFNumbering.h"

namespace brimlow {

// Colour, font, size and styles are copied only if the source fixes them; otherwise this object's
// values stay.
void TRVRTFMarkerProperties::AssignKeepingFixed(const TRVRTFMarkerProperties& source) {
    ListType = source.ListType;
    Alignment = source.Alignment;
    IndentTw = source.IndentTw;
    SpaceTw = source.SpaceTw;
    Start = source.Start;
    FFixedProperties = source.FFixedProperties;
    const TRVRTFMarkerProps fixed = source.FFixedProperties;
    if (fixed.Contains(TRVRTFMarkerProp::rtfmp_Color)) Color = source.Color;
    if (fixed.Contains(TRVRTFMarkerProp::rtfmp_FontIndex)) FontIndex = source.FontIndex;
    if (fixed.Contains(TRVRTFMarkerProp::rtfmp_Size)) FontSize = source.FontSize;
    // Works both ways: a fixed but absent bold also removes bold here.
    auto takeStyle = [&](TRVRTFMarkerProp prop, TFontStyle style) {
        if (!fixed.Contains(prop)) return;
        if (source.FontStyle.Contains(style)) FontStyle.Include(style);
        else FontStyle.Exclude(style);
    };
    takeStyle(TRVRTFMarkerProp::rtfmp_Bold, TFontStyle::fsBold);
    takeStyle(TRVRTFMarkerProp::rtfmp_Italic, TFontStyle::fsItalic);
    takeStyle(TRVRTFMarkerProp::rtfmp_Underline, TFontStyle::fsUnderline);
    takeStyle(TRVRTFMarkerProp::rtfmp_StrikeOut, TFontStyle::fsStrikeOut);
}

// The first unit is a length: with 2 there, three units are kept.
void TRVRTFListLevel97::CutText() {
    if (Text.empty()) return;
    const size_t keep = 1 + static_cast<size_t>(Text[0]);
    if (Text.size() > keep) Text.resize(keep);
}

void TRVRTFListLevel97::CutNumbers() {
    if (Numbers.empty()) return;
    const size_t keep = 1 + static_cast<unsigned char>(Numbers[0]);
    if (Numbers.size() > keep) Numbers.resize(keep);
}

TRVRTFListLevel97* TRVRTFList97::AddLevel() {
    if (Count() >= kMaxLevels) return nullptr;
    FLevels.push_back(std::make_unique<TRVRTFListLevel97>());
    return FLevels.back().get();
}

// Fills gaps by copying the last level, each 720 further in: from one level at 360, index 2 adds
// 1080 and 1800. An empty list has nothing to copy and gives null.
TRVRTFListLevel97* TRVRTFList97::GetLevelEx(int index) {
    if (FLevels.empty() || index < 0 || index >= kMaxLevels) return nullptr;
    while (Count() <= index) {
        auto level = std::make_unique<TRVRTFListLevel97>(*FLevels.back());
        level->LeftIndentTw += 720;
        level->FIndentsUpdated = false;
        FLevels.push_back(std::move(level));
    }
    return FLevels[static_cast<size_t>(index)].get();
}

TRVRTFList97* TRVRTFListTable97::AddList() {
    if (Count() >= kMaxEntries) return nullptr;
    FLists.push_back(std::make_unique<TRVRTFList97>());
    return FLists.back().get();
}

// Returns a position, not an id; the first match wins.
int TRVRTFListTable97::FindById(int32_t id) const {
    for (int i = 0; i < Count(); ++i)
        if (FLists[static_cast<size_t>(i)]->Id == id) return i;
    return -1;
}

TRVRTFListOverrideLevel97* TRVRTFListOverride97::AddLevel() {
    if (Count() >= kMaxLevels) return nullptr;
    FLevels.emplace_back();
    return &FLevels.back();
}

TRVRTFListOverride97* TRVRTFListOverrideTable97::AddOverride() {
    if (Count() >= kMaxEntries) return nullptr;
    FOverrides.push_back(std::make_unique<TRVRTFListOverride97>());
    FIndexValid = false;
    return FOverrides.back().get();
}

// Renumber through here, or FindByNumber keeps answering from the old map.
void TRVRTFListOverrideTable97::SetNumber(TRVRTFListOverride97& entry, int32_t number) {
    entry.Number = number;
    FIndexValid = false;
}

void TRVRTFListOverrideTable97::Clear() {
    FOverrides.clear();
    FIndexValid = false;
}

int TRVRTFListOverrideTable97::FindByNumber(int32_t number) const {
    if (!FIndexValid) {
        FByNumber.clear();
        // Backwards, so the lowest position wins: if entries 0 and 3 share a number, 0 is written
        // last.
        for (int i = Count() - 1; i >= 0; --i) FByNumber[FOverrides[static_cast<size_t>(i)]->Number] = i;
        FIndexValid = true;
    }
    const auto it = FByNumber.find(number);
    return it == FByNumber.end() ? -1 : it->second;
}

} // namespace brimlow
