// The Parameters dialog as a user works with it: what it refuses and where it puts the focus,
// what OK writes, and the way back from settings that did not load.

#include <gtest/gtest.h>

#include <filesystem>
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
using test::ReadWholeFile;

// Caption that OpenParameters and the rights tests pass to WaitForTitledWindow to find the opened
// dialog among the driver's top-level windows.
constexpr const wchar_t* kParametersTitle = L"Rhapsody and VANTREL Integration Driver - Parameters";
// Button of the main window that opens the dialog, pressed through ClickButton as the button
// itself would notify its parent.
constexpr int kParametersButton = 1014;
// Dialog button that refills the fields with defaults; the refusal loop sends its click before
// each row so that only one field is bad at a time.
constexpr int kLoadDefaults = 1038;

// The dialog's fields by their control ids.
enum Field : int {
    // Each id serves twice: SetDlgItemTextW types into the control, and GetDlgItem gives the
    // handle that must hold the focus after a refusal.
    kAnimationFdxBuffer = 1012,
    kFdxPooling = 1013,
    kToRhapsodyChannel = 1015,
    kToTargetChannel = 1016,
    kAnimationPort = 1017,
    kApiPort = 1018,
    kPacketLength = 1019,
    kHelpersPort = 1020,
    kIdePort = 1021,
    kTestConductorChannel = 1022,
    kTestConductorBuffer = 1023,
    // Its last refusal row types 20006, the helpers port that OK is shown to write in
    // OkWritesBothFilesThenSaysWhenTheyApply, so the two ports collide.
    kProxyPort = 1050,
};

// A message box found by caption, with its owner kept so a test can tell whether the dialog or the
// main window parents it.
struct Box {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::wstring text;
};

// Waits up to 10 s for a top-level window of the process with the caption and returns nothing on
// timeout, so callers ASSERT on the optional; the owner comes from GW_OWNER and the message from
// the box's control with id 0xFFFF.
std::optional<Box> WaitForBox(DWORD processId, const std::wstring& caption) {
    std::optional<HWND> box = WaitForTitledWindow(processId, caption, 10s);
    if (!box)
        return std::nullopt;
    return Box{*box, GetWindow(*box, GW_OWNER), ControlText(*box, 0xFFFF)};
}

// The OK click is posted, so this thread is not held while the box handles it; the poll then gives
// the box up to 10 s to be destroyed, so the next step finds the dialog rather than the box.
void PressOkAndWaitUntilGone(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    test::Eventually([box] { return !IsWindow(box); }, 10s);
}

