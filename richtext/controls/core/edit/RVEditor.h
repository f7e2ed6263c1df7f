// TRVEditor: the editing core of the rich-text editor control, without Qt. It edits the control's own
// document (a root document, laid out by the control's formatter) through the control's selection, and
// records every change in its undo list.
//
// Positions. A caret position is an item and an offset in it (text: 1 before the first character to
// length + 1 after the last; any other item: 0 before, 1 after). Where two items meet on one line the
// position belongs to the left item (its end), except at the start of a line, which belongs to the item
// that starts it. A list marker holds no position: the caret stands at the start of the item after it.
//
// Editing. Every editing call is one undo step (calls between BeginUndoGroup and EndUndoGroup are one
// step together; typed characters that go on where the last ones ended extend the typing step up to
// the end of a word), raises OnChange once, and lays out again the paragraphs it touched. Items that an
// edit removes move to the undo list and come back on undo. The document keeps its paragraph rules after
// every edit: neighbouring text items of one kind are joined, a list marker is followed by an item of its
// paragraph, a full-width item stands alone.
//
// Protection refuses with Beep and changes nothing: text of a style with rvprModifyProtect is not
// changed inside (text may be added at its ends, in another item); an item whose text style has
// rvprDeleteProtect, or a non-text item with DeleteProtect, is not deleted; a paragraph whose style is
// read-only (rvpaoReadOnly) is not changed; rvpaoDoNotWantReturns refuses Enter. Styles are not applied
// to text with rvprStyleProtect nor to paragraphs with rvpaoStyleProtect (they are left out, no beep).
//
// No lost characters: text that the code page of an 8-bit text style cannot hold switches its item to
// an equal text style that is Unicode (found or added) instead of becoming "?".
#pragma once

#include <functional>
#include <memory>

#include "platform/core/EnumSet.h"
#include "platform/graphics/Graphic.h"
#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/RVSearch.h"
#include "richtext/controls/core/edit/RVUndo.h"
#include "richtext/model/CRVFData.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVNonTextItem.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

class TFontInfo;
class TParaInfo;

// Options of the editor.
enum class TRVEditorOption : uint8_t {
    rvoClearTagOnStyleApp, // applying a text style to text drops the tags of its items
    rvoCtrlJumps,          // Ctrl+click on a link raises OnJump
    rvoDoNotWantReturns,   // Enter is refused
    rvoDoNotWantShiftReturns,
    rvoWantTabs            // Tab inserts a tab (else it moves the focus)
};
BRIMLOW_ENUM_LAST(TRVEditorOption, TRVEditorOption::rvoWantTabs)
using TRVEditorOptions = EnumSet<TRVEditorOption>;

// What TRVEditor::ApplyStyleConversionToSubRVDatas applies in each cell, and what its userData names: a
// paragraph or text style (its index), the editor's paragraph or text conversion (OnParaStyleConversion /
// OnStyleConversion with userData), or a paragraph or text style template (its index in the style
// sheet's StyleTemplates).
enum class TRVEStyleConversionType : uint8_t {
    rvscParaStyle, rvscTextStyle, rvscParaStyleConversion, rvscTextStyleConversion, rvscParaStyleTemplate,
    rvscTextStyleTemplate
};

// The side from which the keyboard enters a table.
enum class TRVEnterDirection : uint8_t { rvedLeft, rvedRight, rvedTop, rvedBottom };

class TRVEditor : private IRVUndoTarget {
public:
    // Requires: doc, formatter (may be none: nothing is laid out) and selection outlive the editor; doc is
    // its own root. The editor becomes the document's editor host.
    TRVEditor(TCustomRVFormattedData& doc, TRVFormatter* formatter, TRVSelection& selection);
    ~TRVEditor() override;
    TRVEditor(const TRVEditor&) = delete;
    TRVEditor& operator=(const TRVEditor&) = delete;

    TCustomRVFormattedData& Document() const { return FDoc; }
    TRVStyle* Style() const { return FDoc.GetRVStyle(); }

    bool ReadOnly = false;
    TRVEditorOptions EditorOptions{TRVEditorOption::rvoWantTabs};

