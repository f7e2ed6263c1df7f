// Lays a formatted document out: paragraphs into lines and display items (richtext/model/CRVFData.h).
//
// A paragraph's items are measured as one text (text items in their fonts, every other inline item as
// one object unit, tabs as tab units); lines break where the measurer allows, and at the last grapheme
// boundary that fits when nothing else does (a word wider than the line); spaces at the end of a line
// hang past its edge. Lines are aligned left, centred, right or justified (not the last line of a
// paragraph nor a line ended by a line break), placed by the line spacing of the paragraph style, and
// the paragraph gets its space before and after, its border and its indents (a list paragraph takes the
// indents of its list level; its marker sits at the level's marker indent). Full-width items (breaks)
// take a line of their own and size themselves.
//
// Pictures and other rect items aligned rvvaLeft / rvvaRight float: they take no room in their line
// but stand at the left or right edge of the paragraph (from the top of their line, or of the next one
// when text comes before them on theirs), and the lines beside them are shortened, in their paragraph
// and in the paragraphs below that they reach into (a full-width item stands below them); a paragraph
// is laid out again when the floats reaching into it change. Right-to-left paragraphs (the paragraph style's BiDiMode, else the
// document's) are laid out from their start and mirrored: alignment "left" and the first indent are at
// the right edge and items follow each other leftwards; a text piece is shown right to left (its RTL
// flag) when its item reads right to left and its first letter with a direction is not a left-to-right
// one.
//
// The layout is kept per paragraph: ItemsChanged marks what an edit touched, Update lays out only the
// marked paragraphs and moves the others. Nothing is laid out before Format is called, so a document
// that is never shown costs nothing.
//
// A new width need not be laid out all at once (a window being resized): Reflow lays out what shows and
// leaves the other paragraphs stale, with their lines of the old width, until SettleSome lays them out a
// slice at a time. Whatever reads the layout of a part lays that part out first (LayOutArea,
// LayOutParagraphs, and through them the hit-test, caret and painting functions), so each answer is
// that of a full layout, relative to the paragraph it falls in; document coordinates below a stale
// paragraph are estimates (its old height stands in for the new one) until everything is settled.
//
// Hypertext jumps are numbered over the whole tree: the root document's own first, then those of the
// cells of its tables in reading order (a cell's own before those of the tables inside it). Each cell's
// FirstJumpNo is set by the root's Format and Update, so FirstJumpNo + JumpID names one jump of the tree.
//
// Limits: a paragraph of any length lays out in time linear in its text; pictures show at most
// kRVMaxDisplayedPictureSide pixels a side; negative or zero widths are taken as 1 pixel of text area.
#pragma once

#include <memory>
#include <vector>

#include "richtext/controls/core/RVFormatCanvas.h"
#include "richtext/controls/core/RVTextMeasurer.h"
#include "richtext/model/CRVFData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

class TBidiParagraph;

class TRVFormatter {
public:
    // Requires: doc and measurer outlive the formatter.
    TRVFormatter(TCustomRVFormattedData& doc, IRVTextMeasurer& measurer);
    // A formatter of a sub-document (a table cell) below root: same measurer, root's text-style cache.
    // Requires: root outlives the formatter.
    TRVFormatter(TCustomRVFormattedData& doc, TRVFormatter& root);
    ~TRVFormatter();
    TRVFormatter(const TRVFormatter&) = delete;
    TRVFormatter& operator=(const TRVFormatter&) = delete;

    TCustomRVFormattedData& Document() const { return FDoc; }
    IRVTextMeasurer& Measurer() const { return FMeasurer; }
    TRVFormatCanvas& FormatCanvas() { return FCanvas; }

    // Shows special characters (their width is the same either way).
    bool ShowSpecialCharacters = false;
    // Root only: Format lays out at no less than the document's minimal width (the narrowest client width
    // it lays out in without overflowing, see ContentWidths). A document that does not wrap thus gets the
    // width of its widest line, so that centred and right-aligned lines, breaks and tables reach across it.
    bool AtMinWidth = false;
    // Root only: tables are laid out no wider than the width they are given (a page's text area): their
    // columns shrink, their pixel widths and the minimums of their columns with them, so that their text
    // wraps inside. Off in the view, which keeps the widths the tables ask for.
    bool FitTablesToWidth = false;

