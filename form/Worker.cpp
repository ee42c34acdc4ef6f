// The worker thread of the window's device runs.
#include "form/Worker.h"

namespace {
// the worker whose run this thread is, if any
thread_local const TWorker* RunningWorker = nullptr;
}  // namespace

bool TWorker::OnWorker() const
{
    return RunningWorker == this;
}

bool TWorker::Start(std::function<void(std::stop_token)> body, std::function<void()> done)
{
    if (FRunning)
        return false;
    if (FThread.joinable())
        FThread.join();  // the last run has returned: its done has run
    FRunning = true;
    FShared = std::make_shared<TShared>();
    const std::shared_ptr<TShared> shared = FShared;
    FThread = std::jthread([this, shared, body = std::move(body), done = std::move(done)](std::stop_token stop) {
        RunningWorker = this;
        body(stop);
        FPost([this, shared, done] {
            if (shared->Abandoned.stop_requested())
                return;
            FRunning = false;
            done();
        });
    });
    return true;
}

void TWorker::Abandon()
{
    if (FShared)
        FShared->Abandoned.request_stop();
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
    FRunning = false;
}

void TWorker::Show(std::function<void()> call)
{
    const std::shared_ptr<TShared> shared = FShared;
    FPost([shared, call = std::move(call)] {
        if (!shared->Abandoned.stop_requested())
            call();
    });
}
