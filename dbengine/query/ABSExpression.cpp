// The expression object: parse entry points, evaluation, and the index scan protocol.
#include <atomic>
#include <functional>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSExprParser.h"
#include "dbengine/query/ABSExpressionParse.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStoredRecordTest.h"

namespace brimlow {

namespace {

using O = TABSDataOperator;

// The operator is compared before the cast, so the dynamic_cast runs only for AND nodes. Null
// gives false, so an empty root can be passed as it is.
bool IsAndNode(const TABSExprNode* n) {
    return n && n->Operator == O::doAND && dynamic_cast<const TABSExprNodeBoolean*>(n) != nullptr;
}

// The ";" separated names, each trimmed of blanks and control characters and upper-cased (ASCII).
std::vector<String> SplitUpperCaseNames(StringView names) {
    // An empty text gives one empty name, and a trailing separator adds one: "id; name" becomes ID
    // and NAME, but "id;" becomes ID and an empty name. ParseForLocate compares this count with
    // the number of key values, so the empty names matter.
    std::vector<String> out;
    size_t pos = 0;
    for (;;) {
        // With no separator left, find gives npos, which min turns into the text's length; that
        // makes the last name end at the text's end and stops the loop below.
        const size_t end = std::min(names.find(u';', pos), names.size());
        size_t b = pos, e = end;
        while (b < e && names[b] <= u' ') ++b;
        while (e > b && names[e - 1] <= u' ') --e;
        out.push_back(AsciiUpperCase(names.substr(b, e - b)));
        if (end >= names.size()) break;
        pos = end + 1;
    }
    return out;
}

// The value of a Locate key for the field: numbers stand for date-times on date and time fields.
void SetKeyValue(TABSVariant& value, const Variant& key, TABSCursor* cursor, StringView fieldName) {
    // Without a cursor there is no field definition, so the key then keeps its own type through
    // SetAsVariant.
    const TABSFieldDef* def = cursor ? cursor->FieldDefs.GetFieldDefByName(fieldName) : nullptr;
    const TVarType vt = VarType(key) & varTypeMask;
    const bool number = vt == varSmallint || vt == varInteger || vt == varSingle || vt == varDouble ||
                        vt == varShortInt || vt == varByte || vt == varWord || vt == varLongWord || vt == varInt64;
    // An integer key 45000 for a date field is converted to the double 45000.0 and stored as a
    // date-time, so that it is compared as one and not as a plain number. Keys of other types,
    // such as strings, take the general path below.
    if (def && number && ABSIsDateTimeBaseFieldType(def->BaseFieldType)) {
        value.SetAsTDateTime(VarAsType(key, varDouble).AsDouble());
        return;
    }
    value.SetAsVariant(key);
}

} // namespace

TABSExpression::~TABSExpression() = default;

std::unique_ptr<TABSExpression> TABSExpression::Clone() const {
    // The copy gets its own tree, the flags and the dataset. The cursor pointer, the kept key
    // condition and the cached field list are not carried over here, and nodes lent to a scan at
    // this moment are not in the tree, so they are missing from the copy.
    auto copy = std::make_unique<TABSExpression>(FRootExprNode ? FRootExprNode->Clone() : nullptr);
    copy->FCaseInsensitive = FCaseInsensitive;
    copy->FPartialKey = FPartialKey;
    copy->F3ValueLogic = F3ValueLogic;
    copy->LDataset = LDataset;
    return copy;
}

// --- parsing ---------------------------------------------------------------------------------------

void TABSExpression::ParseForLocate(TABSCursor* cursor, StringView fieldNames, const Variant& keyValues,
                                    bool caseInsensitive, bool partialKey) {
    // Builds the tree directly, without lexer or parser: one "field = constant" comparison per
    // key, joined by AND when the keys come as an array. The old tree is dropped first, so a count
    // mismatch leaves the expression empty.
    ForgetFieldsRead();
    FRootExprNode.reset();
    LCursor = cursor;
    F3ValueLogic = false;
    const std::vector<String> names = SplitUpperCaseNames(fieldNames);
    const bool isArray = VarIsArray(keyValues);
    // Array bounds are inclusive: bounds 0 and 2 mean three keys. A key that is no array counts as
    // one and needs exactly one name.
    const int32_t count = isArray ? VarArrayHighBound(keyValues, 1) - VarArrayLowBound(keyValues, 1) + 1 : 1;
    if (static_cast<int32_t>(names.size()) != count)
        RaiseABSError(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                      static_cast<int32_t>(names.size()), count);
    const auto comparison = [&](const String& name, const Variant& key) {
        auto constant = std::make_unique<TABSExprNodeConst>();
        SetKeyValue(constant->Value, key, cursor, name);
        return std::make_unique<TABSExprNodeComparison>(O::doEQ, std::make_unique<TABSExprNodeField>(cursor, name, u""),
                                                        std::move(constant), F3ValueLogic, caseInsensitive, partialKey);
    };
    if (!isArray) {
        FRootExprNode = comparison(names[0], keyValues);
    } else {
        // An array of one key also gets an AND root, here with a single child, so the shape of the
        // tree depends on how the key was passed and not on the number of names.
        auto root = std::make_unique<TABSExprNodeBoolean>(O::doAND, true, false);
        // Names are counted from 0 but keys from the array's own low bound: with bounds 1 to 2,
        // the first name takes key 1 and the second takes key 2.
        const int32_t low = VarArrayLowBound(keyValues, 1);
        for (int32_t i = 0; i < count; ++i)
            root->AddChild(comparison(names[static_cast<size_t>(i)], VarArrayGet(keyValues, {low + i})));
        FRootExprNode = std::move(root);
    }
    // Fitting the constants to the field types needs bound fields, so it is left out when there is
    // no cursor.
    if (cursor) FRootExprNode->AdjustConstantTypes();
}

void TABSExpression::ParseForFilter(TABSCursor* cursor, StringView filter, bool caseInsensitive, bool partialKey) {
    ForgetFieldsRead();
    // The cursor and the flags must be set before parsing: the parser works on this expression,
    // and ParseForBooleanExpression adjusts the constants only if LCursor is set.
    LCursor = cursor;
    FCaseInsensitive = caseInsensitive;
    FPartialKey = partialKey;
    TABSLexer lexer(filter, nullptr, false);
    if (lexer.NumCommands() == 0) RaiseABSError(30119, "Blank SQL command");
    lexer.GetNextCommand();
    ParseForBooleanExpression(lexer);
}

void TABSExpression::ParseForIsAnyRecordMatchCondition(TABSCursor* cursor, StringView fieldName, TABSDataOperator op,
                                                       const TABSVariant& value) {
    ForgetFieldsRead();
    FRootExprNode.reset();
    LCursor = cursor;
    F3ValueLogic = false;
    auto constant = std::make_unique<TABSExprNodeConst>();
    constant->Value.Assign(value, true);
    // The three false arguments are three-valued logic, case-insensitivity and partial key, in the
    // order ParseForLocate passes them, so this condition matches case-sensitively on whole
    // values.
    FRootExprNode = std::make_unique<TABSExprNodeComparison>(
        op, std::make_unique<TABSExprNodeField>(cursor, fieldName, u""), std::move(constant), false, false, false);
    if (cursor) FRootExprNode->AdjustConstantTypes();
}

namespace {
// Reads the lexer's current token into the parser; endCode is raised when the command has none left.
void ReadFirstToken(TABSLexer& lexer, TABSExprParser& parser, int32_t endCode) {
    // The caller supplies the code so that a missing boolean expression (30118) and a missing
    // value expression (30136) stay distinguishable although the text is the same.
    if (!lexer.GetCurrentToken(parser.Token))
        RaiseABSError(endCode, "Unexpected end of SQL command found at line %d, column %d", parser.Token.LineNum,
                      parser.Token.ColumnNum);
}
} // namespace

void TABSExpression::ParseForBooleanExpression(TABSLexer& lexer) {
    ForgetFieldsRead();
    FRootExprNode.reset();
    FProductionCalls = 0;
    TABSExprParser parser(*this, lexer);
    ReadFirstToken(lexer, parser, 30118);
    FRootExprNode = parser.SearchCondition();
    // A null result means that no condition was recognised; the token the parser stands on is the
    // one named in the message.
    if (!FRootExprNode)
        RaiseABSError(30066, "Boolean expression expected, but '%s' found at line %d, column %d", parser.Token.Text,
                      parser.Token.LineNum, parser.Token.ColumnNum);
    // Nested ANDs are flattened before the tree is used, because ExtractJoinConditions and
    // RemoveExtractedNodes look only at the root and its direct children, and
    // CompileStoredRecordTest makes its groups from those children.
    MoveAndNodesToRoot();
    if (LCursor) FRootExprNode->AdjustConstantTypes();
}

void TABSExpression::ParseForValueExpression(TABSLexer& lexer) {
    ForgetFieldsRead();
    FProductionCalls = 0;
    TABSExprParser parser(*this, lexer);
    ReadFirstToken(lexer, parser, 30136);
    // LoneNumber gets the first try and the full value grammar runs only if it gives no node.
    // Unlike the boolean entry point, this one neither flattens ANDs nor adjusts constants to a
    // cursor's fields.
    FRootExprNode = parser.LoneNumber();
    if (!FRootExprNode) FRootExprNode = parser.ValueExpression();
}

// Answers true only if the text is a single command and the value expression used up all its
// tokens. Errors from lexer and parser become false. A tree may have been built even when the
// answer is false, so the answer decides, not the presence of a root.
bool TABSExpression::ParseForDefaultValueExpression(StringView defaultValue) {
    ForgetFieldsRead();
    try {
        TABSLexer lexer(defaultValue, nullptr, true);
        if (lexer.NumCommands() == 0) return false;
        lexer.GetNextCommand();
        ParseForValueExpression(lexer);
        TToken rest;
        return lexer.NumCommands() == 1 && !lexer.GetCurrentToken(rest);
    } catch (const std::exception&) {
        return false;
    }
}

// --- evaluation ------------------------------------------------------------------------------------

TABSVariant* TABSExpression::GetValue(bool trueFalseNullLogic) {
    if (!FRootExprNode) return nullptr;
    TABSVariant& v = FRootExprNode->GetDataValue();
    // The NULL is replaced in the value GetDataValue refers to, not in a copy. Callers that must
    // tell NULL from false pass true.
    if (v.IsNull() && !trueFalseNullLogic) v.SetAsBoolean(false);
    return &v;
}

bool TABSExpression::GetResult() {
    // When the root can give its truth directly, the general evaluation below is skipped.
    // Otherwise a NULL result counts as false through GetValue(false), and error 30110 is raised
    // only when there is no tree at all; an expression that may be empty has to be tested with
    // IsEmpty first.
    if (bool result = false; FRootExprNode && FRootExprNode->QuickTruth(result)) return result;
    TABSVariant* v = GetValue(false);
    if (!v) RaiseABSError(30110, "Value is Null");
    return v->AsBoolean();
}

void TABSExpression::AssignCursor(TABSCursor* cursor) {
    // A new binding of the same tree: a kept key condition stays (its use checks the binding).
    std::shared_ptr<TABSKeptKeyCondition> kept = std::move(FKeptKeyCondition);
    // The kept condition is moved out before this call and put back after it, so that whatever the
    // call forgets, the condition survives. The order of the three steps matters.
    ForgetFieldsRead();
    FKeptKeyCondition = std::move(kept);
    if (!FRootExprNode) return;
    FRootExprNode->AssignCursor(cursor);
    // The constants are fitted again because the new cursor's fields may have other types than
    // those of the previous one.
    FRootExprNode->AdjustConstantTypes();
}

void TABSExpression::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
    if (!FRootExprNode) return;
    // The flag travels down to the nodes, which decide whether the buffer concerns them: a
    // subquery node, for example, takes it only when the flag is false.
    FRootExprNode->AssignCursorBuffer(buffer, applyToParentQueryFields);
}

