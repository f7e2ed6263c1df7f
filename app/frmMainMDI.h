// The program's main window: a multiple-document frame with the menu bar, two tool bars, the status
// line, the recently used files, the context menus that book windows use, and one child window per open
// book (TBookForm). It opens files into book windows, tells them apart by file identity, and closes them
// all when it closes; its placement is kept in the settings store under "BrimlowMainForm".
//
// Every command is an action built from the tables of MainActions.h; menus, bars and context menus
// only place them. The enabling rules run whenever the event loop is about to wait and on
// UpdateActions(); an action whose operation is not built yet stays disabled.
//
// Sources by concept: frmMainMDI.cpp (the frame, files and windows), frmMainMDIActions.cpp (actions and
// their rules), frmMainMDIMenus.cpp (menus, bars and context menus), frmMainMDICommands.cpp (the
// frame's commands and dialogs), frmMainMDIEditing.cpp (the editing commands on the focused editor or
// the view: font boxes, copy, select all, find, pictures and links).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "app/MainActions.h"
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
class QWidget;

namespace brimlow {

class TAboutBox;
class TBookForm;
class TFindDialog;
class TFontNameBox;
class TGraphic;
class TLinkForm;
class TMRUMenu;
class TMdiWindows;
class TRVStyle;
class TSearchForm;
class ZIdodUvez;
class ZIdodUvezEdit;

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

    // Every action by name (own, rich-text and window actions); null for an unknown name.
    QAction* Action(std::string_view name) const;
    // Runs every enabling rule now.
    void UpdateActions();
    // What the enabling rules look at, read from the active book window.
    virtual TCommandState CurrentCommandState() const;

    // The active book window's last focused control when it is a rich-text editor; else none.
    ZIdodUvezEdit* Editor() const;
    // The active book window's view while its page control shows the view page; else none.
    ZIdodUvez* Viewer() const;
    // The style sheet of Editor(); none without an editor.
    TRVStyle* rvs() const;

    // The dialogs that live for the whole run once made (they keep their contents between uses).
    TSearchForm* SearchForm();
    TLinkForm* LinkForm();
    TAboutBox* AboutBox();
    TFindDialog* FindDialog();

    QLabel* StatusBarLabel;
    QMdiArea* MdiArea;
    TFileDialog OpenDialog;
    TFileDialog SaveDialog;
    TMdiWindows* WindowActions;

    std::vector<QMenu*> MainMenus; // the menu bar's menus in order
    QMenu* TreeViewMenu;
    QMenu* EditPopupMenu;
    QMenu* LinkSubmenu; // inside EditPopupMenu
    QMenu* ImgPopupMenu;
    QMenu* ViewerPopupMenu;
    QToolBar* TBToolbar1;
    QToolBar* TBToolbar2;
    TFontNameBox* cbFontName;
    QComboBox* cbFontSize;

    // The frame's commands.
    void actFileNewClick();
    void actFileOpenClick();
    void actFileSaveClick();
    void actFileSaveAsClick();
    void actFileExitClick();
    void actCloseAllClick();
    void actSetupClick();
    void actAboutClick();
    void actPrintSetupClick();
    void actPrintPreviewClick();
    void actPrintClick();
    void actFennimarLinkClick();
    // Tree editing in the active book window.
    void actNewSectionClick();
    void actNewSubSectionClick();
    void actNewRecipeClick();
    void actRecipeEditClick();
    void actRecipeDeleteClick();
    void actRecipeMoveUpClick();
    void actRecipeMoveDownClick();
    // Search, sorting, statistics, templates and picture compression in the active book window.
    void actSearchRecipesClick();
    void actSortClick();
    void actShowStatisticsClick();
    void actTplCurrentClick();
    void actTplAllClick();
    void actConvertImagesClick();
    // Export of the active book window's selected item.
    void actExportHtmlClick();
    void actExportRtfClick();
    void actExportTxtClick();
    void MRUListClick(const String& FileName);
    void actExpandClick();
    void actCollapseClick();

    // --- editing commands (frmMainMDIEditing.cpp) ---------------------------------------------------------
    // The font boxes show the editor's current text style.
    void EditStyleChanged();
    // The editors' style conversion (codes of EditingCommands.h).
    void rveStyleConversion(ZIdodUvezEdit* sender, int StyleNo, int UserData, bool AppliedToText, int& NewStyleNo);
    void actFontNameChange();
    void actFontSizeChange();
    void actCopyClick();
    void rvActionSelectAll1Execute();
    void rvActionFind1Execute();
    void rvActionFindNext1Execute();
    void FindDialogFind();
    void actEditorInsertCelsiusExecute();
    void actInsertPictureClick();
    // Before the picture menu opens: conversion is offered for a picture that is not a JPEG.
    void ImgPopupMenuPopup();
    void actImageConvertJpegClick();
    void actImageRestoreSizeClick();
    void actImageSaveToFileClick();
    void actLinkInsertClick();
    void actOpenLinkClick();
    void actCopyLinkClick();
    void actDeleteLinkClick();

    bool FUpdating = false; // the font boxes are being filled from the editor: their changes do nothing
    String FontName;        // what style conversion 4 applies
    int32_t FontSize = 10;  // what style conversion 6 applies
    TFileDialog OpenPictureDialog;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    QAction* CreateAction(const TActionDef& def);
    void CreateMenus();
    void CreateToolBars();
    // Which tool bars the user hid, kept in the settings across starts.
    void SaveToolBarsShown();
    void RestoreToolBarsShown();
    void CreateContextMenus();
    // The font boxes' and rich-text actions' handlers.
    void ConnectEditingCommands();
    // The picture at the editor's caret, or none.
    bool CurrentPicture(ZIdodUvezEdit*& editor, TGraphic*& graphic) const;
    void FillMenu(QMenu* menu, std::span<const char* const> entries);
    TBookForm* CreateBookForm();
    // Widens the first start's window where the tool bars need it.
    void WidenForToolBars();
    // Closes a book window that holds no book (after a failed open).
    void CloseIfEmpty(TBookForm* form);
    void CloseAllBookForms();

    TRecentFileList FMRUList;
    TMRUMenu* FMRUMenu;
    std::map<std::string, QAction*, std::less<>> FActions;
    std::vector<std::pair<QAction*, const TActionDef*>> FRuledActions;
    TSearchForm* FSearchForm = nullptr;
    TLinkForm* FLinkForm = nullptr;
    TAboutBox* FAboutBox = nullptr;
    TFindDialog* FFindDialog = nullptr;
    QPointer<ZIdodUvezEdit> FFontBoxesEditor; // the editor whose style the font boxes show
};

// The one main window, while it exists.
extern TBrimlowMainForm* BrimlowMainForm;

} // namespace brimlow
