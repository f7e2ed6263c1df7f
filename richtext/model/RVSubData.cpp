#include "richtext/model/RVSubData.h"

namespace brimlow {

static_assert(TRVSubData::kDefaultFlags.toBits() == 2084);

TRVSubData::TRVSubData(TCustomRVItemInfo* owner, TCustomRVData* mainRVData) : FOwner(owner), FMainRVData(mainRVData) {}

TRVSubData::~TRVSubData() {
    // Items leave this document's own numbered lists while it still answers for them.
    TRVSubData::Clear();
}

String TRVSubData::GetURL(int) { return {}; }

TRVSeqList* TRVSubData::GetSeqList(bool allowCreate) {
    if (!FSeqList && allowCreate) FSeqList = std::make_unique<TRVSeqList>();
    return FSeqList.get();
}

TRVMarkerList* TRVSubData::GetMarkers(bool allowCreate) {
    if (!FMarkers && allowCreate) {
        FMarkers = std::make_unique<TRVMarkerList>();
        FMarkers->PrevMarkerList = GetPrevMarkers();
    }
    return FMarkers.get();
}

} // namespace brimlow