bool TABSExpression::IsEmpty() const {
    if (!FRootExprNode) return true;
    // The cheap tests first: this runs for every record a filter looks at.
    return FRootExprNode->Operator == O::doAND && FRootExprNode->Children.empty() &&
           dynamic_cast<const TABSExprNodeBoolean*>(FRootExprNode.get());
}

bool TABSExpression::GetBoundFieldsRead(std::vector<int32_t>& fieldNos) const {
    // A scan asks for every record it steps to: the answer for the whole tree is kept until the tree
    // or its binding changes. Nodes lent to a scan meanwhile read fewer fields, never more.
    if (FFieldsRead.Valid) {
        // The numbers are appended and what the caller already has in the list is kept, here as in
        // the walk below.
        fieldNos.insert(fieldNos.end(), FFieldsRead.FieldNos.begin(), FFieldsRead.FieldNos.end());
        return FFieldsRead.Known;
    }
    // Marks where this call's numbers begin. If the caller comes with two entries and the walk
    // adds 5 and 7, only 5 and 7 go into the cache; storing the whole list would hand the caller's
    // own entries to later calls.
    const size_t first = fieldNos.size();
    const bool known = WalkFieldsRead(fieldNos);
    // With nodes lent out, the walk sees a reduced tree. Keeping that answer would leave out
    // fields once the nodes are back, so it is returned but not stored.
    if (!HasLentNodes()) {
        FFieldsRead.FieldNos.assign(fieldNos.begin() + static_cast<std::ptrdiff_t>(first), fieldNos.end());
        FFieldsRead.Known = known;
        FFieldsRead.Valid = true;
    }
    return known;
}

