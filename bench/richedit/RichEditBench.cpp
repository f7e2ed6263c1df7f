// Types 100,000 characters one key event at a time into a 2,000-paragraph document (a line end after
// every 70 characters, so paragraphs stay of ordinary length), with the document laid out again after
// every keystroke, then undoes everything; beside it Qt's QTextEdit doing the same in the same run
// (the same key events; after each its document layout is brought up to date through documentSize()).
// Both widgets are 800 x 600 offscreen and are not painted. Figures are the best of several runs, the
// two editors taking turns.
//
// Each keystroke is timed twice: on the wall clock and on the thread's processor clock. A keystroke
// slow on the wall but not on the processor was waiting for the machine (another process ran), not
// working; the slowest keystrokes are listed with both times, what was typed and where, so a slow one
// can be told apart and reproduced.
//
// Targets: a keystroke at most as slow as QTextEdit's on average; every keystroke under 2 ms. Exit code 1
// when one is missed.
//
// Then a 1 MB document (the same paragraphs, as many as make 1 MB of UTF-8) in both editors, each a
// child of its own shown window, 800 x 600, timed on the wall clock to the end of the editor's next
// paint (the viewport repainted at once, as the window system would ask):
// - resize steps from 800 down to 600 pixels wide and back by 10, the event loop running for 16 ms
//   between steps (a frame of dragging the window's edge; QTextEdit lays out in its idle time, ours
//   settles in slices);
// - keystrokes at the start of the document and at its end, once right after a resize (the rest still
//   settling) and once settled.
// Each series prints min / median / max of both on the wall clock, the slowest on the thread's processor
// clock, and the ratio of the medians. Target: every resize step and every keystroke of ours under
// 16 ms, held to on the processor clock (on a shared machine the wall clock also counts waiting for it).
// For QTextEdit, settling means its document size asked for (its whole layout done).
//
// Usage: richedit [keystrokes] [paragraphs] [runs] [ours]   ("ours" leaves QTextEdit out)
//        richedit --quick   (10,000 keystrokes, one run)
//        richedit --large   (the 1 MB phase only)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QScrollBar>
#include <QTextEdit>

#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "testing/QuickOption.h"
#include "testing/RecipeFixture.h"
#include "testing/Spread.h"

using namespace brimlow;
using brimlow::testing::Spread;
using brimlow::testing::SpreadOf;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

const QString kLine = QStringLiteral("Нарежьте свёклу соломкой, добавьте морковь и лук, тушите десять минут. ");

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One slow keystroke: its number in the run, wall and processor time, the key and where the caret was.
struct SlowKey {
    int Index = 0;
    double Wall = 0, Cpu = 0;
    QString Where;
};

struct Figures {
    double Typing = 0;     // all keystrokes, ms
    double Slowest = 0;    // the slowest keystroke on the wall clock, ms
    double SlowestCpu = 0; // the slowest keystroke on the processor clock, ms
    double Undo = 0;       // undoing everything, ms
    int Over2 = 0;         // keystrokes of 2 ms or more on the wall clock
    int Over2Cpu = 0;      // keystrokes of 2 ms or more on the processor clock
    std::vector<SlowKey> Slow;    // the slowest keystrokes on the wall clock, slowest first
    std::vector<SlowKey> SlowCpu; // the slowest keystrokes on the processor clock, slowest first
};

constexpr size_t kSlowListed = 8;

QString KeyName(const QKeyEvent& k) {
    return k.key() == Qt::Key_Return ? QStringLiteral("Return") : QStringLiteral("'%1'").arg(k.text());
}

// Keeps the kSlowListed slowest keystrokes by the time `by` picks, slowest first.
void NoteSlow(std::vector<SlowKey>& slow, SlowKey k, double SlowKey::*by) {
    if (slow.size() == kSlowListed && slow.back().*by >= k.*by) return;
    auto at = std::find_if(slow.begin(), slow.end(), [&](const SlowKey& s) { return s.*by < k.*by; });
    slow.insert(at, std::move(k));
    if (slow.size() > kSlowListed) slow.pop_back();
}

