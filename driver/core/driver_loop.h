#pragma once
// The driver thread: it attaches to Rhapsody through the adapter of the selected release,
// opens the command servers, waits for Rhapsody, and then loops until Rhapsody goes away,
// serving IDE requests, handing helper commands on, polling Rhapsody and the debugger,
// pumping the debugger's notifications and keeping the breakpoint list in step.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "driver/animation/animation_relay.h"
#include "driver/channels/hand_over.h"
#include "driver/channels/helper_channel.h"
#include "driver/platform/sockets.h"

namespace rhvtl {

class AutomationServer;
class BreakpointList;
class CRhapsodyBase;
class DebuggerControl;
class IdeServer;
class RhapsodyController;
class TestConductorProxy;
struct DriverSettings;

// The local command servers as the loop sees them.
class DriverChannels {
public:
    virtual ~DriverChannels() = default;
    // Creates the servers the settings call for; true on failure (the servers logged why).
    virtual bool Create(bool testConductorIntegration) = 0;
    // Listens for TestConductor and starts the proxy thread; true on failure (logged).
    virtual bool StartTestConductorProxy() = 0;
    virtual bool IdeRequestPending() = 0;
    virtual void ServeIdeRequest() = 0;
    // The helper command the helper server took in, if one waits.
    virtual std::optional<uint32_t> PendingHelperCommand() = 0;
    virtual void HelperCommandTaken() = 0;
    // The driver thread between two passes: waits until a server hands a request over, at
    // most longest; at once when one was handed over since the last wait. True when one was.
    virtual bool WaitForRequest(std::chrono::milliseconds longest) = 0;
    // The driver thread ends: every server that was started stops and closes its listening
    // socket, so that a client that calls afterwards is refused at once instead of waiting in
    // a backlog nobody accepts. Returns the ports that were listening and are free now.
    virtual std::vector<uint16_t> StopServers() = 0;
};

// The driver's own servers: the helper server and either the IDE server or, with
// TestConductor integration, the TestConductor proxy, on the ports of the settings.
class ServerChannels final : public DriverChannels {
public:
    ServerChannels(IdeServer& ide, TestConductorProxy& proxy, const DriverSettings& settings);
    ~ServerChannels() override;
    ServerChannels(const ServerChannels&) = delete;
    ServerChannels& operator=(const ServerChannels&) = delete;

    bool Create(bool testConductorIntegration) override;
    bool StartTestConductorProxy() override;
    bool IdeRequestPending() override;
    void ServeIdeRequest() override;
    std::optional<uint32_t> PendingHelperCommand() override;
    void HelperCommandTaken() override;
    bool WaitForRequest(std::chrono::milliseconds longest) override;
    std::vector<uint16_t> StopServers() override;

    // Rhapsody is attached: the servers take requests from now on.
    void NowRunning();
    uint16_t helperPort() const { return helper_.port(); }

private:
    // Writes the ports listened on where Rhapsody's IDE interface DLL looks for them.
    void PublishPorts();

    IdeServer& ide_;
    TestConductorProxy& proxy_;
    const DriverSettings& settings_;
    // Started before the servers and released after they closed their sockets: the last
    // release of the socket layer closes every socket of the process.
    SocketLayer socketLayer_;
    std::atomic<bool> running_{false};
    // Raised by both servers; outlives the helper server, which signals it.
    HandOverSignal requests_;
    HelperServer helper_{[this] { return running_.load(); }};
};

// Everything the driver thread works with, so that a test can stand in for any of it.
struct DriverParts {
    RhapsodyController& controller;
    DebuggerControl& debugger;
    BreakpointList& breakpoints;
    DriverChannels& channels;
    const DriverSettings& settings;
    AutomationServer& automation;
    uint32_t versionId = 0;  // of the selected installation
    std::function<void()> closeBreakpointsWindow = [] {};
    // Rhapsody is attached: from now on the command servers take requests.
    std::function<void()> nowRunning = [] {};
    std::function<void(int)> exitProcess;
    std::function<void(std::chrono::milliseconds)> sleep;
    // One pass of the animation relay: whether it moved messages, or could not make the
    // connection to Rhapsody's animation port. And the relay letting go of that port.
    std::function<RelayOutcome()> relayStep = [] { return RelayOutcome::Idle; };
    std::function<void()> disconnectAnimationPort = [] {};
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    // The driver is on its way out: the breakpoint work stops asking the debugger, so that the
    // end does not wait behind it.
    std::function<void()> stopBreakpointWork = [] {};
};

class DriverLoop {
public:
    explicit DriverLoop(DriverParts parts);

    // The whole thread: start-up, the loop, and the shutdown when Rhapsody goes away.
    void Run();

    // Start-up steps up to and including the wait for Rhapsody; false when the thread ends.
    bool StartUp();
    // One pass of the loop; false when Rhapsody went away and the driver shut down, or when
    // the animation relay could not reach Rhapsody and the driver thread ends.
    bool Pass();
    // Between two passes: the pause of FDXPooling, ended early when a server hands a request
    // over, so that it is served at once; no pause at all while animation messages flow.
    void WaitForNextPass();

    bool running() const { return running_; }

private:
    using Clock = std::chrono::steady_clock;

    void Refresh();
    // After a refresh saw the target stop: when it stands at an enabled breakpoint of the
    // list, Rhapsody is asked to show that breakpoint's element.
    void ShowWhereTheTargetStopped();
    void ShowRhapsodyPane(bool alive);
    void ShutDown();
    // The thread ends while the process goes on: nothing it started may stay half-alive.
    void StopServers();

    DriverParts parts_;
    std::chrono::milliseconds pause_{10};
    // Whether the wait before this pass was the whole pause, and when the last pass that
    // counts towards the periodic refreshes began.
    bool pausedWhole_ = true;
    Clock::time_point lastCountedPass_{};
    // When the relay last moved a message; messages flow until a pause (10 ms at most) goes
    // by without one.
    std::optional<Clock::time_point> relayMovedAt_;
    bool running_ = false;
    int targetRunning_ = -1;
    uint32_t timesLetGo_ = 0;  // as the last refresh saw it
    bool rhapsodyAlive_ = false;
    bool debuggerConnected_ = false;
    int refreshCountdown_ = 20;
    uint64_t passes_ = 0;
};

}  // namespace rhvtl
