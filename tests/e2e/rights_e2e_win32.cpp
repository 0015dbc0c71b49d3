// The driver with a standard user's rights, as on a Windows machine where it was unpacked under
// Program Files: the files it edits were granted to the user, their folders were not. Every
// scenario works in such a folder, made by tests/wine/as-user (owned by root, mode 755, holding
// files of mode 666), and runs as an account that is not root, so that Wine refuses to make a
// new file there as Windows refuses the standard user.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "driver/install/helpers_registration.h"
#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/e2e/main_window_probe_win32.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;
using test::ReadWholeFile;
namespace fs = std::filesystem;

constexpr const wchar_t* kParametersTitle = L"Rhapsody and VANTREL Integration Driver - Parameters";
constexpr const wchar_t* kHelpersTitle = L"Rhapsody and VANTREL Integration Driver - Helpers";
constexpr const wchar_t* kIdeDllTitle = L"Rhapsody and VANTREL Integration Driver - IDE DLL";
constexpr const wchar_t* kBreakpointsTitle = L"VANTREL Breakpoints";
constexpr int kParametersButton = 1014;
constexpr int kIdeDllCppButton = 1033;
constexpr int kHelpersButton = 1034;
constexpr int kBreakpointsButton = 1041;
constexpr int kFdxPooling = 1013;
constexpr int kAnimationPort = 1017;
constexpr int kAlwaysOnTop = 1045;
constexpr int kGoInHelper = 1023;
constexpr int kFirstEnvironmentBox = 2000;
constexpr uint64_t kLogRollOverBytes = 1024 * 1024;

constexpr const char* kFactory =
    "I-Logix-Properties-Archive version 8.4.0\r\n"
    "Subject CPP_CG\r\n"
    "\tMetaclass Cygwin\r\n"
    "\t\tProperty BuildInIDE Bool \"False\"\r\n"
    "\t\tProperty HasIDEInterface Bool \"False\"\r\n"
    "\t\tProperty IDEInterfaceDLL String \"\"\r\n"
    "\tend\r\n"
    "end\r\n"
    "end\r\n";

constexpr const char* kSite =
    "Subject CPP_CG\r\n"
    "\tMetaclass SiteGnu_ARM_Cortex\r\n"
    "\t\tProperty BuildInIDE Bool \"False\"\r\n"
    "\tend\r\n"
    "end\r\n"
    "end\r\n";

// Written into a file the account may write, as the granted files are.
void Fill(const std::string& path, const std::string& bytes) {
    test::WriteWholeFile(path, bytes);
    ASSERT_EQ(ReadWholeFile(path), bytes) << path << " could not be written";
}

std::string LocalAppData() {
    const char* value = std::getenv("LOCALAPPDATA");
    return value ? value : "";
}

// The names in a folder, to show that nothing was made there.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The message of an Error box the process shows within the time; nothing when none appears.
// A box that appears is closed, so that the scenario can go on.
std::optional<std::wstring> ErrorBox(DWORD processId, std::chrono::milliseconds within) {
    std::optional<HWND> box = WaitForTitledWindow(processId, L"Error", within);
    if (!box)
        return std::nullopt;
    const std::wstring text = ControlText(*box, 0xFFFF);
    PostMessageW(*box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    test::Eventually([&] { return !IsWindow(*box); }, 10s);
    return text;
}

bool Click(HWND dialog, int id) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)), SMTO_NORMAL, 10000,
                               &ignored) != 0;
}

