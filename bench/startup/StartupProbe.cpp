// One start-up of the program, or of a bare Qt window with menus and bars of the same size, measured to
// the main window's first paint. The first argument says which ("program" or "bare"), the second is
// the moment the driver spawned this process (CLOCK_MONOTONIC nanoseconds), a third (program only) a
// book to open; the probe prints the milliseconds from that moment to the first paint and quits.
// Settings, data and runtime folders are temporary, so every run starts alike.
//
// "make-book FILE COUNT" writes a book of COUNT items (the tree of testing/BookFile.h; every part a short
// formatted text) for the driver, once, before it measures.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include "app/BookRows.h"
#include "app/BookTables.h"
#include "app/ItemView.h"
#include "app/MainActions.h"
#include "app/Startup.h"
#include "app/frmMainMDI.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/ScopeGuard.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVStyle.h"
#include "testing/BookFile.h"

using namespace brimlow;

namespace {

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Notes the first paint of the watched window or of anything in it; once that painting pass is over
// (the next turn of the event loop) it prints the time since the spawn and ends the program.
class TFirstPaint : public QObject {
public:
    TFirstPaint(QWidget* window, int64_t spawned) : FWindow(window), FSpawned(spawned) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !FDone) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == FWindow || FWindow->isAncestorOf(w))) {
                FDone = true;
                QTimer::singleShot(0, qApp, [this] {
                    std::printf("%.3f\n", static_cast<double>(NowNs() - FSpawned) / 1e6);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* FWindow;
    int64_t FSpawned;
    bool FDone = false;
};

// A plain main window with the program's menus and bars: the same titles, the same number of entries
// with the same captions and shortcuts, style icons on the bars.
void BuildBareWindow(QMainWindow& w) {
    w.setWindowTitle(QStringLiteral("Brimlow 0.7.3"));
    w.resize(856, 561);
    auto caption = [](const char* entry) {
        const QString s = QString::fromUtf8(entry);
        return s.section(QLatin1Char('='), -1);
    };
    for (const TMenuLayout& layout : MainMenuLayout()) {
        QMenu* menu = w.menuBar()->addMenu(QString::fromUtf8(layout.Title));
        for (const char* entry : layout.Entries) {
            if (entry[0] == '-' || entry[0] == '<' || entry[0] == '*') {
                if (entry[0] == '-') menu->addSeparator();
                continue;
            }
            menu->addAction(caption(entry));
        }
    }
    int n = 0;
    for (const TMenuLayout& layout : ToolBarLayout()) {
        QToolBar* bar = w.addToolBar(QString::fromUtf8(layout.Title));
        for (const char* entry : layout.Entries) {
            if (entry[0] == '-') bar->addSeparator();
            else if (std::string(entry).rfind("cb", 0) == 0) bar->addWidget(new QComboBox(bar));
            else bar->addAction(w.style()->standardIcon(static_cast<QStyle::StandardPixmap>(QStyle::SP_TitleBarMenuButton + n++ % 60)),
                                caption(entry));
        }
        w.addToolBarBreak();
    }
    w.statusBar()->showMessage(QString());
}

// Writes the book for the start-ups with a book; false when it could not.
bool MakeBook(const String& file, int32_t count) {
    ABSEngineStartup();
    ScopeGuard shutdown([] { ABSEngineShutdown(); });
    if (!CreateNewBook(file)) return false;
    // One formatted text, as the editors store it, for every part.
    TRVStyle style;
    style.ResetTextStyles();
    style.ResetParaStyles();
    ZIdodUvezEdit editor;
    editor.SetStyle(&style);
    editor.InsertText(u"Свекла, капуста, морковь, лук. Варить 40 минут.\nПосолить по вкусу.");
    const RawBytes part = SavePartOfControl(editor);
    TABSDatabase db;
    db.SetDatabaseName(u"STARTUPBOOK");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"STARTUPBOOK");
    t.SetTableName(u"Recipes");
    t.Open();
    for (const testing::BookRecipe& r : testing::MakeBookTree(count, 20261214u, 256)) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(r.ID);
        t.FieldByName(u"ParentID")->SetAsInteger(r.ParentID);
        t.FieldByName(u"ItemType")->SetAsInteger(r.ItemType);
        t.FieldByName(u"Mark")->SetAsInteger(r.Mark);
        t.FieldByName(u"Name")->SetAsString(Utf8ToUtf16(r.Name));
        t.FieldByName(u"Level")->SetAsInteger(r.Level);
        t.FieldByName(u"SortCode")->SetAsInteger(r.SortCode);
        for (int k = 0; k < kItemPartCount; ++k) WriteBlobField(t, ItemPartField(static_cast<TItemPart>(k)), part);
        t.Post();
    }
    t.Close();
    db.FlushBuffers();
    db.Close();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_probe program|bare SPAWN_NS [BOOK] | make-book FILE COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "make-book") {
        int qargc = 1;
        QApplication app(qargc, argv);
        return argc > 3 && MakeBook(FromQString(QString::fromLocal8Bit(argv[2])), std::atoi(argv[3])) ? 0 : 1;
    }
    const int64_t spawned = std::stoll(argv[2]);
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, home.path().toUtf8());
    int qargc = 1;
    QApplication app(qargc, argv);
    QTimer::singleShot(20000, qApp, [] { std::exit(1); }); // never painted
    if (mode == "bare") {
        QMainWindow w;
        TFirstPaint watcher(&w, spawned);
        BuildBareWindow(w);
        w.show();
        return QApplication::exec();
    }
    // As the program's own main(): the engine lives longer than the program's windows.
    ABSEngineStartup();
    ScopeGuard engineShutdown([] { ABSEngineShutdown(); });
    TBrimlowProgram program;
    std::vector<String> params;
    if (argc > 3) params.push_back(FromQString(QString::fromLocal8Bit(argv[3])));
    if (!program.Begin(params)) return 1;
    program.Start();
    TFirstPaint watcher(program.MainForm(), spawned);
    return program.Run();
}
