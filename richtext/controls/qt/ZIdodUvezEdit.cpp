/*
 * Joins Qt events and program calls to one TRVEditor that works on the document, layout and
 * selection of the base view. Input handlers first bring the layout up to date and check that the
 * selection still fits, then pass the command to the main editor or to the active one, which is a
 * cell's editor while a cell is edited. The editor reports back through callbacks set in the
 * constructor, which refresh the viewport before the program's own handlers run. Where the base
 * view changes the shared selection itself, the editor has to be told afterwards.
 */
#include "richtext/controls/qt/ZIdodUvezEdit.h"

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "platform/core/Endian.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/QtString.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/formats/RVRTFTypes.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

ZIdodUvezEdit::ZIdodUvezEdit(QWidget* parent) : TCustomRaveDove(parent) {
    FEditor = std::make_unique<TRVEditor>(RVData(), &Formatter(), SelectionRef());
    // Editors show where the user broke pages.
    SetOptions(Options() | TRVOption::rvoShowPageBreaks);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    // Edited() runs before the program's handler, so the handler finds the scroll bars already
    // matching the new content.
    FEditor->OnChange = [this] {
        Edited();
        if (OnChange) OnChange(this);
    };
    FEditor->OnCaretMove = [this] {
        viewport()->update();
        // The input method is asked to read the caret rectangle again only while this control has
        // the focus, because otherwise it is serving another widget.
        if (QInputMethod* im = QGuiApplication::inputMethod(); im && hasFocus()) im->update(Qt::ImCursorRectangle);
        if (OnCaretMove) OnCaretMove(this);
    };
    FEditor->OnSelect = [this] {
        viewport()->update();
        if (OnSelect) OnSelect(this);
    };
    FEditor->OnCurTextStyleChanged = [this] {
        if (OnCurTextStyleChanged) OnCurTextStyleChanged(this);
    };
    FEditor->OnCurParaStyleChanged = [this] {
        if (OnCurParaStyleChanged) OnCurParaStyleChanged(this);
    };
    // newStyleNo goes through by reference: the handler's choice gets back to the editor, and with
    // no handler the value the editor passed in stands.
    FEditor->OnStyleConversion = [this](int styleNo, int userData, bool appliedToText, int& newStyleNo) {
        if (OnStyleConversion) OnStyleConversion(this, styleNo, userData, appliedToText, newStyleNo);
    };
    FEditor->OnShowRectangle = [this](const TRectF& rect) { ShowDocumentRect(rect); };
    // What the editor queues (an arrow over the edge of the edited cell) runs once the current event is
    // handled; the timer goes with the control.
    FEditor->OnCallQueued = [this] {
        // With a delay of zero the call runs from the event loop, after the current handler has
        // returned. The layout is refreshed first because the event just handled may have left it
        // out of date.
        QTimer::singleShot(0, this, [this] {
            EnsureFormatted();
            FEditor->RunQueuedCalls();
            viewport()->update();
        });
    };
}

ZIdodUvezEdit::~ZIdodUvezEdit() {
    // The cell editor closes (telling its table, not the control's handlers, which may be going too) and
    // the editor leaves the document before the view frees it.
    FEditor->OnSelect = nullptr;
    FEditor->CloseInplace(true);
    FEditor.reset();
}

void ZIdodUvezEdit::Clear() {
    // The cell editor and the cell selection end while their table still exists.
    FEditor->CloseInplace(true);
    FEditor->DeselectCells();
    TCustomRaveDove::Clear();
    // The caret, selection and undo list still describe the old content, so this reset has to
    // follow the base class's clearing.
    FEditor->DocumentReplaced();
}

bool ZIdodUvezEdit::LoadRVFFromStream(TStream& stream) {
    FEditor->CloseInplace(true);
    FEditor->DeselectCells();
    // The result is kept rather than returned at once, so that the editor is reset after a failed
    // load too; the document may no longer be the one its caret and undo list belong to.
    const bool ok = TCustomRaveDove::LoadRVFFromStream(stream);
    FEditor->DocumentReplaced();
    return ok;
}

void ZIdodUvezEdit::Format() {
    TCustomRaveDove::Format();
    KeepSelectionInDocument();
}