// The control that has the keyboard focus in the dialog's thread.
HWND FocusedControl(HWND dialog) {
    // GetFocus only reports the calling thread's focus, so the focus is read from the GUI thread
    // that owns the dialog in the driver process.
    GUITHREADINFO info{};
    // GetGUIThreadInfo needs cbSize set before the call, or it fails and this returns null.
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// Rhapsody 8.0 (32-bit view) whose user folder has no rhapsody.ini yet, and Rhapsody 8.4
// (64-bit view) with its animation port; the driver works in a folder with its settings.
class Parameters : public ::testing::Test {
protected:
    // Each test starts from the RhVTLDriver.ini shipped beside the driver, copied into its own
    // temp folder, so whatever OK writes stays there; both user folders are made, but only R84
    // gets a rhapsody.ini.
    void SetUp() override {
        std::filesystem::copy_file(
            std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini", settings);
        for (const char* name : {"R80", "R84"})
            std::filesystem::create_directories(tempFolder.path() / name);
        // R80 is left with no rhapsody.ini, which the tests that open installation 0 rely on for a
        // failed load and an empty animation port.
        WriteIniString("General", "AnimationPortNumber", "6423", Ini("R84"));
        registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\R80\\", Widen(UserFolder("R80")));
        registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(UserFolder("R84")));
    }

    // Ends with a backslash, because the registry gets it as a folder and Ini appends the file
    // name straight after it.
    std::string UserFolder(const std::string& name) const { return tempFolder.File(name) + "\\"; }
    std::string Ini(const std::string& name) const { return UserFolder(name) + "rhapsody.ini"; }

    // Starts the driver, selects the installation and opens the dialog.
    HWND OpenDialog(int installation) {
        // Written before the driver starts, so the selector opens on that installation; in these
        // tests 0 is R80 and 1 is R84, as the files they read back show.
        WriteIniString("VersionSelect", "LastIndex", std::to_string(installation), settings);
        // The driver works in the temp folder, so it reads and writes the copied settings there.
        driver.emplace(L"-second_run", tempFolder.path().wstring());
        EXPECT_TRUE(driver->started());
        std::optional<HWND> window = WaitForMainWindow(driver->id(), 20s);
        if (!window)
            return nullptr;
        mainWindow = *window;
        // Select is pressed and the first log line awaited, so the driver has tried to load the
        // installation's settings before the dialog opens; the failed-load test reads the log that
        // this leaves.
        ClickButton(mainWindow, kSelectButton);
        WaitForLogLines(mainWindow, 1, 20s);
        return OpenParameters();
    }

    HWND OpenParameters() {
        ClickButton(mainWindow, kParametersButton);
        // Null when the dialog does not appear within 10 s; every caller ASSERTs against that.
        return WaitForTitledWindow(driver->id(), kParametersTitle, 10s).value_or(nullptr);
    }

    void CloseDriver() {
        // Posted as a user closing the window; the driver must then exit with code 0 within 10 s.
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        EXPECT_EQ(driver->WaitForExit(10s), 0u);
    }

    test::TempFolder tempFolder;
    // Declared after tempFolder on purpose: members are built in declaration order, so
    // tempFolder.File is called on an already made folder.
    std::string settings = tempFolder.File("RhVTLDriver.ini");
    test::TestRegistry registry;
    // Empty until OpenDialog starts the driver, so each test chooses the installation before the
    // process exists.
    std::optional<DriverProcess> driver;
    HWND mainWindow = nullptr;
};

// One bad entry: the field, the text typed into it and the exact message the Error box must show.
struct Refusal {
    Field field;
    const wchar_t* text;
    const wchar_t* message;
};

// Each row on its own, the other fields at their default values.
constexpr Refusal kRefusals[] = {
    {kIdePort, L"", L"IDE DLL to driver port is invalid."},
    {kIdePort, L"65536", L"IDE DLL to driver port is out of range (0-65535)."},
    {kIdePort, L"0", L"IDE DLL to driver port must not be 0."},
    {kHelpersPort, L"", L"Rhapsody Helpers (local menu) to driver port is invalid."},
    {kHelpersPort, L"70000",
     L"Rhapsody Helpers (local menu) to driver port is out of range (0-65535)."},
    {kHelpersPort, L"20005",
     L"Rhapsody Helpers (local menu) to driver port must differ from IDE DLL to driver port."},
    {kApiPort, L"", L"VANTREL API port is invalid."},
    {kApiPort, L"65536", L"VANTREL API port is out of range (0-65535)."},
    {kApiPort, L"0", L"VANTREL API port must not be 0."},
    {kPacketLength, L"", L"VANTREL API packet length is invalid."},
    {kPacketLength, L"8", L"VANTREL API packet length is out of range (16-65507)."},
    {kAnimationPort, L"", L"Rhapsody animation port is invalid."},
    {kAnimationPort, L"65536", L"Rhapsody animation port is out of range (0-65535)."},
    {kAnimationPort, L"0", L"Rhapsody animation port must not be 0."},
    {kProxyPort, L"port", L"Test Conductor port is invalid."},
    {kProxyPort, L"1023", L"Test conductor port is out of range (1024-65535)."},
    {kProxyPort, L"-5", L"Test conductor port is out of range (1024-65535)."},
    {kProxyPort, L"20006",
     L"Test Conductor port must differ from Rhapsody Helpers (local menu) to driver port."},
    {kToRhapsodyChannel, L"   ", L"To Rhapsody FDX Channel name must be specified."},
    {kToTargetChannel, L"", L"To Target FDX Channel name must be specified."},
    {kAnimationFdxBuffer, L"", L"Animation FDX buffer length is invalid."},
    {kAnimationFdxBuffer, L"67108865",
     L"Animation FDX buffer length is out of range (67 108 864)."},
    {kAnimationFdxBuffer, L"6", L"Animation FDX buffer length must be at least 7 bytes."},
    {kFdxPooling, L"", L"Animation FDX pooling interval is invalid."},
    {kFdxPooling, L"0", L"Animation FDX pooling interval is out of range (1-10000)."},
    {kTestConductorChannel, L" ", L"Test Conductor FDX Channel name must be specified."},
    {kTestConductorBuffer, L"ten", L"Test Conductor FDX buffer length is invalid."},
    {kTestConductorBuffer, L"67108865",
     L"Test Conductor FDX buffer length is out of range (67 108 864 )."},
    {kTestConductorBuffer, L"23", L"Test Conductor FDX buffer length must be at least 24 bytes."},
};

// For each row: an Error box owned by the dialog, the dialog still open, focus on the bad field
// and the typed text kept; Cancel afterwards must leave both files byte for byte as they were.
TEST_F(Parameters, OkRefusesEachBadFieldWithItsMessageAndFocusesIt) {
    const HWND dialog = OpenDialog(1);
    ASSERT_NE(dialog, nullptr) << "the Parameters dialog did not appear";
    // Values loaded from the copied settings and from R84's rhapsody.ini, whose 6423 was written
    // in SetUp.
    EXPECT_EQ(ControlText(dialog, kIdePort), L"20005");
    EXPECT_EQ(ControlText(dialog, kAnimationPort), L"6423");
    EXPECT_EQ(ControlText(dialog, kToRhapsodyChannel), L"fdxToRhapsody");
    // Painted through before the picture is taken.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::this_thread::sleep_for(500ms);
    SaveWindowPicture(dialog, L"parameters_dialog.bmp");
    // Snapshots compared after Cancel, to show that no refused OK and no Load Defaults wrote
    // either file.
    const std::string settingsBefore = ReadWholeFile(settings);
    const std::string rhapsodyBefore = ReadWholeFile(Ini("R84"));

    for (const Refusal& row : kRefusals) {
        // Failures inside the loop are labelled with the row's message, which tells the rows
        // apart.
        SCOPED_TRACE(row.message);
        // Pressed and done before the field is set: a posted click would come after the text.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kLoadDefaults, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, kLoadDefaults)));
        // The defaults leave the animation port as it is.
        SetDlgItemTextW(dialog, kAnimationPort, L"6423");
        // Every other field holds a default, so the box can only be about this row's field.
        SetDlgItemTextW(dialog, row.field, row.text);
        ClickButton(dialog, IDOK);
        std::optional<Box> box = WaitForBox(driver->id(), L"Error");
        ASSERT_TRUE(box) << "no message box";
        EXPECT_EQ(box->text, row.message);
        // The box must belong to the dialog, not to the main window, so that the dialog stays
        // modal behind it.
        EXPECT_EQ(box->owner, dialog);
        PressOkAndWaitUntilGone(box->window);
        // Read after the box is gone, because the field takes the focus only once the box's modal
        // loop has ended.
        const HWND expected = GetDlgItem(dialog, row.field);
        EXPECT_TRUE(test::Eventually([&] { return FocusedControl(dialog) == expected; }, 10s));
        EXPECT_TRUE(IsWindow(dialog));
        // The refused text must stay in the field for the user to correct rather than being reset.
        EXPECT_EQ(ControlText(dialog, row.field), row.text) << "the input was not kept";
    }

    // Defaults loaded and then cancelled change neither file.
    ClickButton(dialog, kLoadDefaults);
    // Cancel after Load Defaults, so the file comparison below also covers defaults that were
    // loaded but never confirmed.
    ClickButton(dialog, IDCANCEL);
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(dialog); }, 10s));
    EXPECT_EQ(ReadWholeFile(settings), settingsBefore);
    EXPECT_EQ(ReadWholeFile(Ini("R84")), rhapsodyBefore);
    CloseDriver();
}