// The key events of the run: characters of the sample text, Return after every 70.
std::vector<std::unique_ptr<QKeyEvent>> Keys(int count) {
    std::vector<std::unique_ptr<QKeyEvent>> keys;
    keys.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (i % 71 == 70) {
            keys.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        } else {
            const QChar c = kLine.at(i % kLine.size());
            keys.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        }
    }
    return keys;
}

// where() describes the caret's place after a keystroke (asked only for slow ones).
template <typename Widget, typename AfterKey, typename UndoAll, typename Where>
Figures Type(Widget& w, std::vector<std::unique_ptr<QKeyEvent>>& keys, AfterKey afterKey, UndoAll undoAll,
             Where where) {
    Figures f;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < keys.size(); ++i) {
        const double cpu = ThreadCpuMs();
        const Clock::time_point a = Clock::now();
        QApplication::sendEvent(&w, keys[i].get());
        afterKey();
        const double t = Ms(a, Clock::now());
        const double c = ThreadCpuMs() - cpu;
        f.Slowest = std::max(f.Slowest, t);
        f.SlowestCpu = std::max(f.SlowestCpu, c);
        if (t >= 2.0) ++f.Over2;
        if (c >= 2.0) ++f.Over2Cpu;
        const bool slowWall = f.Slow.size() < kSlowListed || t > f.Slow.back().Wall;
        const bool slowCpu = f.SlowCpu.size() < kSlowListed || c > f.SlowCpu.back().Cpu;
        if (slowWall || slowCpu) {
            const SlowKey k{static_cast<int>(i), t, c, KeyName(*keys[i]) + QStringLiteral(", ") + where()};
            if (slowWall) NoteSlow(f.Slow, k, &SlowKey::Wall);
            if (slowCpu) NoteSlow(f.SlowCpu, k, &SlowKey::Cpu);
        }
    }
    f.Typing = Ms(start, Clock::now());
    const Clock::time_point u = Clock::now();
    undoAll();
    f.Undo = Ms(u, Clock::now());
    return f;
}

Figures Ours(int paragraphs, std::vector<std::unique_ptr<QKeyEvent>>& keys, size_t& itemsAfterUndo) {
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    ZIdodUvezEdit ed;
    ed.SetStyle(&style);
    ed.resize(800, 600);
    for (int i = 0; i < paragraphs; ++i) ed.AddNL(FromQString(kLine + kLine), i % 7 == 0 ? 2 : 0, i % 7 == 0 ? 2 : 0);
    ed.show();
    ed.Format();
    ed.EnsureFormatted();
    ed.SetSelectionBounds(paragraphs / 2, 1, paragraphs / 2, 1);
    const Figures f = Type(
        ed, keys, [] {}, [&] {
            while (ed.CanUndo()) ed.Undo();
        },
        [&] {
            return QStringLiteral("caret in item %1 at %2 of %3 items")
                .arg(ed.CurItemNo())
                .arg(ed.OffsetInCurItem())
                .arg(ed.ItemCount());
        });
    itemsAfterUndo = static_cast<size_t>(ed.ItemCount());
    return f;
}

Figures Peer(int paragraphs, std::vector<std::unique_ptr<QKeyEvent>>& keys, size_t& blocksAfterUndo) {
    QTextEdit ed;
    ed.resize(800, 600);
    QTextCursor c(ed.document());
    for (int i = 0; i < paragraphs; ++i) {
        if (i) c.insertBlock();
        c.insertText(kLine + kLine);
    }
    ed.document()->clearUndoRedoStacks();
    ed.show();
    ed.document()->documentLayout()->documentSize();
    QTextCursor middle(ed.document()->findBlockByNumber(paragraphs / 2));
    ed.setTextCursor(middle);
    QAbstractTextDocumentLayout* layout = ed.document()->documentLayout();
    const Figures f = Type(
        ed, keys, [&] { layout->documentSize(); },
        [&] {
            while (ed.document()->isUndoAvailable()) ed.undo();
            layout->documentSize();
        },
        [&] {
            const QTextCursor c = ed.textCursor();
            return QStringLiteral("caret in block %1 at %2 of %3 blocks")
                .arg(c.blockNumber())
                .arg(c.positionInBlock())
                .arg(ed.document()->blockCount());
        });
    blocksAfterUndo = static_cast<size_t>(ed.document()->blockCount());
    return f;
}

