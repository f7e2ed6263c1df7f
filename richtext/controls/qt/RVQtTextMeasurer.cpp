/*
 * Measures text with Qt at a fixed 96 dots per inch, so a layout does not depend on the screen or
 * printer it is drawn on. Entry turns a canvas font into a cached Qt font with its metrics, and
 * the other font methods go through it. Advances adds up single character widths for simple text
 * and hands the rest to ComplexAdvances, which measures shaped pieces. The caches and the FShown
 * buffer change during measuring without a lock, so one measurer must not be used by two threads
 * at once.
 */
#include "richtext/controls/qt/RVQtTextMeasurer.h"

#include <cmath>
#include <limits>

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QTextBoundaryFinder>

namespace brimlow {

namespace {

// A paint device of exactly 96 dots per inch, on which fonts are measured.
const QImage& ReferenceDevice() {
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 3780 dots per metre times 0.0254 is 96.012, which Qt rounds to 96 dots per inch.
        i.setDotsPerMeterX(3780);
        i.setDotsPerMeterY(3780);
        return i;
    }();
    return image;
}

QString ToQ(StringView text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

constexpr size_t kTableSize = 0x800;
constexpr int kComplexPiece = 256;

} // namespace

// True when each UTF-16 unit can be measured alone. Combining marks, joiners, direction controls,
// surrogates and everything from U+2C00 up fail, and one such unit sends the whole text the
// complex way: "e" followed by U+0301 is not simple, plain Cyrillic is. Empty text is simple.
bool RVIsSimpleText(StringView text) {
    for (char16_t c : text) {
        if (c < 0x0300) continue;
        if ((c >= 0x0370 && c < 0x0483) || (c >= 0x048A && c < 0x0530) || (c >= 0x1E00 && c < 0x2000)) continue;
        if (c >= 0x2000 && c < 0x2C00 && !(c >= 0x200B && c <= 0x200F) && !(c >= 0x2028 && c <= 0x202E) &&
            !(c >= 0x2060 && c <= 0x206F) && !(c >= 0x20D0 && c <= 0x20FF))
            continue;
        return false;
    }
    return true;
}

struct TRVQtTextMeasurer::TFontEntry {
    QFont Font;
    TRVSymbolFont Symbol = TRVSymbolFont::None; // a symbol font shown through Unicode
    QFontMetricsF Fm{QFont()};
    TRVFontMetrics Metrics;
    // NaN marks a width not measured yet; 0 would not do, as a character may really have no width.
    std::vector<double> Table = std::vector<double>(kTableSize, std::numeric_limits<double>::quiet_NaN());
    std::unordered_map<char16_t, double> More;

