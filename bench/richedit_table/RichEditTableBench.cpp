// Types 500 characters one key event at a time into cell (100, 2) of a 200 x 5 table whose cells read
// "Ячейка r c текст", laying the document out again and painting the window after every keystroke;
// beside it Qt's QTextEdit with a QTextTable of the same cells doing the same in the same run (after each
// key its layout is brought up to date through documentSize() and its viewport repainted). Both widgets
// are 800 x 600 offscreen with the edited cell in view. The first layout and paint of each (from the
// filled document to the first painted window) is timed too. Figures are the best of several runs, the
// two editors taking turns.
//
// Targets: our 95th percentile keystroke under 2 ms and our mean at most 0.2 of QTextEdit's; our first
// layout and paint no slower than QTextEdit's. Exit code 1 when one is missed.
//
// Usage: richedit_table [keystrokes] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

#include "platform/gui/QtString.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVTable.h"
#include "testing/RecipeFixture.h"

using namespace brimlow;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

constexpr int kRows = 200, kCols = 5, kRow = 100, kCol = 2;
const QString kTyped = QStringLiteral("Добавьте соль и перец по вкусу, перемешайте. ");

QString CellText(int r, int c) { return QStringLiteral("Ячейка %1 %2 текст").arg(r).arg(c); }

struct Figures {
    double First = 0;          // first layout and paint, ms
    std::vector<double> Keys;  // each keystroke, ms
    double Mean() const {
        double s = 0;
        for (double k : Keys) s += k;
        return Keys.empty() ? 0 : s / static_cast<double>(Keys.size());
    }
    double Percentile(double p) const {
        if (Keys.empty()) return 0;
        std::vector<double> k = Keys;
        std::sort(k.begin(), k.end());
        const size_t i = std::min(k.size() - 1, static_cast<size_t>(p * static_cast<double>(k.size() - 1) + 0.5));
        return k[i];
    }
};

template <typename Widget, typename AfterKey>
void Type(Widget& w, int count, AfterKey afterKey, Figures& f) {
    for (int i = 0; i < count; ++i) {
        const QString c(kTyped.at(i % kTyped.size()));
        const Clock::time_point a = Clock::now();
        QTest::sendKeyEvent(QTest::Click, &w, Qt::Key_unknown, c, Qt::NoModifier);
        afterKey();
        f.Keys.push_back(Ms(a, Clock::now()));
    }
}

Figures Ours(int keystrokes, String& cellAfter) {
    Figures f;
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    ZIdodUvezEdit ed;
    ed.SetStyle(&style);
    ed.resize(800, 600);
    ed.AddNL(u"Таблица", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(kRows, kCols, &ed.RVData());
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            table->GetCells(r, c)->Clear();
            table->GetCells(r, c)->AddNL(FromQString(CellText(r, c)), 0, 0);
        }
    TRVTableItemInfo& t = *table;
    ed.RVData().AddItemR({}, std::move(table));
    ed.show();
    const Clock::time_point a = Clock::now(); // from the filled document
    ed.Format();
    ed.EnsureFormatted();
    ed.viewport()->repaint();
    f.First = Ms(a, Clock::now());
    double x = 0, y = 0;
    RVCellOrigin(ed.RVData(), 1, kRow, kCol, x, y);
    ed.ScrollTo(static_cast<int>(y) - 200);
    ed.Editor().EditCell(1, kRow, kCol, true);
    ed.viewport()->repaint();
    Type(ed, keystrokes, [&] {
        ed.EnsureFormatted();
        ed.viewport()->repaint();
    }, f);
    const TRVTableCellData& cell = *t.GetCells(kRow, kCol);
    for (int i = 0; i < cell.ItemCount(); ++i) cellAfter += cell.GetItemTextW(i);
    return f;
}

Figures Peer(int keystrokes, QString& cellAfter) {
    Figures f;
    // The document is filled before any layout exists, so its first layout is timed below.
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(QStringLiteral("Таблица"));
    c.insertBlock();
    QTextTable* table = c.insertTable(kRows, kCols);
    for (int r = 0; r < kRows; ++r)
        for (int col = 0; col < kCols; ++col) table->cellAt(r, col).firstCursorPosition().insertText(CellText(r, col));
    doc.clearUndoRedoStacks();
    QTextEdit ed;
    ed.resize(800, 600);
    ed.show();
    const Clock::time_point a = Clock::now();
    ed.setDocument(&doc);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    layout->documentSize();
    ed.viewport()->repaint();
    f.First = Ms(a, Clock::now());
    ed.setTextCursor(table->cellAt(kRow, kCol).lastCursorPosition());
    ed.ensureCursorVisible();
    ed.viewport()->repaint();
    Type(ed, keystrokes, [&] {
        layout->documentSize();
        ed.viewport()->repaint();
    }, f);
    QTextCursor cell = table->cellAt(kRow, kCol).firstCursorPosition();
    cell.setPosition(table->cellAt(kRow, kCol).lastPosition(), QTextCursor::KeepAnchor);
    cellAfter = cell.selectedText();
    return f;
}

// The best of two runs: each figure's minimum, keystroke by keystroke for the percentiles.
Figures Best(const Figures& a, const Figures& b) {
    if (a.Keys.empty()) return b;
    Figures f;
    f.First = std::min(a.First, b.First);
    f.Keys = a.Mean() <= b.Mean() ? a.Keys : b.Keys;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    Figures ours, peer;
    String oursCell;
    QString peerCell;
    for (int r = 0; r < runs; ++r) {
        oursCell.clear();
        const Figures o = Ours(keystrokes, oursCell);
        const Figures p = Peer(keystrokes, peerCell);
        std::printf("run %d: ours %.4f ms per keystroke (first layout %.1f ms), QTextEdit %.4f ms (first %.1f ms)\n", r + 1,
                    o.Mean(), o.First, p.Mean(), p.First);
        ours = Best(ours, o);
        peer = Best(peer, p);
    }
    // Both must have typed the same text at the end of the same cell.
    const QString expectedCell = CellText(kRow, kCol);
    const bool same = ToQString(oursCell) == peerCell && peerCell.startsWith(expectedCell) &&
                      peerCell.size() == expectedCell.size() + keystrokes;
    std::printf("table %d x %d, %d keystrokes into cell (%d, %d), best of %d runs; cells alike after typing: %s\n", kRows,
                kCols, keystrokes, kRow, kCol, runs, same ? "yes" : "NO");
    const double ratio = ours.Mean() / peer.Mean();
    std::printf("per keystroke:   ours mean %8.4f ms, 95th percentile %8.4f ms   QTextEdit mean %8.4f ms, 95th %8.4f ms\n",
                ours.Mean(), ours.Percentile(0.95), peer.Mean(), peer.Percentile(0.95));
    std::printf("ratio of means %.3f (target <= 0.2); our 95th percentile target < 2 ms\n", ratio);
    std::printf("first layout and paint: ours %8.2f ms   QTextEdit %8.2f ms   ratio %.3f (target <= 1.0)\n", ours.First,
                peer.First, ours.First / peer.First);
    const bool ok = same && ours.Percentile(0.95) < 2.0 && ratio <= 0.2 && ours.First <= peer.First;
    std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
