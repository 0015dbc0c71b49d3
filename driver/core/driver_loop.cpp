#include "driver/core/driver_loop.h"

#include <algorithm>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/breakpoints/breakpoints_view.h"
#include "driver/channels/helper_actions.h"
#include "driver/channels/ide_client.h"
#include "driver/channels/ide_server.h"
#include "driver/channels/test_conductor_proxy.h"
#include "driver/core/main_window.h"
#include "driver/debugger/debugger_control.h"
#include "driver/platform/registry.h"
#include "driver/platform/user_files.h"
#include "driver/report/report.h"
#include "driver/rhapsody/adapter_registry.h"
#include "driver/rhapsody/rhapsody_controller.h"
#include "driver/settings/settings.h"

namespace rhvtl {

namespace {

using namespace std::chrono_literals;

// States are refreshed on every 20th pass, the breakpoint list on every 10th.
constexpr int kRefreshPasses = 20;
constexpr uint64_t kBreakpointRefreshPasses = 10;
constexpr auto kRhapsodyPollInterval = 200ms;
constexpr auto kShutdownGrace = 3000ms;
// At most this long for a user-file write in progress before the process ends.
constexpr auto kUserFileWriteWait = 5000ms;
// After the relay's last message it is asked again without a pause for this long at most (the
// pause when that is shorter): a target that sends many messages a second sends the next one
// soon, and Rhapsody animates as the target runs rather than a pause behind.
constexpr std::chrono::milliseconds kLongestRelayFlow = 10ms;

void Log(const std::string& line) {
    GetDriverReport().Log(line);
}

// "port 20006 is free." or "ports 20005 and 20006 are free."
std::string PortsAreFree(const std::vector<uint16_t>& ports) {
    std::string line = ports.size() == 1 ? "port " : "ports ";
    for (size_t i = 0; i < ports.size(); ++i) {
        if (i > 0)
            line += i + 1 == ports.size() ? " and " : ", ";
        line += std::to_string(ports[i]);
    }
    return line + (ports.size() == 1 ? " is free." : " are free.");
}

}  // namespace

ServerChannels::ServerChannels(IdeServer& ide, TestConductorProxy& proxy,
                               const DriverSettings& settings)
    : ide_(ide), proxy_(proxy), settings_(settings) {}

ServerChannels::~ServerChannels() {
    StopServers();
}

bool ServerChannels::Create(bool testConductorIntegration) {
    DriverReport& report = GetDriverReport();
    if (StartServerSocketLayer(socketLayer_, report))
        return true;
    ide_.SignalRequestsTo(&requests_);
    helper_.SignalCommandsTo(&requests_);
    if (!testConductorIntegration &&
        ide_.Create(static_cast<uint16_t>(settings_.IDEToDriverPort)))
        return true;
    if (helper_.Start(static_cast<uint16_t>(settings_.HelpersToDriverPort), report))
        return true;
    PublishPorts();
    return false;
}

void ServerChannels::PublishPorts() {
    // Rhapsody's IDE interface DLL cannot read RhVTLDriver.ini: it finds the port here.
    bool failed = false;
    if (ide_.port() != 0)
        failed |= WriteUserNumber(kPublishedPortsKey, kPublishedIdePortValue, ide_.port());
    failed |= WriteUserNumber(kPublishedPortsKey, kPublishedHelpersPortValue, helper_.port());
    if (failed) {
        Log("The driver's ports could not be written to HKEY_CURRENT_USER\\Software\\RhVTLDriver: "
            "Rhapsody's IDE interface looks for the driver on port 20005 unless it sets one.");
    }
}

bool ServerChannels::StartTestConductorProxy() {
    return proxy_.Start(static_cast<uint16_t>(settings_.TestConductorPort));
}

bool ServerChannels::IdeRequestPending() {
    return ide_.IdeRequestPending();
}

void ServerChannels::ServeIdeRequest() {
    ide_.ServeIdeRequest();
}

std::optional<uint32_t> ServerChannels::PendingHelperCommand() {
    return helper_.PendingCommand();
}

void ServerChannels::HelperCommandTaken() {
    helper_.CommandTaken();
}

bool ServerChannels::WaitForRequest(std::chrono::milliseconds longest) {
    return requests_.Wait(longest);
}

void ServerChannels::NowRunning() {
    running_ = true;
    ide_.SetDriverRunning(true);
}

std::vector<uint16_t> ServerChannels::StopServers() {
    std::vector<uint16_t> freed;
    for (const uint16_t port : {ide_.port(), helper_.port(), proxy_.port()}) {
        if (port != 0)
            freed.push_back(port);
    }
    ide_.Stop();
    ide_.SignalRequestsTo(nullptr);
    helper_.Stop();
    proxy_.Stop();
    socketLayer_.Release();
    return freed;
}

DriverLoop::DriverLoop(DriverParts parts) : parts_(std::move(parts)) {}

void DriverLoop::ShowRhapsodyPane(bool alive) {
    // Rhapsody is asked for its language only while it is there.
    int32_t language = kLanguageUnknown;
    if (alive) {
        if (std::shared_ptr<CRhapsodyBase> adapter = parts_.controller.Adapter())
            language = adapter->GetLanguage();
    }
    GetDriverReport().SetRhapsodyPane(RhapsodyPaneText(alive, language));
}

bool DriverLoop::StartUp() {
    RhapsodyController& controller = parts_.controller;
    parts_.controller.SetAdapter(
        AdapterRegistry::Create(static_cast<int32_t>(parts_.versionId), parts_.automation));
    std::shared_ptr<CRhapsodyBase> adapter = controller.Adapter();
    // Either way the panes stay NOT CONNECTED for good: the log is the only place that can
    // tell the user why.
    if (!adapter) {
        Log("This driver has no adapter for the selected Rhapsody release (version number " +
            std::to_string(parts_.versionId) +
            "): the driver has not been started. Select a supported Rhapsody version.");
        return false;
    }
    if (!adapter->InitClassId()) {
        Log("Rhapsody's automation server \"" + adapter->GetProgId() +
            "\" is not registered for this user: the driver has not been started. Repair or "
            "reinstall the selected Rhapsody release for this user, then start the driver "
            "again.");
        return false;
    }

    const bool testConductor = parts_.settings.EnableTestConductor != 0;
    // The server that did start before another failed would otherwise keep its port, and
    // its clients would wait on it in vain.
    if (parts_.channels.Create(testConductor) ||
        (testConductor && parts_.channels.StartTestConductorProxy())) {
        StopServers();
        return false;
    }

    bool waited = false;
    while (!(controller.rhapsodyAlive = adapter->Attach())) {
        if (!waited)
            Log("Waiting for Rhapsody to run...");
        waited = true;
        parts_.sleep(kRhapsodyPollInterval);
    }
    if (waited)
        Log("Rhapsody has been started.");
    ShowRhapsodyPane(true);
    running_ = true;
    parts_.nowRunning();

    pause_ = std::chrono::milliseconds(parts_.settings.FDXPooling);
    targetRunning_ = parts_.debugger.IsTargetRunning();
    timesLetGo_ = parts_.debugger.TimesLetGo();
    rhapsodyAlive_ = adapter->Attach();
    controller.rhapsodyAlive = rhapsodyAlive_;
    debuggerConnected_ = parts_.debugger.IsConnected();
    refreshCountdown_ = kRefreshPasses;
    passes_ = 0;
    return true;
}

void DriverLoop::Refresh() {
    std::shared_ptr<CRhapsodyBase> adapter = parts_.controller.Adapter();
    // Each question to a debugger that has gone waits out its reply time. The ping comes first
    // and Rhapsody right after it: once Rhapsody has gone the driver ends, and further
    // questions would only hold that up.
    debuggerConnected_ = parts_.debugger.IsConnected();
    rhapsodyAlive_ = adapter && adapter->Attach();
    parts_.controller.rhapsodyAlive = rhapsodyAlive_;
    ShowRhapsodyPane(rhapsodyAlive_);
    if (!rhapsodyAlive_)
        return;
    // A target let go since the last refresh ran, even when it reached a breakpoint before
    // this refresh could see it running.
    const uint32_t timesLetGo = parts_.debugger.TimesLetGo();
    const int wasRunning = timesLetGo != timesLetGo_ ? 1 : targetRunning_;
    timesLetGo_ = timesLetGo;
    // A debugger known to have gone is asked only whether it is back, not for the target's
    // state as well.
    targetRunning_ = parts_.debugger.DebuggerGone() ? -1 : parts_.debugger.IsTargetRunning();
    parts_.debugger.DrainNotifications();
    if (wasRunning == 1 && targetRunning_ == 0 && parts_.settings.FollowTargetInModel != 0)
        ShowWhereTheTargetStopped();
}

void DriverLoop::ShowWhereTheTargetStopped() {
    uint32_t counter = 0;
    if (parts_.debugger.ReadProgramCounter(counter))
        return;
    // The entry is a copy: the list lock is free again before the log line goes to the window.
    std::optional<BreakpointEntry> entry = parts_.breakpoints.EnabledEntryAtAddress(counter);
    if (!entry)
        return;
    Log("Stopped at: " + entry->record.symbol + "().");
    parts_.controller.showInModel().Push(ShowInModelText(entry->record),
                                         kShowInModelFromBreakpoints);
}

bool DriverLoop::Pass() {
    // The periodic refreshes come every so many passes after a whole pause. A pass that came
    // early (a request woke the loop, or animation messages flow) counts only once a pause has
    // gone by since the last one that counted: Rhapsody and the debugger are asked no more
    // often when the loop runs faster.
    const Clock::time_point now = parts_.now();
    const bool counted = pausedWhole_ || now - lastCountedPass_ >= pause_;
    if (counted)
        lastCountedPass_ = now;
    bool refreshNow = false;
    while (parts_.channels.IdeRequestPending()) {
        parts_.channels.ServeIdeRequest();
        refreshNow = true;
    }
    if (std::optional<uint32_t> number = parts_.channels.PendingHelperCommand()) {
        if (ScreenHelperCommand(*number, parts_.debugger)) {
            parts_.controller.PostHelperCommand(*number);
        }
        parts_.channels.HelperCommandTaken();
        refreshNow = true;
    }
    if (!rhapsodyAlive_) {
        ShutDown();
        return false;
    }
    if (refreshNow || (counted && --refreshCountdown_ <= 0)) {
        refreshCountdown_ = kRefreshPasses;
        Refresh();
    }
    if (parts_.controller.breakRequest) {
        parts_.debugger.BreakIfRunning();
        targetRunning_ = 0;
        parts_.controller.breakRequest = false;
    }
    if (counted && ++passes_ % kBreakpointRefreshPasses == 0) {
        parts_.breakpoints.RefreshStates(debuggerConnected_);
    }
    // With TestConductor integration the channels belong to the test run.
    if (targetRunning_ == 1 && parts_.settings.EnableTestConductor == 0) {
        const RelayOutcome relayed = parts_.relayStep();
        if (relayed == RelayOutcome::CannotGoOn) {
            parts_.debugger.CloseAnimationChannels();
            running_ = false;
            Log("The driver has stopped: Rhapsody's animation port cannot be reached. IDE "
                "requests and helper commands are no longer served.");
            StopServers();
            return false;
        }
        if (relayed == RelayOutcome::Moved)
            relayMovedAt_ = parts_.now();
    }
    return true;
}

void DriverLoop::WaitForNextPass() {
    const bool flowing =
        relayMovedAt_ && parts_.now() - *relayMovedAt_ < std::min(pause_, kLongestRelayFlow);
    const bool woken = parts_.channels.WaitForRequest(flowing ? 0ms : pause_);
    pausedWhole_ = !flowing && !woken;
}

void DriverLoop::ShutDown() {
    // Before the session's end, which waits for the debugger's lock: a change of the breakpoints
    // under way gives it up after its current question.
    parts_.stopBreakpointWork();
    parts_.disconnectAnimationPort();
    parts_.debugger.Shutdown();
    Log("Rhapsody is down.");
    Log("Shutting down driver.");
    parts_.closeBreakpointsWindow();
    // Breakpoints set from Rhapsody's menus while the window was never opened would otherwise
    // be lost with the process; a list nobody changed leaves the file alone.
    if (parts_.breakpoints.SaveIfChanged())
        Log("The breakpoints could not be saved to RhVTLDriver.ini.");
    running_ = false;
    parts_.sleep(kShutdownGrace);
    // A write of a user's file in another thread is let finish: the process ending in the
    // middle of one would leave the file cut.
    WaitForUserFileWrites(kUserFileWriteWait);
    parts_.exitProcess(0);
}

void DriverLoop::StopServers() {
    const std::vector<uint16_t> freed = parts_.channels.StopServers();
    if (!freed.empty())
        Log("The driver's command servers have stopped: " + PortsAreFree(freed));
}

void DriverLoop::Run() {
    AutomationThreadScope automation(parts_.automation);
    if (!automation.entered()) {
        Log("Failed to initialize COM.");
        return;
    }
    if (!StartUp())
        return;
    while (Pass())
        WaitForNextPass();
}

}  // namespace rhvtl
