#pragma once
// Device work on a thread of its own, so that the window keeps answering while a run lasts: one
// run at a time on a std::jthread, cancelled through its stop_token. What the run shows reaches the
// window as calls posted to it (the view's Post); a question posted there is waited for, and its
// answer comes back typed: the value given, or none when the run was abandoned meanwhile.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

// the answer to a question asked from the worker: none when it was never answered (the window closed)
template <class T>
using TAnswer = std::optional<T>;

class TWorker {
public:
    using TPost = std::function<void(std::function<void()>)>;
    explicit TWorker(TPost post) : FPost(std::move(post)) {}
    ~TWorker() { Abandon(); }  // a run still going is stopped and joined
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Starts body on the worker (false: a run is going); done runs on the window thread once body has
    // returned, however it returned. Window thread only.
    bool Start(std::function<void(std::stop_token)> body, std::function<void()> done);
    bool Running() const { return FRunning; }  // from Start until done has run (window thread)
    void RequestStop() { FThread.request_stop(); }
    bool StopRequested() const { return FThread.get_stop_token().stop_requested(); }  // window thread only
    // Stops the run and waits for its end: questions it waits for are given up (none is answered).
    // The calls it posted and its done are not run any more. Window thread only.
    void Abandon();
    // the calling thread is the run's
    // true on this worker's own thread (known from the thread itself: the window thread may be assigning FThread)
    bool OnWorker() const;

    // From the run: call runs on the window thread, the run goes on meanwhile.
    void Show(std::function<void()> call);
    // From the run: ask runs on the window thread and the run waits for its answer; none when the
    // window gave the run up (Abandon) before or while it was asked.
    template <class T>
    TAnswer<T> Ask(std::function<T()> ask);

private:
    // what one run shares with the calls it posted: they outlive it in the window's queue
    struct TShared {
        std::mutex Mutex;
        std::condition_variable_any Answered;
        std::stop_source Abandoned;
    };

    TPost FPost;
    std::jthread FThread;
    std::shared_ptr<TShared> FShared;
    bool FRunning = false;
};

template <class T>
TAnswer<T> TWorker::Ask(std::function<T()> ask)
{
    struct TQuestion {
        std::optional<T> Value;
        bool Done = false;
    };
    const std::shared_ptr<TShared> shared = FShared;
    const auto question = std::make_shared<TQuestion>();
    FPost([shared, question, ask = std::move(ask)] {
        if (shared->Abandoned.stop_requested())
            return;
        T value = ask();
        const std::lock_guard<std::mutex> lock(shared->Mutex);
        question->Value = std::move(value);
        question->Done = true;
        shared->Answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->Mutex);
    shared->Answered.wait(lock, shared->Abandoned.get_token(), [&] { return question->Done; });
    return question->Done ? question->Value : std::nullopt;
}
