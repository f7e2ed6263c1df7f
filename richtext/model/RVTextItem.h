// Text items: a run of characters in one text style inside one paragraph (StyleNo 0 and above, or
// rvsDefStyle for the paragraph's default text style). The characters and their RVF, RTF, HTML and
// plain-text records are written by the document; the item answers the style-dependent questions,
// fires the jump of link text, keeps its style numbers valid when styles are deleted, and reads the hint
// that follows its RVF header.
#pragma once

#include "richtext/model/RVItem.h"

namespace brimlow {

class TRVTextItemInfo : public TCustomRVItemInfo {
public:
    using TCustomRVItemInfo::TCustomRVItemInfo;
    BRIMLOW_RV_ITEM_CLASS(TRVTextItemInfo)

    bool GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const override;
    void Execute(TRVItemHost& rvData) override;
    // The JumpCursor of the item's text style.
    TCursor GetHypertextCursor(const TRVStyle* rvStyle) const override;
    void MarkStylesInUse(TRVDeleteUnusedStylesData& data) override;
    void UpdateStyles(TRVDeleteUnusedStylesData& data) override;
    // A double-quoted hint, when the header line has more text.
    bool ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) override;
};

} // namespace brimlow
