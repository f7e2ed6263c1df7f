/*
 * Finds the reading levels of mixed-direction text with ICU and puts pieces of text in visual
 * order. ICU is opened at run time and reached through a table of function pointers. A caller
 * resolves a paragraph with Set, reads the levels of a line with LineLevels and can pass levels of
 * pieces to BidiVisualOrder. The right-to-left scan and the reordering are plain code that works
 * without ICU; the rest falls back to the paragraph level or to -1.
 */
#include "platform/core/Bidi.h"

#include <algorithm>
#include <type_traits>

#include <dlfcn.h>

#include <unicode/ubidi.h>
#include <unicode/uvernum.h>

namespace brimlow {

namespace {

#define BRIMLOW_BIDI_TEXT2(x) #x
// The extra step lets the argument expand before it becomes text. ICU's headers normally define
// its function names as macros that add a version suffix, and dlsym needs the suffixed name.
#define BRIMLOW_BIDI_TEXT(x) BRIMLOW_BIDI_TEXT2(x)

// decltype takes the signatures from ICU's headers without calling the functions, so nothing here
// has to be linked against ICU.
struct BidiFunctions {
    bool Loaded = false;
    decltype(&ubidi_openSized) OpenSized = nullptr;
    decltype(&ubidi_close) Close = nullptr;
    decltype(&ubidi_setPara) SetPara = nullptr;
    decltype(&ubidi_setLine) SetLine = nullptr;
    decltype(&ubidi_getLevels) GetLevels = nullptr;
    decltype(&ubidi_getBaseDirection) BaseDirection = nullptr;
};

BidiFunctions LoadBidi() {
    BidiFunctions f;
    // The library's major version must be that of the headers, since the signatures and the
    // suffixed names come from there.
    const char* library = "libicuuc.so." BRIMLOW_BIDI_TEXT(U_ICU_VERSION_MAJOR_NUM);
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL); // stays loaded until the process ends
    if (handle == nullptr) return f;
    bool all = true;
    auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        all = all && function != nullptr;
    };
    find(f.OpenSized, BRIMLOW_BIDI_TEXT(ubidi_openSized));
    find(f.Close, BRIMLOW_BIDI_TEXT(ubidi_close));
    find(f.SetPara, BRIMLOW_BIDI_TEXT(ubidi_setPara));
    find(f.SetLine, BRIMLOW_BIDI_TEXT(ubidi_setLine));
    find(f.GetLevels, BRIMLOW_BIDI_TEXT(ubidi_getLevels));
    find(f.BaseDirection, BRIMLOW_BIDI_TEXT(ubidi_getBaseDirection));
    // One missing function makes the whole table count as not loaded, so code that checks Loaded
    // never meets a null pointer.
    f.Loaded = all;
    return f;
}

const BidiFunctions& Bidi() {
    // Loading runs once, also when several threads arrive together; a failure is remembered and
    // not tried again.
    static const BidiFunctions functions = LoadBidi();
    return functions;
}

const UChar* U(StringView text) { return reinterpret_cast<const UChar*>(text.data()); }

// ICU counts in int32_t; longer paragraphs are resolved on their first 2^31-1 units.
int32_t Len(size_t n) { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); }

} // namespace

bool BidiHasRightToLeft(StringView text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x0590) continue;
        if (c <= 0x08FF || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
        // Right-to-left mark, Arabic letter mark, embeddings, overrides and isolates.
        if (c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
        // Supplementary right-to-left scripts: U+10800..U+10FFF and U+1E800..U+1EFFF.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            // For example D83A DD00 gives 0x10000 + 0xE800 + 0x100 = U+1E900, which lies in the
            // second range.
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            if ((cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF)) return true;
        }
    }
    return false;
}

// The answer -1 also covers ICU not being loaded, so it does not prove that the text has no strong
// character.
int BidiFirstStrongDirection(StringView text) {
    const BidiFunctions& f = Bidi();
    if (!f.Loaded || text.empty()) return -1;
    switch (f.BaseDirection(U(text), Len(text.size()))) {
    case UBIDI_LTR: return 0;
    case UBIDI_RTL: return 1;
    default: return -1;
    }
}

