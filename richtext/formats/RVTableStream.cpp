// Tables in RVF and in component streams.
//
// RVF record of a table (LineCount = 3 + the extra-property lines):
//   -60 LineCount ParaNo Options ReadMode Tag <empty tail>   header; ReadMode 2 in binary RVF, else 0
//   Name                                                     the item's 8-bit text (empty)
//   hint=... unremovable=1 hidden=1 filename=...             extra properties, each only when present
//   1
//   <component stream>                                       text RVF: one line of hexadecimal text;
//                                                            binary RVF: int32 count, the bytes
//
// The component stream (RVComponentStream.h for the bytes): "TPF0", then the root wrapper
//   "TRVTableSW" ""                                          class name, empty name
//     T.<table property> value ...                           published properties not at their default
//     T.BackgroundImg  vaBinary                              only with a background picture:
//                                                              int32 n, n bytes of class name,
//                                                              int32 size, the picture's bytes
//     C                vaInt RowCountWritten                 the cells list; when 0 nothing follows, else
//                      vaInt ColCount, vaList,
//                      { vaInt ColSpan, vaInt RowSpan,         one per written cell, row by row, left to
//                        "TD" "" C.<cell property>...          right; the cell wrapper component without
//                        C.Data vaBinary C.BackgroundImg       signature: its properties, byte 0, byte 0
//                        vaBinary 0 0 }*                       (no children)
//                      vaNull
//     RowVAlign        vaList vaInt... vaNull               only when a written row is not rvcTop
//     RowPageBreakBefore vaList vaTrue/vaFalse... vaNull    only when a written row has a page break
//     0 0                                                    end of properties, no children
// C.Data is the cell document as nested RVF: int32 count, RVF (no style records, no background).
//
// A printed page's part of a table (TRVTablePrintPart) writes the heading rows (when the page does not
// start with them) and the page's rows; a cell that a page boundary cuts writes as C.Data only its content
// on that page (a page save of the cell document, with its layout block).
//
// Reading checks every count against the bytes there, and what the reader may build against limits
// before anything is allocated: a negative count, more than kMaxTableColumns columns, or more than
// kMaxTablePositions grid positions over one read (nested tables included) fail with the stream read
// error. A cells list that ends before a position that needs a cell, or goes on after the last one, fails
// with "Wrong end of cells list". The grid keeps its invariants whatever happens: the cells read so far
// stay.
#include <algorithm>
#include <limits>

#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "platform/graphics/GraphicRegistry.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVPrintParts.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

namespace {

constexpr const char* kWrongEndOfCellsList = "Wrong end of cells list";

[[noreturn]] void WrongEndOfCellsList() { throw EReadError(kWrongEndOfCellsList); }

} // namespace

// What one write or read of a table's component stream covers.
class TRVTableStreamSaveInfo {
public:
    int TopRow = 0, LeftCol = 0, RowCount = 0, ColCount = 0;
    bool SaveHeadingRows = false;
    bool SelectionOnly = false;
    // Saving a printed page: the table's piece on it, and for the cell being written the page of its
    // content to write and the page layout's data of it (none: the whole cell).
    TRVTablePrintPart* Part = nullptr;
    int CellPage = 1;
    TRVCellPrintData* CellPtblRVData = nullptr;
};

namespace {

// The cell wrapper: its published property C is the cell being written or read.
class TD : public TRVComponent {
public:
    const char* ClassName() const override { return "TD"; }
    static const TRVPropertyList& ClassProperties() {
        static const TRVPropertyList list{RVProperty::Object<TD, &TD::CellObject>("C")};
        return list;
    }
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    const TRVPersistent& CellObject() const { return *Cell; }
    TRVTableCellData* Cell = nullptr;
};

// The root wrapper: its published property T is the table; the cells list and the row properties are
// its defined properties.
class TRVTableSW : public TRVComponent {
public:
    TRVTableSW(TRVTableItemInfo& table, TRVTableStreamSaveInfo& info) : Table(table), Info(info) {}
    const char* ClassName() const override { return "TRVTableSW"; }
    static const TRVPropertyList& ClassProperties() {
        static const TRVPropertyList list{RVProperty::Object<TRVTableSW, &TRVTableSW::TableObject>("T")};
        return list;
    }
    const TRVPropertyList& Properties() const override { return ClassProperties(); }
    const TRVPersistent& TableObject() const { return Table; }
    void DefineProperties(TRVFiler& filer) override;

