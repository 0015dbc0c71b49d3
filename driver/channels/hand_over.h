#pragma once
// One request at a time handed from a server thread to the driver thread: the server raises
// it and waits until the driver thread has taken it. The taking wakes the server at once, so
// that the next request of a client that asks back to back is read without delay.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rhvtl {

class HandOver {
public:
    // How long one wait lasts at most before the waiter looks at its stop flag again; the
    // taking and Interrupt wake it sooner. Only a lost wake would ever make it count.
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    explicit HandOver(std::chrono::milliseconds longestWait = kLongestWait)
        : longestWait_(longestWait) {}

    // The server: what it hands over is written before, and seen by the taker after Raised.
    void Raise();
    bool Raised() const { return raised_.load(std::memory_order_acquire); }
    // The driver thread, once it has what it needs of the request.
    void Take();

    // The server: waits until the request was taken or stop is set; true when it was taken.
    bool WaitTaken(const std::atomic<bool>& stop);
    // Wakes a waiter after its stop flag was set, so that it ends at once.
    void Interrupt();

private:
    const std::chrono::milliseconds longestWait_;
    std::atomic<bool> raised_{false};
    // Held only to raise, take or look at the flag, never while anything else is waited for.
    std::mutex lock_;
    std::condition_variable taken_;
};

}  // namespace rhvtl