    // Events (unassigned: nothing) -------------------------------------------------------------------------
    std::function<void()> OnChange;             // the document changed through an edit, undo or redo
    std::function<void()> OnCaretMove;
    std::function<void()> OnSelect;             // the selection changed
    // The styles of typing of the editor that takes keys changed (also when a cell editor opens or
    // closes with other ones).
    std::function<void()> OnCurTextStyleChanged;
    std::function<void()> OnCurParaStyleChanged;
    // Once per text style being converted; newStyleNo starts as styleNo ("unchanged").
    std::function<void(int styleNo, int userData, bool appliedToText, int& newStyleNo)> OnStyleConversion;
    std::function<void(int paraNo, int userData, bool appliedToPara, int& newParaNo)> OnParaStyleConversion;
    // A rectangle of the document (its coordinates) should be brought into view.
    std::function<void(const TRectF& rect)> OnShowRectangle;

    // Caret and selection ----------------------------------------------------------------------------------
    TRVPosition Caret() const { return FSel.Caret; }
    const TRVSelection& Selection() const { return FSel; }
    bool SelectionExists() const { return !FSel.Empty(); }
    void SelectAll();
    // Drops the selection; the caret stays.
    void Deselect();
    // The anchor at start, the caret at end (both normalised).
    void SetSelectionBounds(int startItemNo, int startOffs, int endItemNo, int endOffs);
    // normalize: the start before the end.
    void GetSelectionBounds(int& startItemNo, int& startOffs, int& endItemNo, int& endOffs, bool normalize) const;
    String GetSelText() const;
    int CurItemNo() const { return FSel.Caret.ItemNo; }
    int OffsetInCurItem() const { return FSel.Caret.Offs; }
    TCustomRVItemInfo* GetCurrentItem() const;
    // The tag of the current item (an empty tag without one).
    TRVTag GetCurrentTag() const;
    // Writing changes only the style of typing (and raises OnCurTextStyleChanged when it changes).
    int CurTextStyleNo() const { return FCurTextStyleNo; }
    void SetCurTextStyleNo(int value);
    int CurParaStyleNo() const { return FCurParaStyleNo; }
    // The equal text style that is Unicode (found in the sheet or added); styleNo without a sheet.
    int UnicodeTwin(int styleNo);
    // Raises OnCurTextStyleChanged.
    void DoCurTextStyleChanged();
    // The selection changed from outside (the mouse): positions normalised, styles of typing followed.
    void SelectionChangedOutside();
    // A caret position normalised by the rules above.
    TRVPosition NormalizeCaret(TRVPosition pos) const;
    // Whether the caret and the anchor are positions of the document as it is now. A document changed
    // behind the editor's back (filled through its own adders, or cleared and built again) may have lost
    // them; the control then starts the editor afresh (DocumentReplaced) before it lays out or edits.
    bool SelectionFits() const;

    // Caret movement (extend: the anchor stays) -----------------------------------------------------------
    enum class TMove : uint8_t { Left, Right, WordLeft, WordRight, LineStart, LineEnd, Up, Down, DocStart, DocEnd,
                                 PageUp, PageDown };
    // pageHeight: the height of the visible area (PageUp and PageDown).
    void MoveCaret(TMove move, bool extend, double pageHeight = 0);
    // The word around a position (bounded by the document's delimiters) becomes the selection.
    void SelectWordAt(TRVPosition pos);

    // Editing ------------------------------------------------------------------------------------------------
    // Typed text (a character or an input method's committed text); line ends start paragraphs.
    void KeyPressText(StringView text);
    // Inserts text at the caret, replacing the selection; line ends start paragraphs, tabs become tab
    // items when SpacesInTab is 0 (else spaces).
    bool InsertText(StringView text);
    // Inserts text as one item with the tag, in the current text style (it is not joined with others).
    bool InsertStringTag(StringView text, TRVTag tag);
    bool InsertTab();
    // Enter: a new paragraph (lineBreak: a new line in the paragraph).
    bool InsertParagraph(bool lineBreak);
    bool Backspace();
    bool DeleteForward();
    // Ctrl+Backspace / Ctrl+Delete: the text from the start of the word before the caret (the delimiters
    // after it included) / up to the start of the next word, as the word moves of the caret go; a single
    // step (a line end, an object) as Backspace / Delete. With a selection: the selection.
    bool DeleteWordBack();
    bool DeleteWordForward();
    // Deletes the selected part; false when nothing is selected or protection refuses.
    bool DeleteSelection();
    // A picture at the caret; takes the graphic (graphic becomes none) only on success.
    bool InsertPicture(AnsiString name, std::unique_ptr<TGraphic>& graphic, TRVVAlign vAlign);
    // The picture of the current item / of item itemNo: name, picture (none or the item's own object:
    // kept; another object replaces and the old one goes to the undo list), alignment, tag.
    bool SetCurrentPictureInfo(AnsiString name, std::unique_ptr<TGraphic> graphic, TRVVAlign vAlign, TRVTag tag);
    bool SetPictureInfoEd(int itemNo, AnsiString name, std::unique_ptr<TGraphic> graphic, TRVVAlign vAlign,
                          TRVTag tag);
    bool GetCurrentPictureInfo(AnsiString& name, TGraphic*& graphic, TRVVAlign& vAlign, TRVTag& tag) const;
    bool SetCurrentItemExtraIntProperty(TRVExtraItemProperty prop, int value, bool autoReformat);
    bool GetCurrentItemExtraIntProperty(TRVExtraItemProperty prop, int& value) const;
    bool SetCurrentTag(TRVTag tag);
    bool SetItemTagEd(int itemNo, TRVTag tag);
    // A horizontal line at the caret (the paragraph is split around it).
    bool InsertBreak(uint8_t width, TRVBreakStyle style, TColor color);
    // A page break before the paragraph at the caret (split there when the caret is inside it).
    bool InsertPageBreak();
    bool RemoveCurrentPageBreak();
    // The RVF (or a document read by other means) at the caret, replacing the selection: its styles are
    // matched to the style sheet by the reader. The source document is emptied.
    bool InsertDocument(TCustomRVData& source);
    bool InsertRVFFromStreamEd(TStream& stream);