    TRVTableItemInfo& Table;
    TRVTableStreamSaveInfo& Info;
    TD CellWrapper;

private:
    int HeadingRowsWritten() const {
        return Info.SaveHeadingRows ? std::clamp(Table.HeadingRowCount(), 0, Table.RowCount()) : 0;
    }
    // The rows written, heading rows first.
    std::vector<const TRVTableRow*> WrittenRows() const;
    void WriteCells(TRVWriter& writer);
    void ReadCells(TRVReader& reader);
    void WriteCell(TRVWriter& writer, TRVTableCellData& cell, int mr, int mc, int r, int c, int lastRow, int lastCol);
};

std::vector<const TRVTableRow*> TRVTableSW::WrittenRows() const {
    std::vector<const TRVTableRow*> rows;
    const int h = HeadingRowsWritten();
    for (int r = 0; r < h; ++r) rows.push_back(Table.Rows().Items(r));
    for (int r = Info.TopRow; r < Info.TopRow + Info.RowCount; ++r) rows.push_back(Table.Rows().Items(r));
    return rows;
}

void TRVTableSW::DefineProperties(TRVFiler& filer) {
    filer.DefineProperty(
        "C", [this](TRVReader& reader) { ReadCells(reader); }, [this](TRVWriter& writer) { WriteCells(writer); }, true);
    const std::vector<const TRVTableRow*> rows = dynamic_cast<TRVWriter*>(&filer) ? WrittenRows()
                                                                                   : std::vector<const TRVTableRow*>();
    const bool anyVAlign = std::any_of(rows.begin(), rows.end(), [](const TRVTableRow* r) { return r->VAlign != TRVCellVAlign::rvcTop; });
    const bool anyBreak = std::any_of(rows.begin(), rows.end(), [](const TRVTableRow* r) { return r->PageBreakBefore; });
    // Values beyond the rows are read and dropped; ordinals that name no alignment keep rvcTop.
    filer.DefineProperty(
        "RowVAlign",
        [this](TRVReader& reader) {
            reader.ReadListBegin();
            for (int r = Info.TopRow; !reader.EndOfList(); ++r) {
                const int64_t v = reader.ReadInteger();
                if (r < Table.RowCount() && v >= 0 && v <= static_cast<int64_t>(TRVCellVAlign::rvcVDefault))
                    Table.Rows().Items(r)->VAlign = static_cast<TRVCellVAlign>(v);
            }
            reader.ReadListEnd();
        },
        [rows](TRVWriter& writer) {
            writer.WriteListBegin();
            for (const TRVTableRow* r : rows) writer.WriteInteger(static_cast<int>(r->VAlign));
            writer.WriteListEnd();
        },
        anyVAlign);
    filer.DefineProperty(
        "RowPageBreakBefore",
        [this](TRVReader& reader) {
            reader.ReadListBegin();
            for (int r = Info.TopRow; !reader.EndOfList(); ++r) {
                const bool v = reader.ReadBoolean();
                if (r < Table.RowCount()) Table.Rows().Items(r)->PageBreakBefore = v;
            }
            reader.ReadListEnd();
        },
        [rows](TRVWriter& writer) {
            writer.WriteListBegin();
            for (const TRVTableRow* r : rows) writer.WriteBoolean(r->PageBreakBefore);
            writer.WriteListEnd();
        },
        anyBreak);
}

void TRVTableSW::WriteCell(TRVWriter& writer, TRVTableCellData& cell, int mr, int mc, int r, int c, int lastRow,
                           int lastCol) {
    // The spans that lie at and after (r, c) inside the written rectangle.
    const int64_t colSpan = std::min<int64_t>(static_cast<int64_t>(mc) + cell.ColSpan, static_cast<int64_t>(lastCol) + 1) - c;
    const int64_t rowSpan = std::min<int64_t>(static_cast<int64_t>(mr) + cell.RowSpan, static_cast<int64_t>(lastRow) + 1) - r;
    writer.WriteInteger(colSpan);
    writer.WriteInteger(rowSpan);
    const bool skipContent = Info.SelectionOnly && !Table.IsCellSelected(mr, mc);
    if (skipContent) cell.State.Include(TRVState::rvstDoNotSaveContent);
    struct Restore {
        TRVTableCellData& Cell;
        bool Set;
        ~Restore() {
            if (Set) Cell.State.Exclude(TRVState::rvstDoNotSaveContent);
        }
    } restore{cell, skipContent};
    CellWrapper.Cell = &cell;
    writer.WriteComponent(CellWrapper);
}

void TRVTableSW::WriteCells(TRVWriter& writer) {
    Table.StartExport();
    struct End {
        TRVTableItemInfo& T;
        ~End() { T.EndExport(); }
    } end{Table};
    const int h = HeadingRowsWritten();
    writer.WriteInteger(static_cast<int64_t>(h) + Info.RowCount);
    if (h + Info.RowCount == 0) return;
    writer.WriteInteger(Info.ColCount);
    writer.WriteListBegin();
    const int lastCol = Info.LeftCol + Info.ColCount - 1;
    Info.CellPage = 1;
    Info.CellPtblRVData = nullptr;
    for (int r = 0; r < h; ++r)
        for (int c = Info.LeftCol; c <= lastCol; ++c)
            if (TRVTableCellData* cell = Table.GetCells(r, c)) WriteCell(writer, *cell, r, c, r, c, h - 1, lastCol);
    const int lastRow = Info.TopRow + Info.RowCount - 1;
    std::vector<const TRVTableCellData*> written; // merged cells cut by the top or left edge, written once
    // On a printed page: which page of its content a cell shows, and the layout's data of it.
    auto pageOf = [&](int r, int c, int mr, int mc) {
        if (!Info.Part) return;
        const std::vector<int>& cuts = Info.Part->TopCutLines;
        Info.CellPage = r == Info.TopRow && c >= 0 && static_cast<size_t>(c) < cuts.size() ? cuts[static_cast<size_t>(c)] : 1;
        Info.CellPtblRVData = Info.Part->GetCellPrintData(mr, mc);
    };
    for (int r = Info.TopRow; r <= lastRow; ++r)
        for (int c = Info.LeftCol; c <= lastCol; ++c) {
            if (TRVTableCellData* cell = Table.GetCells(r, c)) {
                pageOf(r, c, r, c);
                WriteCell(writer, *cell, r, c, r, c, lastRow, lastCol);
                continue;
            }
            if (r != Info.TopRow && c != Info.LeftCol) continue;
            int mr = 0, mc = 0;
            TRVTableCellData* main = Table.Rows().GetMainCell(r, c, mr, mc);
            if ((mr >= Info.TopRow && mc >= Info.LeftCol) ||
                std::find(written.begin(), written.end(), main) != written.end())
                continue;
            written.push_back(main);
            pageOf(r, c, mr, mc);
            WriteCell(writer, *main, mr, mc, r, c, lastRow, lastCol);
        }
    writer.WriteListEnd();
}

} // namespace

