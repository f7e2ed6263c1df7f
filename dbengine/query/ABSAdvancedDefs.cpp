/*
 * Converts table field and index definitions between three forms: the advanced definitions
 * (TABSAdv...), the engine's own (TABS...Def) and the dataset's (TFieldDefs, TIndexDefs).
 * Conversions over a whole list clear their target and refill it in source order, so position i in
 * one list answers to position i in the other. Required flags and value limits sit on the advanced
 * field definition but are separate constraint objects in the engine, so field conversions run in
 * two passes, fields first and constraints after. ABSFieldDefsConvertedAs repeats two of these
 * conversions as a comparison and has to change along with them.
 */
#include "dbengine/query/ABSAdvancedDefs.h"

#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/Collation.h"
#include "platform/core/Format.h"
#include "platform/dataset/DataSet.h"

namespace brimlow {

namespace {
void CopyValue(TABSVariant& to, const TABSVariant& from) { to.Assign(from, true); }

// Builds the ";"-separated form in which the advanced index definition keeps its lists; an empty
// list gives an empty string.
String Join(const std::vector<String>& names) {
    String s;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) s += u';';
        s += names[i];
    }
    return s;
}

// Linear search that ignores letter case, so a column listed as "name" matches the index field
// "NAME".
bool ContainsName(const std::vector<String>& list, StringView name) {
    for (const String& n : list)
        if (AnsiSameText(n, name)) return true;
    return false;
}

// The maximum indexed size entries: the ";"-separated parts, empty ones kept in place.
std::vector<String> SplitSizes(StringView text) {
    // Entries are matched to index columns by position, which is why empty ones must survive:
    // "10;;30" gives "10", "" and "30", and "10;" gives "10" and "". Blank text gives no parts at
    // all. A comma separates as well as a semicolon.
    std::vector<String> parts;
    if (Trim(text).empty()) return parts;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < text.size() && text[end] != u';' && text[end] != u',') ++end;
        parts.push_back(Trim(text.substr(start, end - start)));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return parts;
}

// Strict decimal parser: one optional sign, then digits to the end of the text. Empty text, a lone
// sign, any other character or a value outside int32_t raises EConvertError.
int32_t ParseSize(const String& text) {
    int64_t v = 0;
    size_t i = 0;
    // True for either sign, since it only tells the loop to start past the first character;
    // whether to negate is decided after the digits are read.
    const bool negative = !text.empty() && (text[0] == u'-' || text[0] == u'+');
    if (negative) i = 1;
    if (i >= text.size()) throw EConvertError(Format(u"'%s' is not a valid integer value", text));
    for (; i < text.size(); ++i) {
        // Testing v before the multiplication keeps the int64_t sum from overflowing however long
        // the text is. "2147483648" still gets through the loop, because v is 214748364 when the
        // last digit arrives, and is refused by the range check at the end.
        if (text[i] < u'0' || text[i] > u'9' || v > INT32_MAX)
            throw EConvertError(Format(u"'%s' is not a valid integer value", text));
        v = v * 10 + (text[i] - u'0');
    }
    // Negating before the range check lets "-2147483648" through, as its magnitude alone is one
    // above INT32_MAX. text[0] exists here because empty text has already thrown.
    if (text[0] == u'-') v = -v;
    if (v > INT32_MAX || v < INT32_MIN) throw EConvertError(Format(u"'%s' is not a valid integer value", text));
    return static_cast<int32_t>(v);
}
} // namespace

TABSAdvFieldDef::TABSAdvFieldDef() = default;

// Member by member copy, ObjectID included. A new field of the class has to be added here too, or
// Reset would leave its old value in a reused definition and list copies would lose it.
void TABSAdvFieldDef::Assign(const TABSAdvFieldDef& s) {
    if (&s == this) return;
    Name = s.Name;
    ObjectID = s.ObjectID;
    DataType = s.DataType;
    Required = s.Required;
    Size = s.Size;
    CopyValue(DefaultValue, s.DefaultValue);
    CopyValue(MinValue, s.MinValue);
    CopyValue(MaxValue, s.MaxValue);
    AutoincIncrement = s.AutoincIncrement;
    AutoincInitialValue = s.AutoincInitialValue;
    AutoincMinValue = s.AutoincMinValue;
    AutoincMaxValue = s.AutoincMaxValue;
    AutoincCycled = s.AutoincCycled;
    BLOBCompressionAlgorithm = s.BLOBCompressionAlgorithm;
    BLOBCompressionMode = s.BLOBCompressionMode;
    BLOBBlockSize = s.BLOBBlockSize;
}