    // Styles -------------------------------------------------------------------------------------------------
    // OnStyleConversion once per distinct text style of the selection (text items split at its ends); without
    // a selection once for CurTextStyleNo, whose result becomes the style of typing.
    void ApplyStyleConversion(int userData);
    // As ApplyStyleConversion, with the new style made by change from a copy of each style: found in the
    // sheet with every property equal, else added (not Standard). Never raises OnStyleConversion.
    void ApplyTextStyleChange(const std::function<void(TFontInfo& style)>& change);
    void ApplyTextStyle(int styleNo);
    // Paragraph styles of every paragraph of the selection (or of the caret's).
    void ApplyParaStyle(int paraNo);
    void ApplyParaStyleConversion(int userData);
    void ApplyParaStyleChange(const std::function<void(TParaInfo& style)>& change);
    // The style template at templateNo of the sheet's StyleTemplates made the style of the selection's
    // text (with the template's chain, then the template of the text's paragraph style for what the
    // first leaves open, then the "Normal" template, the user's changes dropped) / of the
    // selection's paragraphs. False (with a beep) for a number that names no template.
    bool ApplyTextStyleTemplate(int templateNo);
    bool ApplyParaStyleTemplate(int templateNo);

    // Lists --------------------------------------------------------------------------------------------------
    void ApplyListStyle(int listNo, int level, int startFrom, bool useStartFrom);
    void RemoveLists();
    void ChangeListLevels(int delta);
    // The indent commands on the selected paragraphs (or the caret's), one undo step: a list paragraph goes
    // one level in (delta > 0) or out, its list style getting the level it lacks (the last one repeated a
    // step further in, at most 9 levels); any other paragraph's left indent changes by delta within
    // [0, maxIndent].
    void ChangeIndents(int delta, int maxIndent);
    // The list of the caret's paragraph: its marker's list and level; false when it has none.
    bool GetCurrentListInfo(int& listNo, int& level) const;

    // Search -------------------------------------------------------------------------------------------------
    // Finds text from the selection's end (down) or start (up), in table cells (nested ones too) as in
    // the main text; selects the hit (in its cell's editor) and shows it.
    bool SearchText(StringView text, TRVESearchOptions options);

    // Undo ---------------------------------------------------------------------------------------------------
    // While a cell is edited its editor's own steps come first: undo and redo take them there, the caret
    // staying in the cell; when the cell's editor closes, each of its steps becomes a step of this editor.
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();
    int UndoLimit() const { return FUndo.Limit; }
    void SetUndoLimit(int value);
    void ClearUndo();
    // The edits up to EndUndoGroup become one step (groups nest).
    void BeginUndoGroup(TRVUndoType kind);
    void EndUndoGroup();
    // The kind of the step Undo would take back (rvutModifyItem when none).
    TRVUndoType UndoKind() const { return FUndo.Empty() ? TRVUndoType::rvutModifyItem : LastUndoKind(); }
    // The bytes the step Undo would take back keeps (a rough figure; 0 when there is none).
    size_t UndoStepFootprint() const { return FUndo.Empty() ? 0 : const_cast<TRVUndoList&>(FUndo).Last().Footprint(); }

