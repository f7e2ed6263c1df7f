// The node base, constants, fields and system nodes, and the tree listing.
#include <array>
#include <cstdio>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/DateTime.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

// Indexed by the numeric value of TABSDataOperator, so the order here must follow the enum
// exactly. An entry inserted or moved on one side only shifts each later name, and a list shorter
// than 66 would leave null pointers at the end without a compile error.
constexpr std::array<const char*, 66> kOperatorIds = {
    "UNDEFINED", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT", "AND", "OR", "IN", "NOTIN", "EXISTS", "BETWEEN",
    "NOTBETWEEN", "LIKE", "NOTLIKE", "ISNULL", "ISNOTNULL", "TRUE", "FALSE", "ADD", "SUB", "MUL", "DIV", "CONCAT",
    "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "LENGTH", "POS", "SUBSTRING", "SUM", "AVG", "MIN", "MAX", "COUNT",
    "COUNTALL", "SYSDATE", "CURRENT_DATE", "CURRENT_TIME", "TODATE", "TOSTRING", "EXTRACT", "CAST", "LASTAUTOINC",
    "MIMETOBIN", "ROWNUM", "ABS", "ACOS", "ASIN", "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "POWER", "RAND",
    "ROUND", "SIGN", "SIN", "SQR", "SQRT"};

// A constant's value as a literal of the listing: numbers as text, texts quoted, dates and times as
// typed literals, NULL.
String LiteralText(const TABSVariant& v) {
    if (v.IsNull()) return u"NULL";
    if (v.IsStringDataType()) {
        String text = v.AsWideString();
        String quoted = u"'";
        for (char16_t c : text) {
            // An embedded quote is doubled so that the literal stays one token: O'Neil is listed
            // as 'O''Neil'.
            if (c == u'\'') quoted += u'\'';
            quoted += c;
        }
        return quoted + u"'";
    }
    if (v.DataType() == TABSBaseFieldType::bftLogical) return v.AsBoolean() ? u"TRUE" : u"FALSE";
    // Dates and times as the literals that read back as them.
    if (ABSIsDateTimeBaseFieldType(v.DataType())) {
        const TABSBaseFieldType t = v.DataType();
        const TDateTime dt = t == TABSBaseFieldType::bftDate ? v.AsTDate()
                             : t == TABSBaseFieldType::bftTime ? v.AsTTime()
                                                               : v.AsTDateTime();
        uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
        // A pure time has no date part to decode and a pure date no time part, so each flag stays
        // false for the type that lacks that part, and the branches below print only parts that
        // were really decoded.
        const bool hasDate = t != TABSBaseFieldType::bftTime && TryDecodeDate(dt, year, month, day);
        const bool hasTime = t != TABSBaseFieldType::bftDate && TryDecodeTime(dt, hour, minute, second, ms);
        const auto u = [](uint16_t n) { return static_cast<unsigned>(n); };
        // The zero fill doubles as the failure flag: when decoding fails no branch writes, text[0]
        // stays 0 and the value falls through to the plain text cast at the end. The size covers
        // the widest output, a timestamp whose six numbers all take five digits: 11 + 30 + 5 + 1 =
        // 47 characters plus the terminator. Milliseconds are decoded but not listed.
        char text[48] = {};
        if (t == TABSBaseFieldType::bftDate && hasDate)
            std::snprintf(text, sizeof text, "DATE '%04u-%02u-%02u'", u(year), u(month), u(day));
        else if (t == TABSBaseFieldType::bftTime && hasTime)
            std::snprintf(text, sizeof text, "TIME '%02u:%02u:%02u'", u(hour), u(minute), u(second));
        else if (t == TABSBaseFieldType::bftDateTime && hasDate && hasTime)
            std::snprintf(text, sizeof text, "TIMESTAMP '%04u-%02u-%02u %02u:%02u:%02u'", u(year), u(month), u(day),
                          u(hour), u(minute), u(second));
        if (text[0]) return Utf8ToUtf16(text);
    }
    // The cast changes a value in place, so it works on a local one and leaves the constant's own
    // type alone.
    TABSVariant text;
    text.Assign(v, true);
    text.Cast(TABSBaseFieldType::bftWideVarchar);
    return text.AsWideString();
}

} // namespace