void TABSAdvFieldDef::Reset() {
    static const TABSAdvFieldDef fresh; // the defaults stand in one place: the members' initializers
    Assign(fresh);
}

// Returns a definition with default values, taken from the spares left by Clear when there are
// any. The list owns it. The pointer survives growth of the list, since only the unique_ptrs move,
// but after Clear the same object may be handed out again as another field.
TABSAdvFieldDef* TABSAdvFieldDefs::AddFieldDef() {
    if (FSpare.empty()) {
        FDefsList.push_back(std::make_unique<TABSAdvFieldDef>());
    } else {
        FDefsList.push_back(std::move(FSpare.back()));
        FSpare.pop_back();
        // A spare still carries the values of its former field, so it is reset before anyone sees
        // it.
        FDefsList.back()->Reset();
    }
    return FDefsList.back().get();
}

// Moves the definitions to FSpare instead of destroying them. With A, B, C in the list, FSpare
// ends in C, B, A, and AddFieldDef, which takes from the back, returns A first.
void TABSAdvFieldDefs::Clear() {
    // Kept in reverse, so that the next AddFieldDefs take them in their old order.
    for (auto i = FDefsList.rbegin(); i != FDefsList.rend(); ++i) FSpare.push_back(std::move(*i));
    FDefsList.clear();
}

// Sets only the attributes passed in; default value, limits, autoincrement settings and BLOB block
// size keep the defaults AddFieldDef supplies. Names are not checked for duplicates.
TABSAdvFieldDef* TABSAdvFieldDefs::Add(StringView name, TABSAdvancedFieldType dataType, int32_t size, bool required,
                                       TCompressionAlgorithm blobCompressionAlgorithm, uint8_t blobCompressionMode) {
    TABSAdvFieldDef* d = AddFieldDef();
    d->Name = String(name);
    d->DataType = dataType;
    d->Size = size;
    d->Required = required;
    d->BLOBCompressionAlgorithm = blobCompressionAlgorithm;
    d->BLOBCompressionMode = blobCompressionMode;
    return d;
}

