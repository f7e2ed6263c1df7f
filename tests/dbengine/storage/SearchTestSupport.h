// A filter expression for search tests: "field op value" over a nullable Int32 field of a memory record
// buffer (a null never passes). Over every index whose first column is the field it offers a key
// condition on that column; while a scan covers such a condition the filter is empty, as an expression
// whose compared nodes a scan took out.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "platform/core/String.h"

namespace brimlow::testing {

class FieldFilter : public TABSIndexScanExpression {
public:
    // fields: the table's field definitions (offsets and names); they must outlive the filter.
    FieldFilter(const TABSFieldDefs& fields, int32_t fieldNo, TABSSearchCondition op, int32_t value)
        : FFields(fields), FFieldNo(fieldNo), FOp(op), FValue(value) {}

    int32_t Evaluations = 0; // GetResult calls: records the filter was asked about
    bool OffersConditions = true;

    bool Accepts(const uint8_t* buffer) const {
        if (ABSGetBit(FFieldNo, buffer)) return false;
        const int32_t v = LoadLE<int32_t>(buffer + FFields.GetFieldDef(FFieldNo)->MemoryOffset);
        const int32_t c = v < FValue ? -1 : (v > FValue ? 1 : 0);
        switch (FOp) {
        case TABSSearchCondition::scEqual: return c == 0;
        case TABSSearchCondition::scLower: return c < 0;
        case TABSSearchCondition::scGreater: return c > 0;
        case TABSSearchCondition::scLowerEqual: return c <= 0;
        case TABSSearchCondition::scGreaterEqual: return c >= 0;
        case TABSSearchCondition::scNone: return true;
        }
        return false;
    }

    TABSVariant* GetValue(bool) override { return nullptr; }
    bool GetResult() override {
        ++Evaluations;
        return FExtracted || Accepts(FBuffer);
    }
    void AssignCursorBuffer(uint8_t* buffer, bool) override { FBuffer = buffer; }
    bool IsEmpty() const override { return FExtracted; }

    void CreateIndexScanConditions(const TABSIndexDefs* indexDefs, TABSScanSearchConditionArray& conditions,
                                   int32_t) override {
        if (!OffersConditions || !indexDefs) return;
        const TABSFieldDef* field = FFields.GetFieldDef(FFieldNo);
        for (int32_t i = 0; i < indexDefs->Count(); ++i) {
            const TABSIndexDef* def = indexDefs->GetIndexDef(i);
            if (!AsciiSameText(def->GetColumn(0).FieldName, field->Name)) continue;
            TABSScanSearchCondition c;
            c.IndexID = def->ObjectID;
            c.Condition = FOp;
            c.KeyFieldCount = 1;
            c.CreatedFromExpression = true;
            uint8_t* key = c.AllocKeyRecordBuffer(FFields.GetMemoryRecordBufferSize());
            for (int32_t f = 0; f < FFields.Count(); ++f) ABSSetBit(true, f, key);
            ABSSetBit(false, FFieldNo, key);
            StoreLE<int32_t>(key + field->MemoryOffset, FValue);
            c.ParentExpressions.push_back(this);
            c.ParentExpressionNodes.push_back(nullptr);
            conditions.AddCondition(c);
        }
    }
    bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition&, const TABSIndexDef&) override { return false; }
    void RemoveExtractedNodes(TABSScanSearchConditionArray& conditions, int32_t s, int32_t e) override {
        for (int32_t k : {s, e}) {
            if (k < 0 || k >= conditions.Count()) continue;
            for (TABSIndexScanExpression* parent : conditions.Item(k).ParentExpressions)
                if (parent == this) FExtracted = true;
        }
    }
    void AddNode(TABSExprNode*) override { FExtracted = false; }

private:
    const TABSFieldDefs& FFields;
    int32_t FFieldNo;
    TABSSearchCondition FOp;
    int32_t FValue;
    uint8_t* FBuffer = nullptr;
    bool FExtracted = false;
};

} // namespace brimlow::testing