// Turns an arithmetic or conversion exception into an engine error that names the operation in
// `what`. The tests run from top to bottom, so an exception that matches two of them gets the
// earlier message.
void ABSRaiseComputeError(const std::exception& e, StringView what) {
    if (dynamic_cast<const EIntOverflow*>(&e)) RaiseABSError(20390, "Integer overflow in '%s'", String(what));
    if (dynamic_cast<const EDivByZero*>(&e)) RaiseABSError(30128, "Division error: %s", ExceptionMessage(e));
    if (dynamic_cast<const EMathError*>(&e))
        RaiseABSError(20391, "%s in function '%s'", ExceptionMessage(e), String(what));
    if (dynamic_cast<const EConvertError*>(&e))
        RaiseABSError(20396, "%s in function '%s'", ExceptionMessage(e), String(what));
    // Passes an unmatched exception on with its original type. A bare throw needs an exception
    // being handled, so a call from outside a catch block is valid only with an exception that one
    // of the tests above matches; otherwise the program terminates.
    throw;
}

// Gives the SQL spelling for use in messages. Operators without a case, doIN or doPOS for example,
// come back as "unknown", so code that must tell operators apart needs ABSDataOperatorId.
String ABSDataOperatorName(TABSDataOperator op) {
    using O = TABSDataOperator;
    switch (op) {
    case O::doEQ: return u"=";
    case O::doNE: return u"<>";
    case O::doGT: return u">";
    case O::doLT: return u"<";
    case O::doGE: return u">=";
    case O::doLE: return u"<=";
    case O::doNOT: return u"NOT";
    case O::doAND: return u"AND";
    case O::doOR: return u"OR";
    case O::doLIKE: return u"LIKE";
    case O::doNOTLIKE: return u"NOT LIKE";
    case O::doISNULL: return u"IS NULL";
    case O::doISNOTNULL: return u"IS NOT NULL";
    case O::doADD: return u"+";
    case O::doSUB: return u"-";
    case O::doMUL: return u"*";
    case O::doDIV: return u"/";
    case O::doCONCAT: return u"||";
    case O::doUPPER: return u"UPPER";
    case O::doLOWER: return u"LOWER";
    case O::doTRIM: return u"TRIM";
    case O::doLTRIM: return u"LTRIM";
    case O::doRTRIM: return u"RTRIM";
    case O::doSUM: return u"SUM";
    case O::doAVG: return u"AVG";
    case O::doMIN: return u"MIN";
    case O::doMAX: return u"MAX";
    case O::doCOUNT: return u"COUNT";
    case O::doCOUNTALL: return u"COUNT(*)";
    default: return u"unknown";
    }
}

// at() checks the range, so an operator value beyond the table throws std::out_of_range instead of
// reading past its end.
const char* ABSDataOperatorId(TABSDataOperator op) { return kOperatorIds.at(static_cast<size_t>(op)); }

// --- base ------------------------------------------------------------------------------------------

TABSExprNode::TABSExprNode(TABSDataOperator op, bool caseInsensitive, bool partialKey)
    : Operator(op), FCaseInsensitive(caseInsensitive), FPartialKey(partialKey) {}

// CloneOwn makes a node of the right derived type with that type's own members, and this method
// then adds the base state and deep copies of the children. An override of CloneOwn must therefore
// not copy children, or they would appear twice. Kind is not copied here, so it has to come from
// the constructor that CloneOwn uses.
std::unique_ptr<TABSExprNode> TABSExprNode::Clone() const {
    std::unique_ptr<TABSExprNode> copy = CloneOwn();
    copy->Operator = Operator;
    copy->FCaseInsensitive = FCaseInsensitive;
    copy->FPartialKey = FPartialKey;
    copy->Value.Assign(Value, true);
    for (const auto& child : Children) copy->Children.push_back(child->Clone());
    return copy;
}