void ZIdodUvezEdit::KeepSelectionInDocument() {
    // A selection that still fits is left alone, which is what keeps the caret in place over a new
    // layout. Otherwise the editor starts again as after loading, and its undo list is emptied
    // with it.
    if (!FEditor->SelectionFits()) FEditor->DocumentReplaced();
}

// Unlike Prepared(), this makes a layout even when there has never been one, since caret movement
// and typing at a position on screen need it.
void ZIdodUvezEdit::PrepareForInput() {
    EnsureFormatted();
    KeepSelectionInDocument();
}

TRVEditor& ZIdodUvezEdit::Prepared() {
    // Both conditions matter: a control that was never laid out stays that way, so a program can
    // fill it without paying for a layout at each call, while an existing layout that lacks newly
    // added items is made again.
    if (Formatter().IsFormatted() && !Formatter().CoversDocument()) EnsureFormatted();
    KeepSelectionInDocument();
    return *FEditor;
}

void ZIdodUvezEdit::DocumentLaidOut() {
    // There is no editor until the constructor has made it, nor after the destructor has released
    // it, so a layout at such a time has nothing to adjust.
    if (!FEditor) return;
    // A document built through its own adders is first laid out here (on the first paint or key): the
    // caret goes to its start as after loading.
    KeepSelectionInDocument();
    FEditor->AdjustInserted();
}

void ZIdodUvezEdit::Edited() {
    ContentChanged();
    // Before the first layout there is no document height to give the scroll bars, so only the
    // repaint is asked for.
    if (Formatter().IsFormatted()) UpdateScrollBars();
    viewport()->update();
}

// Turns the editor's caret rectangle from document to viewport coordinates by taking off the
// scroll position. A caret from 100.0 to 114.2 with the view scrolled down by 40 gives a top of 60
// and a height of 15, as the height is rounded up. A caret without height gives an empty
// rectangle, which paintEvent takes as nothing to draw.
QRect ZIdodUvezEdit::CaretClientRect() const {
    const TRectF r = FEditor->CaretRect();
    if (r.Bottom <= r.Top) return {};
    const int x = static_cast<int>(r.Left) - horizontalScrollBar()->value();
    const int y = static_cast<int>(r.Top) - verticalScrollBar()->value();
    return QRect(x, y, 1, std::max(1, static_cast<int>(std::ceil(r.Bottom - r.Top))));
}

void ZIdodUvezEdit::paintEvent(QPaintEvent* event) {
    TCustomRaveDove::paintEvent(event);
    if (!hasFocus() || !isEnabled()) return;
    const QRect caret = CaretClientRect();
    if (caret.isEmpty()) return;
    // The caret is painted over the finished document, so this painter is opened only after the
    // base class has done its own painting.
    QPainter painter(viewport());
    if (!FPreedit.isEmpty()) {
        // The composed text, underlined, at the caret; the document does not hold it.
        QFont f = font();
        f.setUnderline(true);
        painter.setFont(f);
        const QFontMetrics m(f);
        const QRect box(caret.left(), caret.top(), m.horizontalAdvance(FPreedit) + 2, caret.height());
        painter.fillRect(box, palette().base());
        painter.setPen(palette().text().color());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignBottom, FPreedit);
        // While text is being composed its box stands in for the caret, so the bar below is not
        // drawn as well.
        return;
    }
    painter.fillRect(QRect(caret.left(), caret.top(), 2, caret.height()), palette().text());
}

// The editor that opened the group is remembered because the active editor can change before the
// group ends. If the caret moves from a cell to the main text in between, asking for the active
// editor again at the end would close a group in the wrong one.
void ZIdodUvezEdit::BeginUndoGroup(TRVUndoType kind) {
    TRVEditor& ed = Prepared().Active();
    ed.BeginUndoGroup(kind);
    FUndoGroups.push_back(&ed);
}

void ZIdodUvezEdit::EndUndoGroup() {
    if (FUndoGroups.empty()) {
        FEditor->EndUndoGroup();
        return;
    }
    // Groups end in the reverse order of their opening. The pointer may belong to a cell editor
    // that is gone, so it is only compared with the chain of open editors, from the main one
    // inwards; without a match the entry is simply dropped.
    const TRVEditor* opened = FUndoGroups.back();
    FUndoGroups.pop_back();
    // Only an editor still open takes the end: a cell's editor ended its groups when it closed.
    for (TRVEditor* ed = FEditor.get(); ed; ed = ed->InplaceEditor())
        if (ed == opened) {
            ed->EndUndoGroup();
            return;
        }
}

