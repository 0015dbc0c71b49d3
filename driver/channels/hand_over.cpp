#include "driver/channels/hand_over.h"

namespace rhvtl {

void HandOverSignal::Signal() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        raised_ = true;
    }
    signalled_.notify_all();
}

bool HandOverSignal::Wait(std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> hold(lock_);
    const bool raised = signalled_.wait_for(hold, longest, [this] { return raised_; });
    raised_ = false;
    return raised;
}

void HandOver::Raise() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        raised_.store(true, std::memory_order_release);
    }
    if (HandOverSignal* signal = signal_.load())
        signal->Signal();
}

void HandOver::Take() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        raised_.store(false, std::memory_order_release);
    }
    taken_.notify_all();
}

bool HandOver::WaitTaken(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> hold(lock_);
    while (raised_.load(std::memory_order_acquire) && !stop)
        taken_.wait_for(hold, longestWait_);
    return !raised_.load(std::memory_order_acquire);
}

void HandOver::Interrupt() {
    {
        // Taking the lock orders the stop flag before a waiter's next look: it is either
        // still before its look or already waiting and woken here.
        std::lock_guard<std::mutex> hold(lock_);
    }
    taken_.notify_all();
}

}  // namespace rhvtl
