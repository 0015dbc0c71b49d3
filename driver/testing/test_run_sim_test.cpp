// The test run against vantrel-sim playing the debugger and a test application that reports
// its assertions over FDX or at the hooks, through the driver's own debugger session.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "driver/debugger/debugger_session.h"
#include "driver/debugger/link.h"
#include "driver/debugger/sim_link_fixture.h"
#include "driver/platform/files.h"
#include "driver/report/report.h"
#include "driver/rhapsody/symbol_mapping.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "driver/testing/test_run.h"
#include "driver/testing/test_target.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using namespace std::string_literals;

// The debugger simulator's program for the download and FDX tests. Its script name matches the one
// RunTarget is given, and its read channel is named as StartTarget sets
// TestConductorFdxChannelName.
const std::string kTarget =
    "symbol main 0x1000 0x40 0\n"
    "symbol test_body 0x1100 0x40 0\n"
    "symbol GlobalTestCaseVar 0x20000000 64 0\n"
    "path main test_body\n"
    "step 5\n"
    "script download.cmm 100\n"
    "channel fdxToTestConductor r\n";

// A program with the C names of the hooks and counters, as MakeRun defaults to kLanguageC. Its
// path stops at the dump hook twice, and its two assertion lines are the two results lines
// expected.
const std::string kCHooks =
    "symbol main 0x1000 0x40 0\n"
    "symbol rtc_assert_id_dump_vtl_impl 0x1200 0x40 0\n"
    "symbol rtc_exit_vtl_impl 0x1300 0x40 0\n"
    "symbol helper 0x1400 0x40 0\n"
    "symbol RTC_VTL_assertions_e 0x20000100 4 0\n"
    "symbol RTC_VTL_assertions_ln 0x20000104 4 0\n"
    "symbol RTC_VTL_assertions_nr 0x20000108 4 0\n"
    "symbol GlobalTestCaseVar 0x20000000 64 0\n"
    "path main rtc_assert_id_dump_vtl_impl helper rtc_assert_id_dump_vtl_impl rtc_exit_vtl_impl\n"
    "step 5\n"
    "testruntime hooks dump=rtc_assert_id_dump_vtl_impl "
    "counters=RTC_VTL_assertions_e,RTC_VTL_assertions_ln,RTC_VTL_assertions_nr returnsteps=3\n"
    "assertion 1 10 1\n"
    "assertion 2 20 -1\n";

class TestRunSimTest : public SimLinkTest {
protected:
    // Writes the process-wide driver settings. The API port is set only after the simulator has
    // started, because sim_.port() is read from the started simulator.
    void StartTarget(const std::string& program) {
        DriverSettings& settings = GetDriverSettings();
        settings.PacketLength = 1024;
        settings.TestConductorFdxChannelName = "fdxToTestConductor";
        settings.TestConductorFdxBufferLength = 10240;
        ASSERT_NO_FATAL_FAILURE(SimLinkTest::StartSim(program, {}));
        settings.APIPort = sim_.port();
    }
    void TearDown() override {
        // The session is a process-wide instance, so it is shut down before the fixture's own
        // teardown, leaving no connection behind for the next test.
        session.Shutdown();
        SimLinkTest::TearDown();
    }

    TestRun MakeRun(int32_t language = kLanguageC) {
        // Unlike the unit tests, the pauses here really sleep while the simulator answers over the
        // link.
        return TestRun(
            {target, projectFolder, GetDriverSettings(), [language] { return language; },
             [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }});
    }

    RecordingReport report;
    ScopedDriverReport reportScope{report};
    DebuggerSession& session = DebuggerSession::Instance();
    // The target wraps the process-wide session that TearDown shuts down.
    SessionTestTarget target{session};
    TestProjectFolder projectFolder;
    test::TempFolder folder;
    std::string results = folder.File("results.txt");
};

TEST_F(TestRunSimTest, ScriptInAFolderWithABlankRunsAndTheApplicationCountsAsDownloaded) {
    ASSERT_NO_FATAL_FAILURE(StartTarget(kTarget));
    const std::string project = folder.File("My Project");
    std::filesystem::create_directory(project);
    test::WriteWholeFile(project + "/download.cmm", "");
    TestRun run = MakeRun();
    ASSERT_FALSE(run.OpenTestProject(project));
    EXPECT_FALSE(run.RunTarget("download.cmm"));
    // The project path holds a blank, and the single do command traced shows it quoted whole.
    EXPECT_EQ(TraceLines("Execute do"),
              std::vector<std::string>{"Execute do \"" + project + "/download.cmm\""});
    EXPECT_TRUE(session.downloaded());
}

TEST_F(TestRunSimTest, FdxRecordsInPiecesOfAnyWidthBecomeResultLines) {
    for (int width : {1, 3, 8}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(StartTarget(
            kTarget + "testruntime fdx channel=fdxToTestConductor width=" + std::to_string(width) +
            " after=main pieces=2\nassertion 7 99 -1\nassertion 8 100 1\n"));
        TestRun run = MakeRun();
        // The results file is appended to, so it is removed for each width and each width's lines
        // are checked alone.
        std::filesystem::remove(results);
        EXPECT_FALSE(run.ExecuteTestOverFdx("tc_fdx", results));
        EXPECT_EQ(test::ReadWholeFile(results),
                  "ASSERTION=7,99,-1"s + kLineEnd + "ASSERTION=8,100,1" + kLineEnd);
        // Each width gets a fresh session and simulator, which are started again at the top of the
        // loop.
        session.Shutdown();
        sim_.Stop();
    }
}

TEST_F(TestRunSimTest, HooksStopTheTargetAndTheCountersAreRead) {
    ASSERT_NO_FATAL_FAILURE(StartTarget(kCHooks));
    TestRun run = MakeRun();
    TestHooks hooks = InitialTestHooks();
    EXPECT_FALSE(run.ExecuteTestByBreakpoints(hooks, "tc_hooks", results));
    EXPECT_EQ(test::ReadWholeFile(results),
              "ASSERTION=1,10,1"s + kLineEnd + "ASSERTION=2,20,-1" + kLineEnd);
    // Six go.return commands come from the two stops at the dump hook, with returnsteps=3 in the
    // program.
    EXPECT_EQ(TraceLines("Execute go.return").size(), 6u);
    EXPECT_EQ(TraceLines("Execute break.delete").size(), 1u);
}

}  // namespace
}  // namespace rhvtl