void ZIdodUvezEdit::ToggleFontStyle(TFontStyle style) {
    TRVStyle* sheet = Style();
    if (!sheet) return;
    // The direction is decided once, before anything changes, from the style at the caret. A
    // selection that mixes bold and plain text therefore ends up uniform: if the current style is
    // bold, bold is removed throughout, otherwise it is added throughout. Deciding for each piece
    // of text would swap the two instead.
    const bool on = sheet->TextStyles().Items(FEditor->Active().CurTextStyleNo()).Style().Contains(style);
    // Over selected cells, each cell's whole content.
    FEditor->ApplyToSelectedCells([&](TRVEditor& ed) {
        ed.ApplyTextStyleChange([&](TFontInfo& f) {
            // Only the one flag is changed in a copy of the set, so the other font styles of each
            // piece of text stay as they were.
            TFontStyles s = f.Style();
            if (on) {
                s.Exclude(style);
            } else {
                s.Include(style);
            }
            f.SetStyle(s);
        });
    });
}

// Returns true when the key was a command, which tells keyPressEvent to stop. The matches() calls
// follow the platform's key bindings; Ctrl+Y is tested separately because not every platform binds
// it to Redo.
bool ZIdodUvezEdit::HandleShortcut(QKeyEvent* e) {
    if (e->matches(QKeySequence::Undo)) {
        Undo();
    } else if (e->matches(QKeySequence::Redo) ||
               (e->key() == Qt::Key_Y && e->modifiers() == Qt::ControlModifier)) {
        Redo();
    } else if (e->matches(QKeySequence::Cut)) {
        CutDef();
    } else if (e->matches(QKeySequence::Copy)) {
        CopyDef();
    } else if (e->matches(QKeySequence::Paste)) {
        PasteDef();
    } else if (e->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (e->matches(QKeySequence::Bold)) {
        ToggleFontStyle(TFontStyle::fsBold);
    } else if (e->matches(QKeySequence::Italic)) {
        ToggleFontStyle(TFontStyle::fsItalic);
    } else if (e->matches(QKeySequence::Underline)) {
        ToggleFontStyle(TFontStyle::fsUnderline);
    } else {
        return false;
    }
    return true;
}

bool ZIdodUvezEdit::event(QEvent* e) {
    // In a cell being edited Tab and Shift+Tab go to the next and previous cell; elsewhere Tab is an
    // editing key while the editor wants tabs, and else it moves the focus as usual.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget::event uses Tab to move the focus before keyPressEvent gets to see it, so the
        // key has to be caught here. Combinations with Ctrl or Alt are left to the base class.
        if (k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            (FEditor->InplaceEditor() || FEditor->EditorOptions.Contains(TRVEditorOption::rvoWantTabs))) {
            keyPressEvent(k);
            return true;
        }
        // Shift+Tab goes to the previous cell; outside cells an editor that wants tabs keeps it (and the
        // focus), so the keys typed next are not lost.
        if (k->key() == Qt::Key_Backtab &&
            (FEditor->InplaceEditor() || FEditor->EditorOptions.Contains(TRVEditorOption::rvoWantTabs))) {
            // Qt reports Shift+Tab as its own key, Key_Backtab. This branch does not go through
            // keyPressEvent, so it must prepare the layout and selection itself.
            PrepareForInput();
            FEditor->TabInTable(true);
            return true;
        }
    }
    return TCustomRaveDove::event(e);
}

