// Check setup as an administrator's script and a user meet it: RhVTLDriver.exe -check_setup on
// a working setup, then with one prerequisite broken at a time, and the main window's button.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "driver/install/helpers_registration.h"
#include "driver/platform/ini.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/sockets.h"
#include "driver/platform/tcp_listen.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/support/eventually.h"
#include "tests/support/socket_layer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::WriteWholeFile;

// Control IDs of the main window's check button and of the check window's list box; they are
// passed to GetDlgItem and WM_COMMAND, so they must equal the IDs in the driver's dialogs.
constexpr int kCheckSetupButton = 1069;
constexpr int kCheckList = 1070;
// Together with the standard dialog class "#32770", this title is how FindWindowW finds the check
// window after the button is clicked.
constexpr const wchar_t* kCheckTitle = L"Rhapsody and VANTREL Integration Driver - Check setup";
// Subkey of HKEY_CLASSES_ROOT that the check reports as Rhapsody's registered automation server.
constexpr const wchar_t* kProgIdKey = L"Rhapsody.Application\\CLSID";

// A properties file with one environment that names the driver's IDE interface DLL.
std::string Properties(const std::string& subject, const std::string& environment) {
    // Builds a properties archive with CRLF line ends: one Subject holding one Metaclass whose
    // IDEInterfaceDLL names the driver's DLL, so the check lists that Metaclass as an environment;
    // e.g. Properties("C_CG", "VANTREL_C") puts VANTREL_C on the C environments line.
    return "I-Logix-Properties-Archive version 8.0.0\r\nSubject " + subject +
           "\r\n\tMetaclass " + environment +
           "\r\n\t\tProperty BuildInIDE Bool \"True\"\r\n"
           "\t\tProperty HasIDEInterface Bool \"True\"\r\n"
           "\t\tProperty IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\r\n"
           "\tend\r\nend\r\nend\r\n";
}

// Outcome of one check run: the exit code if the process ended, the console text captured, and the
// report file's contents.
struct CheckRun {
    std::optional<DWORD> exitCode;
    std::string printed;
    std::string file;
};

