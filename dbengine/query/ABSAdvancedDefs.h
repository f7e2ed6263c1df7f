// Advanced field and index definitions (every engine setting of a column or an index, as the
// application fills them before creating a table) and the conversions between the three forms of a
// table's structure: the dataset interface's definitions (TFieldDefs, TIndexDefs), the advanced
// ones, and the engine's metadata definitions (TABSFieldDefs, TABSIndexDefs, TABSConstraintDefs).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSVariant.h"
#include "platform/dataset/FieldDefs.h"

namespace brimlow {

class TDataSet;

enum class TCompressionAlgorithm : uint8_t { caNone, caZLIB, caBZIP, caPPM };

class TABSAdvFieldDef {
public:
    TABSAdvFieldDef();
    void Assign(const TABSAdvFieldDef& source);
    // Every member as a new definition has it (the storage of the name kept).
    void Reset();

    String Name;
    int32_t ObjectID = -1;
    TABSAdvancedFieldType DataType = TABSAdvancedFieldType::aftUnknown;
    bool Required = false;
    int32_t Size = 0;
    TABSVariant DefaultValue;
    TABSVariant MinValue;
    TABSVariant MaxValue;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    TCompressionAlgorithm BLOBCompressionAlgorithm = TCompressionAlgorithm::caNone;
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize = 102400;
};

class TABSAdvFieldDefs {
public:
    int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
    TABSAdvFieldDef* GetFieldDef(int32_t index) const { return FDefsList[static_cast<size_t>(index)].get(); }
    TABSAdvFieldDef* operator[](int32_t index) const { return GetFieldDef(index); }
    TABSAdvFieldDef* AddFieldDef();
    TABSAdvFieldDef* Add(StringView name, TABSAdvancedFieldType dataType, int32_t size = 0, bool required = false,
                         TCompressionAlgorithm blobCompressionAlgorithm = TCompressionAlgorithm::caNone,
                         uint8_t blobCompressionMode = 0);
    // 30349 "Field '%s' not found" when there is none.
    void DeleteFieldDef(StringView fieldName);
    // Letter case aside; nullptr when none.
    TABSAdvFieldDef* Find(StringView name) const;
    // Empties the list. The definitions' storage is kept for the next AddFieldDef: a dataset opened
    // again makes the same definitions again.
    void Clear();
    void Assign(const TABSAdvFieldDefs& source);
    // Exchanges the definitions of the two lists.
    void Swap(TABSAdvFieldDefs& other) noexcept { FDefsList.swap(other.FDefsList); }

private:
    std::vector<std::unique_ptr<TABSAdvFieldDef>> FDefsList;
    std::vector<std::unique_ptr<TABSAdvFieldDef>> FSpare; // cleared definitions, reused by AddFieldDef
};

class TABSAdvIndexDef {
public:
    void Assign(const TABSAdvIndexDef& source) { *this = source; }
    String Name;
    String Fields;
    String DescFields;
    String CaseInsFields;
    TIndexOptions Options;
    String MaxIndexedSizes;
    bool Temporary = false;
};

class TABSAdvIndexDefs {
public:
    // dataSet: the dataset whose index definitions Update refreshes (not owned; may be nullptr).
    explicit TABSAdvIndexDefs(TDataSet* dataSet = nullptr) : FDataset(dataSet) {}
    int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
    TABSAdvIndexDef* GetIndexDef(int32_t index) const { return FDefsList[static_cast<size_t>(index)].get(); }
    TABSAdvIndexDef* operator[](int32_t index) const { return GetIndexDef(index); }
    TABSAdvIndexDef* AddIndexDef();
    TABSAdvIndexDef* Add(StringView name, StringView fields, TIndexOptions options = TIndexOptions(),
                         bool temporary = false, StringView descFields = {}, StringView caseInsFields = {},
                         StringView maxIndexedSizes = {});
    // 20190 "Index '%s' not found" when there is none.
    void DeleteIndexDef(StringView indexName);
    // Whole names, letter case aside; nullptr when none.
    TABSAdvIndexDef* Find(StringView name) const;
    void Clear() { FDefsList.clear(); }
    // With skipTemporaryIndexes, temporary indexes and names containing "TEMPORARY" stay out.
    void Assign(const TABSAdvIndexDefs& source, bool skipTemporaryIndexes = false);
    void Update();

private:
    TDataSet* FDataset;
    std::vector<std::unique_ptr<TABSAdvIndexDef>> FDefsList;
};

// The names of a field list ("," read as ";"), each without surrounding blanks.
void ParseFieldNames(std::vector<String>* list, StringView fields);
// One engine index definition: 20048 for an empty name, 20049 for no fields, 20050 for a field that
// fieldDefs does not have; a column's maximum indexed size is its entry in maxIndexedSizes, else 20.
void FillABSIndexDef(TABSIndexDef& indexDef, StringView name, StringView fields, const TFieldDefs& fieldDefs,
                     StringView maxIndexedSizes, StringView caseInsFields, StringView descFields, bool temporary,
                     TIndexOptions options);
void AdvIndexDefToABSIndexDef(const TABSAdvIndexDef& advIndexDef, TABSIndexDef& indexDef, const TFieldDefs& fieldDefs);
void AdvIndexDefsToABSIndexDefs(const TABSAdvIndexDefs& advIndexDefs, TABSIndexDefs& indexDefs,
                                const TFieldDefs& fieldDefs);
void ABSIndexDefToAdvIndexDef(const TABSIndexDef& indexDef, TABSAdvIndexDef& advIndexDef);
void ABSIndexDefsToAdvIndexDefs(const TABSIndexDefs& indexDefs, TABSAdvIndexDefs& advIndexDefs);
void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& advIndexDefs, TIndexDefs& indexDefs);
void IndexDefsToAdvIndexDefs(const TIndexDefs& indexDefs, TABSAdvIndexDefs& advIndexDefs);

