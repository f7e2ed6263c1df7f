// The marker list's numbering, display strings and record (declared in RVNumberedLists.h).
#include <algorithm>
#include <map>

#include "platform/core/Endian.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/RVListFormat.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNumberedLists.h"

namespace brimlow {

namespace {

// One record is ListNo, Level, a Reset byte, StartFrom and Counter: 4 + 4 + 1 + 4 + 4 = 17 bytes.
// The size written by SaveToStream and the count check in LoadFromStream both rest on it, so it
// must change along with the fields.
constexpr int64_t kMarkerRecordSize = 17;

// The sum is taken in unsigned arithmetic, because a signed overflow is undefined behaviour. A
// counter of 2147483647 wraps to -2147483648.
int32_t PlusOne(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

// This is a range test on ordinals, so the alpha and roman members must stay next to each other in
// TRVListType.
bool IsAlphaOrRoman(TRVListType t) {
    return t >= TRVListType::rvlstLowerAlpha && t <= TRVListType::rvlstUpperRoman;
}

// Display string of marker m at index of list, whose counter (and those of the markers before it) is
// known. A numbered level's format gets one argument per level 0 .. m.Level: the counters of m and of
// its parent chain, and for a level without a marker that level's own StartFrom.
void ComputeDisplayString(const TRVMarkerList& list, int index, TRVMarkerItemInfo& m, const TRVStyle* rvStyle) {
    const TRVListLevel* v = m.GetLevelInfo(rvStyle);
    if (!v) {
        m.DisplayString.clear();
        return;
    }
    if (v->ListType() == TRVListType::rvlstBullet) {
        // Each argument becomes an empty string, so no counter reaches the text of a bullet.
        m.DisplayString = RVFormatListString(v->FormatString(), 20, [](int64_t) { return String(); });
        return;
    }
    if (!v->HasVariableWidth()) {
        m.DisplayString.clear();
        return;
    }
    // Maps a level to its counter text. The marker's own entry keeps its own list type, even under
    // legal numbering, which changes parents only.
    std::map<int32_t, String> chain{{m.Level, RVMarkerCounterText(m.Counter, v->ListType())}};
    const bool legal = v->Options().Contains(TRVListLevelOption::rvloLegalStyleNumbering);
    const TRVMarkerList* curList = &list;
    int curIndex = index;
    const TRVMarkerItemInfo* cur = &m;
    // A parent has a strictly lower level than the marker it was found for, so k falls on each
    // pass and the walk ends. Levels can be skipped: from level 3 the parent may be at level 1,
    // and level 2 then gets no entry in the chain.
    for (int32_t k = m.Level; k > 0;) {
        const TRVMarkerList* parentList = nullptr;
        int parentIndex = -1;
        if (!curList->FindParentMarker(curIndex, cur, parentList, parentIndex)) break;
        const TRVMarkerItemInfo* parent = parentList->Marker(parentIndex);
        if (!parent || parent->Level < 0) break;
        const TRVListLevel* pv = parent->GetLevelInfo(rvStyle);
        TRVListType type = pv ? pv->ListType() : TRVListType::rvlstDecimal;
        // Legal numbering shows a parent's counter in decimal: a lower-alpha parent with counter 2
        // appears as "2" and not as "b".
        if (legal && IsAlphaOrRoman(type)) type = TRVListType::rvlstDecimal;
        chain.emplace(parent->Level, RVMarkerCounterText(parent->Counter, type));
        k = parent->Level;
        cur = parent;
        curList = parentList;
        curIndex = parentIndex;
    }
    // The argument count is formed in 64 bits so that adding 1 cannot overflow a large Level.
    // Levels absent from the chain fall through to their StartFrom.
    m.DisplayString = RVFormatListString(v->FormatString(), int64_t(m.Level) + 1, [&](int64_t j) {
        const auto it = chain.find(static_cast<int32_t>(j));
        if (it != chain.end()) return it->second;
        const TRVListLevel* level = m.GetLevelInfoEx(rvStyle, static_cast<int32_t>(j));
        return level ? RVMarkerCounterText(level->StartFrom(), level->ListType()) : String();
    });
}

} // namespace

TRVMarkerList::TRVMarkerList() = default;

TRVMarkerList::~TRVMarkerList() = default;

// The cast gives null for an item that is not a marker, which is why the loops here test the
// result before using it.
TRVMarkerItemInfo* TRVMarkerList::Marker(int index) const { return dynamic_cast<TRVMarkerItemInfo*>(Items(index)); }

// Renumbers, from startFrom to the end, the markers that share the ListNo of the marker at
// startFrom. Each counter builds on those before it, so the markers ahead of startFrom must
// already hold correct counters.
void TRVMarkerList::RecalcCounters(int startFrom, TRVStyle* rvStyle) {
    if (startFrom < 0 || startFrom >= Count()) return;
    const TRVMarkerItemInfo* first = Marker(startFrom);
    if (!first || first->ListNo < 0) return;
    const int32_t listNo = first->ListNo;
    for (int i = startFrom; i < Count(); ++i) {
        TRVMarkerItemInfo* m = Marker(i);
        if (!m || m->ListNo != listNo) continue;
        const TRVListLevel* v = m->Reset ? nullptr : m->GetLevelInfo(rvStyle);
        // A marker with Reset takes its own StartFrom and looks at nothing before it.
        if (m->Reset) {
            m->Counter = m->StartFrom;
        } else if (!v) {
            m->Counter = 0;
        } else {
            m->Counter = v->StartFrom();
            // Looks back for the nearest marker of the same level and continues from it. With
            // StartFrom 1 and levels 0, 1, 1, 0, 1 the counters are 1, 1, 2, 2, and the last is 1
            // with rvloLevelReset, because the level 0 marker stops the search, or 3 without it.
            for (int j = i - 1; j >= 0; --j) {
                const TRVMarkerItemInfo* p = Marker(j);
                if (!p || p->ListNo != listNo) continue;
                if (p->Level == m->Level) {
                    m->Counter = PlusOne(p->Counter);
                    break;
                }
                if (p->Level < m->Level) {
                    if (!v->Options().Contains(TRVListLevelOption::rvloLevelReset)) continue;
                    // Also undoes the StartFrom + 1 a deeper marker may have set on the way: for
                    // levels 0, 2, 1 the last marker starts at StartFrom.
                    m->Counter = v->StartFrom();
                    break;
                }
                m->Counter = PlusOne(v->StartFrom()); // a deeper marker: this level has begun already
            }
        }
        // Comes after the counter is set, as the string is built from it. Parents in this list
        // have lower indexes, so their counters are ready too.
        ComputeDisplayString(*this, i, *m, rvStyle);
    }
}

// Rebuilds the strings of all lists' markers from the stored counters, which it leaves alone.
void TRVMarkerList::RecalcDisplayStrings(TRVStyle* rvStyle) {
    for (int i = 0; i < Count(); ++i)
        if (TRVMarkerItemInfo* m = Marker(i)) ComputeDisplayString(*this, i, *m, rvStyle);
}

// Finds the nearest earlier marker with the same ListNo and a lower Level, going on into the
// previous lists. When marker is given, index only bounds the search; when it is null, index must
// name a marker here. On failure the outputs are null and -1.
bool TRVMarkerList::FindParentMarker(int index, const TRVMarkerItemInfo* marker, const TRVMarkerList*& parentList,
                                     int& parentIndex) const {
    parentList = nullptr;
    parentIndex = -1;
    if (!marker) {
        if (index < 0 || index >= Count() || !(marker = Marker(index))) return false;
    }
    std::vector<const TRVMarkerList*> visited; // earlier lists form a chain; a cycle ends the search
    const TRVMarkerList* list = this;
    // The search starts just before index, and an index past the end is cut to the last marker.
    int from = std::min(index, Count()) - 1;
    while (list && std::find(visited.begin(), visited.end(), list) == visited.end()) {
        visited.push_back(list);
        for (int i = from; i >= 0; --i) {
            const TRVMarkerItemInfo* q = list->Marker(i);
            if (q && q->ListNo == marker->ListNo && q->Level < marker->Level) {
                parentList = list;
                parentIndex = i;
                return true;
            }
        }
        list = list->PrevMarkerList;
        if (list) from = list->Count() - 1;
    }
    return false;
}

void TRVMarkerList::SaveToStream(TStream& stream, int count, bool withSize) const {
    const int n = std::clamp(count, 0, Count());
    // The size leaves out its own four bytes but counts the two 4-byte fields that follow: two
    // markers give 17 * 2 + 8 = 42.
    if (withSize) WriteLE<int32_t>(stream, static_cast<int32_t>(kMarkerRecordSize * n + 8));
    WriteLE<int32_t>(stream, 0);
    WriteLE<int32_t>(stream, n);
    for (int i = 0; i < n; ++i) {
        const TRVMarkerItemInfo* m = Marker(i);
        // An entry that is not a marker still writes a full record, so the count n stays true to
        // what follows.
        WriteLE<int32_t>(stream, m ? m->ListNo : -1);
        WriteLE<int32_t>(stream, m ? m->Level : -1);
        WriteLE<uint8_t>(stream, m && m->Reset ? 1 : 0);
        WriteLE<int32_t>(stream, m ? m->StartFrom : 0);
        WriteLE<int32_t>(stream, m ? m->Counter : 0);
    }
}

void TRVMarkerList::SaveTextToStream(TStream& stream, int count) const {
    TMemoryStream bytes;
    SaveToStream(bytes, count, false);
    WriteRVFLine(stream, StreamToHexText(bytes));
}

// The old markers go first, so a read error leaves them lost. Display strings are not in the
// record; RecalcDisplayStrings builds them from the loaded counters.
void TRVMarkerList::LoadFromStream(TStream& stream, TRVItemHost* rvData, bool withSize) {
    ClearAndFree();
    const auto left = [&stream] { return stream.Size() - stream.Position(); };
    if (withSize) {
        const int32_t size = ReadLE<int32_t>(stream);
        if (size < 8 || size > left()) throw EReadError("Stream read error");
    }
    ReadLE<int32_t>(stream); // reserved
    const int32_t n = ReadLE<int32_t>(stream);
    // Bounds the count by the bytes left before memory is reserved for it: with 40 bytes left, 40
    // / 17 = 2, so a count of 3 is refused.
    if (n < 0 || n > left() / kMarkerRecordSize) throw EReadError("Stream read error");
    FOwnMarkers.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t listNo = ReadLE<int32_t>(stream);
        const int32_t level = ReadLE<int32_t>(stream);
        const bool reset = ReadLE<uint8_t>(stream) != 0;
        const int32_t startFrom = ReadLE<int32_t>(stream);
        auto marker = std::make_unique<TRVMarkerItemInfo>(rvData, listNo, level, startFrom, reset);
        marker->Counter = ReadLE<int32_t>(stream);
        // The list keeps a plain pointer while FOwnMarkers owns the object. Moving the unique_ptr
        // does not move the marker, so the pointer stays valid.
        Append(marker.get());
        FOwnMarkers.push_back(std::move(marker));
    }
}

void TRVMarkerList::LoadBinary(std::string_view bytes, TRVItemHost* rvData) {
    TReadOnlyMemoryStream stream(bytes);
    LoadFromStream(stream, rvData, false);
}

void TRVMarkerList::LoadText(std::string_view hexText, TRVItemHost* rvData) {
    LoadBinary(HexTextToString(hexText), rvData);
}

void TRVMarkerList::ClearAndFree() {
    // The list lets go of its pointers before the objects behind them are destroyed.
    Clear();
    FOwnMarkers.clear();
}

} // namespace brimlow
