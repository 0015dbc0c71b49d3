// Model-level debugging as an engineer does it: Rhapsody's IDE interface DLL connects the
// driver to VANTREL and downloads the application, a helper menu item sets a breakpoint on the
// state selected in Rhapsody, and closing Rhapsody ends the driver. The driver, rhapsody-sim
// and vantrel-sim run as the three processes they are.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "driver/breakpoints/breakpoint_record.h"
#include "driver/platform/ini.h"
#include "driver/platform/sockets.h"
#include "driver/platform/text.h"
#include "tests/e2e/debugging_scene_win32.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/e2e/ide_dll_win32.h"
#include "tests/e2e/ide_peer_win32.h"
#include "tests/e2e/main_window_probe_win32.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"
#include "tools/rhapsody-sim/sim_process_win32.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The state Idle of class Motor, selected in Rhapsody; in a flat C++ statechart its entry is
// Motor::Idle::enter, which the target's program declares. The class's operations, its
// reception of evGo and the transition evGo triggers have their own symbols.
const std::string kModel =
    "language C++\n"
    "version 8.4\n"
    "statechartImplementation flat\n"
    "select Idle\n"
    "element Pkg Package Default\n"
    "element Motor Class Motor owner=Pkg\n"
    "element start Operation start owner=Motor\n"
    "element ctor Operation Motor owner=Motor ctor=1\n"
    "element evGo Event evGo owner=Pkg\n"
    "element recv EventReception evGo owner=Motor event=evGo\n"
    "element chart Statechart statechart_0 owner=Motor class=Motor\n"
    "element Idle State Idle owner=chart statechart=chart\n"
    "element Run State Run owner=chart statechart=chart\n"
    "element go Transition t_go owner=Idle source=Idle target=Run trigger=evGo\n";

// A run from main reaches the state's entry at once, as a state entered at start-up does: no
// refresh of the driver sees the target run before it stops.
const std::string kProgram =
    "symbol main 0x1000 0x40 0\n"
    "symbol Motor::Idle::enter 0x1200 0x20 0\n"
    "symbol Motor::IdleTakeevGo 0x1300 0x20 0\n"
    "symbol evGo::evGo 0x1400 0x20 0\n"
    "symbol Motor::start 0x1500 0x20 0\n"
    "symbol Motor::Motor 0x1600 0x20 0\n"
    "path main Motor::Idle::enter\n"
    "step 0\n"
    "script download.cmm 200\n";

class ModelDebugging : public ::testing::Test, protected DebuggingScene {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(PrepareScene(kProgram, kModel, 6423)); }

    // A helper menu item clicked in Rhapsody: a second driver hands its switch on and ends.
    void ClickHelperItem() {
        DriverProcess client(L"-helper_set_breakpoint_in_vantrel", folder());
        ASSERT_TRUE(client.started());
        EXPECT_EQ(client.WaitForExit(20s), 0u);
    }
};

