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
};

// The operating system's clocks.
class SystemClock final : public IClock {
public:
    uint64_t TickCountMs() override;
    TDateTime NowDateTime() override;
    void Sleep(uint32_t ms) override;
};

// A test clock: time stands still until Advance or Sleep moves it; Sleep returns at once.
// Thread-safe.
class ManualClock final : public IClock {
public:
    explicit ManualClock(TDateTime now = 45000.5, uint64_t tickMs = 1000);
    uint64_t TickCountMs() override;
    TDateTime NowDateTime() override;
    void Sleep(uint32_t ms) override; // advances both clocks by ms
    void Advance(uint64_t ms);
    void SetNow(TDateTime now);
    uint64_t TotalSlept() const; // sum of every Sleep argument

private:
    mutable std::mutex FLock;
    TDateTime FNow;
    uint64_t FTick;
    uint64_t FSlept = 0;
};

// The clock in effect: the innermost ScopedClockOverride's, else the system clock.
IClock& Clock();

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
