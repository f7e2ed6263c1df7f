// What the definitions and the storage engine use of an expression (a filter, a default value, a
// check): the SQL layer's expression class implements TABSBaseExpression. Until that layer installs
// its default-value parser, every default value is kept as a plain value (its text stays in the
// field definition's DefaultValue) and no expression is made from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace brimlow {

class TABSIndexScanExpression;
class TABSVariant;

class TABSBaseExpression {
public:
    TABSBaseExpression() = default;
    virtual ~TABSBaseExpression() = default;
    TABSBaseExpression(const TABSBaseExpression&) = delete;
    TABSBaseExpression& operator=(const TABSBaseExpression&) = delete;

    // The expression's value, owned by the expression and valid until the next evaluation; nullptr
    // when the expression has no root. trueFalseNullLogic: comparisons with a null give null.
    virtual TABSVariant* GetValue(bool trueFalseNullLogic) = 0;
    // The Boolean result; raises 30110 "Value is Null" when the expression yields no value.
    virtual bool GetResult() = 0;
    // Binds the expression's field nodes to a memory record buffer (not owned; it must outlive the
    // binding).
    virtual void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) = 0;
    // True without a root or with an empty Boolean root.
    virtual bool IsEmpty() const = 0;
    // The expression as a source of index scan conditions (ABSScanConditions.h); nullptr when it is
    // none. Asked by every search step.
    virtual TABSIndexScanExpression* AsIndexScanExpression() { return nullptr; }
};

// Makes the expression of a default value, or nullptr when the value is a plain value (not a string,
// null, empty, not an expression, an expression that refers to a field or whose value's text equals
// the default's own text).
using TABSDefaultValueExprParser = std::function<std::unique_ptr<TABSBaseExpression>(const TABSVariant& defaultValue)>;

// Installs the parser (an empty function removes it) and returns the one it replaces. Set at start-up
// before any table is opened; not synchronised.
TABSDefaultValueExprParser ABSSetDefaultValueExprParser(TABSDefaultValueExprParser parser);
// The installed parser (empty when none).
const TABSDefaultValueExprParser& ABSDefaultValueExprParser();

} // namespace brimlow
