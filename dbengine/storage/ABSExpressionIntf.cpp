#include "dbengine/storage/ABSExpressionIntf.h"

#include "dbengine/query/ABSExpressionParse.h"

#include <utility>

namespace brimlow {

namespace {
TABSDefaultValueExprParser& Parser() {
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

namespace brimlow {

namespace {
TABSExpressionParsers& InstalledParsers() {
    static TABSExpressionParsers parsers;
    return parsers;
}
} // namespace

TABSExpressionParsers ABSSetExpressionParsers(TABSExpressionParsers parsers) {
    TABSExpressionParsers old = std::move(InstalledParsers());
    InstalledParsers() = std::move(parsers);
    return old;
}

const TABSExpressionParsers& ABSExpressionParsers() { return InstalledParsers(); }

} // namespace brimlow