TEST_F(ModelDebugging, IdeRequestsAndAHelperItemSetABreakpointOnTheSelectedState) {
    // Rhapsody's installer registers its automation classes; a first run of the simulator does
    // the same in this prefix, so that the driver can wait for Rhapsody to come.
    { rhapsody_sim::SimProcess installer(modelPath); }
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;

    ClickButton(dialog, kSelectButton);
    ASSERT_EQ(WaitForLogLines(dialog, 1, 20s),
              std::vector<std::wstring>{L"Waiting for Rhapsody to run..."});
    rhapsody_sim::SimProcess rhapsody(modelPath);
    ASSERT_TRUE(rhapsody.ready());
    ASSERT_TRUE(WaitForControlText(dialog, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));

    const std::vector<std::wstring> expected = {
        L"Waiting for Rhapsody to run...",
        L"Rhapsody has been started.",
        L"\"Set Breakpoint In VANTREL\" cannot be used. VANTREL is not connected.",
        L"Trying to connect to VANTREL...",
        L"Connected to VANTREL.",
        L"\"Set Breakpoint In VANTREL\" cannot be used. Download application first.",
        L"Setting breakpoint at: Motor::Idle::enter().",
        L"Rhapsody is down.",
        L"Shutting down driver."};
    // The log up to the nth line of the expected one, once it is there.
    auto logUpTo = [&](size_t count) { return WaitForLogLines(dialog, count, 20s); };
    auto expectedUpTo = [&](size_t count) {
        return std::vector<std::wstring>(expected.begin(), expected.begin() + count);
    };
    EXPECT_EQ(logUpTo(2), expectedUpTo(2));

    ClickHelperItem();
    EXPECT_EQ(logUpTo(3), expectedUpTo(3));
    IdeDll ide;
    ASSERT_TRUE(ide.loaded()) << "ZiRUZOVA.dll beside the driver could not be loaded";
    // The driver listens on IDEToDriverPort of its RhVTLDriver.ini, not on 20005; no port is
    // set here: the DLL finds the one the driver published for the user.
    unsigned int status = 0;
    // With no debugger, the download is refused once and the channel goes on.
    EXPECT_EQ(ide.Download("C:\\proj\\app.elf"), kIdeError);
    EXPECT_EQ(ide.Status(&status), kIdeAcknowledge);
    EXPECT_EQ(status, 8u);

    EXPECT_EQ(ide.Connect(), kIdeAcknowledge);
    EXPECT_TRUE(WaitForControlText(dialog, kDebuggerPane, L"     CONNECTED  ", 10s));
    EXPECT_EQ(logUpTo(5), expectedUpTo(5));
    ClickHelperItem();
    EXPECT_EQ(logUpTo(6), expectedUpTo(6));
    EXPECT_EQ(ide.Download("C:\\proj\\app.elf"), kIdeAcknowledge);
    EXPECT_TRUE(WaitForTrace("Execute do \"C:\\proj\\download.cmm\" \"C:\\proj\\app.elf\"", 0ms));
    // Connected, downloaded and stopped.
    EXPECT_EQ(ide.Status(&status), kIdeAcknowledge);
    EXPECT_EQ(status, 11u);

    ClickHelperItem();
    EXPECT_TRUE(WaitForTrace("SetBreakpoint 0x00001200", 10s))
        << "no breakpoint at Motor::Idle::enter";
    EXPECT_EQ(logUpTo(7), expectedUpTo(7));
    SaveWindowPicture(dialog, L"main_window_debugging.bmp");

    EXPECT_TRUE(rhapsody.Quit());
    EXPECT_EQ(logUpTo(expected.size()), expected);
    EXPECT_EQ(driver.WaitForExit(15s), 0u);

    // The entry the helper item added outlives the driver.
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "BreakpointsCount", "", 14, settings), "1");
    const std::string stored =
        ReadIniString("BreakpointsDialog", "Breakpoint1", "", 2048, settings);
    ElementRecord entry;
    ASSERT_TRUE(ParseRecord(stored.substr(std::min<size_t>(stored.size(), 4)), entry)) << stored;
    EXPECT_EQ(entry.kind, ElementKind::State);
    EXPECT_EQ(entry.symbol, "Motor::Idle::enter");
}