    // Lays out the whole document for a client area `width` pixels wide (margins included), or wider
    // under AtMinWidth; text styles are read afresh.
    void Format(double width);
    bool IsFormatted() const { return FDoc.FormattedWidth > 0; }
    // Whether the layout holds every item of the document: items added since, through the document's own
    // adders, are in no paragraph until the document is formatted again.
    bool CoversDocument() const;
    // The width the last Format was asked for (FDoc.FormattedWidth is the width laid out in).
    double RequestedWidth() const { return FRequestedWidth; }
    // Items firstItemNo .. oldLastItemNo were replaced by items firstItemNo .. newLastItemNo (an insertion
    // has oldLastItemNo = firstItemNo - 1, a deletion newLastItemNo = firstItemNo - 1); their paragraphs
    // are laid out again at the next Update.
    void ItemsChanged(int firstItemNo, int oldLastItemNo, int newLastItemNo);
    // Lays out the changed paragraphs and moves the rest (nothing before the first Format).
    void Update();

    // Lays out for client width `width` the paragraphs that show from document coordinate `top` (of the
    // current layout) `height` pixels down, and leaves the others stale. A document not formatted yet,
    // or changed in a way this formatter did not see, is formatted in full.
    void Reflow(double width, double top, double height);
    // Whether stale paragraphs are left.
    // (A layout cleared behind the formatter's back holds none.)
    bool Settling() const { return FStaleLeft > 0 && FStale.size() == FDoc.Paragraphs.size(); }
    bool IsStale(size_t paragraph) const { return Settling() && paragraph < FStale.size() && FStale[paragraph] != 0; }
    // Lays out stale paragraphs for about budgetMs milliseconds (one at least): those below what Reflow
    // laid out first, then those above it. True when none is left.
    bool SettleSome(double budgetMs);
    // Lays out every stale paragraph.
    void Settle();
    // Lays out the stale paragraphs that show between document coordinates top and bottom (each one laid
    // out moves the ones below it); true when it laid any out.
    bool LayOutArea(double top, double bottom);
    // Lays out the stale paragraphs first .. last (cut to the document).
    void LayOutParagraphs(int first, int last);
    // The paragraph at document coordinate y (FindParagraphAtY), laid out.
    int LaidOutParagraphAtY(double y);
    // The paragraph holding item itemNo (FindParagraphOfItem), laid out.
    int LaidOutParagraphOfItem(int itemNo);

    // The formatter of sub-document doc (a table cell of this tree), kept with the document
    // (doc.LayoutState) and made on first use.
    TRVFormatter& SubFormatter(TCustomRVFormattedData& doc);
    TRVFormatter& Root() const { return *FRoot; }
    // The narrowest client width the document lays out in without overflowing (its widest unbreakable
    // piece) and the width it needs with no line wrapped. Measured once and kept until the document
    // changes (ItemsChanged) or the root formats again.
    void ContentWidths(double& minWidth, double& prefWidth);
    // Whether Format(width) would change the layout: another width, or content changed since (items added
    // that the layout does not hold included).
    bool NeedsFormat(double width) const;
    // Sub-document doc (a cell somewhere below this formatter's document) was laid out again after an
    // edit: the tables that hold it are laid out again level by level up to this document, whose table
    // paragraph is marked changed (the next Update lays it out).
    void SubDocumentChanged(TCustomRVFormattedData& doc);
    // The content changed in a way this formatter did not see (an edit through a sub-document's own
    // editor): measures and layout are taken again.
    void ContentChanged();

