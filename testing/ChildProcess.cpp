/*
 * Spawns a program with pipes as its standard input and output and exchanges lines with it. The
 * descriptors and the pid double as state: -1 means closed or already waited for, so the
 * destructor can call Finish again after an explicit Finish or Kill. Only Finish waits for the
 * child.
 */
#include "testing/ChildProcess.h"

#include <signal.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brimlow::testing {

namespace {

int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // An exit code of 3 stays 3; a child ended by SIGKILL (9) gives 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> args) {
    if (args.empty()) return;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // hide end of file from it; the dup2 copies on 0 and 1 lose the flag.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    FIn = in[1];
    FOut = out[0];
    if (FPid <= 0) {
        CloseFd(FIn);
        CloseFd(FOut);
    }
}

ChildProcess::~ChildProcess() { Finish(); }

std::string ChildProcess::ReadLine() {
    std::string line;
    // Reading single bytes leaves whatever follows the line end in the pipe for the next call.
    char c;
    while (FOut >= 0 && ::read(FOut, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

bool ChildProcess::WriteLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    size_t done = 0;
    while (FIn >= 0 && done < text.size()) {
        const ssize_t n = ::write(FIn, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return done == text.size();
}

int ChildProcess::Kill() {
    if (FPid > 0) ::kill(FPid, SIGKILL);
    return Finish();
}

int ChildProcess::Finish() {
    // Must precede the drain: a child that reads until end of input would otherwise keep its
    // output open and the loop would not end.
    CloseFd(FIn);
    // What the child still writes is read and dropped, so it never stops on a full or closed pipe.
    char buffer[256];
    while (FOut >= 0 && ::read(FOut, buffer, sizeof buffer) > 0) {
    }
    CloseFd(FOut);
    if (FPid <= 0) return -1;
    const pid_t pid = FPid;
    FPid = -1;
    return WaitForExit(pid);
}

int RunChildProcess(const std::vector<std::string>& args) {
    ChildProcess child(args);
    return child.Finish();
}

} // namespace brimlow::testing
