// A text measurer with round numbers, for layout tests without fonts: with s the font's size in points
// taken as pixels, every UTF-16 unit advances s (the font's Width instead when it is set), the ascent is
// 1.6 s, the descent 0.4 s and single-spaced lines are 2 s apart. A low surrogate after a high one
// joins its cluster; a line may break after a run of spaces, around an inline object (U+FFFC) and after
// a tab or a hyphen.
#pragma once

#include "richtext/controls/core/RVTextMeasurer.h"

namespace brimlow::testing {

class TFakeTextMeasurer : public IRVTextMeasurer {
public:
    TRVFontMetrics Metrics(const TCanvasFont& font) override {
        const double s = font.Size;
        return TRVFontMetrics{1.6 * s, 0.4 * s, 2 * s, font.Width > 0 ? font.Width : s};
    }
    void Advances(const TCanvasFont& font, StringView text, double* xAfter) override {
        const double a = font.Width > 0 ? font.Width : font.Size;
        double x = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            x += a;
            xAfter[i] = x;
        }
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (IsHigh(text[i]) && IsLow(text[i + 1])) xAfter[i] = i == 0 ? 0 : xAfter[i - 1];
    }
    void GraphemeStops(StringView text, uint8_t* stops) override {
        for (size_t i = 0; i <= text.size(); ++i) stops[i] = 1;
        for (size_t i = 1; i < text.size(); ++i)
            if (IsHigh(text[i - 1]) && IsLow(text[i])) stops[i] = 0;
    }
    void LineBreaks(StringView text, uint8_t* breaks) override {
        for (size_t i = 0; i < text.size(); ++i) {
            if (i == 0) {
                breaks[i] = 0;
                continue;
            }
            const char16_t prev = text[i - 1], ch = text[i];
            breaks[i] = (prev == u' ' && ch != u' ') || prev == u'\t' || prev == u'-' || prev == u'\uFFFC' ||
                        (ch == u'\uFFFC' && prev != u' ') || (ch == u'\t' && prev != u' ');
        }
    }

private:
    static bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
    static bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
};

} // namespace brimlow::testing
