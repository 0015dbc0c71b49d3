#pragma once

// Requests to show a model element in Rhapsody, queued by the Breakpoints window and the
// debugger's message notification and served one at a time by the controller's worker thread,
// which never calls Rhapsody while it holds the queue lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace rhvtl {

class CRhapsodyBase;

class ShowInModelQueue {
public:
    void Push(std::string text, int32_t code);
    // Takes the oldest request; false when there is none.
    bool TakeFirst(std::string& text, int32_t& code);

    // One pass of the worker without its pause: take the oldest request and, when it has a
    // text and a code that is not negative and an adapter exists, hand it to the adapter.
    void ServeOne(CRhapsodyBase* adapter);
    // The worker thread's body: a pass every 100 ms until Stop. currentAdapter is asked on
    // every pass, so an adapter stored later is used.
    void RunWorker(const std::function<CRhapsodyBase*()>& currentAdapter);
    // Requests still queued when the worker sees the flag are dropped.
    void Stop() { stop_ = true; }

private:
    struct Request {
        std::string text;
        int32_t code;
    };

    std::mutex lock_;
    std::deque<Request> requests_;
    std::atomic<bool> stop_{false};
};

}  // namespace rhvtl
