/*
 * Runs a scrollable Qt view of a rich-text document: it lays the text out, paints it, turns mouse
 * and keyboard input into selections and jumps, and puts the selection on the clipboard. Setters
 * and loaders mark the layout dirty, and the next paint, mouse event or position query brings it
 * up to date through EnsureFormatted. A mere change of width lays out what shows first and leaves
 * the rest to a timer that works between events. Widget coordinates become document coordinates by
 * adding the scroll bars' values. FSelection belongs to the main document and FCellSelection to
 * the table cell at FCellPath, and the cell's selection takes precedence while that path is not
 * empty.
 */
#include "richtext/controls/qt/RaveDove.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "platform/core/Endian.h"
#include "platform/gui/QtString.h"
#include "richtext/controls/qt/RVCursors.h"
#include "richtext/controls/qt/RVQtAnimator.h"
#include "richtext/controls/qt/RVQtCanvas.h"
#include "richtext/formats/RVRTFTypes.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

// Qt on Windows maps a type of this form to the registered clipboard format named in its value, so
// native programs find the data under that name.
const char* const kRVFMimeType = "application/x-qt-windows-mime;value=\"RaveDove Format\"";

// The control's document ---------------------------------------------------------------------------------

TRVControlData::TRVControlData(TCustomRaveDove& control) : FControl(control) {}
// The margins are read from the control at each call, so there is no copy here to keep in step
// with SetMargins.
double TRVControlData::GetLeftMargin() const { return FControl.LeftMargin(); }
double TRVControlData::GetRightMargin() const { return FControl.RightMargin(); }
double TRVControlData::GetTopMargin() const { return FControl.TopMargin(); }
double TRVControlData::GetBottomMargin() const { return FControl.BottomMargin(); }
TColor TRVControlData::GetColor() const { return FControl.EffectiveColor(); }
// The handler gets the control as its sender, not this document; without a handler the jump is
// dropped.
void TRVControlData::DoJump(int jumpNo) {
    if (FControl.OnJump) FControl.OnJump(&FControl, jumpNo);
}
void TRVControlData::ShowItemHint(StringView hint) { FControl.ShowHint(hint); }
void TRVControlData::Invalidate() { FControl.viewport()->update(); }
// LeaveCell walks the items along the cell's path to unassign the chosen cells, so it has to run
// before the base class empties the document.
void TRVControlData::Clear() {
    FControl.LeaveCell();
    TRVRootData::Clear();
    ClearLayout();
    FControl.viewport()->update();
}
std::unique_ptr<TGraphic> TRVControlData::RVFPictureNeeded(StringView, const TRVTag&) { return nullptr; }
TCustomImageList* TRVControlData::RVFImageListNeeded(int imageListTag) {
    return FControl.OnRVFImageListNeeded ? FControl.OnRVFImageListNeeded(&FControl, imageListTag) : nullptr;
}
void TRVControlData::DoBeep() { QApplication::beep(); }
// A void pointer carries no type, so the receiver has to cast it back to exactly QWidget*, the
// type it has here.
void* TRVControlData::GetParentControl() const { return static_cast<QWidget*>(FControl.viewport()); }

namespace {

// One writer serves the whole process. As a local static it is built at the first call, so it can
// be set even while other files' globals are still being initialized.
TRVRTFClipboardWriter& RTFClipboardWriter() {
    static TRVRTFClipboardWriter writer;
    return writer;
}

} // namespace

// Affects the copies of every control from now on; an empty writer brings back the document's own
// RTF writer in CopyDef.
void SetRTFClipboardWriter(TRVRTFClipboardWriter writer) { RTFClipboardWriter() = std::move(writer); }

// Off Windows, "a\r\nb" comes out as "a\nb"; a lone carriage return is kept as it is.
QString ClipboardText(StringView text) {
    QString result = ToQString(text);
#ifndef Q_OS_WIN
    // Other programs here expect line feeds alone.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return result;
}

// The control --------------------------------------------------------------------------------------------

TCustomRaveDove::TCustomRaveDove(QWidget* parent) : QAbstractScrollArea(parent) {
    // The document comes first because the formatter is built on it, and it gets the animator
    // factory as a plain pointer while this control keeps the ownership.
    FData = std::make_unique<TRVControlData>(*this);
    FAnimators = std::make_unique<TRVQtAnimatorFactory>(*viewport());
    FData->SetAnimatorFactory(FAnimators.get());
    FFormatter = std::make_unique<TRVFormatter>(*FData, TRVQtTextMeasurer::Shared());
    // Selection saves (copying) cover the control's selection.
    FData->OnGetSelectionBounds = [this](int& startItemNo, int& startOffs, int& endItemNo, int& endOffs) {
        // Answers for the main document alone; ChooseCell gives a chosen cell a handler of its own
        // that reports FCellSelection.
        return FSelection.Bounds(startItemNo, startOffs, endItemNo, endOffs);
    };
    // Without tracking, Qt sends move events only while a button is held, and links would not
    // react to the pointer passing over them.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before a paint, so the painting has to cover the whole
    // clip, background included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(20);
    // A zero interval fires once the pending events are handled, so settling gives way to input.
    // The timer is a child of the control and is deleted with it.
    FSettleTimer = new QTimer(this);
    FSettleTimer->setInterval(0);
    connect(FSettleTimer, &QTimer::timeout, this, [this] { SettleKeepingView(false); });
}

TCustomRaveDove::~TCustomRaveDove() {
    // The document holds the factory by plain pointer; taking it away here means the order in
    // which the members are destroyed does not matter to it.
    FData->SetAnimatorFactory(nullptr);
    // Each print object forgets this source (it detaches itself, so work on a copy).
    const std::vector<TRVPrint*> prints = FPrints;
    for (TRVPrint* print : prints) print->AssignSource(nullptr);
}

// A second attach of the same object is ignored, so each print object is told of a change once.
// The list does not own its objects.
void TCustomRaveDove::AttachPrint(TRVPrint* print) {
    if (std::find(FPrints.begin(), FPrints.end(), print) == FPrints.end()) FPrints.push_back(print);
}

void TCustomRaveDove::DetachPrint(TRVPrint* print) { std::erase(FPrints, print); }

// Does not mark the layout dirty: callers that replace content call LayoutChanged as well, while
// AddTextNL relies on EnsureFormatted noticing that the formatter does not cover the new items.
void TCustomRaveDove::ContentChanged() {
    // Pages found before no longer match the text.
    FData->ClearSoftPageBreaks();
    for (TRVPrint* print : FPrints) print->SourceChanged();
}

