// Registering the driver's helpers in Rhapsody: the install and uninstall modes as an
// installer runs them, and the Helpers dialog as a user works with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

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
using test::WriteWholeFile;

constexpr int kHelpersButton = 1034;
constexpr int kInstallationList = 1054;
constexpr int kSetAll = 1032;
constexpr int kClearAll = 1035;
// The check boxes in the order of the helper commands 1 to 10.
constexpr int kCheckBoxes[] = {1022, 1023, 1024, 1026, 1025, 1029, 1027, 1028, 1030, 1031};
constexpr const wchar_t* kHelpersTitle = L"Rhapsody and VANTREL Integration Driver - Helpers";

// Rhapsody 8.0 (32-bit view) and 8.4 (64-bit view), each with a user folder that has the
// folder for the IDE interface DLL; the driver works in a folder with its settings file.
class Helpers : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(
            std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini",
            tempFolder.File("RhVTLDriver.ini"));
        for (const char* name : {"R80", "R84"})
            std::filesystem::create_directories(tempFolder.path() / name / "Share" / "DLLs");
        registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\R80\\", Widen(UserFolder("R80")));
        registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(UserFolder("R84")));
    }

    std::wstring folder() const { return tempFolder.path().wstring(); }
    std::string UserFolder(const std::string& name) const { return tempFolder.File(name) + "\\"; }
    std::string Ini(const std::string& name) const { return UserFolder(name) + "rhapsody.ini"; }
    // Where an installer put the driver, with stand-ins for both IDE interface DLLs; named
    // without the final separator.
    std::string InstalledDriverFolder() const {
        const std::string driverFolder = tempFolder.File("Program Files\\RhVTL");
        std::filesystem::create_directories(driverFolder + "\\x86");
        WriteWholeFile(driverFolder + "\\ZiRUZOVA.dll", "stand-in library");
        WriteWholeFile(driverFolder + "\\x86\\ZiRUZOVA.dll", "stand-in 32-bit library");
        return driverFolder;
    }

    test::TempFolder tempFolder;
    test::TestRegistry registry;
};

// A rhapsody.ini with two blank lines between sections and CR LF line ends, and TestConductor's
// "Build TestCase" as entry 3.
constexpr const char* kSeededIni =
    "[General]\r\nAnimationPortNumber=6423\r\n\r\n\r\n"
    "[Helpers]\r\nnumberOfElements=3\r\nname1=Compare Models\r\n"
    "command1=C:\\Rhapsody\\DiffMerge.exe\r\nisVisible1=1\r\n"
    "name3=Build TestCase\r\ncommand3=C:\\Rhapsody\\TestConductor.exe\r\nisVisible3=1\r\n\r\n\r\n"
    "[Tags]\r\nOwner=lab\r\n";

TEST_F(Helpers, InstallThenUninstallGivesBackTheFileWithTestConductorsHelperHidden) {
    WriteWholeFile(Ini("R80"), "[Helpers]\r\nnumberOfElements=0\r\n");
    WriteWholeFile(Ini("R84"), kSeededIni);
    const std::string driverFolder = InstalledDriverFolder();

    DriverProcess install(L"-install \"" + Widen(driverFolder) + L"\"", folder());
    ASSERT_TRUE(install.started());
    EXPECT_EQ(install.WaitForExit(30s), 0u);
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R84")), "22");
    EXPECT_EQ(ReadIniString("Helpers", "name4", "", 256, Ini("R84")), "Show In VANTREL");
    EXPECT_EQ(ReadIniString("Helpers", "command4", "", 1023, Ini("R84")),
              driverFolder + "\\RhVTLDriver.exe");
    EXPECT_EQ(ReadIniString("Helpers", "isVisible3", "", 256, Ini("R84")), "0");
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R80")), "19");
    // Rhapsody 8.0, found in the 32-bit view, is a 32-bit program and loads the 32-bit DLL.
    EXPECT_EQ(ReadWholeFile(UserFolder("R84") + "Share\\DLLs\\ZiRUZOVA.dll"), "stand-in library");
    EXPECT_EQ(ReadWholeFile(UserFolder("R80") + "Share\\DLLs\\ZiRUZOVA.dll"),
              "stand-in 32-bit library");

    DriverProcess uninstall(L"-uninstall", folder());
    ASSERT_TRUE(uninstall.started());
    EXPECT_EQ(uninstall.WaitForExit(30s), 0u);
    std::string expected = kSeededIni;
    expected.replace(expected.find("isVisible3=1"), 12, "isVisible3=0");
    EXPECT_EQ(ReadWholeFile(Ini("R84")), expected);
    EXPECT_EQ(ReadWholeFile(Ini("R80")), "[Helpers]\r\nnumberOfElements=0\r\n");
}

