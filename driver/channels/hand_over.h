#pragma once
// One request at a time handed from a server thread to the driver thread: the server raises
// it and waits until the driver thread has taken it. The taking wakes the server at once, so
// that the next request of a client that asks back to back is read without delay.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rhvtl {

// Raised by the servers whenever they hand a request over, so that the driver thread, waiting
// between two passes, starts the next pass at once instead of at the end of its pause. A
// signal given while nobody waits is kept for the next wait.
class HandOverSignal {
public:
    void Signal();
    // Waits until a hand-over was signalled or longest has passed; true when one was. The
    // signal is used up.
    bool Wait(std::chrono::milliseconds longest);

private:
    std::mutex lock_;
    std::condition_variable signalled_;
    bool raised_ = false;
};

class HandOver {
public:
    // How long one wait lasts at most before the waiter looks at its stop flag again; the
    // taking and Interrupt wake it sooner. Only a lost wake would ever make it count.
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    explicit HandOver(std::chrono::milliseconds longestWait = kLongestWait)
        : longestWait_(longestWait) {}

    // The server: what it hands over is written before, and seen by the taker after Raised.
    // Also signals the signal set with SignalRaisesTo, if any.
    void Raise();
    bool Raised() const { return raised_.load(std::memory_order_acquire); }
    // The driver thread, once it has what it needs of the request.
    void Take();

    // The server: waits until the request was taken or stop is set; true when it was taken.
    bool WaitTaken(const std::atomic<bool>& stop);
    // Wakes a waiter after its stop flag was set, so that it ends at once.
    void Interrupt();

    // The driver thread's wait between passes, told of every Raise from now on; nullptr for
    // none.
    void SignalRaisesTo(HandOverSignal* signal) { signal_ = signal; }

private:
    const std::chrono::milliseconds longestWait_;
    std::atomic<bool> raised_{false};
    std::atomic<HandOverSignal*> signal_{nullptr};
    // Held only to raise, take or look at the flag, never while anything else is waited for.
    std::mutex lock_;
    std::condition_variable taken_;
};

}  // namespace rhvtl
