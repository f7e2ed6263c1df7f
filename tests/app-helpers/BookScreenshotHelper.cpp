// The main window with an open book on a real X display (run under xvfb-run): a new book with two
// sections and rated recipes, one recipe given a picture and a bulleted list through the window's
// editors and written back, then shown on the view page; the screen grabbed into a PNG (the first
// argument). Pixel checks: every tree row shows its picture (its 16 x 16 area differs from the tree's
// background), and the view shows the picture (a block of its orange) and text. Exit code 0 when the
// checks pass; otherwise the failures are printed.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "ScreenshotSupport.h"
#include "app/BookTables.h"
#include "app/Config.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSTable.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/HeadlessDialogs.h"
#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"
#include "richtext/controls/qt/ZIdodUvez.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVStyle.h"

using namespace brimlow;
using brimlow::testing::CountColor;
using brimlow::testing::UseHomeFolder;

namespace book_screenshot_helper {

constexpr TColor kPictureColor = 0x0080FF; // orange (BGR order of TColor)

void AddRows(const String& file) {
    struct Row {
        int32_t id, parent;
        int type, mark;
        const char16_t* name;
        int level, sort;
    };
    const Row rows[] = {
        {1, 0, 0, 0, u"Супы", 0, 0},          {2, 1, 1, 4, u"Борщ", 1, 0},
        {3, 1, 1, 2, u"Щи", 1, 1},            {4, 1, 1, 0, u"Уха", 1, 2},
        {5, 0, 0, 0, u"Выпечка", 0, 1},       {6, 5, 1, 3, u"Пирог с капустой", 1, 0},
        {7, 5, 1, 1, u"Блины", 1, 1},
    };
    TABSDatabase db;
    db.SetDatabaseName(u"SHOTROWS");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"SHOTROWS");
    t.SetTableName(u"Recipes");
    t.Open();
    for (const Row& r : rows) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(r.id);
        t.FieldByName(u"ParentID")->SetAsInteger(r.parent);
        t.FieldByName(u"ItemType")->SetAsInteger(r.type);
        t.FieldByName(u"Mark")->SetAsInteger(r.mark);
        t.FieldByName(u"Name")->SetAsString(r.name);
        t.FieldByName(u"Level")->SetAsInteger(r.level);
        t.FieldByName(u"SortCode")->SetAsInteger(r.sort);
        t.Post();
    }
    t.Close();
    db.Close();
}

} // namespace book_screenshot_helper

int main(int argc, char** argv) {
    using namespace book_screenshot_helper;
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_book_screenshot_helper OUTPUT.png\n");
        return 2;
    }
    QTemporaryDir home;
    UseHomeFolder(home);
    QApplication app(argc, argv);
    ABSEngineStartup();
    RegisterRVItemTypes();
    THeadlessDialogs dialogs;
    ScopedDialogProvider scope(dialogs);
    Config = std::make_unique<TConfig>(std::make_unique<TSettingsStore>(FromQString(home.filePath(QStringLiteral("settings.ini")))));
    Config->Load();

    const String file = FromQString(home.filePath(QStringLiteral("Рецепты.qbk")));
    if (!CreateNewBook(file)) {
        std::fprintf(stderr, "the book was not created\n");
        return 1;
    }
    AddRows(file);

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
        form.LoadFile(file);
        TBookForm* book = form.ActiveBookForm();
        if (!book || !book->HasBook()) {
            std::fprintf(stderr, "the book did not open\n");
            return 1;
        }
        book->TreeView->expandAll();
        // Борщ: a picture in the description and a bulleted list of ingredients, typed on the edit page.
        book->TreeView->setCurrentItem(book->FindNodeByID(2));
        book->PageControl->setCurrentWidget(book->TabEdit);
        book->edDescr->Format();
        book->edDescr->InsertText(u"Густой красный суп.\r\n");
        std::unique_ptr<TGraphic> picture = TBitmap::FromPixels(160, 100, [](int32_t x, int32_t y) {
            return (x / 20 + y / 20) % 4 == 0 ? TColor(0x0050C0) : kPictureColor;
        });
        book->edDescr->InsertPicture("", picture, TRVVAlign::rvvaBaseline);
        book->PageControl1->setCurrentWidget(book->SheetIngredients);
        book->edStruct->Format();
        book->edStruct->InsertText(u"Свекла\r\nКапуста\r\nКартофель\r\nСметана");
        book->edStruct->SelectAll();
        book->edStruct->ApplyListStyle(0, 0, 1, false);
        book->edCook->Format();
        book->edCook->InsertText(u"Варить два часа на медленном огне.");
        book->isModified = true;
        book->SaveCurrent();
        book->PageControl->setCurrentWidget(book->TabView);
        book->ShowCurrent(); // composed again from the stored row
        QTest::qWait(500); // let everything paint

        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        // Every tree row shows its picture.
        QTreeWidget* tree = book->TreeView;
        const QPoint treeOrigin = tree->viewport()->mapToGlobal(QPoint(0, 0));
        const QRgb treeBackground = screen.pixel(treeOrigin + QPoint(tree->viewport()->width() - 3, tree->viewport()->height() - 3));
        int rows = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it, ++rows) {
            QRect row = tree->visualItemRect(*it);
            QRect icon(row.left(), row.top() + (row.height() - 16) / 2, 20, 16);
            icon.translate(treeOrigin);
            const int differing = 16 * 20 - CountColor(screen, icon, treeBackground, 24);
            if (differing < 20) {
                std::fprintf(stderr, "tree row %d: its picture is not drawn (%d pixels differ)\n", rows, differing);
                ++failures;
            }
        }
        if (rows != 7) {
            std::fprintf(stderr, "the tree shows %d rows, not 7\n", rows);
            ++failures;
        }
        // The view shows the picture and text.
        ZIdodUvez* view = book->Viewer;
        const QRect viewArea(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
        const QRgb orange = qRgb(0xFF, 0x80, 0x00);
        const int orangePixels = CountColor(screen, viewArea, orange, 30);
        if (orangePixels < 160 * 100 / 2) {
            std::fprintf(stderr, "the view shows %d pixels of the picture\n", orangePixels);
            ++failures;
        }
        const QRgb viewBackground = screen.pixel(viewArea.bottomRight() - QPoint(3, 3));
        const int dark = viewArea.width() * viewArea.height() - CountColor(screen, viewArea, viewBackground, 60) - orangePixels;
        if (dark < 500) {
            std::fprintf(stderr, "the view shows little text (%d pixels)\n", dark);
            ++failures;
        }
        const QString out = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(QFileInfo(out).absolutePath());
        if (!screen.save(out)) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            ++failures;
        }
    }
    Config.reset();
    ABSEngineShutdown();
    if (failures == 0) std::printf("the tree and the view are drawn\n");
    return failures == 0 ? 0 : 1;
}
