// Numbering as the RTF reader collects it: the old-style paragraph numbering of \pn groups and \pnseclvl
// section defaults (TRVRTFMarkerProperties), and the list table (\listtable: lists of up to nine
// levels) with its override table (\listoverridetable), which \ls and \ilvl of a paragraph refer to.
//
// Bounds: a list holds at most kMaxLevels levels; the list and override tables at most kMaxEntries
// entries each (further entries are read and dropped by the reader).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/String.h"
#include "richtext/formats/RVRTFTypes.h"
#include "richtext/model/RVFont.h"

namespace brimlow {

// What a numbered paragraph's marker looks like; shared by old-style numbering and list levels.
struct TRVRTFCustomMarkerProperties {
    TRVRTFParaListType ListType = TRVRTFParaListType::rtf_pn_Default;
    int32_t FontIndex = -1;
    int32_t IndentTw = 0;
    int32_t SpaceTw = 0;
    int32_t Start = 0;
    TFontStyles FontStyle;
    TColor Color = clWindowText;
    TRVRTFAlignment Alignment = TRVRTFAlignment::rtf_al_Left;
    // Properties given by the numbering itself, which the text that follows does not change.
    TRVRTFMarkerProps FFixedProperties;
    int32_t FontSize = 12; // points
};

// Old-style numbering of a paragraph (\pn) or a section level (\pnseclvl).
struct TRVRTFMarkerProperties : TRVRTFCustomMarkerProperties {
    int32_t Level = 0; // 1..11 when the paragraph is numbered; 0: no marker
    bool Hanging = false;
    AnsiString TextAfter, TextBefore;
    // Takes list type, alignment, indent, space, start and the fixed set from source, and colour, font
    // index, size and the four style bits only where source has fixed them; the level stays.
    void AssignKeepingFixed(const TRVRTFMarkerProperties& source);
};

// One level of a list-table list.
struct TRVRTFListLevel97 : TRVRTFCustomMarkerProperties {
    bool OldStyle = false, Legal = false, NoRestart = false;
    // The level text: its first character is the length of what follows; characters with codes up to
    // 9 stand for the numbers of those levels. HasUnicodeText: some character came from \u.
    String Text;
    bool HasUnicodeText = false;
    AnsiString Numbers;
    TRVRTFLevelFollow97 Follow = TRVRTFLevelFollow97::rtf_lf_Tab;
    int32_t LeftIndentTw = 0;
    int32_t FirstIndentTw = 0;
    int32_t TabPosTw = -1000; // -1000: none
    bool FFontSizeDefined = false;
    bool FIndentsUpdated = false;
    // Cuts Text to its first character plus as many as its code gives (the length prefix stays).
    void CutText();
    // Cuts Numbers the same way by its first byte.
    void CutNumbers();
};

class TRVRTFList97 {
public:
    static constexpr int kMaxLevels = 9;
    int Count() const { return static_cast<int>(FLevels.size()); }
    TRVRTFListLevel97& Items(int index) const { return *FLevels[static_cast<size_t>(index)]; }
    // Appends a new level; none when the list is full.
    TRVRTFListLevel97* AddLevel();
    // Level index (0-based); when index lies beyond the last level and below kMaxLevels, the missing
    // levels are made, each a copy of the one before it indented 720 twips further (FIndentsUpdated
    // False). None when the list has no level or index is outside 0..kMaxLevels-1.
    TRVRTFListLevel97* GetLevelEx(int index);
    int32_t Id = 0;
    int32_t TemplateId = 0;
    bool Simple = false;
    AnsiString Name;

private:
    std::vector<std::unique_ptr<TRVRTFListLevel97>> FLevels;
};

class TRVRTFListTable97 {
public:
    static constexpr int kMaxEntries = 4096;
    int Count() const { return static_cast<int>(FLists.size()); }
    TRVRTFList97& Items(int index) const { return *FLists[static_cast<size_t>(index)]; }
    TRVRTFList97* Last() const { return FLists.empty() ? nullptr : FLists.back().get(); }
    // Appends a new list; none when the table is full.
    TRVRTFList97* AddList();
    // Index of the first list with this id, -1 when none.
    int FindById(int32_t id) const;
    void Clear() { FLists.clear(); }

private:
    std::vector<std::unique_ptr<TRVRTFList97>> FLists;
};

struct TRVRTFListOverrideLevel97 {
    bool UseStart = false;
    int32_t Start = 0;
    bool Used = false;
};

class TRVRTFListOverride97 {
public:
    static constexpr int kMaxLevels = 9;
    int Count() const { return static_cast<int>(FLevels.size()); }
    TRVRTFListOverrideLevel97& Items(int index) { return FLevels[static_cast<size_t>(index)]; }
    TRVRTFListOverrideLevel97* Last() { return FLevels.empty() ? nullptr : &FLevels.back(); }
    TRVRTFListOverrideLevel97* AddLevel();
    int32_t ListIndex = -1; // index into the list table
    int32_t Number = 0;     // the \ls number (set through the table's SetNumber)
    int32_t OverrideCount = 0;

private:
    std::vector<TRVRTFListOverrideLevel97> FLevels;
};

class TRVRTFListOverrideTable97 {
public:
    static constexpr int kMaxEntries = 4096;
    int Count() const { return static_cast<int>(FOverrides.size()); }
    TRVRTFListOverride97& Items(int index) const { return *FOverrides[static_cast<size_t>(index)]; }
    TRVRTFListOverride97* Last() const { return FOverrides.empty() ? nullptr : FOverrides.back().get(); }
    TRVRTFListOverride97* AddOverride();
    // Index of the first override with this \ls number, -1 when none.
    int FindByNumber(int32_t number) const;
    void SetNumber(TRVRTFListOverride97& entry, int32_t number);
    void Clear();

private:
    std::vector<std::unique_ptr<TRVRTFListOverride97>> FOverrides;
    // Number -> first index, rebuilt on the first look-up after a change.
    mutable std::unordered_map<int32_t, int> FByNumber;
    mutable bool FIndexValid = false;
};

} // namespace brimlow
