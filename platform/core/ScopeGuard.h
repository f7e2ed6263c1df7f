// Runs a function when the scope ends, on every path (return or exception), unless dismissed: the
// "restore, free and release on every path" of the engine's operations.
#pragma once

#include <utility>

namespace brimlow {

template <typename F>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(F action) : FAction(std::move(action)) {}
    // The action must not throw: it runs while an exception may be on its way out.
    ~ScopeGuard() {
        if (FActive) FAction();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    // The action will not run.
    void Dismiss() noexcept { FActive = false; }

private:
    F FAction;
    bool FActive = true;
};

// Wraps an action that may throw for a ScopeGuard: its failure is dropped, since the exception already
// on its way out (or the operation's own result) is what the caller reports.
template <typename F>
auto QuietAction(F action) {
    return [action = std::move(action)]() mutable noexcept {
        try {
            action();
        } catch (...) {
        }
    };
}

} // namespace brimlow
