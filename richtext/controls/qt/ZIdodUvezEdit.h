// ZIdodUvezEdit: the rich-text editor control. The view's scrolling, painting and mouse selection, with
// the editing core (TRVEditor) behind the keyboard, the input method and the clipboard: a caret, typing
// and editing keys, undo and redo, styles, lists, pictures, links and search. Every edit lays out again
// only the paragraphs it touched and raises OnChange; loading raises nothing.
//
// Clipboard: copy puts the selection as RVF under the control's own type (with the style numbers of the
// shared style sheet, so another editor on that sheet keeps the styles), as RTF and as plain text with
// the platform's line ends. Paste raises OnPaste first (DoDefault false: the handler did the work), then
// takes, in order, the control's RVF, RTF, an image (as a bitmap picture) or text. RTF is read with the
// control's RTF options, except that where they would take the closest text or paragraph style of the
// sheet, the styles the RTF needs are added, so that pasted text keeps its look and its lists. Pasted
// data is outside input: it goes through the same checked readers as files, pictures in it never name
// files that are opened, and link targets stay tags.
//
// Input methods: the text being composed is painted at the caret and never enters the document; the
// committed text is typed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "richtext/controls/core/edit/RVEditor.h"
#include "richtext/controls/qt/RaveDove.h"

class QMimeData;

namespace brimlow {

class ZIdodUvezEdit;

class ZIdodUvezEdit : public TCustomRaveDove {
public:
    explicit ZIdodUvezEdit(QWidget* parent = nullptr);
    ~ZIdodUvezEdit() override;

    // The editing core (every call below forwards to it).
    TRVEditor& Editor() { return *FEditor; }

    bool ReadOnly() const { return FEditor->ReadOnly; }
    void SetReadOnly(bool value) { FEditor->ReadOnly = value; }
    TRVEditorOptions EditorOptions() const { return FEditor->EditorOptions; }
    void SetEditorOptions(TRVEditorOptions value) { FEditor->EditorOptions = value; }

    // Content (no undo, no OnChange): the caret goes to the start and the undo list is emptied.
    void Clear();
    bool LoadRVFFromStream(TStream& stream);
    // Lays out anew; the caret stays where it is when it still exists.
    void Format();

    // Caret and selection: those of the cell being edited while one is (item numbers and offsets then
    // count in the cell's document, the editor's Active().Document()), else the control's own.
    // SelectAll selects the whole document, closing the cell editor.
    void SelectAll() { Prepared().SelectAll(); }
    void Deselect() { Prepared().Active().Deselect(); }
    bool SelectionExists() const { return FEditor->Active().SelectionExists(); }
    String GetSelText() const { return FEditor->Active().GetSelText(); }
    void SetSelectionBounds(int startItemNo, int startOffs, int endItemNo, int endOffs) {
        Prepared().Active().SetSelectionBounds(startItemNo, startOffs, endItemNo, endOffs);
    }
    void GetSelectionBounds(int& startItemNo, int& startOffs, int& endItemNo, int& endOffs, bool normalize) const {
        FEditor->Active().GetSelectionBounds(startItemNo, startOffs, endItemNo, endOffs, normalize);
    }
    int CurItemNo() const { return FEditor->Active().CurItemNo(); }
    int OffsetInCurItem() const { return FEditor->Active().OffsetInCurItem(); }
    TCustomRVItemInfo* GetCurrentItem() const { return FEditor->Active().GetCurrentItem(); }
    TRVTag GetCurrentTag() const { return FEditor->Active().GetCurrentTag(); }
    int CurTextStyleNo() const { return FEditor->Active().CurTextStyleNo(); }
    void SetCurTextStyleNo(int value) { Prepared().Active().SetCurTextStyleNo(value); }
    int CurParaStyleNo() const { return FEditor->Active().CurParaStyleNo(); }
    void DoCurTextStyleChanged() { FEditor->DoCurTextStyleChanged(); }
    // Bold, italic, underline or strike-out on the selection (or for typing): off when the current text
    // style has it, else on; equal styles are found in the sheet or added.
    void ToggleFontStyle(TFontStyle style);

