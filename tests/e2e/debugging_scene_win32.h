#pragma once
// The machine the debugging scenarios play on: Rhapsody 8.4 installed with its rhapsody.ini,
// vantrel-sim running the target's program and tracing what it is asked, and RhVTLDriver.ini
// (the shipped defaults) pointing the driver at vantrel-sim and at free IDE and helper ports.

#include <chrono>
#include <cstdint>
#include <string>

#include "driver/platform/sockets.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::e2e {

class DebuggingScene {
protected:
    // Sets the scene up for the target's program and Rhapsody's model, with Rhapsody animating
    // on animationPort. A failure is fatal to the caller: call it in
    // ASSERT_NO_FATAL_FAILURE.
    void PrepareScene(const std::string& program, const std::string& model, uint16_t animationPort);

    std::wstring folder() const { return tempFolder.path().wstring(); }
    bool WaitForTrace(const std::string& prefix, std::chrono::milliseconds timeout) const;

    // First, so that it is released after every socket of the scenario.
    SocketLayer socketLayer;
    test::TempFolder tempFolder;
    std::string settings = tempFolder.File("RhVTLDriver.ini");
    std::string tracePath = tempFolder.File("vantrel.trace");
    std::string modelPath = tempFolder.File("motor.model");
    test::TestRegistry registry;
    vantrel_sim::SimProcess vantrel;
    uint16_t ideport = 0;
};

}  // namespace rhvtl::e2e
