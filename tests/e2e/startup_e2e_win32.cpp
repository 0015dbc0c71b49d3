// The driver executable started as users and Rhapsody start it, under Wine.

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/install/profile_generation.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;

constexpr DWORD kExitNoRhapsody = static_cast<DWORD>(-1);
constexpr DWORD kExitBadCommandLine = 2;
constexpr DWORD kExitIncomplete = 4;  // the install could not register everywhere

class DriverStart : public ::testing::Test {
protected:
    std::wstring folder() const { return tempFolder.path().wstring(); }
    test::TempFolder tempFolder;
};

void ExpectNoRhapsodyBoxUntilOk(DriverProcess& driver, const ShownDialog& box) {
    EXPECT_EQ(box.caption, L"Error");
    EXPECT_EQ(box.text, L"Could not detect installed Rhapsody versions");
    // The process waits for the user before it ends.
    EXPECT_FALSE(driver.WaitForExit(300ms));
    PressOk(box);
    EXPECT_EQ(driver.WaitForExit(10s), kExitNoRhapsody);
}

TEST_F(DriverStart, SecondRunWithoutRhapsodyShowsTheErrorBoxAndExitsWithMinusOne) {
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<ShownDialog> box = WaitForDialog(driver.id(), 20s);
    ASSERT_TRUE(box) << "no message box appeared";
    ExpectNoRhapsodyBoxUntilOk(driver, *box);
}

// Under Wine the user is an administrator: the start relaunches itself through the shell
// with "-second_run" and ends, and the relaunched copy is the one that reports.
TEST_F(DriverStart, AdministratorStartHandsOverToItsRelaunchedCopy) {
    DriverProcess first(L"", folder());
    ASSERT_TRUE(first.started());
    EXPECT_EQ(first.WaitForExit(20s), 0u);
    std::optional<ShownDialog> box = WaitForDriverDialog(20s);
    ASSERT_TRUE(box) << "no message box appeared";
    EXPECT_NE(box->processId, first.id());
    DriverProcess copy(box->processId);
    ExpectNoRhapsodyBoxUntilOk(copy, *box);
}

// The profile lands in the working folder; it names the helpers file of the executable's
// folder, and its helpers run the executable where it lies.
TEST_F(DriverStart, GenerateProfileWritesBothFilesIntoTheWorkingFolder) {
    DriverProcess driver(L"-generate_profile", folder());
    ASSERT_TRUE(driver.started());
    EXPECT_EQ(driver.WaitForExit(20s), 0u);
    const std::string executable = Narrow(DriverExecutable());
    EXPECT_EQ(test::ReadWholeFile(tempFolder.File("profile.hep")), ProfileHelpersText(executable));
    EXPECT_EQ(test::ReadWholeFile(tempFolder.File("profile.sbs")),
              ProfileArchiveText(executable.substr(0, executable.rfind('\\') + 1) + "profile.hep"));
}

// The elevated preparation grants only beside the program: a folder an ordinary user names
// after the switch, and the working folder, get no file.
TEST_F(DriverStart, PrepareEnvCreatesNoFileWhereTheCommandLinePoints) {
    test::TempFolder named;
    const std::wstring namedFolder = named.path().wstring() + L"\\with blank\\";
    std::filesystem::create_directory(named.path() / "with blank");
    const std::filesystem::path beside =
        std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini";
    const std::string settings = test::ReadWholeFile(beside.string());
    for (const std::wstring& arguments :
         {std::wstring(L"-prepare_env"), L"-prepare_env \"" + namedFolder + L"\\\""}) {
        DriverProcess driver(arguments, folder());
        ASSERT_TRUE(driver.started());
        EXPECT_EQ(driver.WaitForExit(20s), 0u);
        EXPECT_FALSE(std::filesystem::exists(named.path() / "with blank" / "RhVTLDriver.ini"));
        EXPECT_FALSE(std::filesystem::exists(tempFolder.path() / "RhVTLDriver.ini"));
        EXPECT_EQ(test::ReadWholeFile(beside.string()), settings);
    }
}

struct ExitCase {
    const char* name;
    const wchar_t* arguments;
    DWORD exitCode;
};

class DriverExit : public DriverStart, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(DriverExit, EndsWithTheModesExitCodeAndShowsNothing) {
    test::TestRegistry registry;
    registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\Rhapsody84\\",
                         L"C:\\Rhapsody84\\User\\");
    DriverProcess driver(GetParam().arguments, folder());
    ASSERT_TRUE(driver.started());
    EXPECT_EQ(driver.WaitForExit(20s), GetParam().exitCode);
    EXPECT_FALSE(WaitForDialog(driver.id(), 0ms));
    // Under Wine every start is an administrator's and prepares the files first: none of it
    // lands in the working folder.
    EXPECT_FALSE(std::filesystem::exists(tempFolder.path() / "RhVTLDriver.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, DriverExit,
    ::testing::Values(
        // The preparation ends the process before the install is looked at.
        ExitCase{"PrepareBeforeInstall", L"-prepare_env -install C:\\VTL\\", 0},
        // The parse stops at install: the flag after it is never seen. The install then finds
        // no rhapsody.ini to register in; the uninstall finds nothing to remove.
        ExitCase{"InstallBeforePrepare", L"-install C:\\VTL\\ -prepare_env", kExitIncomplete},
        ExitCase{"UninstallPrefix", L"-uninst", 0},
        ExitCase{"UninstallTwoDashes", L"--uninstall", 0},
        ExitCase{"UnknownOption", L"-verbose", kExitBadCommandLine},
        ExitCase{"InstallWithoutFolder", L"-install", kExitBadCommandLine},
        ExitCase{"AmbiguousPrefix", L"-helper", kExitBadCommandLine}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rhvtl::e2e