// One locked folder of tests/wine/as-user: the driver's working folder with RhVTLDriver.ini,
// and Rhapsody 8.4's user folder R84 inside it with rhapsody.ini and Share\Properties.
class StandardUser : public ::testing::Test {
protected:
    void Lock(const std::string& scenario) {
        const char* root = std::getenv("RHVTL_LOCKED_FOLDERS");
        ASSERT_TRUE(root && *root) << "RHVTL_LOCKED_FOLDERS is not set: run through "
                                      "tests/wine/user-session and tests/wine/as-user";
        folder = std::string(root) + "\\" + scenario;
        userFolder = folder + "\\R84\\";
        properties = userFolder + "Share\\Properties\\";
        // Where every write is allowed (run as root) these scenarios would prove nothing.
        for (const std::string& where : {folder, userFolder, properties}) {
            const std::wstring probe = Widen(where + "\\made-by-the-test");
            HANDLE made = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD error = GetLastError();
            if (made != INVALID_HANDLE_VALUE) {
                CloseHandle(made);
                DeleteFileW(probe.c_str());
            }
            ASSERT_EQ(made, INVALID_HANDLE_VALUE) << where << " lets this account make files";
            ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << where;
        }
        ASSERT_NO_FATAL_FAILURE(Fill(
            settings(), ReadWholeFile(
                            (fs::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini").string())));
        registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(userFolder));
        // The log of earlier scenarios, which share the account's profile.
        logFolder = LocalAppData() + "\\RhVTLDriver";
        fs::create_directories(logFolder);
        for (const char* name : {"RhVTLDriver.log", "RhVTLDriver.log.1"})
            fs::remove(logFolder + "\\" + name);
    }

    std::string settings() const { return folder + "\\RhVTLDriver.ini"; }
    std::string rhapsodyIni() const { return userFolder + "rhapsody.ini"; }

    HWND StartDriver() {
        driver.emplace(L"-second_run", Widen(folder));
        EXPECT_TRUE(driver->started());
        mainWindow = WaitForMainWindow(driver->id(), 20s).value_or(nullptr);
        EXPECT_NE(mainWindow, nullptr) << "the main window did not appear";
        return mainWindow;
    }

    void SelectAndWaitUntilStarted() {
        ClickButton(mainWindow, kSelectButton);
        EXPECT_TRUE(
            test::Eventually([&] { return !ControlVisible(mainWindow, kVersionList); }, 20s));
    }

    void TearDown() override {
        if (mainWindow != nullptr) {
            PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            EXPECT_EQ(driver->WaitForExit(10s), 0u);
        }
    }

    std::string folder;
    std::string userFolder;
    std::string properties;
    std::string logFolder;
    test::TestRegistry registry;
    std::optional<DriverProcess> driver;
    HWND mainWindow = nullptr;
};

TEST_F(StandardUser, ParametersOkSavesInTheGrantedFilesAndMakesNothingBesideThem) {
    ASSERT_NO_FATAL_FAILURE(Lock("parameters"));
    ASSERT_NO_FATAL_FAILURE(Fill(rhapsodyIni(), "[General]\r\nAnimationPortNumber=6423\r\n"));
    const std::vector<std::string> before = Entries(folder);
    const std::vector<std::string> userBefore = Entries(userFolder);
    ASSERT_NE(StartDriver(), nullptr);
    SelectAndWaitUntilStarted();
    const std::string settingsBefore = ReadWholeFile(settings());

    struct Round {
        const char* what;
        const wchar_t* pooling;
        const wchar_t* port;
    };
    for (const Round& round : {Round{"nothing changed", nullptr, nullptr},
                               Round{"two values changed", L"20", L"6500"}}) {
        SCOPED_TRACE(round.what);
        ClickButton(mainWindow, kParametersButton);
        const HWND dialog =
            WaitForTitledWindow(driver->id(), kParametersTitle, 10s).value_or(nullptr);
        ASSERT_NE(dialog, nullptr) << "the Parameters dialog did not appear";
        if (round.pooling) {
            SetDlgItemTextW(dialog, kFdxPooling, round.pooling);
            SetDlgItemTextW(dialog, kAnimationPort, round.port);
        }
        ClickButton(dialog, IDOK);
        std::optional<HWND> done = WaitForTitledWindow(driver->id(), L"Information", 10s);
        if (!done) {
            ADD_FAILURE() << "OK did not end with its Information box; it said: "
                          << Narrow(ErrorBox(driver->id(), 1s).value_or(L"nothing"));
            ClickButton(dialog, IDCANCEL);
            test::Eventually([&] { return !IsWindow(dialog); }, 10s);
            continue;
        }
        PostMessageW(*done, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(test::Eventually([&] { return !IsWindow(*done); }, 10s));
        if (!round.pooling) {
            EXPECT_EQ(ReadWholeFile(settings()), settingsBefore);
            EXPECT_EQ(ReadIniString("General", "AnimationPortNumber", "", 256, rhapsodyIni()),
                      "6423");
        }
    }
    EXPECT_EQ(ReadIniString("Animation", "FDXPooling", "", 256, settings()), "20");
    EXPECT_EQ(ReadIniString("Helpers", "HelpersToDriverPort", "", 256, settings()), "20006");
    EXPECT_EQ(ReadIniString("General", "AnimationPortNumber", "", 256, rhapsodyIni()), "6500");
    EXPECT_EQ(Entries(folder), before);
    EXPECT_EQ(Entries(userFolder), userBefore);
}

TEST_F(StandardUser, BreakpointsWindowClosesWithoutAnErrorAndKeepsItsOptions) {
    ASSERT_NO_FATAL_FAILURE(Lock("breakpoints"));
    ASSERT_NE(StartDriver(), nullptr);
    ClickButton(mainWindow, kBreakpointsButton);
    const HWND window = WaitForTitledWindow(driver->id(), kBreakpointsTitle, 10s).value_or(nullptr);
    ASSERT_NE(window, nullptr) << "the Breakpoints window did not appear";
    SendDlgItemMessageW(window, kAlwaysOnTop, BM_SETCHECK, BST_CHECKED, 0);
    ClickButton(window, kAlwaysOnTop);
    PostMessageW(window, WM_CLOSE, 0, 0);
    const std::optional<std::wstring> error = ErrorBox(driver->id(), 3s);
    EXPECT_FALSE(error) << "closing said: " << Narrow(error.value_or(L""));
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(window); }, 10s));
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "AlwaysOnTop", "", 14, settings()), "1");
    EXPECT_NE(ReadIniString("BreakpointsDialog", "Width", "", 14, settings()), "");
}

