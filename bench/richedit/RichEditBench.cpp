// Types 100,000 characters one key event at a time into a 2,000-paragraph document (a line end after
// every 70 characters, so paragraphs stay of ordinary length), with the document laid out again after
// every keystroke, then undoes everything; beside it Qt's QTextEdit doing the same in the same run
// (the same key events; after each its document layout is brought up to date through documentSize()).
// Both widgets are 800 x 600 offscreen and are not painted. Figures are the best of several runs, the
// two editors taking turns.
//
// Targets: a keystroke at most as slow as QTextEdit's on average; every keystroke under 2 ms. Exit code 1
// when one is missed.
//
// Usage: richedit [keystrokes] [paragraphs] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "platform/gui/QtString.h"
#include "platform/zidoduvez/qt/ZIdodUvezEdit.h"
#include "testing/RecipeFixture.h"

using namespace brimlow;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

const QString kLine = QStringLiteral("Нарежьте свёклу соломкой, добавьте морковь и лук, тушите десять минут. ");

struct Figures {
    double Typing = 0;   // all keystrokes, ms
    double Slowest = 0;  // the slowest keystroke, ms
    double Undo = 0;     // undoing everything, ms
    int Over2 = 0;       // keystrokes of 2 ms or more
};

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

template <typename Widget, typename AfterKey, typename UndoAll>
Figures Type(Widget& w, std::vector<std::unique_ptr<QKeyEvent>>& keys, AfterKey afterKey, UndoAll undoAll) {
    Figures f;
    const Clock::time_point start = Clock::now();
    for (std::unique_ptr<QKeyEvent>& k : keys) {
        const Clock::time_point a = Clock::now();
        QApplication::sendEvent(&w, k.get());
        afterKey();
        const double t = Ms(a, Clock::now());
        f.Slowest = std::max(f.Slowest, t);
        if (t >= 2.0) ++f.Over2;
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
    const Figures f = Type(ed, keys, [] {}, [&] {
        while (ed.CanUndo()) ed.Undo();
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
    const Figures f = Type(ed, keys, [&] { layout->documentSize(); }, [&] {
        while (ed.document()->isUndoAvailable()) ed.undo();
        layout->documentSize();
    });
    blocksAfterUndo = static_cast<size_t>(ed.document()->blockCount());
    return f;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int paragraphs = argc > 2 ? std::max(2, std::atoi(argv[2])) : 2000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<std::unique_ptr<QKeyEvent>> keys = Keys(keystrokes);

    Figures ours{1e300, 1e300, 1e300, 1 << 30}, peer{1e300, 1e300, 1e300, 1 << 30};
    size_t oursItems = 0, peerBlocks = 0;
    for (int r = 0; r < runs; ++r) {
        const Figures o = Ours(paragraphs, keys, oursItems);
        const Figures p = Peer(paragraphs, keys, peerBlocks);
        ours = {std::min(ours.Typing, o.Typing), std::min(ours.Slowest, o.Slowest), std::min(ours.Undo, o.Undo),
                std::min(ours.Over2, o.Over2)};
        peer = {std::min(peer.Typing, p.Typing), std::min(peer.Slowest, p.Slowest), std::min(peer.Undo, p.Undo),
                std::min(peer.Over2, p.Over2)};
    }
    const double oursKey = ours.Typing / keystrokes, peerKey = peer.Typing / keystrokes;
    std::printf("document: %d paragraphs, %d keystrokes, best of %d runs\n", paragraphs, keystrokes, runs);
    std::printf("after undo: ours %zu items (%d at the start), QTextEdit %zu blocks\n", oursItems, paragraphs, peerBlocks);
    std::printf("per keystroke:    ours %8.4f ms   QTextEdit %8.4f ms   ratio %.2f (target <= 1.0)\n", oursKey,
                peerKey, oursKey / peerKey);
    std::printf("slowest keystroke: ours %7.3f ms   QTextEdit %8.3f ms   (target: ours < 2 ms)\n", ours.Slowest,
                peer.Slowest);
    std::printf("keystrokes of 2 ms or more: ours %d   QTextEdit %d\n", ours.Over2, peer.Over2);
    std::printf("undo everything:  ours %8.1f ms   QTextEdit %8.1f ms   ratio %.2f\n", ours.Undo, peer.Undo,
                ours.Undo / peer.Undo);
    const bool ok = oursKey <= peerKey && ours.Slowest < 2.0 && oursItems == static_cast<size_t>(paragraphs);
    std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
