// TCustomRaveDove: the scrolling rich-text control that the formatted view and the editors derive from.
// It owns its document (a root document that answers from the control), shares a style sheet it does
// not own, lays the document out when it is first shown or asked to (a control that is never shown never
// lays out; a new width is laid out where it shows at once and elsewhere in slices between events, the
// item at the top of the view staying there), paints the visible part, selects with the mouse (drag; double-click a word, bounded by the
// Delimiters; triple-click a paragraph), copies the selection (RVF for our own paste, RTF and plain text
// for other programs), and reports the mouse over hypertext.
//
// The selection lies in the document or inside one table cell (of a nested table too): a press in a
// cell puts the caret there, and dragging, double and triple clicks select in that cell. The cell is
// then the chosen sub-document of the document that holds its table (so that a selection save, such as
// copying, writes the cell's selection) and the document's own selection is the caret before the
// outermost table. Search goes on through the cells. (An editor keeps cells to its cell editors.)
//
// The control never opens files or link targets: pictures stored by name and other picture requests are
// answered with none, and a click on a link only raises OnJump. Hints and link targets are shown as
// plain text.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

#include "platform/core/Input.h"
#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVHitTest.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/RVSearch.h"
#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/model/RVRootData.h"

namespace brimlow {

class TRVQtTextMeasurer;
class TRVQtAnimatorFactory;
class TCustomRaveDove;
class TRVFootnoteItemInfo;
class TRVEndnoteItemInfo;

// The mime type of the control's own clipboard form: a 32-bit little-endian byte count, then RVF.
extern const char* const kRVFMimeType;

// Writes a document (the selected part, in a document of its own) as RTF; false when it cannot.
using TRVRTFClipboardWriter = std::function<bool(TCustomRVData& doc, TStream& stream)>;
// Replaces the RTF writer that copying uses ("text/rtf" beside RVF and plain text); none: the document's
// own RTF writer.
void SetRTFClipboardWriter(TRVRTFClipboardWriter writer);
// Text for the clipboard: the document's CR LF line ends become the platform's (LF but on Windows).
QString ClipboardText(StringView text);

// The document of a control: the root that answers margins, jumps and hints from it.
class TRVControlData : public TRVRootData {
public:
    explicit TRVControlData(TCustomRaveDove& control);
    double GetLeftMargin() const override;
    double GetRightMargin() const override;
    double GetTopMargin() const override;
    double GetBottomMargin() const override;
    TColor GetColor() const override;
    void DoJump(int jumpNo) override;
    void ShowItemHint(StringView hint) override;
    void Invalidate() override;
    // The control never opens files: pictures stored by name and image lists are not looked for.
    std::unique_ptr<TGraphic> RVFPictureNeeded(StringView itemName, const TRVTag& itemTag) override;
    TCustomImageList* RVFImageListNeeded(int imageListTag) override;
    void DoBeep() override;
    // Clearing the document (also through the document itself) drops its layout: the items it showed are gone.
    void Clear() override;
    // The control's viewport (a QWidget*): controls of the document's items are its children.
    void* GetParentControl() const override;

private:
    TCustomRaveDove& FControl;
};

// A control is a print source: print objects attached to it drop their pages when its content changes
// and forget it when it is destroyed.
class TCustomRaveDove : public QAbstractScrollArea, public IRVPrintSource {
public:
    explicit TCustomRaveDove(QWidget* parent = nullptr);
    ~TCustomRaveDove() override;

    // The style sheet (shared, not owned; may be none).
    TRVStyle* Style() const { return FData->GetRVStyle(); }
    void SetStyle(TRVStyle* style);
    // The document.
    TRVControlData& RVData() { return *FData; }
    const TRVControlData& RVData() const { return *FData; }

