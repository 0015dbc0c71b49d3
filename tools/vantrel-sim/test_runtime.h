#pragma once
// The test runtime that TestConductor builds into a test application, as the simulated target
// runs it. It reports the assertions of a test case either over an FDX channel (a width byte,
// then records of three big-endian values, then a record of three -1) or by passing three
// hooks, stopping in the assertion dump with the counters in their variables.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vantrel-sim/wire.h"

namespace vantrel_sim {

struct Assertion {
    int64_t number = 0;      // nr
    int64_t line = 0;        // ln
    int64_t expression = 0;  // e
};

class TestRuntime {
public:
    enum class Mode { None, Fdx, Hooks };

    // "testruntime fdx channel=NAME width=W after=SYMBOL [pieces=N]" or
    // "testruntime hooks dump=SYMBOL counters=E,LN,NR [returnsteps=N]"; an error text or empty.
    std::string Configure(const std::vector<std::string>& words);
    // "assertion NR LN E"; an error text or empty.
    std::string AddAssertion(const std::vector<std::string>& words);

    Mode mode() const { return mode_; }
    const std::string& channel() const { return channel_; }
    const std::string& afterSymbol() const { return after_; }
    const std::string& dumpSymbol() const { return dump_; }
    // The variables e, ln and nr.
    const std::array<std::string, 3>& counters() const { return counters_; }
    int returnSteps() const { return returnSteps_; }

    // What one run of the test case writes to the channel, message by message: the width
    // byte, each record (cut into the configured number of pieces) and the end record.
    std::vector<Bytes> FdxMessages() const;

    // Hooks: the assertion the next stop in the dump reports; the list starts over after the
    // last one, as the next run of the test case does.
    const Assertion* NextAssertion();
    // A new run of the test application (a download) starts at its first assertion.
    void Restart() { nextAssertion_ = 0; }

private:
    Mode mode_ = Mode::None;
    std::string channel_;
    int width_ = 0;
    std::string after_;
    int pieces_ = 1;
    std::string dump_;
    std::array<std::string, 3> counters_;
    int returnSteps_ = 1;
    std::vector<Assertion> assertions_;
    size_t nextAssertion_ = 0;
};

}  // namespace vantrel_sim
