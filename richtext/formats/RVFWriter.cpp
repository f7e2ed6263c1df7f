// The RVF writer: the records a document writes itself, in their order.
//
// A stream is a sequence of records; a record is one header line (8-bit, fields separated by one
// space, ended by CR LF) and LineCount data lines. Records of the document, in writing order:
//   -8 1 3 1                              version 1.3, strings UTF-8 (no data lines)
//   -7 0 -1 0 0 0 Style Color             background without picture
//   -7 2 0 0 RM 0 Style Color             background with picture: class name line, picture data
//   -9 2 0 0 RM 0 K                       style collection K = 1 text, 2 paragraph, 4 list styles:
//                                         the style sheet's component name (8-bit) as a line, the
//                                         collection (component stream)
//   -9 N 0 0 0 0 5                        N document property lines (EncodeRVFString)
//   -9 N 0 0 0 0 7                        N page parameter lines ("Name=value")
//   -9 2 0 0 RM 0 6                       page save: the list markers before the page, an empty line
//                                         and the marker list's block (its first markers up to the last
//                                         one before the page)
//   -9 2 0 0 RM 0 8                       extra document: its name line, its complete RVF
//   -9 2 0 0 RM 0 3                       layout block: an empty line, the block
//   -2 1 0 0 0 Tag RaiseEvent Persistent  checkpoint: its name line; stands before its item's record
//   text records and item records         (RVFTextRecord.h, each kind's SaveRVF)
// RM (ReadMode) is 2 in binary RVF, where the last data line is a data block (int32 count, bytes, no
// line end), else 0 (the data as hexadecimal text and CR LF). An empty document is an empty stream.
#include <algorithm>
#include <memory>

#include "platform/core/BufferedStream.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "platform/core/Format.h"
#include "richtext/formats/RVBackground.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFTextRecord.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

class TRVFWriter {
public:
    TRVFWriter(TCustomRVData& rvData, TStream& stream, TRVFSaveScope scope)
        : FData(rvData), FStream(stream), FScope(scope), FOptions(rvData.GetRVFOptions()),
          FBinary(FOptions.Contains(TRVFOption::rvfoSaveBinary)) {}

    void Write(TColor color, TRVBackground* background, TRVLayoutInfo* layout);
    // Everything before the items.
    void WriteHead(TColor color, TRVBackground* background, TRVLayoutInfo* layout);

private:
    int ReadMode() const { return FBinary ? 2 : 0; }
    bool Has(TRVFOption option) const { return FOptions.Contains(option); }
    void WriteBackground(TColor color, const TRVBackground& background);
    void WriteStyleCollection(int kind, const TRVStyle& style, const TRVCollection& collection);
    void WriteDocProperties();
    void WriteDocParameters();
    void WriteExtraDocuments();
    void WriteLayout(const TRVLayoutInfo& layout);
    // A page save: the layout learns whether the page cuts its first and last paragraphs (and the list
    // of the first), and the markers before the page are written.
    void WritePageData(TRVLayoutInfo& layout);
    void WriteMarkers(int itemNo);
    void WriteItems();
    void WriteRange(const TRVSaveRange& r);
    // Writes a non-text item's record (part: its printed piece); after a leading list marker it continues
    // that marker's line.
    void WriteItem(int itemNo, TRVMultiDrawItemPart* part = nullptr);
    // A text record of items first .. first + count - 1; after a leading list marker its first item is
    // written alone first, continuing the marker's line.
    void WriteTextRun(int first, int count);
    // Characters startOffs .. endOffs - 1 of one item as a text record of its own.
    void WritePartialTextItem(int itemNo, int startOffs, int endOffs, bool forceSameAsPrev);
    bool NeedsLeadingStyleText(int itemNo, int startOffs) const;
    bool NeedsTrailingStyleText(int itemNo, int endOffs) const;
    // The bytes of a memory stream as the last data line: a data block or a hexadecimal line.
    void WriteDataLine(TCustomMemoryStream& data);

    TCustomRVData& FData;
    TStream& FStream;
    TRVFSaveScope FScope;
    TRVFOptions FOptions;
    bool FBinary;
    // The list marker written at the start of a selection, while the next record still continues its
    // line; -1 otherwise.
    int FMarkerItemNo = -1;
};

void TRVFWriter::Write(TColor color, TRVBackground* background, TRVLayoutInfo* layout) {
    WriteHead(color, background, layout);
    WriteItems();
}

