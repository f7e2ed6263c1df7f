/*
 * Drives a wait form through its view by polling a clock: Show stores the start time, and later
 * progress calls check whether the delay has run out. User actions can arrive while
 * ProcessMessages runs, so an abort or a switch to the background changes the flags in the middle
 * of Progress, which reads them afterwards. FormShow and FormHide both drop the timer and do
 * nothing more when the form is already in the wanted state.
 */
#include "dbengine/query/ABSDlgWait.h"

#include <algorithm>

#include "platform/core/Clock.h"

namespace brimlow {

TfrmWait::TfrmWait(IABSWaitView& view) : FView(view) { FView.SetMessage(FMessage); }

TfrmWait::~TfrmWait() {
    if (FIsShown) {
        try {
            FView.HideForm();
        } catch (...) { // a view that fails while going away leaves nothing to undo
        }
    }
}

void TfrmWait::Show(StringView msg) {
    FMessage = String(msg);
    FView.SetMessage(FMessage);
    FTerminated = false;
    FIsShown = false;
    FIsClosed = false;
    FTimerStart = Clock().TickCountMs();
}

void TfrmWait::SetProgress(int32_t percentDone) {
    FPosition = std::clamp(percentDone, 0, 100);
    FView.SetProgress(FPosition);
    Poll();
}

bool TfrmWait::Progress(int32_t percentDone) {
    SetProgress(percentDone);
    FView.ProcessMessages();
    Poll();
    return !FTerminated;
}

void TfrmWait::ShowNow() {
    if (!FIsClosed && !FInBackground) FormShow();
}

void TfrmWait::Poll() {
    if (FTimerStart && Clock().TickCountMs() - *FTimerStart >= kShowDelayMs) ShowFormOnTimer();
}

void TfrmWait::ShowFormOnTimer() {
    // Cleared before the view is called, so a Poll made while events are processed cannot fire the
    // timer a second time.
    FTimerStart.reset();
    // Work that finished or passed half-way within the delay is left without a form.
    if (!FIsClosed && FPosition <= 50) FormShow();
    FView.ProcessMessages();
}

void TfrmWait::FormShow() {
    FTimerStart.reset();
    if (FIsShown) return;
    FView.ShowForm();
    FIsShown = true;
}

void TfrmWait::FormHide() {
    FTimerStart.reset();
    if (!FIsShown) return;
    FView.HideForm();
    FIsShown = false;
}

void TfrmWait::btnBgModeClick() {
    FInBackground = true;
    FormHide();
    FView.MinimizeApplication();
    FView.ProcessMessages();
}

void TfrmWait::ApplicationRestored() {
    if (!FInBackground) return;
    FInBackground = false;
    if (FIsClosed) return;
    Show(String(FMessage));
    FView.ProcessMessages();
}

void TfrmWait::Close() {
    // Cleared before RestoreApplication, so an ApplicationRestored call coming out of it returns
    // at once instead of starting the timer again.
    FInBackground = false;
    FormHide();
    FView.RestoreApplication();
    FIsClosed = true;
}

} // namespace brimlow
