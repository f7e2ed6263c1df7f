#include "richtext/controls/core/print/RVPrint.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Stream.h"
#include "richtext/controls/core/RVFormatter.h"
#include "richtext/controls/core/RVPainter.h"
#include "richtext/controls/core/print/RVPlacedCanvas.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

constexpr double kPixelsPerMM = 96 / 25.4;

// Copies a document through RVF with picture and control bodies and without styles (the copy shares the
// source's style sheet and takes its root's options, so that string tags such as link targets read back
// as they were written, and its image lists). False when the copy could not be read back.
bool CopyDocument(TCustomRVData& from, TRVRootData& to) {
    TCustomRVData& root = *from.GetAbsoluteRootData();
    to.SetOptions(root.GetOptions());
    const TRVFOptions saved = root.GetRVFOptions();
    TRVFOptions options = saved;
    options.Include(TRVFOption::rvfoSavePicturesBody).Include(TRVFOption::rvfoSaveControlsBody);
    options.Include(TRVFOption::rvfoSaveBinary);
    for (TRVFOption o : {TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles, TRVFOption::rvfoSaveBack,
                         TRVFOption::rvfoSaveLayout, TRVFOption::rvfoSaveDocProperties})
        options.Exclude(o);
    TMemoryStream stream;
    root.SetRVFOptions(options);
    bool ok = false;
    try {
        ok = from.SaveRVFToStream(stream, false, clNone, nullptr, nullptr);
    } catch (...) {
        root.SetRVFOptions(saved);
        throw;
    }
    root.SetRVFOptions(saved);
    if (!ok) return false;
    stream.SetPosition(0);
    TColor color = clNone;
    // Bullets and hotspots name their image list by tag: the copy finds the lists the source's root has.
    to.OnRVFImageListNeeded = [&root](int tag) { return root.RVFImageListNeeded(tag); };
    bool loaded = false;
    try {
        loaded = to.LoadRVFFromStream(stream, color, nullptr, nullptr);
    } catch (...) {
        to.OnRVFImageListNeeded = nullptr;
        throw;
    }
    to.OnRVFImageListNeeded = nullptr;
    return loaded;
}

} // namespace

// A laid-out copy of a document: the main text, an endnote's or a footnote's.
struct TRVPrint::TFlow {
    // A copy that answers the number of the note whose text it holds, so that the note's own reference
    // mark is measured, drawn and printed with that number (the main text answers none).
    class TPrintedData : public TRVRootData {
    public:
        using TRVRootData::TRVRootData;
        String NoteText;
        String GetNoteText() const override { return NoteText; }
    };

    explicit TFlow(TRVStyle* style, IRVTextMeasurer& measurer) : Doc(style), Formatter(Doc, measurer) {
        Formatter.FitTablesToWidth = true;
    }
    TPrintedData Doc;
    TRVFormatter Formatter;
    TCustomRVNoteItemInfo* Note = nullptr; // the note in the main copy whose text this is
};

TRVRootData* TRVPrint::MainCopy() const { return FFlows.empty() ? nullptr : &FFlows[0]->Doc; }

TRVPrint::TRVPrint(IRVTextMeasurer& measurer, IRVPrintDevice& device) : FMeasurer(measurer), FDevice(&device) {}

TRVPrint::~TRVPrint() {
    if (FSource) FSource->DetachPrint(this);
}

void TRVPrint::Drop() {
    FPages.clear();
    FUnits.clear();
    FPageUnits.clear();
    FFootnotes.clear();
    FFlows.clear();
}

void TRVPrint::AssignSource(IRVPrintSource* source) {
    if (FSource == source) {
        Drop();
        return;
    }
    if (FSource) FSource->DetachPrint(this);
    FSource = source;
    if (FSource) FSource->AttachPrint(this);
    Drop();
}

void TRVPrint::SourceChanged() { Drop(); }

bool TRVPrint::FormatPagesIfStale() {
    if (!FSource) return false;
    const TRVPaperSize paper = FDevice->Paper();
    if (!FPages.empty() && paper.WidthMM * kPixelsPerMM == FPaperW && paper.HeightMM * kPixelsPerMM == FPaperH) return false;
    // The pages keep the colour they were laid out with (a caller may have laid them out on white).
    const bool before = FPaperW > 0;
    const TColor color = FColor;
    FormatPages(FOptions);
    if (before) FColor = color;
    return true;
}

