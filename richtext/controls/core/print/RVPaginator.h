// Cuts laid-out documents into pages.
//
// The documents are laid out once at the page's text width; pagination then works on their lines
// (page units), each of which goes to a page whole, and places strips of the documents (bands) on pages.
// Rules, in order of strength:
//   - a page holds what fits in its height: the units' heights plus the texts of the footnotes they
//     refer to (with the rule above them);
//   - a unit that starts a paragraph with a page break before it starts a page (not at a page's top:
//     no empty page is made);
//   - a paragraph that keeps its lines together moves to the next page whole when it does not fit;
//     the last line of a paragraph kept with the next one shares a page with the next line;
//     both give way when what they keep is taller than a page;
//   - a unit taller than the page splits where it may (a picture with a smallest piece height: every
//     piece at least that high), else it is drawn smaller to fit, never cut.
//   - a table is placed row by row: each row is one or more units, cut only where no line of any of
//     its cells is cut. Its heading rows stay with the first body row and are drawn again atop every
//     later page the table continues on (when they and that page's first row fit a page); a row with a
//     page break before it starts a page (not the first body row). A row keeps its pieces together
//     unless the table allows rows to split; either way a row taller than a page splits.
// Every page takes at least part of one unit, so pagination always ends.
#pragma once

#include <unordered_map>
#include <vector>

#include "richtext/model/CRVFData.h"

namespace brimlow {

// A horizontal strip of a document drawn on a page.
struct TRVPageBand {
    int Flow = 0;              // which document: 0 the main one, k > 0 the text of endnote k - 1
    double DocTop = 0, DocBottom = 0; // in that document's coordinates
    double PageTop = 0;        // where DocTop lands, from the top of the page's text area
    double Scale = 1;          // below 1: drawn smaller (a unit taller than the page that may not split)
    double Height() const { return (DocBottom - DocTop) * Scale; }
};

// The text of a footnote at a page's foot.
struct TRVPageFootnote {
    int Note = 0;          // index into the footnote list given to the paginator
    int Number = 0;        // its number on this page (from 1)
    double PageTop = 0;    // from the top of the page's text area
};

struct TRVPrintPage {
    int FirstUnit = -1;        // the unit the page's own text starts with (after repeated heading rows)
    double FirstOffset = 0;    // how much of that unit earlier pages took
    std::vector<TRVPageBand> Bands;
    std::vector<TRVPageFootnote> Footnotes;
    double RuleTop = 0;    // the rule above the footnotes (when there are any)
};

// The smallest thing that is placed on a page: one line of a paragraph (its paragraph's space before
// belongs to the first line, the space after to the last), or one piece of a table row (the table's
// paragraph spacing belongs to its first and last row).
struct TRVPageUnit {
    int Flow = 0;
    double Top = 0, Bottom = 0;
    int Para = 0;               // paragraph index in its document
    int Row = -1;               // the table row this unit is a piece of; -1 for a line of text
    int ItemNo = -1, Offs = 0;  // where the line starts (a table row: the table)
    bool FirstLine = false, LastLine = false; // the first and last line of its paragraph (or row)
    bool BreakBefore = false;   // the paragraph asks for a page break before it (first line only)
    bool KeepTogether = false;  // the paragraph keeps its lines together
    bool KeepWithNext = false;  // the paragraph stays with the next one
    bool BesideFloat = false;   // the line stands beside a float of an earlier unit: no page break before it
    double MinPiece = 0;        // > 0: the unit may split into pieces at least this high
    std::vector<int> Footnotes; // footnotes referred to from this unit
    // A piece of a table's body row: its table's heading rows (document coordinates), drawn again atop a
    // page that starts with this unit. Equal when there are none to repeat.
    double HeadTop = 0, HeadBottom = 0;
};

// Height taken above the first footnote of a page by the separating rule.
inline constexpr double kRVFootnoteRuleSpace = 12;

// Pages for units in order, with a text area pageHeight pixels high. footnoteHeights[k]: height of the
// text of footnote k. Footnotes are numbered per page when numberPerPage, else in order from 1.
std::vector<TRVPrintPage> RVPaginate(const std::vector<TRVPageUnit>& units, const std::vector<double>& footnoteHeights,
                                     double pageHeight, bool numberPerPage);

// The index of each footnote given to the paginator, by its item (in the document or in a cell of one
// of its tables, nested to any depth).
using TRVFootnoteIndex = std::unordered_map<const TCustomRVItemInfo*, int>;

// Appends the units of a laid-out document (flow: its flow number). A footnote refers from the unit
// that shows its mark: the line, or the piece of the table row whose cell line holds it.
void RVCollectPageUnits(const TCustomRVFormattedData& doc, int flow, const TRVFootnoteIndex& footnoteIndex,
                        std::vector<TRVPageUnit>& out);

} // namespace brimlow