void TCustomRaveDove::SetStyle(TRVStyle* style) {
    FData->SetRVStyle(style);
    LayoutChanged();
}

// The factory is switched before the pictures are visited, since UpdateAnimators lets each picture
// act on the factory the document has at that moment.
void TCustomRaveDove::SetAllowAnimation(bool value) {
    if (FAllowAnimation == value) return;
    FAllowAnimation = value;
    FData->SetAnimatorFactory(value ? FAnimators.get() : nullptr);
    UpdateAnimators();
    viewport()->update();
}

namespace {

// Visits pictures in the main text and, by recursion, in table cells. The root is depth 0, so
// cells nested up to kRVMaxCellDepth levels are reached and deeper ones are skipped, which bounds
// the recursion.
void UpdateAnimatorsOf(TCustomRVData& doc, int depth) {
    if (depth > kRVMaxCellDepth) return;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        TCustomRVItemInfo* item = doc.GetItem(i);
        if (auto* picture = dynamic_cast<TRVGraphicItemInfo*>(item)) picture->UpdateAnimator(&doc);
        else if (auto* table = dynamic_cast<TRVTableItemInfo*>(item))
            for (int r = 0; r < table->RowCount(); ++r)
                for (int c = 0; c < table->ColCount(); ++c)
                    if (TRVTableCellData* cell = table->GetCells(r, c)) UpdateAnimatorsOf(*cell, depth + 1);
    }
}

} // namespace

void TCustomRaveDove::UpdateAnimators() { UpdateAnimatorsOf(*FData, 0); }

void TCustomRaveDove::SetColor(TColor value) {
    FColor = value;
    viewport()->update();
}

// The control's own color wins, then the style's, then the system window color. Painting and RVF
// saving use this result, while the HTML and RTF savers are given FColor itself, which may be
// clNone.
TColor TCustomRaveDove::EffectiveColor() const {
    if (FColor != clNone) return FColor;
    return Style() ? Style()->Color() : clWindow;
}

void TCustomRaveDove::SetMargins(int left, int top, int right, int bottom) {
    FMargins[0] = left;
    FMargins[1] = top;
    FMargins[2] = right;
    FMargins[3] = bottom;
    LayoutChanged();
}

// Does no layout itself, so several changes in a row cost one layout. The requested repaint
// reaches EnsureFormatted, which does the work.
void TCustomRaveDove::LayoutChanged() {
    FLayoutDirty = true;
    viewport()->update();
}

void TCustomRaveDove::Clear() {
    FData->Clear();
    FData->ClearLayout();
    FSelection = {};
    // Jump numbers belong to the removed items. Were they kept, a new link with the same number
    // would look unchanged to SetHover and would get neither its cursor nor its hover repaint.
    FHoverJump = -1;
    FCursorJump = kNoCursorJump;
    LayoutChanged();
    ContentChanged();
}

// Splits at CR, LF or CR LF and adds one paragraph per line. The loop runs one step past the end
// to add the last line: for "a\r\nb" it adds "a" at index 1, skips the LF, and adds "b" at index
// 4, the text's size. Empty text therefore adds one empty line, and so does a break at the very
// end.
void TCustomRaveDove::AddTextNL(StringView text, int styleNo, int firstParaNo, int otherParaNo) {
    size_t start = 0;
    bool first = true;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
        FData->AddNL(text.substr(start, i - start), styleNo, first ? firstParaNo : otherParaNo);
        first = false;
        if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    ContentChanged();
}

// The cell, the selection and the jump numbers refer to the old items, so they are dropped before
// loading. The color read from the stream is not applied to the control.
bool TCustomRaveDove::LoadRVFFromStream(TStream& stream) {
    LeaveCell();
    FSelection = {};
    FHoverJump = -1;
    FCursorJump = kNoCursorJump;
    TColor color = clNone;
    const bool ok = FData->LoadRVFFromStream(stream, color, nullptr, nullptr);
    // Runs whether or not loading succeeded, because a stream that fails midway may already have
    // changed the items the old layout describes.
    FData->ClearLayout();
    UpdateAnimators();
    LayoutChanged();
    ContentChanged();
    return ok;
}

bool TCustomRaveDove::LoadRTFFromStream(TStream& stream) {
    // Any code other than rtf_ec_OK is reported as failure, yet the layout is renewed in both
    // cases.
    const bool ok = FData->LoadRTFFromStream(stream) == TRVRTFErrorCode::rtf_ec_OK;
    FData->ClearLayout();
    UpdateAnimators();
    LayoutChanged();
    ContentChanged();
    return ok;
}

// New items go after the existing ones, so the item numbers in the selection still hold and it is
// kept, unlike in LoadRVFFromStream.
bool TCustomRaveDove::AppendRVFFromStream(TStream& stream, int paraNo) {
    TColor color = clNone;
    const bool ok = FData->AppendRVFFromStream(stream, paraNo, color, nullptr);
    UpdateAnimators();
    LayoutChanged();
    ContentChanged();
    return ok;
}

// Fills part with copies of the selected items, those of the chosen cell if there is one. With an
// empty selection part stays without items, which CopyDef takes as nothing to write.
void TCustomRaveDove::CopySelectedPart(TRVRootData& part) {
    part.SetOptions(FData->GetOptions());
    part.SetRVFOptions(FData->GetRVFOptions());
    TCustomRVFormattedData* cell = SelectedCell();
    const TCustomRVData& doc = cell ? static_cast<const TCustomRVData&>(*cell) : *FData;
    const TRVSelection& sel = cell ? FCellSelection : FSelection;
    if (sel.Empty()) return;
    TRVPosition a, b;
    // The caret may stand before the anchor after a backward drag; Ordered puts the two ends in
    // document order for the loop.
    sel.Ordered(a, b);
    for (int i = a.ItemNo; i <= b.ItemNo; ++i) {
        int from = 0, to = 0;
        // An item at the edge may have nothing selected and is passed over, so the first item
        // copied is not necessarily the one at a.ItemNo.
        if (!RVSelectedPart(doc, sel, i, from, to)) continue;
        const TCustomRVItemInfo* source = doc.GetItem(i);
        std::unique_ptr<TCustomRVItemInfo> copy = DuplicateItem(*source, &part, false);
        TRVRawByteString text = source->ItemText;
        if (source->IsText()) {
            const size_t unit = source->IsUnicode() ? 2 : 1;
            // Offsets count characters from 1 with the end excluded, while ItemText is a string of
            // bytes. In the Unicode text "Hello", from 2 to 4 gives byte offset 2 and length 4,
            // which is "el".
            text = text.substr(static_cast<size_t>(from - 1) * unit, static_cast<size_t>(to - from) * unit);
        }
        // A selection that begins in mid-paragraph starts with an item that continues the previous
        // one; in part it has no previous item, so it has to open a paragraph.
        if (part.ItemCount() == 0) copy->SetSameAsPrev(false);
        part.AddItemAsIsR(std::move(text), std::move(copy));
    }
}

