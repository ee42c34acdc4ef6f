// How long zel-setup takes from its start until its window is mapped, against a bare 480 x 240 Qt window,
// and until the window's first picture is on the screen. Both start alternately on one X display (when
// DISPLAY is unset, an Xvfb of our own with a session bus); both moments are seen from outside, so neither
// program helps: the map as a MapNotify on the root window, the picture (on our own display only) as a
// pixel of the window that changes.
// usage: startup [runs] [zel-setup] [bare window]   (runs of each program, 12 unless given)
#include <errno.h>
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
constexpr int PaintTimeoutMs = 5000;  // after the map
constexpr int ExitTimeoutMs = 5000;  // after SIGTERM, then SIGKILL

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

// A server of our own (Xvfb, dbus-daemon) that writes one line to a given descriptor once it takes
// connections; ended with the bench.
class TServer {
public:
    // args: the program and its arguments, "{fd}" in them standing for the descriptor it writes its line to
    bool Start(std::vector<std::string> args)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        for (std::string& arg : args)
            if (const size_t at = arg.find("{fd}"); at != std::string::npos)
                arg.replace(at, 4, std::to_string(ready[1]));
        FPid = fork();
        if (FPid == 0) {
            close(ready[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(ready[1]);
        if (FPid < 0) {
            close(ready[0]);
            return false;
        }
        char c = 0;
        pollfd p{ready[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            FLine += c;
        close(ready[0]);
        return !FLine.empty();
    }
    ~TServer()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    const std::string& Line() const { return FLine; }

private:
    pid_t FPid = -1;
    std::string FLine;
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

    // A pixel of the window near its top-left corner, clear of any control; none when it cannot be read.
    std::optional<uint32_t> Pixel(xcb_window_t window)
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            FConn, xcb_get_image(FConn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 2, 2, 1, 1, ~0u), nullptr);
        std::optional<uint32_t> pixel;
        if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) {
            uint32_t value = 0;
            std::memcpy(&value, xcb_get_image_data(reply), 4);
            pixel = value & 0xffffffu;
        }
        free(reply);
        return pixel;
    }

    // The moment the window's first picture is on the screen: its pixel is no longer what showed
    // there before (Qt gives its windows no background, so the map leaves the screen as it was);
    // none when the pixel cannot be read or stays.
    std::optional<TClockNs::time_point> WaitForPaint(xcb_window_t window, uint32_t before)
    {
        const auto deadline = TClockNs::now() + std::chrono::milliseconds(PaintTimeoutMs);
        while (TClockNs::now() < deadline) {
            const std::optional<uint32_t> pixel = Pixel(window);
            const auto now = TClockNs::now();
            if (!pixel)
                return std::nullopt;
            if (*pixel != before)
                return now;
            usleep(500);
        }
        return std::nullopt;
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
};

// CPU time the process's threads have had so far (ms, from the scheduler's own account): a figure
// that other load on the machine hardly moves, unlike the time to the map
double CpuMs(pid_t pid)
{
    double ns = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        double onCpu = 0;
        if (stat >> onCpu)
            ns += onCpu;
    }
    return ns / 1e6;
}

bool WaitForExit(pid_t pid, int timeoutMs)
{
    const auto deadline = TClockNs::now() + std::chrono::milliseconds(timeoutMs);
    while (TClockNs::now() < deadline) {
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD))  // ECHILD: already waited for
            return true;
        usleep(2000);
    }
    return false;
}

struct TProgram {
    const char* Name;
    std::string Path;  // the copy in the bench's folder
    std::vector<double> MapMs;
    std::vector<double> PictureMs;
    std::vector<double> CpuMs;
};

struct TStart {
    double MapMs;                     // process start to the window's map
    std::optional<double> PictureMs;  // process start to the window's first picture on the screen
    double CpuMs;                     // CPU time the program had by the map
};