    TRVOptions Options() const { return FData->GetOptions(); }
    void SetOptions(TRVOptions value) { FData->SetOptions(value); }
    TRVFOptions RVFOptions() const { return FData->GetRVFOptions(); }
    void SetRVFOptions(TRVFOptions value) { FData->SetRVFOptions(value); }
    TRVFReaderStyleMode RVFTextStylesReadMode() const { return FData->GetRVFTextStylesReadMode(); }
    void SetRVFTextStylesReadMode(TRVFReaderStyleMode value) { FData->SetRVFTextStylesReadMode(value); }
    TRVFReaderStyleMode RVFParaStylesReadMode() const { return FData->GetRVFParaStylesReadMode(); }
    void SetRVFParaStylesReadMode(TRVFReaderStyleMode value) { FData->SetRVFParaStylesReadMode(value); }
    // The background; clNone: the style sheet's Color.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    int LeftMargin() const { return FMargins[0]; }
    int TopMargin() const { return FMargins[1]; }
    int RightMargin() const { return FMargins[2]; }
    int BottomMargin() const { return FMargins[3]; }
    void SetMargins(int left, int top, int right, int bottom);
    TRVDocParameters* DocParameters() { return FData->GetDocParameters(true); }
    // Lines wrap at the window's edge (the default); without, a paragraph breaks only at its line breaks
    // and the document is laid out at its minimal width, scrolling sideways where it is wider than the
    // window.
    bool WordWrap() const { return FData->GetWordWrap(); }
    void SetWordWrap(bool value) {
        FData->SetWordWrap(value);
        LayoutChanged();
    }
    // Animated pictures play (the default) or stand still at their first frame.
    bool AllowAnimation() const { return FAllowAnimation; }
    void SetAllowAnimation(bool value);
    String Delimiters() const { return FData->GetDelimiters(); }
    void SetDelimiters(String value) { FData->SetDelimiters(std::move(value)); }

    // Content. Nothing here lays out: Format does (or the first paint after it).
    void Clear();
    void AddNL(StringView text, int styleNo, int paraNo) {
        FData->AddNL(text, styleNo, paraNo);
        ContentChanged();
    }
    void AddNLATag(AnsiString text, int styleNo, int paraNo, TRVTag tag) {
        FData->AddNLATag(std::move(text), styleNo, paraNo, std::move(tag));
        ContentChanged();
    }
    // Lines of text (CR LF, LF or CR between them): the first in firstParaNo, the others each a paragraph
    // in otherParaNo.
    void AddTextNL(StringView text, int styleNo, int firstParaNo, int otherParaNo);
    // Clears the document and reads RVF; false when the stream cannot be read. Raises no change event.
    bool LoadRVFFromStream(TStream& stream);
    // Appends RTF through the document's RTF import options, without clearing first; true when the reader
    // reports no error (what was read before an error stays). Raises no change event.
    bool LoadRTFFromStream(TStream& stream);
    // Appends RVF; paraNo -1 continues the last paragraph, another number starts one in that style.
    bool AppendRVFFromStream(TStream& stream, int paraNo);
    // The document, or the selected part of it, as RVF.
    bool SaveRVFToStream(TStream& stream, bool selectionOnly);
    // The document's writers, given what the control knows: plain text in lines of lineWidth characters
    // (a file that is created or truncated; a byte-order mark when unicode); an HTML page with CSS whose
    // pictures go beside it as imagesPrefix and a number (counted from 0 by each call), on the control's
    // Color with its four margins; RTF of the document or the selection on the control's Color. False
    // when the file cannot be written.
    bool SaveText(StringView fileName, int lineWidth, bool unicode = false);
    bool SaveHTMLEx(StringView fileName, StringView title, StringView imagesPrefix, StringView extraStyles,
                    StringView externalCSS, StringView cpPrefix, TRVSaveOptions options);
    bool SaveRTF(StringView fileName, bool selectionOnly);
    int ItemCount() const { return FData->ItemCount(); }
    int GetItemStyle(int itemNo) const { return FData->GetItemStyle(itemNo); }
    TCustomRVItemInfo* GetItem(int itemNo) const { return FData->GetItem(itemNo); }
    const TRVTag& GetItemTag(int itemNo) const { return FData->GetItemTag(itemNo); }

    // Layout: Format lays out anew (now when shown, else at the first paint); Reformat also rereads the
    // styles. ScrollTo shows document coordinate y at the top.
    void Format();
    void Reformat() { Format(); }
    void ScrollTo(int y);
    int DocumentHeight();
    // The document and item of hypertext target id; false when there is none.
    bool GetJumpPointLocation(int id, TCustomRVData*& rvData, int& itemNo);