uint64_t TABSExpression::ScanConditionsVersion() const {
    // Zero stands for "no version": conditions made from this tree can't be recognised again by
    // number. It is given while nodes are lent and, below, when a field reads a parent query's
    // row, which can change while the tree stays the same.
    if (HasLentNodes()) return 0;
    if (FShapeVersion == 0) {
        // One counter for every expression: a tree made later at the same address gets a new number.
        static std::atomic<uint64_t> next{0};
        // The increment comes before the read, so the first number is 1 and zero stays free for
        // "not yet numbered".
        FShapeVersion = ++next;
        bool parentRow = false;
        const auto visit = [&](const auto& self, const TABSExprNode& node) -> void {
            if (const auto* field = AsFieldNode(&node); field && field->FGetFromParent)
                parentRow = true;
            for (const auto& child : node.Children)
                if (child && !parentRow) self(self, *child);
        };
        if (FRootExprNode) visit(visit, *FRootExprNode);
        FShapeReadsParentRow = parentRow;
    }
    return FShapeReadsParentRow ? 0 : FShapeVersion;
}

// Translates the tree into an AND of groups, each an OR of terms. "a = 1 AND (b = 2 OR c = 3)"
// gives two groups, one with a = 1 and one with b = 2 and c = 3. If some term can't be expressed
// the answer is false, and the test may already hold the groups before it, so the caller must not
// use it then.
bool TABSExpression::CompileStoredRecordTest(const uint8_t* buffer, TABSStoredRecordTest& test) const {
    if (!FRootExprNode) return false;
    const auto isBoolean = [](const TABSExprNode& node, TABSDataOperator op) {
        return node.Operator == op && dynamic_cast<const TABSExprNodeBoolean*>(&node) != nullptr;
    };
    // One group: an OR of terms, or a single term.
    const auto addGroup = [&](const TABSExprNode& node) {
        test.BeginGroup();
        if (!isBoolean(node, O::doOR)) return node.AddStoredRecordTerm(buffer, test);
        for (const auto& child : node.Children)
            if (!child || !child->AddStoredRecordTerm(buffer, test)) return false;
        return true;
    };
    if (!isBoolean(*FRootExprNode, O::doAND)) return addGroup(*FRootExprNode);
    for (const auto& child : FRootExprNode->Children)
        if (!child || !addGroup(*child)) return false;
    return true;
}

