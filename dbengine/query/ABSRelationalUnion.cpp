// The set operator: UNION, INTERSECT and EXCEPT of two query expressions, each a base table (read
// through its own cursor, with its projection and condition) or a result table.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "dbengine/query/ABSAdvancedDefs.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

TABSCursor& ResultCursor(TABSAO& side) {
    TABSTable* t = side.ResultDataset();
    if (!t || !t->Handle() || !side.IsMaterialized()) RaiseABSError(10308, "Nil pointer occured");
    return *t->Handle();
}
} // namespace

TABSAOUnion::TABSAOUnion(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSUnionType unionType,
                         bool isCorresponding, bool distinct, const std::vector<String>* fieldList)
    : TABSAO(std::move(left), std::move(right), u"", u""), FUnionType(unionType) {
    FIsMaterialized = false;
    FLeftAO->Execute(false);
    FRightAO->Execute(false);
    const TABSFieldDefs& l = ResultCursor(*FLeftAO).VisibleFieldDefs;
    const TABSFieldDefs& r = ResultCursor(*FRightAO).VisibleFieldDefs;
    auto add = [&](int32_t i, int32_t j) {
        const TABSFieldDef& a = *l.GetFieldDef(i);
        const TABSFieldDef& b = *r.GetFieldDef(j);
        if (unionType != TABSUnionType::autUnion && (!ABSIsCastableAdvancedFieldType(a.AdvancedFieldType) || !ABSIsCastableAdvancedFieldType(b.AdvancedFieldType)))
            return;
        TABSFieldLink link;
        link.FieldName = a.Name;
        link.DisplayName = a.Name;
        link.FieldType = a.AdvancedFieldType;
        link.FieldSize = std::max(a.FieldSize, b.FieldSize);
        link.BLOBCompressionAlgorithm = ABSToCompressionAlgorithm(a.BLOBCompressionAlgorithm);
        link.BLOBCompressionMode = a.BLOBCompressionMode;
        link.BLOBBlockSize = a.BLOBBlockSize;
        // A base table's stored name may differ from the output name (an alias): such a link names
        // its column by FieldName only, until the result table holds it.
        link.Dataset = FLeftAO->IsAOTable() ? nullptr : FLeftAO->ResultDataset();
        link.FieldNo = a.FieldNoReference;
        FFieldLinks.push_back(std::move(link));
        FFields1.push_back(i);
        FFields2.push_back(j);
    };
    auto findRight = [&](StringView name) {
        for (int32_t j = 0; j < r.Count(); ++j)
            if (SameName(r.GetFieldDef(j)->Name, name)) return j;
        return -1;
    };
    if (fieldList) {
        if (fieldList->empty()) RaiseABSError(10337, "Empty field list, item count = %d", 0);
        for (const String& name : *fieldList) {
            int32_t i = -1;
            for (int32_t k = 0; k < l.Count() && i < 0; ++k)
                if (SameName(l.GetFieldDef(k)->Name, name)) i = k;
            const int32_t j = findRight(name);
            if (i >= 0 && j >= 0) add(i, j);
        }
    } else if (isCorresponding) {
        for (int32_t i = 0; i < l.Count(); ++i)
            if (const int32_t j = findRight(l.GetFieldDef(i)->Name); j >= 0) add(i, j);
    } else {
        for (int32_t i = 0; i < l.Count() && i < r.Count(); ++i) add(i, i);
    }
    if (FFields1.empty()) RaiseABSError(10339, "Empty field list, item count = %d", 0);
    // Names are unique in the result ("A", "A_1", ...).
    for (size_t k = 1; k < FFieldLinks.size(); ++k)
        for (int32_t n = 1;; ++n) {
            bool taken = false;
            for (size_t m = 0; m < k; ++m) taken = taken || SameName(FFieldLinks[m].FieldName, FFieldLinks[k].FieldName);
            if (!taken) break;
            FFieldLinks[k].FieldName = l.GetFieldDef(FFields1[k])->Name + u"_" + Utf8ToUtf16(std::to_string(n));
            FFieldLinks[k].DisplayName = FFieldLinks[k].FieldName;
        }
    if (distinct) {
        String names;
        for (const TABSFieldLink& link : FFieldLinks) names += (names.empty() ? u"" : u";") + link.FieldName;
        ApplyDistinct(names);
    }
}

bool TABSAOUnion::RightHasEqualRow() {
    TABSCursor& lc = ResultCursor(*FLeftAO);
    TABSCursor& rc = ResultCursor(*FRightAO);
    TABSVariant a, b;
    for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next()) {
        bool equal = true;
        for (size_t k = 0; k < FFields1.size() && equal; ++k) {
            lc.GetFieldValue(a, FFields1[k], false);
            rc.GetFieldValue(b, FFields2[k], false);
            const TABSCompareResult c = a.Compare(b, false, false, false);
            equal = c == TABSCompareResult::cmprEqual || c == TABSCompareResult::cmprBothNull;
        }
        if (equal) return true;
    }
    return false;
}

