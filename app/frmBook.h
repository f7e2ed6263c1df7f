// The window of one open book, a child window of the main window: the tree of the book's sections and
// recipes on the left; on the right a page control with the composed view of the selected item
// ("Просмотр"), the edit page ("Редактирование": name box, four editors, rating box) and the search
// results ("Результаты поиска"). The window owns its database component, the two tables, the tree query,
// the book's style sheet (shared by the view, the editors and the hidden editor tmpRV) and the index of
// its tree nodes by item ID.
//
// Sources by concern: frmBook.cpp (the window, opening a book, building the tree, saving, closing),
// frmBookFile.cpp (Save As), frmBookItems.cpp (showing and saving the current item), frmBookTree.cpp
// (tree editing, drag and drop), frmBookLinks.cpp (following links, the context menus of the view and the
// editors, and the editors' glue to the main window's font boxes), frmBookPrint.cpp (printing and the print
// preview), frmBookImport.cpp (older-format import), frmBookExport.cpp (export), frmBookSearch.cpp (search
// and its results page), frmBookSort.cpp (sorting, statistics, page stepping), frmBookTemplates.cpp
// (formatting templates, picture compression, pasting pictures).
//
// Long operations (opening, later import and search) run on the user-interface thread with a progress
// window that lets events through; while one runs (Busy) the window refuses to close (it closes once the
// operation ends) and the main window disables the commands that would change the tree.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QPoint>
#include <QString>
#include <QWidget>

