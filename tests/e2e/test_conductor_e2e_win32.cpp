// Model-based tests on the target, as Rhapsody TestConductor runs them: the test plays
// TestConductor on the driver's proxy port, rhapsody-sim plays Rhapsody with its TestConductor
// commands, and vantrel-sim plays the debugger and the test application on the target.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "driver/platform/ini.h"
#include "driver/platform/sockets.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/e2e/main_window_probe_win32.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"
#include "tools/rhapsody-sim/sim_process_win32.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The ""s literal keeps the trailing NUL, and Receive returns every byte it reads, so a reply
// equals kOk only if the driver sends "OK" followed by a zero byte.
const std::string kOk = "OK\0"s;
// Tests only use this as a prefix of a log line (HasLogLineStartingWith), so the driver's line may
// carry more text after it.
const std::string kFilesNotCopied =
    "TestConductor build of the TestCase: the target support files were not copied into the "
    "project, since TestConductor has not opened its project on the Test Conductor port in this "
    "run yet.";
const std::string kError = "ERROR\0"s;

// SetUp writes this to modelPath, and StartDriver hands that file to rhapsody-sim.
const std::string kModel =
    "language C++\n"
    "version 8.4\n"
    "element Pkg Package Default\n";

// The test application reports over FDX with two-byte values once it runs on from main.
const std::string kFdxProgram =
    "symbol main 0x1000 0x40 0\n"
    "symbol test_body 0x1100 0x40 0\n"
    "symbol GlobalTestCaseVar 0x20000000 64 0\n"
    "path main test_body\n"
    "script download.cmm 200\n"
    "channel fdxToTestConductor r\n"
    "testruntime fdx channel=fdxToTestConductor width=2 after=main\n"
    "assertion 0 5 -2\n"
    "assertion 1 42 1\n";

// The C++ test application stops at the hooks; the assertion dump takes two steps back out.
const std::string kHookProgram =
    "symbol main 0x1000 0x40 0\n"
    "symbol RTC_VTL_assertions::rtc_assert_id_dump_vtl_impl 0x1200 0x40 0\n"
    "symbol RTC_VTL_assertions::rtc_exit_vtl_impl 0x1300 0x40 0\n"
    "symbol RTC_VTL_assertions::e 0x20000100 4 0\n"
    "symbol RTC_VTL_assertions::ln 0x20000104 4 0\n"
    "symbol RTC_VTL_assertions::nr 0x20000108 4 0\n"
    "symbol GlobalTestCaseVar 0x20000000 64 0\n"
    "path main RTC_VTL_assertions::rtc_assert_id_dump_vtl_impl "
    "RTC_VTL_assertions::rtc_assert_id_dump_vtl_impl RTC_VTL_assertions::rtc_exit_vtl_impl\n"
    "script download.cmm 200\n"
    "testruntime hooks dump=RTC_VTL_assertions::rtc_assert_id_dump_vtl_impl "
    "counters=RTC_VTL_assertions::e,RTC_VTL_assertions::ln,RTC_VTL_assertions::nr "
    "returnsteps=2\n"
    "assertion 3 120 1\n"
    "assertion 4 130 0\n";

