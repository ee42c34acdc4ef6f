// How fast the port list follows a port that appears, and what a waiting watcher costs.
// A pseudo-terminal is registered as a virtual port (a symlink) in a folder of its own; the map is
// the Linux system map otherwise (/sys/class/tty, /dev). Prints its figures; never fails a build.
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ports/PortList.h"
#include "ports/PortMap.h"
#include "ports/PortMapLinux.h"

namespace {

namespace fs = std::filesystem;
using TClockNs = std::chrono::steady_clock;

double Ms(TClockNs::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double CpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double ProcessCpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

void Report(const char* what, const std::vector<double>& v) {
    std::printf("%-44s median %8.3f ms   min %8.3f ms   max %8.3f ms   (%zu runs)\n", what, Median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;

    std::string folder = (fs::temp_directory_path() / "zel-port-watch-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("posix_openpt");
        return 1;
    }
    const std::string slave = ptsname(master);
    const std::string link = folder + "/bench-port";
    const std::string prefix = link + ": ";
    auto map = CreateLinuxPortMap("/sys/class/tty", "/dev", folder);

    std::vector<double> toWake, toList;
    for (int run = 0; run < runs; ++run) {
        if (!map->OpenKey()) {
            std::fprintf(stderr, "the map does not open\n");
            return 1;
        }
        const uint32_t opening = map->Opening();
        TClockNs::time_point woke{};
        bool changed = false;
        std::thread watcher([&] {
            changed = map->WaitForChange(opening);
            woke = TClockNs::now();
        });
        // let the watcher reach its wait, so the figure is the wake-up and not the thread start
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto made = TClockNs::now();
        fs::create_symlink(slave, link);
        watcher.join();
        if (!changed) {
            std::fprintf(stderr, "run %d: the wait ended without a change\n", run);
            return 1;
        }
        // what the refresh then does: reopen, read and order the list
        map->OpenKey();
        const TPortList list = BuildPortList(*map, "", "(not connected)");
        const auto listed = TClockNs::now();
        if (std::none_of(list.Entries.begin(), list.Entries.end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; })) {
            std::fprintf(stderr, "run %d: the port is not in the list\n", run);
            return 1;
        }
        toWake.push_back(Ms(woke - made));
        toList.push_back(Ms(listed - woke));
        fs::remove(link);
    }
    std::printf("port_watch: a virtual port appearing, %d runs\n", runs);
    Report("link created -> WaitForChange returned", toWake);
    Report("WaitForChange returned -> entry in the list", toList);

    // an idle watcher: it should sleep in the system and cost nothing
    map->OpenKey();
    const uint32_t opening = map->Opening();
    std::thread watcher([&] { map->WaitForChange(opening); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the thread's start
    clockid_t watcherClock{};
    pthread_getcpuclockid(watcher.native_handle(), &watcherClock);
    const double threadBefore = CpuMs(watcherClock);
    const double processBefore = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double threadCpu = CpuMs(watcherClock) - threadBefore;
    const double processCpu = ProcessCpuMs() - processBefore;
    map->CloseKey();
    watcher.join();
    std::printf("idle watcher over %d s: its thread used %.3f ms of CPU, the whole process %.3f ms\n",
                idleSeconds, threadCpu, processCpu);

    close(master);
    fs::remove_all(folder);
    return 0;
}