// Removes the first definition whose name matches, ignoring case, and raises 30349 when none does.
// The object is destroyed, not kept as a spare, so pointers to it become invalid.
void TABSAdvFieldDefs::DeleteFieldDef(StringView fieldName) {
    for (size_t i = 0; i < FDefsList.size(); ++i)
        if (AnsiSameText(FDefsList[i]->Name, fieldName)) {
            FDefsList.erase(FDefsList.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    RaiseABSError(30349, "Field '%s' not found", String(fieldName));
}

// Returns the first match or nullptr; the pointer stays owned by the list.
TABSAdvFieldDef* TABSAdvFieldDefs::Find(StringView name) const {
    for (const auto& d : FDefsList)
        if (AnsiSameText(d->Name, name)) return d.get();
    return nullptr;
}

void TABSAdvFieldDefs::Assign(const TABSAdvFieldDefs& source) {
    // Without this test, assigning a list to itself would clear the source before it is copied.
    if (&source == this) return;
    Clear();
    FDefsList.reserve(source.FDefsList.size());
    for (const auto& d : source.FDefsList) AddFieldDef()->Assign(*d);
}

// The list owns the new definition; the returned pointer is for filling it in and stays valid
// while the definition is in the list.
TABSAdvIndexDef* TABSAdvIndexDefs::AddIndexDef() {
    FDefsList.push_back(std::make_unique<TABSAdvIndexDef>());
    return FDefsList.back().get();
}

TABSAdvIndexDef* TABSAdvIndexDefs::Add(StringView name, StringView fields, TIndexOptions options, bool temporary,
                                       StringView descFields, StringView caseInsFields, StringView maxIndexedSizes) {
    TABSAdvIndexDef* d = AddIndexDef();
    d->Name = String(name);
    d->Fields = String(fields);
    d->Options = options;
    d->Temporary = temporary;
    d->DescFields = String(descFields);
    d->CaseInsFields = String(caseInsFields);
    d->MaxIndexedSizes = String(maxIndexedSizes);
    return d;
}

// Counterpart of DeleteFieldDef for indexes: first match ignoring case, error 20190 when there is
// none.
void TABSAdvIndexDefs::DeleteIndexDef(StringView indexName) {
    for (size_t i = 0; i < FDefsList.size(); ++i)
        if (AnsiSameText(FDefsList[i]->Name, indexName)) {
            FDefsList.erase(FDefsList.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    RaiseABSError(20190, "Index '%s' not found", String(indexName));
}

TABSAdvIndexDef* TABSAdvIndexDefs::Find(StringView name) const {
    for (const auto& d : FDefsList)
        if (AnsiSameText(d->Name, name)) return d.get();
    return nullptr;
}

// Replaces the list with copies of the source's definitions, optionally leaving the temporary ones
// out.
void TABSAdvIndexDefs::Assign(const TABSAdvIndexDefs& source, bool skipTemporaryIndexes) {
    if (&source == this) return;
    Clear();
    for (const auto& d : source.FDefsList) {
        // An index counts as temporary by its flag or by its name: one called "MyTemporaryIdx" is
        // skipped even with Temporary unset, because the upper-cased name contains TEMPORARY.
        if (skipTemporaryIndexes && (d->Temporary || AnsiUpperCase(d->Name).find(u"TEMPORARY") != String::npos))
            continue;
        AddIndexDef()->Assign(*d);
    }
}

// Asks the attached dataset to refresh its index definitions; a list with no dataset stays as it
// is.
void TABSAdvIndexDefs::Update() {
    if (FDataset) FDataset->UpdateIndexDefs();
}

// Replaces the contents of the list rather than adding to them; a null list is ignored.
void ParseFieldNames(std::vector<String>* list, StringView fields) {
    if (!list) return;
    *list = SplitFieldNames(fields);
}

// Builds an engine index from the textual description. Name and fields must be non-empty, and each
// field must exist in fieldDefs. Fields are checked one at a time while columns are written, so
// when error 20050 is raised the name, flags and earlier columns have already been set.
void FillABSIndexDef(TABSIndexDef& indexDef, StringView name, StringView fields, const TFieldDefs& fieldDefs,
                     StringView maxIndexedSizes, StringView caseInsFields, StringView descFields, bool temporary,
                     TIndexOptions options) {
    if (name.empty()) RaiseABSError(20048, "Invalid index name '%s'", String());
    if (fields.empty()) RaiseABSError(20049, "Cannot find index field '%s'", String());
    indexDef.SetName(name);
    indexDef.IndexType = TABSIndexType::itBTree;
    indexDef.Unique = options.Contains(TIndexOption::ixUnique);
    indexDef.Primary = options.Contains(TIndexOption::ixPrimary);
    indexDef.Temporary = temporary;
    std::vector<String> names, desc, caseIns;
    ParseFieldNames(&names, fields);
    ParseFieldNames(&desc, descFields);
    ParseFieldNames(&caseIns, caseInsFields);
    const std::vector<String> sizes = SplitSizes(maxIndexedSizes);
    // The columns must exist before the loop below fetches them by number.
    indexDef.SetColumnCount(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        const String& n = names[i];
        if (!fieldDefs.Find(n)) RaiseABSError(20050, "Cannot find index field '%s'", n);
        TABSIndexColumn& c = indexDef.GetColumn(static_cast<int32_t>(i));
        c.FieldName = ABSShortString(n);
        // A non-empty list overrides the option. With fields "A;B", DescFields "B" and
        // ixDescending set, only B is descending; with DescFields empty, ixDescending makes both
        // descending. Case insensitivity follows the same rule.
        c.Descending = ContainsName(desc, n) || (desc.empty() && options.Contains(TIndexOption::ixDescending));
        c.CaseInsensitive =
            ContainsName(caseIns, n) || (caseIns.empty() && options.Contains(TIndexOption::ixCaseInsensitive));
        // Sizes go by position, not by name. For fields "A;B;C" the sizes "10;;30" give 10, the
        // default and 30, while "10" alone leaves B and C at the default. Surplus entries are
        // never parsed.
        c.MaxIndexedSize = i < sizes.size() && !sizes[i].empty() ? ParseSize(sizes[i]) : kABSDefaultMaxIndexedSize;
    }
}

void AdvIndexDefToABSIndexDef(const TABSAdvIndexDef& a, TABSIndexDef& indexDef, const TFieldDefs& fieldDefs) {
    FillABSIndexDef(indexDef, a.Name, a.Fields, fieldDefs, a.MaxIndexedSizes, a.CaseInsFields, a.DescFields,
                    a.Temporary, a.Options);
}

// Each index is added to the target before it is filled, and any error raised by FillABSIndexDef
// ends the conversion there.
void AdvIndexDefsToABSIndexDefs(const TABSAdvIndexDefs& advIndexDefs, TABSIndexDefs& indexDefs,
                                const TFieldDefs& fieldDefs) {
    indexDefs.Clear();
    for (int32_t i = 0; i < advIndexDefs.Count(); ++i)
        AdvIndexDefToABSIndexDef(*advIndexDefs[i], *indexDefs.AddCreated(), fieldDefs);
}

// Reverse of AdvIndexDefToABSIndexDef. Columns A (descending, size 20) and B (ascending, size 20)
// become Fields "A;B", DescFields "A" and MaxIndexedSizes "20;20". A size is written for every
// column so that positions still match when the text is read back.
void ABSIndexDefToAdvIndexDef(const TABSIndexDef& indexDef, TABSAdvIndexDef& a) {
    std::vector<String> fields, desc, caseIns, sizes;
    for (int32_t i = 0; i < indexDef.ColumnCount(); ++i) {
        const TABSIndexColumn& c = indexDef.GetColumn(i);
        fields.push_back(c.FieldName);
        if (c.Descending) desc.push_back(c.FieldName);
        if (c.CaseInsensitive) caseIns.push_back(c.FieldName);
        sizes.push_back(Utf8ToUtf16(std::to_string(c.MaxIndexedSize)));
    }
    a.Name = indexDef.Name;
    a.Fields = Join(fields);
    a.DescFields = Join(desc);
    a.CaseInsFields = Join(caseIns);
    a.MaxIndexedSizes = Join(sizes);
    // ixDescending and ixCaseInsensitive are left out on purpose of the lists: direction and case
    // are given per column by DescFields and CaseInsFields, and FillABSIndexDef restores them from
    // there.
    a.Options = TIndexOptions();
    if (indexDef.Unique) a.Options.Include(TIndexOption::ixUnique);
    if (indexDef.Primary) a.Options.Include(TIndexOption::ixPrimary);
    a.Temporary = indexDef.Temporary;
}

void ABSIndexDefsToAdvIndexDefs(const TABSIndexDefs& indexDefs, TABSAdvIndexDefs& advIndexDefs) {
    advIndexDefs.Clear();
    for (int32_t i = 0; i < indexDefs.Count(); ++i)
        ABSIndexDefToAdvIndexDef(*indexDefs.GetIndexDef(i), *advIndexDefs.AddIndexDef());
}

// Carries name, fields, options and the two column lists to the dataset form; Temporary and
// MaxIndexedSizes are not passed on.
void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& advIndexDefs, TIndexDefs& indexDefs) {
    indexDefs.Clear();
    for (int32_t i = 0; i < advIndexDefs.Count(); ++i) {
        const TABSAdvIndexDef& a = *advIndexDefs[i];
        TIndexDef* d = indexDefs.Add(a.Name, a.Fields, a.Options);
        d->DescFields = a.DescFields;
        d->CaseInsFields = a.CaseInsFields;
        const String fields = AnsiUpperCase(Trim(a.Fields));
        // The option speaks for the whole index, so it is added only when the list repeats the
        // full field list. The texts are compared, ignoring case and outer blanks: "a;b" matches
        // "A;B", but "B;A" does not.
        if (fields == AnsiUpperCase(Trim(a.DescFields))) d->Options.Include(TIndexOption::ixDescending);
        if (fields == AnsiUpperCase(Trim(a.CaseInsFields))) d->Options.Include(TIndexOption::ixCaseInsensitive);
    }
}

// Every index comes out as not temporary, whatever it was before a trip through the dataset form.
void IndexDefsToAdvIndexDefs(const TIndexDefs& indexDefs, TABSAdvIndexDefs& advIndexDefs) {
    advIndexDefs.Clear();
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
        const TIndexDef& d = *indexDefs.Items(i);
        advIndexDefs.Add(d.Name, d.Fields, d.Options, false, d.DescFields, d.CaseInsFields, u"");
    }
}

// Passes on name, type and size only. Required is dropped, and no constraints are produced;
// AdvFieldDefsToABSDefs is the conversion that makes them.
void FieldDefsToABSFieldDefs(const TFieldDefs& fieldDefs, TABSFieldDefs& absFieldDefs) {
    absFieldDefs.Clear();
    for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
        const TFieldDef& d = *fieldDefs.Items(i);
        TABSFieldDef* e = absFieldDefs.AddCreated();
        e->SetName(d.Name);
        e->SetFieldDefDataType(ABSFieldTypeToAdvancedFieldType(d.DataType), d.Size);
    }
}

// Keeps the four attributes passed to Add; defaults, limits, autoincrement and BLOB settings are
// lost. Required is taken as it stands, even for autoincrement fields, unlike in
// ABSFieldDefsToFieldDefs.
void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& advFieldDefs, TFieldDefs& fieldDefs) {
    fieldDefs.Clear();
    for (int32_t i = 0; i < advFieldDefs.Count(); ++i) {
        const TABSAdvFieldDef& a = *advFieldDefs[i];
        fieldDefs.Add(a.Name, ABSAdvancedFieldTypeToFieldType(a.DataType), a.Size, a.Required);
    }
}