bool TABSExpression::WalkFieldsRead(std::vector<int32_t>& fieldNos) const {
    // Field nodes read the bound record buffer (nodes of a parent query's fields read the parent's
    // buffer instead), and so may a subquery.
    bool known = true;
    // The walk goes on after known has become false, and an unbound field's negative number is
    // still appended. The list is therefore complete and usable only when the result is true. A
    // field that occurs twice is listed twice.
    const auto visit = [&](const auto& self, const TABSExprNode& node) -> void {
        // A subquery may read any column of the record (through references of its own query).
        if (IsSubqueryNode(&node)) known = false;
        if (const auto* field = AsFieldNode(&node); field && !field->FGetFromParent) {
            if (field->FFieldNo < 0) known = false;
            fieldNos.push_back(field->FFieldNo);
        }
        for (const auto& child : node.Children)
            if (child) self(self, *child);
    };
    if (FRootExprNode) visit(visit, *FRootExprNode);
    return known;
}

bool TABSExpression::IsField() const { return dynamic_cast<const TABSExprNodeField*>(FRootExprNode.get()) != nullptr; }

bool TABSExpression::IsFieldsExpression() const {
    if (!FRootExprNode) return false;
    if (IsField()) return true;
    // The search goes one level down: in "a + 1" the field is a direct child of the root, so the
    // answer is true.
    for (const auto& child : FRootExprNode->Children)
        if (dynamic_cast<const TABSExprNodeField*>(child.get())) return true;
    return false;
}

TABSAdvancedFieldType TABSExpression::GetDataType() {
    return FRootExprNode ? FRootExprNode->GetDataType() : TABSAdvancedFieldType::aftUnknown;
}

int32_t TABSExpression::GetDataSize() { return FRootExprNode ? FRootExprNode->GetDataSize() : 0; }

String TABSExpression::Describe() const { return FRootExprNode ? FRootExprNode->Describe() : String(); }

