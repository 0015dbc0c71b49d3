#include "driver/core/driver_start.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "driver/animation/animation_message.h"
#include "driver/animation/animation_peers.h"
#include "driver/animation/animation_relay.h"
#include "driver/breakpoints/breakpoint_list.h"
#include "driver/breakpoints/breakpoint_worker.h"
#include "driver/breakpoints/breakpoints_window.h"
#include "driver/channels/helper_actions.h"
#include "driver/channels/helper_channel.h"
#include "driver/channels/ide_server.h"
#include "driver/channels/test_conductor_proxy.h"
#include "driver/core/driver_loop.h"
#include "driver/debugger/debugger_session.h"
#include "driver/install/installations.h"
#include "driver/report/report.h"
#include "driver/rhapsody/object_model.h"
#include "driver/rhapsody/rhapsody_controller.h"
#include "driver/settings/settings.h"

namespace rhvtl {

namespace {

// The helper server and, unless TestConductor integration is on, the IDE server.
ServerChannels& Channels() {
    static ServerChannels channels(IdeServer::Instance(), TestConductorProxy::Instance(),
                                   GetDriverSettings());
    return channels;
}

// The driver object, created when the driver starts from the settings loaded then: the relay
// buffers and the animation relay that works in them.
struct DriverState {
    explicit DriverState(const DriverSettings& settings)
        : relayBuffers(settings.FDXBufferLength),
          animationTarget(DebuggerSession::Instance()),
          relay({animationTarget, animationPort, relayBuffers,
                 RhapsodyController::Instance().animationConnected,
                 static_cast<uint16_t>(settings.AnimationPortNumber),
                 [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }}) {}

    RelayBuffers relayBuffers;
    SessionAnimationTarget animationTarget;
    SocketAnimationPort animationPort;
    AnimationRelay relay;
};

void RunDriverThread(uint32_t versionId) {
    static DriverState state(GetDriverSettings());
    if (GetDriverSettings().FDXBufferLength <= kAnimationHeaderLength) {
        GetDriverReport().Log("FDXBufferLength " +
                              std::to_string(GetDriverSettings().FDXBufferLength) +
                              " leaves no room for animation messages: they are dropped.");
    }
    AnimationRelay& relay = state.relay;
    // The IDE close and exit requests let go of Rhapsody's animation port; they are served on
    // this thread, as the relay is.
    IdeServer::Instance().SetDisconnectAnimationPort([&relay] { relay.DisconnectAnimationPort(); });
    IdeServer::Instance().SetEnableBreakpointsAfterDownload(BreakpointsWindowEnablesAfterDownload);
    DriverParts parts{RhapsodyController::Instance(), DebuggerSession::Instance(),
                      BreakpointList::Instance(), Channels(), GetDriverSettings(),
                      SystemAutomationServer(), versionId, CloseBreakpointsWindow,
                      [] { Channels().NowRunning(); },
                      // The other threads still run: end the process without tearing anything down.
                      [](int code) { std::_Exit(code); },
                      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
    parts.relayStep = [&relay] { return relay.RelayStep(); };
    parts.disconnectAnimationPort = [&relay] { relay.DisconnectAnimationPort(); };
    parts.stopBreakpointWork = StopBreakpointWork;
    DriverLoop loop(std::move(parts));
    loop.Run();
}

void RunHelperActionExecutor() {
    // The actions call Rhapsody through automation from this thread.
    AutomationThreadScope automation(SystemAutomationServer());
    HelperActionExecutor executor(RhapsodyController::Instance(), DebuggerSession::Instance(),
                                  BreakpointList::Instance());
    executor.Run();
}

}  // namespace

namespace {
std::atomic<bool> driverStarted{false};
}  // namespace

void StartDriver() {
    driverStarted = true;
    const RhapsodyInstallation* selected = GetRhapsodyInstallationList().Selected();
    const uint32_t versionId = selected != nullptr ? selected->versionId : 0;
    // The debugger's message notifications name model elements for Rhapsody to show.
    DebuggerSession::Instance().SetMessageSink([](uint32_t code, const std::string& text) {
        RhapsodyController::Instance().showInModel().Push(text, static_cast<int32_t>(code));
    });
    std::thread(RunDriverThread, versionId).detach();
    std::thread(RunHelperActionExecutor).detach();
}

void StopBreakpointWork() {
    if (!driverStarted)
        return;
    BreakpointList::Instance().StopAsking();
    BreakpointWorker::StopInstance();
}

void SaveDriverStateAtExit() {
    if (driverStarted && BreakpointList::Instance().SaveIfChanged())
        GetDriverReport().Log("The breakpoints could not be saved to RhVTLDriver.ini.");
}

}  // namespace rhvtl