void FieldDefsToAdvFieldDefs(const TFieldDefs& fieldDefs, TABSAdvFieldDefs& advFieldDefs) {
    advFieldDefs.Clear();
    for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
        const TFieldDef& d = *fieldDefs.Items(i);
        advFieldDefs.Add(d.Name, ABSFieldTypeToAdvancedFieldType(d.DataType), d.Size, d.Required);
    }
}

// A value other than the three named algorithms becomes acaNone instead of raising an error;
// ABSToCompressionAlgorithm mirrors this, so an algorithm added to one switch is needed in the
// other.
TABSCompressionAlgorithm CompressionAlgorithmToABS(TCompressionAlgorithm algorithm) {
    switch (algorithm) {
    case TCompressionAlgorithm::caZLIB: return TABSCompressionAlgorithm::acaZLIB;
    case TCompressionAlgorithm::caBZIP: return TABSCompressionAlgorithm::acaBZIP;
    case TCompressionAlgorithm::caPPM: return TABSCompressionAlgorithm::acaPPM;
    default: return TABSCompressionAlgorithm::acaNone;
    }
}

TCompressionAlgorithm ABSToCompressionAlgorithm(TABSCompressionAlgorithm algorithm) {
    switch (algorithm) {
    case TABSCompressionAlgorithm::acaZLIB: return TCompressionAlgorithm::caZLIB;
    case TABSCompressionAlgorithm::acaBZIP: return TCompressionAlgorithm::caBZIP;
    case TABSCompressionAlgorithm::acaPPM: return TCompressionAlgorithm::caPPM;
    default: return TCompressionAlgorithm::caNone;
    }
}

