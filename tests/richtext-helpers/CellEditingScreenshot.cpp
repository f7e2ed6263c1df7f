// An editor on a real X display (the test runs it under Xvfb) with a link and a 2 x 3 table whose first
// column the table keeps closed (OnCellEditing), and a line below it that tells the table's events. The
// program clicks a closed cell and an open one, types into each, moves the mouse over the link, checks
// what happened, grabs the window and saves it as PNG.
// Usage: CellEditingScreenshot OUTPUT.png [--wait]
//   --wait: after the checks the window stays open for a person (or xdotool) until it is closed.
// Exit code 0 when every check passes.
#include <cstdio>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/gui/QtString.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVTable.h"
#include "testing/RecipeFixture.h"

using namespace brimlow;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [--wait]\n", argv[0]);
        return 2;
    }
    const bool wait = argc > 2 && std::strcmp(argv[2], "--wait") == 0;
    QApplication app(argc, argv);
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Таблица с закрытым столбцом"));
    auto* layout = new QVBoxLayout(&window);
    auto* ed = new ZIdodUvezEdit(&window);
    auto* status = new QLabel(QStringLiteral("События таблицы появятся здесь"), &window);
    layout->addWidget(ed);
    layout->addWidget(status);
    ed->SetStyle(&style);
    ed->SetOptions(ed->Options() | TRVOption::rvoTagsArePChars);
    ed->AddNL(u"Рецепт: ", 0, 0);
    ed->RVData().AddNLTag(u"борщ", 3, -1, TRVTag::FromString(u"recipe:1"));
    auto owned = std::make_unique<TRVTableItemInfo>(2, 3, &ed->RVData());
    TRVTableItemInfo& t = *owned;
    const char16_t* texts[] = {u"закрыта", u"мука", u"соль", u"закрыта", u"вода", u"сахар"};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            t.GetCells(r, c)->Clear();
            t.GetCells(r, c)->AddNL(texts[r * 3 + c], 0, 0);
            t.GetCells(r, c)->SetBestWidth(120);
        }
    for (int r = 0; r < 2; ++r) t.GetCells(r, 0)->SetColor(0xDDDDDD);
    t.SetCellBorderWidth(1);
    t.OnCellEditing = [status](TRVTableItemInfo&, int row, int col, bool& allow) {
        allow = col != 0;
        status->setText(QString(allow ? "Ячейка %1,%2 открыта для правки" : "Ячейка %1,%2 закрыта: правка запрещена")
                             .arg(row + 1)
                             .arg(col + 1));
    };
    t.OnCellEndEdit = [status](TRVTableItemInfo&, int row, int col, bool) {
        status->setText(QString("Правка ячейки %1,%2 окончена").arg(row + 1).arg(col + 1));
    };
    ed->RVData().AddItemR({}, std::move(owned));
    ed->AddNL(u"Конец", 0, 0);
    window.setGeometry(0, 0, 640, 300);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    ed->setFocus();
    QApplication::setActiveWindow(&window);
    // Laid out, with the caret at the start of the document built above.
    ed->Format();

    int failures = 0, checks = 0;
    auto check = [&](bool ok, const char* what) {
        ++checks;
        std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        if (!ok) ++failures;
    };
    auto cellPoint = [&](int r, int c) {
        double x = 0, y = 0;
        check(RVCellOrigin(ed->RVData(), ed->RVData().GetItemNo(&t), r, c, x, y), "the cell is laid out");
        return QPoint(static_cast<int>(x) + 2, static_cast<int>(y) + 3);
    };
    auto cellText = [&](int r, int c) { return ToQString(t.GetCells(r, c)->GetItemTextW(0)); };
    auto type = [&](const QString& text) {
        for (QChar ch : text) QTest::sendKeyEvent(QTest::Click, ed, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    };
    QTest::mouseClick(ed->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0, 0));
    check(ed->Editor().InplaceEditor() == nullptr, "a click on the closed cell opens no cell editor");
    // The caret stays where it was (at the start of the document).
    type(QStringLiteral("Ж"));
    check(cellText(0, 0) == QStringLiteral("закрыта"), "typing leaves the closed cell as it was");
    check(ed->RVData().GetItemTextW(0) == u"ЖРецепт: ", "typing goes where the caret was");
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
    check(ed->RVData().GetItemTextW(0) == u"Рецепт: ", "undo takes the typing back");
    QTest::mouseClick(ed->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(1, 1));
    check(ed->Editor().EditedCell().Row == 1 && ed->Editor().EditedCell().Col == 1, "an open cell is edited");
    type(QStringLiteral("тёплая "));
    check(cellText(1, 1) == QStringLiteral("тёплая вода"), "typing goes into the open cell");
    // The link's cursor: the hand of its text style's JumpCursor.
    ed->EnsureFormatted();
    const TRVControlData& doc = ed->RVData();
    int para = -1, local = -1;
    doc.LocateDrawItem(doc.GetItem(1)->DrawItemNo, para, local);
    const TRectF r = doc.DrawItemRect(para, local);
    QTest::mouseMove(ed->viewport(), QPoint(static_cast<int>((r.Left + r.Right) / 2), static_cast<int>((r.Top + r.Bottom) / 2)));
    check(ed->viewport()->cursor().shape() == Qt::PointingHandCursor, "the hand over the link");
    ed->viewport()->repaint();
    QGuiApplication::sync();
    QApplication::processEvents();
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(QFileInfo(out).absolutePath());
    check(shot.save(out, "PNG"), "the screenshot is written");
    std::printf("screenshot: %s\n", QFileInfo(out).absoluteFilePath().toLocal8Bit().constData());
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    if (wait) app.exec();
    return failures == 0 ? 0 : 1;
}