#include "app/BookRows.h"
#include "app/BookTree.h"
#include "app/RepairReport.h"
#include "app/ShownItem.h"
#include "platform/core/Input.h"
#include "platform/core/String.h"
#include "richtext/controls/core/print/RVPrint.h" // RVPrint's deleter

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace brimlow {

class TABSDatabase;
class TBookItem;
class TABSQuery;
class TABSTable;
class TBrimlowMainForm;
class TCustomRaveDove;
class TCustomRVData;
class TFontInfo;
class TParaInfo;
struct TSearchRequest;
class TVisual;
class TMemoryStream;
struct TItemStyle;
class TRVStyle;
class ZIdodUvez;
class ZIdodUvezEdit;

class TBookForm : public QWidget {
public:
    // Created empty, captioned "Новая книга", with no database. Requires: `owner` outlives the window.
    explicit TBookForm(TBrimlowMainForm* owner);
    // Puts a non-empty file name at the top of the owner's recently used files; closes the database.
    ~TBookForm() override;

    // --- opening, saving, closing (frmBook.cpp) -------------------------------------------------------
    // Opens a file of any known format: a book database, an older-format book (converted), a ".jcb"
    // file (only a message). Raises Exception with the message to show; the window then stays.
    void Open(const String& FileName);
    // Opens a book database file and fills the tree; reports the loading time in the status line.
    void OpenDBAndLoadData(const String& FileName);
    // Writes back the current item; the book file alone then holds every change, on the device.
    void Save();
    const String& FileName() const { return FFileName; }
    // Stores the name and captions the window with the name without its path (and, for a book open
    // only to read, " (только чтение)").
    void SetFileName(const String& Name);
    void SetCaption(const String& Text);
    // The names of Node's ancestors from the top down to its parent, joined by " \ "; empty at the top.
    void GetSectionName(const TTreeNode* Node, String& Name) const;
    // Files of the other recipe program are not read: says so.
    void ImportJulieCookBook(const String& FileName);
    // The handler of the engine's repair question: notes that the book needs repair and answers no;
    // opening then repairs it itself, with a report of what the repair lost.
    void DBNeedRepair(bool& doRepair);
    // A long operation with a progress window runs.
    bool Busy() const { return FBusy > 0; }
    // A book database is open in the window (not after a failed open or for a ".jcb" file).
    bool HasBook() const;
    // The engine could open the book only to read (its file is not writable): changes are refused.
    bool IsReadOnly() const;
    // The loading time as the status line shows it: "Файл загружен за 2.005 секунд".
    static String LoadingTimeText(uint64_t elapsedMs);

    // --- Save As (frmBookFile.cpp) --------------------------------------------------------------------
    // Writes the book under a new name asked for with the save dialog and goes on there.
    void SaveAs();
    // Asks for a book file name (".qbk" added without extension); false and empty when cancelled. The
    // dialog proposes the window's file, else Proposed (with its folder), else "Новая книга".
    bool GetNewFileName(String& FileName, const String& Proposed = String());

    // --- showing and saving the current item (frmBookItems.cpp) ---------------------------------------
    // Makes the selected node's row current (by its ID) and fills the view and the edit page from it.
    void ShowCurrent();
    // Writes the edit page back into the current item's row when it changed, then the style sheet.
    void SaveCurrent();
    // Makes the row with this ID current (index idxID); false when there is none.
    bool LocateID(int32_t ID);
    // Loads the BLOB field of the table's current row into the control as RVF; false (and the control
    // empty) when the stored bytes cannot be read or are not a readable document: the book is then
    // known to be damaged (see BackupBeforeFirstWrite).
    bool LoadFieldToRV(TABSTable& Table, StringView FieldName, TCustomRaveDove& RV);
    // The settings changed: the view follows the new background colour and styles.
    void OnConfigChanged();
    // The view and the four editors play animated pictures as the settings say.
    void ApplyAnimationSetting();
    // A selection the user made and that waits for the tree's change delay is followed now (the shown
    // item written back, the selected one shown); commands on the selected item call it first.
    void FlushTreeChange();
    // The tree's selection is about to change: a changed item on the edit page is written back first.
    void TreeViewChanging();
    // The tree's selection changed: the row of the selected item becomes current and is shown.
    void TreeViewChange();
    // With a node selected: the edit page, the whole name selected in the name box, which has the focus.
    void StartEditing();
    // The page control shows another page: the view page writes a changed item back and shows it anew.
    void PageControlChange(int Index);
    // Changes on the edit page (ignored while ShowCurrent fills it): the tree follows the name and the
    // rating at once; the row follows at the write-back.
    void NameEditChange();
    void MarkChange();
    void EditRecipeChange(TItemPart Part);
    // The row operations of the open book (tables Recipes and Settings).
    TBookRows& Rows();

    // --- tree editing (frmBookTree.cpp) ---------------------------------------------------------------
    // New items: a section beside the selected item; a subsection or a recipe inside the selected
    // section (beside a selected recipe). The new item is selected with its name ready for typing.
    void NewSection();
    void NewSubSection();
    void NewRecipe();
    // Deletes the selected item with its subtree after the user confirmed.
    void DeleteCurrent();
    // Swap the selected item with its previous or next sibling.
    void MoveActiveUp();
    void MoveActiveDown();
    bool isCanEdit() const;
    bool isCanMoveUp() const;
    bool isCanMoveDown() const;
    // Drag and drop of the tree (the tree's drag events call them; X, Y in the tree's viewport):
    // whether a drag from Source is accepted here; the drop of Source's selected item at X, Y.
    bool TreeViewDragOver(QObject* Source, int X, int Y);
    void TreeViewDragDrop(QObject* Source, int X, int Y);

    // --- search (frmBookSearch.cpp) -------------------------------------------------------------------
    // Searches with the request of the main window's search dialog; the hits fill the results page.
    void Search();
    // Searches for Request: the results list holds the recipes found (by ascending ID) and comes to the
    // front; with no hit the list is empty and "Ничего не найдено по вашему запросу" is shown.
    void Search(const TSearchRequest& Request);
    // The selected result's node is selected and shown on the view page (nothing when it is gone).
    void SearchResultsDblClick();
    void btnHideSearchClick();
    // The item ID of a results list row.
    static int32_t SearchResultID(const QTreeWidgetItem* Item);

    // --- sorting, statistics, page stepping (frmBookSort.cpp) -------------------------------------------
    // Asks for scope and order (SortForm), sorts and stores the new positions.
    void Sort();
    // Sorts without asking: Scope 0 every level, 1 the selected section's children (the top level
    // without one), 2 the selected section's subtree (the whole tree without one); Mode as CompareNodes.
    void SortTree(int Scope, int Mode);
    // Sections before recipes; Mode 0 by name ignoring case (collation), then the higher rating first;
    // Mode 1 the rating first, then the name.
    static int CompareNodes(const TTreeNode* Node1, const TTreeNode* Node2, int Mode);
    // Counts sections, recipes and the recipes of each rating 0..4 and shows them (StatForm).
    void ShowStat();
    // Makes the next (previous) visible page of PageControl current, wrapping.
    void StepPage(bool Forward);

    // --- templates and pictures (frmBookTemplates.cpp) --------------------------------------------------
    // Writes the selected item's shown edits back, formats its row with the templates and shows it anew
    // (only when the current row is the selected node's).
    void TplCurrent();
    // Formats every row with the templates, with a progress window that can stop the walk.
    void TplAll();
    // The four templates applied to the current row of TblRecipes; a part that did not load whole, or
    // whose document could not be saved whole, is left as it was.
    void ApplyTemplateCurRec();
    // Asks for the scope (ConvertImagesForm) and converts the bitmaps of the current recipe or of every
    // row to JPEG.
    void ConvertImages();
    // Converts the shown item's bitmaps in its editors (Scope 0) or every row's (Scope 1), without asking.
    void ConvertImagesIn(int Scope);
    // The editors' paste: an image offered with no document or text goes in as a JPEG.
    void EditorPaste(ZIdodUvezEdit* Sender, bool& DoDefault);

    // --- printing (frmBookPrint.cpp) -----------------------------------------------------------------
    // Brings the view up to date (the edit page written back and shown) and lays it out on the
    // application printer's pages, on white whatever the view's colour, which is kept on every path.
    void PreparePrinting();
    // The print dialog over the formatted pages, then printing of the chosen pages titled "Рецепт".
    // A job that cannot start or fails is reported in an error box.
    void PrintCurrent();
    // The preview window over the formatted pages (none, and an error box, without pages); its "Печать"
    // goes on to PrintCurrent.
    void PrintPreview();
    // What the print dialog chose last in this run (all pages or a range, copies, collate); the next
    // dialog, of any book window, starts from it as the one dialog of the main window would.
    static TRVPrintRequest& PrintChoices();

    // --- export (frmBookExport.cpp) -------------------------------------------------------------------
    // Writes the selected item's view under a name asked for with the save dialog: Kind 1 HTML (pictures
    // as files beside it, named after it), 2 RTF, 3 plain text. A writer that fails gives an error box.
    void Export(int Kind);
    void ExportHtml();
    void ExportRtf();
    void ExportTxt();

    // --- the tree (frmBook.cpp) -----------------------------------------------------------------------
    // The selected node, or nullptr.
    TTreeNode* Selected() const;
    // The node of an item ID; nullptr for 0 or an ID without node.
    TTreeNode* FindNodeByID(int32_t ID);
    // A node for the item, in no tree yet.
    static std::unique_ptr<TTreeNode> MakeTreeNode(int32_t ID, int32_t ParentID, const String& Name, int16_t Mark,
                                                   TBookItemType ItemType);
    // A node for the item as the last child of ParentID's node (at the top level when there is none),
    // entered into NodeList.
    TTreeNode* AddTreeNode(int32_t ID, int32_t ParentID, const String& Name, int16_t Mark, TBookItemType ItemType);
    // The book's style sheet as Settings.Styles stores it: RVF of one " " with the text and paragraph styles.
    RawBytes StyleSheetRVF();

    // --- links and the controls' glue (frmBookLinks.cpp) ------------------------------------------------
    // Follows a link target: "recipe:" and a decimal ID (any letter case) selects that item; a web or
    // mail address goes to the desktop's opener; anything else is ignored.
    void GotoLink(const String& Link);
    void ViewerJump(TCustomRaveDove* Sender, int id);
    void EditorJump(TCustomRaveDove* Sender, int id);
    // Over a link the status line shows its target ("Ссылка: " and the target), elsewhere nothing.
    void ViewerRVMouseMove(TCustomRaveDove* Sender, int id);
    void ViewerRVMouseUp(TMouseButton Button, int X, int Y);
    void EditorContextPopup(ZIdodUvezEdit* Sender, QPoint Pos, bool& Handled);
    void EditorActivate(ZIdodUvezEdit* Sender);
    // The name box takes the width of its panel's client area.
    void Panel1_1Resize();

    // --- components -----------------------------------------------------------------------------------
    QSplitter* MainSplitter;
    QTreeWidget* TreeView;
    QTabWidget* PageControl; // TabView, TabEdit, TabSearch
    QWidget* TabView;
    QWidget* TabEdit;
    QWidget* TabSearch;
    ZIdodUvez* Viewer;
    QLabel* ViewNotice; // above the view: which parts or pictures of the item cannot be shown; hidden when none
    QLabel* LabelName;
    QWidget* Panel1_1; // holds NameEdit (see Panel1_1Resize)
    QLineEdit* NameEdit;
    QTabWidget* PageControl1; // SheetDescr, SheetIngredients, SheetPreparation, SheetComment
    QWidget* SheetDescr;
    QWidget* SheetIngredients;
    QWidget* SheetPreparation;
    QWidget* SheetComment;
    ZIdodUvezEdit* edDescr;
    ZIdodUvezEdit* edStruct;
    ZIdodUvezEdit* edCook;
    ZIdodUvezEdit* edComment;
    QLabel* Label6;
    QComboBox* MarkCombo;
    QTreeWidget* SearchResults; // on TabSearch: "Название", "Раздел"; each row keeps its item's ID
    QLabel* SearchCount;        // above the list: "Найдено рецептов: N"
    QMenu* PopupMenu1;          // the page control's menu: btnHideSearch
    QAction* btnHideSearch;
    ZIdodUvezEdit* tmpRV; // hidden: style sheet storage, templates, picture conversion, search, import
    std::unique_ptr<TRVStyle> RVStyle;
    std::unique_ptr<TRVPrint> RVPrint; // the view's pages; made at the first PreparePrinting
    std::unique_ptr<TABSDatabase> DB;
    std::unique_ptr<TABSTable> TblRecipes;
    std::unique_ptr<TABSTable> TblSettings;
    std::unique_ptr<TABSQuery> DBQuery;
    TNodeList NodeList;
    bool isModified = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- opening (frmBook.cpp) ---
    void BuildControls();
    // Writes the shown item back and shows the selected one.
    void FollowTreeSelection();
    QTimer* FTreeChangeTimer = nullptr;
    void OpenDB(const String& FileName);
    // OpenDB, the tree and the style sheet; raises on the first failure.
    void LoadBook(const String& FileName);
    // The closed, damaged book: what it still shows is surveyed, then the engine repairs it in place
    // (a copy of the damaged file beside it first). Raises with the message to show when it cannot.
    void RepairBook(const String& FileName);
    // The repaired, open book is surveyed for the report (its parts checked as documents).
    void SurveyRepairedBook(const String& FileName);
    // Not even the repaired file could be opened as a book: the damaged file goes back in its place
    // from the repair's copy. Raises the error to show.
    [[noreturn]] void PutDamagedFileBack(const String& FileName);
    // Tells the user what each table held before and after the repair and what was lost.
    void ReportRepair();
    // No book: the tree empty, the database closed, the window named "Новая книга".
    void ResetToEmpty() noexcept;
    // --- older-format import (frmBookImport.cpp) ---
    // Converts an older-format book into a new book file whose name the user chooses; the window goes
    // on with the new book. Read errors are shown here; other failures are raised after the items read
    // before them were kept.
    void OpenOldFormat(const String& FileName);
    // The item's row and its tree node (under its parent section when that came before).
    void AddItemFromBookItem(TBookItem& Item);

    // Fills the tree from the open tree query with the progress window; rows placed otherwise than
    // they say (see TreePlacement.h) are noted in FTreeDamage.
    void LoadTree();
    // Selects the first node and shows it, also when it was current already (made so while the tree
    // was filled, when selection changes were not followed).
    void SelectFirstNode();
    // Counts a long operation; the window closes when a close was asked for meanwhile.
    void BeginBusy();
    void EndBusy();
    void CloseDatabase() noexcept;

    // --- long operations (frmBookSearch.cpp) ---
    // Runs Body under the long-operation guard with a progress window (Stop button, the record count of
    // TblRecipes as its length) and the position of TblRecipes saved and restored around it.
    void RunWalk(const String& Caption, const String& Text, const std::function<void(TVisual& Progress)>& Body);
    void BuildSearchPage();
    void ConnectPageKeys();   // frmBookSort.cpp
    void ConnectPasteEvents(); // frmBookTemplates.cpp
    // --- templates (frmBookTemplates.cpp) ---
    // One template applied to one part of the current row (in edit state); false leaves the part as it was.
    bool ApplyTemplateToField(TItemPart Part, const TFontInfo& Font, const TParaInfo& Para);
    // Converts the current row's parts' bitmaps (in edit state); a part that did not load whole stays.
    // The count of pictures converted.
    int ConvertFieldPictures(TItemPart Part);
    // Whether tmpRV's last load read the whole document (no content skipped or replaced).
    bool LoadedWhole(bool LoadResult) const;

    // --- the current item (frmBookItems.cpp) ---
    void ConnectItemEvents();
    // --- links (frmBookLinks.cpp) ---
    void ConnectLinkEvents();
    // The status line's link target goes when the view or an editor gets another document.
    void ClearLinkStatus();
    QString FLinkStatus; // the link target the status line shows; empty when none
    // The target of the link with this hypertext id in the control; empty without one.
    static String JumpTarget(TCustomRaveDove& RV, int id);
    // Stores the control's whole document as RVF in the BLOB field (the row is in edit or insert state).
    void SaveRVToField(TCustomRaveDove& RV, TABSTable& Table, StringView FieldName);
    // Loads one part into its editor and, unless it is empty, appends it to the view after its header;
    // false when the stored part could not be read.
    bool ShowPart(TItemPart Part, ZIdodUvezEdit& Editor, const String& Header, const TItemStyle* HeaderStyle,
                  TMemoryStream& Stream);
    // Stores the book's style sheet in Settings.Styles.
    void SaveStyles();
    // The editors of the four parts in column order.
    std::array<ZIdodUvezEdit*, kItemPartCount> PartEditors() const;

    // --- tree editing (frmBookTree.cpp) ---
    void ConnectTreeEvents();
    // A new row and its node as the last child of Parent (top level without); NewItem also selects it
    // for editing.
    TTreeNode* InsertItem(TTreeNode* Parent, TBookItemType ItemType, const String& Name);
    TTreeNode* NewItem(TTreeNode* Parent, TBookItemType ItemType, const String& Name);
    // Stores the node's level and index in its row; with Recurse those of its whole subtree too.
    void UpdateNodePos(TTreeNode* Node, bool Recurse);
    // The position of every node, the selected row current again afterwards.
    void UpdateAllSortCodes();
    // Remember the current row of TblRecipes and go back to it.
    void SavePos();
    void RestorePos();
    // A node deleted by the tree: with FManualDeleting its row goes too; its record is freed.
    void TreeViewDeletion(TTreeNode* Node);
    // Node moves before its sibling Before, or to the end of Parent's children (top level without).
    void MoveBefore(TTreeNode* Node, TTreeNode* Before);
    void MoveToEnd(TTreeNode* Node, TTreeNode* Parent);
    // The tree viewport's drag events; true when handled.
    bool TreeDragEvent(QEvent* event);
    QWidget* FTreeViewport = nullptr; // the tree's viewport, whose events eventFilter sees

    TBrimlowMainForm* FOwner;
    String FFileName;
    bool FAutoUpdating = false;  // ShowCurrent fills the controls: change events mark nothing
    bool FChanging = false;      // between the tree's change request and the change
    bool FManualDeleting = false; // DeleteCurrent deletes nodes: only then rows go too
    // A book in which damage was seen (an unreadable part or style sheet, a lost Settings table) gets a
    // byte copy beside it before the first change is written into it, once per opening: damage that
    // opening does not detect must not be made worse without the original bytes kept.
    void BackupBeforeFirstWrite();
    // The engine refused a write because the book's free-space map is damaged (the file is as it was):
    // the book is copied beside itself when it has no copy yet, and an error says so.
    [[noreturn]] void WriteRefusedForDamage();
    // The copy itself: commits still waiting in the engine's redo log are written into the book first,
    // so that the copy holds every one of them. Raises when either cannot be done.
    String CopyBookBeside();

    TShownItem FShown;           // the item whose row fills the view and the edit page
    std::unique_ptr<TBookRows> FRows;
    std::unique_ptr<TRepairFacts> FRepair; // while a book opened by repairing it is being opened
    bool FRepairWanted = false;  // the engine found while opening that the book needs repair
    bool FDamageSeen = false;    // since the book was opened
    TTreeDamage FTreeDamage;     // what the last opening found wrong in the tree
    bool FStylesLost = false;    // the last opening could not read the book's style sheet
    String FDamageBackup;        // the copy made for it, once
    int FBusy = 0;
    bool FCloseDeferred = false;
};

} // namespace brimlow