    // Document loading (no undo, no OnChange): the editor forgets its undo and puts the caret at the start.
    void DocumentReplaced();
    // The rest of the control's work on the document: the layout is up to date.
    void UpdateLayout();

    // The caret's rectangle in document coordinates (empty when not laid out); while a cell is edited in
    // place, the in-place caret's.
    TRectF CaretRect() const;
    // The edit laid out again the items it changed (after Update).
    std::function<void()> OnLayoutChanged;

    // Tables (RVEditorTables.cpp) ---------------------------------------------------------------------------
    // A cell of a table of the document: the table's item number and the cell's row and column.
    struct TCellRef {
        int ItemNo = -1, Row = -1, Col = -1;
    };
    // The in-place editor of the cell being edited (none while no cell is); its edits are kept in its own
    // undo list until they are folded into one step of this editor (FinalizeUndoGroup).
    TRVEditor* InplaceEditor() const;
    // The cell the in-place editor edits (ItemNo -1 when none).
    TCellRef EditedCell() const;
    // The editor that takes keys and commands: the in-place editor while a cell is edited, else this one.
    TRVEditor& Active();
    // Opens the in-place editor on the main cell covering (row, col) of the table at itemNo, its caret
    // at the start of the cell (at its end with atEnd). False (with a beep) when the table cannot be
    // edited; false without a beep when the table's OnCellEditing keeps the cell closed (the cell editor
    // open before stays open).
    bool EditCell(int itemNo, int row, int col, bool atEnd = false);
    // The cell editor draws inside this control: its bounds are the rectangle of the edited cell in
    // this editor's document coordinates (the cell's padding box, its top moved down by the content's
    // vertical alignment), which it edits and clips its caret to; its document starts the cell padding
    // (InplaceMargins) inside. Empty while no cell is edited or nothing is laid out.
    TRectF InplaceBounds() const;
    void InplaceMargins(double& x, double& y) const;
    // Gives the cell editor its bounds, the width cut to 10000 (InplaceWiderThanBounds: the real width,
    // or the width of the cell's laid-out document, was larger). A table whose padding changed
    // (rvtsFormatInplace) has been laid out again with its cells by then: the flag is cleared.
    void SetInplaceBounds(double left, double top, double width, double height);
    bool InplaceWiderThanBounds() const;
    // The edited cell's table was laid out again or moved: the cell editor's bounds follow the cell.
    // Edits call it after their layout; the control calls it after laying the document out.
    void AdjustInserted();
    // Entering the table at itemNo with the keyboard from side from: rvedLeft edits cell (0, 0) with
    // the caret at its start, rvedRight the main cell of the bottom-right position with the caret at its
    // end, rvedTop the main cell of row 0 under document x coordinate x with the caret on its first line
    // at x, rvedBottom that of the last row with the caret on its last line at x. False when the table
    // has no cells or may not be edited.
    bool EnterItem(int itemNo, TRVEnterDirection from, double x);
    // The in-place editor's edits become one step of this editor (nothing when there are none).
    void FinalizeUndoGroup();
    // Finalizes and closes the in-place editor; the caret stays on the table. The table's OnCellEndEdit
    // is told afterwards; clearing (also while the document is being cleared) tells it the editor goes
    // with the document's content, not because the user left the cell.
    void CloseInplace(bool clearing = false);
    // A click at document point (x, y): on a cell the in-place editor opens there with its caret at the
    // point (a cell the table keeps closed changes nothing); elsewhere the caret goes to the point.
    // extend: the selection grows instead.
    void ClickAt(double x, double y, bool extend);
    // The mouse, pressed earlier, moved to document point (x, y): inside the edited cell the in-place
    // selection grows; over another cell of its table the cells from the edited one to it are selected.
    void DragTo(double x, double y);
    // Tab / Shift+Tab while a cell is edited: the next / previous cell in reading order; Tab in the last
    // cell appends a row with the last row's attributes (one undo step); Shift+Tab in the first cell
    // beeps. False when no cell is edited.
    bool TabInTable(bool back);
    // An arrow key while a cell is edited (the in-place caret at the cell's edge in that direction): the
    // neighbouring cell, or the document before or after the table. extend: Shift held; the cell
    // selection starts or grows. Answers whether the key was used here.
    bool ArrowInTable(TMove move, bool extend);
    // A caret key (arrows, Home, End, pages): in the edited cell, across cells, out of and into tables
    // (an arrow onto a table enters it as EnterItem does from that side, up and down at the caret's
    // column); elsewhere MoveCaret. Shift+arrows over cells grow a cell selection; back on the cell it
    // started from, the selection ends and that cell's editor opens again with its selection.
    void KeyMove(TMove move, bool extend, double pageHeight = 0);
    // The cell selection of the table at itemNo: anchor (row, col) and signed extent; dropped by
    // DeselectCells.
    void SelectCells(int itemNo, int row, int col, int rowOffs, int colOffs);
    void DeselectCells();
    // The table with selected cells (none when no cells are selected).
    TRVTableItemInfo* CellSelectionTable(int* itemNo = nullptr) const;
    // Runs command in an editor over the whole content of every selected cell (or of the in-place
    // editor's cell with the in-place selection when none are selected); all together one undo step.
    void ApplyToSelectedCells(const std::function<void(TRVEditor& cellEditor)>& command);
    // Empties the selected cells (Delete on a cell selection, of this editor or of a cell editor below
    // it): one undo step.
    bool ClearSelectedCells();
    // Typed text over the selected cells (of this editor or of a cell editor below it): the cells are
    // emptied and the text goes into the first of them, whose editor then opens with the caret after
    // it; one undo step. False when no cells are selected.
    bool TypeIntoSelectedCells(StringView text);
    // Runs command in an editor over the whole content of each cell of the table at itemNo, in reading
    // order; all the cells' edits are one record of the step in progress. False when there is no such
    // table or it may not be edited.
    bool ApplyToTableCells(int itemNo, const std::function<void(TRVEditor& cellEditor)>& command);
    // The conversion of kind convType with userData in the cells of the cell-selected or edited table:
    // its selected cells (the edited cell when none are selected) with selectedOnly, else all of them.
    // Each cell's whole content takes the command that kind names in a cell (so applying a text style
    // never asks OnStyleConversion); all together one undo step. The edited cell's editor is closed
    // first and opened again after. False (with a beep) when there is no such table, it is not
    // editable, the editor is read-only, or userData names no style or template of the sheet.
    bool ApplyStyleConversionToSubRVDatas(int userData, bool selectedOnly, TRVEStyleConversionType convType);
    // A change of the table at itemNo (the edited or cell-selected table when -1) as one undo step: the
    // table records each step of the change (RVUndoTable.h), so undo and redo restore it exactly and
    // the step keeps only what changed. False (with a beep) when there is no such table or change
    // answers false (or raises); what it changed before is then taken back.
    bool ChangeTable(int itemNo, const std::function<bool(TRVTableItemInfo& table)>& change);
    // The commands on the edited cell or the cell selection (each one undo step).
    bool InsertRows(bool below, int count = 1);
    bool InsertCols(bool right, int count = 1);
    bool DeleteRows();
    bool DeleteCols();
    bool MergeCells();
    bool UnmergeCells();
    bool SplitCells(bool vertically, int count);
    bool SetCellColor(TColor color);
    // The item number of the table that holds the edited cell, the cell selection or the caret (-1).
    int CurrentTableNo() const;
    // The innermost table the caret is in (one inside the edited cell before the cell's own) selected
    // as one item, the editor of the cell that holds it open (the editor of a cell inside it closed).
    // False (with a beep) when there is none.
    bool SelectCurrentTable();