// Lists the tree in prefix form with the operator ids: an addition of column A and 1 reads ADD(A,
// 1), and a node without children ends in empty brackets.
String TABSExprNode::Describe() const {
    String out = S(ABSDataOperatorId(Operator)) + u"(";
    for (size_t i = 0; i < Children.size(); ++i) {
        if (i) out += u", ";
        out += Children[i]->Describe();
    }
    return out + u")";
}

void TABSExprNode::AdjustConstantTypes() {
    for (auto& child : Children) child->AdjustConstantTypes();
}

// The base holds no cursor of its own; the call travels down until it reaches field nodes, which
// do the binding.
void TABSExprNode::AssignCursor(TABSCursor* cursor) {
    for (auto& child : Children) child->AssignCursor(cursor);
}

// The flag goes down unchanged, since each field node compares it with its own FGetFromParent to
// decide whether the buffer is meant for it.
void TABSExprNode::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
    for (auto& child : Children) child->AssignCursorBuffer(buffer, applyToParentQueryFields);
}

// Folds the children's types from left to right: the common type of the first two is combined with
// the third, and so on. A node without children answers aftUnknown, while one whose children give
// no known type raises an error, so callers see the two cases differently.
TABSAdvancedFieldType TABSExprNode::GetDataType() {
    if (Children.empty()) return TABSAdvancedFieldType::aftUnknown;
    TABSAdvancedFieldType t = Children[0]->GetDataType();
    for (size_t i = 1; i < Children.size(); ++i) t = ABSGetCommonAdvancedFieldType(t, Children[i]->GetDataType(), false);
    if (t == TABSAdvancedFieldType::aftUnknown) RaiseABSError(30283, "Cannot determine expression type");
    return t;
}

// Only addition, concatenation and casts with a string result have a size here, the sum of the
// children's sizes: joining operands of 20 and 30 gives 50. Everything else reports 0.
int32_t TABSExprNode::GetDataSize() {
    using O = TABSDataOperator;
    if (!(Operator == O::doADD || Operator == O::doCONCAT || Operator == O::doCAST)) return 0;
    if (!ABSIsStringBaseFieldType(ABSAdvancedToBaseFieldType(GetDataType()))) return 0;
    // Summed in 64 bits so that large operands cannot wrap before the comparison with INT32_MAX.
    int64_t sum = 0;
    for (auto& child : Children) sum += child->GetDataSize();
    if (sum > INT32_MAX) throw EIntOverflow();
    return static_cast<int32_t>(sum);
}

// Defaults for a node that no index can serve. A node type that answers true here must also
// override the two methods below, since these versions add nothing to the scan.
bool TABSExprNode::CanUseIndex(int32_t, TABSSearchCondition, const TABSIndexDef&, int32_t) { return false; }
void TABSExprNode::AddAsIndexScanCondition(TABSScanSearchConditionArray&, const TABSIndexDef&, TABSExpression&) {}
void TABSExprNode::ExtendIndexScanCondition(TABSScanSearchCondition&, const TABSIndexDef&, TABSExpression&) {}

// Accepts a column of this query's own row, or UPPER or LOWER applied directly to one. UPPER(Name)
// qualifies; UPPER(TRIM(Name)) does not, because the function's child is not itself a field.
// Columns bound to an outer row are refused here and accepted by CanUseNodeAsConst instead.
bool CanUseNodeAsField(const TABSExprNode* node) {
    if (auto* f = AsFieldNode(node)) return !f->FGetFromParent;
    if (!node || node->Kind != TABSExprNode::TKind::Other) return false;
    if (auto* s = dynamic_cast<const TABSExprNodeStringFunction*>(node)) {
        if (s->Operator != TABSDataOperator::doUPPER && s->Operator != TABSDataOperator::doLOWER) return false;
        if (s->Children.empty()) return false;
        auto* f = AsFieldNode(s->Child(0));
        return f && !f->FGetFromParent;
    }
    return false;
}

