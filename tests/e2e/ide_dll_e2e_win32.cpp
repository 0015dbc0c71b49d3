// The IDE DLL dialog as a user meets it: opened from the main window's button, ticking an
// environment, Save, unticking, and the properties files and settings it leaves.

#include <gtest/gtest.h>

#include <filesystem>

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
namespace fs = std::filesystem;

constexpr const wchar_t* kIdeDllTitle = L"Rhapsody and VANTREL Integration Driver - IDE DLL";
constexpr int kIdeDllCppButton = 1033;
constexpr int kCaption = 1036;
constexpr int kFirstBox = 2000;
constexpr int kFirstName = 3000;
constexpr int kFirstEdit = 4000;

constexpr const char* kFactory =
    "I-Logix-Properties-Archive version 8.4.0\r\n"
    "Subject CPP_CG\r\n"
    "\tMetaclass Cygwin\r\n"
    "\t\tProperty BuildInIDE Bool \"False\"\r\n"
    "\t\tProperty HasIDEInterface Bool \"False\"\r\n"
    "\t\tProperty IDEInterfaceDLL String \"\"\r\n"
    "\tend\r\n"
    "\tMetaclass VANTREL_PowerPC_Target\r\n"
    "\t\tProperty BuildInIDE Bool \"True\"\r\n"
    "\t\tProperty HasIDEInterface Bool \"True\"\r\n"
    "\t\tProperty IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\r\n"
    "\tend\r\n"
    "\tMetaclass Microsoft\r\n"
    "\t\tProperty BuildInIDE Bool \"True\"\r\n"
    "\t\tProperty HasIDEInterface Bool \"True\"\r\n"
    "\t\tProperty IDEInterfaceDLL String \"$OMROOT/DLLs/VisualStudioIDE.dll\"\r\n"
    "\tend\r\n"
    "\tMetaclass Bare\r\n"
    "\t\tProperty BuildInIDE Bool \"True\"\r\n"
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

bool Ticked(HWND dialog, int row) {
    return SendDlgItemMessageW(dialog, kFirstBox + row, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool EditEnabled(HWND dialog, int row) {
    return IsWindowEnabled(GetDlgItem(dialog, kFirstEdit + row)) != FALSE;
}

// Waits until the message queue of the dialog has handled what was posted before.
void Settle(HWND dialog) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

// A click on a control of the dialog, returning once the dialog has handled it: a sent message
// overtakes posted ones, so a posted click followed by Settle could be looked at too early.
// False when the dialog did not answer in time (an error box it shows keeps it busy).
bool Click(HWND dialog, int id) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)), SMTO_NORMAL, 10000,
                               &ignored) != 0;
}

class IdeDllDialog : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(fs::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini", settings);
        userDirectory = tempFolder.File("R84") + "\\";
        fs::create_directories(userDirectory + "Share\\Properties");
        test::WriteWholeFile(factory(), kFactory);
        test::WriteWholeFile(site(), kSite);
        registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(userDirectory));
    }

    std::string factory() const { return userDirectory + "Share\\Properties\\factoryC++.prp"; }
    std::string site() const { return userDirectory + "Share\\Properties\\siteC++.prp"; }

    test::TempFolder tempFolder;
    std::string settings = tempFolder.File("RhVTLDriver.ini");
    std::string userDirectory;
    test::TestRegistry registry;
};