    // Calls that run after the current event: an arrow at the edge of the edited cell moves to the
    // neighbouring cell (or, with Shift, starts the cell selection) once the key's own handling is over.
    // The control assigns OnCallQueued (told when the queue gets its first call) and then runs
    // RunQueuedCalls; without it a call runs at once. A call whose cell editor has closed (or whose
    // editor or table has gone) by then is dropped. An in-place editor queues with the editor it edits for.
    std::function<void()> OnCallQueued;
    // The control's own calls after the event queue here too, so that they keep their order.
    void QueueCall(std::function<void()> call);
    void RunQueuedCalls();
    size_t QueuedCallCount() const { return FQueued.size(); }

private:
    class TTableHost;
    // Points the table host at the editor whose step records the table changes of a command; returns
    // the editor it pointed at before.
    TRVEditor* SetTableTarget(TRVEditor* target);
    struct TInplace;
    using TCellSelection = TRVCellSelection;
    // The editor of the document tree's root (this one unless it edits a cell).
    TRVEditor& RootEditor();
    // The editor that takes keys changed (a cell editor opened or closed): the change events are raised
    // for the styles of typing that now differ from those shown before.
    void TellStylesOfTyping(int shownText, int shownPara);
    // The rectangle of the edited cell or of the cell selection: table item, top row, left column,
    // rows and columns.
    bool TargetCells(int& itemNo, int& top, int& left, int& rows, int& cols);
    // The arrow's move over the edited cell's edge (the in-place caret stands at that edge).
    void CrossCellEdge(TMove move, bool extend);
    // The column of table t (at itemNo) under document x coordinate x (the first or the last one beside
    // the table).
    int ColumnAtX(int itemNo, const TRVTableItemInfo& t, double x) const;
    // The in-place caret on the first or the last line of the edited cell, at document x coordinate x,
    // which up and down keep from then on.
    void PlaceInplaceCaret(double x, bool lastLine);
    // The x coordinate in this editor's document that up and down keep: the in-place editor's (moved
    // into this document) while a cell is edited, else this editor's own (the caret's when none is kept).
    double VerticalMoveX() const;
    // Runs command in an editor over the whole content of each cell of table t (at itemNo) for which
    // which(row, col) holds; the cells' steps become one record of the step in progress.
    void ApplyToCells(int itemNo, TRVTableItemInfo& t, const std::function<bool(int row, int col)>& which,
                      const std::function<void(TRVEditor& cellEditor)>& command);
    TRVFormatter* UndoFormatter() override { return FFormatter; }
    // One editing command: the outermost scope opens the step and closes it.
    class TStep {
    public:
        TStep(TRVEditor& editor, TRVUndoType kind) : FEditor(editor) { FEditor.OpenStep(kind); }
        ~TStep() { FEditor.CloseStep(); }
        TStep(const TStep&) = delete;
        TStep& operator=(const TStep&) = delete;

