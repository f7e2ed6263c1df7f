// The main window on a real X display (run under xvfb-run): a book open with a recipe's editor focused,
// both tool bars and the "Правка" menu open, the screen grabbed into a PNG (the first argument), and
// every tool button's icon checked against the
// bar's background: its 16 x 16 icon area must differ from the background in 20 pixels or more. Exit
// code 0 when every button passes; otherwise the failures are printed.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "ScreenshotSupport.h"
#include "app/Config.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"

using namespace brimlow;
using brimlow::testing::CountColor;
using brimlow::testing::UseHomeFolder;

namespace screenshot_helper {

// The pixels of area that differ from the background.
int Differing(const QImage& screen, const QRect& area, QRgb background) {
    return area.width() * area.height() - CountColor(screen, area, background, 24);
}

} // namespace screenshot_helper

int main(int argc, char** argv) {
    using namespace screenshot_helper;
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_screenshot_helper OUTPUT.png\n");
        return 2;
    }
    QTemporaryDir home;
    UseHomeFolder(home);
    QApplication app(argc, argv);
    ABSEngineStartup();
    // Shut down after everything below (book windows close their databases first).
    ScopeGuard engineShutdown([] { ABSEngineShutdown(); });
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(home.filePath(QStringLiteral("settings.ini")))));
    Config->Load();

    int failures = 0;
    {
        TBrimlowMainForm form;
        form.move(20, 20);
        form.resize(1100, 700);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form, 10000)) {
            std::fprintf(stderr, "the main window was never shown\n");
            return 1;
        }
        // A new book with one recipe, its description typed and its editor focused.
        dialogs.FileNames = {FromQString(home.filePath(QStringLiteral("Рецепты.qbk")))};
        form.actFileNewClick();
        TBookForm* book = form.ActiveBookForm();
        if (!book) {
            std::fprintf(stderr, "no book window\n");
            return 1;
        }
        form.actNewRecipeClick();
        book->NameEdit->setText(QStringLiteral("Борщ"));
        book->edDescr->setFocus();
        book->edDescr->InsertText(u"Свекла, капуста, морковь, лук. Варить 40 минут при 95 °C.");
        QTest::qWait(300); // let everything paint
        if (form.Editor() != book->edDescr || !form.Action("rvActionPaste1")->isEnabled()) {
            std::fprintf(stderr, "the editor has no focus, or the rules did not follow it\n");
            ++failures;
        }
        // The buttons are checked before the menu opens (the open menu covers some of them).
        const QImage bars = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        for (QToolBar* bar : {form.TBToolbar1, form.TBToolbar2}) {
            // The bar's background: a pixel to the right of its last item.
            const QRect last = bar->actionGeometry(bar->actions().constLast());
            const QPoint probe = bar->mapToGlobal(QPoint(std::min(bar->width() - 3, last.right() + 6), bar->height() / 2));
            const QRgb background = bars.pixel(probe);
            for (QAction* a : bar->actions()) {
                auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
                if (!button || button->icon().isNull()) continue;
                QRect iconArea(0, 0, 16, 16);
                iconArea.moveCenter(button->mapToGlobal(button->rect().center()));
                if (button->popupMode() == QToolButton::MenuButtonPopup) iconArea.moveLeft(button->mapToGlobal(QPoint(3, 0)).x());
                const int n = Differing(bars, iconArea, background);
                if (n < 20) {
                    std::fprintf(stderr, "%s: only %d pixels differ from the bar\n", qPrintable(button->defaultAction()->objectName()), n);
                    ++failures;
                }
            }
        }
        // The picture kept: the "Правка" menu open over the bars.
        QMenu* edit = form.MainMenus[3];
        const QRect title = form.menuBar()->actionGeometry(edit->menuAction());
        edit->popup(form.menuBar()->mapToGlobal(title.bottomLeft()));
        if (!QTest::qWaitForWindowExposed(edit, 10000)) {
            std::fprintf(stderr, "the menu was never shown\n");
            ++failures;
        }
        QTest::qWait(300);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QString out = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(QFileInfo(out).absolutePath());
        if (!screen.save(out)) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            ++failures;
        }
        edit->hide();
    }
    Config.reset();
    if (failures == 0) std::printf("all tool buttons show their icons\n");
    return failures == 0 ? 0 : 1;
}