    // Editing, at the caret and selection above (in the cell being edited while one is).
    bool InsertText(StringView text) { return Prepared().Active().InsertText(text); }
    bool InsertStringTag(StringView text, TRVTag tag) { return Prepared().Active().InsertStringTag(text, std::move(tag)); }
    bool InsertPicture(AnsiString name, std::unique_ptr<TGraphic>& graphic, TRVVAlign vAlign) {
        return Prepared().Active().InsertPicture(std::move(name), graphic, vAlign);
    }
    bool SetCurrentPictureInfo(AnsiString name, std::unique_ptr<TGraphic> graphic, TRVVAlign vAlign, TRVTag tag) {
        return Prepared().Active().SetCurrentPictureInfo(std::move(name), std::move(graphic), vAlign, std::move(tag));
    }
    bool SetPictureInfoEd(int itemNo, AnsiString name, std::unique_ptr<TGraphic> graphic, TRVVAlign vAlign,
                          TRVTag tag) {
        return Prepared().Active().SetPictureInfoEd(itemNo, std::move(name), std::move(graphic), vAlign, std::move(tag));
    }
    bool GetCurrentPictureInfo(AnsiString& name, TGraphic*& graphic, TRVVAlign& vAlign, TRVTag& tag) const {
        return FEditor->Active().GetCurrentPictureInfo(name, graphic, vAlign, tag);
    }
    bool SetCurrentItemExtraIntProperty(TRVExtraItemProperty prop, int value, bool autoReformat) {
        return Prepared().Active().SetCurrentItemExtraIntProperty(prop, value, autoReformat);
    }
    bool SetCurrentTag(TRVTag tag) { return Prepared().Active().SetCurrentTag(std::move(tag)); }
    // Selected cells are emptied (one undo step).
    bool DeleteSelection();
    bool InsertBreak(uint8_t width, TRVBreakStyle style, TColor color) {
        return Prepared().Active().InsertBreak(width, style, color);
    }
    // Page breaks go where the caret is: in a cell being edited that is refused with a beep.
    bool InsertPageBreak() { return Prepared().Active().InsertPageBreak(); }
    bool RemoveCurrentPageBreak() { return Prepared().Active().RemoveCurrentPageBreak(); }
    bool InsertRVFFromStreamEd(TStream& stream) { return Prepared().Active().InsertRVFFromStreamEd(stream); }
    void CutDef();
    void CopyDef();
    void PasteDef();
    // Whether the clipboard holds something paste takes.
    bool CanPaste() const;
    // Pastes from the given data (the clipboard's, or a dropped one) without raising OnPaste.
    bool PasteMimeData(const QMimeData& mime);

    // Styles and lists: on the selection, the cell's while a cell is edited, and over the whole content
    // of each selected cell while cells are selected (one undo step). Search: from the caret, through
    // the cells of tables too.
    void ApplyStyleConversion(int userData) {
        InSelection([userData](TRVEditor& ed) { ed.ApplyStyleConversion(userData); });
    }
    void ApplyTextStyle(int styleNo) {
        InSelection([styleNo](TRVEditor& ed) { ed.ApplyTextStyle(styleNo); });
    }
    void ApplyParaStyle(int paraNo) {
        InSelection([paraNo](TRVEditor& ed) { ed.ApplyParaStyle(paraNo); });
    }
    void ApplyListStyle(int listNo, int level, int startFrom, bool useStartFrom) {
        InSelection([=](TRVEditor& ed) { ed.ApplyListStyle(listNo, level, startFrom, useStartFrom); });
    }
    void RemoveLists() {
        InSelection([](TRVEditor& ed) { ed.RemoveLists(); });
    }
    void ChangeListLevels(int delta) {
        InSelection([delta](TRVEditor& ed) { ed.ChangeListLevels(delta); });
    }
    // Runs command where the styles above go: the cell editor's, or each selected cell's, or this one.
    void InSelection(const std::function<void(TRVEditor& ed)>& command) { Prepared().ApplyToSelectedCells(command); }
    bool SearchText(StringView text, TRVESearchOptions options) { return Prepared().SearchText(text, options); }

