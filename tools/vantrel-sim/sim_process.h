#pragma once
// Runs vantrel-sim as a child process for the protocol tests: starts it on a free port,
// reads the port from its first line, and ends it (by its own process id) when destroyed.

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
    long pid_ = -1;
    int input_ = -1;   // the child's standard input; closing it ends the child
    int output_ = -1;  // the child's standard output
    uint16_t port_ = 0;
};

// The simulator built beside the tests.
const char* SimExecutable();

}  // namespace vantrel_sim
