#pragma once
// The test run on the target, as TestConductor asks for it through the proxy: open the project
// folder, run its download script, and execute one test case at a time, collecting the
// assertion results either from the test runtime's FDX channel or at three breakpoints, into
// the results file TestConductor names.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "driver/platform/files.h"

namespace rhvtl {

class TestProjectFolder;
class TestTarget;
struct DriverSettings;

// A target symbol the breakpoint mode stops at, and the address its breakpoint got.
struct TestHook {
    std::string symbol;
    int64_t address = -1;
};

enum TestHookIndex { kHookMain = 0, kHookAssertionDump = 1, kHookExit = 2 };
using TestHooks = std::array<TestHook, 3>;

// The hooks before a test set their breakpoints.
TestHooks InitialTestHooks();

struct TestRunParts {
    TestTarget& target;
    TestProjectFolder& projectFolder;
    const DriverSettings& settings;
    // The language of the Rhapsody project (kLanguageCpp selects C++ names).
    std::function<int32_t()> language;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::unique_ptr<AppendFile>(const std::string&)> openResults = OpenAppendFile;
};

class TestRun {
public:
    explicit TestRun(TestRunParts parts);

    // Asked before every poll of a waiting loop; true ends the operation as a failure. The
    // proxy answers it from its connection: closed, or an ABORT waiting.
    void SetStopCheck(std::function<bool()> stopRequested);

    // Each returns true on failure.
    bool OpenTestProject(const std::string& folder);
    bool RunTarget(const std::string& scriptName);
    bool ExecuteTestOverFdx(const std::string& testName, const std::string& resultsPath);
    bool ExecuteTestByBreakpoints(TestHooks& hooks, const std::string& testName,
                                  const std::string& resultsPath);
    bool ReadAssertionCounters(uint32_t& e, uint32_t& ln, uint32_t& nr);

    TestHooks& hooks() { return hooks_; }

private:
    bool EnsureConnection(int attempts);
    bool StopRequested();
    bool WaitForScript();
    bool ReceiveExactly(uint32_t channel, uint8_t* buffer, int length);
    bool RunFdxTest(uint32_t channel, AppendFile& results, const std::string& testName);
    bool RunBreakpointTest(TestHooks& hooks, AppendFile& results, const std::string& testName);
    bool DumpAssertion(AppendFile& results);
    std::string HookSymbol(const std::string& symbol);

    TestRunParts parts_;
    std::function<bool()> stopRequested_;
    TestHooks hooks_;
};

}  // namespace rhvtl