// Splits each advanced field into an engine field and up to two constraints, then adds those that
// come from the indexes. absIndexDefs must therefore be filled before the call.
void AdvFieldDefsToABSDefs(const TABSAdvFieldDefs& advFieldDefs, TABSFieldDefs& absFieldDefs,
                           const TABSIndexDefs& absIndexDefs, bool noConstraints, TABSConstraintDefs& constraintDefs) {
    absFieldDefs.Clear();
    constraintDefs.Clear();
    for (int32_t i = 0; i < advFieldDefs.Count(); ++i) {
        const TABSAdvFieldDef& a = *advFieldDefs[i];
        TABSFieldDef* e = absFieldDefs.AddCreated();
        e->SetName(a.Name);
        e->SetFieldDefDataType(a.DataType, a.Size);
        e->BLOBCompressionAlgorithm = CompressionAlgorithmToABS(a.BLOBCompressionAlgorithm);
        e->BLOBCompressionMode = a.BLOBCompressionMode;
        // A block size of zero or less is replaced by 102400.
        e->BLOBBlockSize = a.BLOBBlockSize >= 1 ? a.BLOBBlockSize : 102400;
        e->AutoincIncrement = a.AutoincIncrement;
        e->AutoincInitialValue = a.AutoincInitialValue;
        e->AutoincMinValue = a.AutoincMinValue;
        e->AutoincMaxValue = a.AutoincMaxValue;
        e->AutoincCycled = a.AutoincCycled;
        CopyValue(e->DefaultValue, a.DefaultValue);
        // Has to follow the copy of DefaultValue, the value it works from.
        e->UpdateDefaultValueExpr();
        // Skips only the constraints of this field; those derived from the indexes are still added
        // after the loop.
        if (noConstraints) continue;
        if (a.Required) constraintDefs.AddNotNull()->ColumnName = ABSShortString(a.Name);
        // One limit is enough for a check, and the other then stays null. A required field with
        // MinValue 1 and no MaxValue yields a not-null constraint and a check.
        if (!a.MinValue.IsNull() || !a.MaxValue.IsNull()) {
            TABSConstraintDefCheck* c = constraintDefs.AddCheck();
            c->ColumnName = ABSShortString(a.Name);
            CopyValue(c->MinValue, a.MinValue);
            CopyValue(c->MaxValue, a.MaxValue);
        }
    }
    for (int32_t i = 0; i < absIndexDefs.Count(); ++i)
        (void)ABSIndexDefToConstraintDef(*absIndexDefs.GetIndexDef(i), constraintDefs);
}

