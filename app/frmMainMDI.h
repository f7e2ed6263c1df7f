// The program's main window: a multiple-document frame with the menu bar, two tool bars, the status
// line, the recently used files, and one child window per open book (TBookForm). It opens files into
// book windows, tells them apart by file identity, and closes them all when it closes; its placement
// is kept in the settings store under "BrimlowMainForm".
#pragma once

#include <memory>
#include <vector>

#include <QMainWindow>

#include "platform/core/String.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/RecentFileList.h"

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QPrinter;
class QToolBar;

namespace brimlow {

class TBookForm;
class TMRUMenu;
class TMdiWindows;

class TBrimlowMainForm : public QMainWindow {
public:
    // Builds the window; fills the recently used files from Config and drops the missing ones.
    // Requires: Config exists and outlives the window.
    explicit TBrimlowMainForm(QWidget* parent = nullptr);
    // Closes the book windows still open, stores the recently used files and the placement, saves Config.
    ~TBrimlowMainForm() override;

    // Opens a book file in a new book window unless it is open already or missing.
    void LoadFile(const String& FileName);
    // True when a book window has this file; it then says so and brings that window to the front.
    bool IsFileOpen(const String& FileName);
    // Brings the program to the front (restored when minimised).
    void BringToFront();

    // The book windows, the front one first.
    std::vector<TBookForm*> BookForms() const;
    TBookForm* ActiveBookForm() const;

    TRecentFileList& MRUList() { return FMRUList; }
    void AddRecentFile(const String& FileName);

    QLabel* StatusBarLabel;
    QMdiArea* MdiArea;
    TFileDialog OpenDialog;
    TFileDialog SaveDialog;

    QAction* actFileNew;
    QAction* actFileOpen;
    QAction* actPrintSetup;
    QAction* actFileExit;
    QAction* actSetup;
    QAction* actCloseAll;
    QAction* actAbout;
    QAction* actFennimarLink;
    TMdiWindows* WindowActions;

    QMenu* FileMenu;
    QMenu* RecipeMenu;
    QMenu* ViewMenu;
    QMenu* EditMenu;
    QMenu* FormatMenu;
    QMenu* InsertMenu;
    QMenu* ServiceMenu;
    QMenu* WindowMenu;
    QMenu* HelpMenu;
    QToolBar* TBToolbar1;
    QToolBar* TBToolbar2;
    QComboBox* cbFontName;
    QComboBox* cbFontSize;

    // The frame's commands.
    void actFileNewClick();
    void actFileOpenClick();
    void actCloseAllClick();
    void actSetupClick();
    void actAboutClick();
    void actPrintSetupClick();
    void actFennimarLinkClick();
    void MRUListClick(const String& FileName);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void UpdateMenuVisibility();
    TBookForm* CreateBookForm();
    void CloseAllBookForms();

    TRecentFileList FMRUList;
    TMRUMenu* FMRUMenu;
    std::unique_ptr<QPrinter> FPrinter;
};

// The one main window, while it exists.
extern TBrimlowMainForm* BrimlowMainForm;

// The maker's web address the site command opens (followed by "/?frombl" and the version).
extern const char* const kMakerSite;
extern const char* const kMakerHost;

} // namespace brimlow