// Shortcuts are tried first, then the fixed editing keys, then typed characters, and what is left
// goes to the base class. The document is prepared before all of them, because each may use the
// caret's position.
void ZIdodUvezEdit::keyPressEvent(QKeyEvent* e) {
    PrepareForInput();
    if (HandleShortcut(e)) return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
    using M = TRVEditor::TMove;
    // Movement goes to the main editor even while a cell is edited, since an arrow key at the edge
    // of a cell can lead out of it. The editing keys below go to the active editor instead.
    auto move = [&](M m) { FEditor->KeyMove(m, shift, viewport()->height()); };
    TRVEditor& ed = FEditor->Active();
    switch (e->key()) {
    case Qt::Key_Left: move(ctrl ? M::WordLeft : M::Left); return;
    case Qt::Key_Right: move(ctrl ? M::WordRight : M::Right); return;
    case Qt::Key_Up: move(M::Up); return;
    case Qt::Key_Down: move(M::Down); return;
    case Qt::Key_Home: move(ctrl ? M::DocStart : M::LineStart); return;
    case Qt::Key_End: move(ctrl ? M::DocEnd : M::LineEnd); return;
    case Qt::Key_PageUp: move(M::PageUp); return;
    case Qt::Key_PageDown: move(M::PageDown); return;
    case Qt::Key_Backspace:
        // ClearSelectedCells returns false when there are no selected cells to empty, and only
        // then does the key delete text at the caret.
        if (!FEditor->ClearSelectedCells()) {
            if (ctrl) ed.DeleteWordBack();
            else ed.Backspace();
        }
        return;
    case Qt::Key_Delete:
        // Shift+Delete, like Ctrl+Insert and Shift+Insert below, is handled here for platforms
        // whose standard bindings, tested in HandleShortcut, do not include it.
        if (shift) {
            CutDef();
        } else if (!FEditor->ClearSelectedCells()) {
            if (ctrl) ed.DeleteWordForward();
            else ed.DeleteForward();
        }
        return;
    case Qt::Key_Insert:
        if (ctrl) CopyDef();
        else if (shift) PasteDef();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl+Enter is tested first and does not depend on the options that turn off plain and
        // shifted returns. A return refused by those options is still consumed here.
        if (ctrl) {
            ed.InsertPageBreak();
        } else if (shift) {
            if (!FEditor->EditorOptions.Contains(TRVEditorOption::rvoDoNotWantShiftReturns))
                ed.InsertParagraph(true);
        } else if (!FEditor->EditorOptions.Contains(TRVEditorOption::rvoDoNotWantReturns)) {
            ed.InsertParagraph(false);
        }
        return;
    case Qt::Key_Tab:
        // The table gets the key first; a tab character is inserted only when TabInTable declines
        // it and Shift is not held.
        if (!FEditor->TabInTable(shift) && !shift) ed.InsertTab();
        return;
    default: break;
    }
    const QString text = e->text();
    // Typed characters: no Ctrl, no bare Alt (AltGr arrives as Ctrl+Alt on some systems and types).
    const bool typing = !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F &&
                        (!(mods & (Qt::ControlModifier | Qt::AltModifier)) ||
                         (mods & Qt::ControlModifier && mods & Qt::AltModifier));
    if (typing) {
        // Over selected cells the typed text replaces their text.
        if (!FEditor->TypeIntoSelectedCells(FromQString(text))) ed.KeyPressText(FromQString(text));
        return;
    }
    TCustomRaveDove::keyPressEvent(e);
}

void ZIdodUvezEdit::inputMethodEvent(QInputMethodEvent* event) {
    // One event can carry both committed and newly composed text. The commit is typed first, which
    // moves the caret, so the new composition is then painted after it. A cancelled composition
    // has both strings empty and only wipes the painted text.
    if (!event->commitString().isEmpty()) {
        PrepareForInput();
        const String text = FromQString(event->commitString());
        if (!FEditor->TypeIntoSelectedCells(text)) FEditor->Active().KeyPressText(text);
    }
    FPreedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant ZIdodUvezEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled: return !FEditor->ReadOnly;
    // The caret rectangle is relative to the viewport, while Qt expects the answer in the
    // control's coordinates, hence the shift by the viewport's position.
    case Qt::ImCursorRectangle: return CaretClientRect().translated(viewport()->pos());
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    // The text around the caret: in the cell being edited while one is.
    case Qt::ImCursorPosition: {
        const TRVEditor& ed = FEditor->Active();
        const TCustomRVItemInfo* item = ed.GetCurrentItem();
        // Offsets in a text item start at 1 and Qt counts from 0, so a caret before the first
        // character, offset 1, is reported as 0. The position counts within the current item, the
        // same text that ImSurroundingText returns; on an item that is not text the two answers
        // are 0 and an empty string.
        return item && item->IsText() ? ed.OffsetInCurItem() - 1 : 0;
    }
    case Qt::ImSurroundingText: {
        const TRVEditor& ed = FEditor->Active();
        const TCustomRVItemInfo* item = ed.GetCurrentItem();
        return item && item->IsText() ? ToQString(ed.Document().GetItemTextW(ed.CurItemNo())) : QString();
    }
    default: return TCustomRaveDove::inputMethodQuery(query);
    }
}

