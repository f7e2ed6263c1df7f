// A table for the index tests: fields ID (Integer), Name (String(40)) and Grp (Integer, may be null);
// records kept in memory under their ids, read back by id; object ids and the record change counter
// counted here. Walks of the table's records visit them in id order.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexManager.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"

namespace brimlow::testing {

struct Row {
    int32_t ID = 0;
    std::string Name;
    std::optional<int32_t> Grp;
};

// Record ids in physical order.
struct RecordIDLess {
    bool operator()(const TABSPageItemID& a, const TABSPageItemID& b) const {
        return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
    }
};

class IndexTestTable : public TABSIndexedTable {
public:
    IndexTestTable() {
        AddField(u"ID", TABSAdvancedFieldType::aftInteger, 0);
        AddField(u"Name", TABSAdvancedFieldType::aftString, 40);
        AddField(u"Grp", TABSAdvancedFieldType::aftInteger, 0);
        FFields.RecalcFieldOffsets();
    }

    TABSBaseFieldManager& Fields() { return FFields; }
    int32_t RecordSize() const { return FFields.FieldDefs().GetMemoryRecordBufferSize(); }

    // A memory record of the row.
    std::vector<uint8_t> Buffer(const Row& row) const {
        std::vector<uint8_t> b(static_cast<size_t>(RecordSize()), 0);
        const TABSFieldDefs& defs = FFields.FieldDefs();
        StoreLE<int32_t>(b.data() + defs.GetFieldDef(0)->MemoryOffset, row.ID);
        std::memcpy(b.data() + defs.GetFieldDef(1)->MemoryOffset, row.Name.data(), row.Name.size());
        if (row.Grp)
            StoreLE<int32_t>(b.data() + defs.GetFieldDef(2)->MemoryOffset, *row.Grp);
        else
            ABSSetBit(true, 2, b.data());
        return b;
    }
    int32_t IDOf(const uint8_t* buffer) const {
        return LoadLE<int32_t>(buffer + FFields.FieldDefs().GetFieldDef(0)->MemoryOffset);
    }

    // Stores the row under id (replacing a stored one); the change counter moves.
    void Put(TABSPageItemID id, const Row& row) {
        Records[id] = Buffer(row);
        ++TableState;
    }
    void Erase(TABSPageItemID id) {
        Records.erase(id);
        ++TableState;
    }

    std::map<TABSPageItemID, std::vector<uint8_t>, RecordIDLess> Records;
    int32_t TableState = 0;
    int32_t LastObjectId = 100;
    int32_t Reads = 0;
    // Thrown by the walk after this many records (-1: never).
    int32_t FailWalkAfter = -1;

