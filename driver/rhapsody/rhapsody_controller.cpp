#include "driver/rhapsody/rhapsody_controller.h"

namespace rhvtl {

RhapsodyController& RhapsodyController::Instance() {
    static RhapsodyController* controller = [] {
        // The driver ends its process without destroying it, while worker threads still use
        // it; only a test process destroys it at exit, which ends the queue thread.
        static RhapsodyController instance;
        instance.StartQueueThread();
        return &instance;
    }();
    return *controller;
}

RhapsodyController::~RhapsodyController() {
    showInModel_.Stop();
    if (queueThread_.joinable())
        queueThread_.join();
}

void RhapsodyController::SetAdapter(std::unique_ptr<CRhapsodyBase> adapter) {
    std::lock_guard<std::mutex> hold(adapterLock_);
    adapter_ = std::move(adapter);
}

std::shared_ptr<CRhapsodyBase> RhapsodyController::Adapter() const {
    std::lock_guard<std::mutex> hold(adapterLock_);
    return adapter_;
}

void RhapsodyController::PostHelperCommand(uint32_t number) {
    {
        std::lock_guard<std::mutex> hold(commandsLock_);
        helperCommands_.push_back(number);
    }
    helperCommandPosted_.notify_one();
}

bool RhapsodyController::TakeHelperCommand(uint32_t& number) {
    std::lock_guard<std::mutex> hold(commandsLock_);
    if (helperCommands_.empty())
        return false;
    number = helperCommands_.front();
    helperCommands_.pop_front();
    return true;
}

bool RhapsodyController::WaitForHelperCommand(uint32_t& number,
                                              std::chrono::milliseconds longestWait,
                                              const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> hold(commandsLock_);
    // The wait lets go of the lock: the driver thread posts meanwhile.
    helperCommandPosted_.wait_for(hold, longestWait,
                                  [&] { return !helperCommands_.empty() || stop; });
    if (helperCommands_.empty() || stop)
        return false;
    number = helperCommands_.front();
    helperCommands_.pop_front();
    return true;
}

void RhapsodyController::InterruptHelperCommandWait() {
    {
        // Orders the stop flag before the executor's next look, or wakes it from its wait.
        std::lock_guard<std::mutex> hold(commandsLock_);
    }
    helperCommandPosted_.notify_all();
}

size_t RhapsodyController::WaitingHelperCommands() const {
    std::lock_guard<std::mutex> hold(commandsLock_);
    return helperCommands_.size();
}

void RhapsodyController::StartQueueThread() {
    if (queueThread_.joinable())
        return;
    queueThread_ = std::thread([this] {
        // The adapter is asked on every pass, so the one the driver thread stores later is used;
        // the shared hold keeps it alive while a request is served.
        std::shared_ptr<CRhapsodyBase> held;
        showInModel_.RunWorker([this, &held] {
            held = Adapter();
            return held.get();
        });
    });
}

}  // namespace rhvtl
