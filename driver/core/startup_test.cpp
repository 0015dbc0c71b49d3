/*
 * Tests RunStartup against a host that records each request as a string, in call order, and
 * returns fixed results. Each case sets the host's rights answer, the arguments, whether
 * de-elevation fails, how many installations are found and whether the program's own path is
 * known. It then compares both the exit code and the full call sequence, so a missing, extra or
 * reordered step fails the case. FolderOf is checked on its own at the end.
 */
#include "driver/core/startup.h"

#include <gtest/gtest.h>

namespace rhvtl {
namespace {

// Records what the start-up asked for, in order.
class RecordingHost final : public StartupHost {
public:
    // Null makes RunStartup return kExitRightsUnknown before it parses anything, so the expected
    // call list is empty.
    std::optional<bool> administrator = false;
    // Returned by RunDeelevated: true means the shell could not start the copy, so the
    // administrator run falls through to NormalStart and logs kElevatedDriverLine. False ends the
    // run with kExitCompleted.
    bool deelevationFails = false;
    // Zero makes NormalStart show the error box and return kExitNoRhapsody without opening the
    // window.
    size_t installations = 1;
    // False skips RunDeelevated altogether, and the administrator run becomes the driver itself.
    bool ownPathKnown = true;
    std::vector<std::string> calls;