// --- reading the cells list -------------------------------------------------------------------------------------

namespace {

int CheckedInt(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EReadError(u"Stream read error");
    return static_cast<int>(v);
}

} // namespace

void TRVTableSW::ReadCells(TRVReader& reader) {
    Table.DestroyInplace(false);
    Table.Fmt->Clear();
    const int64_t rowCount = reader.ReadInteger();
    if (rowCount < 0) throw EReadError(u"Stream read error");
    if (rowCount == 0) {
        if (Info.TopRow == 0) Table.Rows().Reset(0, 0);
        return;
    }
    const int64_t colCount = reader.ReadInteger();
    if (colCount < 0 || colCount > kMaxTableColumns || rowCount > kMaxTablePositions ||
        rowCount * colCount > kMaxTablePositions)
        throw EReadError(u"Stream read error");
    TRVTableRows& rows = Table.Rows();
    const int nRows = static_cast<int>(rowCount), nCols = static_cast<int>(colCount);
    if (Info.TopRow == 0) {
        TCustomRVData* data = rows.FMainRVData;
        if (data) data->CountRVFTablePositions(static_cast<int64_t>(nRows) * nCols);
        Table.Deselect();
        rows.Reset(nRows, nCols);
    } else if (static_cast<int64_t>(Info.TopRow) + nRows > rows.Count() || rows.Items(0)->Count() < nCols) {
        WrongEndOfCellsList();
    }
    reader.ReadListBegin();
    for (int r = Info.TopRow; r < Info.TopRow + nRows; ++r)
        for (int c = 0; c < nCols; ++c) {
            TRVTableCellData* cell = rows.Items(r)->Items(c);
            if (!cell) continue;
            if (reader.EndOfList()) WrongEndOfCellsList();
            const int colSpan = CheckedInt(reader.ReadInteger());
            const int rowSpan = CheckedInt(reader.ReadInteger());
            rows.MergeCells(r, c, colSpan, rowSpan, true, true);
            CellWrapper.Cell = rows.Items(r)->Items(c);
            reader.ReadComponent(&CellWrapper);
        }
    if (!reader.EndOfList()) WrongEndOfCellsList();
    reader.ReadListEnd();
}

