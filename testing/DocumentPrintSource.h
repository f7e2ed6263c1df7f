// A print source that is a document of its own on a sheet the test gives, printed on a background
// colour the test may change (white unless set).
#pragma once

#include "richtext/controls/core/print/RVPrint.h"
#include "richtext/model/RVRootData.h"

namespace brimlow::testing {

class TDocumentPrintSource : public IRVPrintSource {
public:
    explicit TDocumentPrintSource(TRVStyle* style) : Doc(style) {}
    TCustomRVFormattedData& PrintData() override { return Doc; }
    TColor PrintColor() const override { return Color; }
    TRVRootData Doc;
    TColor Color = clWhite;
};

} // namespace brimlow::testing
