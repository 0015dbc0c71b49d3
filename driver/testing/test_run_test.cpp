/*
 * Unit tests of TestRun against a ScriptedTarget. The target plays stops, script states, FDX
 * chunks, message modes and evaluation values from fields each test sets, and it records what it
 * is asked as strings in calls. The injected sleep does not pause; it counts pauses and keeps the
 * shortest, so polling can be checked without delay. Results go to a temporary file, or to
 * FailingFile when a test needs a write or the close to fail. Several tests rebuild the target and
 * call SetUp again inside a loop, so each case starts from the same scripted state.
 */
#include "driver/testing/test_run.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/report/report.h"
#include "driver/rhapsody/symbol_mapping.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "driver/testing/scripted_target.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::kDump;
using test::kExit;
using test::kMain;
using test::ReadWholeFile;
using test::ScriptedTarget;
using test::TempFolder;
using test::WriteWholeFile;

// The lines as this system ends them in a text file.
std::string Lines(std::initializer_list<const char*> lines) {
    // Each line is followed by kLineEnd, matching the end TestRun writes after every results line.
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + kLineEnd;
    return text;
}

// A results file whose writes or close fail, as on a full disk.
class FailingFile final : public AppendFile {
public:
    bool writeFails = false;
    bool closeFails = false;
    // Both return true for failure, the convention TestRun applies to AppendFile's results.
    bool Write(std::string_view) override { return writeFails; }
    bool Close() override { return closeFails; }
};

class TestRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.TestConductorFdxChannelName = "TestConductor";
        settings.TestConductorFdxBufferLength = 1024;
        // Hook names in both their C and C++ forms resolve to the same addresses, so either
        // language finds its breakpoints. main has one form only, because HookSymbol never
        // prefixes it.
        target.symbols = {{"main", kMain},
                          {"rtc_assert_id_dump_vtl_impl", kDump},
                          {"rtc_exit_vtl_impl", kExit},
                          {"RTC_VTL_assertions::rtc_assert_id_dump_vtl_impl", kDump},
                          {"RTC_VTL_assertions::rtc_exit_vtl_impl", kExit}};
    }

    TestRun MakeRun() {
        // The language is read through this at every call, so setting language on the fixture also
        // takes effect for runs already made.
        return TestRun({target, projectFolder, settings, [this] { return language; },
                        [this](std::chrono::milliseconds pause) {
                            // No real pause: each request is counted and the shortest one is kept.
                            ++sleeps;
                            shortestSleep = std::min(shortestSleep, pause);
                        }});
    }

    std::string Results() { return ReadWholeFile(resultsPath); }

    // The runtime at main: it announces width and sends the records given, then the end.
    void StartFdxTest(int width, std::vector<std::vector<uint8_t>> records) {
        // The first stop is at main, and the first FDX chunk is the width byte the runtime
        // announces.
        target.stops = {kMain};
        target.fdx.push_back({static_cast<uint8_t>(width)});
        for (auto& record : records)
            target.fdx.push_back(std::move(record));
    }

    RecordingReport report;
    ScopedDriverReport reportScope{report};
    ScriptedTarget target;
    TestProjectFolder projectFolder;
    DriverSettings settings;
    int32_t language = kLanguageC;
    int sleeps = 0;
    std::chrono::milliseconds shortestSleep = std::chrono::milliseconds::max();
    TempFolder folder;
    std::string resultsPath = folder.File("results.txt");
};

TEST_F(TestRunTest, OpenTestProjectKeepsThePreviousFolderWhenThePathIsEmptyOrMissing) {
    TestRun run = MakeRun();
    const std::string existing = folder.path().string();
    // A folder that exists is taken, while the missing path and the empty one are refused, and the
    // first folder stays set.
    EXPECT_FALSE(run.OpenTestProject(existing));
    EXPECT_TRUE(run.OpenTestProject(folder.File("missing")));
    EXPECT_TRUE(run.OpenTestProject(""));
    EXPECT_EQ(projectFolder.Get(), existing);
}

TEST_F(TestRunTest, RunTargetQuotesTheScriptPathOfAFolderWithABlank) {
    const std::string project = folder.File("My Project");
    std::filesystem::create_directory(project);
    WriteWholeFile(JoinPath(project, "download.cmm"), "");
    projectFolder.Set(project);
    // A running target gets a break first; the script then reads as running twice and as finished
    // on the third read.
    target.running = true;
    target.scriptStates = {1, 1, 0};
    TestRun run = MakeRun();

    EXPECT_FALSE(run.RunTarget("download.cmm"));
    const std::vector<std::string> expected = {
        "break", "do \"" + JoinPath(project, "download.cmm") + "\"", "post download"};
    EXPECT_EQ(target.calls, expected);
    EXPECT_TRUE(target.downloaded);
    // One pause after the do command, plus one after each of the two running reads, gives at least
    // three.
    EXPECT_GE(sleeps, 3);
}

