#pragma once
// The port list change watcher: one thread per opening of the port map. It sleeps in the map's
// wait until the port set changes, then has the window thread refresh the list (a blocking call
// posted to the window thread) and ends; a refresh starts its successor.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TPortMap;
class TComListRefreshThread;

// Lives on the window thread and owns the watcher threads. It carries their refresh requests to the
// window thread and, when stopped, releases every watcher that waits for one, so that closing the
// window never waits on a thread that waits on the window.
class TComWatchers {
public:
    // post: hands a call to the window thread (TMainView::Post); refresh: runs there for each change
    // a watcher reports (RefreshComList)
    TComWatchers(std::function<void(std::function<void()>)> post, std::function<void()> refresh);
    ~TComWatchers();  // Stop, then joins: the caller has closed the map first
    TComWatchers(const TComWatchers&) = delete;
    TComWatchers& operator=(const TComWatchers&) = delete;

    // Starts one watcher on the map's current opening (LaunchComWatcher); the map outlives it.
    void Launch(TPortMap& map);
    // From now on no refresh is carried out and every watcher waiting for one is let go.
    // Launch arms the watchers again.
    void Stop();
    // Waits for every watcher to end; a watcher still in the map's wait ends once the map is closed.
    void JoinAll();

    int Running() const;  // watcher threads that have not ended
    int Waiting() const;  // watchers inside the map's wait for a change

private:
    friend class TComListRefreshThread;

    // what the watcher threads and the posted calls share; a posted call that arrives after the
    // watchers are gone finds nothing to run
    struct TShared {
        struct TRequest {
            TComListRefreshThread* Thread;
            bool Done = false;
        };
        std::function<void()> Refresh;
        std::mutex Mutex;
        std::condition_variable Cond;
        bool Active = true;
        int WaitingCount = 0;
        std::deque<std::shared_ptr<TRequest>> Requests;
        void RunRequests();  // window thread
    };

    // watcher side: blocks until the refresh has run on the window thread, or until Stop
    void Synchronize(TComListRefreshThread& thread);
    void EnterWait();
    void LeaveWait();
    void Reap();  // joins the watchers that have ended

    std::function<void(std::function<void()>)> FPost;
    std::shared_ptr<TShared> FShared;
    std::vector<std::unique_ptr<TComListRefreshThread>> FThreads;  // window thread only
};

class TComListRefreshThread {
public:
    // starts the thread on the opening current at its launch: a watcher that starts late, after the
    // next refresh, must not take that refresh's opening over from its own watcher
    TComListRefreshThread(TComWatchers& owner, TPortMap& map, uint32_t opening);
    ~TComListRefreshThread();                                   // joins it
    TComListRefreshThread(const TComListRefreshThread&) = delete;
    TComListRefreshThread& operator=(const TComListRefreshThread&) = delete;

    bool Finished() const { return FFinished.load(); }

private:
    void Execute();

    TComWatchers& FOwner;
    TPortMap& FMap;
    const uint32_t FOpening;
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