bool TCustomRaveDove::SaveRVFToStream(TStream& stream, bool selectionOnly) {
    // With selectionOnly the range comes from the OnGetSelectionBounds handlers, the main
    // document's or the chosen cell's.
    return FData->SaveRVFToStream(stream, selectionOnly, EffectiveColor(), nullptr, nullptr);
}

bool TCustomRaveDove::SaveText(StringView fileName, int lineWidth, bool unicode) {
    return FData->SaveText(fileName, lineWidth, unicode);
}

bool TCustomRaveDove::SaveHTMLEx(StringView fileName, StringView title, StringView imagesPrefix, StringView extraStyles,
                                 StringView externalCSS, StringView cpPrefix, TRVSaveOptions options) {
    // These two are passed by name because the writer updates them as it goes; each call starts
    // them afresh and drops the results.
    TColor currentFileColor = clNone;
    int imgSaveNo = 0;
    return FData->SaveHTMLEx(fileName, title, imagesPrefix, extraStyles, externalCSS, cpPrefix, options, FColor,
                             currentFileColor, imgSaveNo, LeftMargin(), TopMargin(), RightMargin(), BottomMargin(),
                             nullptr);
}

bool TCustomRaveDove::SaveRTF(StringView fileName, bool selectionOnly) {
    return FData->SaveRTF(fileName, selectionOnly, FColor, nullptr);
}

namespace {

// How long one slice of settling a new width may run between events.
constexpr double kSettleSliceMs = 4;

} // namespace

// Call this before asking the formatter for a position. It has three outcomes: nothing to do, a
// reflow when just the width differs, or a full layout when content, style or word wrap changed. A
// collapsed viewport counts as one pixel wide.
void TCustomRaveDove::EnsureFormatted() {
    const double width = std::max(1, viewport()->width());
    const bool atMinWidth = !FData->GetWordWrap();
    // Content added through the document's own adders since the last layout is laid out with the rest.
    if (!FLayoutDirty && FFormatter->IsFormatted() && FFormatter->CoversDocument() &&
        FFormatter->AtMinWidth == atMinWidth) {
        if (FFormatter->RequestedWidth() != width) ReflowToWidth();
        return;
    }
    // The option is handed to the formatter on this path alone, so a change of it needs
    // LayoutChanged or Format to reach the layout.
    FFormatter->ShowSpecialCharacters = Options().Contains(TRVOption::rvoShowSpecialCharacters);
    // Without word wrap the document is laid out at its minimal width when the window is narrower: the
    // horizontal scroll bar then reaches its widest line.
    FFormatter->AtMinWidth = atMinWidth;
    FFormatter->Format(width);
    // Cleared before the calls below, so that a DocumentLaidOut or a resize that comes back to
    // EnsureFormatted does not start another full layout.
    FLayoutDirty = false;
    // The full layout replaces an unfinished reflow, so its remaining slices are not needed.
    FSettleTimer->stop();
    DocumentLaidOut();
    // A scroll bar that appears here narrows the viewport, and resizeEvent then reflows to the new
    // width; it does so only because FLayoutDirty is already false.
    UpdateScrollBars();
}

// Notes an anchor in the view before the reflow, lays out the visible part at the new width, then
// scrolls so that the anchor keeps its distance from the view's top. The remaining paragraphs are
// left to FSettleTimer.
void TCustomRaveDove::ReflowToWidth() {
    const double width = std::max(1, viewport()->width());
    const double viewTop = DocY(0), viewHeight = std::max(1, viewport()->height());
    // The caret where it shows (and the control keeps it in view), its distance from the view's top;
    // else the item at the top of the view, and how far into its line the view begins (above it: the
    // top margin or the space before its paragraph).
    TRVPosition caret;
    double caretOffset = 0;
    if (KeepsCaretInView() && FSelection.Caret.ItemNo >= 0 && FSelection.Caret.ItemNo < FData->ItemCount()) {
        const TRectF r = RVCaretRect(*FFormatter, FSelection.Caret);
        // The caret is the anchor only if its full height is in view; anchoring to one scrolled
        // away would make the view jump to it on a resize.
        if (r.Bottom > r.Top && r.Top >= viewTop && r.Bottom <= viewTop + viewHeight) {
            caret = FSelection.Caret;
            caretOffset = r.Top - viewTop;
        }
    }
    const TRVHitResult top = caret.ItemNo >= 0 ? TRVHitResult{} : RVHitTest(*FFormatter, FData->GetLeftMargin(), viewTop);
    double into = 0;
    // Negative when the view begins above the line: with the view at 500 and the line at 505 this
    // is -5, and the same gap is kept after the reflow.
    if (top.Position.ItemNo >= 0) into = viewTop - RVCaretRect(*FFormatter, top.Position).Top;
    FFormatter->Reflow(width, viewTop, viewHeight);
    double newTop = viewTop;
    if (caret.ItemNo >= 0) {
        // Laying out what comes into view may move the caret again (paragraphs above it wrap anew): its
        // place is taken again until it stays (each round lays out at least one paragraph).
        for (int round = 0; round < 8; ++round) {
            const TRectF r = RVCaretRect(*FFormatter, caret);
            if (r.Bottom <= r.Top) break;
            // A caret 40 pixels below the view's top that moves to 640 puts the new top at 600;
            // near the document's start the top stops at 0.
            newTop = std::max(0.0, r.Top - caretOffset);
            // If the caret's line became taller, its bottom may fall below the view; the view then
            // moves down just enough to show it.
            if (r.Bottom > newTop + viewHeight) newTop = r.Bottom - viewHeight;
            // False means the area was laid out already, so the caret's place is final and the
            // loop can end.
            if (!FFormatter->LayOutArea(newTop, newTop + viewHeight)) break;
        }
    } else if (top.Position.ItemNo >= 0) {
        const TRectF line = RVCaretRect(*FFormatter, top.Position);
        // Keeps the depth into the line, but at least one pixel of the line in view. With into 10
        // and the line now at 620, the top becomes 630; if the line is now just 8 high, 10 is cut
        // to 7 and the top becomes 627.
        if (line.Bottom > line.Top) newTop = line.Top + std::min(into, std::max(0.0, line.Bottom - line.Top - 1));
        FFormatter->LayOutArea(newTop, newTop + viewHeight);
    }
    UpdateScrollBars();
    // Comes after UpdateScrollBars because a scroll bar clamps its value to the range it has at
    // that moment.
    SetViewTopForLayout(std::max(0.0, newTop));
    if (FFormatter->Settling()) FSettleTimer->start();
    DocumentLaidOut();
    viewport()->update();
}

