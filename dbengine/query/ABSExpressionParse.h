// The parsers through which a cursor makes expressions from text: its filter, Locate's key values and
// IsAnyRecordMatchCondition's condition. The SQL layer installs them at start-up; until then a cursor
// raises 20309 "Not implemented yet" for those operations.
#pragma once

#include <functional>
#include <memory>

#include "dbengine/storage/ABSExpressionIntf.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSCursor;
class TABSVariant;
class Variant;
enum class TABSDataOperator : uint8_t;

struct TABSExpressionParsers {
    std::function<std::unique_ptr<TABSBaseExpression>(TABSCursor* cursor, StringView filterText, bool caseInsensitive,
                                                      bool partialKey)>
        ParseForFilter;
    std::function<std::unique_ptr<TABSBaseExpression>(TABSCursor* cursor, StringView keyFields,
                                                      const Variant& keyValues, bool caseInsensitive, bool partialKey)>
        ParseForLocate;
    std::function<std::unique_ptr<TABSBaseExpression>(TABSCursor* cursor, StringView fieldName, TABSDataOperator op,
                                                      const TABSVariant& value)>
        ParseForIsAnyRecordMatchCondition;
};

// Installs the parsers (empty members remove them) and returns those they replace. Set at start-up
// before any cursor is used; not synchronised.
TABSExpressionParsers ABSSetExpressionParsers(TABSExpressionParsers parsers);
const TABSExpressionParsers& ABSExpressionParsers();

} // namespace brimlow