void TABSAOUnion::Execute(bool isRootAO) {
    FIsRootAO = isRootAO;
    if (FIsMaterialized) {
        ApplyResultIndex(true);
        return;
    }
    // UNION without ALL over integers and dates: a row repeats exactly when its stored bytes do, so
    // the rows seen are kept as byte keys in memory instead of in a unique index of the result table.
    bool byKeys = FUnionType == TABSUnionType::autUnion && FDistinctApplied;
    {
        const TABSFieldDefs& l = ResultCursor(*FLeftAO).VisibleFieldDefs;
        const TABSFieldDefs& r = ResultCursor(*FRightAO).VisibleFieldDefs;
        for (size_t k = 0; k < FFields1.size() && byKeys; ++k) {
            const TABSFieldDef& a = *l.GetFieldDef(FFields1[k]);
            const TABSFieldDef& b = *r.GetFieldDef(FFields2[k]);
            using B = TABSBaseFieldType;
            const B t = a.BaseFieldType;
            const bool exact = (t >= B::bftSignedInt8 && t <= B::bftUnsignedInt32) || t == B::bftDate ||
                               t == B::bftTime || t == B::bftDateTime;
            byKeys = exact && b.BaseFieldType == t && a.MemoryDataSize == b.MemoryDataSize;
        }
    }
    if (byKeys) FDistinctApplied = false;
    std::unordered_set<std::string> seen;
    std::string key;
    // False when the current row of the side was seen already.
    auto firstTime = [&](TABSCursor& source, const std::vector<int32_t>& columns) {
        key.clear();
        for (int32_t column : columns) {
            const int32_t physical = source.VisibleFieldDefs.GetFieldDef(column)->FieldNoReference;
            const TABSFieldDef& def = *source.FieldDefs.GetFieldDef(physical);
            if (ABSGetBit(physical, source.FCurrentRecordBuffer)) {
                key += '\0';
                continue;
            }
            key += '\1';
            key.append(reinterpret_cast<const char*>(source.FCurrentRecordBuffer + def.MemoryOffset),
                       static_cast<size_t>(def.MemoryDataSize));
        }
        return seen.insert(key).second;
    };
    TABSStringList names, displayNames;
    CreateResultTable(names, displayNames);
    TABSCursor* dest = FResultDataset->Handle();
    if (!dest) RaiseABSError(10308, "Nil pointer occured");
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(dest->FRecordBufferSize) + 16, 1));
    if (!buffer) throw std::bad_alloc();
    ScopeGuard freeBuffer([&] {
        dest->FCurrentRecordBuffer = nullptr;
        std::free(buffer);
    });
    TABSVariant value;
    // Appends the current row of a side (its pair columns); a repeated row is refused by the
    // distinct index without ALL.
    auto put = [&](TABSAO& side, const std::vector<int32_t>& columns) {
        TABSCursor& source = ResultCursor(side);
        if (byKeys && !firstTime(source, columns)) return;
        dest->FCurrentRecordBuffer = buffer;
        dest->InternalInitRecord(buffer, true);
        dest->InternalInsert();
        for (size_t k = 0; k < columns.size(); ++k) {
            const TABSFieldDef& def = *source.VisibleFieldDefs.GetFieldDef(columns[k]);
            if (ABSIsBlobBaseFieldType(def.BaseFieldType)) {
                // BLOBs go record to record, without decoding.
                source.CopyFieldValue(def.FieldNoReference, true, static_cast<int32_t>(k), dest);
                continue;
            }
            source.GetFieldValue(value, columns[k], false);
            ABSTrimTextToLength(value);
            dest->SetFieldValue(value, static_cast<int32_t>(k), false, buffer);
        }
        if (FDistinctApplied && !dest->CheckConstraints(true)) {
            dest->InternalCancel(true);
            return;
        }
        dest->InternalPost(true);
        CheckEngineError(dest->ErrorCode, dest->ErrorMessage);
    };
    switch (FUnionType) {
    case TABSUnionType::autUnion:
        for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next()) put(*FLeftAO, FFields1);
        for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next()) put(*FRightAO, FFields2);
        break;
    case TABSUnionType::autIntersect:
    case TABSUnionType::autExcept: {
        const bool wanted = FUnionType == TABSUnionType::autIntersect;
        for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next())
            if (RightHasEqualRow() == wanted) put(*FLeftAO, FFields1);
        break;
    }
    default: RaiseABSError(10336, "Invalid union type = %d", static_cast<int32_t>(FUnionType));
    }
    FinishMaterialization(names, displayNames);
    ApplyResultIndex(true);
}

} // namespace brimlow
