/*
 * Runs at most one wait form per dialog object and keeps the dialogs in effect for the process.
 * ShowWait closes an earlier form before making a new one; without a view there is no form, and
 * WaitProgress then answers true so the work goes on.
 */
#include "dbengine/query/ABSEngineUi.h"

namespace brimlow {

namespace {
IABSEngineUi* gInstalledUi = nullptr;
} // namespace

void IABSEngineUi::ShowWait(StringView text) {
    CloseWait();
    FWaitView = CreateWaitView();
    if (!FWaitView) return;
    FWaitForm = std::make_unique<TfrmWait>(*FWaitView);
    FWaitForm->SetProgress(0);
    FWaitForm->Show(text);
}

void IABSEngineUi::RevealWait() {
    if (FWaitForm) FWaitForm->ShowNow();
}

bool IABSEngineUi::WaitProgress(int32_t percentDone) { return !FWaitForm || FWaitForm->Progress(percentDone); }

void IABSEngineUi::CloseWait() {
    if (FWaitForm) FWaitForm->Close();
    FWaitForm.reset();
    FWaitView.reset();
}

IABSEngineUi& EngineUi() {
    static TABSHeadlessEngineUi headless;
    return gInstalledUi ? *gInstalledUi : headless;
}

IABSEngineUi* SetEngineUi(IABSEngineUi* ui) {
    IABSEngineUi* old = gInstalledUi;
    gInstalledUi = ui;
    return old;
}

} // namespace brimlow