void TCustomRaveDove::SetViewTopForLayout(double top) {
    FScrollForLayout = true;
    // setValue calls scrollContentsBy before it returns, which is why the flag around it is
    // enough. The bar holds whole pixels, so the top is rounded.
    verticalScrollBar()->setValue(static_cast<int>(std::lround(top)));
    FScrollForLayout = false;
    // Moving the pixels by whole rows would leave the part of a row that the layout moved, and what a
    // shorter document cut off: the view is painted again whole.
    viewport()->update();
}

// Does one timed slice of the pending layout, or the whole of it when all is true, and moves the
// scroll position so that the text in view stays where it is.
void TCustomRaveDove::SettleKeepingView(bool all) {
    if (!FFormatter->Settling()) {
        FSettleTimer->stop();
        return;
    }
    // The paragraph at the top of the view keeps its place in the view while those above it change.
    const double viewTop = DocY(0);
    const int anchor = FData->FindParagraphAtY(viewTop);
    const double anchorTop = anchor >= 0 ? FData->Paragraphs[static_cast<size_t>(anchor)].Top : 0;
    const double height = FData->DocumentHeight;
    if (all) {
        FFormatter->Settle();
    } else {
        FFormatter->SettleSome(kSettleSliceMs);
    }
    if (!FFormatter->Settling()) FSettleTimer->stop();
    DocumentLaidOut();
    // The new range has to be in place before the view moves, or a position past the old end would
    // be cut off.
    if (FData->DocumentHeight != height) UpdateScrollBars();
    // The index was taken before the layout calls above, so it is checked against the paragraphs
    // there are now.
    if (anchor < 0 || static_cast<size_t>(anchor) >= FData->Paragraphs.size()) return;
    // If the paragraph went from 1000 to 1040 while the view stood at 1010, moved is 40 and the
    // view goes to 1050, still 10 pixels into it.
    const double moved = FData->Paragraphs[static_cast<size_t>(anchor)].Top - anchorTop;
    // The paragraphs above the view grew or shrank: the view's top follows the paragraph it showed.
    if (moved != 0) SetViewTopForLayout(viewTop + moved);
}

// After this the whole document has its final positions, which anything that depends on its total
// height or on a place outside the view needs.
void TCustomRaveDove::Settle() {
    EnsureFormatted();
    SettleKeepingView(true);
}

void TCustomRaveDove::Format() {
    FLayoutDirty = true;
    // A hidden control may not have its real size yet, so its layout waits for a paint or a query.
    if (isVisible()) EnsureFormatted();
    viewport()->update();
}

int TCustomRaveDove::DocumentHeight() {
    Settle();
    return static_cast<int>(std::ceil(FData->DocumentHeight));
}

void TCustomRaveDove::UpdateScrollBars() {
    const int h = static_cast<int>(std::ceil(FData->DocumentHeight));
    // The document shows past the window only by what shows past the width the layout was asked for:
    // wrapped text never does (paragraphs still laid out for an earlier width do not count), a document
    // without word wrap by what its widest line needs.
    const double overflow = std::max(0.0, FData->DocumentWidth - std::max(1.0, FFormatter->RequestedWidth()));
    // With a document 900 wide laid out for 600 in a viewport of 600, overflow is 300, w is 900,
    // and the horizontal bar runs from 0 to 300.
    const int w = static_cast<int>(std::ceil(viewport()->width() + overflow));
    // A shorter document may pull the view up: the layout moved, not the user's view, so nothing on the
    // screen is moved along; it is painted again instead.
    const int x = horizontalScrollBar()->value(), y = verticalScrollBar()->value();
    FScrollForLayout = true;
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    FScrollForLayout = false;
    if (horizontalScrollBar()->value() != x || verticalScrollBar()->value() != y) viewport()->update();
}

// Settles first: with an unfinished layout y could be clamped to a range that is too short, or the
// text at y could still move.
void TCustomRaveDove::ScrollTo(int y) {
    Settle();
    verticalScrollBar()->setValue(y);
}

// The document given back may be a table cell, and itemNo counts within that document, not within
// the main one.
bool TCustomRaveDove::GetJumpPointLocation(int id, TCustomRVData*& rvData, int& itemNo) {
    EnsureFormatted();
    TCustomRVFormattedData* doc = nullptr;
    const bool found = RVFindJumpInTree(*FData, id, doc, itemNo);
    rvData = doc;
    return found;
}

double TCustomRaveDove::DocX(double x) const { return x + horizontalScrollBar()->value(); }
double TCustomRaveDove::DocY(double y) const { return y + verticalScrollBar()->value(); }

void TCustomRaveDove::paintEvent(QPaintEvent* event) {
    EnsureFormatted();
    if (FFormatter->Settling()) {
        // All that shows is laid out before any of it is painted: a part laid out now moves what lies
        // below it, which a partial paint would leave where it was.
        if (FFormatter->LayOutArea(DocY(0), DocY(viewport()->height()))) {
            UpdateScrollBars();
            if (event->rect() != viewport()->rect()) {
                // The partial paint is given up for a full one. When that comes, the area is laid
                // out, LayOutArea reports no change, and painting goes ahead.
                viewport()->update();
                return;
            }
        }
    }
    QPainter painter(viewport());
    TRVQtCanvas canvas(painter, TRVQtTextMeasurer::Shared(), TRVPictureCache::Shared());
    TRVPaintRequest r;
    const QRect area = event->rect();
    r.OriginX = horizontalScrollBar()->value();
    r.OriginY = verticalScrollBar()->value();
    // QRect's right and bottom are the last pixels inside it, hence the added ones: a rectangle at
    // 10 with width 5 has right() 14, and the clip ends at 15.
    r.Clip = TRectF{area.left() + r.OriginX, area.top() + r.OriginY, area.right() + 1 + r.OriginX,
                    area.bottom() + 1 + r.OriginY};
    r.Background = EffectiveColor();
    r.Focused = hasFocus();
    r.Disabled = !isEnabled();
    r.HoverJumpId = FHoverJump;
    r.Selection = FSelection;
    // Offsets mean something only within their own document, so a cell's selection is passed
    // together with the cell it belongs to.
    if (TCustomRVFormattedData* cell = SelectedCell()) {
        r.Selection = FCellSelection;
        r.SelectionDocument = cell;
    }
    r.ShowSpecialCharacters = Options().Contains(TRVOption::rvoShowSpecialCharacters);
    r.ShowPageBreaks = Options().Contains(TRVOption::rvoShowPageBreaks);
    r.ShowCheckpoints = Options().Contains(TRVOption::rvoShowCheckpoints);
    // Called last so that it can override what was filled in above.
    AdjustPaintRequest(r);
    RVPaintDocument(*FFormatter, canvas, r);
}

