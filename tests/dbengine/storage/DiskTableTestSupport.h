// Fixtures of the tests of tables in database files: a fresh database file of their own, open
// single-user, and a table's field manager.
#pragma once

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "testing/TempDir.h"

namespace brimlow::testing {

// Appends a field of the type (and size, for sized types) and lays the records out again.
inline void AddTestField(TABSBaseFieldManager& fm, TABSBaseFieldType type, int32_t size = 0) {
    TABSFieldDef* def = fm.EditFieldDefs().AddCreated();
    def->SetFieldDefDataType(type, size);
    fm.RecalcFieldOffsets();
}

// A table of one byte field: memory and disk records are the same size (null bitmap + bytes), so any
// record bytes go through the conversions unchanged.
inline void DefineBytesTable(TABSBaseFieldManager& fm, int32_t recordSize) {
    AddTestField(fm, TABSBaseFieldType::bftBytes, recordSize - 1);
    // The slot of a byte field may hold more than its declared size: fit the record exactly.
    TABSFieldDef* def = fm.FieldDefs().GetFieldDef(fm.FieldDefs().Count() - 1);
    def->SetFieldDefDataType(TABSBaseFieldType::bftBytes,
                             recordSize - 1 - (fm.FieldDefs().GetMemoryRecordBufferSize() - recordSize));
    fm.RecalcFieldOffsets();
}

struct DiskTableFixture {
    explicit DiskTableFixture(int32_t pageSize = 512) {
        CreateTestDatabase(dir.File("t.abs"), pageSize);
        (void)OpenTestDatabase(pm, dir.File("t.abs"));
    }
    void Reopen() {
        pm.CloseDatabase();
        (void)OpenTestDatabase(pm, dir.File("t.abs"));
    }
    std::vector<uint8_t> FilePage(int32_t pageNo) const {
        return PageBytes(ReadAllBytes(dir.File("t.abs")), pm.PageSize(), pageNo);
    }
    TempDir dir;
    TABSDiskPageManager pm;
    TABSBaseFieldManager fm;
};

} // namespace brimlow::testing