// A column of an outer row counts as a constant because its value does not change while the inner
// query moves through its own records.
bool CanUseNodeAsConst(const TABSExprNode* node) {
    if (node && node->Kind == TABSExprNode::TKind::Constant) return true;
    auto* f = AsFieldNode(node);
    return f && f->FGetFromParent;
}

// --- constants -------------------------------------------------------------------------------------

std::unique_ptr<TABSExprNode> TABSExprNodeConst::CloneOwn() const {
    // Only the member that Clone does not know about is copied here; Value follows in Clone.
    auto copy = std::make_unique<TABSExprNodeConst>();
    copy->ParameterSource = ParameterSource;
    return copy;
}

String TABSExprNodeConst::Describe() const { return LiteralText(Value); }

TABSAdvancedFieldType TABSExprNodeConst::GetDataType() { return ABSBaseToAdvancedFieldType(Value.DataType()); }

// The size is in bytes, so wide text counts double: five characters give 10 as wide text and 5 as
// narrow. Nulls and values that are not text give 0.
int32_t TABSExprNodeConst::GetDataSize() {
    if (Value.IsNull() || !Value.IsStringDataType()) return 0;
    return Value.IsWideStringDataType() ? 2 * Value.StrLen() : Value.StrLen();
}

// find returns the first "%", so when that is also the last position there is no other. 'abc%'
// passes with 3 == 3, 'a%b%' fails with 1 against 3, and a lone '%' fails on the size test because
// it would leave an empty prefix.
bool TABSExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
    if (Value.IsNull() || !Value.IsStringDataType()) return false;
    const String text = Value.AsWideString();
    // A pattern that ends in its only "%" is a prefix; a "_" in it is then compared as itself.
    return text.size() > 1 && text.find(u'%') == text.size() - 1;
}

// Turns 'abc%' into 'abc'. The last character is dropped without a look at what it is, so call
// this once, and only after IsLikePatternEqualToPartialComparePattern has returned true; a second
// call would cut into the prefix. Narrow and wide text are handled apart so that neither is
// converted to the other.
void TABSExprNodeConst::TruncateForPartialCompare() {
    if (Value.IsNull() || !Value.IsStringDataType()) return;
    if (Value.IsWideStringDataType()) {
        String text = Value.AsWideString();
        if (!text.empty()) text.pop_back();
        const TABSBaseFieldType t = Value.DataType();
        Value.Clear(t);
        Value.SetAsWideString(text);
    } else {
        AnsiString text = Value.AsAnsiString();
        if (!text.empty()) text.pop_back();
        const TABSBaseFieldType t = Value.DataType();
        Value.Clear(t);
        Value.SetAsAnsiString(text);
    }
}

// Text without letters equals both its upper and its lower case form, so '123' passes this test
// and IsLowerCase alike, while 'Abc' passes neither.
bool TABSExprNodeConst::IsUpperCase() const {
    if (!Value.IsStringDataType()) return false;
    const String text = Value.AsWideString();
    return text == ABSWideUpperCase(text);
}

bool TABSExprNodeConst::IsLowerCase() const {
    if (!Value.IsStringDataType()) return false;
    const String text = Value.AsWideString();
    return text == ABSWideLowerCase(text);
}

// --- fields ----------------------------------------------------------------------------------------

TABSExprNodeField::TABSExprNodeField(TABSCursor* cursor, StringView fieldName, StringView tableName)
    : TABSExprNode(TABSDataOperator::doUNDEFINED, true, false), LCursor(cursor), FTableName(tableName),
      FFieldName(fieldName) {
    Kind = TKind::Field;
    // With a cursor the field is bound at once and an unknown name raises from the constructor.
    // Without one it stays unbound until AssignCursor or BindToOuterRow is called.
    if (cursor) AssignCursor(cursor);
}