void TRVFWriter::WriteHead(TColor color, TRVBackground* background, TRVLayoutInfo* layout) {
    const bool selection = FScope == TRVFSaveScope::rvfss_Selection;
    WriteRVFLine(FStream, FormatA("%d %d %d%s", -8, 1, 3, " 1"));
    if (!selection && Has(TRVFOption::rvfoSaveBack) && background) WriteBackground(color, *background);
    if (FData.GetFlags().Contains(TRVFlag::rvflRoot) || selection) {
        if (TRVStyle* style = FData.GetRVStyle()) {
            if (Has(TRVFOption::rvfoSaveTextStyles)) WriteStyleCollection(1, *style, style->TextStyles());
            if (Has(TRVFOption::rvfoSaveParaStyles) && FData.GetRootData() == &FData) {
                WriteStyleCollection(2, *style, style->ParaStyles());
                // List styles refer to the document while they are written (image lists by tag).
                TRVListInfos& lists = style->ListStyles();
                lists.FRVData = &FData;
                struct Detach {
                    TRVListInfos& L;
                    ~Detach() { L.FRVData = nullptr; }
                } detach{lists};
                WriteStyleCollection(4, *style, lists);
            }
        }
        if (Has(TRVFOption::rvfoSaveDocProperties) && FScope != TRVFSaveScope::rvfss_Page) {
            WriteDocProperties();
            WriteDocParameters();
        }
    }
    if (FScope == TRVFSaveScope::rvfss_Page && layout) WritePageData(*layout);
    if (!selection) {
        WriteExtraDocuments();
        if (Has(TRVFOption::rvfoSaveLayout) && layout) WriteLayout(*layout);
    }
}

void TRVFWriter::WriteDataLine(TCustomMemoryStream& data) {
    if (FBinary) WriteSizedStream(data, FStream);
    else WriteRVFLine(FStream, StreamToHexText(data));
}

void TRVFWriter::WriteBackground(TColor color, const TRVBackground& background) {
    if (background.Bitmap.Empty() || background.Style == TBackgroundStyle::bsNoBitmap) {
        WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d %d", -7, 0, -1, 0, 0, 0,
                                      static_cast<int>(background.Style), static_cast<int>(color)));
        return;
    }
    WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d %d", -7, 2, 0, 0, ReadMode(), 0,
                                  static_cast<int>(background.Style), static_cast<int>(color)));
    WriteRVFLine(FStream, background.Bitmap.ClassName());
    if (FBinary) WriteSizedPicture(FStream, background.Bitmap);
    else WriteRVFLine(FStream, PictureToHexText(background.Bitmap));
}

void TRVFWriter::WriteStyleCollection(int kind, const TRVStyle& style, const TRVCollection& collection) {
    WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d", -9, 2, 0, 0, ReadMode(), 0, kind));
    // Component names are identifiers (8-bit); a line end inside one would break the record.
    AnsiString name = StringToAnsi(style.Name());
    for (char& c : name)
        if (c == '\r' || c == '\n' || c == '\0') c = '_';
    WriteRVFLine(FStream, name);
    if (FBinary) {
        const int64_t start = BeginRVFSizedBlock(FStream);
        TRVWriter(FStream).WriteCollection(collection);
        EndRVFSizedBlock(FStream, start);
    } else {
        TRVMemoryStream data;
        TRVWriter(data).WriteCollection(collection);
        WriteRVFLine(FStream, StreamToHexText(data));
    }
}

void TRVFWriter::WriteDocProperties() {
    const std::vector<String>* props = FData.GetAbsoluteRootData()->GetDocProperties();
    if (!props || props->empty()) return;
    WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d", -9, static_cast<int>(props->size()), 0, 0, 0, 0, 5));
    for (const String& prop : *props) WriteRVFLine(FStream, EncodeRVFString(prop));
}

void TRVFWriter::WriteDocParameters() {
    const TRVDocParameters* params = FData.GetDocParameters(false);
    const int lines = params ? params->GetRVFLineCount() : 0;
    WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d", -9, lines, 0, 0, 0, 0, 7));
    if (params) params->SaveToRVF(FStream);
}

void TRVFWriter::WriteExtraDocuments() {
    const std::vector<TRVExtraDocument>* docs = FData.GetExtraDocuments();
    if (!docs) return;
    for (const TRVExtraDocument& doc : *docs) {
        WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d", -9, 2, 0, 0, ReadMode(), 0, 8));
        WriteRVFLine(FStream, EncodeRVFString(doc.Name));
        TRVMemoryStream data;
        if (!doc.Document->SaveRVFToStream(data, false, clNone, nullptr, nullptr))
            throw EWriteError(u"The extra document could not be saved");
        WriteDataLine(data);
    }
}

