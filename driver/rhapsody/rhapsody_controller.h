#pragma once
// The driver's hold on Rhapsody: the adapter for the selected release, the helper commands
// waiting for the executor, the break request, the liveness of Rhapsody, and the queue of
// show-in-model requests with the thread that serves it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "driver/rhapsody/rhapsody_base.h"
#include "driver/rhapsody/show_in_model_queue.h"

namespace rhvtl {

class RhapsodyController {
public:
    // The controller of the process; its queue thread starts with it.
    static RhapsodyController& Instance();

    RhapsodyController() = default;
    ~RhapsodyController();
    RhapsodyController(const RhapsodyController&) = delete;
    RhapsodyController& operator=(const RhapsodyController&) = delete;

    // Replaces the adapter. Threads that hold the previous one keep it alive until they let go.
    void SetAdapter(std::unique_ptr<CRhapsodyBase> adapter);
    std::shared_ptr<CRhapsodyBase> Adapter() const;

    // Helper commands wait in order: a command the user clicked while another one ran is
    // carried out after it, not dropped. Posting wakes the executor waiting for one.
    void PostHelperCommand(uint32_t number);
    bool TakeHelperCommand(uint32_t& number);
    size_t WaitingHelperCommands() const;
    // The executor: takes the oldest command, waiting for one at most longestWait; false when
    // none came or stop was set meanwhile.
    bool WaitForHelperCommand(uint32_t& number, std::chrono::milliseconds longestWait,
                              const std::atomic<bool>& stop);
    // Wakes the executor's wait after its stop flag was set.
    void InterruptHelperCommandWait();

    ShowInModelQueue& showInModel() { return showInModel_; }
    // Serves the show-in-model queue every 100 ms until the controller goes away.
    void StartQueueThread();

    std::atomic<bool> breakRequest{false};
    std::atomic<bool> rhapsodyAlive{false};
    std::atomic<bool> animationConnected{false};

private:
    mutable std::mutex adapterLock_;
    std::shared_ptr<CRhapsodyBase> adapter_;
    mutable std::mutex commandsLock_;
    std::condition_variable helperCommandPosted_;
    std::deque<uint32_t> helperCommands_;
    ShowInModelQueue showInModel_;
    std::thread queueThread_;
};

}  // namespace rhvtl