    double Advance(char16_t c) {
        if (c < kTableSize) {
            double& a = Table[c];
            if (std::isnan(a)) a = Fm.horizontalAdvance(QChar(c));
            return a;
        }
        auto it = More.find(c);
        if (it != More.end()) return it->second;
        const double a = Fm.horizontalAdvance(QChar(c));
        More.emplace(c, a);
        return a;
    }
};

TRVQtTextMeasurer::TRVQtTextMeasurer() = default;
TRVQtTextMeasurer::~TRVQtTextMeasurer() = default;

TRVQtTextMeasurer& TRVQtTextMeasurer::Shared() {
    static TRVQtTextMeasurer measurer;
    return measurer;
}

// The point size is chosen so that the device's resolution cancels out: 16 pixels become 12 points
// at 96 dpi and 1.92 points at 600 dpi, and both draw 16 units high. Underline and strikeout go on
// this copy, as they change no measure and are not in the cache key.
QFont TRVQtTextMeasurer::QtFont(const TCanvasFont& font, double dpi) {
    QFont f = Entry(font).Font;
    f.setPointSizeF(font.PixelSize() * 72.0 / (dpi > 0 ? dpi : 96));
    f.setUnderline(font.Underline);
    f.setStrikeOut(font.StrikeOut);
    return f;
}

// Text tends to come in runs of one font, so the last font is compared first, without building a
// key. Entries are held by pointer, so a returned reference stays good when the map grows.
TRVQtTextMeasurer::TFontEntry& TRVQtTextMeasurer::Entry(const TCanvasFont& font) {
    if (FLast && font.Size == FLastFont.Size && font.PixelsPerInch == FLastFont.PixelsPerInch &&
        font.Width == FLastFont.Width && font.Bold == FLastFont.Bold && font.Italic == FLastFont.Italic &&
        font.Name == FLastFont.Name)
        return *FLast;
    // The key: everything that changes the measures.
    std::u16string key = font.Name;
    key.push_back(u'\0');
    // Sizes go into the key in 1/1024 steps as four 16-bit units, lowest first: 13.5 becomes
    // 13824, that is 0x3600 and three zeros.
    auto put = [&](double v) {
        const auto bits = static_cast<uint64_t>(std::llround(v * 1024));
        for (int i = 0; i < 4; ++i) key.push_back(static_cast<char16_t>(bits >> (16 * i)));
    };
    put(font.PixelSize());
    put(font.Width);
    key.push_back(static_cast<char16_t>((font.Bold ? 1 : 0) | (font.Italic ? 2 : 0)));
    auto it = FFonts.find(key);
    if (it == FFonts.end()) {
        auto e = std::make_unique<TFontEntry>();
        QFont f(QString::fromStdU16String(font.Name));
        const TRVSymbolFont symbol = RVSymbolFontOf(font.Name);
        // Shown as the Unicode characters its pictures stand for, on screen and on paper alike.
        if (symbol != TRVSymbolFont::None &&
            RVSymbolFontStandsIn(f.family(), QFontDatabase::hasFamily(f.family()), QFontInfo(f).family())) {
            e->Symbol = symbol;
            f.setFamily(QStringLiteral("Sans Serif"));
            f.setStyleHint(QFont::SansSerif);
        }
        // Qt refuses point sizes of zero or less, hence the lower bound.
        f.setPointSizeF(std::max(0.1, font.PixelSize() * 72.0 / 96.0));
        f.setBold(font.Bold);
        f.setItalic(font.Italic);
        // Kerning, shaping and hinting would tie a character's width to its neighbours or to the
        // pixel grid; without them, single widths can be added up for simple text and scale with
        // the resolution.
        f.setKerning(false);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferNoShaping | QFont::PreferAntialias));
        if (font.Width > 0) {
            const QFontMetricsF natural(f, &ReferenceDevice());
            const double avg = natural.averageCharWidth();
            // A requested average width becomes a stretch in percent: 6 for a font that averages 8
            // gives 75. The bounds are those Qt accepts.
            if (avg > 0) f.setStretch(std::clamp(static_cast<int>(std::lround(font.Width / avg * 100)), 1, 4000));
        }
        e->Font = f;
        e->Fm = QFontMetricsF(f, &ReferenceDevice());
        e->Metrics.Ascent = e->Fm.ascent();
        e->Metrics.Descent = e->Fm.descent();
        // A font may report negative leading; lines still get room for the full ascent and
        // descent.
        e->Metrics.LineHeight = std::max(e->Fm.lineSpacing(), e->Fm.ascent() + e->Fm.descent());
        e->Metrics.AveCharWidth = e->Fm.averageCharWidth();
        it = FFonts.emplace(key, std::move(e)).first;
    }
    FLastFont = font;
    FLast = it->second.get();
    return *FLast;
}

// An installed font counts as replaced too when Qt resolves its name to another family; a
// difference in case alone does not.
bool RVSymbolFontStandsIn(const QString& requested, bool installed, const QString& resolved) {
    return !installed || resolved.compare(requested, Qt::CaseInsensitive) != 0;
}

TRVFontMetrics TRVQtTextMeasurer::Metrics(const TCanvasFont& font) { return Entry(font).Metrics; }

String TRVQtTextMeasurer::ShownText(const TCanvasFont& font, StringView text) {
    return RVSymbolTextToUnicode(Entry(font).Symbol, text);
}

