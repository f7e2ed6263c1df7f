// Tables in RVF and in component streams.
#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVTable.h"

namespace brimlow {

void TRVTableItemInfo::DefineProperties(TRVFiler&) {}
void TRVTableCellData::DefineProperties(TRVFiler&) {}
int TRVTableItemInfo::GetRVFExtraLineCount() const { return TRVFullLineItemInfo::GetRVFExtraLineCount(); }
void TRVTableItemInfo::SaveRVFExtraLines(TStream& stream) const { TRVFullLineItemInfo::SaveRVFExtraLines(stream); }
void TRVTableItemInfo::SaveRVF(TStream&, TCustomRVData&, int, int, const TRVRawByteString&, TRVMultiDrawItemPart*, bool) {}
bool TRVTableItemInfo::ReadRVFLine(std::string_view, TCustomRVData&, TRVFReadMode, int, int, TRVRawByteString&,
                                   TRVFReadMode&, TRVFReadState&, bool, bool&) {
    return false;
}
void TRVTableItemInfo::SaveToStream(TStream& stream) { SaveRowsToStream(stream, 0, RowCount()); }
void TRVTableItemInfo::SaveRowsToStream(TStream& stream, int index, int count) {
    SaveRectangleToStream(stream, index, 0, count, ColCount(), false);
}
void TRVTableItemInfo::SaveRectangleToStream(TStream&, int, int, int, int, bool) {}
void TRVTableItemInfo::LoadFromStreamEx(TStream&, int) {}

} // namespace brimlow