// Splits text at newlines and drops a trailing CR from each line, so CRLF output compares equal to
// plain strings; a last line without a newline is kept, and empty text yields no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A working Rhapsody 8.0 (a 32-bit program, so in the 32-bit registry view) with the driver
// installed as -install leaves it, VANTREL (vantrel-sim) on the settings' API port, and the
// driver's ports free.
class CheckSetup : public ::testing::Test {
protected:
    // The simulator starts first so its port can go into the settings copy; the copy sits in the
    // temp folder, which Run uses as the working folder, so the check reads these values and not
    // the installed ones.
    void SetUp() override {
        ASSERT_EQ(vantrel.Start({}), "");
        const fs::path bin = fs::path(DriverExecutable()).parent_path();
        fs::copy_file(bin / "RhVTLDriver.ini", tempFolder.File("RhVTLDriver.ini"));
        SetSetting("IDE", "IDEToDriverPort", std::to_string(FreeTcpPort()));
        SetSetting("Helpers", "HelpersToDriverPort", std::to_string(FreeTcpPort()));
        SetSetting("Vantrel", "APIPort", std::to_string(vantrel.port()));

        // Kept narrow because the failure messages quote this folder in their -install advice.
        driverFolder = Narrow(bin.wstring());
        fs::create_directories(tempFolder.path() / "R80" / "Share" / "DLLs");
        fs::create_directories(tempFolder.path() / "R80" / "Share" / "Properties");
        // A fresh rhapsody.ini with no helpers, into which AddDriverHelpers writes them as
        // -install does; the passing run then expects 19 of 19.
        WriteWholeFile(ini(), "[General]\r\nAnimationPortNumber=" +
                                  std::to_string(FreeTcpPort()) +
                                  "\r\n[Helpers]\r\nnumberOfElements=0\r\n");
        ASSERT_EQ(AddDriverHelpers(ini(), driverFolder + "\\"), HelpersChange::Done);
        // The x86 build is copied so the bitness check matches the 32-bit Rhapsody registered
        // below; the last failure case overwrites it.
        fs::copy_file(bin / "x86" / "ZiRUZOVA.dll", dll());
        const std::string properties = UserFolder() + "Share\\Properties\\";
        // A factory and a site file for each language, each naming one environment, so each
        // environments line expects two names, factory first.
        WriteWholeFile(properties + "factoryC++.prp", Properties("CPP_CG", "VANTREL_PowerPC"));
        WriteWholeFile(properties + "siteC++.prp", Properties("CPP_CG", "Site_PowerPC"));
        WriteWholeFile(properties + "factoryC.prp", Properties("C_CG", "VANTREL_C"));
        WriteWholeFile(properties + "siteC.prp", Properties("C_CG", "Site_C"));
        registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\R80\\", Widen(UserFolder()));

        // The class Rhapsody 8.0's installer registers its automation server under.
        HKEY key = nullptr;
        // True only when the key cannot be opened; the test then creates it, and TearDown removes
        // only a registration it created, leaving an existing one alone.
        createdProgId = RegOpenKeyExW(HKEY_CLASSES_ROOT, kProgIdKey, 0, KEY_READ, &key) != 0;
        if (key != nullptr)
            RegCloseKey(key);
        if (createdProgId) {
            const std::wstring classId = L"{6E7B3C5A-1D2F-4B8E-9A0C-3F5D7E9B1A2C}";
            // The size in bytes includes the terminating null, as REG_SZ data needs.
            ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, kProgIdKey, nullptr, REG_SZ,
                                      classId.c_str(),
                                      static_cast<DWORD>((classId.size() + 1) * sizeof(wchar_t))),
                      0);
        }
    }
    void TearDown() override {
        if (createdProgId)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Rhapsody.Application");
    }

    // All Rhapsody paths lie under the temp folder's R80, the folder registered as the user
    // folder; the trailing backslash lets callers append names.
    std::string UserFolder() const { return tempFolder.File("R80") + "\\"; }
    std::string ini() const { return UserFolder() + "rhapsody.ini"; }
    std::string dll() const { return UserFolder() + "Share\\DLLs\\ZiRUZOVA.dll"; }
    std::string settings() const { return tempFolder.File("RhVTLDriver.ini"); }
    void SetSetting(const char* section, const char* key, const std::string& value) {
        // The assertion expects WriteIniString to return false when the write succeeds.
        ASSERT_FALSE(WriteIniString(section, key, value, settings()));
    }
    uint32_t Setting(const char* section, const char* key) {
        // A missing key reads as the default "0", so it returns 0; text that is not a number makes
        // std::stoul throw.
        return static_cast<uint32_t>(std::stoul(ReadIniString(section, key, "0", 256, settings())));
    }

    // Runs the check as a script does, with its output redirected to a file of its own (Wine may
    // close the child's copy of an inherited handle only later).
    CheckRun Run() {
        // ++runs gives each run its own printed-N.txt, so one run never reads another's output;
        // the report file is read from the temp folder where the check writes it.
        const ScriptRun script =
            RunDriverAsScript(L"-check_setup", tempFolder.path().wstring(),
                              tempFolder.File("printed-" + std::to_string(++runs) + ".txt"));
        return {script.exitCode, script.printed,
                ReadWholeFile(tempFolder.File("RhVTLDriver-check.txt"))};
    }

    // Runs the check and expects exactly this line among the file's, and a failed exit.
    void ExpectFailure(const std::string& line) {
        const CheckRun run = Run();
        // exitCode is optional, so this also fails when the process did not end.
        EXPECT_EQ(run.exitCode, 1u);
        const std::vector<std::string> lines = Lines(run.file);
        // The line must equal a whole report line, not just a part of one.
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "expected: " << line << "\nfound:\n" << run.file;
    }

    test::StartedSocketLayer sockets;
    vantrel_sim::SimProcess vantrel;
    test::TempFolder tempFolder;
    test::TestRegistry registry;
    std::string driverFolder;
    bool createdProgId = false;
    int runs = 0;
};