void TRVFWriter::WriteLayout(const TRVLayoutInfo& layout) {
    WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d", -9, 2, 0, 0, ReadMode(), 0, 3));
    WriteRVFLine(FStream, "");
    const bool onlyPageInfo = FData.GetRootData() != &FData;
    if (FBinary) layout.SaveToStream(FStream, true, onlyPageInfo);
    else layout.SaveTextToStream(FStream, onlyPageInfo);
}

void TRVFWriter::WritePageData(TRVLayoutInfo& layout) {
    TRVSaveRange r;
    FData.GetSaveRange(FScope, r);
    if (r.StartItemNo < 0 || r.StartItemNo > r.EndItemNo || r.EndItemNo >= FData.ItemCount()) return;
    if (!(r.StartOffs <= FData.GetOffsBeforeItem(r.StartItemNo) && FData.IsParaStart(r.StartItemNo))) {
        layout.FirstParaAborted = 1;
        const int paraStart = FData.FindParaStart(r.StartItemNo);
        if (paraStart != r.StartItemNo && FData.GetItem(paraStart)->StyleNo == rvsnListMarker)
            if (const auto* marker = dynamic_cast<const TRVMarkerItemInfo*>(FData.GetItem(paraStart))) {
                layout.FirstMarkerListNo = marker->ListNo;
                layout.FirstMarkerLevel = marker->Level;
            }
    }
    const int after = FData.GetOffsAfterItem(r.EndItemNo);
    if (r.EndOffs < after || (r.EndOffs == after && r.EndItemNo + 1 < FData.ItemCount() && !FData.IsParaStart(r.EndItemNo + 1)))
        layout.LastParaAborted = 1;
    if (FData.GetRootData() == &FData) WriteMarkers(r.StartItemNo);
}

void TRVFWriter::WriteMarkers(int itemNo) {
    if (itemNo <= 0) return;
    auto* marker = dynamic_cast<TRVMarkerItemInfo*>(FData.FindPreviousMarker(itemNo - 1));
    TRVMarkerList* markers = FData.GetMarkers(false);
    if (!marker || !markers) return;
    const int index = marker->GetIndexInList(markers);
    if (index < 0) return;
    WriteRVFLine(FStream, FormatA("%d %d %d %d %d %d %d", -9, 2, 0, 0, ReadMode(), 0, 6));
    WriteRVFLine(FStream, "");
    if (FBinary) markers->SaveToStream(FStream, index + 1, true);
    else markers->SaveTextToStream(FStream, index + 1);
}

void TRVFWriter::WriteItem(int itemNo, TRVMultiDrawItemPart* part) {
    TCustomRVItemInfo* item = FData.GetItem(itemNo);
    const bool force = FMarkerItemNo >= 0 && FMarkerItemNo != itemNo;
    if (FMarkerItemNo != itemNo) FMarkerItemNo = -1;
    WriteRVFCheckpoint(FStream, FData.TagsArePChars(), item->Checkpoint.get());
    // A marker saved as part of a page restarts its list at the number it shows.
    auto* marker = item->StyleNo == rvsnListMarker ? dynamic_cast<TRVMarkerItemInfo*>(item) : nullptr;
    const bool pageScope = FScope == TRVFSaveScope::rvfss_Page || FScope == TRVFSaveScope::rvfss_FullInPage;
    if (marker && pageScope) {
        const int32_t startFrom = marker->StartFrom;
        const bool reset = marker->Reset;
        marker->StartFrom = marker->Counter;
        marker->Reset = true;
        struct Restore {
            TRVMarkerItemInfo& M;
            int32_t StartFrom;
            bool Reset;
            ~Restore() {
                M.StartFrom = StartFrom;
                M.Reset = Reset;
            }
        } restore{*marker, startFrom, reset};
        item->SaveRVF(FStream, FData, itemNo, RVFTextRecordParaRef(FData, itemNo), item->ItemText, part, force);
        return;
    }
    // A marker that starts a selection is written with paragraph reference 0.
    const int paraRef = FMarkerItemNo == itemNo ? 0 : RVFTextRecordParaRef(FData, itemNo);
    item->SaveRVF(FStream, FData, itemNo, paraRef, item->ItemText, part, force);
}

