// Shows a 3 x 3 table in the view on a real X display (the test runs it under Xvfb) whose top row is
// one merged cell filled with a colour, takes a screenshot of the window from the display, saves it as
// PNG and checks pixels: the merged cell's colour on the lines where the column boundaries of the rows
// below lie (and all along its width), and a cell border pixel of row 1 at the x the layout gives.
// Usage: TableScreenshot OUTPUT.png     Exit code 0 when every check passes.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "ViewScreenshot.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/model/RVTable.h"
#include "testing/RecipeFixture.h"

using namespace brimlow;

namespace table_screenshot {

QRgb Rgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

} // namespace table_screenshot

int main(int argc, char** argv) {
    using namespace table_screenshot;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    const TColor background = clWhite, fill = 0x2020C0, border = 0x804000; // 0x00BBGGRR
    ZIdodUvez view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.setFrameShape(QFrame::NoFrame);
    view.SetStyle(&style);
    view.SetColor(background);
    view.AddNL(u"Таблица", 0, 0);
    auto owned = std::make_unique<TRVTableItemInfo>(3, 3, &view.RVData());
    TRVTableItemInfo& t = *owned;
    t.SetCellBorderWidth(1);
    t.SetCellBorderStyle(TRVTableBorderStyle::rvtbColor);
    t.SetCellBorderColor(border);
    t.SetCellHSpacing(4);
    t.SetCellHPadding(3);
    t.SetBorderWidth(0);
    t.SetBorderHSpacing(2);
    constexpr int kContent = 60; // each column's content width (the text is narrower)
    for (int r = 1; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            t.GetCells(r, c)->Clear();
            t.GetCells(r, c)->AddNL(u"ячейка", 0, 0);
            t.GetCells(r, c)->SetBestWidth(kContent);
        }
    t.MergeCells(0, 0, 3, 1, true);
    t.GetCells(0, 0)->SetColor(fill);
    view.RVData().AddItemR({}, std::move(owned));
    QImage shot;
    if (!testing::ShowAndGrabView(view, argv[1], shot)) return 1;
    int failures = 0, checks = 0;
    auto check = [&](bool ok, const char* what) {
        ++checks;
        std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        if (!ok) ++failures;
    };
    auto pixel = [&](int x, int y) { return x >= 0 && y >= 0 && x < shot.width() && y < shot.height() ? shot.pixel(x, y) : 0u; };
    // The left borders of columns 1 and 2, by hand: the view's margin 5, BorderHSpacing 2, then per
    // column its border 1, padding 3 + content 60 + padding 3, border 1, and CellHSpacing 4.
    const int column = 1 + 3 + kContent + 3 + 1 + 4;
    const int border1 = 5 + 2 + column, border2 = border1 + column;
    // The rows' content tops from the layout (document coordinates are the view's at scroll 0).
    double x00 = 0, y00 = 0, x11 = 0, y11 = 0;
    const bool laid = RVCellOrigin(view.RVData(), 1, 0, 0, x00, y00) && RVCellOrigin(view.RVData(), 1, 1, 1, x11, y11);
    check(laid, "the table is laid out");
    if (!laid) return 1;
    const TRVTableCellData& merged = *t.GetCells(0, 0);
    check(merged.ColSpan == 3, "the top row is one cell");
    const int pad = t.CellHPadding();
    const int row0 = static_cast<int>(y00) + 1, row1 = static_cast<int>(y11) + 1;
    std::printf("column boundaries at x %d and %d; row 0 at y %d, row 1 at y %d\n", border1, border2, row0, row1);
    check(pixel(border1, row0) == Rgb(fill) && pixel(border2, row0) == Rgb(fill),
          "the merged cell's colour over both column boundaries");
    int filled = 0;
    // The merged cell's padding box: from column 0's padding to column 2's.
    const int left = 5 + 2 + 1, right = left + 2 * column + (3 + kContent + 3);
    check(static_cast<int>(x00) - pad == left && merged.Width == right - left, "the merged cell where computed");
    for (int x = left; x < right; ++x) filled += pixel(x, row0) == Rgb(fill);
    std::printf("merged cell x %d..%d, %d pixels of its colour on row %d\n", left, right - 1, filled, row0);
    check(filled == right - left, "the colour all along the merged cell");
    check(pixel(border1, row1) == Rgb(border) && pixel(border2, row1) == Rgb(border),
          "row 1's cell borders at the computed x");
    check(pixel(border1 + 1, row1) != Rgb(border), "the border one pixel wide");
    std::printf("screenshot: %s\n", QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toLocal8Bit().constData());
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