// -install "C:\...\RhVTL\" as a user types it: the command line turns the backslash before
// the closing quote into a literal quote at the end of the folder.
TEST_F(Helpers, InstallFolderEndingInBackslashQuoteRegistersTheFolderMeantAndLogsIt) {
    WriteWholeFile(Ini("R80"), "[Helpers]\r\nnumberOfElements=0\r\n");
    WriteWholeFile(Ini("R84"), "[Helpers]\r\nnumberOfElements=0\r\n");
    const std::string driverFolder = InstalledDriverFolder();

    DriverProcess install(L"-install \"" + Widen(driverFolder) + L"\\\"", folder());
    ASSERT_TRUE(install.started());
    EXPECT_EQ(install.WaitForExit(30s), 0u);
    for (const char* name : {"R80", "R84"}) {
        EXPECT_EQ(ReadIniString("Helpers", "command1", "", 1023, Ini(name)),
                  driverFolder + "\\RhVTLDriver.exe");
        EXPECT_EQ(ReadIniString("Helpers", "initialDir19", "", 1023, Ini(name)),
                  driverFolder + "\\");
        EXPECT_FALSE(ReadWholeFile(UserFolder(name) + "Share\\DLLs\\ZiRUZOVA.dll").empty());
    }
    // Without a window, the note goes to the log file beside the program.
    const std::string log = ReadWholeFile(
        (std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.log").string());
    EXPECT_NE(log.find("The install folder arrived as " + driverFolder + "\" with a quote"),
              std::string::npos);
}

TEST_F(Helpers, InstallWithoutTheLibraryRegistersButEndsWithNonZero) {
    WriteWholeFile(Ini("R80"), "[Helpers]\r\nnumberOfElements=0\r\n");
    WriteWholeFile(Ini("R84"), "[Helpers]\r\nnumberOfElements=0\r\n");
    DriverProcess install(L"-install " + folder(), folder());
    ASSERT_TRUE(install.started());
    EXPECT_EQ(install.WaitForExit(30s), 4u);
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R80")), "19");
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R84")), "19");
}

// The build puts the IDE interface DLL beside the executable and the 32-bit one into the x86
// folder there, where the install takes them from.
TEST_F(Helpers, InstallFromTheDriversFolderCopiesTheBuiltLibraries) {
    WriteWholeFile(Ini("R80"), "[Helpers]\r\nnumberOfElements=0\r\n");
    WriteWholeFile(Ini("R84"), "[Helpers]\r\nnumberOfElements=0\r\n");
    const std::filesystem::path driverFolder =
        std::filesystem::path(DriverExecutable()).parent_path();
    DriverProcess install(L"-install \"" + driverFolder.wstring() + L"\"", folder());
    ASSERT_TRUE(install.started());
    EXPECT_EQ(install.WaitForExit(30s), 0u);
    const std::string built = ReadWholeFile((driverFolder / "ZiRUZOVA.dll").string());
    const std::string built32 = ReadWholeFile((driverFolder / "x86" / "ZiRUZOVA.dll").string());
    ASSERT_FALSE(built.empty());
    ASSERT_FALSE(built32.empty());
    ASSERT_NE(built, built32);
    EXPECT_EQ(ReadWholeFile(UserFolder("R80") + "Share\\DLLs\\ZiRUZOVA.dll"), built32);
    const std::string copy = UserFolder("R84") + "Share\\DLLs\\ZiRUZOVA.dll";
    EXPECT_EQ(ReadWholeFile(copy), built);
    // This test is a 64-bit process: it can load the 64-bit copy only.
    HMODULE library = LoadLibraryW(Widen(copy).c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddress(library, "IdeDownload"), nullptr);
    FreeLibrary(library);
}

struct MessageBoxShown {
    HWND window;
    std::wstring text;
};

std::optional<MessageBoxShown> WaitForErrorBox(DWORD processId) {
    std::optional<HWND> box = WaitForTitledWindow(processId, L"Error", 10s);
    if (!box)
        return std::nullopt;
    return MessageBoxShown{*box, ControlText(*box, 0xFFFF)};
}

void PressOkAndWaitUntilGone(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    test::Eventually([box] { return !IsWindow(box); }, 10s);
}

std::vector<bool> Ticks(HWND dialog) {
    std::vector<bool> ticks;
    for (int id : kCheckBoxes)
        ticks.push_back(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED);
    return ticks;
}

// The user ticks or clears one box: the box changes, then tells the dialog.
void SetTick(HWND dialog, int id, bool ticked) {
    SendDlgItemMessageW(dialog, id, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
    ClickButton(dialog, id);
}

TEST_F(Helpers, DialogShowsAndSavesEachInstallationsHelpers) {
    // 8.0 never had the driver installed; 8.4 has it after two entries of its own.
    const std::string never = "[Helpers]\r\nnumberOfElements=1\r\nname1=Other\r\n";
    WriteWholeFile(Ini("R80"), never);
    WriteWholeFile(Ini("R84"), "[Helpers]\r\nnumberOfElements=2\r\nname1=A\r\nname2=B\r\n");
    ASSERT_EQ(AddDriverHelpers(Ini("R84"), "C:\\RhVTL\\"), HelpersChange::Done);

    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> mainWindow = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(mainWindow) << "the main window did not appear";
    ClickButton(*mainWindow, kHelpersButton);

    // The first installation is loaded as the dialog opens.
    std::optional<MessageBoxShown> box = WaitForErrorBox(driver.id());
    ASSERT_TRUE(box) << "no message about the installation without the driver's helpers";
    EXPECT_EQ(box->text,
              L"\"Show In VANTREL\" helper is corrupted in rhapsody.ini. Please reinstall driver "
              L"to fix this error.");
    PressOkAndWaitUntilGone(box->window);
    std::optional<HWND> found = WaitForTitledWindow(driver.id(), kHelpersTitle, 10s);
    ASSERT_TRUE(found) << "the Helpers dialog did not appear";
    const HWND dialog = *found;
    EXPECT_EQ(ComboBoxEntries(dialog, kInstallationList),
              (std::vector<std::wstring>{L"Rhapsody 8.0", L"Rhapsody 8.4 (x64)"}));

    // Nothing loaded, nothing saved.
    ClickButton(dialog, IDOK);
    box = WaitForErrorBox(driver.id());
    ASSERT_TRUE(box) << "Save after a failed load said nothing";
    EXPECT_EQ(box->text,
              L"The helpers of this Rhapsody installation could not be loaded. Nothing was saved.");
    PressOkAndWaitUntilGone(box->window);
    EXPECT_EQ(ReadWholeFile(Ini("R80")), never);

    // The other installation: all ten shown, as the install left them.
    SendDlgItemMessageW(dialog, kInstallationList, CB_SETCURSEL, 1, 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kInstallationList, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, kInstallationList)));
    EXPECT_TRUE(
        test::Eventually([&] { return Ticks(dialog) == std::vector<bool>(10, true); }, 10s));

    // Go In (entry 4) hidden, then saved.
    SetTick(dialog, kCheckBoxes[1], false);
    ClickButton(dialog, IDOK);
    EXPECT_TRUE(test::Eventually(
        [&] { return ReadIniString("Helpers", "isVisible4", "", 256, Ini("R84")) == "0"; }, 10s));
    EXPECT_EQ(ReadIniString("Helpers", "isVisible3", "", 256, Ini("R84")), "1");

    ClickButton(dialog, kClearAll);
    EXPECT_TRUE(
        test::Eventually([&] { return Ticks(dialog) == std::vector<bool>(10, false); }, 10s));
    ClickButton(dialog, IDOK);
    EXPECT_TRUE(test::Eventually(
        [&] { return ReadIniString("Helpers", "isVisible12", "", 256, Ini("R84")) == "0"; }, 10s));
    for (int entry = 3; entry <= 12; ++entry) {
        EXPECT_EQ(
            ReadIniString("Helpers", "isVisible" + std::to_string(entry), "", 256, Ini("R84")), "0")
            << entry;
    }
    ClickButton(dialog, kSetAll);
    EXPECT_TRUE(
        test::Eventually([&] { return Ticks(dialog) == std::vector<bool>(10, true); }, 10s));
    SetTick(dialog, kCheckBoxes[5], false);
    EXPECT_TRUE(test::Eventually([&] { return !Ticks(dialog)[5]; }, 10s));
    SaveWindowPicture(dialog, L"helpers_dialog.bmp");

    // Close leaves without writing: the last Save cleared them all.
    ClickButton(dialog, IDCANCEL);
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(dialog); }, 10s));
    EXPECT_EQ(ReadIniString("Helpers", "isVisible3", "", 256, Ini("R84")), "0");
    PostMessageW(*mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.WaitForExit(10s), 0u);
}

}  // namespace
}  // namespace rhvtl::e2e
