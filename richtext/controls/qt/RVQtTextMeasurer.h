// The text measurer of the screen and the printer: Qt fonts without hinting and without kerning, so a
// text's width is the sum of its characters' advances and the same layout serves every device. Text of
// the common alphabets (Latin, Greek, Cyrillic, punctuation and symbols) is measured from a per-font
// table of character advances; other text (combining marks, scripts that need shaping, surrogate pairs)
// is shaped by Qt in pieces of bounded length, each piece's width shared among its grapheme clusters.
// Break opportunities and grapheme clusters come from Qt's Unicode tables. Text is laid out left to
// right (right-to-left runs are drawn by Qt in their order, but positions inside them run left to right).
//
// Fonts are cached by their description; pixels are 96 per inch whatever the screen. A symbol font
// (Symbol, Wingdings) that is not installed is replaced by the sans-serif font, and text in it is
// measured and drawn as the Unicode characters its codes stand for (richtext/model/RVSymbolFonts.h).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QFontMetricsF>

#include "richtext/controls/core/RVTextMeasurer.h"
#include "richtext/model/RVSymbolFonts.h"

namespace brimlow {

class TRVQtTextMeasurer : public IRVTextMeasurer {
public:
    TRVQtTextMeasurer();
    ~TRVQtTextMeasurer() override;

    TRVFontMetrics Metrics(const TCanvasFont& font) override;
    void Advances(const TCanvasFont& font, StringView text, double* xAfter) override;
    void GraphemeStops(StringView text, uint8_t* stops) override;
    void LineBreaks(StringView text, uint8_t* breaks) override;

    // The Qt font for a canvas font at 96 pixels per inch (underline and strike-out as asked; size in
    // points for a device of dpi dots per inch, so that it has the same pixel size there).
    QFont QtFont(const TCanvasFont& font, double dpi = 96);
    // The characters that stand for text in font: text itself, or for a symbol font that is not
    // installed its Unicode form (as long as text).
    String ShownText(const TCanvasFont& font, StringView text);

    // The one measurer of the user-interface thread.
    static TRVQtTextMeasurer& Shared();

private:
    struct TFontEntry;
    TFontEntry& Entry(const TCanvasFont& font);
    void ComplexAdvances(TFontEntry& entry, StringView text, double* xAfter);

    std::unordered_map<std::u16string, std::unique_ptr<TFontEntry>> FFonts;
    String FShown;
    TFontEntry* FLast = nullptr;
    TCanvasFont FLastFont;
};

// True for text that the per-character table measures exactly (no shaping, no clusters).
bool RVIsSimpleText(StringView text);

// Whether text in the symbol font `requested` is measured and drawn as Unicode (in a sans-serif font):
// when no font of that family is installed, or the family the system resolves it to is another one (an
// alias to a font with other codes).
bool RVSymbolFontStandsIn(const QString& requested, bool installed, const QString& resolved);

} // namespace brimlow
