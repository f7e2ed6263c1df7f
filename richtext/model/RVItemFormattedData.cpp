/*
 * Finds the top of the document tree by asking each parent in turn; a document without a parent is
 * its own root.
 */
#include "richtext/model/RVItemFormattedData.h"

#include "richtext/model/RVError.h"

namespace brimlow {

void TRVItemFormattedData::SetFlags(TRVFlags) { RaiseRVError(errRVNotSupportedForItemData); }

TCustomRVData* TRVItemFormattedData::GetRootData() const {
    TCustomRVData* parent = GetParentData();
    return parent ? parent->GetRootData() : const_cast<TRVItemFormattedData*>(this);
}

TCustomRVData* TRVItemFormattedData::GetAbsoluteRootData() const {
    TCustomRVData* parent = GetAbsoluteParentData();
    return parent ? parent->GetAbsoluteRootData() : const_cast<TRVItemFormattedData*>(this);
}

String TRVItemFormattedData::GetURL(int id) {
    TCustomRVData* root = GetRootData();
    // When this document is the root, asking it again would recurse without end, so the answer is
    // empty.
    return root && root != this ? root->GetURL(id) : String();
}

} // namespace brimlow