// visibleFieldDefs gives the fields and their order, while fieldDefs is the physical list used to
// resolve constraints. The first pass adds exactly one advanced definition per visible field, so
// both share an index, which visibleOf relies on.
void ABSFieldDefsToAdvFieldDefs(const TABSFieldDefs& visibleFieldDefs, const TABSFieldDefs& fieldDefs,
                                const TABSConstraintDefs& constraintDefs, TABSAdvFieldDefs& advFieldDefs) {
    advFieldDefs.Clear();
    for (int32_t i = 0; i < visibleFieldDefs.Count(); ++i) {
        const TABSFieldDef& e = *visibleFieldDefs.GetFieldDef(i);
        TABSAdvFieldDef* a = advFieldDefs.AddFieldDef();
        a->Name = e.Name;
        a->ObjectID = e.ObjectID;
        a->DataType = e.AdvancedFieldType;
        // A GUID field is shown with size 0; other types keep FieldSize, even those to which
        // ABSFieldDefDataSetSize gives 0.
        a->Size = e.AdvancedFieldType == TABSAdvancedFieldType::aftGuid ? 0 : e.FieldSize;
        a->AutoincIncrement = e.AutoincIncrement;
        a->AutoincInitialValue = e.AutoincInitialValue;
        a->AutoincMinValue = e.AutoincMinValue;
        a->AutoincMaxValue = e.AutoincMaxValue;
        a->AutoincCycled = e.AutoincCycled;
        a->BLOBCompressionAlgorithm = ABSToCompressionAlgorithm(e.BLOBCompressionAlgorithm);
        a->BLOBCompressionMode = e.BLOBCompressionMode;
        a->BLOBBlockSize = e.BLOBBlockSize;
        CopyValue(a->DefaultValue, e.DefaultValue);
    }
    // The advanced definition shown at the physical field's place in the visible list (or none).
    auto visibleOf = [&](int32_t physical) -> TABSAdvFieldDef* {
        for (int32_t i = 0; i < visibleFieldDefs.Count(); ++i)
            if (visibleFieldDefs.GetFieldDef(i)->FieldNoReference == physical) return advFieldDefs[i];
        return nullptr;
    };
    for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
        const TABSConstraintDef* c = constraintDefs.GetConstraintDef(i);
        switch (c->ConstraintType) {
        case TABSConstraintType::ctPK: case TABSConstraintType::ctUnique: break;
        case TABSConstraintType::ctNotNull: case TABSConstraintType::ctCheck: {
            const auto* n = static_cast<const TABSConstraintDefNotNull*>(c);
            // Constraints name their column by object id, which is turned into a physical number
            // and then a visible place. With physical fields A, B, C and visible fields C, A, a
            // constraint on A resolves to 0 and then to advFieldDefs[1]; one on B finds no visible
            // field and is passed over.
            const int32_t physical = fieldDefs.GetDefNumberByObjectId(n->ColumnObjectID);
            const bool check = c->ConstraintType == TABSConstraintType::ctCheck;
            if (physical < 0) RaiseABSError(check ? 30031 : 30032, "Field #%d not found", n->ColumnObjectID);
            TABSAdvFieldDef* a = visibleOf(physical);
            if (!a) break;
            if (!check) {
                a->Required = true;
            } else {
                const auto* k = static_cast<const TABSConstraintDefCheck*>(c);
                // Both limits are overwritten, so with several checks on one field the last in the
                // list decides.
                CopyValue(a->MinValue, k->MinValue);
                CopyValue(a->MaxValue, k->MaxValue);
            }
            break;
        }
        default: RaiseABSError(30039, "Not implemented yet");
        }
    }
}