    // Undo.
    void Undo() { FEditor->Undo(); }
    void Redo() { FEditor->Redo(); }
    bool CanUndo() const { return FEditor->CanUndo(); }
    bool CanRedo() const { return FEditor->CanRedo(); }
    int UndoLimit() const { return FEditor->UndoLimit(); }
    void SetUndoLimit(int value) { FEditor->SetUndoLimit(value); }
    // The edits up to EndUndoGroup in the editor where the caret is (the cell's while one is edited)
    // become one step; a group whose cell closed before its end ended with the cell.
    void BeginUndoGroup(TRVUndoType kind);
    void EndUndoGroup();
    void ClearUndo() { FEditor->ClearUndo(); }

    // Events (besides the view's OnJump, OnRVMouseMove, OnRVMouseDown, OnRVMouseUp). OnJump fires on a
    // Ctrl+click when EditorOptions has rvoCtrlJumps, never on a plain click.
    std::function<void(ZIdodUvezEdit* sender)> OnChange;
    std::function<void(ZIdodUvezEdit* sender, bool& doDefault)> OnPaste;
    // pos: in the control's client area; handled true: no menu of the control's own.
    std::function<void(ZIdodUvezEdit* sender, QPoint pos, bool& handled)> OnContextPopup;
    std::function<void(ZIdodUvezEdit* sender)> OnEnter;
    std::function<void(ZIdodUvezEdit* sender)> OnCurTextStyleChanged;
    std::function<void(ZIdodUvezEdit* sender)> OnCurParaStyleChanged;
    std::function<void(ZIdodUvezEdit* sender)> OnSelect;
    std::function<void(ZIdodUvezEdit* sender)> OnCaretMove;
    std::function<void(ZIdodUvezEdit* sender, int styleNo, int userData, bool appliedToText, int& newStyleNo)>
        OnStyleConversion;

    // The text the input method is composing (painted, never stored).
    const QString& PreeditText() const { return FPreedit; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void AdjustPaintRequest(TRVPaintRequest& request) override;
    // The cell editor's bounds follow its cell.
    void DocumentLaidOut() override;
    bool HasSelectionToCopy() const override;
    String SelectionTextToCopy() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool ClickJumps(Qt::KeyboardModifiers modifiers) const override;
    bool KeepsCaretInView() const override { return true; }
    // Cells are edited (and selected in) by the editor's cell editors.
    bool SelectsInCells() const override { return false; }

private:
    void Edited();
    // The editor starts afresh when its document lost the caret's or the anchor's position.
    void KeepSelectionInDocument();
    // Before a key or typed text: the document laid out as it is and the selection in it.
    void PrepareForInput();
    // The editor, ready for a call of the program: a layout that misses items added since through the
    // document's adders is made again (a control never laid out edits unlaid) and the selection is in
    // the document.
    TRVEditor& Prepared();
    bool HandleShortcut(QKeyEvent* event);
    QRect CaretClientRect() const;
    // A mouse press or release in a table's cell reaches OnRVMouseDown / OnRVMouseUp after the event,
    // with the table's item number; dropped when the table has left the document by then.
    void QueueCellMouseEvent(bool down, const QMouseEvent* event, int itemNo);

    std::unique_ptr<TRVEditor> FEditor;
    // The editors that BeginUndoGroup opened a group in (the innermost last); compared, never followed,
    // once their cell has closed.
    std::vector<const TRVEditor*> FUndoGroups;
    QString FPreedit;
    bool FTableMouse = false; // the left button went down in a table's cell
    int FTableMouseItem = -1; // the table it went down in (-1: outside cells)
};

} // namespace brimlow