void FieldDefsToABSFieldDefs(const TFieldDefs& fieldDefs, TABSFieldDefs& absFieldDefs);
void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& advFieldDefs, TFieldDefs& fieldDefs);
void FieldDefsToAdvFieldDefs(const TFieldDefs& fieldDefs, TABSAdvFieldDefs& advFieldDefs);
// noConstraints (a temporary table): no not-null or check constraints from the fields; the indexes'
// primary and unique constraints are made in any case.
void AdvFieldDefsToABSDefs(const TABSAdvFieldDefs& advFieldDefs, TABSFieldDefs& absFieldDefs,
                           const TABSIndexDefs& absIndexDefs, bool noConstraints, TABSConstraintDefs& constraintDefs);
void ABSFieldDefsToAdvFieldDefs(const TABSFieldDefs& visibleFieldDefs, const TABSFieldDefs& fieldDefs,
                                const TABSConstraintDefs& constraintDefs, TABSAdvFieldDefs& advFieldDefs);
void ABSFieldDefsToFieldDefs(const TABSFieldDefs& visibleFieldDefs, const TABSConstraintDefs& constraintDefs,
                             TFieldDefs& fieldDefs);
// Whether dataSetFieldDefs and advFieldDefs hold, member for member, what ABSFieldDefsToFieldDefs and
// ABSFieldDefsToAdvFieldDefs would make of these definitions. Definitions the conversions would refuse
// answer false (converting then raises as before).
bool ABSFieldDefsConvertedAs(const TABSFieldDefs& visibleFieldDefs, const TABSFieldDefs& fieldDefs,
                             const TABSConstraintDefs& constraintDefs, const TFieldDefs& dataSetFieldDefs,
                             const TABSAdvFieldDefs& advFieldDefs);
bool FieldDefsContain(const TFieldDefs& fieldDefs, StringView name);
TCompressionAlgorithm ABSToCompressionAlgorithm(TABSCompressionAlgorithm algorithm);
TABSCompressionAlgorithm CompressionAlgorithmToABS(TCompressionAlgorithm algorithm);
// The dataset field size of an engine field: its size for the sized types other than the GUID type,
// else 0.
int32_t ABSFieldDefDataSetSize(const TABSFieldDef& def);

} // namespace brimlow