void TCustomRaveDove::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width is laid out at once where it shows, the rest in slices.
    if (!FLayoutDirty && FFormatter->IsFormatted() && FFormatter->RequestedWidth() != std::max(1, viewport()->width())) {
        ReflowToWidth();
        return;
    }
    if (FFormatter->IsFormatted()) UpdateScrollBars();
}

// Buttons other than right and middle are reported as left, so code that acts on the left button
// tests event->button() itself.
TMouseButton TCustomRaveDove::ButtonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton) return TMouseButton::mbRight;
    if (b == Qt::MiddleButton) return TMouseButton::mbMiddle;
    return TMouseButton::mbLeft;
}

// The button flags come from the buttons held after the event: a press includes its own button, a
// release no longer does.
TShiftState TCustomRaveDove::ShiftOf(const QMouseEvent* e, bool dbl) {
    TShiftState s;
    if (e->modifiers() & Qt::ShiftModifier) s.Include(TShiftStateFlag::ssShift);
    if (e->modifiers() & Qt::ControlModifier) s.Include(TShiftStateFlag::ssCtrl);
    if (e->modifiers() & Qt::AltModifier) s.Include(TShiftStateFlag::ssAlt);
    if (e->buttons() & Qt::LeftButton) s.Include(TShiftStateFlag::ssLeft);
    if (e->buttons() & Qt::RightButton) s.Include(TShiftStateFlag::ssRight);
    if (e->buttons() & Qt::MiddleButton) s.Include(TShiftStateFlag::ssMiddle);
    if (dbl) s.Include(TShiftStateFlag::ssDouble);
    return s;
}

// Gives the item number in the main document, so a point in a cell yields its table; -1 above or
// below the text.
int TCustomRaveDove::RootItemAt(double docX, double docY) {
    EnsureFormatted();
    if (docY < 0 || docY >= FData->DocumentHeight) return -1;
    return RVHitTest(*FFormatter, docX, docY).Position.ItemNo;
}

// The cursor and the hover number are tracked apart, so the cursor can be chosen anew while the
// hover is unchanged. The event fires on a change of link only, with -1 when the pointer leaves
// one.
void TCustomRaveDove::SetHover(int id) {
    // Over a link the cursor its item names (a text link: its text style's JumpCursor).
    if (id != FCursorJump) {
        FCursorJump = id;
        viewport()->setCursor(id >= 0 ? RVQtCursor(RVJumpCursor(*FData, id)) : QCursor(Qt::IBeamCursor));
    }
    if (id == FHoverJump) return;
    FHoverJump = id;
    viewport()->update();
    if (OnRVMouseMove) OnRVMouseMove(this, id);
}

// The item under the pointer gets the press first, then the selection changes, then OnRVMouseDown
// fires, so the handler sees the new selection.
void TCustomRaveDove::mousePressEvent(QMouseEvent* event) {
    EnsureFormatted();
    const QPointF p = event->position();
    const double x = DocX(p.x()), y = DocY(p.y());
    const TRVHitResult hit = RVHitTest(*FFormatter, x, y);
    // Items in cells get the mouse too (in the cell's coordinates).
    const TRVInnermostHit inner = RVInnermostDocumentAt(*FFormatter, x, y, kRVMaxCellDepth);
    const TRVHitResult innerHit = RVHitTest(*inner.Formatter, inner.X, inner.Y);
    if (innerHit.Inside)
        inner.Document->GetItem(innerHit.Position.ItemNo)->MouseDown(ButtonOf(event->button()), ShiftOf(event), inner.X,
                                                                      inner.Y, innerHit.Position.ItemNo, *inner.Document);
    if (event->button() == Qt::LeftButton) {
        // Remembered so that the release follows the link only if it ends on the one where the
        // press began.
        FPressJump = RVJumpAt(*inner.Formatter, inner.X, inner.Y);
        FDragged = false;
        // A press counts as the third click if it comes within the double-click interval and
        // closer than 5 pixels, counted as horizontal plus vertical distance: 2 across and 2 down
        // passes, 2 and 3 does not.
        const bool triple = FLastDoubleClick.isValid() &&
                            FLastDoubleClick.elapsed() < QApplication::doubleClickInterval() &&
                            (event->position().toPoint() - FLastDoubleClickPos).manhattanLength() < 5;
        const bool inCell = SelectsInCells() && !inner.Path.empty() && innerHit.Position.ItemNo >= 0;
        if (!inCell) LeaveCell();
        if (inCell) {
            // In a cell (of a nested table too): the caret, the selection's growth with Shift and the
            // paragraph of a triple click are the cell's.
            TCustomRVFormattedData& cell = *inner.Document;
            TRVSelection sel{innerHit.Position, innerHit.Position};
            if (triple && Options().Contains(TRVOption::rvoAllowSelection)) {
                int first = innerHit.Position.ItemNo, last = first;
                cell.ExpandToPara(first, last, first, last);
                sel = TRVSelection{{first, cell.GetOffsBeforeItem(first)}, {last, cell.GetOffsAfterItem(last)}};
                // Without this a fourth quick click would select the paragraph again instead of
                // placing the caret.
                FLastDoubleClick.invalidate();
            } else if (event->modifiers() & Qt::ShiftModifier && inner.Path == FCellPath &&
                       FCellSelection.Anchor.ItemNo >= 0) {
                // Shift extends the selection only within the same cell; in another cell the old
                // anchor's offsets would mean nothing, so a new selection starts.
                sel.Anchor = FCellSelection.Anchor;
            }
            ChooseCell(inner.Path, cell, sel);
            // After a triple click dragging stays off, so a slight move before the release does
            // not shrink the selected paragraph.
            FSelecting = Options().Contains(TRVOption::rvoAllowSelection) && !triple;
        } else if (triple && hit.Position.ItemNo >= 0 && Options().Contains(TRVOption::rvoAllowSelection)) {
            int first = hit.Position.ItemNo, last = hit.Position.ItemNo;
            FData->ExpandToPara(first, last, first, last);
            SetSelectionBounds({first, FData->GetOffsBeforeItem(first)}, {last, FData->GetOffsAfterItem(last)});
            FLastDoubleClick.invalidate();
        } else if (hit.Position.ItemNo >= 0) {
            if (event->modifiers() & Qt::ShiftModifier && FSelection.Anchor.ItemNo >= 0) {
                FSelection.Caret = hit.Position;
            } else {
                FSelection.Anchor = FSelection.Caret = hit.Position;
            }
            FSelecting = Options().Contains(TRVOption::rvoAllowSelection);
            viewport()->update();
        }
    }
    if (OnRVMouseDown)
        OnRVMouseDown(this, ButtonOf(event->button()), ShiftOf(event), RootItemAt(x, y), static_cast<int>(p.x()),
                      static_cast<int>(p.y()));
}