// Each kind of element Rhapsody publishes a symbol for: a state, a transition with its trigger,
// an event reception and a class with its operations, read through Rhapsody's published
// members only.
TEST_F(ModelDebugging, SetBreakpointOnEachKindOfElementBreaksAtItsSymbols) {
    { rhapsody_sim::SimProcess installer(modelPath); }
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;
    ClickButton(dialog, kSelectButton);
    rhapsody_sim::SimProcess rhapsody(modelPath);
    ASSERT_TRUE(rhapsody.ready());
    ASSERT_TRUE(WaitForControlText(dialog, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));

    IdeDll ide;
    ASSERT_TRUE(ide.loaded()) << "ZiRUZOVA.dll beside the driver could not be loaded";
    ASSERT_EQ(ide.SetDriverPort(ideport), kIdeAcknowledge);
    ASSERT_EQ(ide.Connect(), kIdeAcknowledge);
    ASSERT_EQ(ide.Download("C:\\proj\\app.elf"), kIdeAcknowledge);

    const struct {
        const char* path;
        std::vector<const char*> breakpoints;
    } selections[] = {
        {"Default::Motor::statechart_0::Idle", {"SetBreakpoint 0x00001200"}},
        {"Default::Motor::statechart_0::Idle::t_go", {"SetBreakpoint 0x00001300"}},
        {"Default::Motor::evGo", {"SetBreakpoint 0x00001400"}},
        {"Default::Motor", {"SetBreakpoint 0x00001500", "SetBreakpoint 0x00001600"}},
    };
    for (const auto& selection : selections) {
        ASSERT_TRUE(rhapsody.Select(selection.path)) << selection.path;
        ClickHelperItem();
        for (const char* breakpoint : selection.breakpoints) {
            EXPECT_TRUE(WaitForTrace(breakpoint, 10s)) << selection.path << ": " << breakpoint;
        }
    }
    // Rhapsody answered every member the driver called.
    for (const std::wstring& line : ListBoxLines(dialog, kLogList)) {
        const bool refusal = line.rfind(L"Rhapsody", 0) == 0 &&
                             (line.find(L" does not offer ") != std::wstring::npos ||
                              line.find(L" refused ") != std::wstring::npos);
        EXPECT_FALSE(refusal) << Narrow(line);
    }

    EXPECT_TRUE(rhapsody.Quit());
    EXPECT_EQ(driver.WaitForExit(15s), 0u);
}

// The target stops at the breakpoint a helper item set on a state, and Rhapsody shows that
// state without the user looking for it.
TEST_F(ModelDebugging, TargetStoppingAtTheStatesBreakpointShowsTheStateInRhapsody) {
    { rhapsody_sim::SimProcess installer(modelPath); }
    DriverProcess driver(L"-second_run", folder());
    ASSERT_TRUE(driver.started());
    std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
    ASSERT_TRUE(window) << "the main window did not appear";
    const HWND dialog = *window;
    ClickButton(dialog, kSelectButton);
    rhapsody_sim::SimProcess rhapsody(modelPath);
    ASSERT_TRUE(rhapsody.ready());
    ASSERT_TRUE(WaitForControlText(dialog, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));

    IdeDll ide;
    ASSERT_TRUE(ide.loaded()) << "ZiRUZOVA.dll beside the driver could not be loaded";
    ASSERT_EQ(ide.SetDriverPort(ideport), kIdeAcknowledge);
    ASSERT_EQ(ide.Connect(), kIdeAcknowledge);
    ASSERT_EQ(ide.Download("C:\\proj\\app.elf"), kIdeAcknowledge);
    ClickHelperItem();
    ASSERT_TRUE(WaitForTrace("SetBreakpoint 0x00001200", 10s))
        << "no breakpoint at Motor::Idle::enter";

    rhapsody.ClearCalls();
    EXPECT_EQ(ide.Go(), kIdeAcknowledge);
    const std::wstring stopped = L"Stopped at: Motor::Idle::enter().";
    EXPECT_TRUE(test::Eventually(
        [&] {
            const std::vector<std::wstring> lines = ListBoxLines(dialog, kLogList);
            return !lines.empty() && lines.back() == stopped;
        },
        10s, 50ms))
        << "the log does not end with the stop";
    EXPECT_TRUE(WaitForTraceLine(tracePath, "Stopped 0x00001200", 0ms))
        << "the target did not stop at the breakpoint";
    // The element as the breakpoint list stored it: its metaclass, full path and GUID.
    const std::string locate =
        "findElementByGUID GUID Default::Motor::statechart_0::Idle\n"
        "locateInBrowser Default::Motor::statechart_0::Idle\n";
    EXPECT_TRUE(test::Eventually([&] { return rhapsody.Calls().find(locate) != std::string::npos; },
                                 10s, 50ms))
        << rhapsody.Calls();
    SaveWindowPicture(dialog, L"main_window_stopped_at_breakpoint.bmp");

    EXPECT_TRUE(rhapsody.Quit());
    EXPECT_EQ(driver.WaitForExit(15s), 0u);
}

}  // namespace
}  // namespace rhvtl::e2e