    // Selection. Selection and SetSelectionBounds are the document's own (setting it leaves the cell);
    // SelectionPath and CellSelection the cell's while the selection lies in one.
    bool SelectionExists() const { return FCellPath.empty() ? !FSelection.Empty() : !FCellSelection.Empty(); }
    const TRVSelection& Selection() const { return FSelection; }
    void SetSelectionBounds(TRVPosition from, TRVPosition to);
    // The cells down to the one the selection lies in, the outermost first (empty: the document's own).
    const TRVCellPath& SelectionPath() const { return FCellPath; }
    const TRVSelection& CellSelection() const { return FCellSelection; }
    // Selects from one position to another of the cell that path leads to (the document itself for an
    // empty path); false, changing nothing, when it leads to no cell or a position lies outside it.
    bool SetCellSelectionBounds(const TRVCellPath& path, TRVPosition from, TRVPosition to);
    void SelectAll();
    void Deselect();
    // The selected text as plain text (paragraphs separated by CR LF).
    String GetSelText();
    // Copies the selection to the clipboard (RVF, RTF and plain text).
    void CopyDef();
    // Finds text from the selection's end (down) or start (up), through the cells of tables (nested ones
    // too) as an editor's search goes, selects the hit (in its cell) and scrolls to it.
    bool SearchText(StringView text, TRVESearchOptions options);

    // Events.
    std::function<void(TCustomRaveDove* sender, int id)> OnJump;
    // The image list that documents name by tag (bullets and hotspots); without an answer their items
    // are dropped when a document is read. The list is not owned and must outlive the documents.
    std::function<TCustomImageList*(TCustomRaveDove* sender, int imageListTag)> OnRVFImageListNeeded;
    // The hypertext target under the mouse changed: its id, -1 off links.
    std::function<void(TCustomRaveDove* sender, int id)> OnRVMouseMove;
    // itemNo: the root document's item under the mouse, or -1; x, y in the control's client area.
    std::function<void(TCustomRaveDove* sender, TMouseButton button, TShiftState shift, int itemNo, int x, int y)>
        OnRVMouseDown;
    std::function<void(TCustomRaveDove* sender, TMouseButton button, TShiftState shift, int itemNo, int x, int y)>
        OnRVMouseUp;

    // Printing (IRVPrintSource): the document and the colour it is shown on.
    TCustomRVFormattedData& PrintData() override { return *FData; }
    TColor PrintColor() const override { return EffectiveColor(); }
    void AttachPrint(TRVPrint* print) override;
    void DetachPrint(TRVPrint* print) override;

