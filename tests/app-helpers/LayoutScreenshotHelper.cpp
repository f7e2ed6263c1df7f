// Windows on a real X display (run under xvfb-run with a 1400 x 900 screen), each grabbed into a PNG in
// the folder given as the first argument and checked against layout rules: every label, button and list
// entry shows its whole text (measured with its own font's metrics in the rectangle it has), and the
// first window shows its tool bars whole within the screen. The windows: the first window of a fresh
// start (first-window.png), the About box (about-box.png), the hyperlink dialog (link-dialog.png) and
// search results with long names (search-results.png). Exit code 0 when every rule holds; otherwise
// the failures are printed.
#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "ScreenshotSupport.h"
#include "app/BookSearch.h"
#include "app/Config.h"
#include "app/frmAbout.h"
#include "app/frmBook.h"
#include "app/frmHyperLink.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/MenuEntries.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"

using namespace brimlow;
using brimlow::testing::UseHomeFolder;

namespace layout_screenshot_helper {

int gFailures = 0;

void Fail(const QString& where, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(where), qPrintable(what));
    ++gFailures;
}

// The rectangle a text needs in a box of the given width (word-wrapped when asked), by the font.
QSize Needed(const QFont& font, const QString& text, int width, bool wrap) {
    const QFontMetrics fm(font);
    return fm.boundingRect(QRect(0, 0, wrap ? width : 100000, 100000), (wrap ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop,
                           text).size();
}

// Every visible label and button under root shows its whole text.
void CheckTextsFit(QWidget* root, const QString& where) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const QString name = where + QStringLiteral(" ") + w->metaObject()->className() + QStringLiteral(" \"");
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
            const QString text = label->buddy() ? StripAccelerator(label->text()) : label->text();
            const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const QSize need = Needed(label->font(), text, box.width(), label->wordWrap());
            if (need.width() > box.width() || need.height() > box.height())
                Fail(name + text + QStringLiteral("\""), QStringLiteral("needs %1x%2, has %3x%4")
                                                             .arg(need.width()).arg(need.height()).arg(box.width()).arg(box.height()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty() || qobject_cast<QToolButton*>(w)) continue;
            if (button->width() < button->sizeHint().width() || button->height() < button->minimumSizeHint().height())
                Fail(name + button->text() + QStringLiteral("\""), QStringLiteral("needs %1 wide, has %2")
                                                                      .arg(button->sizeHint().width()).arg(button->width()));
        }
    }
}

bool Save(const QString& folder, const char* leaf) {
    QTest::qWait(300); // let everything paint
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString file = QDir(folder).filePath(QLatin1String(leaf));
    if (!shot.save(file)) {
        Fail(QLatin1String(leaf), QStringLiteral("cannot be written"));
        return false;
    }
    return true;
}

} // namespace layout_screenshot_helper