// A valid OK splits its writes: the IDE port and the channel go to RhVTLDriver.ini, the animation
// port to R84's rhapsody.ini; the dialog closes before its Information box appears.
TEST_F(Parameters, OkWritesBothFilesThenSaysWhenTheyApply) {
    const HWND dialog = OpenDialog(1);
    ASSERT_NE(dialog, nullptr) << "the Parameters dialog did not appear";
    SetDlgItemTextW(dialog, kIdePort, L"20105");
    SetDlgItemTextW(dialog, kAnimationPort, L"6500");
    SetDlgItemTextW(dialog, kToTargetChannel, L"toTarget2");
    ClickButton(dialog, IDOK);

    std::optional<Box> box = WaitForBox(driver->id(), L"Information");
    ASSERT_TRUE(box) << "no closing message";
    EXPECT_EQ(box->text, L"New parameters will take effect at next driver run.");
    // Owned by the main window, since the dialog is already destroyed when the box appears.
    EXPECT_EQ(box->owner, mainWindow);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(ReadIniString("IDE", "IDEToDriverPort", "", 256, settings), "20105");
    EXPECT_EQ(ReadIniString("Animation", "RhapsodyToTargetChannelName", "", 256, settings),
              "toTarget2");
    // A field left as loaded reads back as 20006 after OK.
    EXPECT_EQ(ReadIniString("Helpers", "HelpersToDriverPort", "", 256, settings), "20006");
    EXPECT_EQ(ReadIniString("General", "AnimationPortNumber", "", 256, Ini("R84")), "6500");
    PressOkAndWaitUntilGone(box->window);
    CloseDriver();
}

