#pragma once
// TestConductor build and execute, as the helper items of Rhapsody's menus ask for them: have
// Rhapsody run its own TestConductor command, put the driver's target support sources into
// the project folder, and build the generated code.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rhvtl {

class ModelApplication;

// Where the support sources come from and go to.
struct TestConductorBuildPlace {
    std::string installationDirectory;  // of the selected Rhapsody installation
    // Asked once TestConductor's own command has run, since that command is what may have
    // TestConductor open its project on the proxy port; empty while it opened none in this run.
    std::function<std::string()> projectFolder;
    bool enableFdx = false;
    // Whether the proxy port is served in this run: without it TestConductor never names a
    // project folder.
    bool testConductorIntegration = false;
};

// The place as the driver knows it: settings, selected installation, opened project.
TestConductorBuildPlace CurrentTestConductorBuildPlace();

// Logged for a TestConductor item clicked in a release before 8.2, whose adapter carries no
// TestConductor steps, so that the click is not met by silence.
inline constexpr const char* kTestConductorNeedsLaterReleaseLine =
    "TestConductor commands are not run: the driver runs them in Rhapsody 8.2 and later only.";

// "Build TestCase", "Execute TestPackage", ...; empty for a scope outside 0 to 2.
std::string TestConductorCommandName(bool execute, int32_t scope);

// The support sources in the order they are copied.
std::vector<std::string> TestConductorSupportFiles(bool enableFdx, int32_t language);

// Each returns true on failure.
bool BuildTestConductor(ModelApplication& application, const TestConductorBuildPlace& place,
                        int32_t language, bool rebuild, int32_t scope);
bool ExecuteTestConductor(ModelApplication& application, int32_t scope);

}  // namespace rhvtl