// --- restructuring ---------------------------------------------------------------------------------

void TABSExpression::MoveAndNodesToRoot() {
    // Pulls the parts of nested ANDs up into the root. Parts are appended at the end and the index
    // stays put after an erase, so deeper ANDs are met later in the same loop. AND(AND(a, b), c)
    // becomes c, a, b: the meaning is kept, the order is not.
    ForgetFieldsRead();
    if (!IsAndNode(FRootExprNode.get())) return;
    auto& children = FRootExprNode->Children;
    size_t i = 0;
    while (i < children.size()) {
        if (!IsAndNode(children[i].get())) {
            ++i;
            continue;
        }
        // The nested node is moved out before its slot is erased; otherwise the erase would
        // destroy it together with the children still to be moved.
        std::unique_ptr<TABSExprNode> nested = std::move(children[i]);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& grandchild : nested->Children) children.push_back(std::move(grandchild));
    }
}

int32_t TABSExpression::ExtractJoinConditions(TABSAO& ao1, TABSAO& ao2, std::vector<TABSSelectListItem>& fieldList1,
                                              std::vector<TABSSelectListItem>& fieldList2) {
    // Appends to both lists together, so entries with the same index form one join pair. The
    // static casts rely on IsJoinCondition accepting only comparisons whose two operands are field
    // nodes.
    auto pair = [&](TABSExprNode* node) {
        auto* c = dynamic_cast<TABSExprNodeComparison*>(node);
        if (!c || !c->IsJoinCondition(ao1, ao2)) return false;
        static_cast<const TABSExprNodeField*>(c->Children[0].get())->FillItem(fieldList1.emplace_back());
        static_cast<const TABSExprNodeField*>(c->Children[1].get())->FillItem(fieldList2.emplace_back());
        return true;
    };
    if (!FRootExprNode) return 0;
    ForgetFieldsRead();
    if (!IsAndNode(FRootExprNode.get())) {
        if (!pair(FRootExprNode.get())) return 0;
        // The join condition was the whole expression, so nothing is left to test and the
        // expression becomes empty.
        FRootExprNode.reset();
        return 1;
    }
    auto& children = FRootExprNode->Children;
    int32_t moved = 0;
    // The index moves on only past parts that stay; after an erase the next part has slid into the
    // same position.
    for (size_t i = 0; i < children.size();) {
        if (!pair(children[i].get())) {
            ++i;
            continue;
        }
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        ++moved;
    }
    // An AND left with one part is replaced by that part: "t.id = u.id AND t.x = 5" becomes just
    // "t.x = 5". When nothing was moved the tree keeps its shape, even an AND with a single child.
    if (children.empty()) FRootExprNode.reset();
    else if (children.size() == 1 && moved > 0) FRootExprNode = std::move(children.front());
    return moved;
}

// Keeps ownership of a node taken out of the tree while a scan condition still points to it. The
// position passed in is an index among the children present now and is converted to the place in
// the full list, so that nodes can come back in any order.
void TABSExpression::Lend(std::unique_ptr<TABSExprNode> node, size_t position) {
    if (position != kLentRoot) {
        // The place among the parts before any lent node was taken out: the smallest place that has
        // `position` of the parts left before it, once the lent ones at or before it are counted.
        const auto lentUpTo = [this](size_t place) {
            size_t n = FLentNode.Node && FLentNode.Position != kLentRoot && FLentNode.Position <= place ? 1 : 0;
            for (const TLentNode& lent : FMoreLentNodes)
                if (lent.Position != kLentRoot && lent.Position <= place) ++n;
            return n;
        };
        size_t place = position;
        // Each step may take in further lent places, so it repeats until nothing changes. With
        // parts A, B, C, D and places 0 and 2 lent, B and D remain. Lending D at position 1 gives
        // 1 + 1 = 2, then 1 + 2 = 3, and 3 stays. The place only grows and is bounded by the
        // number of lent nodes, so the loop ends.
        for (size_t next = position + lentUpTo(place); next != place; next = position + lentUpTo(place)) place = next;
        position = place;
    }
    // The single slot serves a node lent while nothing else is out; the vector takes the others.
    // If the slot's node has come back while others are still lent, new ones also go to the
    // vector.
    if (!FLentNode.Node && FMoreLentNodes.empty())
        FLentNode = TLentNode{std::move(node), position};
    else
        FMoreLentNodes.push_back(TLentNode{std::move(node), position});
}