int TRVPrint::FormatPages(TRVDisplayOptions options) {
    Drop();
    FError.clear();
    FOptions = options;
    const TRVPaperSize paper = FDevice->Paper();
    FPaperW = paper.WidthMM * kPixelsPerMM;
    FPaperH = paper.HeightMM * kPixelsPerMM;
    const double areaW = std::floor((paper.WidthMM - LeftMarginMM - RightMarginMM) * kPixelsPerMM);
    const double areaH = std::floor((paper.HeightMM - TopMarginMM - BottomMarginMM) * kPixelsPerMM);
    const double left = std::floor(LeftMarginMM * kPixelsPerMM), top = std::floor(TopMarginMM * kPixelsPerMM);
    FArea = TRectF{left, top, left + areaW, top + areaH};
    if (!FSource) return 0;
    if (areaW < 1 || areaH < 1 || LeftMarginMM < 0 || TopMarginMM < 0 || RightMarginMM < 0 || BottomMarginMM < 0) {
        FError = u"Поля страницы не оставляют места для текста";
        return 0;
    }
    TCustomRVFormattedData& source = FSource->PrintData();
    FColor = FSource->PrintColor();
    if (FColor == clNone && source.GetRVStyle()) FColor = source.GetRVStyle()->Color();
    if (FColor == clNone) FColor = clWhite;
    TRVStyle* style = source.GetRVStyle();
    auto main = std::make_unique<TFlow>(style, FMeasurer);
    if (!CopyDocument(source, main->Doc)) {
        FError = u"Документ не удалось подготовить к печати";
        return 0;
    }
    FFlows.push_back(std::move(main));
    TRVRootData& doc = FFlows[0]->Doc;
    // Note texts, each laid out on its own: those of the main text and of its tables' cells, in document
    // order (the order of the document tree's sequence list).
    TRVFootnoteIndex footnoteIndex;
    const TRVSeqList* seqList = doc.GetSeqList(false);
    for (int i = 0; seqList && i < seqList->Count(); ++i) {
        auto* note = dynamic_cast<TCustomRVNoteItemInfo*>(seqList->Items(i));
        if (!note) continue;
        auto flow = std::make_unique<TFlow>(style, FMeasurer);
        flow->Note = note;
        flow->Doc.NoteText = note->Text;
        CopyDocument(note->Document(), flow->Doc);
        if (dynamic_cast<TRVFootnoteItemInfo*>(note)) {
            footnoteIndex.emplace(note, static_cast<int>(FFootnotes.size()));
            FFootnotes.push_back(std::move(flow));
        } else {
            FFlows.push_back(std::move(flow));
        }
    }
    std::vector<double> noteHeights;
    for (auto& note : FFootnotes) {
        note->Formatter.Format(areaW);
        noteHeights.push_back(note->Doc.DocumentHeight);
    }
    std::vector<TRVPageUnit> units;
    for (size_t f = 0; f < FFlows.size(); ++f) {
        FFlows[f]->Formatter.Format(areaW);
        RVCollectPageUnits(FFlows[f]->Doc, static_cast<int>(f), f == 0 ? footnoteIndex : TRVFootnoteIndex{}, units);
    }
    const bool perPage = style ? style->FootnotePageReset() : true;
    FPages = RVPaginate(units, noteHeights, areaH, perPage);
    if (FPages.empty()) FPages.emplace_back(); // an empty document prints one empty page
    // Per page the main text's units on it; a unit split between pages belongs to the page it starts on.
    const int mainEnd = static_cast<int>(std::count_if(units.begin(), units.end(), [](const TRVPageUnit& u) { return u.Flow == 0; }));
    auto startOf = [&](size_t n) {
        const TRVPrintPage& page = FPages[n];
        if (page.FirstUnit < 0 || page.FirstUnit >= mainEnd) return mainEnd;
        return page.FirstUnit + (page.FirstOffset > 0 ? 1 : 0);
    };
    for (size_t n = 0; n < FPages.size(); ++n) {
        const int first = n == 0 ? (FPages[0].FirstUnit < 0 ? mainEnd : 0) : startOf(n);
        const int last = n + 1 < FPages.size() ? std::max(first, startOf(n + 1)) : mainEnd;
        FPageUnits.emplace_back(std::min(first, mainEnd), std::min(last, mainEnd));
    }
    FUnits = units;
    // The source keeps where its pages begin (the copy has the source's items) until it changes.
    source.SoftPageBreaks.clear();
    for (size_t n = 1; n < FPages.size(); ++n) {
        const TRVPrintPage& page = FPages[n];
        if (page.FirstUnit < 0) continue;
        const TRVPageUnit& u = units[static_cast<size_t>(page.FirstUnit)];
        if (u.Flow != 0 || u.ItemNo < 0 || u.ItemNo >= source.ItemCount()) continue;
        TRVSoftPageBreakInfo info{u.ItemNo, u.Offs, -1};
        if (u.Row >= 0) info.ExtraData = u.Row;
        else if (page.FirstOffset > 0) info.ExtraData = static_cast<int32_t>(std::lround(page.FirstOffset));
        source.SoftPageBreaks.push_back(info);
    }
    // Page-local numbers go into the copies only; the source keeps its own. A note text whose number
    // changed is laid out again, so that its mark takes the width of the number it shows.
    for (const TRVPrintPage& page : FPages)
        for (const TRVPageFootnote& pf : page.Footnotes) {
            TFlow& flow = *FFootnotes[static_cast<size_t>(pf.Note)];
            auto* note = static_cast<TRVFootnoteItemInfo*>(flow.Note);
            note->SRVCounter = pf.Number;
            note->Text = RVSeqNumberText(pf.Number, note->GetNumberType());
            if (flow.Doc.NoteText == note->Text) continue;
            flow.Doc.NoteText = note->Text;
            flow.Formatter.Format(areaW);
        }
    return PagesCount();
}

