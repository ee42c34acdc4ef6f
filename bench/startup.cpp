// How long zel-setup takes from its start until its window is mapped, against a bare 480 x 240 Qt window.
// Both start alternately on one X display (a virtual one of our own when DISPLAY is unset, as Xvfb);
// the map is seen from outside, as a MapNotify on the root window, so neither program helps.
// usage: startup [runs] [zel-setup] [bare window]   (runs of each program, 8 unless given)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using TClockNs = std::chrono::steady_clock;

constexpr int MapTimeoutMs = 20000;  // a program that shows nothing by then has failed
constexpr int ExitTimeoutMs = 5000;  // after the close request, then it is killed

// the same every time: a fixed position, English, no port and no firmware file chosen
constexpr const char* SettingsText =
    "[Main]\nFirmwareFileName=\nLang=en\nComPort=\n[Window]\nLeft=100\nTop=100\n";

double Ms(TClockNs::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An Xvfb of our own on a free display number, ended with the bench.
class TVirtualDisplay {
public:
    bool Start()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        FPid = fork();
        if (FPid == 0) {
            close(ready[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        if (FPid < 0) {
            close(ready[0]);
            return false;
        }
        // Xvfb writes its display number once it takes connections
        std::string number;
        char c = 0;
        pollfd p{ready[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty())
            return false;
        FDisplay = ":" + number;
        return true;
    }
    ~TVirtualDisplay()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    const std::string& Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    std::string FDisplay;
};

bool OnPath(const char* program)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

class TDisplayWatch {
public:
    bool Connect()
    {
        FConn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConn))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConn, screen->root, XCB_CW_EVENT_MASK, &mask);
        FPidAtom = Atom("_NET_WM_PID");
        FProtocols = Atom("WM_PROTOCOLS");
        FDeleteWindow = Atom("WM_DELETE_WINDOW");
        xcb_flush(FConn);
        return !xcb_connection_has_error(FConn);
    }
    ~TDisplayWatch()
    {
        if (FConn != nullptr)
            xcb_disconnect(FConn);
    }

    // what is still queued from the run before
    void Drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(FConn))
            free(event);
    }

    // The first top-level window of process pid that is mapped, with the moment the map was seen;
    // none when the time-out passes or the process ends first.
    std::optional<xcb_window_t> WaitForMap(pid_t pid, TClockNs::time_point& mapped)
    {
        const auto deadline = TClockNs::now() + std::chrono::milliseconds(MapTimeoutMs);
        pollfd p{xcb_get_file_descriptor(FConn), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(FConn)) {
                const auto now = TClockNs::now();
                std::optional<xcb_window_t> window;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                    if (!map->override_redirect && OwnedBy(map->window, pid))
                        window = map->window;
                }
                free(event);
                if (window) {
                    mapped = now;
                    return window;
                }
            }
            if (xcb_connection_has_error(FConn) || waitpid(pid, nullptr, WNOHANG) == pid)
                return std::nullopt;
            const int left = static_cast<int>(Ms(deadline - TClockNs::now()));
            if (left <= 0)
                return std::nullopt;
            poll(&p, 1, std::min(left, 100));
        }
    }

    // asks the window to close, as the close button of a window manager does
    void Close(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = FProtocols;
        message.data.data32[0] = FDeleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(FConn, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(FConn);
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return atom;
    }

    // a window that names no process (no _NET_WM_PID) is taken as the one started last
    bool OwnedBy(xcb_window_t window, pid_t pid)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            FConn, xcb_get_property(FConn, 0, window, FPidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        bool owned = true;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4)
            owned = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == static_cast<uint32_t>(pid);
        free(reply);
        return owned;
    }

    xcb_connection_t* FConn = nullptr;
    xcb_atom_t FPidAtom = XCB_ATOM_NONE;
    xcb_atom_t FProtocols = XCB_ATOM_NONE;
    xcb_atom_t FDeleteWindow = XCB_ATOM_NONE;
};

bool WaitForExit(pid_t pid, int timeoutMs)
{
    const auto deadline = TClockNs::now() + std::chrono::milliseconds(timeoutMs);
    while (TClockNs::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(2000);
    }
    return false;
}

struct TProgram {
    const char* Name;
    std::string Path;  // the copy in the bench's folder
    std::vector<double> Ms;
};

