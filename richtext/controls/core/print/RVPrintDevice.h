// Where printed pages go: a printer, a PDF file, or a recording in tests. A job is BeginJob, then for
// every page BeginPage, drawing on the page's canvas, EndPage, and EndJob; AbortJob drops a job that
// failed. Pages are drawn in logical pixels at 96 per inch with (0, 0) at the paper's top left corner;
// the device scales them to its own resolution.
#pragma once

#include "platform/core/String.h"
#include "platform/graphics/Canvas.h"

namespace brimlow {

// A sheet of paper in millimetres, as the printer currently feeds it (orientation applied).
struct TRVPaperSize {
    double WidthMM = 210;
    double HeightMM = 297;
    friend bool operator==(const TRVPaperSize&, const TRVPaperSize&) = default;
};

class IRVPrintDevice {
public:
    virtual ~IRVPrintDevice() = default;

    // The paper the next job prints on.
    virtual TRVPaperSize Paper() const = 0;
    // Starts a job named title; false when the device cannot print now.
    virtual bool BeginJob(StringView title) = 0;
    // Starts a page; the canvas is valid until EndPage (none: the page could not start).
    virtual TCanvas* BeginPage() = 0;
    virtual bool EndPage() = 0;
    // Ends the job; false when the output could not be completed.
    virtual bool EndJob() = 0;
    // Drops the job begun (nothing when none).
    virtual void AbortJob() = 0;
};

} // namespace brimlow