// The best of two runs, figure by figure; the slow list is the one of the run whose slowest keystroke
// was fastest.
Figures Best(const Figures& a, const Figures& b) {
    Figures f;
    f.Typing = std::min(a.Typing, b.Typing);
    f.Slowest = std::min(a.Slowest, b.Slowest);
    f.SlowestCpu = std::min(a.SlowestCpu, b.SlowestCpu);
    f.Undo = std::min(a.Undo, b.Undo);
    f.Over2 = std::min(a.Over2, b.Over2);
    f.Over2Cpu = std::min(a.Over2Cpu, b.Over2Cpu);
    f.Slow = a.Slowest <= b.Slowest ? a.Slow : b.Slow;
    f.SlowCpu = a.SlowestCpu <= b.SlowestCpu ? a.SlowCpu : b.SlowCpu;
    return f;
}

void PrintSlow(const char* who, const Figures& f) {
    const auto print = [](const char* clock, const char* who, const std::vector<SlowKey>& list) {
        std::printf("slowest keystrokes of %s on the %s clock (wall / processor ms, key, caret after it):\n", who,
                    clock);
        for (const SlowKey& k : list)
            std::printf("  #%-6d %8.3f / %8.3f  %s\n", k.Index, k.Wall, k.Cpu, k.Where.toUtf8().constData());
    };
    print("wall", who, f.Slow);
    print("processor", who, f.SlowCpu);
}

// The 1 MB phase ------------------------------------------------------------------------------------------

constexpr int kLargeWidth = 800, kLargeHeight = 600;
constexpr int kLargeKeys = 40;

// One series: wall and processor times of its steps.
struct Series {
    std::vector<double> Wall, Cpu;
    void Add(double wall, double cpu) {
        Wall.push_back(wall);
        Cpu.push_back(cpu);
    }
};
struct LargeFigures {
    Series Resize, StartSettling, EndSettling, Start, End;
};

// Runs the event loop for ms milliseconds.
void RunEvents(double ms) {
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(ms * 1000));
    while (Clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

std::vector<int> ResizeWidths() {
    std::vector<int> w;
    for (int x = kLargeWidth - 10; x >= 600; x -= 10) w.push_back(x);
    for (int x = 610; x <= kLargeWidth; x += 10) w.push_back(x);
    return w;
}

// Driving one editor: its widget and how to settle it fully.
struct Driver {
    QAbstractScrollArea* Widget = nullptr;
    std::function<void()> Settle;
    // Ctrl+Home or Ctrl+End, as the user would.
    void CaretTo(bool end) {
        QKeyEvent key(QEvent::KeyPress, end ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
        QApplication::sendEvent(Widget, &key);
    }
};

// One series of keystrokes, each timed to the end of the next paint.
void TypeTimed(Driver& d, Series& out) {
    for (int i = 0; i < kLargeKeys; ++i) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(kLine.at(i % kLine.size())));
        const double cpu = ThreadCpuMs();
        const Clock::time_point a = Clock::now();
        QApplication::sendEvent(d.Widget, &key);
        d.Widget->viewport()->repaint();
        out.Add(Ms(a, Clock::now()), ThreadCpuMs() - cpu);
        RunEvents(2);
    }
}

void LargeRun(Driver& d, LargeFigures& f) {
    d.Settle();
    for (int w : ResizeWidths()) {
        const double cpu = ThreadCpuMs();
        const Clock::time_point a = Clock::now();
        d.Widget->resize(w, kLargeHeight);
        d.Widget->viewport()->repaint();
        f.Resize.Add(Ms(a, Clock::now()), ThreadCpuMs() - cpu);
        RunEvents(16);
    }
    // Keystrokes while the last width still settles (ours), then settled.
    for (int settled = 0; settled < 2; ++settled)
        for (int end = 0; end < 2; ++end) {
            d.Widget->resize(settled ? kLargeWidth : kLargeWidth - 20 * (end + 1), kLargeHeight);
            d.Widget->viewport()->repaint();
            if (settled) d.Settle();
            d.CaretTo(end != 0);
            d.Widget->viewport()->repaint();
            TypeTimed(d, settled ? (end ? f.End : f.Start) : (end ? f.EndSettling : f.StartSettling));
        }
}

