// Tables as plain text: every cell's document as text, the cells of a row joined by the column
// separator (also after a position that a merged cell covers), the rows joined by the row separator.
#include "richtext/model/RVTable.h"

#include "richtext/model/RVClasses.h"
#include "richtext/model/RVTableCellData.h"

namespace brimlow {

// Collects the whole table in a memory stream and returns it as one string; the stream has to be
// complete before View is read at the end. A cell that fails to save raises EWriteError, so the
// caller never gets a partial text.
AnsiString TRVTableItemInfo::AsText(int lineWidth, TRVItemHost* rvData, const TRVRawByteString&, StringView path,
                                    bool textOnly, bool unicode) {
    const AnsiString rowSeparator = RVPlainTextOf(FTextRowSeparator, rvData, unicode);
    const AnsiString colSeparator = RVPlainTextOf(FTextColSeparator, rvData, unicode);
    TRVMemoryStream stream;
    for (int r = 0; r < RowCount(); ++r) {
        if (r > 0) stream.WriteBuffer(rowSeparator.data(), static_cast<int64_t>(rowSeparator.size()));
        for (int c = 0; c < ColCount(); ++c) {
            // Written before the cell is tested for null, so every row has ColCount() - 1
            // separators and columns stay aligned. With the middle of three cells covered, the row
            // is a, separator, separator, c.
            if (c > 0) stream.WriteBuffer(colSeparator.data(), static_cast<int64_t>(colSeparator.size()));
            if (TRVTableCellData* cell = Cells(r, c))
                if (!cell->SaveTextToStream(path, stream, lineWidth, false, textOnly, unicode, false))
                    throw EWriteError(u"A table cell could not be saved as text");
        }
    }
    return AnsiString(stream.View());
}

void TRVTableItemInfo::SaveTextSelection(TStream& stream, TRVItemHost* rvData, int lineWidth, StringView path,
                                         bool textOnly, bool unicode) {
    const AnsiString rowSeparator = RVPlainTextOf(FTextRowSeparator, rvData, unicode);
    const AnsiString colSeparator = RVPlainTextOf(FTextColSeparator, rvData, unicode);
    for (int r = 0; r < RowCount(); ++r) {
        bool any = false;
        for (int c = 0; c < ColCount(); ++c) {
            TRVTableCellData* cell = Cells(r, c);
            // Null and unselected cells are passed over together with their separator, unlike in
            // AsText: if only a and c of three cells are selected, the row is a, separator, c.
            if (!cell || !IsCellSelected(r, c)) continue;
            if (any) stream.WriteBuffer(colSeparator.data(), static_cast<int64_t>(colSeparator.size()));
            any = true;
            if (!cell->SaveTextToStream(path, stream, lineWidth, false, textOnly, unicode, false))
                throw EWriteError(u"A table cell could not be saved as text");
        }
        // Ends each row that had a selected cell, the last one included; a row with none leaves no
        // trace, not even an empty line.
        if (any) stream.WriteBuffer(rowSeparator.data(), static_cast<int64_t>(rowSeparator.size()));
    }
}

} // namespace brimlow