TEST_F(TestRunTest, RunTargetFailsWithoutRunningAScript) {
    struct Case {
        const char* what;
        std::string folderName;
        bool writeScript;
    };
    // Each case ends before a do command: no folder, no script file, or a quote that the path may
    // not carry into the quoted command.
    const Case cases[] = {
        {"no project opened", "", false},
        {"no script in the folder", "empty", false},
        {"a quote in the folder name", "say \"hi\"", true},
    };
    for (const Case& c : cases) {
        target.calls.clear();
        projectFolder.Set("");
        if (!c.folderName.empty()) {
            const std::string project = folder.File(c.folderName);
            std::error_code error;
            // Windows keeps quotes out of names; the case holds where a file system allows it.
            if (!std::filesystem::create_directory(project, error))
                continue;
            if (c.writeScript)
                WriteWholeFile(JoinPath(project, "download.cmm"), "");
            projectFolder.Set(project);
        }
        TestRun run = MakeRun();
        EXPECT_TRUE(run.RunTarget("download.cmm")) << c.what;
        // Whatever calls were made, none of them starts a script.
        for (const std::string& call : target.calls)
            EXPECT_NE(call.rfind("do ", 0), 0u) << c.what;
    }
}

TEST_F(TestRunTest, RunTargetTriesToConnectFiveTimesThenSaysSo) {
    // Five failing connects use up RunTarget's attempts, and the failure is logged once.
    target.connected = false;
    target.connectFailures = 5;
    TestRun run = MakeRun();
    EXPECT_TRUE(run.RunTarget("download.cmm"));
    EXPECT_EQ(std::count(target.calls.begin(), target.calls.end(), "connect"), 5);
    EXPECT_EQ(report.lines(), std::vector<std::string>{"Cannot connect with Vantrel."});
}

TEST_F(TestRunTest, RunTargetFailsWhenTheScriptStateCannotBeRead) {
    projectFolder.Set(folder.path().string());
    WriteWholeFile(folder.File("download.cmm"), "");
    // The script state read fails, so WaitForScript fails; the application is marked not
    // downloaded and no download request is posted.
    target.scriptStateStatus = -1;
    TestRun run = MakeRun();
    EXPECT_TRUE(run.RunTarget("download.cmm"));
    EXPECT_FALSE(target.downloaded);
    EXPECT_FALSE(target.Called("post download"));
}

