// A second program for tests that need another process (locks and connections are per process). It is
// spawned, never forked, with its standard input and output joined to this process by pipes.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brimlow::testing {

class ChildProcess {
public:
    // Starts the program args[0] with args; Started() tells whether that worked.
    explicit ChildProcess(std::vector<std::string> args);
    // Finish().
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return FPid > 0; }
    // The next line the child writes, without its line end; "" once its output has ended.
    std::string ReadLine();
    // Writes the line and a line end to the child's standard input; false when it cannot.
    bool WriteLine(std::string_view line);
    // Ends the child's input (it is expected to stop then), drops what it still writes and waits for it.
    // Its exit code; 100 + the
    // signal that ended it; -1 when it never started or was finished already.
    int Finish();
    // Kills the child with SIGKILL at once and waits for it; as Finish.
    int Kill();

private:
    pid_t FPid = -1;
    int FIn = -1;
    int FOut = -1;
};

// Runs the program to its end with no input; its exit code as ChildProcess::Finish answers it.
int RunChildProcess(const std::vector<std::string>& args);

} // namespace brimlow::testing