void ZIdodUvezEdit::mousePressEvent(QMouseEvent* event) {
    // The hit tests below read the layout, so it must be current before the click is turned into
    // document coordinates.
    EnsureFormatted();
    const double x = DocX(event->position().x()), y = DocY(event->position().y());
    TRVCellHit hit;
    const bool inCell = RVCellAt(Formatter(), x, y, hit);
    // A left click outside the cells also comes here while a cell editor is open or cells are
    // selected, because the editor has to end that state. Other clicks are left to the base class.
    if (event->button() == Qt::LeftButton && (inCell || FEditor->InplaceEditor() || FEditor->CellSelectionTable())) {
        // Tables: the editor opens the cell (or leaves it) itself; a link in a cell (of a nested table too)
        // fires on Ctrl+click with its number in the whole document.
        if (inCell && ClickJumps(event->modifiers())) {
            const TRVInnermostHit inner = RVInnermostDocumentAt(Formatter(), x, y, kRVMaxCellDepth);
            const int jump = RVJumpAt(*inner.Formatter, inner.X, inner.Y);
            // The link number is looked up in the innermost document before it is used. When it is
            // found, the link fires and the method returns, so the caret does not move and no
            // table press is recorded.
            if (jump >= 0 && RVFindJumpItem(*inner.Document, jump) >= 0) {
                RVData().DoJump(jump);
                return;
            }
        }
        FEditor->ClickAt(x, y, event->modifiers() & Qt::ShiftModifier);
        FTableMouse = true;
        // The table's number comes from the hit taken before ClickAt, and it is kept so that the
        // release is reported for the table where the press began, wherever the pointer is by
        // then.
        FTableMouseItem = inCell ? hit.ItemNo : -1;
        viewport()->update();
        QueueCellMouseEvent(true, event, FTableMouseItem);
        return;
    }
    TCustomRaveDove::mousePressEvent(event);
    // The base class has written to the shared selection directly, so the editor must catch up
    // with the new caret.
    FEditor->SelectionChangedOutside();
}

void ZIdodUvezEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (FTableMouse && event->button() == Qt::LeftButton) {
        FTableMouse = false;
        QueueCellMouseEvent(false, event, FTableMouseItem);
        return;
    }
    TCustomRaveDove::mouseReleaseEvent(event);
}

void ZIdodUvezEdit::QueueCellMouseEvent(bool down, const QMouseEvent* event, int itemNo) {
    // Everything the delayed call needs is copied out now, because the Qt event no longer exists
    // when the call runs.
    const TMouseButton button = ButtonOf(event->button());
    const TShiftState shift = ShiftOf(event);
    const QPoint p = event->position().toPoint();
    if (itemNo < 0 || itemNo >= ItemCount()) {
        // Outside every cell: the control's own press or release, reported at once.
        auto& handler = down ? OnRVMouseDown : OnRVMouseUp;
        if (handler) handler(this, button, shift, RootItemAt(DocX(p.x()), DocY(p.y())), p.x(), p.y());
        return;
    }
    const TCustomRVItemInfo* table = RVData().GetItem(itemNo);
    FEditor->QueueCall([this, down, button, shift, p, itemNo, table] {
        // A handler may have changed the document in the meantime. If the press was on item 3 and
        // only three items remain, the range test drops the call before GetItem is used; if
        // another item now has number 3, the pointers differ and it is dropped as well. The saved
        // pointer is compared but not followed.
        if (itemNo >= ItemCount() || RVData().GetItem(itemNo) != table) return;
        auto& handler = down ? OnRVMouseDown : OnRVMouseUp;
        if (handler) handler(this, button, shift, itemNo, p.x(), p.y());
    });
}

void ZIdodUvezEdit::AdjustPaintRequest(TRVPaintRequest& request) {
    TRVEditor& ed = FEditor->Active();
    request.CurrentItemNo = ed.CurItemNo();
    // With no cell being edited, the selection already in the request is the right one. Otherwise
    // the cell's selection replaces it, together with the cell's document, because its item
    // numbers mean nothing in the main document.
    if (&ed == FEditor.get()) return;
    request.Selection = ed.Selection();
    request.SelectionDocument = &ed.Document();
}

