// The start-up benchmark's peer and helper (startup_bench drives it).
//
// "bare": a bare Qt window with the program's menus and bars (the same titles, entries and shortcuts)
// starts, is shown, and quits once its first paint is over, as the program started with
// --quit-after-start does. Settings, data and runtime folders are temporary, so every run starts alike.
//
// "make-book FILE COUNT [PARTFILE]" writes a book of COUNT items (the tree of testing/BookFile.h; every
// part a short formatted text) for the driver, once, before it measures; PARTFILE receives the bytes of
// that part, so that the driver's peer book holds the same.
#include <cstdio>
#include <cstdlib>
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

// Notes the first paint of the watched window or of anything in it; once that painting pass is over
// (the next turn of the event loop) it ends the program.
class TFirstPaint : public QObject {
public:
    explicit TFirstPaint(QWidget* window) : FWindow(window) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !FDone) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == FWindow || FWindow->isAncestorOf(w))) {
                FDone = true;
                QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* FWindow;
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
bool MakeBook(const String& file, int32_t count, const char* partFile) {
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
    if (partFile) {
        std::FILE* f = std::fopen(partFile, "wb");
        if (!f) return false;
        const bool written = std::fwrite(part.data(), 1, part.size(), f) == part.size();
        if (std::fclose(f) != 0 || !written) return false;
    }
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
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-book" && argc > 3) {
        int qargc = 1;
        QApplication app(qargc, argv);
        return MakeBook(FromQString(QString::fromLocal8Bit(argv[2])), std::atoi(argv[3]), argc > 4 ? argv[4] : nullptr) ? 0
                                                                                                                      : 1;
    }
    if (mode != "bare") {
        std::fprintf(stderr, "usage: startup_probe bare | make-book FILE COUNT [PARTFILE]\n");
        return 2;
    }
    QTemporaryDir home;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, home.path().toUtf8());
    int qargc = 1;
    QApplication app(qargc, argv);
    QTimer::singleShot(20000, qApp, [] { std::exit(1); }); // never painted
    QMainWindow w;
    TFirstPaint watcher(&w);
    BuildBareWindow(w);
    w.show();
    return QApplication::exec();
}