void TCustomRaveDove::mouseMoveEvent(QMouseEvent* event) {
    EnsureFormatted();
    const QPointF p = event->position();
    const double x = DocX(p.x()), y = DocY(p.y());
    if (FSelecting && (event->buttons() & Qt::LeftButton)) {
        // A selection begun in a cell stays in it: the point is taken to its nearest position there.
        TRVFormatter* f = FFormatter.get();
        double ox = 0, oy = 0;
        TRVSelection& sel = FCellPath.empty() ? FSelection : FCellSelection;
        // On success f is the cell's formatter and ox, oy its origin in the document, which turns
        // the point into the cell's own coordinates. If the path no longer leads to a cell, the
        // move leaves the selection as it is.
        if (FCellPath.empty() || RVCellPathOrigin(*FFormatter, FCellPath, f, ox, oy)) {
            const TRVHitResult hit = RVHitTest(*f, x - ox, y - oy);
            // A drag begins only when the position changes, so a small tremble of the mouse within
            // one character still counts as a click on a link.
            if (hit.Position.ItemNo >= 0 && !(hit.Position == sel.Caret)) {
                sel.Caret = hit.Position;
                FDragged = true;
                viewport()->update();
            }
        }
    }
    // The innermost document under the point: a table's cell (nested tables too) answers for its text;
    // jumps are numbered over the whole tree, so a link in a cell hovers like one in the main text.
    const TRVInnermostHit inner = RVInnermostDocumentAt(*FFormatter, x, y, kRVMaxCellDepth);
    SetHover(RVJumpAt(*inner.Formatter, inner.X, inner.Y));
    const TRVHitResult hit = RVHitTest(*inner.Formatter, inner.X, inner.Y);
    if (hit.Inside) {
        inner.Document->GetItem(hit.Position.ItemNo)->MouseMove(ShiftOf(event), inner.X, inner.Y, hit.Position.ItemNo,
                                                                *inner.Document);
    } else if (Options().Contains(TRVOption::rvoShowItemHints)) {
        // With no item under the pointer, an empty hint takes down the one shown before.
        ShowHint({});
    }
}

void TCustomRaveDove::mouseReleaseEvent(QMouseEvent* event) {
    EnsureFormatted();
    const QPointF p = event->position();
    const double x = DocX(p.x()), y = DocY(p.y());
    const TRVInnermostHit inner = RVInnermostDocumentAt(*FFormatter, x, y, kRVMaxCellDepth);
    const TRVHitResult hit = RVHitTest(*inner.Formatter, inner.X, inner.Y);
    if (hit.Inside)
        inner.Document->GetItem(hit.Position.ItemNo)->MouseUp(ButtonOf(event->button()), ShiftOf(event), inner.X,
                                                              inner.Y, hit.Position.ItemNo, *inner.Document);
    if (event->button() == Qt::LeftButton) {
        FSelecting = false;
        const int jump = RVJumpAt(*inner.Formatter, inner.X, inner.Y);
        // A link is followed when nothing was dragged, press and release hit the same link, and
        // ClickJumps accepts the modifier keys held.
        if (!FDragged && jump >= 0 && jump == FPressJump && ClickJumps(event->modifiers())) {
            TCustomRVFormattedData* doc = nullptr;
            int itemNo = -1;
            if (RVFindJumpInTree(*FData, jump, doc, itemNo)) doc->GetItem(itemNo)->Execute(*doc);
        }
        FPressJump = -1;
        // Requires a drag, so a plain click does not replace the selection clipboard, which is
        // used only on platforms that have one, such as X11.
        if (Options().Contains(TRVOption::rvoAutoCopyText) && SelectionExists() && FDragged) {
            if (QClipboard* cb = QApplication::clipboard(); cb && cb->supportsSelection())
                cb->setText(ClipboardText(GetSelText()), QClipboard::Selection);
        }
    }
    if (OnRVMouseUp)
        OnRVMouseUp(this, ButtonOf(event->button()), ShiftOf(event), RootItemAt(x, y), static_cast<int>(p.x()),
                    static_cast<int>(p.y()));
}

// Gives the start of the word, or its end when forward is set. In "one two" at offset 6, k starts
// at 5; backward it stops at 4 and gives 5, forward it reaches 7 and gives 8, so 5 to 8 is "two".
// The search stays within one item. A non-text item has just the offsets 0 before it and 1 after
// it.
TRVPosition TCustomRaveDove::WordStart(const TCustomRVData& doc, TRVPosition pos, bool forward) {
    const TCustomRVItemInfo* item = doc.GetItem(pos.ItemNo);
    if (!item->IsText()) return TRVPosition{pos.ItemNo, forward ? 1 : 0};
    const String text = doc.GetItemTextW(pos.ItemNo);
    int k = pos.Offs - 1; // characters before the position
    if (forward) {
        while (k < static_cast<int>(text.size()) && !doc.IsDelimiterW(text[static_cast<size_t>(k)])) ++k;
    } else {
        while (k > 0 && !doc.IsDelimiterW(text[static_cast<size_t>(k - 1)])) --k;
    }
    return TRVPosition{pos.ItemNo, k + 1};
}