// One start of the program; none when it failed. background: what the screen shows where the window
// appears, known on a display of our own only (elsewhere a window manager's frame may be what is mapped).
std::optional<TStart> TimeStart(TDisplayWatch& display, const TProgram& program, const std::string& log,
                                std::optional<uint32_t> background)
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
    const double cpuMs = CpuMs(pid);
    std::optional<double> pictureMs;
    if (window && background)
        if (const auto painted = display.WaitForPaint(*window, *background))
            pictureMs = Ms(*painted - started);
    // ended without asking: nothing of it is kept (its settings are written anew before each start),
    // and no window manager stands between a close request and the program
    kill(pid, SIGTERM);
    if (!WaitForExit(pid, ExitTimeoutMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (!window) {
        std::fprintf(stderr, "%s showed no window (its output is in %s)\n", program.Name, log.c_str());
        return std::nullopt;
    }
    return TStart{Ms(mapped - started), pictureMs, cpuMs};
}

std::string Figures(const std::vector<double>& v)
{
    if (v.empty())
        return "not seen";
    char text[80];
    std::snprintf(text, sizeof text, "%6.1f ms (%5.1f ... %5.1f)", Median(v), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return text;
}

double Ratio(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.empty() || b.empty() ? 0 : Median(a) / Median(b);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const std::string zelSetup = argc > 2 ? argv[2] : ZEL_SETUP_PROGRAM;
    const std::string bareWindow = argc > 3 ? argv[3] : BARE_WINDOW_PROGRAM;

    // a session of our own where there is none: a virtual display, and a session bus as every desktop
    // has (without one, Qt's accessibility bridge tries to start a bus through every folder of PATH)
    std::optional<TServer> xvfb;
    std::optional<TServer> bus;
    if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0') {
        if (!OnPath("Xvfb")) {
            std::fprintf(stderr, "no display: DISPLAY is unset and there is no Xvfb (scripts/deps.sh test)\n");
            return 1;
        }
        xvfb.emplace();
        // Xvfb writes its display number
        if (!xvfb->Start({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-br"})) {
            std::fprintf(stderr, "Xvfb does not start\n");
            return 1;
        }
        setenv("DISPLAY", (":" + xvfb->Line()).c_str(), 1);
        if (getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr && OnPath("dbus-daemon")) {
            bus.emplace();
            if (bus->Start({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}))
                setenv("DBUS_SESSION_BUS_ADDRESS", bus->Line().c_str(), 1);
            else
                bus.reset();
        }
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
    TProgram programs[] = {{"zel-setup", root + "/bin/zel-setup", {}, {}, {}},
                           {"bare window", root + "/bin/bare-window", {}, {}, {}}};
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

    std::printf("display %s%s, session bus %s; %d runs of each, alternating, after one unmeasured start of each\n",
                getenv("DISPLAY"), xvfb ? " (Xvfb of our own)" : "",
                bus ? "of our own" : getenv("DBUS_SESSION_BUS_ADDRESS") ? "the session's" : "none", runs);
    // our own display's root is black (-br); a window takes no background, so it is black until painted
    const std::optional<uint32_t> background = xvfb ? std::optional<uint32_t>(0) : std::nullopt;
    bool failed = false;
    for (int run = -1; run < runs && !failed; ++run) {
        // alternate which goes first, so a slow phase of the machine weighs on both
        for (int k = 0; k < 2 && !failed; ++k) {
            TProgram& program = programs[(run + 2 + k) % 2];
            std::ofstream(settings, std::ios::binary | std::ios::trunc) << SettingsText;
            const std::optional<TStart> start = TimeStart(display, program, root + "/program.log", background);
            if (!start) {
                failed = true;
            } else if (run >= 0) {
                program.MapMs.push_back(start->MapMs);
                if (start->PictureMs)
                    program.PictureMs.push_back(*start->PictureMs);
                program.CpuMs.push_back(start->CpuMs);
            }
        }
    }
    if (!failed) {
        std::printf("%-13s %-29s %-29s %s\n", "median", "start to map (min ... max)", "start to first picture",
                    "CPU by the map");
        for (const TProgram& p : programs)
            std::printf("%-13s %-29s %-29s %6.1f ms\n", p.Name, Figures(p.MapMs).c_str(), Figures(p.PictureMs).c_str(),
                        Median(p.CpuMs));
        std::printf("zel-setup / bare window: map %.2f (goal: at most 1.30), first picture %.2f, CPU %.2f\n",
                    Ratio(programs[0].MapMs, programs[1].MapMs), Ratio(programs[0].PictureMs, programs[1].PictureMs),
                    Ratio(programs[0].CpuMs, programs[1].CpuMs));
    }
    // a failed run leaves the folder with the program's output for a look
    if (chdir("/") == 0 && !failed)
        fs::remove_all(root, ec);
    return failed ? 1 : 0;
}
