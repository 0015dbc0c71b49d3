#pragma once
// Carries out what the Breakpoints window's buttons and menu ask (enable, disable, delete, show
// in the debugger) on a thread of its own, one request after the other in the order given, so
// that the window's thread never waits on the debugger: with the debugger gone each question
// waits seconds for its answer. The rows change as the answers arrive.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rhvtl {

class BreakpointWorker {
public:
    // A user clicking on while the debugger does not answer does not pile up work without end.
    static constexpr size_t kMostWaiting = 32;

    // The worker of the process, started on first use.
    static BreakpointWorker& Instance();
    // Stop() on the worker of the process, if it was ever started.
    static void StopInstance();

    BreakpointWorker();
    // Lets the request under way end, drops those still waiting, and joins the thread.
    ~BreakpointWorker();
    BreakpointWorker(const BreakpointWorker&) = delete;
    BreakpointWorker& operator=(const BreakpointWorker&) = delete;

    // Queues the request and returns at once; false when the request is refused: kMostWaiting
    // requests are waiting already, or the worker was stopped.
    bool Post(std::function<void()> request);

    // The driver is on its way out and does not wait for the worker: the requests not yet
    // begun are dropped (the log says how many, when there were any) and later ones refused.
    // The request under way is not waited for; the process ends without destroying the worker.
    void Stop();
    bool stopped() const;

private:
    void Run();

    mutable std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> waiting_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace rhvtl
