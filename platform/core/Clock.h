// The system's clocks and sleep behind one interface, so waits (lock retries, polling) can be driven by a
// fake clock in tests. Code calls Clock().TickCountMs(), Clock().NowDateTime() and Clock().Sleep(ms)
// instead of the operating system.
#pragma once

#include <cstdint>
#include <mutex>

namespace brimlow {

using TDateTime = double; // days since 1899-12-30; the fraction is the time of day

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds since an arbitrary start (never goes back, does not wrap).
    virtual uint64_t TickCountMs() = 0;
    // Local wall-clock time.
    virtual TDateTime NowDateTime() = 0;
    // Waits about `ms` milliseconds (0 yields the processor).
    virtual void Sleep(uint32_t ms) = 0;
    // Waits about `us` microseconds, for the short pauses of lock waits. A clock that keeps no finer
    // time than milliseconds waits whole milliseconds (rounded up).
    virtual void SleepMicros(uint32_t us) { Sleep((us + 999) / 1000); }
};

// The operating system's clocks.
class SystemClock final : public IClock {
public:
    uint64_t TickCountMs() override;
    TDateTime NowDateTime() override;
    void Sleep(uint32_t ms) override;
    void SleepMicros(uint32_t us) override;
};

// A test clock: time stands still until Advance or Sleep moves it; Sleep returns at once.
// SleepMicros moves it by microseconds: the millisecond readings count whole milliseconds of them.
// Thread-safe.
class ManualClock final : public IClock {
public:
    explicit ManualClock(TDateTime now = 45000.5, uint64_t tickMs = 1000);
    uint64_t TickCountMs() override;
    TDateTime NowDateTime() override;
    void Sleep(uint32_t ms) override; // advances both clocks by ms
    void SleepMicros(uint32_t us) override; // advances both clocks by us microseconds
    void Advance(uint64_t ms);
    void SetNow(TDateTime now);
    uint64_t TotalSlept() const;     // milliseconds slept in all (whole ones)
    uint64_t TotalSleptMicros() const; // microseconds slept in all

private:
    void AdvanceLocked(uint64_t us);
    mutable std::mutex FLock;
    TDateTime FNow;
    uint64_t FTickUs; // the tick count in microseconds
    uint64_t FSleptUs = 0;
};

// The clock in effect: the innermost ScopedClockOverride's, else the system clock.
IClock& Clock();
// True while no ScopedClockOverride is in effect: a wait may then sleep in the system itself (a
// blocking lock call with a timeout) instead of through Clock().Sleep.
bool ClockIsSystem();

// Installs a clock for the lifetime of the scope object, restoring the previous one afterwards.
// Requires: `clock` outlives the scope; scopes nest and end in reverse order.
class ScopedClockOverride {
public:
    explicit ScopedClockOverride(IClock& clock);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

private:
    IClock* FPrevious;
};

} // namespace brimlow