void TRVPrint::PaintFlow(TFlow& flow, TCanvas& canvas, double docTop, double docBottom, double pageY, double scale) {
    TRVPlacedCanvas placed(canvas, FArea.Left, pageY - docTop * scale, scale,
                         FOptions.Contains(TRVDisplayOption::rvdoImages));
    TRVPaintRequest request;
    request.Clip = TRectF{-FArea.Left / scale, docTop, (FPaperW - FArea.Left) / scale, docBottom};
    request.Background = clNone;
    request.Focused = false;
    request.Printing = true;
    request.Components = FOptions.Contains(TRVDisplayOption::rvdoComponents);
    request.Bullets = FOptions.Contains(TRVDisplayOption::rvdoBullets);
    RVPaintDocument(flow.Formatter, placed, request);
}

void TRVPrint::DrawPage(int pageNo, TCanvas& canvas) {
    if (pageNo < 1 || pageNo > PagesCount()) return;
    const TRVPrintPage& page = FPages[static_cast<size_t>(pageNo - 1)];
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = FColor;
    canvas.FillRect(TRectF{0, 0, FPaperW, FPaperH});
    for (const TRVPageBand& band : page.Bands)
        if (band.Flow >= 0 && static_cast<size_t>(band.Flow) < FFlows.size())
            PaintFlow(*FFlows[static_cast<size_t>(band.Flow)], canvas, band.DocTop, band.DocBottom,
                      FArea.Top + band.PageTop, band.Scale);
    if (page.Footnotes.empty()) return;
    const double ruleY = FArea.Top + page.RuleTop + kRVFootnoteRuleSpace / 2;
    canvas.Pen = TCanvasPen{clBlack, 1, TPenStyle::psSolid};
    canvas.Line(FArea.Left, ruleY, FArea.Left + std::min(FArea.Width() / 3, 192.0), ruleY);
    for (const TRVPageFootnote& pf : page.Footnotes) {
        TFlow& flow = *FFootnotes[static_cast<size_t>(pf.Note)];
        PaintFlow(flow, canvas, 0, flow.Doc.DocumentHeight, FArea.Top + pf.PageTop, 1);
    }
}

bool TRVPrint::Print(StringView title, int copies, bool collate) {
    return PrintPages(1, PagesCount(), title, copies, collate);
}

bool TRVPrint::PrintPages(int first, int last, StringView title, int copies, bool collate) {
    first = std::max(first, 1);
    last = std::min(last, PagesCount());
    if (first > last) return false;
    copies = std::max(copies, 1);
    if (!FDevice->BeginJob(title)) return false;
    auto printOne = [&](int pageNo) {
        TCanvas* canvas = FDevice->BeginPage();
        if (!canvas) return false;
        DrawPage(pageNo, *canvas);
        return FDevice->EndPage();
    };
    bool ok = true;
    try {
        if (collate) {
            for (int c = 0; c < copies && ok; ++c)
                for (int p = first; p <= last && ok; ++p) ok = printOne(p);
        } else {
            for (int p = first; p <= last && ok; ++p)
                for (int c = 0; c < copies && ok; ++c) ok = printOne(p);
        }
    } catch (...) {
        FDevice->AbortJob();
        throw;
    }
    if (!ok) {
        FDevice->AbortJob();
        return false;
    }
    return FDevice->EndJob();
}

bool RVPrintRequested(TRVPrint& print, const TRVPrintRequest& request, StringView title) {
    if (request.AllPages) return print.Print(title, request.Copies, request.Collate);
    return print.PrintPages(request.FromPage, request.ToPage, title, request.Copies, request.Collate);
}

} // namespace brimlow
