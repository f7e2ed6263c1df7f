/*
 * Holds one process-wide set of parser callbacks, replaced whole and read by reference.
 */
#include "dbengine/query/ABSExpressionParse.h"

#include <utility>

namespace brimlow {

namespace {
TABSExpressionParsers& InstalledParsers() {
    // Constructed on first call, whatever the static initialisation order.
    static TABSExpressionParsers parsers;
    return parsers;
}
} // namespace

TABSExpressionParsers ABSSetExpressionParsers(TABSExpressionParsers parsers) {
    // Moved out first, since the next assignment overwrites them.
    TABSExpressionParsers old = std::move(InstalledParsers());
    InstalledParsers() = std::move(parsers);
    return old;
}

const TABSExpressionParsers& ABSExpressionParsers() { return InstalledParsers(); }

} // namespace brimlow