// After the passing run, each scope breaks one prerequisite and restores it before the next, so
// exactly one line fails at a time; the 64-bit DLL case comes last and is not undone.
TEST_F(CheckSetup, AWorkingSetupPassesAndEachBrokenPrerequisiteGivesItsLine) {
    const CheckRun passing = Run();
    EXPECT_EQ(passing.exitCode, 0u) << passing.file;
    const std::vector<std::string> lines = Lines(passing.file);
    const uint32_t idePort = Setting("IDE", "IDEToDriverPort");
    for (const std::string& line : std::vector<std::string>{
             "OK    IDE port " + std::to_string(idePort) + ": free on 127.0.0.1",
          "OK    VANTREL answers at localhost:" + std::to_string(vantrel.port()) +
              " (UDP) with packets of 1024 bytes",
          "OK    Rhapsody 8.0: automation server \"Rhapsody.Application\" is registered",
          "OK    Rhapsody 8.0: 19 of 19 helpers registered in " + ini(),
          "OK    Rhapsody 8.0: " + dll() + " is 32-bit, as this Rhapsody",
          "OK    Rhapsody 8.0: C++ environments naming ZiRUZOVA.dll: VANTREL_PowerPC, "
          "Site_PowerPC",
          "OK    Rhapsody 8.0: C environments naming ZiRUZOVA.dll: VANTREL_C, Site_C"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "expected: " << line << "\nfound:\n" << passing.file;
    }
    // What the console got is what the file holds, and where it is.
    EXPECT_EQ(passing.printed,
              passing.file + "The lines above are in " + tempFolder.File("RhVTLDriver-check.txt") +
                  ".\r\n");

    {
        SCOPED_TRACE("a taken port");
        // While stranger listens exclusively on the IDE port at loopback, the check must find the
        // port taken; the scope ends that listener before the next case.
        TcpSocket stranger;
        ASSERT_FALSE(ListenExclusive(&stranger, kLoopbackAddress, static_cast<uint16_t>(idePort), 1));
        ExpectFailure("FAIL  IDE port " + std::to_string(idePort) + ": port " +
                      std::to_string(idePort) +
                      " is in use by another program; choose another IDE port in \"Integration "
                      "Parameters\"");
    }
    {
        SCOPED_TRACE("no debugger");
        // A free TCP port number serves as a UDP API port where nothing answers, so the check
        // gives up after its 1 s wait.
        const std::string nobody = std::to_string(FreeTcpPort());
        SetSetting("Vantrel", "APIPort", nobody);
        ExpectFailure("FAIL  VANTREL does not answer at localhost:" + nobody +
                      " (UDP) within 1 s; start VANTREL with its Remote API on port " + nobody +
                      " and packet length 1024 (APIPort and PacketLength in \"Integration "
                      "Parameters\")");
        SetSetting("Vantrel", "APIPort", std::to_string(vantrel.port()));
    }
    {
        SCOPED_TRACE("a bad settings value");
        // 70000 lies outside 0 to 65535; the message names the settings file by the relative path
        // .\RhVTLDriver.ini.
        SetSetting("Vantrel", "APIPort", "70000");
        ExpectFailure("FAIL  Settings: [Vantrel] APIPort in .\\RhVTLDriver.ini is out of range "
                      "(0 to 65535); correct it in \"Integration Parameters\"");
        SetSetting("Vantrel", "APIPort", std::to_string(vantrel.port()));
    }
    // Advice suffix shared by the last two failure lines.
    const std::string install =
        "; close Rhapsody and run RhVTLDriver.exe -install \"" + driverFolder + "\" as administrator";
    {
        SCOPED_TRACE("helpers missing");
        // Saved so that rewriting the file restores the 19 helpers for the next case.
        const std::string installed = ReadWholeFile(ini());
        ASSERT_EQ(RemoveHelpers(ini()), HelpersChange::Done);
        ExpectFailure("FAIL  Rhapsody 8.0: none of the driver's 19 helpers is registered in " +
                      ini() + install);
        WriteWholeFile(ini(), installed);
    }
    {
        SCOPED_TRACE("a 64-bit DLL in a 32-bit Rhapsody");
        // The DLL beside the executable, not the one in x86, is the 64-bit build the expected
        // message describes.
        fs::copy_file(fs::path(DriverExecutable()).parent_path() / "ZiRUZOVA.dll", dll(),
                      fs::copy_options::overwrite_existing);
        ExpectFailure("FAIL  Rhapsody 8.0: " + dll() +
                      " is a 64-bit DLL, but this Rhapsody is a 32-bit program and loads only "
                      "32-bit DLLs" + install + " (it copies the DLL of each Rhapsody's bitness)");
    }
}

// The script run supplies the expected lines; the driver is then started with -second_run, its
// button clicked, and the check window's list compared with them line by line.
TEST_F(CheckSetup, TheMainWindowsButtonShowsTheSameLines) {
    const CheckRun run = Run();
    ASSERT_TRUE(run.exitCode.has_value());
    DriverProcess driver(L"-second_run", tempFolder.path().wstring());
    ASSERT_TRUE(driver.started());
    std::optional<ShownDialog> main = WaitForDialog(driver.id(), 30s);
    ASSERT_TRUE(main);
    // PostMessageW returns at once, so the test is not held while the driver handles the click and
    // opens the check window.
    PostMessageW(main->window, WM_COMMAND, MAKEWPARAM(kCheckSetupButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main->window, kCheckSetupButton)));
    HWND check = nullptr;
    ASSERT_TRUE(test::Eventually(
        [&] { return (check = FindWindowW(L"#32770", kCheckTitle)) != nullptr; }, 30s));
    // The window may be found before its list exists or has taken its lines.
    HWND list = nullptr;
    LRESULT count = 0;
    EXPECT_TRUE(test::Eventually(
        [&] {
            list = GetDlgItem(check, kCheckList);
            return (count = SendMessageW(list, LB_GETCOUNT, 0, 0)) > 0;
        },
        10s));
    std::vector<std::string> shown;
    for (LRESULT i = 0; i < count; ++i) {
        // A zeroed buffer for each item's text.
        wchar_t text[1024] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        shown.push_back(Narrow(text));
    }
    // The list must hold the same lines, in the same order, as the report file.
    EXPECT_EQ(shown, Lines(run.file));
    // IDCANCEL closes the check window; the test then waits until it is destroyed.
    PostMessageW(check, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(test::Eventually([&] { return !IsWindow(check); }, 10s));
}

}  // namespace
}  // namespace rhvtl::e2e
