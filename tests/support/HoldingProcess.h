#pragma once
// Another program keeping a port open, as a terminal program left running in another window does:
// /bin/sleep in a process of its own with the port as its standard input. Linux only.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

class THoldingProcess {
public:
    // path: the port it keeps open (standard input); extraFd: a descriptor of ours it holds as well
    // (as its fd 3), e.g. the pseudo-terminal's master; nothing else of ours leaks into it
    explicit THoldingProcess(const std::string& path, int extraFd = -1)
    {
        const int port = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (port == -1)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        char sleepArg[] = "sleep";
        char seconds[] = "600";
        char* const argv[] = {sleepArg, seconds, nullptr};
        FPid = ::fork();
        if (FPid == 0) {
            // only async-signal-safe calls between fork and exec: the test process has threads
            ::dup2(port, 0);
            if (extraFd == 3)
                ::fcntl(3, F_SETFD, 0);
            else if (extraFd >= 0)
                ::dup2(extraFd, 3);
            // the rest goes at the exec, and with it the write end that tells the test it happened
            ::close_range(extraFd >= 0 ? 4 : 3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execv("/bin/sleep", argv);
            const int error = errno;
            ssize_t unused = ::write(started[1], &error, sizeof error);
            (void)unused;
            ::_exit(127);
        }
        ::close(port);
        ::close(started[1]);
        int error = 0;
        ssize_t n;
        while ((n = ::read(started[0], &error, sizeof error)) == -1 && errno == EINTR) {
        }
        ::close(started[0]);
        if (FPid < 0 || n != 0) {
            Stop();
            throw std::runtime_error("cannot start /bin/sleep: " + std::string(std::strerror(error)));
        }
        // the exec closes our descriptors before it renames the process: wait for the new name too
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Name() != "sleep" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~THoldingProcess() { Stop(); }
    THoldingProcess(const THoldingProcess&) = delete;
    THoldingProcess& operator=(const THoldingProcess&) = delete;

    pid_t Pid() const { return FPid; }

    // its name as the system tells it (/proc/PID/comm)
    std::string Name() const
    {
        std::string name;
        std::getline(std::ifstream("/proc/" + std::to_string(FPid) + "/comm"), name);
        return name;
    }

    // ends it: it lets the port go, and its pid names no process any more
    void Stop()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        FPid = -1;
    }

private:
    pid_t FPid = -1;
};

// The pid of a process that has ended: no process has it now (until the system hands it out again).
inline pid_t EndedPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}