std::unique_ptr<TABSExprNode> TABSExprNodeField::CloneOwn() const {
    // A null cursor is passed to keep the constructor from looking the name up again, which would
    // replace a binding to an outer row. The binding is copied member by member instead, so the
    // copy reads the same cursor and record buffer until one of the two is bound anew.
    auto copy = std::make_unique<TABSExprNodeField>(nullptr, FFieldName, FTableName);
    copy->LCursor = LCursor;
    copy->LRecordBuffer = LRecordBuffer;
    copy->FFieldNo = FFieldNo;
    copy->FFieldOffsetInBuffer = FFieldOffsetInBuffer;
    copy->FFieldType = FFieldType;
    copy->FBaseFieldType = FBaseFieldType;
    copy->FFieldSize = FFieldSize;
    copy->FGetFromParent = FGetFromParent;
    return copy;
}

String TABSExprNodeField::Describe() const { return FTableName.empty() ? FFieldName : FTableName + u"." + FFieldName; }

// Searches the cursor's own definitions first, then the visible ones, whose names may differ. A
// visible match is translated through FieldNoReference, so the number returned is an index into
// FieldDefs in both cases: a match at visible position 2 that refers to field 5 gives 5.
bool TABSExprNodeField::FindFieldInCursor(TABSCursor* cursor, int32_t& fieldNo) const {
    fieldNo = -1;
    if (!cursor) return false;
    fieldNo = cursor->FieldDefs.GetDefNumberByName(FFieldName);
    if (fieldNo == -1) {
        const int32_t visible = cursor->VisibleFieldDefs.GetDefNumberByName(FFieldName);
        if (visible != -1) fieldNo = cursor->VisibleFieldDefs.GetFieldDef(visible)->FieldNoReference;
    }
    return fieldNo != -1;
}

// Looks the column up by name once and keeps its offset, type and size, so that GetDataValue needs
// no lookup per record. These copies go stale if the cursor's field layout changes, and the field
// must then be bound again.
void TABSExprNodeField::AssignCursor(TABSCursor* cursor) {
    if (!cursor) RaiseABSError(30202, "Value is Null");
    if (FGetFromParent) return; // an outer query's column is bound by that query
    // Cleared before the lookup so that a failed search does not leave the field tied to its
    // former cursor.
    LCursor = nullptr;
    int32_t fieldNo = -1;
    if (FindFieldInCursor(cursor, fieldNo)) LCursor = cursor;
    if (!LCursor) RaiseABSError(30115, "Field '%s' not found", FFieldName);
    const TABSFieldDef* def = cursor->FieldDefs.GetFieldDef(fieldNo);
    FFieldNo = fieldNo;
    FFieldOffsetInBuffer = def->MemoryOffset;
    FFieldType = def->AdvancedFieldType;
    FBaseFieldType = ABSAdvancedToBaseFieldType(FFieldType);
    FFieldSize = def->MemoryDataSize;
    // FGetFromParent is false at this point, because outer columns returned above, so the buffer
    // is accepted.
    AssignCursorBuffer(cursor->FCurrentRecordBuffer, FGetFromParent);
}

// Binds by field number to a row of an enclosing query. Once the flag is set, AssignCursor leaves
// the field alone and only AssignCursorBuffer calls made with true move it to another row. The
// cursor must not be null and the number must exist in its FieldDefs; the buffer may be null as
// long as no outer row is present.
void TABSExprNodeField::BindToOuterRow(TABSCursor* cursor, int32_t fieldNo, uint8_t* buffer) {
    const TABSFieldDef* def = cursor->FieldDefs.GetFieldDef(fieldNo);
    FGetFromParent = true;
    LCursor = cursor;
    FFieldNo = fieldNo;
    FFieldOffsetInBuffer = def->MemoryOffset;
    FFieldType = def->AdvancedFieldType;
    FBaseFieldType = ABSAdvancedToBaseFieldType(FFieldType);
    FFieldSize = def->MemoryDataSize;
    LRecordBuffer = buffer;
}

void TABSExprNodeField::FillItem(TABSSelectListItem& item) const {
    item.TableName = FTableName;
    item.FieldName = FFieldName;
}

