// The progress window of a long operation that runs on the user-interface thread. The operation calls
// NextVisual once per step, which lets pending events through; the window shows itself only once half a
// second has passed, refreshes its text at most every half second, and can offer a Stop button that the
// operation sees through NextVisual's result. Times come from the injectable clock (platform/core/Clock.h).
#pragma once

#include <cstdint>

#include <QDialog>

#include "platform/core/String.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace brimlow {

class TVisual : public QDialog {
public:
    // Created hidden; `owner` (a book window) owns it and it is centred on owner's top-level window.
    explicit TVisual(QWidget* owner);

    // Prepares an operation of `Count` steps. Bit 0 of Flags offers the Stop button; without it the
    // window is 25 pixels lower and has none.
    void Start(const String& aCaption, const String& aText, uint16_t Flags, int32_t Count);
    // One step done; false once the user has pressed Stop.
    bool NextVisual();
    // The text shown at the next refresh.
    void SetText(const String& aText);
    // Ends the display: timer off, window hidden.
    void Stop();
    // The timer's handler: once at least 500 ms have passed since the last refresh, shows the window
    // and moves a waiting text into the label.
    void TimerTimer();

    QLabel* Label1;
    QProgressBar* Progress;
    QPushButton* btnStop;
    QTimer* Timer;

protected:
    void reject() override; // no closing by Escape: the operation ends the display

private:
    double StartVisualTime = 0;
    double LastVisualTime = 0;
    String NextText;
    bool isStoped = false;
};

// The progress window of the operation that runs now; the operation sets and clears it.
extern TVisual* Visual;

} // namespace brimlow