    TRVFormatter& Formatter() { return *FFormatter; }
    int HoverJumpId() const { return FHoverJump; }
    // Lays out now when the layout is missing; for another width, lays out what shows now and the rest
    // in slices from the event loop (each keeping the item at the top of the view where it is).
    void EnsureFormatted();
    // Whether parts of the document are still laid out for an earlier width.
    bool Settling() const { return FFormatter->Settling(); }
    // Lays out everything that is left now.
    void Settle();

protected:
    friend class TRVControlData;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void ShowHint(StringView hint);
    TColor EffectiveColor() const;
    // The selection the control paints (an editor edits through it).
    TRVSelection& SelectionRef() { return FSelection; }
    void UpdateScrollBars();
    // Every picture of the document (and of its tables' cells) gets, renews or drops its animator as the
    // control allows animation now.
    void UpdateAnimators();
    // The document's content changed: attached print objects drop their pages.
    void ContentChanged();
    // Scrolls so that rect (document coordinates) is in view, as little as needed.
    void ShowDocumentRect(const TRectF& rect);
    // What a copy takes: whether anything is selected, and the selection as plain text (an editor answers
    // for a cell it edits in place).
    virtual bool HasSelectionToCopy() const { return SelectionExists(); }
    virtual String SelectionTextToCopy() { return GetSelText(); }
    // The document was laid out again (an editor moves what it edits in place with it).
    virtual void DocumentLaidOut() {}
    // The paint request of the document, before it is painted (an editor adds what it edits in place).
    virtual void AdjustPaintRequest(TRVPaintRequest& request) { (void)request; }
    double DocX(double x) const;
    double DocY(double y) const;
    // Whether a new width keeps the caret (the selection's moving end) where it shows in the view, rather
    // than the item at the top of the view: an editor's does, so that an edit that brings a scroll bar
    // (the text then wraps narrower) leaves the caret in sight.
    virtual bool KeepsCaretInView() const { return false; }
    // Whether the mouse and search put the selection into table cells (an editor's cell editors do that
    // instead).
    virtual bool SelectsInCells() const { return true; }
    // Whether a click on a link (pressed and released on it, not dragged) fires it.
    virtual bool ClickJumps(Qt::KeyboardModifiers modifiers) const {
        (void)modifiers;
        return true;
    }
    // The mouse event's button and shift state as the events report them.
    static TMouseButton ButtonOf(Qt::MouseButton b);
    static TShiftState ShiftOf(const QMouseEvent* e, bool dbl = false);
    // The root document's item at a document point (-1 below the end).
    int RootItemAt(double docX, double docY);

private:
    void LayoutChanged();
    // Sets the view's top after a change of the layout moved the document under it: no pixels on the
    // screen are moved along (they show the old layout); the view is painted again whole.
    void SetViewTopForLayout(double top);
    // The width changed: what shows is laid out now, the item at the top of the view (or the caret where
    // KeepsCaretInView and it shows) stays where it was in the view, and the rest follows in slices.
    void ReflowToWidth();
    // Lays out one slice of the rest (all of it), the view showing what it showed.
    void SettleKeepingView(bool all);
    // The selected items, cut to the selected characters, into part (empty without a selection).
    void CopySelectedPart(TRVRootData& part);
    void SetHover(int id);
    // The start of the word before (the end of the word after, forward) pos in doc.
    static TRVPosition WordStart(const TCustomRVData& doc, TRVPosition pos, bool forward);
    // The cell the selection lies in (none while it lies in the document, or when the document no longer
    // has the cell).
    TCustomRVFormattedData* SelectedCell();
    // The selection goes into the cell that path leads to (which resolves to cell): each document on the
    // path chooses the next, the cell answers selection saves with sel.
    void ChooseCell(const TRVCellPath& path, TCustomRVFormattedData& cell, TRVSelection sel);
    // The selection leaves the cell: the documents on its path choose nothing any more.
    void LeaveCell();
    // Scrolls so that position pos of the document the selection lies in is in view.
    void ShowSelectedPosition(TRVPosition pos);

    std::unique_ptr<TRVQtAnimatorFactory> FAnimators; // outlives the document, which refers to it
    bool FAllowAnimation = true;
    std::unique_ptr<TRVControlData> FData;
    std::unique_ptr<TRVFormatter> FFormatter;
    TColor FColor = clNone;
    int FMargins[4] = {5, 5, 5, 5};
    bool FLayoutDirty = true;
    TRVSelection FSelection;
    // The cells down to the one the selection lies in (empty: the document's own) and the selection there.
    TRVCellPath FCellPath;
    TRVSelection FCellSelection;
    bool FSelecting = false;
    bool FDragged = false;
    int FPressJump = -1;
    int FHoverJump = -1;
    // The link whose cursor the view shows (-1: none); kNoCursorJump: to be set afresh.
    static constexpr int kNoCursorJump = -2;
    int FCursorJump = kNoCursorJump;
    std::vector<TRVPrint*> FPrints; // not owned; each detaches itself or is told when the control goes
    QTimer* FSettleTimer = nullptr;  // runs while parts are laid out for an earlier width
    // Set while the scroll bars follow the layout rather than the user: the pixels on screen stay.
    bool FScrollForLayout = false;
    QElapsedTimer FLastDoubleClick;
    QPoint FLastDoubleClickPos;
};

// The notes of a control's document in document order (its tables' cells included, note texts not):
// the first footnote or endnote, and the next one after note; none after the last, for a document
// without notes of the kind, and for a note that is not the document's.
TRVFootnoteItemInfo* GetFirstFootnote(TCustomRaveDove& rv);
TRVFootnoteItemInfo* GetNextFootnote(TCustomRaveDove& rv, const TRVFootnoteItemInfo* note);
TRVEndnoteItemInfo* GetFirstEndnote(TCustomRaveDove& rv);
TRVEndnoteItemInfo* GetNextEndnote(TCustomRaveDove& rv, const TRVEndnoteItemInfo* note);

} // namespace brimlow
