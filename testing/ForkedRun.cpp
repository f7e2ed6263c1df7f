/*
 * Carries a child's figures back to the parent through a pipe as one text line: "ok" with the
 * value, the peak and the rise, or "error" with a message. The parent reads until end of file,
 * then waits for the child, and accepts the figures only if the child exited with 0. The memory
 * sizes come from Linux's /proc/self, so each process can ask only about itself.
 */
#include "testing/ForkedRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimlow::testing {

namespace {

// A "Vm...:   1234 kB" line of /proc/self/status, in bytes.
int64_t StatusBytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    int64_t bytes = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            // The number is in kB: for 1234 the result is 1234 * 1024 = 1263616. strtoll skips the
            // blanks before it and stops at the unit.
            bytes = std::strtoll(line + n + 1, nullptr, 10) * 1024;
            break;
        }
    std::fclose(f);
    return bytes;
}

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write moved nothing, so it is tried again from the same offset; a short
        // write goes on from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int64_t ResidentBytes() { return StatusBytes("VmRSS"); }
int64_t PeakResidentBytes() { return StatusBytes("VmHWM"); }

bool ResetPeakResident() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    // The text is buffered, so a refusal by the system may show only when fclose flushes it.
    return std::fclose(f) == 0 && ok;
}

ForkedRunResult RunForked(const std::function<double()>& work) {
    ForkedRunResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        result.Error = "pipe failed";
        return result;
    }
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        result.Error = "fork failed";
        return result;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string report;
        int code = 0;
        try {
            // Trimming comes before the reset and the start size, or freed memory inherited from
            // the parent would count in both.
            malloc_trim(0);
            const bool reset = ResetPeakResident();
            const int64_t start = ResidentBytes();
            const double value = work();
            // Without a reset the peak may not belong to the work, so peak and rise are both sent
            // as 0 while the value still counts.
            const int64_t peak = reset ? PeakResidentBytes() : 0;
            char line[128];
            std::snprintf(line, sizeof line, "ok %.9g %lld %lld\n", value, static_cast<long long>(peak),
                          static_cast<long long>(peak > start ? peak - start : 0));
            report = line;
        } catch (const std::exception& e) {
            report = std::string("error ") + e.what() + "\n";
            code = 1;
        } catch (...) {
            report = "error unknown exception\n";
            code = 1;
        }
        std::fflush(nullptr);
        (void)WriteAll(pipeFds[1], report);
        ::_exit(code); // no destructors or exit handlers of the parent's objects run twice
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    // End of file arrives because the parent has closed its own write end. Reading before waitpid
    // also keeps a child with a long message from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (text.rfind("ok ", 0) == 0) {
        double value = 0;
        long long peak = 0, added = 0;
        if (std::sscanf(text.c_str() + 3, "%lf %lld %lld", &value, &peak, &added) == 3 && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
            result.Ok = true;
            result.Value = value;
            result.PeakBytes = peak;
            result.AddedBytes = added;
            return result;
        }
    }
    // Skips the six characters of "error " and stops at the first line break: "error disk full\n"
    // gives "disk full". Only the first line of a longer message survives.
    if (text.rfind("error ", 0) == 0) result.Error = text.substr(6, text.find('\n') - 6);
    else if (WIFSIGNALED(status)) result.Error = "the child died of signal " + std::to_string(WTERMSIG(status));
    else result.Error = "the child gave no report";
    return result;
}

} // namespace brimlow::testing