// --- defined properties of the table and the cell ------------------------------------------------------------

namespace {

// "BackgroundImg": int32 n, n bytes of the picture's class name, the picture behind an int32 size.
void WriteBackgroundImage(TStream& stream, const TGraphic& graphic) {
    const std::string_view name = graphic.ClassName();
    WriteLE<int32_t>(stream, static_cast<int32_t>(name.size()));
    stream.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
    WriteSizedPicture(stream, graphic);
}

// The picture of a "BackgroundImg" value; none (with a warning to data) for a class that is not
// registered or data its class cannot read, and for an empty value.
std::unique_ptr<TGraphic> ReadBackgroundImage(TStream& stream, TCustomRVData* data) {
    if (stream.Size() == 0) return nullptr;
    const int32_t n = ReadLE<int32_t>(stream);
    if (n < 0 || n > stream.Size() - stream.Position()) throw EReadError(u"Stream read error");
    std::string name(static_cast<size_t>(n), '\0');
    stream.ReadBuffer(name.data(), n);
    auto warn = [&](TRVFWarning w) {
        if (data) data->SetRVFWarnings(data->GetRVFWarnings() | w);
    };
    std::unique_ptr<TGraphic> graphic = CreateGraphicByClassName(name);
    if (!graphic) {
        warn(TRVFWarning::rvfwUnknownPicFmt);
        return nullptr;
    }
    try {
        ReadSizedPicture(stream, *graphic);
    } catch (const Exception&) {
        warn(TRVFWarning::rvfwInvalidPicture);
        return nullptr;
    }
    return graphic;
}

} // namespace

void TRVTableItemInfo::DefineProperties(TRVFiler& filer) {
    const TGraphic* image = BackgroundImage();
    filer.DefineBinaryProperty(
        "BackgroundImg",
        [this](TStream& s) {
            if (std::unique_ptr<TGraphic> g = ReadBackgroundImage(s, FRows->FMainRVData)) SetBackgroundImage(g.get());
        },
        [image](TStream& s) { WriteBackgroundImage(s, *image); }, image != nullptr);
}

void TRVTableCellData::DefineProperties(TRVFiler& filer) {
    const bool saveContent = !State.Contains(TRVState::rvstDoNotSaveContent);
    filer.DefineBinaryProperty(
        "Data", [this](TStream& s) { ReadCellDocument(s); }, [this](TStream& s) { WriteCellDocument(s); },
        saveContent && HasData(true));
    const TGraphic* image = BackgroundImage();
    filer.DefineBinaryProperty(
        "BackgroundImg",
        [this](TStream& s) {
            if (std::unique_ptr<TGraphic> g = ReadBackgroundImage(s, GetParentData())) SetBackgroundImage(g.get());
        },
        [image](TStream& s) { WriteBackgroundImage(s, *image); }, saveContent && image != nullptr);
}

void TRVTableCellData::WriteCellDocument(TStream& stream) {
    // On a printed page, a cell that a page boundary cuts writes its content on that page.
    const TRVTableItemInfo* table = GetTable();
    if (const TRVTableStreamSaveInfo* info = table ? table->FStreamSaveInfo : nullptr;
        info && info->CellPtblRVData && info->CellPtblRVData->SavesPageWise()) {
        const int64_t start = BeginRVFSizedBlock(stream);
        if (info->CellPage > 0 && !info->CellPtblRVData->SavePageAsRVF(stream, info->CellPage))
            throw EWriteError(u"A table cell's page could not be saved");
        EndRVFSizedBlock(stream, start);
        return;
    }
    // Binary RVF whatever the form of the document around: the cell's bytes sit in a binary value of the
    // component stream anyway, and text RVF there would double the size with every table nested.
    TCustomRVData* root = GetRootData();
    const TRVFOptions options = root->GetRVFOptions();
    root->SetRVFOptions(TRVFOptions(options).Include(TRVFOption::rvfoSaveBinary));
    struct Restore {
        TCustomRVData* Root;
        TRVFOptions Options;
        ~Restore() { Root->SetRVFOptions(Options); }
    } restore{root, options};
    WriteNestedRVF(stream);
}

