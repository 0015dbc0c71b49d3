// The main window as a user meets it: choosing the Rhapsody release, Select, the log and the
// settings the window keeps for the next start.

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/breakpoints/breakpoint_record.h"
#include "driver/platform/ini.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/e2e/main_window_probe_win32.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"
#include "tools/rhapsody-sim/sim_process_win32.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;

// Rhapsody's automation class unknown for one test, as on a machine where Rhapsody was
// installed for another user; what rhapsody-sim registered comes back afterwards.
class UnregisteredProgId {
public:
    explicit UnregisteredProgId(std::wstring progId) : progId_(std::move(progId)) {
        wchar_t value[64] = {};
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CLASSES_ROOT, (progId_ + L"\\CLSID").c_str(), nullptr, RRF_RT_REG_SZ,
                         nullptr, value, &size) == ERROR_SUCCESS) {
            classId_ = value;
        }
        RegDeleteTreeW(HKEY_CLASSES_ROOT, progId_.c_str());
    }
    ~UnregisteredProgId() {
        ScopedRegistryKey key;
        if (classId_.empty() ||
            RegCreateKeyExW(HKEY_CLASSES_ROOT, (progId_ + L"\\CLSID").c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
            return;
        }
        RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(classId_.c_str()),
                       static_cast<DWORD>((classId_.size() + 1) * sizeof(wchar_t)));
    }
    UnregisteredProgId(const UnregisteredProgId&) = delete;
    UnregisteredProgId& operator=(const UnregisteredProgId&) = delete;

private:
    std::wstring progId_;
    std::wstring classId_;
};

// Rhapsody 8.0 in the 32-bit view without a rhapsody.ini, and Rhapsody 8.4 in the 64-bit view
// with one; the driver works in a folder with the settings file it ships with.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(
            std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini", settings);
        rhapsody84 = tempFolder.File("R84") + "\\";
        std::filesystem::create_directories(rhapsody84);
        WriteIniString("General", "AnimationPortNumber", "6423", rhapsody84 + "rhapsody.ini");
        registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\R80\\",
                             Widen(tempFolder.File("R80")) + L"\\");
        registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(rhapsody84));
    }

    std::wstring folder() const { return tempFolder.path().wstring(); }

    // A Rhapsody 8.4 with a C++ project, as rhapsody-sim serves it.
    std::string RhapsodyModel() {
        const std::string path = tempFolder.File("project.model");
        test::WriteWholeFile(path, "language C++\nversion 8.4\n");
        return path;
    }

    test::TempFolder tempFolder;
    std::string settings = tempFolder.File("RhVTLDriver.ini");
    std::string rhapsody84;
    test::TestRegistry registry;
};

TEST_F(MainWindow, SelectStartsWithTheRememberedReleaseAndClosingStoresThePlace) {
    WriteIniString("VersionSelect", "LastIndex", "1", settings);
    WriteIniString("Position", "X", "40", settings);
    WriteIniString("Position", "Y", "30", settings);
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;

    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(ComboBoxEntries(dialog, kVersionList),
              (std::vector<std::wstring>{L"Rhapsody 8.0", L"Rhapsody 8.4 (x64)"}));
    EXPECT_EQ(ComboBoxSelection(dialog, kVersionList), 1);
    EXPECT_TRUE(ControlVisible(dialog, kVersionList));
    EXPECT_FALSE(ControlVisible(dialog, kRhapsodyPane));
    EXPECT_EQ(ControlText(dialog, kVersionLabel), L"Version: 2.0.0; Date: Feb  4 2020, 11:56:51");

    // Rhapsody runs already: the driver attaches at once and says nothing about waiting.
    rhapsody_sim::SimProcess rhapsody(RhapsodyModel());
    ASSERT_TRUE(rhapsody.ready());
    ClickButton(dialog, kSelectButton);
    EXPECT_TRUE(WaitForControlText(dialog, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));
    EXPECT_TRUE(ControlVisible(dialog, kRhapsodyPane));
    EXPECT_TRUE(ControlVisible(dialog, kRhapsodyFrame));
    EXPECT_FALSE(ControlVisible(dialog, kVersionList));
    EXPECT_FALSE(ControlVisible(dialog, kSelectButton));
    EXPECT_EQ(ControlText(dialog, kDebuggerPane), L"NOT CONNECTED");
    EXPECT_TRUE(ListBoxLines(dialog, kLogList).empty());
    SaveWindowPicture(dialog, L"main_window_after_select.bmp");

    // The user drags the window elsewhere and closes it.
    SetWindowPos(dialog, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.WaitForExit(10s), 0u);
    EXPECT_EQ(ReadIniString("Position", "X", "", 14, settings), "120");
    EXPECT_EQ(ReadIniString("Position", "Y", "", 14, settings), "90");
    EXPECT_EQ(ReadIniString("VersionSelect", "LastIndex", "", 255, settings), "1");
}