TEST_F(StandardUser, HelpersSaveWritesTheGrantedRhapsodyIni) {
    ASSERT_NO_FATAL_FAILURE(Lock("helpers"));
    {
        // The driver's helpers as the install registered them, made where files may be made.
        test::TempFolder scratch;
        const std::string made = scratch.File("rhapsody.ini");
        test::WriteWholeFile(made, "[Helpers]\r\nnumberOfElements=1\r\nname1=Other\r\n");
        ASSERT_EQ(AddDriverHelpers(made, "C:\\RhVTL\\"), HelpersChange::Done);
        ASSERT_NO_FATAL_FAILURE(Fill(rhapsodyIni(), ReadWholeFile(made)));
    }
    ASSERT_EQ(ReadIniString("Helpers", "isVisible3", "", 256, rhapsodyIni()), "1");
    ASSERT_NE(StartDriver(), nullptr);
    ClickButton(mainWindow, kHelpersButton);
    const HWND dialog = WaitForTitledWindow(driver->id(), kHelpersTitle, 10s).value_or(nullptr);
    ASSERT_NE(dialog, nullptr) << "the Helpers dialog did not appear";
    EXPECT_TRUE(test::Eventually(
        [&] { return SendDlgItemMessageW(dialog, kGoInHelper, BM_GETCHECK, 0, 0) == BST_CHECKED; },
        10s));

    SendDlgItemMessageW(dialog, kGoInHelper, BM_SETCHECK, BST_UNCHECKED, 0);
    ClickButton(dialog, kGoInHelper);
    ClickButton(dialog, IDOK);
    const std::optional<std::wstring> error = ErrorBox(driver->id(), 3s);
    EXPECT_FALSE(error) << "Save said: " << Narrow(error.value_or(L""));
    // The driver's entries follow the one entry of before: Show In is 2, Go In is 3.
    EXPECT_TRUE(test::Eventually(
        [&] { return ReadIniString("Helpers", "isVisible3", "", 256, rhapsodyIni()) == "0"; }, 10s));
    EXPECT_EQ(ReadIniString("Helpers", "isVisible2", "", 256, rhapsodyIni()), "1");
    EXPECT_EQ(ReadIniString("Helpers", "name1", "", 256, rhapsodyIni()), "Other");
    ClickButton(dialog, IDCANCEL);
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(dialog); }, 10s));
}

