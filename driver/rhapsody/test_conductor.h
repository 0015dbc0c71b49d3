#pragma once
// TestConductor build and execute, as the helper items of Rhapsody's menus ask for them: have
// Rhapsody run its own TestConductor command, put the driver's target support sources into
// the project folder, and build the generated code.

#include <cstdint>
#include <string>
#include <vector>

namespace rhvtl {

class ModelApplication;

// Where the support sources come from and go to.
struct TestConductorBuildPlace {
    std::string installationDirectory;  // of the selected Rhapsody installation
    std::string projectFolder;          // empty while TestConductor opened none in this run
    bool enableFdx = false;
};

// The place as the driver knows it now: settings, selected installation, opened project.
TestConductorBuildPlace CurrentTestConductorBuildPlace();

// "Build TestCase", "Execute TestPackage", ...; empty for a scope outside 0 to 2.
std::string TestConductorCommandName(bool execute, int32_t scope);

// The support sources in the order they are copied.
std::vector<std::string> TestConductorSupportFiles(bool enableFdx, int32_t language);

// Each returns true on failure.
bool BuildTestConductor(ModelApplication& application, const TestConductorBuildPlace& place,
                        int32_t language, bool rebuild, int32_t scope);
bool ExecuteTestConductor(ModelApplication& application, int32_t scope);

}  // namespace rhvtl