// Closing Rhapsody ends the driver in order; Rhapsody started late is waited for.
TEST_F(MainWindow, DriverWaitsForRhapsodyAndEndsWhenItGoesAway) {
    // Rhapsody's installer registers its automation classes; a first run of the simulator
    // does the same in this prefix.
    { rhapsody_sim::SimProcess installer(RhapsodyModel()); }
    WriteIniString("VersionSelect", "LastIndex", "1", settings);
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;

    ClickButton(dialog, kSelectButton);
    EXPECT_EQ(WaitForLogLines(dialog, 1, 20s),
              std::vector<std::wstring>{L"Waiting for Rhapsody to run..."});
    rhapsody_sim::SimProcess rhapsody(RhapsodyModel());
    ASSERT_TRUE(rhapsody.ready());
    EXPECT_TRUE(WaitForControlText(dialog, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));

    EXPECT_TRUE(rhapsody.Quit());
    EXPECT_EQ(
        WaitForLogLines(dialog, 4, 20s),
        (std::vector<std::wstring>{L"Waiting for Rhapsody to run...", L"Rhapsody has been started.",
                                   L"Rhapsody is down.", L"Shutting down driver."}));
    EXPECT_EQ(driver.WaitForExit(15s), 0u);
}

// Without a rhapsody.ini the animation port cannot be read: the log says so, the driver does
// not start and the selector stays for another try; the choice is remembered all the same.
TEST_F(MainWindow, SettingsThatDoNotLoadKeepTheSelectorAndNameTheKey) {
    WriteIniString("VersionSelect", "LastIndex", "7", settings);
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;
    EXPECT_EQ(ComboBoxSelection(dialog, kVersionList), 0);

    ClickButton(dialog, kSelectButton);
    std::vector<std::wstring> log = WaitForLogLines(dialog, 2, 10s);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], L"The settings could not be loaded: [General] AnimationPortNumber in " +
                          Widen(tempFolder.File("R80")) + L"\\rhapsody.ini is missing.");
    EXPECT_EQ(log[1],
              L"Correct it with \"Integration Parameters\", then press Select again. The "
              L"driver has not been started.");
    EXPECT_TRUE(ControlVisible(dialog, kVersionList));
    EXPECT_FALSE(ControlVisible(dialog, kRhapsodyPane));
    EXPECT_EQ(ReadIniString("VersionSelect", "LastIndex", "", 255, settings), "0");

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.WaitForExit(10s), 0u);
}

// Rhapsody 8.4 is in the registry but its automation server is not: the driver cannot start,
// and the log, not only the NOT CONNECTED pane, says which ProgID is missing.
TEST_F(MainWindow, UnregisteredAutomationServerIsNamedInTheLog) {
    UnregisteredProgId unregistered(L"Rhapsody2.Application");
    WriteIniString("VersionSelect", "LastIndex", "1", settings);
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;

    ClickButton(dialog, kSelectButton);
    EXPECT_EQ(WaitForLogLines(dialog, 1, 20s),
              std::vector<std::wstring>{
                  L"Rhapsody's automation server \"Rhapsody2.Application\" is not registered for "
                  L"this user: the driver has not been started. Repair or reinstall the selected "
                  L"Rhapsody release for this user, then start the driver again."});
    EXPECT_EQ(ControlText(dialog, kRhapsodyPane), L"            NOT CONNECTED");

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.WaitForExit(10s), 0u);
}

// One stored breakpoint that this program did not write is not loaded; the one beside it is.
// Closing the window with the list untouched leaves the file as it was, byte for byte (the
// choice and the place are written again unchanged).
TEST_F(MainWindow, ClosingWithAnUntouchedBreakpointListLeavesTheFileAsItWas) {
    ElementRecord record;
    record.kind = ElementKind::State;
    record.symbol = "Motor_Idle::enterState";
    record.name = "Idle";
    const std::string stored = StoredBreakpointValue(record);
    WriteIniString("VersionSelect", "LastIndex", "1", settings);
    WriteIniString("Position", "X", "40", settings);
    WriteIniString("Position", "Y", "30", settings);
    WriteIniString("BreakpointsDialog", "BreakpointsCount", "2", settings);
    WriteIniString("BreakpointsDialog", "Breakpoint1", stored, settings);
    WriteIniString("BreakpointsDialog", "Breakpoint2", "zz00" + stored.substr(4), settings);
    const std::string before = test::ReadWholeFile(settings);

    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;
    ClickButton(dialog, kSelectButton);
    // The list is loaded when the driver starts, before it looks for Rhapsody.
    const std::vector<std::wstring> log = WaitForLogLines(dialog, 1, 20s);
    EXPECT_EQ(log.empty() ? std::wstring() : log[0],
              L"1 breakpoint(s) stored in RhVTLDriver.ini could not be read; they are kept in the "
              L"file as they are (\"Clear All VANTREL Breakpoints\" lets them go).");

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.WaitForExit(10s), 0u);
    EXPECT_EQ(test::ReadWholeFile(settings), before);
}

}  // namespace
}  // namespace rhvtl::e2e