TEST_F(StandardUser, IdeDllSaveWritesTheGrantedPropertiesFileAndKeepsTheOldOneInTheProfile) {
    ASSERT_NO_FATAL_FAILURE(Lock("ide_dll"));
    const std::string factory = properties + "factoryC++.prp";
    ASSERT_NO_FATAL_FAILURE(Fill(factory, kFactory));
    ASSERT_NO_FATAL_FAILURE(Fill(properties + "siteC++.prp", kSite));
    const std::vector<std::string> before = Entries(properties);
    ASSERT_NE(StartDriver(), nullptr);
    ClickButton(mainWindow, kIdeDllCppButton);
    const HWND dialog = WaitForTitledWindow(driver->id(), kIdeDllTitle, 10s).value_or(nullptr);
    ASSERT_NE(dialog, nullptr) << "the IDE DLL dialog did not appear";
    test::Eventually([&] { return GetDlgItem(dialog, kFirstEnvironmentBox) != nullptr; }, 10s, 50ms);

    // Cygwin ticked and saved: both of its properties now name the driver's DLL.
    ASSERT_TRUE(Click(dialog, kFirstEnvironmentBox));
    std::optional<std::wstring> error = ErrorBox(driver->id(), 1s);
    EXPECT_FALSE(error) << "ticking said: " << Narrow(error.value_or(L""));
    // Posted: a failing Save keeps the dialog busy with its Error box.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    error = ErrorBox(driver->id(), 3s);
    EXPECT_FALSE(error) << "Save said: " << Narrow(error.value_or(L""));
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored), 0)
        << "the dialog is still busy with its Save";
    std::string expected = kFactory;
    expected.replace(expected.find("Bool \"False\"\r\n\t\tProperty IDEInterfaceDLL String \"\""),
                     50,
                     "Bool \"True\"\r\n\t\tProperty IDEInterfaceDLL String "
                     "\"$OMROOT/DLLs/ZiRUZOVA.dll\"");
    EXPECT_EQ(ReadWholeFile(factory), expected);
    EXPECT_EQ(ReadWholeFile(properties + "siteC++.prp"), kSite);
    EXPECT_EQ(Entries(properties), before);

    // The file as it was before the Save is kept where this user may write.
    bool kept = false;
    const std::string backups = logFolder + "\\backup";
    if (fs::is_directory(backups)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(backups)) {
            kept = kept || (entry.path().filename().string().find("factoryC++.prp") !=
                                std::string::npos &&
                            ReadWholeFile(entry.path().string()) == kFactory);
        }
    }
    EXPECT_TRUE(kept) << "no copy of factoryC++.prp as it was in " << backups;
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(dialog); }, 10s));
}

// The first lines of the log file, without their timestamps.
std::vector<std::string> LogTexts(const std::string& path) {
    std::vector<std::string> texts;
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "2026-12-12 20:45:01.123  " is 25 characters.
        texts.push_back(line.size() >= 25 ? line.substr(25) : line);
    }
    return texts;
}

// A file just short of the roll-over size, as an earlier run left it.
std::string FullLog() {
    const std::string line = "2026-12-12 20:45:01.123  an earlier run's line\r\n";
    std::string bytes;
    while (bytes.size() + line.size() <= kLogRollOverBytes - 16)
        bytes += line;
    return bytes;
}