// Qt sends this in place of the second press, so FPressJump is still -1 from the first release and
// the second release follows no link.
void TCustomRaveDove::mouseDoubleClickEvent(QMouseEvent* event) {
    EnsureFormatted();
    const QPointF p = event->position();
    const double x = DocX(p.x()), y = DocY(p.y());
    // Starts the clock and notes the place that mousePressEvent checks to recognize a triple
    // click.
    FLastDoubleClick.start();
    FLastDoubleClickPos = p.toPoint();
    const TRVHitResult hit = RVHitTest(*FFormatter, x, y);
    const bool words = Options().Contains(TRVOption::rvoDblClickSelectsWord) &&
                       Options().Contains(TRVOption::rvoAllowSelection);
    const TRVInnermostHit inner = RVInnermostDocumentAt(*FFormatter, x, y, kRVMaxCellDepth);
    const TRVHitResult innerHit = RVHitTest(*inner.Formatter, inner.X, inner.Y);
    if (SelectsInCells() && !inner.Path.empty() && innerHit.Position.ItemNo >= 0) {
        // The word in the cell.
        if (words)
            ChooseCell(inner.Path, *inner.Document,
                       TRVSelection{WordStart(*inner.Document, innerHit.Position, false),
                                    WordStart(*inner.Document, innerHit.Position, true)});
    } else if (hit.Position.ItemNo >= 0 && words) {
        SetSelectionBounds(WordStart(*FData, hit.Position, false), WordStart(*FData, hit.Position, true));
    }
    if (OnRVMouseDown)
        OnRVMouseDown(this, ButtonOf(event->button()), ShiftOf(event, true), RootItemAt(x, y),
                      static_cast<int>(p.x()), static_cast<int>(p.y()));
}

bool TCustomRaveDove::viewportEvent(QEvent* event) {
    // The pointer left the text for a scroll bar (still inside the control) or beyond: no link is under it.
    if (event->type() == QEvent::Leave) SetHover(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

void TCustomRaveDove::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    SetHover(-1);
}

void TCustomRaveDove::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The paint request carries the focus state, so what is on the screen is out of date once
    // focus changes.
    viewport()->update();
}

void TCustomRaveDove::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TCustomRaveDove::scrollContentsBy(int dx, int dy) {
    // The user's scrolling moves what shows and paints what comes into view; a view that follows the
    // layout keeps its pixels (SetViewTopForLayout, UpdateScrollBars).
    if (!FScrollForLayout) viewport()->scroll(dx, dy);
}

// Other keys go to the base class, which scrolls with the arrow and page keys.
void TCustomRaveDove::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopyDef();
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TCustomRaveDove::ShowHint(StringView hint) {
    if (hint.empty()) {
        QToolTip::hideText();
        return;
    }
    // Shown as plain text: markup in a document's hint is displayed, never interpreted.
    QString html = ToQString(hint).toHtmlEscaped();
    // Done after the escaping, which would otherwise turn the inserted break tags into visible
    // text.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // The enclosing tag makes Qt read the string as rich text even if it has no other tag, so the
    // escaped characters appear as themselves.
    QToolTip::showText(QCursor::pos(), QStringLiteral("<qt>") + html + QStringLiteral("</qt>"), viewport());
}

// The positions are stored unchecked, and from may lie after to, since readers put them in order.
// Leaving the cell makes the main document's selection the one in effect.
void TCustomRaveDove::SetSelectionBounds(TRVPosition from, TRVPosition to) {
    LeaveCell();
    FSelection.Anchor = from;
    FSelection.Caret = to;
    viewport()->update();
}

void TCustomRaveDove::SelectAll() {
    if (ItemCount() == 0) return;
    // The offsets at the two ends depend on the kind of item, so they are asked of the document.
    SetSelectionBounds({0, FData->GetOffsBeforeItem(0)}, {ItemCount() - 1, FData->GetOffsAfterItem(ItemCount() - 1)});
}

// Default positions name no item, and the code that uses the anchor or caret tests for an item
// number of at least 0.
void TCustomRaveDove::Deselect() { SetSelectionBounds({}, {}); }

// A hit becomes the new selection, so calling again with the same text goes on from there; if
// nothing is found the selection stays as it was.
bool TCustomRaveDove::SearchText(StringView text, TRVESearchOptions options) {
    // From the selection in its cell (or in the document), through every cell a reader sees (none for a
    // control that keeps cells to itself).
    const bool inCell = SelectedCell() != nullptr;
    const TRVCellFilter noCell = [](const TRVTableItemInfo&, int, int) { return false; };
    TRVCellPath hitPath;
    TRVPosition from, to;
    if (!RVFindTextInTree(*FData, inCell ? FCellPath : TRVCellPath{}, inCell ? FCellSelection : FSelection, text,
                          options, SelectsInCells() ? TRVCellFilter{} : noCell, hitPath, from, to))
        return false;
    SetCellSelectionBounds(hitPath, from, to);
    ShowSelectedPosition(to);
    return true;
}

// An empty path means the main document. Nothing changes unless the path leads to a document,
// cells may be selected in, and both positions lie within their items.
bool TCustomRaveDove::SetCellSelectionBounds(const TRVCellPath& path, TRVPosition from, TRVPosition to) {
    TCustomRVFormattedData* doc = RVDocumentAtPath(*FData, path);
    auto fits = [doc](TRVPosition p) {
        return p.ItemNo >= 0 && p.ItemNo < doc->ItemCount() && p.Offs >= doc->GetOffsBeforeItem(p.ItemNo) &&
               p.Offs <= doc->GetOffsAfterItem(p.ItemNo);
    };
    // The test of doc has to come first, because fits reads through it.
    if (!doc || (!path.empty() && !SelectsInCells()) || !fits(from) || !fits(to)) return false;
    if (path.empty()) SetSelectionBounds(from, to);
    else ChooseCell(path, *doc, TRVSelection{from, to});
    return true;
}

// The cell is looked up by its path at each call instead of being kept as a pointer, so the answer
// is null once the path no longer leads to a cell.
TCustomRVFormattedData* TCustomRaveDove::SelectedCell() {
    return FCellPath.empty() ? nullptr : RVDocumentAtPath(*FData, FCellPath);
}

// The path must not be empty, as its first step is read below, and cell has to be the document it
// leads to. If that cell is chosen already, just its selection is replaced.
void TCustomRaveDove::ChooseCell(const TRVCellPath& path, TCustomRVFormattedData& cell, TRVSelection sel) {
    if (path != FCellPath) {
        LeaveCell();
        // Each document on the path chooses the cell of the next step (the way a table chooses a cell it
        // is asked to edit outside an editor).
        TCustomRVFormattedData* doc = FData.get();
        for (const TRVCellStep& step : path) {
            TCustomRVFormattedData* next = RVCellOfStep(*doc, step);
            doc->AssignChosenRVData(next, doc->GetItem(step.ItemNo));
            doc = next;
        }
        // Lets a save of the cell's selection find its bounds; LeaveCell removes the handler
        // again.
        cell.OnGetSelectionBounds = [this](int& startItemNo, int& startOffs, int& endItemNo, int& endOffs) {
            return FCellSelection.Bounds(startItemNo, startOffs, endItemNo, endOffs);
        };
        FCellPath = path;
    }
    FCellSelection = sel;
    // The document's own caret stands before the outermost table.
    FSelection.Anchor = FSelection.Caret = TRVPosition{path.front().ItemNo, 0};
    viewport()->update();
}

