// zel-portwatch: the window's port-list watcher without a window. It prints the port list once at
// start and again each time the watcher reports a change, one line per list ("ports: A, B"), with
// the seconds since its start, until SIGTERM or SIGINT. The guest test reads these lines while it
// plugs and unplugs the adapter.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "form/ComWatcher.h"
#include "ports/PortList.h"
#include "ports/PortMap.h"

namespace {

volatile std::sig_atomic_t StopRequested = 0;

void OnSignal(int)
{
    StopRequested = 1;
}

// the window thread's event queue, as TMainView::Post gives it
class TPostQueue {
public:
    void Post(std::function<void()> call)
    {
        std::lock_guard lock(FMutex);
        FCalls.push_back(std::move(call));
        FCond.notify_one();
    }
    // runs the calls posted so far; waits up to 100 ms for one so a stop request is seen soon
    void RunFor()
    {
        std::unique_lock lock(FMutex);
        FCond.wait_for(lock, std::chrono::milliseconds(100), [&] { return !FCalls.empty(); });
        std::deque<std::function<void()>> calls;
        calls.swap(FCalls);
        lock.unlock();
        for (auto& c : calls)
            c();
    }

private:
    std::mutex FMutex;
    std::condition_variable FCond;
    std::deque<std::function<void()>> FCalls;
};

}  // namespace

int main()
{
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<TPortMap> map = CreateSystemPortMap();
    TPostQueue queue;
    std::unique_ptr<TComWatchers> watchers;
    // what the window logic's refresh does with the map: a new opening, the list, the next watcher
    auto refresh = [&] {
        map->CloseKey();
        map->OpenKey();
        const TPortList list = BuildPortList(*map, "", "(not connected)");
        std::string line;
        for (const std::string& port : list.Ports)
            line += (line.empty() ? "" : ", ") + port;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.3f ports: %s\n", seconds, line.c_str());
        std::fflush(stdout);
        if (map->Opening() != 0)
            watchers->Launch(*map);
    };
    watchers = std::make_unique<TComWatchers>([&](std::function<void()> call) { queue.Post(std::move(call)); },
                                              refresh);
    refresh();
    while (StopRequested == 0)
        queue.RunFor();
    watchers->Stop();
    map->CloseKey();
    watchers->JoinAll();
    return 0;
}