// Select with a rhapsody.ini that has no animation port: the driver logs why it did not start.
TEST_F(StandardUser, LogGoesToTheProfileAndRollsOverThereAndTheWindowSaysWhere) {
    ASSERT_NO_FATAL_FAILURE(Lock("log"));
    const std::string log = logFolder + "\\RhVTLDriver.log";
    const std::string earlier = FullLog();
    test::WriteWholeFile(log, earlier);
    ASSERT_NE(StartDriver(), nullptr);
    ClickButton(mainWindow, kSelectButton);
    const std::string where =
        "The log file is " + log + ", since .\\RhVTLDriver.log cannot be written.";
    const std::vector<std::wstring> lines = WaitForLogLines(mainWindow, 3, 10s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), Widen(where)), lines.end())
        << "the window's log does not say where the log file is";

    std::vector<std::string> texts;
    EXPECT_TRUE(test::Eventually([&] { return (texts = LogTexts(log)).size() >= 3; }, 10s));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], where);
    EXPECT_EQ(texts[1].rfind("The settings could not be loaded: ", 0), 0u) << texts[1];
    EXPECT_TRUE(ReadWholeFile(log + ".1") == earlier) << "the full file was not rolled over";
    EXPECT_FALSE(fs::exists(folder + "\\RhVTLDriver.log"));
}

// A log file beside RhVTLDriver.ini that was granted like the settings: it can be written but
// never rolled over, so the next file starts in the profile.
TEST_F(StandardUser, GrantedLogFileThatCannotRollOverContinuesInTheProfile) {
    ASSERT_NO_FATAL_FAILURE(Lock("log_granted"));
    const std::string granted = folder + "\\RhVTLDriver.log";
    const std::string earlier = FullLog();
    ASSERT_NO_FATAL_FAILURE(Fill(granted, earlier));
    ASSERT_NE(StartDriver(), nullptr);
    ClickButton(mainWindow, kSelectButton);
    const std::string log = logFolder + "\\RhVTLDriver.log";
    const std::string where = "The log file is " + log +
                              ", since .\\RhVTLDriver.log cannot be rolled over to "
                              ".\\RhVTLDriver.log.1.";
    const std::vector<std::wstring> lines = WaitForLogLines(mainWindow, 3, 10s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), Widen(where)), lines.end())
        << "the window's log does not say where the log file is";
    std::vector<std::string> texts;
    EXPECT_TRUE(test::Eventually([&] { return (texts = LogTexts(log)).size() >= 3; }, 10s));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], where);
    EXPECT_TRUE(ReadWholeFile(granted) == earlier) << "the full file grew past the roll-over size";
}

// A settings file the administrator step never granted, in a folder that takes no new files:
// the check names the file and the fix, and writes its lines where the log would go.
TEST(StandardUserCheckSetup, NamesTheSettingsFileThisUserCannotWrite) {
    const char* root = std::getenv("RHVTL_LOCKED_FOLDERS");
    ASSERT_TRUE(root && *root) << "run through tests/wine/user-session and tests/wine/as-user";
    const std::string folder = std::string(root) + "\\check";
    const std::string output = LocalAppData() + "\\RhVTLDriver\\check-printed.txt";
    fs::create_directories(LocalAppData() + "\\RhVTLDriver");
    const ScriptRun run = RunDriverAsScript(L"-check_setup", Widen(folder), output);
    EXPECT_EQ(run.exitCode, 1u);
    const std::string line =
        "FAIL  RhVTLDriver.ini: " + folder +
        "\\RhVTLDriver.ini cannot be written by you; start RhVTLDriver once and accept its "
        "administrator prompt (it grants you this file), or ask an administrator to let you write "
        "it\r\n";
    EXPECT_NE(run.printed.find(line), std::string::npos) << run.printed;
    const std::string file = LocalAppData() + "\\RhVTLDriver\\RhVTLDriver-check.txt";
    EXPECT_NE(run.printed.find("The lines above are in " + file + "."), std::string::npos)
        << run.printed;
    EXPECT_NE(ReadWholeFile(file).find(line), std::string::npos);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"RhVTLDriver.ini"});
}

}  // namespace
}  // namespace rhvtl::e2e