struct TBidiParagraph::TState {
    UBiDi* Para = nullptr;
    UBiDi* Line = nullptr;
    String Text;                  // ICU reads the text and the levels while the paragraph is in use
    std::vector<UBiDiLevel> Embedding;
    bool Resolved = false;
    ~TState() {
        // After SetLine the line object refers to the paragraph object, so it is closed first.
        if (Line) Bidi().Close(Line);
        if (Para) Bidi().Close(Para);
    }
};

TBidiParagraph::TBidiParagraph() : F(std::make_unique<TState>()) {}
TBidiParagraph::~TBidiParagraph() = default;

void TBidiParagraph::Set(StringView text, int baseLevel, const std::vector<uint8_t>& embedding) {
    FBase = baseLevel & 1;
    FLength = Len(text.size());
    // Cleared before anything can fail, so that an early return leaves LineLevels on its fallback
    // and not on the previous text.
    F->Resolved = false;
    const BidiFunctions& f = Bidi();
    if (!f.Loaded) return;
    UErrorCode status = U_ZERO_ERROR;
    // Both ICU objects are created once and reused by later calls; the zero sizes let ICU allocate
    // as the text requires.
    if (!F->Para) F->Para = f.OpenSized(0, 0, &status);
    if (!F->Line && U_SUCCESS(status)) F->Line = f.OpenSized(0, 0, &status);
    if (U_FAILURE(status)) return;
    F->Text.assign(text.substr(0, static_cast<size_t>(FLength)));
    UBiDiLevel* levels = nullptr;
    if (!embedding.empty()) {
        // Units past the end of a shorter embedding keep 0, no explicit level.
        F->Embedding.assign(static_cast<size_t>(FLength), 0);
        for (size_t i = 0; i < F->Embedding.size() && i < embedding.size(); ++i) {
            const int e = embedding[i];
            // A level below the paragraph's, or beyond the deepest, is no embedding.
            F->Embedding[i] = e >= FBase && e <= UBIDI_MAX_EXPLICIT_LEVEL ? static_cast<UBiDiLevel>(e) : 0;
        }
        levels = F->Embedding.data();
    }
    f.SetPara(F->Para, U(F->Text), FLength, static_cast<UBiDiLevel>(FBase), levels, &status);
    F->Resolved = U_SUCCESS(status);
}

void TBidiParagraph::LineLevels(int start, int end, std::vector<uint8_t>& levels) {
    start = std::clamp(start, 0, FLength);
    end = std::clamp(end, start, FLength);
    // Filled with the paragraph level first, so each early return below still leaves one valid
    // level per unit.
    levels.assign(static_cast<size_t>(end - start), static_cast<uint8_t>(FBase));
    if (!F->Resolved || end == start) return;
    const BidiFunctions& f = Bidi();
    UErrorCode status = U_ZERO_ERROR;
    f.SetLine(F->Para, start, end, F->Line, &status);
    if (U_FAILURE(status)) return;
    const UBiDiLevel* resolved = f.GetLevels(F->Line, &status);
    if (U_FAILURE(status) || !resolved) return;
    for (int i = 0; i < end - start; ++i) levels[static_cast<size_t>(i)] = resolved[i];
}

// Levels 0 1 2 2 1 start as order 0 1 2 3 4. The pass for level 2 swaps the middle pair to 0 1 3 2
// 4, and the pass for level 1 reverses the last four to 0 4 2 3 1, so the inner pair reads left to
// right again.
void BidiVisualOrder(const uint8_t* levels, int count, std::vector<int>& order) {
    order.resize(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    if (count <= 1) return;
    // Without an odd level lowestOdd stays 255, the loop below does not run and the logical order
    // stands.
    int highest = 0, lowestOdd = 255;
    for (int i = 0; i < count; ++i) {
        highest = std::max<int>(highest, levels[i]);
        if (levels[i] & 1) lowestOdd = std::min<int>(lowestOdd, levels[i]);
    }
    // From the highest level down to the lowest odd one, every run of pieces at that level or higher is
    // reversed.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        int i = 0;
        while (i < count) {
            // Levels are looked up through order, because earlier passes have already moved
            // pieces.
            if (levels[order[static_cast<size_t>(i)]] < level) {
                ++i;
                continue;
            }
            int j = i;
            while (j < count && levels[order[static_cast<size_t>(j)]] >= level) ++j;
            std::reverse(order.begin() + i, order.begin() + j);
            i = j;
        }
    }
}

} // namespace brimlow
