#include "driver/breakpoints/breakpoint_worker.h"

#include <atomic>
#include <string>
#include <utility>

#include "driver/report/report.h"

namespace rhvtl {

namespace {

// Set once the worker of the process exists, so that stopping it at exit does not start one.
std::atomic<BreakpointWorker*> processWorker{nullptr};

}  // namespace

BreakpointWorker& BreakpointWorker::Instance() {
    // The driver ends its process without destroying it; only a test process does at exit.
    static BreakpointWorker worker;
    processWorker = &worker;
    return worker;
}

void BreakpointWorker::StopInstance() {
    if (BreakpointWorker* worker = processWorker.load())
        worker->Stop();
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
        if (stop_ || waiting_.size() >= kMostWaiting)
            return false;
        waiting_.push_back(std::move(request));
    }
    posted_.notify_one();
    return true;
}

void BreakpointWorker::Stop() {
    size_t undone;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
        undone = waiting_.size();
        waiting_.clear();
    }
    posted_.notify_one();
    if (undone > 0) {
        GetDriverReport().Log("The driver is closing: " + std::to_string(undone) +
                              " request(s) of the Breakpoints window were left undone.");
    }
}

bool BreakpointWorker::stopped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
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