TEST_F(IdeDllDialog, TickSaveAndUntickThroughTheMainWindowsButton) {
    DriverProcess driver(L"-second_run", tempFolder.path().wstring());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> mainWindow = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(mainWindow) << "the main window did not appear";
    ClickButton(*mainWindow, kIdeDllCppButton);
    std::optional<HWND> found = WaitForTitledWindow(driver.id(), kIdeDllTitle, 10s);
    ASSERT_TRUE(found) << "the IDE DLL dialog did not appear";
    const HWND dialog = *found;
    // The rows are made once the dialog shows.
    test::Eventually([&] { return GetDlgItem(dialog, kFirstBox + 4) != nullptr; }, 10s, 50ms);
    Settle(dialog);

    EXPECT_EQ(ControlText(dialog, kCaption), L"Select C++ environments for VANTREL Integration:");
    const std::wstring names[] = {L"Cygwin", L"VANTREL_PowerPC_Target", L"Microsoft", L"Bare",
                                  L"SiteGnu_ARM_Cortex"};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(ControlText(dialog, kFirstName + row), names[row]);
    EXPECT_EQ(GetDlgItem(dialog, kFirstBox + 5), nullptr);
    EXPECT_FALSE(Ticked(dialog, 0));
    EXPECT_TRUE(EditEnabled(dialog, 0));
    EXPECT_TRUE(Ticked(dialog, 1));
    EXPECT_FALSE(EditEnabled(dialog, 1));
    EXPECT_FALSE(Ticked(dialog, 2));
    EXPECT_EQ(ControlText(dialog, kFirstEdit + 2), L"$OMROOT/DLLs/VisualStudioIDE.dll");

    // Rows 20 pixels apart from 55 down; Save and Close 5 pixels below the last.
    RECT box{};
    GetWindowRect(GetDlgItem(dialog, kFirstBox + 4), &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    EXPECT_EQ(box.top, 55 + 4 * 20);
    RECT save{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &save);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&save), 2);
    EXPECT_EQ(save.top, 55 + 5 * 20 + 5);
    SaveWindowPicture(dialog, L"ide_dll_dialog.bmp");

    // Cygwin, "False" and empty: ticked, saved, both properties changed and a copy kept.
    ASSERT_TRUE(Click(dialog, kFirstBox + 0));
    EXPECT_TRUE(Ticked(dialog, 0));
    EXPECT_FALSE(EditEnabled(dialog, 0));
    EXPECT_EQ(ControlText(dialog, kFirstEdit + 0), L"$OMROOT/DLLs/ZiRUZOVA.dll");
    EXPECT_EQ(
        ReadIniString("SavedIDEDllPaths", "Cygwin in Rhapsody 8.4 (x64)", "missing", 256, settings),
        "");
    EXPECT_EQ(ReadIniString("SavedHasIDEInterface", "Cygwin in Rhapsody 8.4 (x64)", "missing", 256,
                            settings),
              "False");
    // Bare has neither property: both are inserted.
    ASSERT_TRUE(Click(dialog, kFirstBox + 3));
    ASSERT_TRUE(Click(dialog, IDOK));
    std::string expected = kFactory;
    expected.replace(expected.find("Bool \"False\"\r\n\t\tProperty IDEInterfaceDLL String \"\""),
                     50,
                     "Bool \"True\"\r\n\t\tProperty IDEInterfaceDLL String "
                     "\"$OMROOT/DLLs/ZiRUZOVA.dll\"");
    expected.replace(expected.find("\"True\"\r\n\tend\r\nend\r\n"), 19,
                     "\"True\"\r\n\t\tProperty HasIDEInterface Bool \"True\"\r\n\t\tProperty "
                     "IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\r\n\tend\r\nend\r\n");
    EXPECT_EQ(test::ReadWholeFile(factory()), expected);
    EXPECT_EQ(test::ReadWholeFile(factory() + ".backup"), kFactory);
    EXPECT_FALSE(fs::exists(site() + ".backup"));

    // Saved again: nothing more is inserted, and the copy still holds the file of before.
    ASSERT_TRUE(Click(dialog, IDOK));
    EXPECT_EQ(test::ReadWholeFile(factory()), expected);
    EXPECT_EQ(test::ReadWholeFile(factory() + ".backup"), kFactory);

    // Unticked: the kept values come back, and Save writes them.
    ASSERT_TRUE(Click(dialog, kFirstBox + 0));
    EXPECT_FALSE(Ticked(dialog, 0));
    EXPECT_TRUE(EditEnabled(dialog, 0));
    EXPECT_EQ(ControlText(dialog, kFirstEdit + 0), L"");
    ASSERT_TRUE(Click(dialog, IDOK));
    std::string restored = expected;
    restored.replace(restored.find("Bool \"True\"\r\n\t\tProperty IDEInterfaceDLL String "
                                   "\"$OMROOT/DLLs/ZiRUZOVA.dll\""),
                     74, "Bool \"False\"\r\n\t\tProperty IDEInterfaceDLL String \"\"");
    EXPECT_EQ(test::ReadWholeFile(factory()), restored);

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    PostMessageW(*mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.WaitForExit(10s), 0u);
}

}  // namespace
}  // namespace rhvtl::e2e
