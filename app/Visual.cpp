/*
 * Reports the progress of an operation that keeps the user-interface thread busy. Start resets the
 * state and starts the timer, but a tick gets through only while events are processed, which
 * NextVisual does once per step. TimerTimer then shows the window and moves NextText into the
 * label. The Stop button just sets isStoped, so the operation has to test the result of NextVisual
 * and finish with Stop.
 */
#include "app/Visual.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "platform/core/Clock.h"
#include "platform/gui/QtString.h"

namespace brimlow {

TVisual* Visual = nullptr;

namespace {
constexpr int kWidth = 298;
constexpr int kHeight = 128;
constexpr int kStopRowHeight = 25;
constexpr double kRefreshMs = 500;
} // namespace

TVisual::TVisual(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setFixedSize(kWidth, kHeight);
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setGeometry(6, 8, 285, 55);
    Label1 = new QLabel(panel);
    Label1->setGeometry(4, 2, 277, 51);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    Progress = new QProgressBar(this);
    Progress->setGeometry(6, 70, 285, 16);
    Progress->setTextVisible(false);
    btnStop = new QPushButton(QString::fromUtf8("Стоп"), this);
    btnStop->setGeometry((kWidth - 75) / 2, 94, 75, 25);
    btnStop->setDefault(true);
    connect(btnStop, &QPushButton::clicked, this, [this] { isStoped = true; });
    Timer = new QTimer(this);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TVisual::Start(const String& aCaption, const String& aText, uint16_t Flags, int32_t Count) {
    isStoped = false;
    StartVisualTime = static_cast<double>(Clock().TickCountMs());
    LastVisualTime = StartVisualTime;
    setWindowTitle(ToQString(aCaption));
    Label1->setText(ToQStringLines(aText));
    NextText.clear();
    Timer->setInterval(static_cast<int>(kRefreshMs));
    Timer->start();
    Progress->setRange(0, Count > 0 ? Count : 0);
    Progress->setValue(0);
    if (Count <= 0) Progress->setRange(0, 1); // an empty operation: an empty bar, not a busy one
    const bool stoppable = (Flags & 1) != 0;
    btnStop->setVisible(stoppable);
    setFixedSize(kWidth, stoppable ? kHeight : kHeight - kStopRowHeight);
}

bool TVisual::NextVisual() {
    if (Progress->value() < Progress->maximum()) Progress->setValue(Progress->value() + 1);
    // User input is let through as well, so handlers of other widgets can run inside this call;
    // LoadTree therefore calls BeginBusy first.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !isStoped;
}

void TVisual::SetText(const String& aText) { NextText = aText; }

void TVisual::Stop() {
    Timer->stop();
    hide();
}

void TVisual::TimerTimer() {
    const double now = static_cast<double>(Clock().TickCountMs());
    // The absolute value makes a clock set back by 500 ms or more count as a due refresh, instead
    // of holding the display still until it catches up.
    if (std::fabs(now - LastVisualTime) < kRefreshMs) return;
    if (!isVisible()) show();
    LastVisualTime = now;
    // Empty stands for no waiting text, so SetText with an empty string leaves the label as it is.
    if (!NextText.empty()) {
        Label1->setText(ToQStringLines(NextText));
        NextText.clear();
    }
}

// QDialog's close event calls this too, so a close request does not hide the window either.
void TVisual::reject() {}

} // namespace brimlow