// Order of use: SetUp builds the fake installation, user folder, project and settings;
// StartVantrel, if needed, and any extra settings writes come next; StartDriver comes last, so the
// driver process starts with the finished settings file.
class TestConductorOnTarget : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketLayer.Start(), SocketError::None);
        // The test edits this copy in the temp folder, which StartDriver also passes as the
        // driver's working folder; copy_file would throw if it already existed, and each test has
        // a fresh tempFolder.
        std::filesystem::copy_file(
            std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini", settings);
        // The registry value of the installation directory has no trailing separator.
        std::filesystem::create_directories(installation + "\\TestConductor");
        // All three get the same "// shipped\n" text, so later checks can tell a copied shipped
        // file from the user's own.
        for (const char* file : {"vtlfdx.c", "TestConductorVTL.cpp", "TestConductor_C_VTL.c"})
            test::WriteWholeFile(installation + "\\TestConductor\\" + file, "// shipped\n");
        // The trailing backslash matches the user folder that StartDriver registers.
        const std::string user = tempFolder.File("user") + "\\";
        std::filesystem::create_directories(user);
        WriteIniString("General", "AnimationPortNumber", "6423", user + "rhapsody.ini");
        std::filesystem::create_directories(project);
        test::WriteWholeFile(project + "\\download.cmm", "; loads the test application\n");

        // A zero port is treated as failure, so the test stops before the port reaches the
        // settings.
        proxyPort = FreeTcpPort();
        ASSERT_NE(proxyPort, 0);
        WriteIniString("TestConductor", "EnableTestConductor", "1", settings);
        WriteIniString("TestConductor", "TestConductorPort", std::to_string(proxyPort), settings);
        // The helpers port is a second, separate free port; only the TestConductor port is kept,
        // because the test connects to it.
        WriteIniString("Helpers", "HelpersToDriverPort", std::to_string(FreeTcpPort()), settings);
        WriteIniString("VersionSelect", "LastIndex", "0", settings);
        test::WriteWholeFile(modelPath, kModel);
    }
    // The simulator must run before its port can be written as APIPort; a non-empty string from
    // Start fails the test.
    void StartVantrel(const std::string& program) {
        test::WriteWholeFile(tempFolder.File("target.prog"), program);
        ASSERT_EQ(
            vantrel.Start({"--program", tempFolder.File("target.prog"), "--trace", tracePath}), "");
        WriteIniString("Vantrel", "APIPort", std::to_string(vantrel.port()), settings);
    }

    // Rhapsody of the given release runs, and the driver is attached to it.
    void StartDriver(const std::wstring& release = L"8.4",
                     const std::wstring& simOptions = L"--lifetime 300") {
        // The installation path has no trailing separator and the user path has one, matching
        // SetUp.
        registry.AddRhapsody(RegistryView::Bits64, release, Widen(installation),
                             Widen(tempFolder.File("user") + "\\"));
        rhapsody = std::make_unique<rhapsody_sim::SimProcess>(modelPath, simOptions);
        ASSERT_TRUE(rhapsody->ready());
        // "-second_run" starts the copy that reports for itself, so driver->id() is the process
        // whose main window appears.
        driver = std::make_unique<DriverProcess>(L"-second_run", tempFolder.path().wstring());
        ASSERT_TRUE(driver->started());
        std::optional<HWND> window = WaitForMainWindow(driver->id(), 20s);
        ASSERT_TRUE(window) << "the main window did not appear";
        dialog = *window;
        // After the select click, only the exact pane text, including its trailing blank, counts
        // as connected.
        ClickButton(dialog, kSelectButton);
        ASSERT_TRUE(
            WaitForControlText(dialog, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));
        // The TestConductor side connects only after the driver is attached to Rhapsody.
        ASSERT_EQ(testConductor.Connect({kLoopbackAddress, proxyPort}, 10s), SocketError::None);
    }

    // No terminator is added: each command goes out as its bare text, and a short write fails the
    // test.
    void Send(const std::string& text) {
        ASSERT_EQ(testConductor.SendAll(text.data(), text.size()), static_cast<int>(text.size()));
    }
    // Makes a single read of at most 64 bytes. It returns "" on a timeout and "closed" on any
    // other empty or failed read, for example when the peer closes the connection.
    std::string Receive(std::chrono::milliseconds wait) {
        char buffer[64];
        ReceiveResult got = testConductor.Receive(buffer, sizeof(buffer), wait);
        if (got.length <= 0)
            return got.error == SocketError::TimedOut ? "" : "closed";
        return std::string(buffer, static_cast<size_t>(got.length));
    }
    // Pairs one send with one read, waiting up to 30 s for the driver's answer.
    std::string Command(const std::string& text) {
        Send(text);
        return Receive(30s);
    }

    // Rereads the whole trace file on each call and needs an exact match of a full line.
    bool TraceHas(const std::string& line) {
        std::ifstream trace(tracePath);
        for (std::string got; std::getline(trace, got);) {
            if (got == line)
                return true;
        }
        return false;
    }

    // rfind with position 0 only matches at the start, so this is a prefix test over every log
    // line.
    bool HasLogLineStartingWith(const std::string& start) {
        const std::wstring wide = Widen(start);
        for (const std::wstring& line : ListBoxLines(dialog, kLogList)) {
            if (line.rfind(wide, 0) == 0)
                return true;
        }
        return false;
    }

    // Runs a second driver process with a helper switch, as a helper item would, and expects it to
    // end with 0.
    void ClickHelperItem(const std::wstring& item) {
        DriverProcess client(item, tempFolder.path().wstring());
        ASSERT_TRUE(client.started());
        EXPECT_EQ(client.WaitForExit(20s), 0u);
    }

    test::TempFolder tempFolder;
    // These initializers call tempFolder.File, which works only because tempFolder is declared
    // above them.
    std::string settings = tempFolder.File("RhVTLDriver.ini");
    std::string installation = tempFolder.File("Rhapsody 8.4");
    // Project folders on Windows often hold blanks.
    std::string project = tempFolder.File("My Project");
    std::string tracePath = tempFolder.File("vantrel.trace");
    std::string modelPath = tempFolder.File("test.model");
    test::TestRegistry registry;
    vantrel_sim::SimProcess vantrel;
    // Members are destroyed in reverse order, so the driver goes first, then rhapsody-sim, then
    // vantrel-sim.
    std::unique_ptr<rhapsody_sim::SimProcess> rhapsody;
    std::unique_ptr<DriverProcess> driver;
    // StartDriver sets this; the log readers need it.
    HWND dialog = nullptr;
    uint16_t proxyPort = 0;
    // Before the socket, so that it closes first.
    SocketLayer socketLayer;
    TcpSocket testConductor;
};