void LargeOurs(int paragraphs, LargeFigures& f) {
    TRVStyle style;
    testing::SetUpRecipeStyles(style);
    QWidget window;
    window.resize(kLargeWidth + 20, kLargeHeight + 20);
    auto* ed = new ZIdodUvezEdit(&window);
    ed->SetStyle(&style);
    ed->setGeometry(0, 0, kLargeWidth, kLargeHeight);
    for (int i = 0; i < paragraphs; ++i) ed->AddNL(FromQString(kLine + kLine), i % 7 == 0 ? 2 : 0, i % 7 == 0 ? 2 : 0);
    window.show();
    ed->Format();
    ed->EnsureFormatted();
    Driver d;
    d.Widget = ed;
    d.Settle = [&] {
        while (ed->Settling()) QApplication::processEvents();
    };
    LargeRun(d, f);
}

void LargePeer(int paragraphs, LargeFigures& f) {
    QWidget window;
    window.resize(kLargeWidth + 20, kLargeHeight + 20);
    auto* ed = new QTextEdit(&window);
    ed->setGeometry(0, 0, kLargeWidth, kLargeHeight);
    QTextCursor c(ed->document());
    for (int i = 0; i < paragraphs; ++i) {
        if (i) c.insertBlock();
        c.insertText(kLine + kLine);
    }
    ed->document()->clearUndoRedoStacks();
    window.show();
    ed->document()->documentLayout()->documentSize();
    Driver d;
    d.Widget = ed;
    d.Settle = [&] {
        ed->document()->documentLayout()->documentSize();
        QApplication::processEvents();
    };
    LargeRun(d, f);
}

// Paragraphs of kLine + kLine that make 1 MB of UTF-8.
int MegabyteParagraphs() {
    const qsizetype bytes = (kLine + kLine).toUtf8().size() + 1;
    return static_cast<int>(((1 << 20) + bytes - 1) / bytes);
}

