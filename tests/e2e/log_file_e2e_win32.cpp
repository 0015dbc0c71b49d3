// The main window's log as users keep and share it: every line also in RhVTLDriver.log beside
// RhVTLDriver.ini, with its time, after a first line that says where the file is, and the log
// list's menu copying lines to the clipboard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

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

// The log list menu's commands, as the driver's resources have them.
enum LogMenuCommand : int {
    kLogCopy = 40101,
    kLogCopyAll = 40102,
    kLogClear = 40103,
};

const std::wstring kSettingsNotLoaded = L"The settings could not be loaded: ";
const std::wstring kCorrectIt =
    L"Correct it with \"Integration Parameters\", then press Select again. The driver has not "
    L"been started.";

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return L"<clipboard not opened>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The file's lines with the timestamp cut off; a line without one is kept whole, so that the
// comparison shows it.
std::vector<std::wstring> LogFileTexts(const std::string& path) {
    std::vector<std::wstring> texts;
    std::error_code absent;
    if (!std::filesystem::is_regular_file(path, absent))
        return texts;
    std::istringstream in(test::ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "2026-12-12 20:45:01.123  " is 25 characters.
        const bool stamped = line.size() >= 25 && line[4] == '-' && line[10] == ' ' &&
                             line[19] == '.' && line.compare(23, 2, "  ") == 0;
        texts.push_back(Widen(stamped ? line.substr(25) : line));
    }
    return texts;
}

std::vector<std::wstring> WaitForLogFileTexts(const std::string& path, size_t count) {
    std::vector<std::wstring> texts;
    test::Eventually([&] { return (texts = LogFileTexts(path)).size() >= count; }, 10s);
    return texts;
}

// Returns once the window has carried the command out.
void SendMenuCommand(HWND dialog, int command) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// Rhapsody 8.0 without a rhapsody.ini: Select logs two lines and starts nothing, which is all
// the log these scenarios need.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(
            std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini", settings);
        registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\R80\\",
                             Widen(tempFolder.File("R80")) + L"\\");
    }

    // Starts the driver, presses Select and waits for count lines in the window's log.
    std::vector<std::wstring> SelectAndWaitForLines(size_t count) {
        driver.emplace(L"-second_run", tempFolder.path().wstring());
        EXPECT_TRUE(driver->started());
        std::optional<HWND> window = WaitForMainWindow(driver->id(), 20s);
        EXPECT_TRUE(window) << "the main window did not appear";
        if (!window)
            return {};
        dialog = *window;
        ClickButton(dialog, kSelectButton);
        return WaitForLogLines(dialog, count, 10s);
    }

    void TearDown() override {
        if (dialog != nullptr) {
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            EXPECT_EQ(driver->WaitForExit(10s), 0u);
        }
    }

    test::TempFolder tempFolder;
    std::string settings = tempFolder.File("RhVTLDriver.ini");
    std::string logFile = tempFolder.File("RhVTLDriver.log");
    test::TestRegistry registry;
    std::optional<DriverProcess> driver;
    HWND dialog = nullptr;
};

TEST_F(LogFile, LinesReachTheFileAndTheMenuCopiesAndClearsTheList) {
    const std::vector<std::wstring> lines = SelectAndWaitForLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(kSettingsNotLoaded, 0), 0u) << Narrow(lines[0]);
    EXPECT_EQ(lines[1], kCorrectIt);
    std::vector<std::wstring> inFile{L"The log file is .\\RhVTLDriver.log."};
    inFile.insert(inFile.end(), lines.begin(), lines.end());
    EXPECT_EQ(WaitForLogFileTexts(logFile, 3), inFile);

    const HWND list = GetDlgItem(dialog, kLogList);
    SendMessageW(list, LB_SETSEL, TRUE, 1);
    // Another program holds the clipboard for a moment while Copy is chosen: the copy waits for
    // it rather than being lost.
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::thread chooser([this] { SendMenuCommand(dialog, kLogCopy); });
    std::this_thread::sleep_for(60ms);
    CloseClipboard();
    chooser.join();
    EXPECT_EQ(ClipboardText(), lines[1] + L"\r\n");
    SendMenuCommand(dialog, kLogCopyAll);
    EXPECT_EQ(ClipboardText(), lines[0] + L"\r\n" + lines[1] + L"\r\n");

    // Clear empties the list; the file keeps what it was sent.
    SendMenuCommand(dialog, kLogClear);
    EXPECT_TRUE(ListBoxLines(dialog, kLogList).empty());
    EXPECT_EQ(LogFileTexts(logFile), inFile);
}

// Folders where the file should be, beside RhVTLDriver.ini and in the user's profile: the file
// cannot be opened, the window's log goes on and says why the file stays empty.
TEST_F(LogFile, FileThatCannotBeWrittenLeavesTheWindowsLogWhole) {
    std::filesystem::create_directories(logFile);
    const std::string profileLog =
        std::string(std::getenv("LOCALAPPDATA")) + "\\RhVTLDriver\\RhVTLDriver.log";
    std::filesystem::remove(profileLog);
    std::filesystem::create_directories(profileLog);
    const std::vector<std::wstring> lines = SelectAndWaitForLines(3);
    std::filesystem::remove(profileLog);
    ASSERT_EQ(lines.size(), 3u);
    const std::wstring told =
        L"The log file " + Widen(profileLog) +
        L" cannot be opened: its lines are kept in this window only until it can be written "
        L"again.";
    std::vector<std::wstring> others;
    bool toldOnce = false;
    for (const std::wstring& line : lines) {
        if (line == told)
            toldOnce = !toldOnce;
        else
            others.push_back(line);
    }
    EXPECT_TRUE(toldOnce) << "the window's log does not say why the file stays empty";
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].rfind(kSettingsNotLoaded, 0), 0u);
    EXPECT_EQ(others[1], kCorrectIt);
}

}  // namespace
}  // namespace rhvtl::e2e
