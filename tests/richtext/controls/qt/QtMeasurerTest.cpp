// The Qt measurer agrees with the width Qt itself gives the same text in the same font (so text lands
// where the layout put it), keeps clusters whole and finds Unicode's line break opportunities.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>

#include "richtext/controls/qt/RVQtTextMeasurer.h"

namespace brimlow {
namespace qt_measurer_test {

TEST(QtMeasurer, WidthsAgreeWithQtForSimpleAndShapedText) {
    TRVQtTextMeasurer m;
    TCanvasFont font;
    font.Name = u"DejaVu Sans";
    font.Size = 12;
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(3780);
    device.setDotsPerMeterY(3780);
    const QFontMetricsF qt(m.QtFont(font), &device);
    for (const char16_t* text : {u"Борщ украинский, 2 ч.", u"Tomato & basil (fresh)", u"cafe\u0301 \u0645\u0631\u062D\u0628\u0627",
                                 u"\U0001F372 soup"}) {
        const StringView s(text);
        std::vector<double> x(s.size());
        m.Advances(font, s, x.data());
        const QString q = QString::fromStdU16String(std::u16string(s));
        EXPECT_NEAR(x.back(), qt.horizontalAdvance(q), 0.05) << q.toStdString();
        for (size_t i = 1; i < x.size(); ++i) EXPECT_GE(x[i], x[i - 1] - 1e-9) << q.toStdString();
    }
}

// A symbol font stands in for itself only where the system has it and resolves it to itself; an alias
// to another font (OpenSymbol, for one, has other codes) is as good as none.
TEST(QtMeasurer, ASymbolFontResolvedToAnotherFontIsShownAsUnicode) {
    EXPECT_TRUE(RVSymbolFontStandsIn(QStringLiteral("Symbol"), false, QStringLiteral("DejaVu Sans"))) << "missing";
    EXPECT_TRUE(RVSymbolFontStandsIn(QStringLiteral("Symbol"), true, QStringLiteral("OpenSymbol"))) << "an alias";
    EXPECT_FALSE(RVSymbolFontStandsIn(QStringLiteral("Wingdings"), true, QStringLiteral("wingdings"))) << "the font itself";
}

// Symbol (and Wingdings) text is shown as Unicode where the font is missing or the system answers it
// with another font (OpenSymbol, for one, has other codes).
TEST(QtMeasurer, AMissingSymbolFontIsMeasuredAndShownAsUnicode) {
    TRVQtTextMeasurer m;
    TCanvasFont symbol;
    symbol.Name = u"Symbol";
    symbol.Size = 16;
    if (QFontInfo(QFont(QStringLiteral("Symbol"))).family().compare(QStringLiteral("Symbol"), Qt::CaseInsensitive) == 0)
        GTEST_SKIP() << "the Symbol font is installed here";
    EXPECT_EQ(m.ShownText(symbol, u"\u00B7a\uF0B7"), u"\u2022\u03B1\u2022");
    // The same widths as the characters shown, in the sans-serif font that stands in.
    TCanvasFont sans = symbol;
    sans.Name = u"Sans Serif";
    double bullet[2] = {}, shown[2] = {};
    m.Advances(symbol, u"\u00B7a", bullet);
    m.Advances(sans, u"\u2022\u03B1", shown);
    EXPECT_NEAR(bullet[1], shown[1], 0.01);
    EXPECT_NEAR(bullet[0], shown[0], 0.01);
    TCanvasFont arial = sans;
    arial.Name = u"DejaVu Sans";
    EXPECT_EQ(m.ShownText(arial, u"\u00B7"), u"\u00B7") << "other fonts are shown as they are";
}

TEST(QtMeasurer, ClustersAndBreaks) {
    TRVQtTextMeasurer m;
    const StringView accented(u"e\u0301x\U0001F372");
    std::vector<uint8_t> stops(accented.size() + 1);
    m.GraphemeStops(accented, stops.data());
    EXPECT_EQ(stops, (std::vector<uint8_t>{1, 0, 1, 1, 0, 1})) << "a combining mark and a surrogate pair stay whole";
    const StringView text(u"соль, перец-горошек и\u00A0лук");
    std::vector<uint8_t> breaks(text.size());
    m.LineBreaks(text, breaks.data());
    std::u16string at;
    for (size_t i = 0; i < text.size(); ++i)
        if (breaks[i]) at.push_back(text[i]);
    EXPECT_EQ(at, u"пги") << "after spaces and the hyphen; not at the no-break space";
}

} // namespace qt_measurer_test
} // namespace brimlow
