/*
 * Holds show-in-model requests in a deque guarded by a mutex and serves them from a worker loop,
 * oldest first. Each pass takes one request under the lock, then calls the adapter after the lock
 * is released.
 */
#include "driver/rhapsody/show_in_model_queue.h"

#include <chrono>
#include <thread>
#include <utility>

#include "driver/rhapsody/rhapsody_base.h"

namespace rhvtl {

namespace {
constexpr auto kWorkerPause = std::chrono::milliseconds(100);
}

void ShowInModelQueue::Push(std::string text, int32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back({std::move(text), code});
}

bool ShowInModelQueue::TakeFirst(std::string& text, int32_t& code) {
    std::lock_guard<std::mutex> hold(lock_);
    if (requests_.empty()) {
        return false;
    }
    text = std::move(requests_.front().text);
    code = requests_.front().code;
    requests_.pop_front();
    return true;
}

void ShowInModelQueue::ServeOne(CRhapsodyBase* adapter) {
    std::string text;
    int32_t code = 0;
    if (!TakeFirst(text, code)) {
        return;
    }
    // The request is already removed, so one with empty text, a negative code or no adapter is
    // dropped, not retried.
    if (!text.empty() && code >= 0 && adapter != nullptr) {
        adapter->ShowInRhapsody(text, code);
    }
}

void ShowInModelQueue::RunWorker(const std::function<CRhapsodyBase*()>& currentAdapter) {
    // Stop is seen only between passes, after the current request and pause finish.
    while (!stop_) {
        ServeOne(currentAdapter());
        std::this_thread::sleep_for(kWorkerPause);
    }
}

}  // namespace rhvtl
