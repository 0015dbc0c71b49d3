#pragma once
// Waiting in a test for what another thread or process brings about: ask, pause, ask again,
// within a generous bound. One helper, so that no test sleeps and hopes, and no test writes its
// own deadline loop.

#include <chrono>
#include <thread>

namespace rhvtl::test {

inline constexpr std::chrono::microseconds kEventuallyStep{10000};

// Asks condition until it holds or the deadline (from now) has passed; true when it held. The
// condition may do bounded work of its own, such as a receive with a short timeout; give such a
// condition a zero step. It is asked at least once, and once more after the last pause, so that
// a test descheduled past the deadline still sees what has arrived.
template <typename Condition>
bool Eventually(Condition&& condition, std::chrono::milliseconds deadline,
                std::chrono::microseconds step = kEventuallyStep) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace rhvtl::test