void TRVFWriter::WriteTextRun(int first, int count) {
    if (FMarkerItemNo >= 0) {
        FMarkerItemNo = -1;
        const TCustomRVItemInfo* item = FData.GetItem(first);
        WriteRVFOneTextItem(FStream, FData, first, FData.GetOffsBeforeItem(first), FData.GetOffsAfterItem(first), -1,
                            GetRVFItemOptions(item->ItemOptions, true), true, false);
        if (--count == 0) return;
        ++first;
    }
    WriteRVFTextRecord(FStream, FData, first, count);
}

void TRVFWriter::WritePartialTextItem(int itemNo, int startOffs, int endOffs, bool forceSameAsPrev) {
    const TCustomRVItemInfo* item = FData.GetItem(itemNo);
    const bool fromStart = startOffs <= FData.GetOffsBeforeItem(itemNo);
    const int paraRef = (fromStart && !item->SameAsPrev()) || forceSameAsPrev ? item->ParaNo : -1;
    WriteRVFOneTextItem(FStream, FData, itemNo, startOffs, endOffs, paraRef, item->ItemOptions, fromStart, true);
    FMarkerItemNo = -1;
}

bool TRVFWriter::NeedsLeadingStyleText(int itemNo, int startOffs) const {
    const TCustomRVItemInfo* item = FData.GetItem(itemNo);
    return FScope == TRVFSaveScope::rvfss_Selection && item->GetAssociatedTextStyleNo() >= 0 &&
           FData.GetOffsAfterItem(itemNo) <= startOffs &&
           item->GetBoolValue(TRVItemBoolProperty::rvbpSwitchToAssStyleNo) &&
           (itemNo == FData.ItemCount() - 1 || FData.IsFromNewLine(itemNo + 1));
}

bool TRVFWriter::NeedsTrailingStyleText(int itemNo, int endOffs) const {
    const TCustomRVItemInfo* item = FData.GetItem(itemNo);
    return item->GetAssociatedTextStyleNo() >= 0 && FData.GetOffsBeforeItem(itemNo) >= endOffs &&
           item->GetBoolValue(TRVItemBoolProperty::rvbpSwitchToAssStyleNo) && FData.IsFromNewLine(itemNo);
}

void TRVFWriter::WriteRange(const TRVSaveRange& r) {
    if (r.ChosenItem) {
        const int itemNo = FData.GetItemNo(r.ChosenItem);
        if (itemNo >= 0) r.ChosenItem->SaveRVFSelection(FStream, FData, itemNo, -1);
        return;
    }
    if (r.StartItemNo < 0 || r.StartItemNo > r.EndItemNo || r.EndItemNo >= FData.ItemCount()) return;
    int startNo = r.StartItemNo, endNo = r.EndItemNo, startOffs = r.StartOffs, endOffs = r.EndOffs;
    if (startNo == endNo &&
        (startOffs > FData.GetOffsBeforeItem(startNo) || endOffs < FData.GetOffsAfterItem(startNo))) {
        WritePartialTextItem(startNo, startOffs, endOffs, FScope == TRVFSaveScope::rvfss_Page);
        return;
    }
    // A page that begins inside an item (the rest of a table from the page before) writes that piece.
    if (r.StartPart) {
        WriteItem(startNo, r.StartPart);
        if (++startNo < FData.ItemCount()) startOffs = FData.GetOffsBeforeItem(startNo);
    }
    // A selection that starts inside a list paragraph begins with the paragraph's marker.
    FMarkerItemNo = -1;
    if (FScope == TRVFSaveScope::rvfss_Selection && !r.StartPart) {
        const int paraStart = FData.FindParaStart(startNo);
        if (paraStart != startNo && FData.GetItem(paraStart)->StyleNo == rvsnListMarker) {
            FMarkerItemNo = paraStart;
            WriteItem(paraStart);
        }
    }
    // A page that ends inside an item writes the piece of it on the page last.
    if (r.EndPart && --endNo >= 0) endOffs = FData.GetOffsAfterItem(endNo);
    auto endPart = [&] {
        if (r.EndPart && endNo + 1 < FData.ItemCount()) WriteItem(endNo + 1, r.EndPart);
    };
    int first = -1, pending = 0, templateNo = -1;
    for (int i = startNo; i <= endNo; ++i) {
        const TCustomRVItemInfo* item = FData.GetItem(i);
        if (i == startNo) {
            const bool leading = !item->IsText() && NeedsLeadingStyleText(i, startOffs);
            if (!item->IsText() && !leading) {
                if (FData.GetOffsBeforeItem(i) < startOffs) continue;
            } else if (FData.GetOffsBeforeItem(i) < startOffs || FScope == TRVFSaveScope::rvfss_Page) {
                // The range may also end in this item (a page whose first piece of a table leaves the
                // page's text one item).
                WritePartialTextItem(i, startOffs, i == endNo ? std::min(endOffs, FData.GetOffsAfterItem(i)) : FData.GetOffsAfterItem(i),
                                     FScope == TRVFSaveScope::rvfss_Page);
                if (i == endNo) {
                    endPart();
                    return;
                }
                continue;
            }
        }
        if (i > startNo && pending > 0 && RVFCanJoinTextRecord(FData, first, i)) {
            ++pending;
            continue;
        }
        if (pending > 0) WriteTextRun(first, pending);
        pending = 0;
        templateNo = i;
        if (item->IsText()) {
            first = i;
            pending = 1;
        } else if (!(i == endNo && endOffs != 1)) {
            WriteItem(i);
        }
    }
    const bool templateIsText = templateNo >= 0 && FData.GetItem(templateNo)->IsText();
    if (templateNo >= 0 && !templateIsText && NeedsTrailingStyleText(endNo, endOffs)) {
        WritePartialTextItem(endNo, FData.GetOffsBeforeItem(endNo), endOffs, false);
        endPart();
        return;
    }
    if (templateIsText && FData.GetOffsAfterItem(endNo) > endOffs && pending > 0) {
        if (--pending > 0) WriteTextRun(first, pending);
        WritePartialTextItem(endNo, FData.GetOffsBeforeItem(endNo), endOffs, false);
        endPart();
        return;
    }
    if (pending > 0) WriteTextRun(first, pending);
    if (endNo == FData.ItemCount() - 1 && endOffs == 1)
        WriteRVFCheckpoint(FStream, FData.TagsArePChars(), FData.NotAddedCP());
    endPart();
}