bool ZIdodUvezEdit::HasSelectionToCopy() const {
    // This and SelectionTextToCopy choose their source by the same test, so the check and the
    // copied text refer to the same selection.
    if (FEditor->InplaceEditor()) return FEditor->Active().SelectionExists();
    return TCustomRaveDove::HasSelectionToCopy();
}

String ZIdodUvezEdit::SelectionTextToCopy() {
    if (FEditor->InplaceEditor()) return FEditor->Active().GetSelText();
    return TCustomRaveDove::SelectionTextToCopy();
}

void ZIdodUvezEdit::mouseMoveEvent(QMouseEvent* event) {
    if (FTableMouse && (event->buttons() & Qt::LeftButton)) {
        EnsureFormatted();
        FEditor->DragTo(DocX(event->position().x()), DocY(event->position().y()));
        viewport()->update();
        return;
    }
    const TRVSelection before = Selection();
    TCustomRaveDove::mouseMoveEvent(event);
    // The base class handles plain hovering as well as dragging, so the editor is told only when
    // the caret has really moved.
    if (!(Selection().Caret == before.Caret)) FEditor->SelectionChangedOutside();
}

void ZIdodUvezEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    EnsureFormatted();
    const double x = DocX(event->position().x()), y = DocY(event->position().y());
    TRVCellHit hit;
    if (event->button() == Qt::LeftButton && RVCellAt(Formatter(), x, y, hit) &&
        hit.Table->Options().Contains(TRVTableOption::rvtoEditing)) {
        // In a cell its editor, opened at the point as a press opens it, selects the word there (the
        // control's own double click would select the whole table).
        FEditor->ClickAt(x, y, false);
        // The click does not have to end with an open cell editor, so this is tested again before
        // the active editor is taken for the cell's.
        if (FEditor->InplaceEditor() && Options().Contains(TRVOption::rvoDblClickSelectsWord) &&
            Options().Contains(TRVOption::rvoAllowSelection)) {
            TRVEditor& ed = FEditor->Active();
            // The cell editor's own caret, just placed by ClickAt, is used because it counts in
            // the cell's document, unlike x and y.
            ed.SelectWordAt(ed.Caret());
        }
        viewport()->update();
        if (OnRVMouseDown)
            OnRVMouseDown(this, ButtonOf(event->button()), ShiftOf(event, true), hit.ItemNo,
                          static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
        return;
    }
    TCustomRaveDove::mouseDoubleClickEvent(event);
    FEditor->SelectionChangedOutside();
}

bool ZIdodUvezEdit::ClickJumps(Qt::KeyboardModifiers modifiers) const {
    return (modifiers & Qt::ControlModifier) && FEditor->EditorOptions.Contains(TRVEditorOption::rvoCtrlJumps);
}

void ZIdodUvezEdit::contextMenuEvent(QContextMenuEvent* event) {
    bool handled = false;
    if (OnContextPopup) OnContextPopup(this, event->pos(), handled);
    // An event that is not accepted is offered by Qt to the parent widget, so a menu there can
    // still open when no handler took the request.
    event->setAccepted(handled);
}

void ZIdodUvezEdit::focusInEvent(QFocusEvent* event) {
    TCustomRaveDove::focusInEvent(event);
    if (OnEnter) OnEnter(this);
}

// Clipboard ------------------------------------------------------------------------------------------------

void ZIdodUvezEdit::CopyDef() { TCustomRaveDove::CopyDef(); }

void ZIdodUvezEdit::CutDef() {
    // Called only for its effect: the selection must lie in the document before it is examined.
    Prepared();
    if (!HasSelectionToCopy()) return;
    if (FEditor->ReadOnly) {
        RVData().Beep();
        return;
    }
    // The copy comes first because deleting removes the selection it is made from.
    CopyDef();
    DeleteSelection();
}

bool ZIdodUvezEdit::DeleteSelection() {
    TRVEditor& ed = Prepared().Active();
    if (ed.CellSelectionTable()) return ed.ClearSelectedCells();
    return ed.DeleteSelection();
}

namespace {

// "text/richtext" is RTF too where office programs offer it.
const QString kRTFMimeTypes[] = {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"),
                                 QStringLiteral("text/richtext")};

} // namespace