// Gives back ownership of a lent node, or null if this expression did not lend it, in which case
// position is left as the caller set it.
std::unique_ptr<TABSExprNode> TABSExpression::TakeLent(TABSExprNode* node, size_t& position) {
    std::unique_ptr<TABSExprNode> owned;
    if (FLentNode.Node && FLentNode.Node.get() == node) {
        owned = std::move(FLentNode.Node);
        position = FLentNode.Position;
    } else {
        for (auto it = FMoreLentNodes.begin(); it != FMoreLentNodes.end(); ++it) {
            if (it->Node.get() != node) continue;
            owned = std::move(it->Node);
            position = it->Position;
            FMoreLentNodes.erase(it);
            break;
        }
    }
    if (!owned || position == kLentRoot) return owned;
    // Its place among the parts now: less those still lent from places before it.
    size_t place = position;
    const auto count = [&](const TLentNode& lent) {
        if (lent.Node && lent.Position != kLentRoot && lent.Position < position) --place;
    };
    count(FLentNode);
    for (const TLentNode& lent : FMoreLentNodes) count(lent);
    position = place;
    return owned;
}

// A node lent by this expression returns to its former place. Any other pointer is adopted, so it
// must not be owned elsewhere, or it would be deleted twice.
void TABSExpression::AddNode(TABSExprNode* node) {
    size_t position = kLentRoot;
    std::unique_ptr<TABSExprNode> owned = TakeLent(node, position);
    if (!owned) {
        owned.reset(node); // a node from elsewhere: the expression takes ownership
        // Only a foreign node changes what the tree reads. A returning one restores the tree the
        // cached field list was made for, so the cache stays valid.
        ForgetFieldsRead();
    }
    if (!FRootExprNode) {
        FRootExprNode = std::move(owned);
        return;
    }
    auto& children = FRootExprNode->Children;
    // Nodes without a place among the parts, such as a lent root or an adopted node, go to the
    // end, and so does a place beyond the present children.
    if (position == kLentRoot || position >= children.size())
        children.push_back(std::move(owned));
    else
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), std::move(owned));
}

// --- index scan conditions -------------------------------------------------------------------------

void TABSExpression::CreateIndexScanConditions(const TABSIndexDefs* indexDefs, TABSScanSearchConditionArray& conditions,
                                               int32_t sessionID) {
    if (FRootExprNode && indexDefs) Collect(FRootExprNode.get(), *indexDefs, conditions, sessionID);
}

void TABSExpression::Collect(TABSExprNode* node, const TABSIndexDefs& indexDefs, TABSScanSearchConditionArray& conditions,
                             int32_t sessionID) {
    // Descends through ANDs only. In "a = 1 AND (b = 2 OR c = 3)" just a = 1 is offered to the
    // indexes, since a row may fail b = 2 and still qualify through c = 3.
    if (dynamic_cast<TABSExprNodeComparison*>(node) ||
        (dynamic_cast<TABSExprNodeBoolean*>(node) && (node->Operator == O::doISNULL || node->Operator == O::doISNOTNULL))) {
        TryCreateIndexScanConditionsFromNode(node, indexDefs, conditions, sessionID);
    } else if (IsAndNode(node)) {
        for (auto& child : node->Children) Collect(child.get(), indexDefs, conditions, sessionID);
    }
}

void TABSExpression::TryCreateIndexScanConditionsFromNode(TABSExprNode* node, const TABSIndexDefs& indexDefs,
                                                          TABSScanSearchConditionArray& conditions, int32_t sessionID) {
    // The loop does not stop at the first fit: one node can add a condition for several indexes,
    // leaving the choice between them to whoever reads the array. Zero key fields and scNone ask
    // whether the node can start a condition on the index.
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
        const TABSIndexDef& def = *indexDefs.GetIndexDef(i);
        if (node->CanUseIndex(0, TABSSearchCondition::scNone, def, sessionID))
            node->AddAsIndexScanCondition(conditions, def, *this);
    }
}

bool TABSExpression::ExtendMultiFieldIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& indexDef) {
    return FRootExprNode && ExtendWalk(FRootExprNode.get(), condition, indexDef);
}

bool TABSExpression::ExtendWalk(TABSExprNode* node, TABSScanSearchCondition& condition, const TABSIndexDef& indexDef) {
    if (IsAndNode(node)) {
        // The walk stops at the first node that extends the condition, so one call adds at most
        // one node and a further column needs another call.
        for (auto& child : node->Children)
            if (ExtendWalk(child.get(), condition, indexDef)) return true;
        return false;
    }
    if (dynamic_cast<TABSExprNodeComparison*>(node) ||
        (dynamic_cast<TABSExprNodeBoolean*>(node) && (node->Operator == O::doISNULL || node->Operator == O::doISNOTNULL)))
        return ExtendFromNode(node, condition, indexDef);
    return false;
}

