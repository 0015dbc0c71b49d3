#pragma once
// Runs vantrel-sim as a child process for the protocol tests and the end-to-end scenarios:
// starts it on a free port, reads the port from its first line, and ends it (by closing its
// standard input, or by force when it does not go) when destroyed.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel_sim {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with the options (a --port 0 and --exit-on-stdin-eof are added).
    // Returns an error text, empty when it listens.
    std::string Start(const std::vector<std::string>& options);
    void Stop();
    uint16_t port() const { return port_; }

private:
    // The child and this side's ends of its standard streams: a process id and descriptors,
    // or handles on Windows.
    intptr_t child_ = -1;
    intptr_t input_ = -1;   // the child's standard input; closing it ends the child
    intptr_t output_ = -1;  // the child's standard output
    uint16_t port_ = 0;
};

// The simulator built with the tests (on Windows: vantrel-sim.exe beside the test program).
const char* SimExecutable();

}  // namespace vantrel_sim