// The size a dataset field definition gets: FieldSize for sized types, 0 for the rest and for
// GUIDs. ABSFieldDefsConvertedAs uses it too, which keeps the comparison in step with the
// conversion.
int32_t ABSFieldDefDataSetSize(const TABSFieldDef& def) {
    if (def.AdvancedFieldType == TABSAdvancedFieldType::aftGuid) return 0;
    return ABSIsSizedAdvancedFieldType(def.AdvancedFieldType) ? def.FieldSize : 0;
}

// Adds every field as not required, then lets the not-null constraints set the flag. Other
// constraint kinds have no effect here.
void ABSFieldDefsToFieldDefs(const TABSFieldDefs& visibleFieldDefs, const TABSConstraintDefs& constraintDefs,
                             TFieldDefs& fieldDefs) {
    fieldDefs.Clear();
    for (int32_t i = 0; i < visibleFieldDefs.Count(); ++i) {
        const TABSFieldDef& e = *visibleFieldDefs.GetFieldDef(i);
        fieldDefs.Add(e.Name, ABSAdvancedFieldTypeToFieldType(e.AdvancedFieldType), ABSFieldDefDataSetSize(e), false);
    }
    for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
        const TABSConstraintDef* c = constraintDefs.GetConstraintDef(i);
        if (c->ConstraintType != TABSConstraintType::ctNotNull) continue;
        const int32_t n =
            visibleFieldDefs.GetDefNumberByObjectId(static_cast<const TABSConstraintDefNotNull*>(c)->ColumnObjectID);
        // A constraint on a column outside the visible list is ignored, not reported as an error.
        if (n < 0) continue;
        TFieldDef* d = fieldDefs.Find(visibleFieldDefs.GetFieldDef(n)->Name);
        // An autoincrement field stays not required in the dataset even under a not-null
        // constraint, although its advanced definition is marked Required.
        if (d && d->DataType != TFieldType::ftAutoInc) d->Required = true;
    }
}

namespace {
// Whether to holds what CopyValue(to, from) makes of from.
inline bool EqualCopiedValue(const TABSVariant& to, const TABSVariant& from) {
    // Kind and size are compared before the bytes, so the same number held in two different data
    // types counts as different.
    if (to.IsNull() != from.IsNull() || to.DataType() != from.DataType() || to.DataSize() != from.DataSize() ||
        to.IsByteData() != from.IsByteData())
        return false;
    // Null and empty values end here, so memcmp is not given a missing buffer or a negative size
    // turned into a huge size_t.
    return from.IsNull() || from.DataSize() <= 0 ||
           std::memcmp(to.pData(), from.pData(), static_cast<size_t>(from.DataSize())) == 0;
}

// What the constraints make of one visible field in the two conversions.
struct TConstrainedField {
    // The two flags part ways for an autoincrement field under a not-null constraint: Required
    // becomes true and DataSetRequired stays false.
    bool DataSetRequired = false;
    bool Required = false;
    // Borrowed from the constraint list, not owned; nullptr means that no check applies to the
    // field.
    const TABSVariant* MinValue = nullptr;
    const TABSVariant* MaxValue = nullptr;
};
} // namespace

