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

    BreakpointWorker();
    // Lets the request under way end, drops those still waiting, and joins the thread.
    ~BreakpointWorker();
    BreakpointWorker(const BreakpointWorker&) = delete;
    BreakpointWorker& operator=(const BreakpointWorker&) = delete;

    // Queues the request and returns at once; false when kMostWaiting requests are waiting
    // already, and the request is refused.
    bool Post(std::function<void()> request);

private:
    void Run();

    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> waiting_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace rhvtl
