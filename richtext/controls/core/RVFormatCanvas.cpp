/*
 * Measures text for layout by asking the text measurer for advances and metrics and adding the
 * canvas's extra spacing.
 */
#include "richtext/controls/core/RVFormatCanvas.h"

namespace brimlow {

double RVMeasureText(IRVTextMeasurer& measurer, const TCanvasFont& font, StringView text, double charExtra,
                     double spaceExtra, std::vector<double>& scratch) {
    if (text.empty()) return 0;
    scratch.resize(text.size());
    measurer.Advances(font, text, scratch.data());
    // The advances are running totals, so the last one is the width of the whole text.
    double w = scratch.back();
    if (charExtra != 0) {
        std::vector<uint8_t> stops(text.size() + 1);
        measurer.GraphemeStops(text, stops.data());
        // Stop 0 is the text's start and is skipped, since spacing follows a cluster: three
        // clusters with a charExtra of 2 add 6.
        for (size_t i = 1; i <= text.size(); ++i)
            if (stops[i]) w += charExtra;
    }
    if (spaceExtra != 0)
        for (char16_t ch : text)
            if (ch == u' ') w += spaceExtra;
    return w;
}

TTextMetric TRVFormatCanvas::GetTextMetrics() {
    const TRVFontMetrics m = FMeasurer.Metrics(Font);
    TTextMetric tm;
    tm.Ascent = m.Ascent;
    tm.Descent = m.Descent;
    tm.Height = m.Ascent + m.Descent;
    tm.ExternalLeading = m.LineHeight - tm.Height;
    tm.AveCharWidth = m.AveCharWidth;
    return tm;
}

double TRVFormatCanvas::TextWidth(StringView text) {
    return RVMeasureText(FMeasurer, Font, text, CharExtra, SpaceExtra, FScratch);
}

} // namespace brimlow
