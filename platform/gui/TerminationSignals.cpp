/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary callback in the Qt event loop. The handler
 * only writes a byte to a pipe, and a notifier on the reading end calls FOnTerminate. The pipe is
 * global, so one object at a time is in charge.
 */
#include "platform/gui/TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace brimlow {

namespace {

int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int sig) {
    // The interrupted code may be about to read errno.
    const int saved = errno;
    std::signal(sig, SIG_DFL); // a second one ends the program
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &c, 1);
    errno = saved;
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), FOnTerminate(std::move(onTerminate)) {
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining loop
    // below ends when the pipe is empty.
    if (gPipe[0] != -1 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    FNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (FOnTerminate) FOnTerminate();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
    if (!FNotifier) return;
    // The handlers go first, since they write to the pipe closed below.
    for (int sig : kSignals) std::signal(sig, SIG_DFL);
    delete FNotifier;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

} // namespace brimlow
