// The tour that `make run` plays when there is no display to hand to the user: the driver
// beside rhapsody-sim and vantrel-sim, driven through the same steps an engineer takes, with
// the driver's log printed as it grows and pictures of its windows kept.
//   rhvtl-tour --tour <demo installation> <model> <target program> <picture folder>
//   rhvtl-tour --ide <connect|disconnect|download PATH|run|break|go|close|exit|status> [port]
//   rhvtl-tour --switches
// The second form asks a running driver through ZiRUZOVA.dll, as Rhapsody's IDE interface
// does; the third lists the helper switches a user can run by hand.

#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/install/helper_commands.h"
#include "driver/platform/ini.h"
#include "driver/platform/sockets.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/e2e/ide_dll_win32.h"
#include "tests/e2e/ide_peer_win32.h"
#include "tests/e2e/main_window_probe_win32.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"
#include "tools/rhapsody-sim/sim_process_win32.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::tour {
namespace {

using namespace std::chrono_literals;
using e2e::DriverProcess;
using e2e::IdeDll;

constexpr int kBreakpointsButton = 1041;
constexpr int kBreakpointsList = 1040;
constexpr const wchar_t* kBreakpointsTitle = L"VANTREL Breakpoints";
// The state the tour sets its breakpoint on, as rhapsody-sim names it in the demo model, and
// the entry a flat C++ statechart gives it in the target's code.
constexpr const char* kStatePath = "Default::Motor::statechart_0::Idle";
constexpr const char* kStateEntry = "Motor::Idle::enter";
// What Rhapsody sends the target once the animation runs: the events of the demo model.
const std::vector<std::string> kModelMessages = {"evGo", "evStop", "evGo"};

void Say(const std::string& line) {
    std::printf("tour: %s\n", line.c_str());
    std::fflush(stdout);
}

// Prints each new line of the main window's log as "driver: <line>", from its own thread, so
// that the lines come out while the tour waits.
class LogFollower {
public:
    explicit LogFollower(HWND dialog) : thread_([this, dialog] { Follow(dialog); }) {}
    ~LogFollower() { Stop(); }
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    void Stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Follow(HWND dialog) {
        size_t printed = 0;
        for (;;) {
            const bool last = !running_;
            const std::vector<std::wstring> lines = e2e::ListBoxLines(dialog, e2e::kLogList);
            for (; printed < lines.size(); ++printed) {
                std::printf("driver: %s\n", Narrow(lines[printed]).c_str());
                std::fflush(stdout);
            }
            if (last || !IsWindow(dialog))
                return;
            std::this_thread::sleep_for(100ms);
        }
    }

    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct TourPaths {
    std::filesystem::path installation;  // the demo Rhapsody installation's files
    std::string model;
    std::string program;
    std::filesystem::path pictures;
};

class Tour {
public:
    explicit Tour(TourPaths paths) : paths_(std::move(paths)) {}

    // 0 when every step did what it should.
    int Play() {
        SocketLayer socketLayer;
        if (socketLayer.Start() != SocketError::None)
            return Fail("the socket layer could not be started");
        return Steps();
    }

private:
    int Fail(const std::string& what) {
        Say("FAILED: " + what);
        return 1;
    }

    // The demo installation in a folder of its own, registered as Rhapsody 8.4, and the
    // driver's settings beside it, every port free so that the tour runs beside anything.
    bool Prepare() {
        const std::filesystem::path installation = work_.path() / "Rhapsody84";
        std::error_code error;
        std::filesystem::copy(paths_.installation, installation,
                              std::filesystem::copy_options::recursive, error);
        if (error)
            return false;
        animationPort_ = e2e::FreeTcpPort();
        idePort_ = e2e::FreeTcpPort();
        const std::string rhapsodyIni = (installation / "rhapsody.ini").string();
        WriteIniString("General", "AnimationPortNumber", std::to_string(animationPort_),
                       rhapsodyIni);
        const std::wstring folder = installation.wstring() + L"\\";
        registry_.AddRhapsody(RegistryView::Bits64, L"8.4", folder, folder);

        std::filesystem::copy_file(
            std::filesystem::path(e2e::DriverExecutable()).parent_path() / "RhVTLDriver.ini",
            settings_, error);
        if (error)
            return false;
        WriteIniString("VersionSelect", "LastIndex", "0", settings_);
        WriteIniString("Vantrel", "APIPort", std::to_string(vantrel_.port()), settings_);
        WriteIniString("IDE", "IDEToDriverPort", std::to_string(idePort_), settings_);
        WriteIniString("Helpers", "HelpersToDriverPort", std::to_string(e2e::FreeTcpPort()),
                       settings_);
        return true;
    }

    bool SavePicture(HWND window, const char* name) {
        const std::filesystem::path path = paths_.pictures / name;
        if (e2e::SaveWindowPicture(window, path.wstring()))
            return false;
        Say("picture saved: " + path.string());
        return true;
    }

    // Rhapsody's IDE interface asks; the answer 16 is the driver's acknowledgement.
    bool Ask(const char* request, int answer) {
        Say(std::string(request) + " answered " + std::to_string(answer));
        return answer == e2e::kIdeAcknowledge;
    }

