// zelctl's console on Linux: terminal detection, one answer line, the terminal's width.
#include "cli/Console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int)
{
    gInterrupted = 1;
}

}  // namespace

void InitConsole() {}

bool StdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool StdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

int StderrColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

TReadResult ReadStdinLine(std::string& line)
{
    line.clear();
    for (;;) {
        // Ctrl-C may come just before a read begins: wait in short slices and look at the flag between them
        if (gInterrupted)
            return TReadResult::Interrupted;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return TReadResult::Line;
            }
            line += c;
            continue;
        }
        // the handler is installed without SA_RESTART, so Ctrl-C ends a read that waits
        if (n < 0 && errno == EINTR) {
            if (gInterrupted)
                return TReadResult::Interrupted;
            continue;
        }
        if (gInterrupted)
            return TReadResult::Interrupted;
        return line.empty() ? TReadResult::End : TReadResult::Line;
    }
}

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read returns EINTR
    ::sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested()
{
    return gInterrupted != 0;
}
