// A print device that keeps every job it is given: the title and, for each page, the calls drawn on it
// (a recording canvas). Its paper is A4 unless a test sets another; FailAtPage makes a page fail.
#pragma once

#include <memory>
#include <vector>

#include "richtext/controls/core/print/RVPrintDevice.h"
#include "testing/RecordingCanvas.h"

namespace brimlow::testing {

class TRecordingPrintDevice : public IRVPrintDevice {
public:
    struct TJob {
        String Title;
        std::vector<std::unique_ptr<TRecordingCanvas>> Pages;
        bool Ended = false, Aborted = false;
    };

    TRVPaperSize PaperSize;
    bool RefuseJobs = false; // BeginJob answers false
    int FailAtPage = -1;     // BeginPage of this page (0-based, over the whole job) fails
    std::vector<TJob> Jobs;

    TRVPaperSize Paper() const override { return PaperSize; }
    bool BeginJob(StringView title) override {
        if (RefuseJobs) return false;
        Jobs.emplace_back();
        Jobs.back().Title = String(title);
        return true;
    }
    TCanvas* BeginPage() override {
        TJob& job = Jobs.back();
        if (static_cast<int>(job.Pages.size()) == FailAtPage) return nullptr;
        job.Pages.push_back(std::make_unique<TRecordingCanvas>());
        return job.Pages.back().get();
    }
    bool EndPage() override { return true; }
    bool EndJob() override {
        Jobs.back().Ended = true;
        return true;
    }
    void AbortJob() override {
        if (!Jobs.empty()) Jobs.back().Aborted = true;
    }
};

} // namespace brimlow::testing
