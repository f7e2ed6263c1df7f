// TRVPrint: prints a control's document on pages of the application's printer.
//
// FormatPages copies the source document (through RVF, so the print job never points into a document
// that may change), lays the copy out at the width of the page's text area with the view's layout code
// and measurer, and cuts it into pages (RVPaginator.h). The page area is the paper less the margins, in
// whole 96-ppi pixels rounded down (A4 with 20 mm margins: 642 x 971). Footnote texts (of the main
// text and of its tables' cells, nested ones included) go to the foot of the page of their reference,
// numbered in document order, anew on each page when the style sheet's FootnotePageReset is set;
// endnote texts follow the last line. Pages are drawn without selection, hover colours or special
// characters, on the source's colour as it was at FormatPages.
//
// The preview and the printer draw the same pages (DrawPage), each at its own scale. A change of the
// source (SourceChanged) or its end (AssignSource(nullptr)) drops the pages until the next FormatPages.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/EnumSet.h"
#include "richtext/controls/core/RVTextMeasurer.h"
#include "richtext/controls/core/print/RVPaginator.h"
#include "richtext/controls/core/print/RVPrintDevice.h"

namespace brimlow {

class TRVFormatter;
class TRVRootData;

// What is printed besides text; what is left out keeps its space empty.
enum class TRVDisplayOption : uint8_t { rvdoImages, rvdoComponents, rvdoBullets };
BRIMLOW_ENUM_LAST(TRVDisplayOption, TRVDisplayOption::rvdoBullets)
using TRVDisplayOptions = EnumSet<TRVDisplayOption, uint8_t>;

class TRVPrint;

// A document that can be printed: a viewer or editor control. A source tells the print objects attached
// to it when its document changes or the source goes away (TRVPrint::SourceChanged, AssignSource(nullptr)).
class IRVPrintSource {
public:
    virtual ~IRVPrintSource() = default;
    // The document to print (its style sheet is the one used).
    virtual TCustomRVFormattedData& PrintData() = 0;
    // The background colour the document is shown on now.
    virtual TColor PrintColor() const = 0;
    // print now prints this source / no longer does (not owned).
    virtual void AttachPrint(TRVPrint* print) { (void)print; }
    virtual void DetachPrint(TRVPrint* print) { (void)print; }
};

class TRVPrint {
public:
    // Requires: measurer and device outlive the object (the device may be replaced with SetDevice).
    TRVPrint(IRVTextMeasurer& measurer, IRVPrintDevice& device);
    ~TRVPrint();
    TRVPrint(const TRVPrint&) = delete;
    TRVPrint& operator=(const TRVPrint&) = delete;

    double LeftMarginMM = 20, TopMarginMM = 20, RightMarginMM = 20, BottomMarginMM = 20;
    // Accepted for compatibility; the preview and the paper use one layout, so there is nothing to correct.
    bool PreviewCorrection = true;

    IRVPrintDevice& Device() const { return *FDevice; }
    void SetDevice(IRVPrintDevice& device) { FDevice = &device; }

    // The document to print (none: nothing); drops the pages.
    void AssignSource(IRVPrintSource* source);
    IRVPrintSource* Source() const { return FSource; }
    // The source was edited, cleared or is going away: the pages are dropped.
    void SourceChanged();

    // Lays the source out on the device's paper; answers the number of pages (0 without a source or when
    // the margins leave no room; ErrorText then says why).
    int FormatPages(TRVDisplayOptions options);
    int PagesCount() const { return static_cast<int>(FPages.size()); }
    const String& ErrorText() const { return FError; }
    // Lays the source out again with the last options when the pages are out of date: dropped (the
    // source changed) or laid out on other paper than the device's now, on the page colour they had.
    // True when it laid out.
    bool FormatPagesIfStale();

    // Paper and text area of the formatted pages, in 96-ppi pixels (paper coordinates).
    double PaperWidth() const { return FPaperW; }
    double PaperHeight() const { return FPaperH; }
    TRectF PageArea() const { return FArea; }
    // Requires: 1 <= pageNo <= PagesCount().
    const TRVPrintPage& Page(int pageNo) const { return FPages.at(static_cast<size_t>(pageNo - 1)); }

    // Draws page pageNo (from 1) on canvas in paper coordinates; nothing for a page that does not exist.
    void DrawPage(int pageNo, TCanvas& canvas);
    // Writes what page pageNo shows of the document as RVF (the source's RVF options, with picture and
    // control bodies and a layout block telling whether the page cuts its first and last paragraphs;
    // list markers before the page are written too). A table that a page boundary cuts is written with
    // the rows on the page, its heading rows first; a cell that a boundary cuts, with its lines on the
    // page. Footnote and endnote texts on the page are not part of it. False for a page that does not
    // exist or when writing fails.
    bool SavePageAsRVF(TStream& stream, int pageNo);

    // Prints every page; see PrintPages.
    bool Print(StringView title, int copies, bool collate);
    // Prints pages first..last (clamped to the pages there are) as one job titled title; copies below 1
    // count as 1; collated copies repeat the range, uncollated ones repeat each page. False when there
    // is nothing to print or the device fails (the job is then dropped).
    bool PrintPages(int first, int last, StringView title, int copies, bool collate);

private:
    struct TFlow;
    class TTablePages;
    void Drop();
    // The laid-out copy of the source's document (none before FormatPages).
    TRVRootData* MainCopy() const;
    // The page (from 1) whose main text holds unit `unit` of FUnits; 0 when none does.
    int PageOfUnit(int unit) const;
    void PaintFlow(TFlow& flow, TCanvas& canvas, double docTop, double docBottom, double pageY, double scale);

    IRVTextMeasurer& FMeasurer;
    IRVPrintDevice* FDevice;
    IRVPrintSource* FSource = nullptr;
    TRVDisplayOptions FOptions;
    TColor FColor = clWhite;
    double FPaperW = 0, FPaperH = 0;
    TRectF FArea;
    String FError;
    // The copy of the source (flow 0), the endnote texts (flows 1..) and the footnote texts.
    std::vector<std::unique_ptr<TFlow>> FFlows;
    std::vector<std::unique_ptr<TFlow>> FFootnotes;
    std::vector<TRVPrintPage> FPages;
    // The units the pages were cut from, and per page the main text's units [first, last) on it.
    std::vector<TRVPageUnit> FUnits;
    std::vector<std::pair<int, int>> FPageUnits;
};

// What the print dialog asks for: every page or a range, the copies and their order. The dialog offers
// pages MinPage..MaxPage.
struct TRVPrintRequest {
    int MinPage = 1, MaxPage = 1;
    bool AllPages = true;
    int FromPage = 1, ToPage = 1;
    int Copies = 1;
    bool Collate = false;
};

// Prints what request asks for as one job titled title (PrintPages' rules: the range is clamped to the
// pages there are now). False when nothing was printed or the device failed.
bool RVPrintRequested(TRVPrint& print, const TRVPrintRequest& request, StringView title);

} // namespace brimlow
