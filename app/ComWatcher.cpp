/*
 * Carries a port change from a background thread to the window thread and holds the background
 * thread until the list is refreshed. A watcher waits in the map, queues a request and blocks on
 * FCond; RunRequests takes the requests in order, runs the refresh and sets Done. FMutex guards
 * the queue, the active flag and the waiting count. Stop has to come before the join, because it
 * frees watchers that wait for the very thread that joins them.
 */
#include "ComWatcher.h"

#include "ports/PortMap.h"

TComWatchers::TComWatchers(std::function<void()> refresh) : FRefresh(std::move(refresh)) {}

TComWatchers::~TComWatchers()
{
    Stop();
    JoinAll();
}

void TComWatchers::Launch(TPortMap& map)
{
    // When a refresh calls Launch, the watcher that asked for it is still blocked and not yet
    // finished, so Reap keeps it; joining it here would hang.
    Reap();
    {
        std::lock_guard lock(FMutex);
        FActive = true;
    }
    FThreads.push_back(std::make_unique<TComListRefreshThread>(*this, map));
}

void TComWatchers::Stop()
{
    {
        std::lock_guard lock(FMutex);
        FActive = false;
        for (const auto& request : FRequests)
            request->Done = true;
        FRequests.clear();
    }
    FCond.notify_all();
}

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
    std::lock_guard lock(FMutex);
    return FWaiting;
}

void TComWatchers::EnterWait()
{
    std::lock_guard lock(FMutex);
    ++FWaiting;
}

void TComWatchers::LeaveWait()
{
    std::lock_guard lock(FMutex);
    --FWaiting;
}

void TComWatchers::Synchronize(TComListRefreshThread& thread)
{
    std::unique_lock lock(FMutex);
    if (!FActive)
        return;
    auto request = std::make_shared<TRequest>(TRequest{&thread});
    FRequests.push_back(request);
    // posted under the lock: once Stop has run, nothing reaches this object any more
    QMetaObject::invokeMethod(this, "RunRequests", Qt::QueuedConnection);
    FCond.wait(lock, [&] { return request->Done; });
}

void TComWatchers::RunRequests()
{
    for (;;) {
        std::shared_ptr<TRequest> request;
        {
            std::lock_guard lock(FMutex);
            // One run empties the queue, so a later queued run may find nothing to do.
            if (!FActive || FRequests.empty())
                return;
            request = FRequests.front();
            FRequests.pop_front();
        }
        // the requesting watcher is blocked until Done, so its object is alive here
        struct TRelease {
            TComWatchers& Owner;
            TRequest& Request;
            ~TRelease()
            {
                {
                    std::lock_guard lock(Owner.FMutex);
                    Request.Done = true;
                }
                Owner.FCond.notify_all();
            }
        } release{*this, *request};
        // The release object sets Done on leaving the scope, even if the refresh throws, so the
        // watcher is not left blocked.
        request->Thread->DoRefresh();
    }
}

// FThread is the last member, so Execute starts with the others already set up.
TComListRefreshThread::TComListRefreshThread(TComWatchers& owner, TPortMap& map)
    : FOwner(owner), FMap(map), FThread([this] { Execute(); })
{
}

TComListRefreshThread::~TComListRefreshThread()
{
    if (FThread.joinable())
        FThread.join();
}

void TComListRefreshThread::DoRefresh()
{
    FOwner.FRefresh();
}

void TComListRefreshThread::Execute()
{
    const uint32_t opening = FMap.Opening();
    if (opening != 0) {
        FOwner.EnterWait();
        const bool changed = FMap.WaitForChange(opening);
        FOwner.LeaveWait();
        // a refresh that replaced this opening has started the watcher of the new one
        if (changed && FMap.Opening() == opening)
            FOwner.Synchronize(*this);
    }
    // Set as the last step: Reap joins on this flag, and an earlier value would make the window
    // thread wait.
    FFinished.store(true);
}