// One tree can hold columns of two rows. A call with false reaches only the query's own columns
// and a call with true only the outer ones, so moving one row never disturbs the other.
void TABSExprNodeField::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
    if (FGetFromParent == applyToParentQueryFields) LRecordBuffer = buffer;
}

TABSVariant& TABSExprNodeField::GetDataValue() {
    // Set first, so that each early return below hands back a null.
    Value.SetNull();
    if (!LRecordBuffer) {
        if (FGetFromParent) return Value; // an enclosing row not yet there (the query's shape is wanted)
        RaiseABSError(30196, "Dataset and AO not assigned");
    }
    // The record buffer begins with a bit per field, and a set bit means null. The test comes
    // before the field's bytes are used, since they carry no value in that case.
    if (ABSGetBit(FFieldNo, LRecordBuffer)) return Value;
    // A BLOB's contents are fetched through a stream and stored in Value, unlike the other types,
    // which are read in place from the record.
    if (ABSIsBlobBaseFieldType(FBaseFieldType)) {
        ReadBlob();
        return Value;
    }
    // The value refers to the record buffer's bytes: valid while the buffer holds this record.
    Value.SetData(LRecordBuffer + FFieldOffsetInBuffer, FFieldSize, FBaseFieldType, false);
    return Value;
}

// Reads the whole BLOB of the given record into value. It needs a local cursor with table data and
// a field number within FieldDefs; anything else raises. While it runs, the cursor's current
// record is recordBuffer, so nothing else should rely on the cursor's position.
void ABSReadBlobValue(TABSCursor& c, int32_t physical, uint8_t* recordBuffer, TABSVariant& value) {
    auto* cursor = dynamic_cast<TABSLocalCursor*>(&c);
    TABSTableData* data = cursor ? cursor->TableData() : nullptr;
    if (!data || physical < 0 || physical >= c.FieldDefs.Count()) RaiseABSError(20291, "Cannot read BLOB field value");
    const TABSBaseFieldType type = c.FieldDefs.GetFieldDef(physical)->BaseFieldType;
    // The table data reads the value of the cursor's current record: the record given here for now.
    uint8_t* const current = cursor->FCurrentRecordBuffer;
    cursor->FCurrentRecordBuffer = recordBuffer;
    // Puts the cursor's own buffer back on each way out, including the errors raised while the
    // stream is opened or read.
    ScopeGuard restore([&] { cursor->FCurrentRecordBuffer = current; });
    std::string bytes;
    {
        // The stream lives only inside this block, so it is destroyed before the BLOB field in the
        // record is cleared below.
        std::unique_ptr<TABSStream> stream = data->InternalCreateBlobStream(cursor, false, physical, TABSBLOBOpenMode::bomRead);
        if (!stream) RaiseABSError(20291, "Cannot read BLOB field value");
        const int64_t size = stream->Size();
        // Checked before the buffer is allocated, so a negative size never reaches the unsigned
        // cast in resize.
        if (size < 0 || size > INT32_MAX) RaiseABSError(20248, "Invalid blob field size");
        bytes.resize(static_cast<size_t>(size));
        stream->SetPosition(0);
        if (size > 0) stream->ReadBuffer(bytes.data(), size);
    }
    // A value only read leaves no copy in the record (a value being edited is kept).
    if (cursor->IsDiskTable()) data->ClearBLOBFieldInRecordBuffer(recordBuffer, physical);
    value.Clear();
    if (type == TABSBaseFieldType::bftClob) {
        value.SetAsAnsiString(bytes);
        return;
    }
    if (type != TABSBaseFieldType::bftWideClob) {
        // The contents, not the reference the record holds: every byte is data.
        value.SetBytes(bytes, TABSBaseFieldType::bftBlob);
        return;
    }
    // Two bytes make one character, low byte first: 41 00 becomes U+0041. An odd last byte is
    // dropped, so five bytes give two characters. The casts to uint8_t matter where char is
    // signed: E9 would otherwise widen to a negative number and fill the high byte with ones.
    String text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    value.SetAsWideString(text);
}