bool TABSExpression::ExtendFromNode(TABSExprNode* node, TABSScanSearchCondition& condition, const TABSIndexDef& indexDef) {
    // The number of key fields already used is also the zero-based number of the next column: with
    // one field used on a two-column index, CanUseIndex is asked about column 1. Once both are
    // used there is nothing left to extend.
    if (indexDef.ColumnCount() <= condition.KeyFieldCount) return false;
    // A node already in the condition does not extend it again.
    for (TABSExprNode* used : condition.ParentExpressionNodes)
        if (used == node) return false;
    if (!node->CanUseIndex(condition.KeyFieldCount, condition.Condition, indexDef, -1)) return false;
    node->ExtendIndexScanCondition(condition, indexDef, *this);
    return true;
}

void TABSExpression::AddBoundsAfterEquality(const TABSScanSearchCondition& equality, const TABSIndexDef& indexDef,
                                            TABSScanSearchConditionArray& conditions) {
    // Only the parts of a top-level AND bound the rows.
    const std::function<void(TABSExprNode*)> walk = [&](TABSExprNode* node) {
        if (!IsAndNode(node)) {
            // Every part is offered, whatever its kind; the node's own method decides whether it
            // bounds the rows that share the equality's key.
            node->AddBoundsAfterEquality(equality, indexDef, conditions);
            return;
        }
        for (auto& child : node->Children) walk(child.get());
    };
    if (FRootExprNode) walk(FRootExprNode.get());
}

bool TABSExpression::RekeyKeptCondition(TABSKeptKeyCondition& kept, const TABSIndexDefs& indexDefs,
                                        uint64_t indexDefsVersion, int32_t sessionID) {
    if (!kept.Condition) return false;
    const TABSScanSearchCondition& condition = *kept.Condition;
    // Re-keying is allowed only if the condition was made from this expression's whole tree and
    // from nothing else: no lent nodes, one parent expression, and its node still the root. An AND
    // of several comparisons fails here or at the operator test below. On false the kept condition
    // can't be reused.
    if (!FRootExprNode || HasLentNodes() || condition.ParentExpressions.size() != 1 ||
        condition.ParentExpressionNodes.size() != 1 || condition.ParentExpressions[0] != this ||
        condition.ParentExpressionNodes[0] != FRootExprNode.get())
        return false;
    // Only a comparison re-keys (the other nodes answer false).
    if (FRootExprNode->Operator != O::doEQ) return false;
    // The node/index pairs a plan made now would find: the condition's index alone.
    return FRootExprNode->RekeyEqualityOnItsIndex(kept, indexDefs, indexDefsVersion, sessionID);
}

void TABSExpression::RemoveExtractedNodes(TABSScanSearchConditionArray& conditions, int32_t scanConditionNo,
                                          int32_t scanEndConditionNo) {
    // The start and end condition may be the same one or share a node. The second pass then finds
    // it no longer in the tree and does nothing.
    for (int32_t no : {scanConditionNo, scanEndConditionNo}) {
        if (no < 0 || no > 255 || no >= conditions.Count()) continue;
        TABSScanSearchCondition& c = conditions.Item(no);
        for (size_t i = 0; i < c.ParentExpressions.size() && i < c.ParentExpressionNodes.size(); ++i) {
            // A condition can combine nodes of several expressions; each expression takes out only
            // its own.
            if (c.ParentExpressions[i] != this) continue;
            TABSExprNode* node = c.ParentExpressionNodes[i];
            if (FRootExprNode.get() == node) {
                // Nodes are lent and not deleted because the condition goes on pointing to them;
                // AddNode puts them back later.
                Lend(std::move(FRootExprNode), kLentRoot);
                continue;
            }
            if (!FRootExprNode) continue;
            auto& children = FRootExprNode->Children;
            for (auto it = children.begin(); it != children.end(); ++it) {
                if (it->get() == node) {
                    // The node is lent before the erase, while the iterator still gives its index.
                    // The erase then removes the emptied slot and invalidates the iterator, hence
                    // the break.
                    Lend(std::move(*it), static_cast<size_t>(it - children.begin()));
                    children.erase(it);
                    break;
                }
            }
        }
    }
}