// Tells whether ABSFieldDefsToFieldDefs and ABSFieldDefsToAdvFieldDefs would produce the two given
// lists again, without changing anything. An attribute added to either conversion must be compared
// here as well, or a stale list would pass as current.
bool ABSFieldDefsConvertedAs(const TABSFieldDefs& visibleFieldDefs, const TABSFieldDefs& fieldDefs,
                             const TABSConstraintDefs& constraintDefs, const TFieldDefs& dataSetFieldDefs,
                             const TABSAdvFieldDefs& advFieldDefs) {
    const int32_t n = visibleFieldDefs.Count();
    if (dataSetFieldDefs.Count() != n || advFieldDefs.Count() != n) return false;
    for (int32_t i = 0; i < n; ++i) {
        const TABSFieldDef& e = *visibleFieldDefs.GetFieldDef(i);
        const TFieldDef& d = *dataSetFieldDefs.Items(i);
        const TABSAdvFieldDef& a = *advFieldDefs[i];
        // Names are compared by code unit, so a change of letter case alone counts as a
        // difference, unlike in the Find methods. FieldNo is expected to run from 1.
        if (!SameCodeUnits(d.Name, e.Name) || !SameCodeUnits(a.Name, e.Name) || d.FieldNo != i + 1 || d.Size != ABSFieldDefDataSetSize(e) ||
            d.DataType != ABSAdvancedFieldTypeToFieldType(e.AdvancedFieldType) || a.ObjectID != e.ObjectID ||
            a.DataType != e.AdvancedFieldType ||
            a.Size != (e.AdvancedFieldType == TABSAdvancedFieldType::aftGuid ? 0 : e.FieldSize) ||
            a.AutoincIncrement != e.AutoincIncrement || a.AutoincInitialValue != e.AutoincInitialValue ||
            a.AutoincMinValue != e.AutoincMinValue || a.AutoincMaxValue != e.AutoincMaxValue ||
            a.AutoincCycled != e.AutoincCycled ||
            a.BLOBCompressionAlgorithm != ABSToCompressionAlgorithm(e.BLOBCompressionAlgorithm) ||
            a.BLOBCompressionMode != e.BLOBCompressionMode || a.BLOBBlockSize != e.BLOBBlockSize ||
            !EqualCopiedValue(a.DefaultValue, e.DefaultValue))
            return false;
    }
    // The constraints' share, found as the two conversions find it (the names are equal by now, so a
    // search of dataSetFieldDefs finds what it finds in a list made anew).
    std::vector<TConstrainedField> constrained;
    for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
        const TABSConstraintDef* c = constraintDefs.GetConstraintDef(i);
        if (c->ConstraintType == TABSConstraintType::ctPK || c->ConstraintType == TABSConstraintType::ctUnique) continue;
        if (c->ConstraintType != TABSConstraintType::ctNotNull && c->ConstraintType != TABSConstraintType::ctCheck)
            return false;
        // Allocated on the first not-null or check constraint; an empty vector later means that no
        // field is constrained.
        if (constrained.empty()) constrained.resize(static_cast<size_t>(n));
        const auto* nn = static_cast<const TABSConstraintDefNotNull*>(c);
        const bool check = c->ConstraintType == TABSConstraintType::ctCheck;
        if (!check) {
            const int32_t v = visibleFieldDefs.GetDefNumberByObjectId(nn->ColumnObjectID);
            if (v >= 0) {
                // Looked up by name, as ABSFieldDefsToFieldDefs does, so the flag lands on the
                // same entry that conversion would mark.
                const int32_t at = dataSetFieldDefs.IndexOf(visibleFieldDefs.GetFieldDef(v)->Name);
                if (at >= 0 && dataSetFieldDefs.Items(at)->DataType != TFieldType::ftAutoInc)
                    constrained[static_cast<size_t>(at)].DataSetRequired = true;
            }
        }
        const int32_t physical = fieldDefs.GetDefNumberByObjectId(nn->ColumnObjectID);
        // The advanced conversion raises an error for such a column; the comparison just answers
        // false.
        if (physical < 0) return false;
        // Stops at the first visible field that refers to the physical one, as visibleOf does. A
        // later check replaces the pointers of an earlier one, matching the overwriting in the
        // conversion.
        for (int32_t v = 0; v < n; ++v) {
            if (visibleFieldDefs.GetFieldDef(v)->FieldNoReference != physical) continue;
            TConstrainedField& f = constrained[static_cast<size_t>(v)];
            if (!check) {
                f.Required = true;
            } else {
                const auto* k = static_cast<const TABSConstraintDefCheck*>(c);
                f.MinValue = &k->MinValue;
                f.MaxValue = &k->MaxValue;
            }
            break;
        }
    }
    // Stands in for the limits of a field without a check, which the conversion leaves at their
    // initial value.
    static const TABSVariant none;
    for (int32_t i = 0; i < n; ++i) {
        const TConstrainedField f = constrained.empty() ? TConstrainedField() : constrained[static_cast<size_t>(i)];
        const TABSAdvFieldDef& a = *advFieldDefs[i];
        // The flags are compared in both directions: a Required left over from a constraint that
        // is gone fails just as a missing one does.
        if (dataSetFieldDefs.Items(i)->Required != f.DataSetRequired || a.Required != f.Required ||
            !EqualCopiedValue(a.MinValue, f.MinValue ? *f.MinValue : none) ||
            !EqualCopiedValue(a.MaxValue, f.MaxValue ? *f.MaxValue : none))
            return false;
    }
    return true;
}

bool FieldDefsContain(const TFieldDefs& fieldDefs, StringView name) { return fieldDefs.Find(name) != nullptr; }

} // namespace brimlow