// The log's hint after a failed load leads to the dialog, which mends the file; Select then
// starts the driver.
TEST_F(Parameters, SettingsThatDidNotLoadAreMendedThroughTheDialog) {
    // R80 has no rhapsody.ini, so the Select that OpenDialog pressed logs a failed load followed
    // by a hint that names the dialog, and the animation port field is empty.
    const HWND dialog = OpenDialog(0);
    ASSERT_NE(dialog, nullptr) << "the Parameters dialog did not appear";
    const std::vector<std::wstring> log = ListBoxLines(mainWindow, kLogList);
    // Exactly two lines, so the hint is the second one.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find(L"\"Integration Parameters\""), std::wstring::npos);
    EXPECT_EQ(ControlText(dialog, kAnimationPort), L"");

    // Typing a port and pressing OK is what creates R80's rhapsody.ini, which the read below
    // checks.
    SetDlgItemTextW(dialog, kAnimationPort, L"6424");
    ClickButton(dialog, IDOK);
    std::optional<Box> box = WaitForBox(driver->id(), L"Information");
    ASSERT_TRUE(box) << "no closing message";
    PressOkAndWaitUntilGone(box->window);
    EXPECT_EQ(ReadIniString("General", "AnimationPortNumber", "", 256, Ini("R80")), "6424");

    // With the port stored, a second Select starts the driver, which the hidden version list
    // shows.
    ClickButton(mainWindow, kSelectButton);
    EXPECT_TRUE(test::Eventually([&] { return !ControlVisible(mainWindow, kVersionList); }, 20s))
        << "the driver did not start after the settings were mended";
    CloseDriver();
}

// A file that cannot be written is named, and the dialog does not claim that anything saved.
TEST_F(Parameters, AFileThatCannotBeWrittenIsNamedInAnErrorBox) {
    // A folder where rhapsody.ini should be: nothing can read or replace it.
    std::filesystem::create_directories(tempFolder.path() / "R80" / "rhapsody.ini");
    // Installation 0 is R80, whose rhapsody.ini path is now the folder made just above.
    const HWND dialog = OpenDialog(0);
    ASSERT_NE(dialog, nullptr) << "the Parameters dialog did not appear";
    SetDlgItemTextW(dialog, kAnimationPort, L"6424");
    // A second change that belongs in RhVTLDriver.ini, to show that the other file is still
    // written when one fails.
    SetDlgItemTextW(dialog, kFdxPooling, L"20");
    ClickButton(dialog, IDOK);

    std::optional<Box> box = WaitForBox(driver->id(), L"Error");
    ASSERT_TRUE(box) << "the failed write was not reported";
    // The box names the full path that failed and the file the rest went to.
    EXPECT_EQ(box->text, L"The Rhapsody animation port could not be saved to " + Widen(Ini("R80")) +
                             L". The other parameters have been saved to .\\RhVTLDriver.ini.");
    PressOkAndWaitUntilGone(box->window);
    // The dialog stays open after the failure, so the user can cancel or retry.
    EXPECT_TRUE(IsWindow(dialog));
    // No Information box within 1 s: the dialog does not report success after a partial save.
    EXPECT_FALSE(WaitForTitledWindow(driver->id(), L"Information", 1s));
    // Written to RhVTLDriver.ini despite the rhapsody.ini failure.
    EXPECT_EQ(ReadIniString("Animation", "FDXPooling", "", 256, settings), "20");
    // Cancel, because OK would only fail again on the same folder.
    ClickButton(dialog, IDCANCEL);
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(dialog); }, 10s));
    CloseDriver();
}

}  // namespace
}  // namespace rhvtl::e2e