    private:
        TRVEditor& FEditor;
    };

    // IRVUndoTarget.
    TCustomRVData& UndoDocument() override { return FDoc; }
    void UndoItemsChanged(int first, int oldLast, int newLast) override;
    void UndoMarkersChanged() override { FMarkersChanged = true; }
    TRVUndoType LastUndoKind() const;

    // Steps ----------------------------------------------------------------------------------------------
    // The step in progress (made by the first of nested TStep scopes); none outside an edit.
    std::unique_ptr<TRVUndoStep> FStep;
    int FStepDepth = 0;
    int FGroupDepth = 0;
    bool FChanged = false;
    bool FMarkersChanged = false;
    // The items the step changed, for the layout: old items [first, oldLast] are now [first, newLast].
    bool FDirty = false;
    bool FDeferLayout = false; // the step leaves the layout to the next one
    int FDirtyFirst = 0, FDirtyOldLast = -1, FDirtyNewLast = -1;
    void OpenStep(TRVUndoType kind);
    void CloseStep();
    void Record(std::unique_ptr<TRVUndoRecord> record);
    void Refuse();
    // The text of the note at itemNo replaced by change, as one step (saveOld: the old text as RVF).
    void ChangeNoteDocument(int itemNo, const std::function<AnsiString()>& saveOld, const std::function<void()>& change);
    // A step of the undo or redo list did not fit the document: both lists are dropped, with a beep.
    void UndoListBroken();
    // After undo or redo: a selection of exactly one table with none of its cells selected becomes the
    // caret before it.
    void KeepTableSelectionWithItsCells();
    // The cells selected now (none: ItemNo -1).
    TCellSelection SelectedCells() const;
    // After undo or redo: the step's cells selected again when their table still holds them, else
    // KeepTableSelectionWithItsCells.
    void SelectCellsOfStep(const TCellSelection& cells);
    // After undo or redo of a step made in a cell: that cell edited again with the in-cell selection.
    void ReopenCellOfStep(const TRVUndoStep& step, bool undone);

    // Primitive changes, each recorded ------------------------------------------------------------------------
    // New items inserted at index (they are told Inserting / Inserted and join the numbered lists).
    void DoInsertItems(int index, std::vector<std::unique_ptr<TCustomRVItemInfo>> items);
    void DoInsertItem(int index, std::unique_ptr<TCustomRVItemInfo> item);
    // count items from index leave the document for the undo list.
    void DoDeleteItems(int index, int count);
    // Characters [from, to) (0-based) of item itemNo replaced by raw text of the item's form.
    void DoReplaceText(int itemNo, int from, int to, const TRVRawByteString& raw);
    void DoSetStyleNo(int itemNo, int styleNo, const TRVRawByteString* newText, bool unicode);
    void DoSetParaNo(int itemNo, int paraNo);
    void DoSetOptions(int itemNo, TRVItemOptions options);
    void DoSetTag(int itemNo, TRVTag tag);
    void DoSetAssociatedStyle(int itemNo, int styleNo);

