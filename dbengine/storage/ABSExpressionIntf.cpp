/*
 * Keeps the one default-value parser of the process and swaps it on request.
 */
#include "dbengine/storage/ABSExpressionIntf.h"

#include <utility>

namespace brimlow {

namespace {
TABSDefaultValueExprParser& Parser() {
    // Constructed on first use, so static initializers elsewhere may already install a parser.
    static TABSDefaultValueExprParser parser;
    return parser;
}
} // namespace

TABSDefaultValueExprParser ABSSetDefaultValueExprParser(TABSDefaultValueExprParser parser) {
    return std::exchange(Parser(), std::move(parser));
}

const TABSDefaultValueExprParser& ABSDefaultValueExprParser() {
    return Parser();
}

} // namespace brimlow