    const TABSBaseFieldManager* KeyFieldManager() const override { return &FFields; }
    bool ReadRecordForKey(int32_t, const uint8_t* recordID, uint8_t* recordBuffer) override {
        const auto it = Records.find(LoadPageItemID({recordID, kPageItemIDSize}, 0));
        if (it == Records.end()) return false;
        std::memcpy(recordBuffer, it->second.data(), it->second.size());
        return true;
    }
    int32_t GetNewObjectId() override { return ++LastObjectId; }
    int32_t GetRecordsTableState() override { return TableState; }
    void ReadRecord(int32_t, TABSNavigationInfo& info) override {
        ++Reads;
        const auto it = Records.find(info.RecordID);
        if (info.GetRecordMode != TABSGetRecordMode::grmCurrent || it == Records.end()) {
            info.GetRecordResult = TABSGetRecordResult::grrError;
            return;
        }
        std::memcpy(info.RecordBuffer, it->second.data(), it->second.size());
        info.GetRecordResult = TABSGetRecordResult::grrOK;
        info.FirstPosition = info.LastPosition = false;
    }
    void ForEachRecord(TABSStorageCursor*, std::span<const int32_t>, const std::function<void(const uint8_t*, TABSPageItemID)>& visit) override {
        int32_t n = 0;
        for (const auto& [id, record] : Records) {
            if (n++ == FailWalkAfter) throw std::runtime_error("walk failed");
            visit(record.data(), id);
        }
    }

private:
    void AddField(StringView name, TABSAdvancedFieldType type, int32_t size) {
        TABSFieldDef* def = FFields.EditFieldDefs().AddCreated();
        def->SetName(name);
        def->SetFieldDefDataType(type, size);
    }
    TABSBaseFieldManager FFields;
};

// The test table never looks at the cursor it walks with; any non-null one asks for the walk.
inline TABSStorageCursor* WalkCursor() {
    static char any;
    return reinterpret_cast<TABSStorageCursor*>(&any);
}

// An index definition over the named columns (ascending, case-sensitive, 20 bytes kept unless given).
struct ColumnSpec {
    const char16_t* Field;
    bool Descending = false;
    bool CaseInsensitive = false;
    int32_t MaxIndexedSize = 20;
};
inline std::unique_ptr<TABSIndexDef> MakeIndexDef(const char16_t* name, const std::vector<ColumnSpec>& columns,
                                                  bool unique = false) {
    auto def = std::make_unique<TABSIndexDef>();
    def->SetName(name);
    def->Unique = unique;
    def->SetColumnCount(static_cast<int32_t>(columns.size()));
    int32_t i = 0;
    for (const ColumnSpec& c : columns) {
        TABSIndexColumn& col = def->GetColumn(i++);
        col.FieldName = c.Field;
        col.Descending = c.Descending;
        col.CaseInsensitive = c.CaseInsensitive;
        col.MaxIndexedSize = c.MaxIndexedSize;
    }
    return def;
}

// -1, 0 or 1: row a against row b over the columns (Grp: nulls first; Name: case-insensitive when
// the column says so, by the ASCII letters the tests use; ID), each negated when descending.
inline int32_t CompareRows(const Row& a, const Row& b, const std::vector<ColumnSpec>& columns) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const ColumnSpec& c : columns) {
        const std::u16string field = c.Field;
        int32_t r;
        if (field == u"Grp") {
            r = a.Grp == b.Grp ? 0 : (!a.Grp ? -1 : (!b.Grp ? 1 : (*a.Grp < *b.Grp ? -1 : 1)));
        } else if (field == u"Name") {
            const std::string x = c.CaseInsensitive ? lower(a.Name) : a.Name;
            const std::string y = c.CaseInsensitive ? lower(b.Name) : b.Name;
            r = x == y ? 0 : (x < y ? -1 : 1);
        } else {
            r = a.ID == b.ID ? 0 : (a.ID < b.ID ? -1 : 1);
        }
        if (c.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

// The record ids of the rows in index order: by the columns, then by record id.
inline std::vector<TABSPageItemID> ModelOrder(std::vector<std::pair<TABSPageItemID, Row>> rows,
                                              const std::vector<ColumnSpec>& columns) {
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const int32_t r = CompareRows(a.second, b.second, columns);
        return r != 0 ? r < 0 : RecordIDLess()(a.first, b.first);
    });
    std::vector<TABSPageItemID> ids;
    for (const auto& r : rows) ids.push_back(r.first);
    return ids;
}

// Every record of an index in its order (forward) or against it, read through the index manager; the
// walk must end with EOF / BOF (an error on an empty index).
inline std::vector<TABSPageItemID> WalkIndex(TABSBaseIndexManager& manager, int32_t recordSize, int32_t tableState,
                                             int32_t indexID, bool forward) {
    std::vector<uint8_t> buffer(static_cast<size_t>(recordSize));
    TABSIndexPositionCache cache;
    TABSNavigationInfo info;
    info.IndexID = indexID;
    info.GetRecordMode = forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior;
    info.RecordBuffer = buffer.data();
    info.FirstPosition = forward;
    info.LastPosition = !forward;
    std::vector<TABSPageItemID> ids;
    for (;;) {
        manager.GetRecordBuffer(0, info, &cache, tableState);
        if (info.GetRecordResult != TABSGetRecordResult::grrOK) break;
        ids.push_back(info.RecordID);
    }
    EXPECT_EQ(info.GetRecordResult, ids.empty() ? TABSGetRecordResult::grrError
                                                : (forward ? TABSGetRecordResult::grrEOF : TABSGetRecordResult::grrBOF));
    return ids;
}

} // namespace brimlow::testing