    // What the painter and the hit-tester need of a text style.
    struct TTextStyleInfo {
        TCanvasFont Font;       // as the style sheet applies it to a canvas
        double CharExtra = 0;   // after each character
        TRVFontMetrics Metrics; // of Font
        double Raise = 0;       // baseline shift up (VShift, superscript) or down (negative)
        bool Hidden = false;    // hidden text takes no room and is not drawn
    };
    const TTextStyleInfo& TextStyle(int styleNo);

    // The characters a text display item shows.
    String DrawItemText(const TRVDrawLineInfo& dli) const;
    // x[k] for k = 0 .. Length: the document x before character Offs + k of a text display item.
    void TextPositions(const TRVDrawLineInfo& dli, std::vector<double>& x);
    // Grapheme stops of a text display item's characters (Length + 1 values).
    void TextStops(const TRVDrawLineInfo& dli, std::vector<uint8_t>& stops);

private:
    struct TRun;
    void BuildParagraphs(int firstItemNo, int lastItemNo, std::vector<TRVFormattedParagraph>& out) const;
    void LayoutParagraph(TRVFormattedParagraph& p);
    // The paragraph's direction: its style's, else the document's; where neither gives one, that of its
    // first character with a direction (left to right without one).
    bool ParagraphRightToLeft(const TRVFormattedParagraph& p, int paraNo) const;
    void LayoutFullWidth(TRVFormattedParagraph& p, TCustomRVItemInfo& item);
    // Widens minWidth / prefWidth to what paragraph p needs (as client widths).
    void MeasureParagraph(TRVFormattedParagraph& p, double& minWidth, double& prefWidth);
    bool Stale() const { return FGeneration != FRoot->FRootGeneration; }
    void PlaceParagraphs(int fromParagraph);
    // Lays out stale paragraph i for the current width.
    void LayOutStale(size_t i);
    // Paragraph i was laid out for the current width.
    void MarkLaidOut(size_t i);
    // The next stale paragraph in settling order. Requires: Settling().
    size_t NextStale();
    void AssignJumpIDs();
    // Root only: the cells of tables (nested ones too) number their jumps after the document's own.
    void NumberCellJumps();
    // Paragraphs from..to (inclusive, cut to the document) learn whether their border joins a neighbour's.
    void SetBorderFlags(size_t from, size_t to);
    double ClientWidth() const { return FWidth; }

    TCustomRVFormattedData& FDoc;
    IRVTextMeasurer& FMeasurer;
    TRVFormatter* FRoot;            // this formatter for a root document
    uint64_t FId;                   // tells sub-documents' formatters whose they are
    uint64_t FRootGeneration = 0;   // of the root: moved by every Format
    uint64_t FGeneration = 0;       // the root generation this document was laid out in
    bool FWidthsValid = false;
    uint64_t FWidthsGeneration = 0;
    bool FLayoutDirty = false;
    double FMinWidth = 0, FPrefWidth = 0;
    // Set while LayoutParagraph only measures the paragraph.
    double* FMeasureMin = nullptr;
    double* FMeasurePref = nullptr;
    TRVFormatCanvas FCanvas;
    double FWidth = 0;
    double FRequestedWidth = 0;
    int FErasedJumps = 0; // hypertext items of the paragraphs that ItemsChanged dropped
    std::vector<std::unique_ptr<TTextStyleInfo>> FStyles;
    // Per paragraph while settling (empty otherwise): 1 when it is laid out for an earlier width.
    std::vector<uint8_t> FStale;
    size_t FStaleLeft = 0;
    // Settling order: down from FSettleFrom to the end, then up from FSettleFrom - 1 to the start.
    size_t FSettleFrom = 0, FSettleNext = 0;
    bool FSettleDown = true;
    // Working memory of LayoutParagraph.
    String FText;
    std::vector<double> FAdvance;
    std::vector<double> FScratch;
    std::vector<uint8_t> FStops, FBreaks;
    std::vector<TRun> FRuns;
    std::unique_ptr<TBidiParagraph> FBidi; // made on the first paragraph that mixes directions
    std::vector<uint8_t> FEmbedding, FLineLevels;
};

} // namespace brimlow
