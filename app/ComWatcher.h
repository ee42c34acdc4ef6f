#pragma once
// The port list change watcher: one thread per opening of the port map. It sleeps in the map's
// wait until the port set changes, then has the window thread refresh the list (a blocking
// queued call) and ends; a refresh starts its successor.
#include <QObject>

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
class TComWatchers : public QObject {
    Q_OBJECT
public:
    // refresh: runs on the window thread for each change a watcher reports (RefreshComList)
    explicit TComWatchers(std::function<void()> refresh);
    ~TComWatchers() override;  // Stop, then joins: the caller has closed the map first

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

    struct TRequest {
        TComListRefreshThread* Thread;
        bool Done = false;
    };

    // watcher side: blocks until thread.DoRefresh has run on the window thread, or until Stop
    void Synchronize(TComListRefreshThread& thread);
    void EnterWait();
    void LeaveWait();
    void Reap();  // joins the watchers that have ended

    Q_INVOKABLE void RunRequests();

    std::function<void()> FRefresh;
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    bool FActive = true;
    int FWaiting = 0;
    std::deque<std::shared_ptr<TRequest>> FRequests;
    std::vector<std::unique_ptr<TComListRefreshThread>> FThreads;  // window thread only
};

class TComListRefreshThread {
public:
    TComListRefreshThread(TComWatchers& owner, TPortMap& map);  // starts the thread
    ~TComListRefreshThread();                                   // joins it
    TComListRefreshThread(const TComListRefreshThread&) = delete;
    TComListRefreshThread& operator=(const TComListRefreshThread&) = delete;

    bool Finished() const { return FFinished.load(); }
    void DoRefresh();  // window thread only: the list refresh the watcher asked for

private:
    void Execute();

    TComWatchers& FOwner;
    TPortMap& FMap;
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
