/*
 * Counts nested sub-document reads at the absolute root their tree shares, so a scope opened by an
 * inner read sees the levels its outer reads have opened.
 */
#include "richtext/formats/RVFReadState.h"

#include "richtext/model/CRVData.h"

namespace brimlow {

ERVFNestingError::ERVFNestingError() : EReadError("Documents are nested too deeply") {}

TRVSubDocumentReadScope::TRVSubDocumentReadScope(TCustomRVData& subDocument)
    : FRoot(*subDocument.GetAbsoluteRootData()) {
    const int depth = FRoot.SubDocumentReadDepth();
    // Thrown before the count goes up: the destructor does not run after a constructor that
    // throws, so nothing would take the level back.
    if (depth >= kRVMaxSubDocumentDepth) throw ERVFNestingError();
    FRoot.SetSubDocumentReadDepth(depth + 1);
}

TRVSubDocumentReadScope::~TRVSubDocumentReadScope() { FRoot.SetSubDocumentReadDepth(FRoot.SubDocumentReadDepth() - 1); }

} // namespace brimlow