void TRVTableCellData::ReadCellDocument(TStream& stream) {
    if (!ReadNestedRVF(stream))
        throw EReadError(RVFReadError().empty() ? String(u"A table cell could not be read") : RVFReadError());
}

// --- the table's stream form ---------------------------------------------------------------------------------------

namespace {

// Makes info the table's stream information for its lifetime (the earlier one comes back after).
class TStreamInfoScope {
public:
    TStreamInfoScope(TRVTableItemInfo& table, TRVTableStreamSaveInfo& info) : T(table), Saved(table.FStreamSaveInfo) {
        T.FStreamSaveInfo = &info;
    }
    ~TStreamInfoScope() { T.FStreamSaveInfo = Saved; }

private:
    TRVTableItemInfo& T;
    TRVTableStreamSaveInfo* Saved;
};

void WriteTableComponent(TRVTableItemInfo& table, TRVTableStreamSaveInfo& info, TStream& stream, bool signature) {
    TStreamInfoScope scope(table, info);
    TRVTableSW wrapper(table, info);
    TRVWriter writer(stream);
    if (signature) writer.WriteSignature();
    writer.WriteComponent(wrapper);
}

void ReadTableComponent(TRVTableItemInfo& table, TRVTableStreamSaveInfo& info, std::span<const uint8_t> bytes) {
    TStreamInfoScope scope(table, info);
    TRVTableSW wrapper(table, info);
    TRVReader reader(bytes);
    reader.ReadRootComponent(&wrapper);
}

} // namespace

void TRVTableItemInfo::SaveToStream(TStream& stream) { SaveRowsToStream(stream, 0, RowCount()); }

void TRVTableItemInfo::SaveRowsToStream(TStream& stream, int index, int count) {
    SaveRectangleToStream(stream, index, 0, count, ColCount(), false);
}

void TRVTableItemInfo::SaveRectangleToStream(TStream& stream, int topRow, int leftCol, int rowCount, int colCount,
                                             bool selectionOnly) {
    if (FStreamSaveInfo) RaiseRVError(errRVError);
    if (topRow < 0 || leftCol < 0 || rowCount < 0 || colCount < 0 ||
        static_cast<int64_t>(topRow) + rowCount > RowCount() || static_cast<int64_t>(leftCol) + colCount > ColCount())
        RaiseRVError(errRVTableIndex);
    TRVTableStreamSaveInfo info;
    info.TopRow = topRow;
    info.LeftCol = leftCol;
    info.RowCount = rowCount;
    info.ColCount = colCount;
    info.SelectionOnly = selectionOnly;
    WriteTableComponent(*this, info, stream, true);
}