// Expects LRecordBuffer to be set, which GetDataValue has checked before it comes here.
void TABSExprNodeField::ReadBlob() {
    if (!LCursor) RaiseABSError(20291, "Cannot read BLOB field value");
    ABSReadBlobValue(*LCursor, FFieldNo, LRecordBuffer, Value);
}

// An unknown type raises here instead of passing up into the parent's search for a common type.
TABSAdvancedFieldType TABSExprNodeField::GetDataType() {
    if (FFieldType == TABSAdvancedFieldType::aftUnknown) RaiseABSError(30284, "Cannot determine expression type");
    return FFieldType;
}

// --- system ----------------------------------------------------------------------------------------

TABSExprNodeSystem::TABSExprNodeSystem(TABSDataSet& dataset, StringView tableName, StringView columnName, bool inMemory)
    : TABSExprNode(TABSDataOperator::doLASTAUTOINC, true, false), FTableName(tableName), FColumnName(columnName) {
    // Held by shared_ptr because clones of this node use the same open table. It is opened here to
    // learn the column's type and kept open so that GetDataValue can ask it for the last value.
    auto table = std::make_shared<TABSTable>();
    table->SetSessionName(dataset.SessionName());
    if (inMemory || dataset.InMemory()) table->SetInMemory(true);
    else table->SetDatabaseName(dataset.DatabaseName());
    table->SetTableName(FTableName);
    table->SetReadOnly(true);
    table->Open();
    const TABSAdvFieldDef* def = table->AdvFieldDefs().Find(FColumnName);
    if (!def) RaiseABSError(30337, "Field '%s' not found", FColumnName);
    FFieldType = def->DataType;
    // Stored only after the column was found; if the lookup raises, the local pointer releases the
    // table.
    FTable = std::move(table);
}

TABSExprNodeSystem::~TABSExprNodeSystem() = default;

// Uses the constructor that takes just an operator, so no second table is opened. The row count is
// copied too: a clone continues from the number reached so far, and from then on the two count
// separately.
std::unique_ptr<TABSExprNode> TABSExprNodeSystem::CloneOwn() const {
    auto copy = std::make_unique<TABSExprNodeSystem>(Operator);
    copy->FRowNumValue = FRowNumValue;
    copy->FTableName = FTableName;
    copy->FColumnName = FColumnName;
    copy->FFieldType = FFieldType;
    copy->FTable = FTable;
    return copy;
}

// This operator keeps its table and column in members, not in child nodes, so the base listing
// would show empty brackets.
String TABSExprNodeSystem::Describe() const {
    if (Operator != TABSDataOperator::doLASTAUTOINC) return TABSExprNode::Describe();
    return u"LASTAUTOINC(" + FTableName + u", " + FColumnName + u")";
}

// For ROWNUM, reading has a side effect: each call moves the counter on by one. It must be
// evaluated exactly once per row; two reads for the first row would give 1 and then 2.
TABSVariant& TABSExprNodeSystem::GetDataValue() {
    if (Operator == TABSDataOperator::doLASTAUTOINC && FTable) {
        Value.SetNull();
        Value.SetAsInt64(FTable->LastAutoincValue(FColumnName));
        return Value;
    }
    if (Operator != TABSDataOperator::doROWNUM)
        RaiseABSError(30338, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
    // Tested before the increment, because signed overflow is undefined. No exception is being
    // handled here, which is fine for this call: EIntOverflow matches the first test in
    // ABSRaiseComputeError and never gets to its bare throw.
    if (FRowNumValue == INT32_MAX) ABSRaiseComputeError(EIntOverflow(), u"ROWNUM");
    ++FRowNumValue;
    Value.SetAsInteger(FRowNumValue);
    return Value;
}

TABSAdvancedFieldType TABSExprNodeSystem::GetDataType() {
    if (Operator == TABSDataOperator::doLASTAUTOINC) return FFieldType;
    return Operator == TABSDataOperator::doROWNUM ? TABSAdvancedFieldType::aftInteger : TABSAdvancedFieldType::aftUnknown;
}

} // namespace brimlow