// Only the offered formats are checked and no data is read, so a true result does not promise that
// PasteMimeData will succeed with what it finds.
bool ZIdodUvezEdit::CanPaste() const {
    const QClipboard* cb = QApplication::clipboard();
    const QMimeData* mime = cb ? cb->mimeData() : nullptr;
    if (!mime || FEditor->ReadOnly) return false;
    return mime->hasFormat(QString::fromLatin1(kRVFMimeType)) ||
           std::any_of(std::begin(kRTFMimeTypes), std::end(kRTFMimeTypes),
                       [&](const QString& type) { return mime->hasFormat(type); }) ||
           mime->hasImage() || mime->hasText();
}

void ZIdodUvezEdit::PasteDef() {
    bool doDefault = true;
    if (OnPaste) OnPaste(this, doDefault);
    if (!doDefault) return;
    const QClipboard* cb = QApplication::clipboard();
    // The clipboard is read after OnPaste, so anything the handler put there is what gets pasted.
    if (const QMimeData* mime = cb ? cb->mimeData() : nullptr) PasteMimeData(*mime);
}

bool ZIdodUvezEdit::PasteMimeData(const QMimeData& mime) {
    Prepared();
    if (FEditor->ReadOnly) {
        RVData().Beep();
        return false;
    }
    // The control's own RVF: a 32-bit count, then that many bytes (more bytes than the count are ignored,
    // fewer refuse the data).
    const QString rvfType = QString::fromLatin1(kRVFMimeType);
    if (mime.hasFormat(rvfType)) {
        const QByteArray data = mime.data(rvfType);
        // The size test keeps the subtraction below from going negative. With 10 bytes, 6 follow
        // the count: a count of 6 or less is accepted, while 7 leads on to the next format. So
        // does data that the editor fails to insert.
        if (data.size() >= 4) {
            const uint32_t count = LoadLE<uint32_t>(reinterpret_cast<const uint8_t*>(data.constData()));
            if (count <= static_cast<uint64_t>(data.size() - 4)) {
                TReadOnlyMemoryStream stream(data.constData() + 4, count);
                if (FEditor->Active().InsertRVFFromStreamEd(stream)) return true;
            }
        }
    }
    for (const QString& type : kRTFMimeTypes) {
        if (!mime.hasFormat(type)) continue;
        const QByteArray data = mime.data(type);
        TReadOnlyMemoryStream stream(data.constData(), data.size());
        // The RTF is read into a separate document on the same style sheet, and only a successful
        // read that produced items is inserted. A failed read therefore adds no content to the
        // edited document, and the next format is tried.
        TRVRootData part(Style());
        part.SetOptions(RVData().GetOptions());
        part.SetRVFOptions(RVData().GetRVFOptions());
        // The control's RTF options, but pasted text keeps its look: styles the sheet lacks are added
        // (lists come only with them), never taken from the closest style there.
        TRVRTFReaderProperties& rtf = *part.GetRTFReadProperties();
        // The options are copied into the temporary document before two of them are changed, so
        // the control's own RTF settings stay as the program set them.
        rtf.Assign(*RVData().GetRTFReadProperties());
        if (rtf.TextStyleMode() == TRVReaderStyleMode::rvrsUseClosest)
            rtf.SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
        if (rtf.ParaStyleMode() == TRVReaderStyleMode::rvrsUseClosest)
            rtf.SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
        if (part.LoadRTFFromStream(stream) == TRVRTFErrorCode::rtf_ec_OK && part.ItemCount() > 0)
            return FEditor->Active().InsertDocument(part);
    }
    if (mime.hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime.imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "BMP")) {
            // The image is passed on through memory as BMP data. The pointer is declared as
            // TGraphic because InsertPicture takes a reference to a unique_ptr of that type, to
            // which a unique_ptr to TBitmap would not bind.
            std::unique_ptr<TGraphic> picture = std::make_unique<TBitmap>();
            picture->LoadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
            return FEditor->Active().InsertPicture("", picture, TRVVAlign::rvvaBaseline);
        }
    }
    // Plain text comes last because it carries no formatting; it is used only when no richer
    // format led to a result.
    if (mime.hasText()) return FEditor->Active().InsertText(FromQString(mime.text()));
    return false;
}

} // namespace brimlow
