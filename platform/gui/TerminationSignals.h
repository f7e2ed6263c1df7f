// Ends the program in an orderly way when the system asks it to (SIGTERM, SIGINT, SIGHUP): the signal
// is carried into the event loop, where OnTerminate runs (the program closes its main window, which
// saves the settings). A second signal of the same kind ends the program at once.
#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

namespace brimlow {

class TTerminationSignals : public QObject {
public:
    // One object per process. Requires: a QCoreApplication exists.
    explicit TTerminationSignals(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TTerminationSignals() override;

private:
    std::function<void()> FOnTerminate;
    QSocketNotifier* FNotifier = nullptr;
};

} // namespace brimlow
