#include "driver/breakpoints/breakpoint_worker.h"

#include <utility>

namespace rhvtl {

BreakpointWorker& BreakpointWorker::Instance() {
    // The driver ends its process without destroying it; only a test process does at exit.
    static BreakpointWorker worker;
    return worker;
}

BreakpointWorker::BreakpointWorker() : thread_([this] { Run(); }) {}

BreakpointWorker::~BreakpointWorker() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
        waiting_.clear();
    }
    posted_.notify_one();
    thread_.join();
}

bool BreakpointWorker::Post(std::function<void()> request) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (waiting_.size() >= kMostWaiting)
            return false;
        waiting_.push_back(std::move(request));
    }
    posted_.notify_one();
    return true;
}

void BreakpointWorker::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        posted_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
        if (stop_)
            return;
        std::function<void()> request = std::move(waiting_.front());
        waiting_.pop_front();
        // Requests run with the queue open, so the window can post while one waits on the
        // debugger.
        hold.unlock();
        request();
        hold.lock();
    }
}

}  // namespace rhvtl