    int Steps() {
        const std::string error = vantrel_.Start({"--program", paths_.program, "--trace", trace_});
        if (!error.empty())
            return Fail("vantrel-sim did not start: " + error);
        if (!Prepare())
            return Fail("the demo installation and settings could not be prepared in " +
                        work_.path().string());
        Say("VANTREL (vantrel-sim) serves its Remote API on UDP port " +
            std::to_string(vantrel_.port()) + "; Rhapsody (rhapsody-sim) animates on port " +
            std::to_string(animationPort_));
        // Rhapsody's installer registers its automation classes; a first run of rhapsody-sim
        // does that in this prefix, so that the driver can wait for Rhapsody to come.
        { rhapsody_sim::SimProcess installer(paths_.model); }

        DriverProcess driver(L"-second_run", work_.path().wstring());
        const std::optional<HWND> window = e2e::WaitForMainWindow(driver.id(), 30s);
        if (!window)
            return Fail("the driver's main window did not appear");
        const HWND dialog = *window;
        LogFollower log(dialog);

        Say("pressing Select with \"Rhapsody 8.4 (x64)\" chosen");
        e2e::ClickButton(dialog, e2e::kSelectButton);
        if (!test::Eventually([&] { return !e2e::ListBoxLines(dialog, e2e::kLogList).empty(); },
                              20s))
            return Fail("the driver did not start");
        Say("starting Rhapsody with the demo model");
        rhapsody_sim::SimProcess rhapsody(
            paths_.model, L"--lifetime 300 --animation-port " + std::to_wstring(animationPort_));
        if (!rhapsody.ready())
            return Fail("rhapsody-sim did not start");
        if (!e2e::WaitForControlText(dialog, e2e::kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ",
                                     30s))
            return Fail("the driver did not attach to Rhapsody");

        IdeDll ide;
        if (!ide.loaded())
            return Fail("ZiRUZOVA.dll beside the driver could not be loaded");
        ide.SetDriverPort(idePort_);
        if (!Ask("IdeConnect()", ide.Connect()))
            return Fail("the driver did not connect to VANTREL");
        if (!Ask("IdeDownload(\"C:\\demo\\motor.elf\")", ide.Download("C:\\demo\\motor.elf")))
            return Fail("the download failed");

        Say(std::string("selecting the state ") + kStatePath +
            " in Rhapsody and clicking \"Set Breakpoint In VANTREL\" in its menu");
        if (!rhapsody.Select(kStatePath))
            return Fail("rhapsody-sim did not select the state");
        DriverProcess helper(L"-helper_set_breakpoint_in_vantrel", work_.path().wstring());
        if (helper.WaitForExit(20s) != 0u)
            return Fail("the helper item did not hand its command to the driver");
        if (!e2e::WaitForTraceLine(trace_, "SetBreakpoint", 20s))
            return Fail(std::string("no breakpoint reached VANTREL for ") + kStateEntry);

        Say("opening the Breakpoints window");
        e2e::ClickButton(dialog, kBreakpointsButton);
        const std::optional<HWND> breakpoints =
            e2e::WaitForTitledWindow(driver.id(), kBreakpointsTitle, 20s);
        if (!breakpoints)
            return Fail("the Breakpoints window did not appear");
        const bool listed = test::Eventually(
            [&] {
                return SendDlgItemMessageW(*breakpoints, kBreakpointsList, LVM_GETITEMCOUNT, 0,
                                           0) == 1;
            },
            10s);
        if (!listed)
            return Fail("the Breakpoints window does not list the breakpoint");
        // The window paints its rows after it is shown; the picture is taken from the screen.
        std::this_thread::sleep_for(500ms);
        if (!SavePicture(*breakpoints, "breakpoints_window.bmp"))
            return Fail("the Breakpoints window could not be pictured");
        PostMessageW(*breakpoints, WM_CLOSE, 0, 0);

        if (!Ask("IdeRun()", ide.Run()))
            return Fail("the target did not run");
        if (!e2e::WaitForTraceLine(trace_, "Animation connected", 20s))
            return Fail("the target's animation did not reach Rhapsody");
        if (int failed = Animate(rhapsody))
            return failed;
        if (!SavePicture(dialog, "main_window.bmp"))
            return Fail("the main window could not be pictured");

        if (!Ask("IdeBreak()", ide.Break()))
            return Fail("the target did not stop");
        unsigned int status = 0;
        if (!Ask("IdeStatus()", ide.Status(&status)))
            return Fail("the driver gave no status");
        Say("status " + std::to_string(status) + ": connected " + std::to_string(status & 1u) +
            ", downloaded " + std::to_string((status >> 1) & 1u) + ", running " +
            std::to_string((status >> 2) & 1u) + ", stopped " + std::to_string((status >> 3) & 1u));
        if (!Ask("IdeExit()", ide.Exit()))
            return Fail("the driver did not disconnect from VANTREL");
        ide.HangUp();

        Say("closing Rhapsody: the driver ends with it");
        if (!rhapsody.Quit())
            return Fail("rhapsody-sim did not end");
        const std::optional<DWORD> exitCode = driver.WaitForExit(20s);
        log.Stop();
        if (exitCode != 0u)
            return Fail("the driver did not end with exit code 0");
        Say("the driver ended with exit code 0");
        return 0;
    }

