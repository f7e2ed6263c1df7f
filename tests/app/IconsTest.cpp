// The program's icon set: one icon for every command placed in a menu or bar, every file a plain 16 x 16
// SVG in the set's one style, readable at 16 and 24 pixels; a contact sheet of the set is written as a
// test artifact (artifacts/icons.png in the build folder).
#include <set>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include "app/AppIcons.h"
#include "app/MainActions.h"
#include "tests/app/AppTestSupport.h"
#include "testing/BuildPaths.h"

using namespace brimlow;

namespace icons_test {

// A name with no file gives an empty array instead of an error, so the renderer's isValid() check
// is what reports it.
QByteArray IconFile(const QString& name) {
    QFile f(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage Render(const QString& name, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels. They are cleared to transparent so that only what
    // the icon draws has alpha.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(IconFile(name));
    QPainter p(&image);
    renderer.render(&p);
    return image;
}

// Returns the distinct values in lower case, so #ABC and #abc count as one colour. The name must
// be followed directly by =", so asking for "stroke" does not pick up stroke-width="1".
std::set<QString> AttributeValues(const QByteArray& svg, const char* attribute) {
    std::set<QString> values;
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(QLatin1String(attribute)));
    for (const QRegularExpressionMatch& m : re.globalMatch(QString::fromUtf8(svg))) values.insert(m.captured(1).toLower());
    return values;
}

TEST(Icons, EveryPlacedCommandHasOneAndTheTreeAndProgramToo) {
    const QStringList names = AppIconNames();
    for (const auto table : {OwnActionTable(), RichTextActionTable(), WindowActionTable()})
        for (const TActionDef& d : table) EXPECT_TRUE(names.contains(QLatin1String(d.Icon))) << d.Name << " " << d.Icon;
    // Tree images are numbered 0 to 6; an index just outside either end must give a null image.
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(TreeImage(i).isNull()) << i;
    EXPECT_TRUE(TreeImage(7).isNull());
    EXPECT_TRUE(TreeImage(-1).isNull());
    EXPECT_FALSE(ProgramIcon().isNull());
}

TEST(Icons, EachFileIsAPlainSixteenPixelSvgInTheSetsStyle) {
    const QStringList names = AppIconNames();
    // Without a lower limit, an empty list would let the loop below pass without checking a file.
    ASSERT_GE(names.size(), 80);
    // Gathered over all files, because the colour limits at the end apply to the set as a whole,
    // not to one icon.
    std::set<QString> outlines, fills;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray svg = IconFile(name);
        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 16, 16));
        EXPECT_EQ(renderer.defaultSize(), QSize(16, 16));
        // Nothing but shapes: no pictures, text, scripts, styles or references to anything outside.
        for (const char* banned : {"<image", "<text", "<script", "<style", "style=", "href", "url(", "<foreignObject", "@import"})
            EXPECT_FALSE(svg.contains(banned)) << banned;
        // Whole-pixel strokes, one outline colour, few fills.
        for (const QString& w : AttributeValues(svg, "stroke-width")) {
            bool ok = false;
            // toInt sets ok before the next line reads it. A width such as "1.5" gives 0 and
            // false, so both checks fail.
            EXPECT_GT(w.toInt(&ok), 0) << w.toStdString();
            EXPECT_TRUE(ok) << w.toStdString();
        }
        for (const QString& c : AttributeValues(svg, "stroke"))
            if (c != QLatin1String("none")) outlines.insert(c);
        for (const QString& c : AttributeValues(svg, "fill"))
            if (c != QLatin1String("none")) fills.insert(c);
        // Readable: at least two colours at both sizes.
        for (int size : {16, 24}) {
            std::set<QRgb> colours;
            const QImage image = Render(name, size);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y));
            EXPECT_GE(colours.size(), 2u) << size;
        }
    }
    // Has to stop the test on failure, since the next line dereferences begin(), which an empty
    // set does not allow.
    ASSERT_EQ(outlines.size(), 1u);
    fills.erase(*outlines.begin()); // dark parts drawn in the outline colour
    EXPECT_LE(fills.size(), 6u);
}

TEST(Icons, ContactSheet) {
    const QStringList names = AppIconNames();
    constexpr int kColumns = 8, kCell = 120, kRow = 80;
    // Rounded up so that a part-filled last row gets its space: 81 names give (81 + 7) / 8 = 11
    // rows.
    const int rows = static_cast<int>((names.size() + kColumns - 1) / kColumns);
    QImage sheet(kColumns * kCell, rows * kRow, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (int i = 0; i < names.size(); ++i) {
        const int x = (i % kColumns) * kCell, y = (i / kColumns) * kRow;
        // The three sizes start 8, 32 and 64 pixels into the cell, and the last ends at 112 of
        // 120. The tallest reaches 56 pixels down, clear of the label at 60.
        int left = x + 8;
        for (int size : {16, 24, 48}) {
            p.drawImage(left, y + 8, Render(names[i], size));
            left += size + 8;
        }
        p.drawText(QRect(x, y + 60, kCell, 16), Qt::AlignHCenter, names[i]);
    }
    // Painting is finished before the sheet is saved.
    p.end();
    const QString dir = QString::fromStdString(brimlow::testing::TestBinaryDir() + "/artifacts");
    // mkpath also succeeds when the folder is already there, so repeated runs work.
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(sheet.save(dir + QStringLiteral("/icons.png")));
}

} // namespace icons_test
