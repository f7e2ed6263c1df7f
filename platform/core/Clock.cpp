/*
 * Supplies the time and the sleeps for code that waits, either from the operating system or from a
 * clock moved by hand. Clock() reads one global pointer: null selects the system clock, and a
 * ScopedClockOverride puts another clock there and restores the earlier value when it ends.
 * ManualClock keeps its date-time and its tick count under one mutex and moves both together when
 * it sleeps or advances.
 */
#include "platform/core/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/core/DateTime.h"

namespace brimlow {

namespace {
std::atomic<IClock*> gOverride{nullptr};

SystemClock& TheSystemClock() {
    static SystemClock clock;
    return clock;
}
} // namespace

uint64_t SystemClock::TickCountMs() {
    using namespace std::chrono;
    // steady_clock does not jump when the wall clock is set, so differences between two readings
    // stay usable.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TDateTime SystemClock::NowDateTime() {
    using namespace std::chrono;
    // Seconds and milliseconds come from a single reading, so the fraction belongs to the second
    // it is added to.
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    // tm counts years from 1900 and months from 0. A leap second, reported as 60, is folded into
    // 59.
    return EncodeDate(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                      static_cast<uint16_t>(local.tm_mday)) +
           EncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                      static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec), static_cast<uint16_t>(ms % 1000));
}

void SystemClock::Sleep(uint32_t ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemClock::SleepMicros(uint32_t us) {
    if (us == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

ManualClock::ManualClock(TDateTime now, uint64_t tickMs) : FNow(now), FTickUs(tickMs * 1000) {}

uint64_t ManualClock::TickCountMs() {
    std::lock_guard<std::mutex> g(FLock);
    // Rounds down: 1500 microseconds read as 1 ms, while the remainder stays in FTickUs and counts
    // later.
    return FTickUs / 1000;
}

TDateTime ManualClock::NowDateTime() {
    std::lock_guard<std::mutex> g(FLock);
    return FNow;
}

// The caller must hold FLock; taking it again here would lock a non-recursive mutex twice.
void ManualClock::AdvanceLocked(uint64_t us) {
    FTickUs += us;
    // Whole milliseconds move the date-time as they always did (the same arithmetic), so readings
    // taken after millisecond sleeps compare exactly.
    if (us % 1000 == 0)
        FNow += static_cast<double>(us / 1000) / MSecsPerDay;
    else
        FNow += static_cast<double>(us) / (1000.0 * MSecsPerDay);
}

void ManualClock::Sleep(uint32_t ms) {
    std::lock_guard<std::mutex> g(FLock);
    // Widened before multiplying, since a 32-bit product would wrap above 4294967 ms.
    FSleptUs += uint64_t(ms) * 1000;
    AdvanceLocked(uint64_t(ms) * 1000);
}

void ManualClock::SleepMicros(uint32_t us) {
    std::lock_guard<std::mutex> g(FLock);
    FSleptUs += us;
    AdvanceLocked(us);
}

// Moves time without adding to the slept total, so the totals show what the waiting code itself
// asked for.
void ManualClock::Advance(uint64_t ms) {
    std::lock_guard<std::mutex> g(FLock);
    AdvanceLocked(ms * 1000);
}

void ManualClock::SetNow(TDateTime now) {
    std::lock_guard<std::mutex> g(FLock);
    FNow = now;
}

uint64_t ManualClock::TotalSlept() const {
    std::lock_guard<std::mutex> g(FLock);
    return FSleptUs / 1000;
}

uint64_t ManualClock::TotalSleptMicros() const {
    std::lock_guard<std::mutex> g(FLock);
    return FSleptUs;
}

// An overriding clock is returned by reference, so the result must not be kept beyond its scope.
IClock& Clock() {
    IClock* c = gOverride.load(std::memory_order_acquire);
    return c ? *c : TheSystemClock();
}

bool ClockIsSystem() { return gOverride.load(std::memory_order_acquire) == nullptr; }

// The exchange installs the clock and fetches the previous one in one step. For the outermost
// scope that is null, and storing it back returns to the system clock.
ScopedClockOverride::ScopedClockOverride(IClock& clock) : FPrevious(gOverride.exchange(&clock)) {}

ScopedClockOverride::~ScopedClockOverride() { gOverride.store(FPrevious, std::memory_order_release); }

} // namespace brimlow