    std::optional<bool> IsAdministrator() override { return administrator; }
    // When false, the elevated parameters are just "-prepare_env", with no folder after it.
    bool workingFolderKnown = true;
    void PrepareEnvironment() override { calls.push_back("prepare"); }
    std::optional<std::string> WorkingFolder() override {
        if (!workingFolderKnown)
            return std::nullopt;
        // The space in this folder makes the expected elevated call show it quoted.
        return std::string("C:\\Work\\My Models");
    }
    std::optional<std::string> OwnExecutablePath() override {
        if (!ownPathKnown)
            return std::nullopt;
        // FolderOf turns this into "C:\\Tools\\VTL\\", the folder expected after the "|" in every
        // deelevated call.
        return std::string("C:\\Tools\\VTL\\RhVTLDriver.exe");
    }
    void RunElevatedAndWait(const std::string& parameters) override {
        calls.push_back("elevated " + parameters);
    }
    bool RunDeelevated(const std::string& parameters, const std::string& folder) override {
        // Joined with "|" so that one recorded string holds both arguments.
        calls.push_back("deelevated " + parameters + "|" + folder);
        return deelevationFails;
    }
    int InstallHelpers(const std::string& folder) override {
        calls.push_back("install " + folder);
        return 0;
    }
    int UninstallHelpers() override {
        calls.push_back("uninstall");
        return 0;
    }
    int GenerateProfile() override {
        calls.push_back("profile");
        // 404 differs from every other result, so ProfileResultIsTheExitCode shows that the host's
        // return value is what RunStartup passes on.
        return 404;
    }
    int RunHelperClient(const std::string& switchText) override {
        calls.push_back("helper " + switchText);
        return 1;
    }
    int CheckSetup() override {
        calls.push_back("check");
        return 1;
    }
    size_t EnumerateInstallations() override {
        calls.push_back("enumerate");
        return installations;
    }
    void ShowErrorBox(const std::string& text, const std::string& caption) override {
        calls.push_back("box " + caption + ": " + text);
    }
    // Records "window" first, then each first line as "log " + line, so kElevatedLog must come
    // directly after "window" in the expected calls.
    int RunMainWindow(const std::vector<std::string>& firstLines) override {
        calls.push_back("window");
        for (const std::string& line : firstLines)
            calls.push_back("log " + line);
        return 0;
    }
};

// The last three fields have defaults, so most cases give only five values. Aggregate
// initialisation is positional, so a case that sets ownPathKnown must also spell out
// deelevationFails and installations.
struct StartupCase {
    const char* name;
    std::optional<bool> administrator;
    std::vector<std::string> arguments;  // without the program
    std::vector<std::string> calls;
    int exitCode;
    bool deelevationFails = false;
    size_t installations = 1;
    bool ownPathKnown = true;
};

class Startup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(Startup, ArrangesElevationAndDispatches) {
    const StartupCase& c = GetParam();
    RecordingHost host;
    host.administrator = c.administrator;
    host.deelevationFails = c.deelevationFails;
    host.installations = c.installations;
    host.ownPathKnown = c.ownPathKnown;
    // Element 0 is the program path, as RunStartup expects; the tail is built from the other
    // arguments only.
    std::vector<std::string> arguments = {"C:\\Tools\\VTL\\RhVTLDriver.exe"};
    std::string tail;
    for (const std::string& argument : c.arguments) {
        arguments.push_back(argument);
        // Arguments are joined with single spaces. No arguments give an empty tail, which is why a
        // deelevated call can read "-second_run |" with a space before the bar.
        tail += (tail.empty() ? "" : " ") + argument;
    }
    EXPECT_EQ(RunStartup(arguments, tail, host), c.exitCode);
    EXPECT_EQ(host.calls, c.calls);
}

// Matches the host's "box " + caption + ": " + text format.
const std::string kNoRhapsodyBox = "box Error: Could not detect installed Rhapsody versions";
// The elevated driver says why the Rhapsody the user started may never be found.
const std::string kElevatedLog =
    "log The driver runs with administrator rights: it could not start itself again without "
    "them. A Rhapsody started without administrator rights cannot be reached from here and will "
    "not be found; start RhVTLDriver without administrator rights.";

// The cases pin down parsing as the start-up sees it. Abbreviated and double-dash switches are
// accepted. A stray word only travels on in the tail. Of "-prepare_env" and "-install", the
// earlier one decides the run. Unknown options, or "-install" without a folder, end the run before
// any host call.
INSTANTIATE_TEST_SUITE_P(
    Modes, Startup,
    ::testing::Values(
        StartupCase{"UserStartPreparesElevatedOnceThenRuns",
                    false,
                    {},
                    {"elevated -prepare_env \"C:\\Work\\My Models\"", "enumerate", "window"},
                    0},
        StartupCase{
            "SecondRunSkipsTheElevationPrompt", false, {"-second_run"}, {"enumerate", "window"}, 0},
        StartupCase{"AdministratorStartRelaunchesDeelevated",
                    true,
                    {"stray"},
                    {"prepare", "deelevated -second_run stray|C:\\Tools\\VTL\\"},
                    0},
        StartupCase{"AdministratorWithoutShellBecomesTheDriver",
                    true,
                    {},
                    {"prepare", "deelevated -second_run |C:\\Tools\\VTL\\",
                     "enumerate", "window", kElevatedLog},
                    0,
                    true},
        StartupCase{"AdministratorWithoutOwnPathBecomesTheDriver",
                    true,
                    {},
                    {"prepare", "enumerate", "window", kElevatedLog},
                    0,
                    false,
                    1,
                    false},
        StartupCase{"AdministratorSecondRunPreparesAndRuns",
                    true,
                    {"--second_run"},
                    {"prepare", "enumerate", "window"},
                    0},
        StartupCase{"RightsUnknownEndsAtOnce",
                    std::nullopt,
                    {"-install", "C:\\d\\"},
                    {},
                    kExitRightsUnknown},
        StartupCase{"PrepareBeforeInstallOnlyPrepares",
                    false,
                    {"-prepare_env", "-install", "C:\\d\\"},
                    {"prepare"},
                    0},
        // A folder named after the switch is taken and not used: an ordinary user could name
        // any folder there, and the elevated step grants only beside the program.
        StartupCase{"PrepareLeavesANamedFolderAlone",
                    true,
                    {"-prepare_env", "C:\\Users\\me\\Desktop\\"},
                    {"prepare"},
                    0},
        StartupCase{"InstallBeforePrepareInstalls",
                    false,
                    {"-install", "C:\\d\\", "-prepare_env"},
                    {"install C:\\d\\"},
                    0},
        StartupCase{"AdministratorInstallPreparesFirst",
                    true,
                    {"-install", "C:\\d\\"},
                    {"prepare", "install C:\\d\\"},
                    0},
        StartupCase{"UninstallPrefix", false, {"-uninst"}, {"uninstall"}, 0},
        StartupCase{"ProfileResultIsTheExitCode", false, {"-generate_profile"}, {"profile"}, 404},
        StartupCase{"HelperForUserRunsClientOnly",
                    false,
                    {"-helper_set"},
                    {"helper -helper_set_breakpoint_in_vantrel"},
                    1},
        StartupCase{"HelperForAdministratorPreparesFirst",
                    true,
                    {"--tc_helper_execute_test_case"},
                    {"prepare", "helper -tc_helper_execute_test_case"},
                    1},
        StartupCase{"NoRhapsodyShowsTheBoxOnly",
                    false,
                    {"-second_run"},
                    {"enumerate", kNoRhapsodyBox},
                    kExitNoRhapsody,
                    false,
                    0},
        // The check reports on the files as they are: even an administrator's run grants and
        // creates nothing first.
        StartupCase{"CheckSetupAsAdministratorChangesNothingFirst",
                    true,
                    {"-check_setup"},
                    {"check"},
                    1},
        StartupCase{"CheckSetupAbbreviated", false, {"--check"}, {"check"}, 1},
        StartupCase{"UnknownOptionTouchesNothing", true, {"-nonsense"}, {}, kExitBadCommandLine},
        StartupCase{
            "InstallWithoutFolderTouchesNothing", true, {"-install"}, {}, kExitBadCommandLine}),
    [](const auto& info) { return std::string(info.param.name); });

// The separator stays on the result, whether it is a backslash or a slash.
TEST(FolderOf, KeepsTheTrailingSeparator) {
    EXPECT_EQ(FolderOf("C:\\Tools\\VTL\\RhVTLDriver.exe"), "C:\\Tools\\VTL\\");
    EXPECT_EQ(FolderOf("C:/Tools/RhVTLDriver.exe"), "C:/Tools/");
    // A path with no separator has no folder, so the result is the empty string.
    EXPECT_EQ(FolderOf("RhVTLDriver.exe"), "");
}

}  // namespace
}  // namespace rhvtl
