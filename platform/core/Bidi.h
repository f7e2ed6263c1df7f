// The Unicode bidirectional algorithm for text that mixes reading directions (Hebrew or Arabic beside
// Latin letters and digits): the embedding level of every UTF-16 unit of a paragraph, even levels
// reading left to right and odd ones right to left, and the visual order of pieces of given levels.
//
// The work is done by the Unicode library, which is loaded on first use (as the collation does). When it
// cannot be loaded every unit takes the paragraph's level: text then shows in logical order, nothing
// fails.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

// Whether text holds a character that reads right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko and the
// other right-to-left scripts, their presentation forms) or an explicit direction mark or embedding:
// left-to-right paragraphs without one need no reordering.
bool BidiHasRightToLeft(StringView text);

// The direction of the first character with a strong direction (rules P2 and P3, isolates skipped):
// 0 left to right, 1 right to left, -1 when the text has none.
int BidiFirstStrongDirection(StringView text);

// One paragraph's resolved levels. Not copyable; reusable for one paragraph after another.
class TBidiParagraph {
public:
    TBidiParagraph();
    ~TBidiParagraph();
    TBidiParagraph(const TBidiParagraph&) = delete;
    TBidiParagraph& operator=(const TBidiParagraph&) = delete;

    // Resolves text with paragraph level baseLevel (0 or 1). embedding, when not empty, holds one value
    // per unit: 0 for none, else an explicit embedding level (at least baseLevel, at most 125) that the
    // unit's text stands in, as if enclosed in embedding controls.
    void Set(StringView text, int baseLevel, const std::vector<uint8_t>& embedding = {});
    int ParaLevel() const { return FBase; }
    // levels[i - start] := the level of unit i for i in [start, end), with the line rules applied:
    // whitespace before a tab or segment end and at the end of the line takes the paragraph level.
    // Requires: 0 <= start <= end <= the text's length.
    void LineLevels(int start, int end, std::vector<uint8_t>& levels);

private:
    struct TState;
    std::unique_ptr<TState> F;
    int FBase = 0;
    int FLength = 0;
};

// The visual order of count pieces of the given levels, each read as a whole (rule L2): order[k] is the
// index of the piece that stands k-th from the left.
void BidiVisualOrder(const uint8_t* levels, int count, std::vector<int>& order);

} // namespace brimlow