TEST_F(TestRunTest, FdxRecordsBecomeResultLinesUntilTheEndRecord) {
    settings.TestConductorFdxBufferLength = 1;  // still room for the widest record
    // With width 2, each record is six bytes. The first gives the values -2, 5, 0 in arrival order
    // and the line ASSERTION=0,5,-2. The second comes in chunks of 2 and 4 bytes and gives
    // ASSERTION=3,2,1. The all-0xFF record ends the test.
    StartFdxTest(2, {{0xFF, 0xFE, 0x00, 0x05, 0x00, 0x00},
                     {0x00, 0x01},  // a record in pieces
                     {0x00, 0x02, 0x00, 0x03},
                     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
    // This existing line stays in place, because results are appended.
    WriteWholeFile(resultsPath, "ASSERTION=9,9,9\n");
    TestRun run = MakeRun();

    EXPECT_FALSE(run.ExecuteTestOverFdx("tc_1", resultsPath));
    EXPECT_EQ(Results(), "ASSERTION=9,9,9\n" + Lines({"ASSERTION=0,5,-2", "ASSERTION=3,2,1"}));
    EXPECT_TRUE(target.Called("name tc_1"));
    // fdx close 7 shows that the scripted channel's handle is closed.
    EXPECT_TRUE(target.Called("fdx close 7"));
    EXPECT_TRUE(target.running) << "the target keeps running after the test";
}

TEST_F(TestRunTest, FdxWidthOutsideOneToEightFailsTheTestWithALogLine) {
    // 0 and 9 are out of range; -1 is sent as the byte 0xFF and is read back as -1.
    for (int width : {0, 9, -1}) {
        target = ScriptedTarget();
        SetUp();
        StartFdxTest(width, {std::vector<uint8_t>(24, 0)});
        TestRun run = MakeRun();
        EXPECT_TRUE(run.ExecuteTestOverFdx("tc", resultsPath)) << width;
        EXPECT_TRUE(target.Called("break")) << width;
        EXPECT_TRUE(target.Called("fdx close 7")) << width;
    }
    // There is one log line per width, and no record was written for any of them.
    EXPECT_EQ(report.lines().size(), 3u);
    EXPECT_NE(report.lines()[0].find("0 bytes"), std::string::npos);
    EXPECT_EQ(Results(), "");
}

TEST_F(TestRunTest, FdxTestFailsWhenTheFirstStopIsNotMain) {
    StartFdxTest(1, {});
    // The first stop is at an address other than main, so the test fails before the name is
    // written.
    target.stops = {0x1234};
    TestRun run = MakeRun();
    EXPECT_TRUE(run.ExecuteTestOverFdx("tc", resultsPath));
    EXPECT_FALSE(target.Called("name tc"));
}

// Two state reads: the stop at main, then the first look whether the target runs again.
TEST_F(TestRunTest, FdxTestFailsWhenTheTargetStateIsLostWhileItShouldRunOn) {
    StartFdxTest(1, {});
    // The third state read fails, and that ends the wait for the target to run again.
    target.stateReadsLeft = 2;
    TestRun run = MakeRun();
    int polls = 0;
    run.SetStopCheck([&] { return ++polls > 1000; });
    EXPECT_TRUE(run.ExecuteTestOverFdx("tc", resultsPath));
    EXPECT_TRUE(target.Called("name tc"));
    EXPECT_LT(polls, 10) << "the failed read ended the wait, not the stop check";
    EXPECT_TRUE(target.Called("fdx close 7"));
}

TEST_F(TestRunTest, FdxChannelThatCannotOpenIsNamedInTheLog) {
    // FdxOpen fails, and the log names the configured channel.
    target.fdxOpenFails = true;
    TestRun run = MakeRun();
    EXPECT_TRUE(run.ExecuteTestOverFdx("tc", resultsPath));
    EXPECT_EQ(report.lines(), std::vector<std::string>{
                                  "Error occured when opening FDX channel \"TestConductor\"."});
}

TEST_F(TestRunTest, ResultsThatDoNotReachTheDiskFailTheTest) {
    // With closeFails false, the first record's write fails inside the test. With it true, the
    // writes succeed and the close after the test fails. Both fail the run.
    for (bool closeFails : {false, true}) {
        target = ScriptedTarget();
        SetUp();
        StartFdxTest(1, {{1, 2, 3}, {0xFF, 0xFF, 0xFF}});
        TestRun run({target, projectFolder, settings, [] { return kLanguageC; },
                     [](std::chrono::milliseconds) {},
                     [closeFails](const std::string&) {
                         auto file = std::make_unique<FailingFile>();
                         file->writeFails = !closeFails;
                         file->closeFails = closeFails;
                         return file;
                     }});
        EXPECT_TRUE(run.ExecuteTestOverFdx("tc", resultsPath)) << closeFails;
    }
}

TEST_F(TestRunTest, ResultsPathThatIsAFolderFailsBeforeTheTarget) {
    TestRun run = MakeRun();
    // A folder cannot be opened as the results file, so the run ends before the channel is opened
    // and no call is recorded.
    EXPECT_TRUE(run.ExecuteTestOverFdx("tc", folder.path().string()));
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(TestRunTest, StopCheckEndsATestWhoseRuntimeNeverSendsTheEndRecord) {
    StartFdxTest(1, {{1, 2, 3}});
    TestRun run = MakeRun();
    int polls = 0;
    // The width and the one record arrive; once the FDX queue is empty, the fourth check stops the
    // wait for an end record that never comes.
    run.SetStopCheck([&] { return target.fdx.empty() && ++polls > 3; });
    EXPECT_TRUE(run.ExecuteTestOverFdx("tc", resultsPath));
    EXPECT_EQ(Results(), Lines({"ASSERTION=3,2,1"}));
    // A stopped test still halts the target and closes the channel.
    EXPECT_TRUE(target.Called("break"));
    EXPECT_TRUE(target.Called("fdx close 7"));
}

// Every poll takes the debugger session: one that finds the target still on its way, or no
// FDX data yet, pauses before the next, so that the driver thread's refresh gets its turn.
TEST_F(TestRunTest, PollsThatFindNothingNewPauseBeforeTheNext) {
    constexpr int kSlow = 20;
    // Each go takes kSlow state reads before the target arrives, and kSlow empty chunks come
    // before each of the width, the record and the end record.
    target.runningReadsPerGo = kSlow;
    StartFdxTest(1, {});
    const std::vector<uint8_t> nothing;
    target.fdx = std::deque<std::vector<uint8_t>>(kSlow, nothing);
    target.fdx.push_back({1});
    target.fdx.insert(target.fdx.end(), kSlow, nothing);
    target.fdx.push_back({1, 2, 3});
    target.fdx.insert(target.fdx.end(), kSlow, nothing);
    target.fdx.push_back({0xFF, 0xFF, 0xFF});
    {
        TestRun run = MakeRun();
        EXPECT_FALSE(run.ExecuteTestOverFdx("tc", resultsPath));
    }
    // Running to main and the three FDX waits.
    EXPECT_GE(sleeps, kSlow + 3 * kSlow);
    // Every pause asked for is a nonzero wait.
    EXPECT_GT(shortestSleep.count(), 0);

    sleeps = 0;
    // The first part left the target running at main, so it is reset for the breakpoint run, which
    // pauses on each of its three runs to a stop.
    target.stops = {kMain, kDump, kExit};
    target.running = false;
    target.pc = 0;
    TestRun run = MakeRun();
    TestHooks hooks = InitialTestHooks();
    EXPECT_FALSE(run.ExecuteTestByBreakpoints(hooks, "tc", resultsPath));
    EXPECT_GE(sleeps, 3 * kSlow);
}

TEST_F(TestRunTest, BreakpointHooksCollectCountersWithCppNames) {
    language = kLanguageCpp;
    target.stops = {kMain, 0x1500, kDump, kExit};
    // Modes 17 and 40 still mean the target is inside the hook, and 3 ends the stepping after
    // three go.return commands. The stop at 0x1500 matches no hook, so the target just goes on.
    target.goReturnModes = {17, 40, 3};
    target.values = {{"var.value(RTC_VTL_assertions::e)", 1},
                     {"var.value(RTC_VTL_assertions::ln)", 77},
                     {"var.value(RTC_VTL_assertions::nr)", 4}};
    TestRun run = MakeRun();
    TestHooks hooks = InitialTestHooks();
    EXPECT_FALSE(run.ExecuteTestByBreakpoints(hooks, "tc_2", resultsPath));

    // The line lists nr, ln, e: 4, 77, 1.
    EXPECT_EQ(Results(), Lines({"ASSERTION=4,77,1"}));
    EXPECT_EQ(hooks[kHookMain].address, kMain);
    EXPECT_EQ(hooks[kHookExit].address, kExit);
    EXPECT_TRUE(target.Called("break.set main"));
    EXPECT_TRUE(target.Called("break.set RTC_VTL_assertions::rtc_assert_id_dump_vtl_impl"));
    EXPECT_TRUE(target.Called("name tc_2"));
    EXPECT_EQ(std::count(target.calls.begin(), target.calls.end(), "go.return"), 3);
    EXPECT_TRUE(target.Called("break.delete"));
    EXPECT_TRUE(target.running);
}

TEST_F(TestRunTest, BreakpointTestFailsOnAHookOrCounterItCannotHave) {
    {
        // Without the exit symbol, its breakpoint cannot be set, and the test fails before any go.
        target.symbols.erase("rtc_exit_vtl_impl");
        TestRun run = MakeRun();
        TestHooks hooks = InitialTestHooks();
        EXPECT_TRUE(run.ExecuteTestByBreakpoints(hooks, "tc", resultsPath));
        EXPECT_FALSE(target.Called("go")) << "failed before the target was started";
    }
    {
        SetUp();
        target.calls.clear();
        target.stops = {kDump, kExit};
        // The ln counter cannot be read, so the dump writes no line.
        target.failingEvaluations = {"var.value(RTC_VTL_assertions_ln)"};
        TestRun run = MakeRun();
        TestHooks hooks = InitialTestHooks();
        EXPECT_TRUE(run.ExecuteTestByBreakpoints(hooks, "tc", resultsPath));
        EXPECT_EQ(Results(), "") << "no stale counters";
    }
    {
        target.calls.clear();
        target.stops = {kDump, kExit};
        target.failingEvaluations.clear();
        // The mode never drops below 17, so stepping stops at the limit of 1000.
        target.goReturnModes = std::deque<uint16_t>(5000, 17);
        TestRun run = MakeRun();
        TestHooks hooks = InitialTestHooks();
        EXPECT_TRUE(run.ExecuteTestByBreakpoints(hooks, "tc", resultsPath));
        EXPECT_EQ(std::count(target.calls.begin(), target.calls.end(), "go.return"), 1000);
    }
    {
        target.calls.clear();
        target.stops = {kMain};
        // The program counter read fails at main, so no address is compared and no name is
        // written.
        target.pcReadFails = true;
        TestRun run = MakeRun();
        TestHooks hooks = InitialTestHooks();
        EXPECT_TRUE(run.ExecuteTestByBreakpoints(hooks, "tc", resultsPath));
        EXPECT_FALSE(target.Called("name tc")) << "no stale program counter compared";
    }
}

TEST_F(TestRunTest, StopCheckEndsABreakpointTestThatNeverReachesTheExitHook) {
    // After main the target never stops again; the stop check ends the wait and the target is
    // halted.
    target.stops = {kMain};
    TestRun run = MakeRun();
    int polls = 0;
    run.SetStopCheck([&] { return ++polls > 50; });
    TestHooks hooks = InitialTestHooks();
    EXPECT_TRUE(run.ExecuteTestByBreakpoints(hooks, "tc", resultsPath));
    EXPECT_TRUE(target.Called("break"));
}

}  // namespace
}  // namespace rhvtl