    // Building blocks ------------------------------------------------------------------------------------------
    bool CanChange();
    bool IsParaReadOnly(int itemNo) const;
    bool IsTextModifyProtected(int itemNo) const;
    bool IsDeleteProtected(int itemNo) const;
    bool IsFullWidth(int itemNo) const;
    bool IsMarker(int itemNo) const;
    bool IsTable(int itemNo) const;
    // Backspace (back) or Delete at the paragraph beside table tableNo (after it / before it): the table
    // stays. An empty paragraph there goes; then, or else, the caret enters the table from that side.
    bool DeleteBesideTable(int tableNo, bool back);
    // Paragraphs and lines as the layout sees them (full-width items stand alone).
    bool StartsPara(int itemNo) const;
    bool StartsLine(int itemNo) const;
    int ParaStart(int itemNo) const;
    int ParaEnd(int itemNo) const;
    int LineStart(int itemNo) const;
    int LineEnd(int itemNo) const;
    // A new text item (no paragraph flags) in styleNo, or in the Unicode twin of styleNo when its code page
    // cannot hold text (styleNo is updated).
    std::unique_ptr<TCustomRVItemInfo> NewTextItem(int& styleNo, int paraNo, StringView text, TRVTag tag);
    // The raw form of text for item itemNo, switching the item to a Unicode style first when needed.
    TRVRawByteString RawForItem(int itemNo, StringView text);
    // Splits text item itemNo before character pos (0-based, inside the text): the right part becomes a new
    // item continuing the line. Answers the index of the right part.
    int SplitTextItem(int itemNo, int pos);
    // Whether text or items may be inserted at the caret (not in a read-only paragraph, nor inside
    // protected text).
    bool CanInsertAtCaret();
    // An inline item at the caret (the text there is split); the caret goes after it.
    void InsertInlineItem(std::unique_ptr<TCustomRVItemInfo> item);
    void SplitParagraphAtCaretAfterBreak(int breakNo);
    // The caret's place made ready for an inline item: answers the index at which to insert (the text
    // around is split), and the flags the new item takes; oldContinues: the item now at that index must go
    // on in the new item's line once the new item is inserted.
    int PrepareInlineInsert(TRVItemOptions& flags, int& paraNo, bool& oldContinues);
    // Deletes [a, b) (ordered, a != b); the caret ends where a was. False when protection refuses.
    bool DeleteRange(TRVPosition a, TRVPosition b);
    bool CheckRangeDeletable(TRVPosition a, TRVPosition b);
    // Joins neighbouring text items of one kind around itemNo (itemNo - 1 with itemNo, itemNo with
    // itemNo + 1); the caret and anchor follow.
    void JoinAround(int itemNo);
    // Joins item k + 1 into item k when the document allows it; the caret and anchor follow.
    bool JoinItems(int k);
    // The line flags (continuation, line break, page break, clears) of item itemNo become those of
    // flags; a full-width neighbour makes it start a paragraph.
    void SetLineFlags(int itemNo, TRVItemOptions flags);
    // Splits the paragraph at the caret. lineBreak: the right part starts a line of the same paragraph.
    // Answers the index of the first item of the right part (its first content item after a marker).
    int SplitParagraphAtCaret(bool lineBreak);
    // Every item of the paragraph that starts at paraStart takes paraNo.
    void UnifyParaNo(int paraStart, int paraNo);
    void InsertTextHere(StringView line, int styleNo, const TRVTag* tag);
    // Text items fully selected after splitting at the selection's ends: [first, last] and selection kept.
    bool SplitSelectionForStyles(int& first, int& last);
    // Maps the text style of each selected text item (of typing without a selection). byPara: the new
    // style depends on the paragraph style too, so each (style, paragraph style) pair is mapped once;
    // else each style once, paraNo then being that of its first item.
    void ApplyTextStyleMapped(const std::function<int(int styleNo, int paraNo, bool appliedToText)>& newStyleOf,
                              bool byPara = false);
    // ApplyTextStyleChange whose change sees the paragraph style of the text it changes (byPara: the
    // result may depend on it).
    void ApplyTextStyleChangeInPara(const std::function<void(TFontInfo& style, int paraNo)>& change,
                                    bool byPara = true);
    // Maps the style of each selected paragraph; list paragraphs go to listParagraph instead when one is
    // given.
    void ApplyParaStyleMapped(const std::function<int(int paraNo)>& newParaOf,
                              const std::function<void(int paraStart)>& listParagraph = {});
    // The paragraph style paraNo changed by change: an equal style of the sheet, else a new one.
    static int ChangedParaStyle(TRVStyle& style, int paraNo, const std::function<void(TParaInfo& style)>& change);
    void SelectedParagraphs(std::vector<int>& starts) const;
    // Changes the style of text item itemNo (converting its text between 8-bit and Unicode when needed).
    void ChangeItemStyle(int itemNo, int styleNo);
    void SetMarker(int paraStart, int listNo, int level, int startFrom, bool reset);
    // The list paragraphs overlapping items first..last: their marker's index and the size (points) of
    // their first text item (-1 when the paragraph has no text).
    std::vector<std::pair<int, int>> ListParagraphTextSizes(int first, int last) const;
    // Markers follow their paragraph's text size: for each list paragraph of before whose first text
    // changed its size, the marker's list level takes that size (see RVEditorStyles.cpp).
    void FollowMarkersToTextSize(const std::vector<std::pair<int, int>>& before);
    void RemoveMarkerAt(int paraStart);
    void RecountMarkers();

