// The wait form of a long engine operation, without any window code: it decides when the form shows
// (only after half a second, and only while the work is at most half done), counts Abort, sends the
// form to the background until the application is restored, and closes it. What the user sees is a
// view behind IABSWaitView (the program with windows supplies one); time comes from Clock().
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/String.h"

namespace brimlow {

// What the wait form shows. The view calls back the form's btnCancelClick, btnBgModeClick and
// ApplicationRestored when the user acts, and may call Poll on a timer of its own.
class IABSWaitView {
public:
    virtual ~IABSWaitView() = default;
    virtual void SetMessage(StringView text) = 0;
    virtual void SetProgress(int32_t percentDone) = 0;
    // Shows the form modally: the application's other windows take no input until HideForm.
    virtual void ShowForm() = 0;
    // Hides the form, gives the other windows their input back and re-activates the one active before.
    virtual void HideForm() = 0;
    virtual void MinimizeApplication() = 0;
    virtual void RestoreApplication() = 0;
    // Lets the application handle its pending events (the user's clicks among them).
    virtual void ProcessMessages() = 0;
};

class TfrmWait {
public:
    // The form appears this long after Show, unless the work passed half-way meanwhile.
    static constexpr uint64_t kShowDelayMs = 500;

    // Requires: view outlives the form.
    explicit TfrmWait(IABSWaitView& view);
    ~TfrmWait();
    TfrmWait(const TfrmWait&) = delete;
    TfrmWait& operator=(const TfrmWait&) = delete;

    // Sets the text, clears Terminated and starts the show timer; the form itself stays hidden.
    void Show(StringView msg);
    // The progress bar (clamped to 0..100); a due show timer fires.
    void SetProgress(int32_t percentDone);
    // One progress step of the work: sets the bar, lets events through, answers whether to go on.
    bool Progress(int32_t percentDone);
    // Shows the form at once (operations that want it visible from the start).
    void ShowNow();
    // Fires the show timer when it is due.
    void Poll();
    // The show timer: stops; shows the form unless it was closed or the work is past half-way.
    void ShowFormOnTimer();
    // "Abort": the next Progress answers false.
    void btnCancelClick() { FTerminated = true; }
    // "Background Mode": hides the form and minimises the application until it is restored.
    void btnBgModeClick();
    // The application was restored (from the background mode): the form returns through its timer.
    void ApplicationRestored();
    // Hides the form for good and restores the application.
    void Close();

    bool Terminated() const { return FTerminated; }
    bool IsShown() const { return FIsShown; }
    bool IsClosed() const { return FIsClosed; }
    bool InBackground() const { return FInBackground; }
    int32_t Position() const { return FPosition; }
    const String& Message() const { return FMessage; }

private:
    void FormShow();
    void FormHide();

    IABSWaitView& FView;
    String FMessage = u"Wait...";
    int32_t FPosition = 0;
    std::optional<uint64_t> FTimerStart; // set while the show timer runs
    bool FIsShown = false;
    bool FIsClosed = false;
    bool FTerminated = false;
    bool FInBackground = false;
};

} // namespace brimlow