int main(int argc, char** argv) {
    using namespace layout_screenshot_helper;
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_layout_screenshot_helper OUTPUT-FOLDER\n");
        return 2;
    }
    QTemporaryDir home;
    UseHomeFolder(home);
    QApplication app(argc, argv);
    ABSEngineStartup();
    ScopeGuard engineShutdown([] { ABSEngineShutdown(); });
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(home.filePath(QStringLiteral("settings.ini")))));
    Config->Load();
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    {
        // The first window of a fresh start, where its placement puts it.
        TBrimlowMainForm form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form, 10000)) {
            std::fprintf(stderr, "the main window was never shown\n");
            return 1;
        }
        QTest::qWait(200);
        const QRect screen = form.screen()->availableGeometry();
        if (!screen.contains(form.frameGeometry()))
            Fail(QStringLiteral("first window"), QStringLiteral("leaves the screen"));
        for (QToolBar* bar : form.findChildren<QToolBar*>()) {
            if (!bar->isVisible()) continue;
            const auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
            if (more && more->isVisible())
                Fail(QStringLiteral("first window, tool bar ") + bar->objectName(), QStringLiteral("is cut (its » button shows)"));
        }
        // The status bar holds one row: its label as high as the bar's inside.
        if (form.StatusBarLabel->height() + 6 < form.statusBar()->height())
            Fail(QStringLiteral("first window, status bar"), QStringLiteral("label %1 high in a bar %2 high")
                                                                  .arg(form.StatusBarLabel->height()).arg(form.statusBar()->height()));
        CheckTextsFit(&form, QStringLiteral("first window"));
        Save(folder, "first-window.png");

        // The About box over it.
        {
            TAboutBox about(&form);
            about.show();
            if (!QTest::qWaitForWindowExposed(&about, 10000)) Fail(QStringLiteral("About box"), QStringLiteral("never shown"));
            CheckTextsFit(&about, QStringLiteral("About box"));
            const QFontMetrics fm(about.SecretPanel->font());
            for (const QString& line : about.SecretPanel->Lines())
                if (fm.horizontalAdvance(line) > about.SecretPanel->width())
                    Fail(QStringLiteral("About box thanks \"") + line + QStringLiteral("\""),
                         QStringLiteral("needs %1, has %2").arg(fm.horizontalAdvance(line)).arg(about.SecretPanel->width()));
            Save(folder, "about-box.png");
        }

        // The hyperlink dialog with the recipe page chosen.
        {
            TLinkForm link(&form);
            link.show();
            if (!QTest::qWaitForWindowExposed(&link, 10000)) Fail(QStringLiteral("hyperlink dialog"), QStringLiteral("never shown"));
            link.SideBar->setCurrentRow(1);
            QTest::qWait(100);
            CheckTextsFit(&link, QStringLiteral("hyperlink dialog"));
            // Each side-bar entry's text in its cell below its icon.
            const QSize grid = link.SideBar->gridSize();
            for (int i = 0; i < link.SideBar->count(); ++i) {
                const QString text = link.SideBar->item(i)->text();
                const QSize need = Needed(link.SideBar->font(), text, grid.width() - 8, true);
                const int room = grid.height() - link.SideBar->iconSize().height() - 8;
                const QFontMetrics fm(link.SideBar->font());
                int widest = 0;
                for (const QString& word : text.split(QLatin1Char(' '))) widest = std::max(widest, fm.horizontalAdvance(word));
                if (need.height() > room || widest > grid.width() - 8)
                    Fail(QStringLiteral("hyperlink dialog entry \"") + text + QStringLiteral("\""),
                         QStringLiteral("needs %1 high, has %2").arg(need.height()).arg(room));
            }
            Save(folder, "link-dialog.png");
        }

        // Search results with long names in a new book.
        form.setGeometry(20, 40, 1100, 700);
        dialogs.FileNames = {FromQString(home.filePath(QStringLiteral("Рецепты.qbk")))};
        form.actFileNewClick();
        TBookForm* book = form.ActiveBookForm();
        if (!book) {
            std::fprintf(stderr, "no book window\n");
            return 1;
        }
        book->parentWidget()->showMaximized();
        for (const char* name : {"Суп из свежей капусты с копчёными рёбрышками по-домашнему", "Суп гороховый",
                                 "Суп-пюре из тыквы со сливками и жареными семечками"}) {
            form.actNewRecipeClick();
            book->NameEdit->setText(QString::fromUtf8(name));
        }
        book->Search(TSearchRequest{u"суп", kScopeName, TSearchType::stExactPhrase});
        book->SearchResults->setCurrentItem(book->SearchResults->topLevelItem(0));
        QTest::qWait(200);
        if (book->SearchResults->topLevelItemCount() != 3)
            Fail(QStringLiteral("search results"), QStringLiteral("%1 rows, not 3").arg(book->SearchResults->topLevelItemCount()));
        CheckTextsFit(book, QStringLiteral("search results"));
        const QFontMetrics fm(book->SearchResults->font());
        for (int i = 0; i < book->SearchResults->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = book->SearchResults->topLevelItem(i);
            const int need = fm.horizontalAdvance(item->text(0)) + book->SearchResults->iconSize().width() + 12;
            if (book->SearchResults->columnWidth(0) < need)
                Fail(QStringLiteral("search results \"") + item->text(0) + QStringLiteral("\""),
                     QStringLiteral("needs %1, has %2").arg(need).arg(book->SearchResults->columnWidth(0)));
        }
        Save(folder, "search-results.png");
    }
    Config.reset();
    if (gFailures == 0) std::printf("every text fits its place\n");
    return gFailures == 0 ? 0 : 1;
}
