// Shows a composed recipe in the view at 800 x 600 on a real X display (the test runs it under Xvfb),
// takes a screenshot of the window from the display, saves it as PNG and checks pixels: the background
// colour at a corner, and the title's ink centred on the view within 2 pixels.
// Usage: RecipeScreenshot OUTPUT.png     Exit code 0 when every check passes.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "ViewScreenshot.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "testing/RecipeFixture.h"

using namespace brimlow;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    const TColor background = 0xE6F5FF; // a cream colour (0x00BBGGRR)
    ZIdodUvez view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.setFrameShape(QFrame::NoFrame);
    view.SetStyle(&style);
    view.SetColor(background);
    view.SetOptions(view.Options() | TRVOption::rvoTagsArePChars);
    TRVRootData editor(&style);
    editor.SetOptions(editor.GetOptions() | TRVOption::rvoTagsArePChars);
    testing::ComposeRecipe(view.RVData(), editor, u"Борщ украинский", testing::MakeRecipeParts(style, false));
    QImage shot;
    if (!testing::ShowAndGrabView(view, argv[1], shot)) return 1;
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        if (!ok) ++failures;
    };
    check(shot.width() == 800 && shot.height() == 600, "the screenshot is 800 x 600");
    const QRgb bg = qRgb(GetRValue(background), GetGValue(background), GetBValue(background));
    check(shot.pixel(shot.width() - 1, shot.height() - 1) == bg && shot.pixel(0, shot.height() - 1) == bg,
          "the background colour at the bottom corners");
    // The title's line: every pixel in it that is not background is ink.
    const TRVFormattedParagraph& title = view.RVData().Paragraphs.at(0);
    const int top = static_cast<int>(title.Top), bottom = static_cast<int>(title.Top + title.Lines.at(0).Height);
    int minX = shot.width(), maxX = -1;
    for (int y = std::max(0, top); y < std::min(bottom, shot.height()); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != bg) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    check(maxX >= 0, "the title has ink");
    const double inkCentre = (minX + maxX + 1) / 2.0;
    const double viewCentre = view.viewport()->width() / 2.0;
    std::printf("title ink %d..%d, centre %.1f, view centre %.1f\n", minX, maxX, inkCentre, viewCentre);
    check(std::abs(inkCentre - viewCentre) <= 2, "the title's ink is centred within 2 pixels");
    std::printf("screenshot: %s\n", QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toLocal8Bit().constData());
    std::printf("%d passed, %d failed\n", 4 - failures, failures);
    return failures == 0 ? 0 : 1;
}