void TRVFWriter::WriteItems() {
    TRVSaveRange range;
    FData.GetSaveRange(FScope, range);
    WriteRange(range);
}

// --- TCustomRVData ----------------------------------------------------------------------------------------

bool TCustomRVData::SaveRVFToStreamEx(TStream& stream, TRVFSaveScope saveScope, TColor color,
                                      TRVBackground* background, TRVLayoutInfo* layout) {
    if (ItemCount() == 0) return true;
    if (saveScope != TRVFSaveScope::rvfss_Selection) DoBeforeSaving();
    try {
        TRVFWriter writer(*this, stream, saveScope);
        // A selection in a chosen cell: the style records of this document, then the cell's own save.
        if (TCustomRVData* chosen = saveScope == TRVFSaveScope::rvfss_Selection ? GetChosenRVData() : nullptr) {
            writer.WriteHead(color, background, layout);
            return chosen->SaveRVFToStreamEx(stream, TRVFSaveScope::rvfss_Selection, clNone, nullptr, nullptr);
        }
        writer.Write(color, background, layout);
        return true;
    } catch (...) {
        return false;
    }
}

bool TCustomRVData::SaveRVFToStream(TStream& stream, bool selectionOnly, TColor color, TRVBackground* background,
                                    TRVLayoutInfo* layout) {
    return SaveRVFToStreamEx(stream, GetRVFSaveScope(selectionOnly), color, background, layout);
}

bool TCustomRVData::SaveRVF(StringView fileName, bool selectionOnly, TColor color, TRVBackground* background,
                            TRVLayoutInfo* layout) {
    try {
        TFileStream file(fileName, fmCreate);
        TBufferedStream out(file);
        const bool saved = SaveRVFToStream(out, selectionOnly, color, background, layout);
        out.Flush();
        return saved;
    } catch (...) {
        return false;
    }
}

void TCustomRVData::WriteNestedRVF(TStream& stream) {
    const int64_t start = BeginRVFSizedBlock(stream);
    TCustomRVData* root = GetRootData();
    const TRVFOptions options = root->GetRVFOptions();
    if (options.Contains(TRVFOption::rvfoSaveBack)) root->SetRVFOptions(TRVFOptions(options).Exclude(TRVFOption::rvfoSaveBack));
    bool saved = false;
    try {
        saved = GetRVData()->SaveRVFToStream(stream, false, clNone, nullptr, nullptr);
    } catch (...) {
    }
    root->SetRVFOptions(options);
    EndRVFSizedBlock(stream, start);
    if (!saved) throw EWriteError(u"A nested document could not be saved");
}

} // namespace brimlow
