#pragma once
// rhapsody-sim.exe running as the Rhapsody the driver attaches to, for end-to-end scenarios.

#include <windows.h>

#include <string>

namespace rhvtl::e2e {

class RhapsodySimProcess {
public:
    // Starts the simulator with the model file and waits until it serves (30 s at most).
    explicit RhapsodySimProcess(const std::string& modelPath);
    ~RhapsodySimProcess();  // ends it
    RhapsodySimProcess(const RhapsodySimProcess&) = delete;
    RhapsodySimProcess& operator=(const RhapsodySimProcess&) = delete;

    bool serving() const { return serving_; }
    // Asks the simulator to quit, as a user closes Rhapsody; true when it ended in time.
    bool Quit();

private:
    HANDLE process_ = nullptr;
    bool serving_ = false;
};

}  // namespace rhvtl::e2e