    // Caret helpers -------------------------------------------------------------------------------------------
    void SetCaret(TRVPosition caret, bool extend);
    void SetSelectionRaw(TRVPosition anchor, TRVPosition caret);
    void CaretMoved(bool resetX);
    // The styles of typing follow the caret (notify: the change events are raised).
    void FollowCaretStyles(bool notify = true);
    // Links: a text style with Jump; a position at the start or end of a link's text (not inside it); the
    // style typed there: the nearest text of the paragraph that is no link (on the caret's side first),
    // else text style 0 unless that is a link too.
    bool IsLinkStyle(int styleNo) const;
    bool AtLinkEdge(TRVPosition pos) const;
    int LinkEdgeStyle(TRVPosition pos) const;
    // The style new text takes: CurTextStyleNo, but at a link's edge (the caret after or before it, which
    // shows the link's style) the style around the link, unless the style of typing was set.
    int TypingStyleNo() const;
    TRVPosition StepRight(TRVPosition pos) const;
    TRVPosition StepLeft(TRVPosition pos) const;
    bool IsWordStop(char16_t ch) const;
    TRVPosition WordRight(TRVPosition pos) const;
    TRVPosition WordLeft(TRVPosition pos) const;
    TRVPosition LineBoundary(TRVPosition pos, bool end);
    TRVPosition VerticalMove(TRVPosition pos, double dy, bool byPage);
    TRVPosition DocStart() const;
    TRVPosition DocEnd() const;
    bool Laid() const;
    void ShowCaret();
    // The character right after / before pos within its item (0 when none).
    char16_t CharAfter(TRVPosition pos) const;
    char16_t CharBefore(TRVPosition pos) const;

    TCustomRVFormattedData& FDoc;
    TRVFormatter* FFormatter;
    TRVSelection& FSel;
    TRVUndoList FUndo, FRedo;
    std::unique_ptr<TTableHost> FTableHost;
    std::unique_ptr<TInplace> FInplace;
    TCellSelection FCells;
    // The cell editor closed by a cell selection started from the keyboard, with its selection: it
    // opens again when the selection shrinks back to its cell.
    struct TStoredInplace {
        bool Stored = false;
        TCellRef Ref;
        TRVSelection Sel;
    } FStoredInplace;
    std::vector<std::function<void()>> FQueued;
    // Queued calls hold it weakly: expired once this editor has gone.
    std::shared_ptr<char> FAlive = std::make_shared<char>();
    // Counts the in-place editors opened and closed, so a queued call can tell its cell editor is gone.
    unsigned FInplaceSerial = 0;
    TRVEditor* FOwner = nullptr; // the editor this one edits a cell for
    int FCurTextStyleNo = 0;
    int FCurParaStyleNo = 0;
    // The style of typing was set by SetCurTextStyleNo and stays until the caret moves.
    bool FTypingStyleSet = false;
    double FRememberedX = -1;
};

// The in-place editing of one cell: the cell, its own selection and editor.
struct TRVEditor::TInplace {
    TCellRef Ref;
    TRectF Bounds;
    double MarginX = 0, MarginY = 0;
    bool WiderThanBounds = false;
    TRVTableItemInfo* Table = nullptr;
    TRVTableCellData* Cell = nullptr;
    TRVSelection Sel;
    std::unique_ptr<TRVEditor> Editor;
};

} // namespace brimlow