TEST_F(TestConductorOnTarget, FdxTestCaseWritesItsAssertionsToTheResultsFile) {
    // ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT inside a helper only returns from
    // that helper.
    ASSERT_NO_FATAL_FAILURE(StartVantrel(kFdxProgram));
    ASSERT_NO_FATAL_FAILURE(StartDriver());

    // Even without a folder, the command is answered with OK.
    EXPECT_EQ(Command("OPEN_IDE_PROJECT"), kOk);
    EXPECT_EQ(Command("OPEN_IDE_PROJECT|" + project), kOk);
    Send("HELLO TESTCONDUCTOR");
    // A timeout gives "", so an empty reply means the driver stayed silent for 500 ms.
    EXPECT_EQ(Receive(500ms), "") << "unknown text gets no answer";
    EXPECT_EQ(Command("COMPILE_TARGET"), kOk);
    EXPECT_EQ(Command("RUN_TARGET"), kOk);
    // The download script is run from the project folder named two commands earlier.
    EXPECT_TRUE(TraceHas("Execute do \"" + project + "\\download.cmm\""));

    // TestConductor may name the results file with forward slashes.
    std::string results = tempFolder.File("results") + "\\tc_1.txt";
    std::filesystem::create_directories(tempFolder.File("results"));
    std::string forward = results;
    // The command names the file with '/', but the check reads the same file through its '\' path.
    std::replace(forward.begin(), forward.end(), '\\', '/');
    EXPECT_EQ(Command("EXECUTE_TEST|tc_1|" + forward), kOk);
    // Each "assertion a b c" line of kFdxProgram becomes one "ASSERTION=a,b,c" line ending in
    // CRLF, in program order.
    EXPECT_EQ(test::ReadWholeFile(results), "ASSERTION=0,5,-2\r\nASSERTION=1,42,1\r\n");

    Send("ABORT");
    // ABORT ends the session: the next read finds the connection closed.
    EXPECT_EQ(Receive(10s), "closed");
    TcpSocket late;
    EXPECT_NE(late.Connect({kLoopbackAddress, proxyPort}, 5s), SocketError::None)
        << "after ABORT a new TestConductor session is refused at once";
}

TEST_F(TestConductorOnTarget, BreakpointTestCaseReadsTheCppCountersAtTheHooks) {
    ASSERT_NO_FATAL_FAILURE(StartVantrel(kHookProgram));
    // FDX is switched off before StartDriver, so the assertions must come from the counters read
    // at the hooks.
    WriteIniString("TestConductor", "EnableFDX", "0", settings);
    ASSERT_NO_FATAL_FAILURE(StartDriver());

    EXPECT_EQ(Command("OPEN_IDE_PROJECT|" + project), kOk);
    EXPECT_EQ(Command("RUN_TARGET"), kOk);
    const std::string results = tempFolder.File("tc_2.txt");
    EXPECT_EQ(Command("EXECUTE_TEST|tc_2|" + results), kOk);
    EXPECT_EQ(test::ReadWholeFile(results), "ASSERTION=3,120,1\r\nASSERTION=4,130,0\r\n");
    // The trace shows the debugger evaluating the nr counter.
    EXPECT_TRUE(TraceHas("Execute eval var.value(RTC_VTL_assertions::nr)"));
}

