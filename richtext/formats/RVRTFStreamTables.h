// The tables an RTF stream declares before its text: fonts (\fonttbl), colours (\colortbl) and the
// style sheet (\stylesheet). Text refers to fonts by number, to colours and style entries by index.
//
// Bounds: the style sheet holds at most kMaxEntries entries (the reader skips further ones).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/String.h"
#include "richtext/formats/RVRTFState.h"
#include "richtext/formats/RVRTFTypes.h"

namespace brimlow {

struct TRVRTFFont {
    int32_t Number = 0;
    String Name;
    TRVRTFFontFamily Family = TRVRTFFontFamily::rtf_ff_Default;
    uint8_t Charset = 1;
    bool CodePageGiven = false; // \cpg set the charset
};

class TRVRTFFontList {
public:
    int Count() const { return static_cast<int>(FFonts.size()); }
    TRVRTFFont& Items(int index) { return FFonts[static_cast<size_t>(index)]; }
    const TRVRTFFont& Items(int index) const { return FFonts[static_cast<size_t>(index)]; }
    TRVRTFFont* Last() { return FFonts.empty() ? nullptr : &FFonts.back(); }
    TRVRTFFont& Add(int32_t number, uint8_t charset);
    // The index of the first font with that number; otherwise 0 when number equals defNumber, else the
    // index of defNumber's font, else 0.
    int GetFontIndex(int32_t number, int32_t defNumber) const;
    // The index of the first font with that number, -1 when none.
    int IndexOfNumber(int32_t number) const;
    void Clear();
    // Drops the charset suffix (" Cyr", " CE", ...) that some fonts carry for their charset.
    void RemoveCharsetSuffixes();

private:
    std::vector<TRVRTFFont> FFonts;
    std::unordered_map<int32_t, int> FFirstByNumber;
};

class TRVRTFColorList {
public:
    int Count() const { return static_cast<int>(FColors.size()); }
    TColor Items(int index) const { return FColors[static_cast<size_t>(index)]; }
    TColor& Last() { return FColors.back(); }
    // A colour of the table, or nothing for an index outside it.
    bool Get(int32_t index, TColor& color) const;
    void AddPlaceholder() { FColors.push_back(clWindowText); }
    void RemoveLast() { if (!FColors.empty()) FColors.pop_back(); }
    void Clear() { FColors.clear(); }

private:
    std::vector<TColor> FColors;
};

struct TRVRTFStyleSheetEntry {
    TRVRTFParaProperties ParaProps;
    TRVRTFCharProperties CharProps;
    bool Additive = false;
    bool Hidden = false;
    int32_t Number = 0;
    TRVRTFStyleSheetType StyleType = TRVRTFStyleSheetType::rtf_sst_Par;
    TRVRTFStyleSheetEntry* BasedOn = nullptr; // entries of the same sheet, or none
    TRVRTFStyleSheetEntry* Next = nullptr;
    AnsiString Name;
};

class TRVRTFStyleSheet {
public:
    static constexpr int kMaxEntries = 4096;
    int Count() const { return static_cast<int>(FEntries.size()); }
    TRVRTFStyleSheetEntry& Items(int index) const { return *FEntries[static_cast<size_t>(index)]; }
    TRVRTFStyleSheetEntry* Last() const { return FEntries.empty() ? nullptr : FEntries.back().get(); }
    // A new paragraph entry numbered 0; none when the sheet is full.
    TRVRTFStyleSheetEntry* Add();
    // The first entry with that number, or none.
    TRVRTFStyleSheetEntry* GetEntry(int32_t number) const;
    void Clear() { FEntries.clear(); }

private:
    std::vector<std::unique_ptr<TRVRTFStyleSheetEntry>> FEntries;
};

} // namespace brimlow
