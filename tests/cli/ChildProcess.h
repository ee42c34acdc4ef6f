#pragma once
// Runs a program as a child process with its standard output and error captured through pipes,
// reading both while it runs so that it never blocks on a full pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct TChildResult {
    int ExitCode = -1;  // -1 when it did not exit by itself
    int Signal = 0;     // the signal that ended it, if one did
    bool TimedOut = false;
    std::string Out, Err;
};

struct TChildStdio {
    int In = -1;   // descriptor to give as standard input; -1: /dev/null
    int Err = -1;  // descriptor to give as standard error; -1: a pipe read into Err()
    // changes to the test's environment for the child: "NAME=value" sets, "NAME" alone removes
    std::vector<std::string> Env;
    int Out = -1;  // descriptor to give as standard output; -1: a pipe read into Out()
};

class TChildProcess {
public:
    explicit TChildProcess(const std::vector<std::string>& argv, TChildStdio stdio = {})
    {
        int out[2], err[2] = {-1, -1};
        if (pipe2(out, O_CLOEXEC) != 0 || (stdio.Err < 0 && pipe2(err, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe2 failed");
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // the environment is built before fork: the child may only exec
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const auto& change : stdio.Env) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
            if (change.find('=') != std::string::npos)
                env.push_back(change);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int in = stdio.In >= 0 ? stdio.In : devNull;
        const int errTarget = stdio.Err >= 0 ? stdio.Err : err[1];
        const int outTarget = stdio.Out >= 0 ? stdio.Out : out[1];
        FPid = fork();
        if (FPid == 0) {
            // only async-signal-safe calls between fork and exec: the test process has threads
            dup2(in, 0);
            dup2(outTarget, 1);
            dup2(errTarget, 2);
            close_range(3, ~0U, 0);  // nothing of the test (the simulator's terminal) leaks into the child
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(devNull);
        close(out[1]);
        if (err[1] >= 0)
            close(err[1]);
        if (FPid < 0)
            throw std::runtime_error("fork failed");
        FOut = out[0];
        FErr = err[0];
    }

    ~TChildProcess()
    {
        if (FPid > 0 && !FReaped) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FOut >= 0)
            close(FOut);
        if (FErr >= 0)
            close(FErr);
    }

    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return FPid; }
    const std::string& Out() const { return FOutText; }
    const std::string& Err() const { return FErrText; }

    // Reads output until pred holds (true), or the output ends or the time-out passes (false).
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::milliseconds(0) || (FOut < 0 && FErr < 0))
                return false;
            // a condition outside the child's output (a simulator's log) is looked at every 50 ms
            Pump(static_cast<int>(std::min<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 50)));
        }
        return true;
    }

    // Reads all output and waits for the end; a child still running at the time-out is killed.
    TChildResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        TChildResult r;
        r.TimedOut = !WaitFor([&] { return FOut < 0 && FErr < 0; }, timeout);
        if (r.TimedOut)
            kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
        FReaped = true;
        if (WIFEXITED(status))
            r.ExitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            r.Signal = WTERMSIG(status);
        r.Out = FOutText;
        r.Err = FErrText;
        return r;
    }

private:
    void Pump(int timeoutMs)
    {
        pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0)
            return;
        Drain(FOut, fds[0].revents, FOutText);
        Drain(FErr, fds[1].revents, FErrText);
    }

    static void Drain(int& fd, short revents, std::string& text)
    {
        if (fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fd);
            fd = -1;  // the child closed its end
        }
    }

    pid_t FPid = -1;
    bool FReaped = false;
    int FOut = -1;
    int FErr = -1;
    std::string FOutText, FErrText;
};

// Runs the program to its end.
inline TChildResult RunChild(const std::vector<std::string>& argv, TChildStdio stdio = {})
{
    TChildProcess child(argv, stdio);
    return child.Finish();
}