// TestConductor commands need no debugger.
TEST_F(TestConductorOnTarget, ExecuteTestCaseItemBuildsCopiesAndExecutesOn84) {
    // StartVantrel is skipped here, so there is no debugger at all.
    ASSERT_NO_FATAL_FAILURE(StartDriver());
    // A user file of the same name is already in the project before the project is opened.
    test::WriteWholeFile(project + "\\vtlfdx.c", "// the user's own\n");
    EXPECT_EQ(Command("OPEN_IDE_PROJECT|" + project), kOk);

    ClickHelperItem(L"-tc_helper_execute_test_case");
    // Rhapsody-sim records these calls in this order: build, then execute.
    const std::string expected = "runHelper Build TestCase\nbuild\nrunHelper Execute TestCase\n";
    EXPECT_TRUE(test::Eventually([&] { return rhapsody->Calls() == expected; }, 20s))
        << rhapsody->Calls();
    // Rhapsody's build request has no result; the log says so instead of claiming success.
    const std::vector<std::wstring> log = ListBoxLines(dialog, kLogList);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        L"TestConductor build of the TestCase: Rhapsody started it but does not "
                        L"tell whether it succeeded; see Rhapsody's output window."),
              log.end());
    // Of the shipped files, only TestConductorVTL.cpp lands in the project; the user's vtlfdx.c is
    // left as it was.
    EXPECT_EQ(test::ReadWholeFile(project + "\\vtlfdx.c"), "// the user's own\n");
    EXPECT_EQ(test::ReadWholeFile(project + "\\TestConductorVTL.cpp"), "// shipped\n");
    EXPECT_FALSE(std::filesystem::exists(project + "\\TestConductor_C_VTL.c"));
}

// The first click after a start: TestConductor has named no project folder yet. The build and
// the execution still reach Rhapsody, so that TestConductor can connect and name it.
TEST_F(TestConductorOnTarget, ExecuteTestCaseItemBeforeAnyOpenedProjectStillBuildsAndExecutes) {
    // No OPEN_IDE_PROJECT is sent first, so the driver knows no project folder.
    ASSERT_NO_FATAL_FAILURE(StartDriver());
    ClickHelperItem(L"-tc_helper_execute_test_case");
    const std::string expected = "runHelper Build TestCase\nbuild\nrunHelper Execute TestCase\n";
    EXPECT_TRUE(test::Eventually([&] { return rhapsody->Calls() == expected; }, 20s))
        << rhapsody->Calls();
    EXPECT_TRUE(test::Eventually([&] { return HasLogLineStartingWith(kFilesNotCopied); }, 5s));
    // With no project folder, no support file is copied anywhere.
    EXPECT_FALSE(std::filesystem::exists(project + "\\vtlfdx.c"));
    EXPECT_FALSE(std::filesystem::exists(project + "\\TestConductorVTL.cpp"));
}

TEST_F(TestConductorOnTarget, ExecuteTestCaseItemOn80ReachesTheDriverAndAsksNothingOfRhapsody) {
    // The 8.0 simulator uses another ProgID and family, so the driver sees an older Rhapsody.
    ASSERT_NO_FATAL_FAILURE(
        StartDriver(L"8.0", L"--lifetime 300 --progid Rhapsody.Application --family classic"));
    EXPECT_EQ(Command("OPEN_IDE_PROJECT|" + project), kOk);
    ClickHelperItem(L"-tc_helper_execute_test_case");
    // The line comes from the helper executor: the command got there and was refused.
    EXPECT_TRUE(test::Eventually(
        [&] {
            return HasLogLineStartingWith(
                "TestConductor commands are not run: the driver runs them in Rhapsody 8.2 and "
                "later only.");
        },
        20s));
    // Rhapsody-sim recorded no call, so the refusal happened in the driver.
    EXPECT_EQ(rhapsody->Calls(), "");
    EXPECT_FALSE(std::filesystem::exists(project + "\\TestConductorVTL.cpp"));
}

}  // namespace
}  // namespace rhvtl::e2e