    // The target's animation framework sends its messages to Rhapsody; Rhapsody answers with
    // the model's events until the framework ends the animation. A relayed message leaves no
    // line in the driver's log, so the tour says what each side received.
    int Animate(rhapsody_sim::SimProcess& rhapsody) {
        for (const std::string& message : kModelMessages) {
            if (!rhapsody.Call(L"sendAnimation", message))
                return Fail("rhapsody-sim did not send " + message);
            Say("animation: Rhapsody sent \"" + message + "\" to the target");
        }
        // rhapsody-sim keeps each message it received as a line "<length> <payload>"; the
        // framework ends once it has sent all of its own and read Rhapsody's.
        size_t told = 0;
        const bool ended = test::Eventually(
            [&] {
                const std::vector<std::string> received =
                    Lines(rhapsody.Text(L"animationMessages"));
                for (; told < received.size(); ++told) {
                    Say("animation: Rhapsody received a message of " +
                        received[told].substr(0, received[told].find(' ')) +
                        " bytes from the target");
                }
                return e2e::TraceLines(trace_, "Animation end acknowledged").size() == 1 &&
                       told == e2e::TraceLines(trace_, "Animation sent").size();
            },
            30s);
        const std::string prefix = "Animation received ";
        for (const std::string& line : e2e::TraceLines(trace_, prefix)) {
            Say("animation: the target received a message of " +
                line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()) +
                " bytes from Rhapsody");
        }
        if (!ended)
            return Fail("the animation did not end with every message relayed");
        Say("animation: the target ended the animation");
        return 0;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    TourPaths paths_;
    test::TempFolder work_;
    std::string settings_ = work_.File("RhVTLDriver.ini");
    std::string trace_ = work_.File("vantrel.trace");
    test::TestRegistry registry_;
    vantrel_sim::SimProcess vantrel_;
    uint16_t animationPort_ = 0;
    uint16_t idePort_ = 0;
};

// One request of Rhapsody's IDE interface to a running driver, for a user at the display.
int AskDriver(const std::vector<std::string>& arguments) {
    IdeDll ide;
    if (!ide.loaded()) {
        std::printf("ZiRUZOVA.dll beside this program could not be loaded\n");
        return 2;
    }
    const std::string& request = arguments[0];
    size_t next = 1;
    std::string path;
    if (request == "download") {
        if (arguments.size() < 2)
            return 2;
        path = arguments[next++];
    }
    if (next < arguments.size())
        ide.SetDriverPort(static_cast<unsigned>(std::stoul(arguments[next])));
    unsigned int status = 0;
    const std::vector<std::pair<std::string, std::function<int()>>> requests = {
        {"connect", [&] { return ide.Connect(); }},
        {"disconnect", [&] { return ide.Disconnect(); }},
        {"download", [&] { return ide.Download(path); }},
        {"close", [&] { return ide.Close(); }},
        {"run", [&] { return ide.Run(); }},
        {"break", [&] { return ide.Break(); }},
        {"go", [&] { return ide.Go(); }},
        {"exit", [&] { return ide.Exit(); }},
        {"status", [&] { return ide.Status(&status); }},
    };
    for (const auto& [name, call] : requests) {
        if (name != request)
            continue;
        const int answer = call();
        std::printf("%s answered %d", name.c_str(), answer);
        if (name == "status" && answer == e2e::kIdeAcknowledge)
            std::printf(", status %u", status);
        std::printf("\n");
        ide.HangUp();
        return answer == e2e::kIdeAcknowledge ? 0 : 1;
    }
    std::printf("unknown request %s\n", request.c_str());
    return 2;
}

int Main(const std::vector<std::string>& arguments) {
    if (arguments.size() == 5 && arguments[0] == "--tour")
        return Tour({arguments[1], arguments[2], arguments[3], arguments[4]}).Play();
    if (arguments.size() >= 2 && arguments[0] == "--ide")
        return AskDriver({arguments.begin() + 1, arguments.end()});
    if (arguments.size() == 1 && arguments[0] == "--switches") {
        for (uint32_t number = kFirstHelperCommand; number <= kLastDebuggerHelperCommand;
             ++number) {
            const HelperCommand* command = FindHelperCommand(number);
            std::printf("    %-42s %s\n", std::string(command->switchText).c_str(),
                        std::string(command->label).c_str());
        }
        return 0;
    }
    std::printf(
        "usage: rhvtl-tour --tour <demo installation> <model> <target program> <picture folder>\n"
        "       rhvtl-tour --ide <connect|disconnect|download PATH|run|break|go|close|exit|status> "
        "[port]\n"
        "       rhvtl-tour --switches\n");
    return 2;
}

}  // namespace
}  // namespace rhvtl::tour

int wmain(int argc, wchar_t** argv) {
    // Plain LF line ends: the lines go to a Linux terminal or into a test's output.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(rhvtl::Narrow(argv[i]));
    return rhvtl::tour::Main(arguments);
}
