/*
 * Keeps the font, colour and style tables of an RTF stream and looks up their entries. Fonts sit
 * in a vector in stream order beside a map from font number to index, so Add and Clear change both
 * together. Style entries are allocated singly, so pointers to them, such as BasedOn and Next,
 * survive growth of the sheet until it is cleared.
 */
#include "richtext/formats/RVRTFStreamTables.h"

#include "platform/core/String.h"

namespace brimlow {

TRVRTFFont& TRVRTFFontList::Add(int32_t number, uint8_t charset) {
    FFonts.push_back(TRVRTFFont{number, {}, TRVRTFFontFamily::rtf_ff_Default, charset});
    // try_emplace keeps the first index when a number is declared twice; Count() - 1 is the font
    // just pushed.
    FFirstByNumber.try_emplace(number, Count() - 1);
    return FFonts.back();
}

int TRVRTFFontList::IndexOfNumber(int32_t number) const {
    const auto it = FFirstByNumber.find(number);
    return it == FFirstByNumber.end() ? -1 : it->second;
}

int TRVRTFFontList::GetFontIndex(int32_t number, int32_t defNumber) const {
    const int index = IndexOfNumber(number);
    if (index >= 0) return index;
    if (number == defNumber) return 0;
    const int def = IndexOfNumber(defNumber);
    return def >= 0 ? def : 0;
}

void TRVRTFFontList::Clear() {
    FFonts.clear();
    FFirstByNumber.clear();
}

void TRVRTFFontList::RemoveCharsetSuffixes() {
    struct Suffix {
        uint8_t Charset;
        const char16_t* Text;
    };
    static constexpr Suffix kSuffixes[] = {
        {186, u" baltic"}, {161, u" greek"}, {162, u" tur"}, {204, u" cyr"}, {238, u" ce"}};
    for (TRVRTFFont& font : FFonts) {
        for (const Suffix& s : kSuffixes) {
            if (font.Charset != s.Charset) continue;
            const String suffix = s.Text;
            // A name no longer than the suffix stays whole, so no name is cut down to nothing.
            if (font.Name.size() <= suffix.size()) continue;
            const String tail = AsciiLowerCase(StringView(font.Name).substr(font.Name.size() - suffix.size()));
            if (tail == suffix) font.Name.resize(font.Name.size() - suffix.size());
        }
    }
}

bool TRVRTFColorList::Get(int32_t index, TColor& color) const {
    if (index < 0 || index >= Count()) return false;
    color = FColors[static_cast<size_t>(index)];
    return true;
}

TRVRTFStyleSheetEntry* TRVRTFStyleSheet::Add() {
    if (Count() >= kMaxEntries) return nullptr;
    FEntries.push_back(std::make_unique<TRVRTFStyleSheetEntry>());
    return FEntries.back().get();
}

TRVRTFStyleSheetEntry* TRVRTFStyleSheet::GetEntry(int32_t number) const {
    for (const auto& entry : FEntries)
        if (entry->Number == number) return entry.get();
    return nullptr;
}

} // namespace brimlow