void TRVTableItemInfo::LoadFromStreamEx(TStream& stream, int startRow) {
    if (FStreamSaveInfo) RaiseRVError(errRVError);
    if (startRow < 0) RaiseRVError(errRVTableIndex);
    TRVTableStreamSaveInfo info;
    info.TopRow = startRow;
    const int64_t size = stream.Size() - stream.Position();
    std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (size > 0) stream.ReadBuffer(bytes.data(), size);
    if (TCustomRVData* data = FRows->FMainRVData) data->StartRVFTablePositions();
    ReadTableComponent(*this, info, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// --- the RVF record --------------------------------------------------------------------------------------------------

void TRVTableItemInfo::WriteRVFRecord(TStream& stream, TRVItemHost& rvData, int paraNo, const TRVRawByteString& name,
                                      TRVTableStreamSaveInfo& info) {
    const bool binary = rvData.GetRVFOptions().Contains(TRVFOption::rvfoSaveBinary);
    // A table always starts its paragraph: ForceSameAsPrev does not apply.
    WriteRVFHeader(stream, rvData, 3 + GetRVFExtraLineCount(), paraNo, ItemOptions, binary ? 2 : 0, "", false);
    WriteRVFLine(stream, name);
    SaveRVFExtraLines(stream);
    WriteRVFLine(stream, "1");
    if (binary) {
        const int64_t start = BeginRVFSizedBlock(stream);
        WriteTableComponent(*this, info, stream, true);
        EndRVFSizedBlock(stream, start);
        return;
    }
    TRVMemoryStream data;
    WriteTableComponent(*this, info, data, true);
    WriteRVFLine(stream, StreamToHexText(data));
}

void TRVTableItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString& name,
                               TRVMultiDrawItemPart* part, bool) {
    TRVTableStreamSaveInfo info;
    info.RowCount = RowCount();
    info.ColCount = ColCount();
    // A printed page: its rows, after the heading rows repeated atop it (a page that starts with the
    // heading rows has them once).
    if (auto* page = dynamic_cast<TRVTablePrintPart*>(part); page && page->Rows.size() >= 2) {
        info.Part = page;
        info.TopRow = std::clamp(page->Rows.front(), 0, RowCount());
        info.RowCount = std::clamp(static_cast<int>(page->Rows.size()) - 1, 0, RowCount() - info.TopRow);
        info.SaveHeadingRows = CanUseHeadingRowCount() && info.TopRow >= std::min(HeadingRowCount(), RowCount());
    }
    WriteRVFRecord(stream, rvData, paraNo, name, info);
}

void TRVTableItemInfo::SaveRVFSelection(TStream& stream, TRVItemHost& rvData, int, int paraNo) {
    TRVTableStreamSaveInfo info;
    info.RowCount = RowCount();
    info.ColCount = ColCount();
    info.SelectionOnly = true;
    int top = 0, left = 0, colSpan = 0, rowSpan = 0;
    if (GetNormalizedSelectionBoundsForSaving(top, left, colSpan, rowSpan)) {
        info.TopRow = top;
        info.LeftCol = left;
        info.RowCount = rowSpan;
        info.ColCount = colSpan;
    }
    WriteRVFRecord(stream, rvData, paraNo, ItemText, info);
}

bool TRVTableItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    // The name line, the "1" line and the stream line at least.
    return state.LineCount >= 3 && TRVFullLineItemInfo::ReadRVFHeaderTail(p, state);
}

bool TRVTableItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    if (state.LineNo == 0) {
        state.Name.assign(s);
        return true;
    }
    if (state.LineNo == state.LineCount - 2) {
        if (state.ReadType == 2) state.ReadMode = TRVFReadMode::rmBeforeBinary;
        return true;
    }
    if (state.LineNo < state.LineCount - 1) return TRVFullLineItemInfo::ReadRVFLine(s, state);
    state.ReadState = TRVFReadState::rstSkip;
    TRVTableStreamSaveInfo info;
    if (state.ReadType == 2) {
        ReadTableComponent(*this, info, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
        return true;
    }
    TMemoryStream bytes;
    if (!HexTextToStream(s, bytes)) return false;
    ReadTableComponent(*this, info, std::span(reinterpret_cast<const uint8_t*>(bytes.View().data()), bytes.View().size()));
    return true;
}

int TRVTableItemInfo::GetRVFExtraLineCount() const {
    return TRVFullLineItemInfo::GetRVFExtraLineCount() + (BackgroundImageFileName.empty() ? 0 : 1);
}

void TRVTableItemInfo::SaveRVFExtraLines(TStream& stream) const {
    TRVFullLineItemInfo::SaveRVFExtraLines(stream);
    if (!BackgroundImageFileName.empty())
        WriteRVFExtraStrLine(stream, TRVExtraItemStrProperty::rvespImageFileName, BackgroundImageFileName);
}

} // namespace brimlow

namespace brimlow {

void TCustomRVData::StartRVFTablePositions() { GetAbsoluteRootData()->FRVFTablePositions = 0; }

void TCustomRVData::CountRVFTablePositions(int64_t positions) {
    TCustomRVData* root = GetAbsoluteRootData();
    if (positions < 0 || positions > kMaxTablePositions - root->FRVFTablePositions) throw EReadError(u"Stream read error");
    root->FRVFTablePositions += positions;
}

} // namespace brimlow