// One start: process start to the window's map, in ms; none when the program failed.
std::optional<double> TimeStart(TDisplayWatch& display, const TProgram& program, const std::string& log)
{
    display.Drain();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(program.Path.c_str()), nullptr};
    pid_t pid = 0;
    const auto started = TClockNs::now();
    const int error = posix_spawn(&pid, program.Path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "%s does not start: %s\n", program.Path.c_str(), strerror(error));
        return std::nullopt;
    }
    TClockNs::time_point mapped;
    const std::optional<xcb_window_t> window = display.WaitForMap(pid, mapped);
    if (window)
        display.Close(*window);
    if (!window || !WaitForExit(pid, ExitTimeoutMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (!window) {
        std::fprintf(stderr, "%s showed no window (its output is in %s)\n", program.Name, log.c_str());
        return std::nullopt;
    }
    return Ms(mapped - started);
}

void Report(const TProgram& p)
{
    std::printf("%-12s start to map: median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu runs)\n", p.Name,
                Median(p.Ms), *std::min_element(p.Ms.begin(), p.Ms.end()),
                *std::max_element(p.Ms.begin(), p.Ms.end()), p.Ms.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const std::string zelSetup = argc > 2 ? argv[2] : ZEL_SETUP_PROGRAM;
    const std::string bareWindow = argc > 3 ? argv[3] : BARE_WINDOW_PROGRAM;

    std::optional<TVirtualDisplay> xvfb;
    if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0') {
        if (!OnPath("Xvfb")) {
            std::fprintf(stderr, "no display: DISPLAY is unset and there is no Xvfb (scripts/deps.sh test)\n");
            return 1;
        }
        xvfb.emplace();
        if (!xvfb->Start()) {
            std::fprintf(stderr, "Xvfb does not start\n");
            return 1;
        }
        setenv("DISPLAY", xvfb->Display().c_str(), 1);
    }
    TDisplayWatch display;
    if (!display.Connect()) {
        std::fprintf(stderr, "cannot connect to display %s\n", getenv("DISPLAY"));
        return 1;
    }

    // a folder of our own: the programs' copies (zel-setup keeps its settings beside itself, and with
    // no share/zel-setup/installed above it never takes the per-user file), a config folder for
    // whatever else reads $XDG_CONFIG_HOME, and the working folder
    std::string root = (fs::temp_directory_path() / "zel-startup-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::error_code ec;
    fs::create_directories(root + "/bin", ec);
    fs::create_directories(root + "/config", ec);
    fs::create_directories(root + "/work", ec);
    TProgram programs[] = {{"zel-setup", root + "/bin/zel-setup", {}}, {"bare window", root + "/bin/bare-window", {}}};
    fs::copy_file(zelSetup, programs[0].Path, ec);
    if (!ec)
        fs::copy_file(bareWindow, programs[1].Path, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy the programs: %s\n", ec.message().c_str());
        fs::remove_all(root, ec);
        return 1;
    }
    const std::string settings = root + "/bin/zel-setup.ini";
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    if (chdir((root + "/work").c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }

    std::printf("display %s, %d runs of each, alternating, after one unmeasured start of each\n", getenv("DISPLAY"),
                runs);
    bool failed = false;
    for (int run = -1; run < runs && !failed; ++run) {
        // alternate which goes first, so a slow phase of the machine weighs on both
        for (int k = 0; k < 2 && !failed; ++k) {
            TProgram& program = programs[(run + 2 + k) % 2];
            std::ofstream(settings, std::ios::binary | std::ios::trunc) << SettingsText;
            const std::optional<double> ms = TimeStart(display, program, root + "/program.log");
            if (!ms)
                failed = true;
            else if (run >= 0)
                program.Ms.push_back(*ms);
        }
    }
    if (!failed) {
        Report(programs[0]);
        Report(programs[1]);
        std::printf("ratio zel-setup / bare window: %.2f (goal: at most 1.30)\n",
                    Median(programs[0].Ms) / Median(programs[1].Ms));
    }
    // a failed run leaves the folder with the program's output for a look
    if (chdir("/") == 0 && !failed)
        fs::remove_all(root, ec);
    return failed ? 1 : 0;
}