// xAfter[i] receives the right edge of unit i, measured from the start of the text: widths 5 and 7
// give 5 and 12. It needs room for one value per unit, and relies on the symbol conversion keeping
// the number of units.
void TRVQtTextMeasurer::Advances(const TCanvasFont& font, StringView text, double* xAfter) {
    if (text.empty()) return;
    TFontEntry& e = Entry(font);
    if (e.Symbol != TRVSymbolFont::None) {
        // The converted text lives in a member because the view below points into it.
        FShown = RVSymbolTextToUnicode(e.Symbol, text);
        text = FShown;
    }
    if (RVIsSimpleText(text)) {
        double x = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            x += e.Advance(text[i]);
            xAfter[i] = x;
        }
        return;
    }
    ComplexAdvances(e, text, xAfter);
}

void TRVQtTextMeasurer::ComplexAdvances(TFontEntry& e, StringView text, double* xAfter) {
    // Pieces of at most kComplexPiece units ending on cluster boundaries. A piece is as wide as Qt draws
    // it (shaped); its clusters share that width in the proportions of their widths alone, so positions
    // grow in logical order also where the text runs right to left.
    std::vector<uint8_t> stops(text.size() + 1);
    GraphemeStops(text, stops.data());
    std::vector<double> widths;
    double base = 0;
    size_t start = 0;
    while (start < text.size()) {
        // The end moves back to the nearest cluster boundary; if the piece holds none, it moves
        // forward instead, so a cluster longer than the piece stays whole.
        size_t end = std::min(text.size(), start + kComplexPiece);
        while (end < text.size() && end > start + 1 && !stops[end]) --end;
        while (end < text.size() && !stops[end]) ++end;
        const double total = e.Fm.horizontalAdvance(ToQ(text.substr(start, end - start)));
        widths.assign(end - start, 0);
        double sum = 0;
        size_t clusterStart = start;
        for (size_t i = start; i < end; ++i)
            if (stops[i + 1]) {
                const double w = e.Fm.horizontalAdvance(ToQ(text.substr(clusterStart, i + 1 - clusterStart)));
                // The width sits on the cluster's last unit; the units before it keep 0 and so
                // share the position where the cluster starts.
                widths[i - start] = w;
                sum += w;
                clusterStart = i + 1;
            }
        // Two clusters 10 wide alone but 18 together get the scale 0.9 and end at 9 and 18.
        const double scale = sum > 0 ? total / sum : 0;
        double x = base;
        for (size_t i = start; i < end; ++i) {
            x += widths[i - start] * scale;
            xAfter[i] = x;
        }
        base = base + total;
        // Sets the piece's end exactly, free of rounding, also when all clusters measured 0 and
        // the scale is 0.
        xAfter[end - 1] = base;
        start = end;
    }
}

// Fills size + 1 entries: stops[i] is 1 where a cluster may end before unit i. The start and the
// end of the text are stops in any case.
void TRVQtTextMeasurer::GraphemeStops(StringView text, uint8_t* stops) {
    for (size_t i = 0; i <= text.size(); ++i) stops[i] = 1;
    if (RVIsSimpleText(text)) return;
    for (size_t i = 1; i < text.size(); ++i) stops[i] = 0;
    const QString q = ToQ(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
    for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary())
        if (p <= static_cast<qsizetype>(text.size())) stops[p] = 1;
}

// Fills one entry per unit: breaks[i] is 1 when a new line may start at unit i, so "ab cd" sets
// only breaks[3]. The text's own start and end are left out.
void TRVQtTextMeasurer::LineBreaks(StringView text, uint8_t* breaks) {
    for (size_t i = 0; i < text.size(); ++i) breaks[i] = 0;
    if (text.empty()) return;
    const QString q = ToQ(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, q);
    for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary())
        if (p > 0 && p < static_cast<qsizetype>(text.size()) &&
            (finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity))
            breaks[p] = 1;
}

} // namespace brimlow
