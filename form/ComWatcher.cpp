// The port list's change watcher: a thread that waits on the port map and asks the window to refresh.
#include "form/ComWatcher.h"

#include "ports/PortMap.h"

// post must queue the call, not run it at once: Synchronize posts with the mutex held, and
// RunRequests takes the same mutex.
TComWatchers::TComWatchers(std::function<void(std::function<void()>)> post, std::function<void()> refresh)
    : FPost(std::move(post)), FShared(std::make_shared<TShared>())
{
    FShared->Refresh = std::move(refresh);
}

TComWatchers::~TComWatchers()
{
    // Stop comes first, since a watcher blocked in Synchronize would otherwise keep the join
    // waiting.
    Stop();
    JoinAll();
}

void TComWatchers::Launch(TPortMap& map)
{
    Reap();
    {
        std::lock_guard lock(FShared->Mutex);
        // Set before the thread starts, or its Synchronize could find the flag false and drop the
        // refresh.
        FShared->Active = true;
    }
    FThreads.push_back(std::make_unique<TComListRefreshThread>(*this, map, map.Opening()));
}

void TComWatchers::Stop()
{
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Active = false;
        // Frees the watchers still queued; a request RunRequests has already taken out is released
        // there, after its refresh.
        for (const auto& request : FShared->Requests)
            request->Done = true;
        FShared->Requests.clear();
    }
    FShared->Cond.notify_all();
}

// Blocks until each watcher's Execute returns, so a wait in the port map must have ended too.
// Calling it from inside Refresh would hang: the requesting watcher is released only after Refresh
// returns.
void TComWatchers::JoinAll()
{
    FThreads.clear();
}

void TComWatchers::Reap()
{
    std::erase_if(FThreads, [](const auto& thread) { return thread->Finished(); });
}

int TComWatchers::Running() const
{
    int running = 0;
    for (const auto& thread : FThreads)
        running += thread->Finished() ? 0 : 1;
    return running;
}

int TComWatchers::Waiting() const
{
    std::lock_guard lock(FShared->Mutex);
    return FShared->WaitingCount;
}

void TComWatchers::EnterWait()
{
    std::lock_guard lock(FShared->Mutex);
    ++FShared->WaitingCount;
}

void TComWatchers::LeaveWait()
{
    std::lock_guard lock(FShared->Mutex);
    --FShared->WaitingCount;
}

void TComWatchers::Synchronize(TComListRefreshThread& thread)
{
    TShared& shared = *FShared;
    std::unique_lock lock(shared.Mutex);
    if (!shared.Active)
        return;
    // Shared with the queue, so the waiter can still read Done after the entry is removed.
    auto request = std::make_shared<TShared::TRequest>(TShared::TRequest{&thread});
    shared.Requests.push_back(request);
    // posted under the lock: once Stop has run, no request of this watcher is carried out
    std::weak_ptr<TShared> weak = FShared;
    FPost([weak] {
        if (const auto alive = weak.lock())
            alive->RunRequests();
    });
    shared.Cond.wait(lock, [&] { return request->Done; });
}

// Empties the queue in one go, so a later posted call may find nothing left and just return.
void TComWatchers::TShared::RunRequests()
{
    for (;;) {
        std::shared_ptr<TRequest> request;
        {
            std::lock_guard lock(Mutex);
            if (!Active || Requests.empty())
                return;
            request = Requests.front();
            Requests.pop_front();
        }
        // the requesting watcher is blocked until Done; it is released however the refresh ends
        struct TRelease {
            TShared& Shared;
            TRequest& Request;
            ~TRelease()
            {
                {
                    std::lock_guard lock(Shared.Mutex);
                    Request.Done = true;
                }
                Shared.Cond.notify_all();
            }
        } release{*this, *request};
        // Runs with the mutex free, so a refresh can call Launch, which locks it.
        Refresh();
    }
}

// The thread starts during construction, so the members Execute uses must be declared before
// FThread.
TComListRefreshThread::TComListRefreshThread(TComWatchers& owner, TPortMap& map, uint32_t opening)
    : FOwner(owner), FMap(map), FOpening(opening), FThread([this] { Execute(); })
{
}

TComListRefreshThread::~TComListRefreshThread()
{
    if (FThread.joinable())
        FThread.join();
}

// Serves one change at most, then ends; an opening of 0 means there is nothing to wait for.
void TComListRefreshThread::Execute()
{
    const uint32_t opening = FOpening;
    if (opening != 0) {
        FOwner.EnterWait();
        const bool changed = FMap.WaitForChange(opening);
        FOwner.LeaveWait();
        // a refresh that replaced this opening has started the watcher of the new one
        if (changed && FMap.Opening() == opening)
            FOwner.Synchronize(*this);
    }
    FFinished.store(true);
}
