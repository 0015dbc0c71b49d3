// FDX test mode against vantrel-sim in its own process: how many assertion records the test
// run decodes per Remote API round trip, counted from the simulator's trace (one "Request"
// line per request message it answered) over whole test cases, set-up requests included.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench/figures.h"
#include "driver/debugger/debugger_session.h"
#include "driver/debugger/link.h"
#include "driver/rhapsody/symbol_mapping.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "driver/testing/test_run.h"
#include "driver/testing/test_target.h"
#include "tests/support/temp_folder.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::bench {
namespace {

constexpr int kRecordsPerTest = 1000;
constexpr const char* kChannel = "fdxToTestConductor";

int CountRequests(const std::string& tracePath) {
    std::ifstream trace(tracePath);
    int count = 0;
    for (std::string line; std::getline(trace, line);)
        count += line.rfind("Request ", 0) == 0 ? 1 : 0;
    return count;
}

// The target passes main on every round of its path; each time it runs on from there, the
// test runtime writes the width byte, the records of one test case and the end record.
std::string TestApplication() {
    std::string program =
        "symbol main 0x1000 0x40 0\n"
        "symbol test_body 0x1100 0x40 0\n"
        "symbol GlobalTestCaseVar 0x20000000 64 0\n"
        "path main test_body\n"
        "step 1\n"
        "channel " +
        std::string(kChannel) + " r\ntestruntime fdx channel=" + kChannel + " width=4 after=main\n";
    for (int i = 0; i < kRecordsPerTest; ++i)
        program += "assertion " + std::to_string(i) + " " + std::to_string(100 + i) + " " +
                   std::to_string(i % 2) + "\n";
    return program;
}

void FdxTestRecords(benchmark::State& state) {
    test::TempFolder folder;
    const std::string program = folder.File("test.prog");
    const std::string trace = folder.File("sim.trace");
    const std::string results = folder.File("results.txt");
    std::ofstream(program) << TestApplication();
    vantrel_sim::SimProcess sim;
    if (!sim.Start({"--program", program, "--trace", trace}).empty()) {
        state.SkipWithError("vantrel-sim did not start");
        return;
    }
    // The session talks over the process's own link, whatever other benchmarks left current.
    SetCurrentLink(nullptr);
    DriverSettings& settings = GetDriverSettings();
    settings.APIPort = sim.port();
    settings.PacketLength = 1024;
    settings.TestConductorFdxChannelName = kChannel;
    settings.TestConductorFdxBufferLength = 10240;
    DebuggerSession& session = DebuggerSession::Instance();
    SessionTestTarget target(session);
    TestProjectFolder projectFolder;
    TestRun run({target, projectFolder, settings, [] { return kLanguageC; },
                 [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }});
    if (session.Connect()) {
        state.SkipWithError("no connection to vantrel-sim");
        return;
    }
    const int before = CountRequests(trace);
    int tests = 0;
    for (auto _ : state) {
        std::remove(results.c_str());
        if (run.ExecuteTestOverFdx("bench", results)) {
            state.SkipWithError("the test case failed");
            break;
        }
        ++tests;
    }
    session.Shutdown();
    sim.Stop();
    const int requests = CountRequests(trace) - before;
    if (requests > 0)
        state.counters["records_per_rtt"] = double(tests) * kRecordsPerTest / requests;
}
BENCHMARK(FdxTestRecords)->Iterations(3)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const int kRecordsPerRtt =
    RegisterFigure("fdx_records_per_rtt", {"FdxTestRecords"},
                   [](const Results& r) { return r.Counter("FdxTestRecords", "records_per_rtt"); });

}  // namespace
}  // namespace rhvtl::bench