// Undoes ChooseCell and copes with a path that has partly gone: it follows the steps as far as
// they lead and clears what it finds.
void TCustomRaveDove::LeaveCell() {
    if (FCellPath.empty()) return;
    // The documents down the path that are still there (a cleared document chose nothing any more),
    // the innermost unassigned first.
    std::vector<TCustomRVFormattedData*> docs{FData.get()};
    for (const TRVCellStep& step : FCellPath) {
        TCustomRVFormattedData* next = RVCellOfStep(*docs.back(), step);
        if (!next) break;
        docs.push_back(next);
    }
    // The list holds the main document plus one entry per step, so it is one longer than the path
    // only if the cell itself was reached; otherwise its last entry is some outer document whose
    // handler must stay.
    if (docs.size() == FCellPath.size() + 1) docs.back()->OnGetSelectionBounds = nullptr;
    // For a path of two steps the list has three entries and k takes 1, then 0: the inner cell is
    // dropped by its parent, then the parent by the main document. A cell that has since been
    // replaced as the chosen one is left alone.
    for (size_t k = docs.size() - 1; k-- > 0;)
        if (docs[k]->GetChosenRVData() == docs[k + 1]) docs[k]->UnassignChosenRVData(docs[k + 1]);
    FCellPath.clear();
    FCellSelection = {};
    viewport()->update();
}

void TCustomRaveDove::ShowSelectedPosition(TRVPosition pos) {
    EnsureFormatted();
    TRVFormatter* f = FFormatter.get();
    double ox = 0, oy = 0;
    // Without a chosen cell, f stays the main formatter and the offset stays 0; with one, the
    // caret's rectangle is moved by the cell's origin into document coordinates.
    if (!FCellPath.empty() && !RVCellPathOrigin(*FFormatter, FCellPath, f, ox, oy)) return;
    TRectF r = RVCaretRect(*f, pos);
    r.Offset(ox, oy);
    ShowDocumentRect(r);
}

void TCustomRaveDove::ShowDocumentRect(const TRectF& rect) {
    if (rect.Bottom <= rect.Top) return;
    // The ranges are renewed first, since setValue would clamp to an outdated one.
    if (FFormatter->IsFormatted()) UpdateScrollBars();
    // Scrolls by the least that brings the span into view. With an extent of 400 at value 100, a
    // span from 480 to 520 ends past 500, so the bar goes to 120; a span that starts above the
    // view is put at its top.
    auto show = [](QScrollBar* bar, double low, double high, int extent) {
        const int a = static_cast<int>(low), b = static_cast<int>(std::ceil(high));
        if (a < bar->value()) {
            bar->setValue(a);
        } else if (b > bar->value() + extent) {
            bar->setValue(b - extent);
        }
    };
    show(verticalScrollBar(), rect.Top, rect.Bottom, viewport()->height());
    show(horizontalScrollBar(), rect.Left, rect.Right, viewport()->width());
}

String TCustomRaveDove::GetSelText() {
    if (TCustomRVFormattedData* cell = SelectedCell()) return RVSelectionText(*cell, FCellSelection);
    return RVSelectionText(*FData, FSelection);
}

// Offers the selection as plain text, RVF and RTF at once, and the receiving program picks a form.
// A form that cannot be written is left out, and the others are still offered.
void TCustomRaveDove::CopyDef() {
    if (!HasSelectionToCopy()) return;
    auto mime = std::make_unique<QMimeData>();
    mime->setText(ClipboardText(SelectionTextToCopy()));
    TMemoryStream rvf;
    if (SaveRVFToStream(rvf, true)) {
        QByteArray data;
        const int64_t size = rvf.Size();
        uint8_t count[4];
        // The data is preceded by its length in four bytes, low byte first, because a Windows
        // clipboard block may be larger than what was put into it. A length of 300 is stored as 2C
        // 01 00 00.
        StoreLE<uint32_t>(count, static_cast<uint32_t>(size));
        data.append(reinterpret_cast<const char*>(count), 4);
        data.append(reinterpret_cast<const char*>(rvf.Memory()), static_cast<qsizetype>(size));
        mime->setData(QString::fromLatin1(kRVFMimeType), data);
    }
    TMemoryStream rtf;
    bool written = false;
    if (const TRVRTFClipboardWriter& writer = RTFClipboardWriter()) {
        // Built on the same style object, so the style numbers in the copied items keep their
        // meaning.
        TRVRootData part(Style());
        CopySelectedPart(part);
        written = part.ItemCount() > 0 && writer(part, rtf);
    } else {
        // The document's own writer saves the selection (of a cell edited in place too).
        written = FData->SaveRTFToStream(rtf, u"", true, 0, clNone, nullptr, nullptr, true, nullptr, nullptr) &&
                  rtf.Size() > 0;
    }
    if (written)
        mime->setData(QStringLiteral("text/rtf"),
                      QByteArray(reinterpret_cast<const char*>(rtf.Memory()), static_cast<qsizetype>(rtf.Size())));
    // The clipboard takes ownership of the released object; if there is no clipboard, the
    // unique_ptr still frees it.
    if (QClipboard* cb = QApplication::clipboard()) cb->setMimeData(mime.release());
}

TRVFootnoteItemInfo* GetFirstFootnote(TCustomRaveDove& rv) { return GetFirstFootnoteInData(rv.RVData()); }

// The type argument limits the walk to footnotes; a loop starts with GetFirstFootnote and passes
// each result back in here. The endnote pair below works the same way.
TRVFootnoteItemInfo* GetNextFootnote(TCustomRaveDove& rv, const TRVFootnoteItemInfo* note) {
    return GetNextNoteInData<TRVFootnoteItemInfo>(rv.RVData(), note);
}

TRVEndnoteItemInfo* GetFirstEndnote(TCustomRaveDove& rv) { return GetFirstEndnoteInData(rv.RVData()); }

TRVEndnoteItemInfo* GetNextEndnote(TCustomRaveDove& rv, const TRVEndnoteItemInfo* note) {
    return GetNextNoteInData<TRVEndnoteItemInfo>(rv.RVData(), note);
}

} // namespace brimlow