bool LargePhase(int runs, bool withPeer) {
    const int paragraphs = MegabyteParagraphs();
    LargeFigures ours, peer;
    for (int r = 0; r < runs; ++r) {
        // The two editors take turns, the order changing from run to run.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (r % 2 == 0)) {
                LargeOurs(paragraphs, ours);
            } else if (withPeer) {
                LargePeer(paragraphs, peer);
            }
        }
    }
    std::printf("1 MB document: %d paragraphs, 800 x 600, %d runs; ms to the end of the next paint, "
                "min / median / max on the wall clock [the slowest on the processor clock]:\n",
                paragraphs, runs);
    double slowest = 0, slowestCpu = 0;
    const auto line = [&](const char* what, const Series& o, const Series& p) {
        const Spread a = SpreadOf(o.Wall), b = SpreadOf(p.Wall);
        const double aCpu = SpreadOf(o.Cpu).Max, bCpu = SpreadOf(p.Cpu).Max;
        slowest = std::max(slowest, a.Max);
        slowestCpu = std::max(slowestCpu, aCpu);
        if (withPeer)
            std::printf("  %-34s ours %6.2f / %6.2f / %6.2f [%6.2f]   QTextEdit %6.2f / %6.2f / %6.2f [%6.2f]   "
                        "median ratio %.2f\n",
                        what, a.Min, a.Median, a.Max, aCpu, b.Min, b.Median, b.Max, bCpu, a.Median / b.Median);
        else
            std::printf("  %-34s ours %6.2f / %6.2f / %6.2f [%6.2f]\n", what, a.Min, a.Median, a.Max, aCpu);
    };
    line("resize step (800 -> 600 -> 800):", ours.Resize, peer.Resize);
    line("keystroke at the start, settling:", ours.StartSettling, peer.StartSettling);
    line("keystroke at the end, settling:", ours.EndSettling, peer.EndSettling);
    line("keystroke at the start, settled:", ours.Start, peer.Start);
    line("keystroke at the end, settled:", ours.End, peer.End);
    // A step slow on the wall but not on the processor waited for the machine (another process ran).
    std::printf("  the slowest of ours: %.2f ms on the wall clock, %.2f ms on the processor clock (target: every "
                "resize step and keystroke < 16 ms; held to on the processor clock)\n",
                slowest, slowestCpu);
    return slowestCpu < 16.0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    const bool quick = testing::TakeQuickOption(argc, argv);
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--large") {
        const bool ok = LargePhase(2, true);
        std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
        return ok ? 0 : 1;
    }
    const int keystrokes = argc > 1 ? std::max(1, std::atoi(argv[1])) : quick ? 10000 : 100000;
    const int paragraphs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 2000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : quick ? 1 : 3;
    const bool withPeer = !(argc > 4 && std::string(argv[4]) == "ours");
    std::vector<std::unique_ptr<QKeyEvent>> keys = Keys(keystrokes);

    Figures ours, peer;
    size_t oursItems = 0, peerBlocks = 0;
    for (int r = 0; r < runs; ++r) {
        const Figures o = Ours(paragraphs, keys, oursItems);
        std::printf("run %d: ours %.4f ms per keystroke, %d of 2 ms or more (%d on the processor clock)\n", r + 1,
                    o.Typing / keystrokes, o.Over2, o.Over2Cpu);
        ours = r == 0 ? o : Best(ours, o);
        if (!withPeer) continue;
        const Figures p = Peer(paragraphs, keys, peerBlocks);
        std::printf("run %d: QTextEdit %.4f ms per keystroke, %d of 2 ms or more (%d on the processor clock)\n",
                    r + 1, p.Typing / keystrokes, p.Over2, p.Over2Cpu);
        peer = r == 0 ? p : Best(peer, p);
    }
    std::fflush(stdout);
    const double oursKey = ours.Typing / keystrokes;
    std::printf("document: %d paragraphs, %d keystrokes, best of %d runs\n", paragraphs, keystrokes, runs);
    bool ok = ours.Slowest < 2.0 && oursItems == static_cast<size_t>(paragraphs);
    if (withPeer) {
        const double peerKey = peer.Typing / keystrokes;
        ok = ok && oursKey <= peerKey;
        std::printf("after undo: ours %zu items (%d at the start), QTextEdit %zu blocks\n", oursItems, paragraphs,
                    peerBlocks);
        std::printf("per keystroke:    ours %8.4f ms   QTextEdit %8.4f ms   ratio %.2f (target <= 1.0)\n", oursKey,
                    peerKey, oursKey / peerKey);
        std::printf("slowest keystroke: ours %7.3f ms   QTextEdit %8.3f ms   (target: ours < 2 ms)\n",
                    ours.Slowest, peer.Slowest);
        std::printf("slowest on the processor clock: ours %7.3f ms   QTextEdit %8.3f ms\n", ours.SlowestCpu,
                    peer.SlowestCpu);
        std::printf("keystrokes of 2 ms or more: ours %d   QTextEdit %d (processor clock: ours %d, QTextEdit %d)\n",
                    ours.Over2, peer.Over2, ours.Over2Cpu, peer.Over2Cpu);
        std::printf("undo everything:  ours %8.1f ms   QTextEdit %8.1f ms   ratio %.2f\n", ours.Undo, peer.Undo,
                    ours.Undo / peer.Undo);
    } else {
        std::printf("after undo: ours %zu items (%d at the start)\n", oursItems, paragraphs);
        std::printf("per keystroke: ours %8.4f ms; slowest %7.3f ms (processor clock %7.3f ms; target < 2 ms)\n",
                    oursKey, ours.Slowest, ours.SlowestCpu);
        std::printf("keystrokes of 2 ms or more: ours %d (processor clock: %d)\n", ours.Over2, ours.Over2Cpu);
        std::printf("undo everything: ours %8.1f ms\n", ours.Undo);
    }
    PrintSlow("ours", ours);
    if (withPeer) PrintSlow("QTextEdit", peer);
    ok = LargePhase(quick ? 1 : 2, withPeer) && ok;
    std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