namespace {

// A value that reads no row and runs no query: the same for every row of the statement.
bool IsConstantNode(const TABSExprNode& node) {
    using O = TABSDataOperator;
    // One such node anywhere below is enough to make the whole tree not constant, so "1 = 0"
    // qualifies but "a = a" does not.
    if (dynamic_cast<const TABSExprNodeField*>(&node) || dynamic_cast<const TABSExprNodeSubquery*>(&node) ||
        dynamic_cast<const TABSExprNodeAggregated*>(&node) || dynamic_cast<const TABSExprNodeSystem*>(&node) ||
        node.Operator == O::doRAND || node.Operator == O::doEXISTS || node.Operator == O::doLASTAUTOINC)
        return false;
    for (const auto& child : node.Children)
        if (!IsConstantNode(*child)) return false;
    return true;
}

// Finds conditions that can be decided as false without reading a row. For an AND one such part is
// enough: "a = 5 AND 1 = 0" gives true. False means only that this could not be shown, not that
// some row matches.
bool NodeHoldsForNoRow(TABSExprNode& node) {
    if (node.Operator == TABSDataOperator::doAND && dynamic_cast<TABSExprNodeBoolean*>(&node)) {
        for (auto& child : node.Children)
            if (NodeHoldsForNoRow(*child)) return true;
        return false;
    }
    if (!IsConstantNode(node)) return false;
    try {
        const TABSVariant& v = node.GetDataValue();
        return v.IsNull() || !v.AsBoolean();
    } catch (const std::exception&) {
        // A constant that fails to evaluate proves nothing here, so its error is not reported at
        // this point.
        return false;
    }
}

} // namespace

bool TABSExpression::HoldsForNoRow() const { return FRootExprNode && NodeHoldsForNoRow(*FRootExprNode); }

// --- default values and the cursor's hooks ---------------------------------------------------------

bool IsDefaultValueExpression(const TABSVariant& defaultValue) {
    // A text default counts as an expression only if its value reads differently from the text: "1
    // + 2" gives 3 and is one, while "5" gives 5 and stays a plain value. Fields are ruled out
    // before evaluation because no cursor is bound here.
    if (!defaultValue.IsStringDataType() || defaultValue.IsNull() || defaultValue.AsAnsiString().empty()) return false;
    TABSExpression e;
    if (!e.ParseForDefaultValueExpression(defaultValue.AsWideString())) return false;
    if (e.IsFieldsExpression()) return false;
    try {
        TABSVariant* v = e.GetValue(true);
        return v && v->AsWideString() != defaultValue.AsWideString();
    } catch (const std::exception&) {
        return false;
    }
}

void ABSInstallExpressionParsers() {
    ABSSetDefaultValueExprParser([](const TABSVariant& defaultValue) -> std::unique_ptr<TABSBaseExpression> {
        if (!IsDefaultValueExpression(defaultValue)) return nullptr;
        auto e = std::make_unique<TABSExpression>();
        // The text is parsed a second time, since the check above used a temporary expression of
        // its own. The result can be ignored because the same text has just parsed successfully.
        e->ParseForDefaultValueExpression(defaultValue.AsWideString());
        return e;
    });
    TABSExpressionParsers parsers;
    // The hooks return the base type, so code that works with cursors can have expressions built
    // without knowing TABSExpression. Each call makes a new object owned by the caller, and parse
    // errors pass through to it.
    parsers.ParseForFilter = [](TABSCursor* cursor, StringView text, bool caseInsensitive, bool partialKey) {
        auto e = std::make_unique<TABSExpression>();
        e->ParseForFilter(cursor, text, caseInsensitive, partialKey);
        return std::unique_ptr<TABSBaseExpression>(std::move(e));
    };
    parsers.ParseForLocate = [](TABSCursor* cursor, StringView keyFields, const Variant& keyValues,
                                bool caseInsensitive, bool partialKey) {
        auto e = std::make_unique<TABSExpression>();
        e->ParseForLocate(cursor, keyFields, keyValues, caseInsensitive, partialKey);
        return std::unique_ptr<TABSBaseExpression>(std::move(e));
    };
    parsers.ParseForIsAnyRecordMatchCondition = [](TABSCursor* cursor, StringView fieldName, TABSDataOperator op,
                                                   const TABSVariant& value) {
        auto e = std::make_unique<TABSExpression>();
        e->ParseForIsAnyRecordMatchCondition(cursor, fieldName, op, value);
        return std::unique_ptr<TABSBaseExpression>(std::move(e));
    };
    ABSSetExpressionParsers(std::move(parsers));
}

} // namespace brimlow
