/*
 * Drives DriverLoop through its start-up, its passes and its ends, with every part it works with
 * replaced by something the test controls. FakeDebugger answers the debugger and breakpoint
 * questions and counts each one, so that a test can check how often the loop asks. FakeChannels
 * queues IDE requests and helper commands and records the pause of each wait. The callbacks of
 * DriverParts record their calls in `calls`, and `now` is a clock that only the test moves.
 * DriverLoopWithServers swaps the fake channels for the real ServerChannels on free loopback
 * ports, to check what clients see once the thread has ended.
 */
#include "driver/core/driver_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/breakpoints/breakpoint_record.h"
#include "driver/breakpoints/breakpoints_view.h"
#include "driver/channels/ide_client.h"
#include "driver/channels/ide_server.h"
#include "driver/channels/test_conductor_proxy.h"
#include "driver/debugger/debugger_session.h"
#include "driver/debugger/debugger_control.h"
#include "driver/platform/ini.h"
#include "driver/platform/registry.h"
#include "driver/report/report.h"
#include "driver/rhapsody/memory_model.h"
#include "driver/rhapsody/rhapsody_controller.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "driver/testing/scripted_target.h"
#include "tests/support/socket_layer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The counters let a test tell how often the loop asked; `calls` keeps the order of the debugger
// actions that a test checks.
class FakeDebugger final : public DebuggerControl, public BreakpointDebugger {
public:
    bool connected = false;
    std::optional<int> targetRunning;  // when not set, the target runs while connected
    uint32_t programCounter = 0;
    bool programCounterFails = false;
    int programCounterReads = 0;
    int flagQuestions = 0;
    uint32_t timesLetGo = 0;
    bool gone = false;
    int pings = 0;
    int stateQuestions = 0;
    std::vector<std::string> calls;

    bool IsConnected() override {
        ++pings;
        return connected;
    }
    int IsTargetRunning() override {
        ++stateQuestions;
        return targetRunning.value_or(connected ? 1 : -1);
    }
    bool DebuggerGone() const override { return gone; }
    bool ReadProgramCounter(uint32_t& counter) override {
        ++programCounterReads;
        counter = programCounter;
        // Returns programCounterFails, so a read can be made to fail (true) and still be counted.
        return programCounterFails;
    }
    // A connected debugger also counts as downloaded, so one flag sets up a running target.
    bool downloaded() const override { return connected; }
    void BreakIfRunning() override { calls.push_back("break"); }
    // Only the count moves, which the loop reads back through TimesLetGo to notice a Go between
    // two refreshes.
    void GoIfStopped() override { ++timesLetGo; }
    uint32_t TimesLetGo() const override { return timesLetGo; }
    void ListSource(const std::string&) override {}
    void CloseAnimationChannels() override { calls.push_back("close channels"); }
    void Shutdown() override { calls.push_back("shutdown"); }
    void DrainNotifications() override { calls.push_back("drain"); }

    // Every breakpoint lands at 0x400; the following tests put the program counter there to stand
    // at it.
    int64_t SetBreakpoint(const std::string&) override { return 0x400; }
    void ClearBreakpoint(const std::string&) override {}
    void DeleteAllBreakpoints() override {}
    // Each answer is counted: with one breakpoint in the list, flagQuestions counts the breakpoint
    // refreshes.
    std::optional<bool> BreakpointIsSet(uint32_t) override {
        ++flagQuestions;
        return true;
    }
};

// Requests are plain counters and an optional command, handed out until a test empties them.
class FakeChannels final : public DriverChannels {
public:
    bool createFails = false;
    bool proxyFails = false;
    int proxyStarts = 0;
    std::optional<bool> createdWithTestConductor;
    int ideRequests = 0;
    int served = 0;
    std::optional<uint32_t> helperCommand;

    bool Create(bool testConductor) override {
        createdWithTestConductor = testConductor;
        return createFails;
    }
    bool StartTestConductorProxy() override {
        ++proxyStarts;
        return proxyFails;
    }
    bool IdeRequestPending() override { return ideRequests > 0; }
    void ServeIdeRequest() override {
        --ideRequests;
        ++served;
    }
    std::optional<uint32_t> PendingHelperCommand() override { return helperCommand; }
    void HelperCommandTaken() override { helperCommand.reset(); }
    // Never reports a request handed over, so every wait is recorded with the pause the loop chose
    // and returns at once.
    bool WaitForRequest(std::chrono::milliseconds longest) override {
        waits.push_back(longest);
        return false;
    }
    // Reports `listening` as the ports it freed, which the loop puts into its closing line.
    std::vector<uint16_t> StopServers() override {
        ++stops;
        return listening;
    }

    std::vector<uint16_t> listening;  // what StopServers reports as freed
    int stops = 0;
    std::vector<std::chrono::milliseconds> waits;  // between passes
};

class DriverLoopTest : public ::testing::Test {
protected:
    // Both automation ProgIDs are registered and the newer one is the one that runs. A pause of 10
    // in the settings gives the 10 ms the loop waits between passes.
    DriverLoopTest() {
        automation.Register("Rhapsody.Application");
        automation.runningClassId = automation.Register("Rhapsody2.Application");
        automation.runningFamily = InterfaceFamily::Rhapsody831;
        settings.FDXPooling = 10;
    }

    // Version 18 has an adapter; the start-up test passes 0 to select a release without one.
    DriverLoop MakeLoop(uint32_t versionId = 18) {
        DriverParts parts{controller,
                          debugger,
                          breakpoints,
                          *loopChannels,
                          settings,
                          automation,
                          versionId,
                          [this] { calls.push_back("close breakpoints window"); },
                          [this] { calls.push_back("running"); },
                          [this](int code) { calls.push_back("exit " + std::to_string(code)); },
                          [this](std::chrono::milliseconds pause) {
                              // The 3 s sleep is the grace the shutdown waits before it exits; a
                              // test sees it only as "grace" in `calls`.
                              if (pause == 3000ms)
                                  calls.push_back("grace");
                              // Start-up polls for Rhapsody with 200 ms sleeps; the third one
                              // makes it run, so a test that starts with it stopped sees exactly
                              // three waits.
                              if (pause == 200ms && ++waits == 3)
                                  automation.running = true;
                          }};
        // A failing relay outranks relayOutcome, so a test can end the thread whatever outcome it
        // set before.
        parts.relayStep = [this] {
            calls.push_back("relay");
            return relayFails ? RelayOutcome::CannotGoOn : relayOutcome;
        };
        parts.disconnectAnimationPort = [this] { calls.push_back("disconnect animation"); };
        parts.stopBreakpointWork = [this] { calls.push_back("stop breakpoint work"); };
        // The loop's idea of time is this member, moved by hand, so pause and refresh arithmetic
        // can be checked without sleeping.
        parts.now = [this] { return now; };
        return DriverLoop(std::move(parts));
    }

    RecordingReport report;
    ScopedDriverReport reportScope{report};
    MemoryModel model;
    MemoryAutomationServer automation{model};
    FakeDebugger debugger;
    FakeChannels channels;
    // MakeLoop binds whatever this points to when it is called, so a test or a subclass swaps the
    // channels before it makes the loop.
    DriverChannels* loopChannels = &channels;
    test::TempFolder folder;
    std::string settingsPath = folder.File("RhVTLDriver.ini");
    // Keeps its stored list in a file of the temp folder; tests read the count written there on
    // exit.
    BreakpointList breakpoints{debugger, settingsPath};
    RhapsodyController controller;
    DriverSettings settings;
    std::vector<std::string> calls;
    int waits = 0;
    bool relayFails = false;
    RelayOutcome relayOutcome = RelayOutcome::Idle;
    std::chrono::steady_clock::time_point now{};
};

// The sleep callback starts Rhapsody on the third wait, so only one waiting line is written
// however many polls there are. The pane text is compared whole, padding included.
TEST_F(DriverLoopTest, WaitsForRhapsodyWithOneLineAndShowsItsLanguage) {
    automation.running = false;
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    EXPECT_EQ(report.lines(), (std::vector<std::string>{"Waiting for Rhapsody to run...",
                                                        "Rhapsody has been started."}));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(report.rhapsodyPane(), "CONNECTED (Rhapsody in C++) ");
    EXPECT_EQ(channels.createdWithTestConductor, false);
    EXPECT_TRUE(loop.running());
    EXPECT_EQ(calls, std::vector<std::string>{"running"});
}

// Rhapsody already runs, so no waiting line is written; the pane for C is padded on the left,
// unlike the one for C++.
TEST_F(DriverLoopTest, RunningRhapsodyInCIsGreetedSilently) {
    model.language = "C";
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    EXPECT_TRUE(report.lines().empty());
    EXPECT_EQ(report.rhapsodyPane(), " CONNECTED (Rhapsody in C)");
}

// The thread ends before Rhapsody is reached; the panes cannot say why, the log does.
TEST_F(DriverLoopTest, StartUpThatCannotReachRhapsodySaysWhyInOneLine) {
    // Version 0 selects a release without an adapter; StartUp fails with a single line and opens
    // nothing.
    EXPECT_FALSE(MakeLoop(0).StartUp());
    EXPECT_EQ(report.lines(),
              std::vector<std::string>{
                  "This driver has no adapter for the selected Rhapsody release (version number "
                  "0): the driver has not been started. Select a supported Rhapsody version."});

    // Rhapsody 8.4 reaches its automation server as Rhapsody2.Application, which this
    // machine does not know (only the older ProgID is registered).
    MemoryAutomationServer olderOnly{model};
    // Only the older ProgID is known, so the newer one that the selected release uses cannot be
    // found.
    olderOnly.Register("Rhapsody.Application");
    // Built directly, with callbacks that record nothing, to keep `calls` out of this case.
    DriverLoop loop(DriverParts{controller, debugger, breakpoints, channels, settings, olderOnly,
                                18, [] {}, [] {}, [](int) {}, [](std::chrono::milliseconds) {}});
    EXPECT_FALSE(loop.StartUp());
    ASSERT_EQ(report.lines().size(), 2u);
    EXPECT_EQ(report.lines()[1],
              "Rhapsody's automation server \"Rhapsody2.Application\" is not registered for this "
              "user: the driver has not been started. Repair or reinstall the selected Rhapsody "
              "release for this user, then start the driver again.");
    EXPECT_FALSE(channels.createdWithTestConductor.has_value()) << "no servers were opened";
}

// Create reports failure although one server may have started, so the loop still stops them once;
// the servers wrote their own reasons.
TEST_F(DriverLoopTest, ServersThatCannotBeCreatedEndTheStartUp) {
    channels.createFails = true;
    EXPECT_FALSE(MakeLoop().StartUp());
    EXPECT_EQ(channels.stops, 1) << "a server that did start is stopped again";
    EXPECT_TRUE(report.lines().empty()) << "the servers logged why themselves; none was open";
}

// Every way the driver thread ends while the process goes on stops the servers it started
// and says which ports are free again.
TEST_F(DriverLoopTest, ThreadThatEndsStopsItsServersAndSaysThePortsAreFree) {
    // Each case ends the thread a different way and frees one or two ports; the closing line names
    // one port in the singular and two with "and".
    const struct {
        const char* what;
        bool createFails;
        bool proxyFails;
        bool relayFails;
        std::vector<uint16_t> listening;
        std::string line;
    } cases[] = {
        {"helper server after the IDE server", true, false, false, {20005},
         "The driver's command servers have stopped: port 20005 is free."},
        {"proxy after the helper server", false, true, false, {20006},
         "The driver's command servers have stopped: port 20006 is free."},
        {"relay", false, false, true, {20005, 20006},
         "The driver's command servers have stopped: ports 20005 and 20006 are free."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChannels those;
        those.createFails = c.createFails;
        those.proxyFails = c.proxyFails;
        those.listening = c.listening;
        loopChannels = &those;
        // The proxy is only started with integration on, so integration is switched on just for
        // the case where it must fail.
        settings.EnableTestConductor = c.proxyFails ? 1 : 0;
        // A connected debugger makes the refresh see the target run, and only then does the relay
        // step and fail.
        debugger.connected = c.relayFails;  // the target runs
        relayFails = c.relayFails;
        const size_t before = report.lines().size();
        DriverLoop loop = MakeLoop();
        if (loop.StartUp()) {
            // At most 20 passes, one state refresh's worth, which is enough for the relay to be
            // stepped and fail.
            for (int pass = 0; pass < 20 && loop.Pass(); ++pass) {
            }
        }
        EXPECT_FALSE(loop.running());
        // Exactly one stop, whichever step ended the thread.
        EXPECT_EQ(those.stops, 1);
        ASSERT_GT(report.lines().size(), before);
        EXPECT_EQ(report.lines().back(), c.line);
    }
}

// The same with the driver's own servers: an IDE DLL or helper client that calls after the
// thread ended is refused at once instead of waiting in a backlog nobody accepts.
class DriverLoopWithServers : public DriverLoopTest {
protected:
    // Each port is found free by probing, and the real servers take requests through these
    // settings.
    DriverLoopWithServers() {
        settings.IDEToDriverPort = FreePort();
        settings.HelpersToDriverPort = FreePort();
        settings.TestConductorPort = FreePort();
        loopChannels = &servers;
    }

    // Listening on port 0 lets the system choose a free port; the probe closes when it leaves
    // scope, so the port is free again for the server.
    static uint16_t FreePort() {
        TcpSocket probe;
        EXPECT_EQ(probe.Listen(kLoopbackAddress, 0), SocketError::None);
        uint16_t port = 0;
        probe.LocalPort(&port);
        return port;
    }

    // Holds a port as another program would.
    uint16_t Occupy() {
        EXPECT_EQ(stranger.Listen(kLoopbackAddress, 0), SocketError::None);
        uint16_t port = 0;
        stranger.LocalPort(&port);
        return port;
    }

    // A connection that the system refuses, not one left waiting.
    static void ExpectRefusedAtOnce(uint32_t port) {
        SCOPED_TRACE(port);
        const auto start = std::chrono::steady_clock::now();
        TcpSocket client;
        EXPECT_NE(client.Connect({kLoopbackAddress, static_cast<uint16_t>(port)}, 5s),
                  SocketError::None);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }

    // A start of the socket layer of the test's own, so that the servers releasing theirs is not
    // the last release, which would close every socket of the process, the test's clients among
    // them.
    test::StartedSocketLayer socketLayer;
    TcpSocket stranger;
    std::atomic<bool> animationConnected{false};
    // The IDE server works on the session singleton and on the fixture's breakpoint list.
    IdeServer ide{{DebuggerSession::Instance(), breakpoints, animationConnected}};
    test::ScriptedTarget testTarget;
    TestProjectFolder projectFolder;
    TestConductorProxy proxy{{testTarget, projectFolder, settings, [] { return kLanguageC; },
                              [](std::chrono::milliseconds) {}}};
    // Declared after ide and proxy, which it holds by reference, so it is built after them and
    // destroyed before them.
    ServerChannels servers{ide, proxy, settings};
};

// The helper server is created after the IDE server, so its failure must also close the IDE server
// that had already opened.
TEST_F(DriverLoopWithServers, HelperPortTakenLeavesNoIdeServerBehind) {
    settings.HelpersToDriverPort = Occupy();
    EXPECT_FALSE(MakeLoop().StartUp());
    ExpectRefusedAtOnce(settings.IDEToDriverPort);
    EXPECT_EQ(report.lines().back(), "The driver's command servers have stopped: port " +
                                         std::to_string(settings.IDEToDriverPort) + " is free.");
}

// Rhapsody's IDE interface DLL cannot read RhVTLDriver.ini: it finds the ports the driver
// listens on in the user's registry, written at each start.
TEST_F(DriverLoopWithServers, StartUpPublishesThePortsItListensOn) {
    // With the test registry in place, StartUp must write both listening ports under the
    // published-ports key.
    test::TestRegistry registry;
    ASSERT_TRUE(MakeLoop().StartUp());
    EXPECT_EQ(ReadUserNumber(kPublishedPortsKey, kPublishedIdePortValue),
              settings.IDEToDriverPort);
    EXPECT_EQ(ReadUserNumber(kPublishedPortsKey, kPublishedHelpersPortValue),
              settings.HelpersToDriverPort);
}

// The proxy starts after the helper server, so when the proxy cannot listen the helper server must
// not keep its port.
TEST_F(DriverLoopWithServers, TestConductorPortTakenLeavesNoHelperServerBehind) {
    settings.EnableTestConductor = 1;
    settings.TestConductorPort = Occupy();
    EXPECT_FALSE(MakeLoop().StartUp());
    ExpectRefusedAtOnce(settings.HelpersToDriverPort);
}

// The DLL connects before the relay fails; afterwards its connection must end and both ports must
// refuse at once.
TEST_F(DriverLoopWithServers, RelayThatCannotGoOnClosesTheIdeDllsConnectionAndThePorts) {
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    TcpSocket dll;
    ASSERT_EQ(dll.Connect({kLoopbackAddress, static_cast<uint16_t>(settings.IDEToDriverPort)}, 5s),
              SocketError::None);
    // A running target makes the refresh start the relay, which then fails on its first step.
    debugger.connected = true;
    relayFails = true;
    for (int pass = 0; pass < 20 && loop.Pass(); ++pass) {
    }
    ASSERT_FALSE(loop.running());
    char byte = 0;
    const ReceiveResult received = dll.Receive(&byte, 1, 5s);
    // Anything other than a timeout, such as the peer closing or an error, shows that the driver
    // let go of the connection.
    EXPECT_NE(received.error, SocketError::TimedOut) << "the DLL's connection is closed";
    ExpectRefusedAtOnce(settings.IDEToDriverPort);
    ExpectRefusedAtOnce(settings.HelpersToDriverPort);
}

// A request that arrives while the loop waits out its pause is served at once, not at the
// pause's end: with a pause of 10 s, only the wake can answer within a second.
TEST_F(DriverLoopWithServers, RequestHandedOverDuringThePauseIsServedAtOnce) {
    // A pause of 10 s, so that an answer within a second can only come from the wake.
    settings.FDXPooling = 10000;
    const struct {
        const char* what;
        bool ide;
        std::string sent;
    } requests[] = {
        {"IDE request", true, "99\0"s},
        {"helper command", false, "-tc_helper_build_test_package\0"s},
    };
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    // The loop's nowRunning callback only records the call here, so the test opens the servers to
    // requests itself.
    servers.NowRunning();
    TcpSocket dll;
    ASSERT_EQ(dll.Connect({kLoopbackAddress, static_cast<uint16_t>(settings.IDEToDriverPort)}, 5s),
              SocketError::None);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        // A pass first, so that the wait that follows is the whole pause rather than one skipped
        // while messages flow.
        ASSERT_TRUE(loop.Pass());
        // The driver thread waits out its pause, then makes one pass, which serves whatever
        // arrived.
        std::thread driver([&] {
            loop.WaitForNextPass();
            loop.Pass();
        });
        // Well into the pause.
        std::this_thread::sleep_for(200ms);
        const auto sent = std::chrono::steady_clock::now();
        if (request.ide) {
            EXPECT_EQ(dll.SendAll(request.sent.data(), request.sent.size()),
                      static_cast<int>(request.sent.size()));
        } else {
            TcpSocket helper;
            ASSERT_EQ(helper.Connect({kLoopbackAddress,
                                      static_cast<uint16_t>(settings.HelpersToDriverPort)},
                                     5s),
                      SocketError::None);
            helper.SendAll(request.sent.data(), request.sent.size());
        }
        driver.join();
        // Measured from the send, so the 200 ms spent in the pause before it does not count.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
        if (request.ide) {
            char reply[3] = {};
            // The reply must be exactly these three bytes.
            ASSERT_EQ(dll.Receive(reply, sizeof(reply), 1s).length, 3);
            EXPECT_EQ(std::string(reply, 3), "17\0"s);
        } else {
            uint32_t number = 0;
            // The helper command reaches the controller as a number the loop hands on.
            ASSERT_TRUE(controller.TakeHelperCommand(number));
            EXPECT_EQ(number, 11u);
        }
    }
}

// Both IDE requests are served in one pass. Helper command 2 is not handed on while the debugger
// is not connected; it only leaves a line in the report.
TEST_F(DriverLoopTest, HelperCommandsAreScreenedAndIdeRequestsServedAtOnce) {
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    channels.ideRequests = 2;
    channels.helperCommand = 2;
    ASSERT_TRUE(loop.Pass());
    EXPECT_EQ(channels.served, 2);
    EXPECT_FALSE(channels.helperCommand);
    EXPECT_EQ(controller.WaitingHelperCommands(), 0u);
    EXPECT_EQ(report.lines(), std::vector<std::string>{
                                  "\"Go In VANTREL\" cannot be used. VANTREL is not connected."});

    // A command that is not screened is handed on to the controller as it came.
    channels.helperCommand = 17;
    ASSERT_TRUE(loop.Pass());
    uint32_t number = 0;
    ASSERT_TRUE(controller.TakeHelperCommand(number));
    EXPECT_EQ(number, 17u);
    // A request or command makes its pass refresh the states at once.
    EXPECT_EQ(debugger.calls, (std::vector<std::string>{"drain", "drain"}));
}

TEST_F(DriverLoopTest, BreakRequestIsServedOnTheNextPass) {
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    controller.breakRequest = true;
    ASSERT_TRUE(loop.Pass());
    EXPECT_FALSE(controller.breakRequest);
    EXPECT_EQ(debugger.calls, std::vector<std::string>{"break"});
}

// 40 passes with one breakpoint in the list: four breakpoint questions mean a breakpoint refresh
// every tenth pass, and two drains mean a state refresh every twentieth.
TEST_F(DriverLoopTest, StatesEveryTwentiethPassBreakpointsEveryTenth) {
    debugger.connected = true;
    ElementRecord record;
    record.symbol = "A_S";
    breakpoints.AddOrEnable(record);
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    for (int pass = 0; pass < 40; ++pass)
        ASSERT_TRUE(loop.Pass());
    EXPECT_EQ(debugger.flagQuestions, 4);
    EXPECT_EQ(debugger.calls, (std::vector<std::string>{"drain", "drain"}));
}

// Nothing arrives: each pass is followed by the whole pause, with or without a relay at work.
// While animation messages flow the next pass comes without a pause, until a pause's time has
// gone by without a message; the refreshes keep their rate meanwhile.
TEST_F(DriverLoopTest, FlowingMessagesSkipThePauseButNotTheRefreshes) {
    // The clock moves by the whole 10 ms pause each pass, so the passes count towards the
    // refreshes at their usual rate.
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    ASSERT_TRUE(loop.Pass());
    loop.WaitForNextPass();
    debugger.connected = true;  // the target runs from the next refresh on
    for (int pass = 0; pass < 20; ++pass) {
        now += 10ms;
        ASSERT_TRUE(loop.Pass());
        loop.WaitForNextPass();
    }
    ASSERT_GT(std::count(calls.begin(), calls.end(), "relay"), 0);
    // 21 waits, one after the first pass and one after each of the 20 that follow, each the whole
    // 10 ms, although the relay is stepped in some of them.
    EXPECT_EQ(channels.waits, std::vector<std::chrono::milliseconds>(21, 10ms));

    // 400 ms of messages flowing, a pass every 0.1 ms: at the pause's rate that is 40 passes,
    // so two state refreshes and four breakpoint refreshes, as in any 40 passes.
    ElementRecord record;
    record.symbol = "A_S";
    breakpoints.AddOrEnable(record);
    channels.waits.clear();
    debugger.calls.clear();
    // Now the relay reports moved messages on every pass, so the loop skips its pause.
    relayOutcome = RelayOutcome::Moved;
    for (int pass = 0; pass < 4000; ++pass) {
        now += 100us;
        ASSERT_TRUE(loop.Pass());
        loop.WaitForNextPass();
    }
    // Not one pause in 400 ms of flowing messages.
    EXPECT_EQ(channels.waits, std::vector<std::chrono::milliseconds>(4000, 0ms));
    EXPECT_EQ(debugger.calls, (std::vector<std::string>{"drain", "drain"}));
    EXPECT_EQ(debugger.flagQuestions, 4);

    // The messages stop: no pause until 10 ms have gone by since the last one.
    channels.waits.clear();
    // The last message was moved at time T. The pass at T+6 ms is under the 10 ms pause, so no
    // wait; at T+12 ms and T+18 ms the pause has gone by, so the whole 10 ms.
    relayOutcome = RelayOutcome::Idle;
    for (int pass = 0; pass < 3; ++pass) {
        now += 6ms;
        ASSERT_TRUE(loop.Pass());
        loop.WaitForNextPass();
    }
    EXPECT_EQ(channels.waits, (std::vector<std::chrono::milliseconds>{0ms, 10ms, 10ms}));
}

class DriverLoopFollowingTheTarget : public DriverLoopTest {
protected:
    // A state breakpoint in the list, set at 0x400 by the fake, with following the target switched
    // on.
    DriverLoopFollowingTheTarget() {
        debugger.connected = true;
        record.kind = ElementKind::State;
        record.symbol = "Door_Open";
        record.fullPath = "Demo::Door::ROOT.Open";
        record.GUID = "GUID 7f3a";
        record.metaclass = "State";
        breakpoints.AddOrEnable(record);  // the fake debugger sets it at 0x400
        settings.FollowTargetInModel = 1;
    }

    // The passes up to and including the next refresh, with the target in that state.
    void RefreshWithTarget(int running) {
        debugger.targetRunning = running;
        for (int pass = 0; pass < 20; ++pass)
            ASSERT_TRUE(loop.Pass());
    }

    // Empties the controller's queue of show-in-model requests, so that each call sees only what
    // came after the last one.
    std::vector<std::pair<std::string, int32_t>> ShownInModel() {
        std::vector<std::pair<std::string, int32_t>> shown;
        std::string text;
        int32_t code = 0;
        while (controller.showInModel().TakeFirst(text, code))
            shown.emplace_back(text, code);
        return shown;
    }

    ElementRecord record;
    DriverLoop loop = MakeLoop();
};

// Only a move from running to stopped, as seen by two refreshes, makes the loop read the program
// counter.
TEST_F(DriverLoopFollowingTheTarget, StopAtAnEnabledBreakpointShowsItsElementOnce) {
    ASSERT_TRUE(loop.StartUp());
    debugger.programCounter = 0x400;
    RefreshWithTarget(1);
    EXPECT_EQ(debugger.programCounterReads, 0) << "no question while the target runs";

    // Stopped at 0x400, where the enabled breakpoint is: one read, one report line, and one
    // request to show the record with the breakpoints code.
    RefreshWithTarget(0);
    EXPECT_EQ(debugger.programCounterReads, 1);
    EXPECT_EQ(report.lines(), std::vector<std::string>{"Stopped at: Door_Open()."});
    EXPECT_EQ(ShownInModel(), (std::vector<std::pair<std::string, int32_t>>{
                                  {ShowInModelText(record), kShowInModelFromBreakpoints}}));

    RefreshWithTarget(0);
    EXPECT_EQ(debugger.programCounterReads, 1) << "a target that stays stopped is not asked";
    EXPECT_TRUE(ShownInModel().empty());
}

// The target reaches the breakpoint at once after a Go: no refresh ever sees it run.
TEST_F(DriverLoopFollowingTheTarget, StopRightAfterAGoIsFollowedToo) {
    // The target is stopped from the first refresh on, so no refresh ever sees it run.
    debugger.targetRunning = 0;
    ASSERT_TRUE(loop.StartUp());
    debugger.programCounter = 0x400;
    RefreshWithTarget(0);
    EXPECT_EQ(debugger.programCounterReads, 0) << "a target that never ran is not asked";

    // A Go raises TimesLetGo; the next refresh that finds the target stopped treats that as a new
    // stop.
    debugger.GoIfStopped();
    RefreshWithTarget(0);
    EXPECT_EQ(debugger.programCounterReads, 1);
    EXPECT_EQ(report.lines(), std::vector<std::string>{"Stopped at: Door_Open()."});
    EXPECT_EQ(ShownInModel().size(), 1u);

    RefreshWithTarget(0);
    EXPECT_EQ(debugger.programCounterReads, 1) << "one Go, one stop";
}

// The program counter reads add up over the cases. A stop elsewhere reads (1). A disabled
// breakpoint reads but shows nothing (2). With following off, nothing is read (still 2). A failed
// read counts but shows nothing (3).
TEST_F(DriverLoopFollowingTheTarget, OtherStopsLeaveRhapsodyAlone) {
    ASSERT_TRUE(loop.StartUp());
    struct Stop {
        const char* what;
        uint32_t programCounter;
        bool enabled;
        uint32_t follow;
        bool readFails;
        int reads;  // program counter reads after this stop
    };
    const Stop stops[] = {
        {"elsewhere", 0x500, true, 1, false, 1},
        {"at a disabled breakpoint", 0x400, false, 1, false, 2},
        {"with following switched off", 0x400, true, 0, false, 2},
        {"without an answer for the program counter", 0x400, true, 1, true, 3},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.what);
        if (stop.enabled)
            breakpoints.AddOrEnable(record);
        else
            breakpoints.Disable(record);
        settings.FollowTargetInModel = stop.follow;
        debugger.programCounter = stop.programCounter;
        debugger.programCounterFails = stop.readFails;
        RefreshWithTarget(1);
        RefreshWithTarget(0);
        EXPECT_EQ(debugger.programCounterReads, stop.reads);
    }
    EXPECT_TRUE(report.lines().empty());
    EXPECT_TRUE(ShownInModel().empty());

    // A target whose state was not known does not count as one that stopped.
    RefreshWithTarget(-1);
    RefreshWithTarget(0);
    EXPECT_EQ(debugger.programCounterReads, 3);
}

// Each question to a debugger that has gone waits out its reply time. While it is known gone a
// refresh asks only whether it is back; once Rhapsody has gone, nothing more, so that the
// driver's end is not held up.
TEST_F(DriverLoopTest, RefreshAsksAGoneDebuggerOnlyWhetherItIsBackAndNothingMoreOnceRhapsodyWent) {
    // Each refresh below is 20 passes, so it holds exactly one state refresh; the counters are
    // reset before it.
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    auto refresh = [&] {
        debugger.pings = 0;
        debugger.stateQuestions = 0;
        debugger.calls.clear();
        for (int pass = 0; pass < 20; ++pass)
            ASSERT_TRUE(loop.Pass());
    };
    debugger.gone = true;
    refresh();
    EXPECT_EQ(debugger.pings, 1);
    EXPECT_EQ(debugger.stateQuestions, 0);
    debugger.gone = false;
    refresh();
    EXPECT_EQ(debugger.pings, 1);
    EXPECT_EQ(debugger.stateQuestions, 1);

    // The refresh that sees Rhapsody gone makes one ping, asks nothing else and drains nothing;
    // the pass after it ends the loop and exits.
    automation.running = false;
    refresh();
    EXPECT_EQ(debugger.pings, 1);
    EXPECT_EQ(debugger.stateQuestions, 0);
    EXPECT_TRUE(debugger.calls.empty()) << "the notifications were drained";
    EXPECT_FALSE(loop.Pass());
    EXPECT_EQ(calls.back(), "exit 0");
}

// At most 21 passes: the refresh that sees Rhapsody gone, then the pass that shuts down.
TEST_F(DriverLoopTest, RhapsodyGoingAwayEndsTheProcessInOrder) {
    ElementRecord record;
    record.symbol = "A_S";
    breakpoints.AddOrEnable(record);
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    automation.running = false;
    int passes = 0;
    while (loop.Pass())
        ASSERT_LE(++passes, 21);
    EXPECT_EQ(report.lines(),
              (std::vector<std::string>{"Rhapsody is down.", "Shutting down driver."}));
    EXPECT_EQ(report.rhapsodyPane(), "            NOT CONNECTED");
    EXPECT_EQ(debugger.calls.back(), "shutdown");
    // The breakpoint work stops first, so that the session's end does not wait behind it.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"running", "stop breakpoint work", "disconnect animation",
                                        "close breakpoints window", "grace", "exit 0"}));
    // On exit the list writes its count to the settings file; one breakpoint was added.
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "BreakpointsCount", "-1", 14, settingsPath), "1");
}

// The first pass comes before any refresh, so the target state is unknown and the relay is not
// stepped.
TEST_F(DriverLoopTest, RelayStepsWhileTheTargetRunsAndAFailedConnectionEndsTheThread) {
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    ASSERT_TRUE(loop.Pass());
    EXPECT_EQ(calls, std::vector<std::string>{"running"}) << "the target state is unknown";

    debugger.connected = true;  // the target runs from the next refresh on
    for (int pass = 0; pass < 20; ++pass)
        ASSERT_TRUE(loop.Pass());
    // Only the passes from the refresh that saw the target run onward step the relay, which leaves
    // two of these twenty.
    const auto relayPasses = std::count(calls.begin(), calls.end(), "relay");
    EXPECT_EQ(relayPasses, 2) << "one step per pass once the refresh saw the target run";

    // A relay that cannot go on ends the thread: the debugger closes its animation channels, a
    // line says that requests are no longer served, and the process does not exit.
    relayFails = true;
    EXPECT_FALSE(loop.Pass());
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(debugger.calls.back(), "close channels");
    EXPECT_EQ(report.lines().back(),
              "The driver has stopped: Rhapsody's animation port cannot be reached. IDE requests "
              "and helper commands are no longer served.");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "exit 0"), 0) << "the window stays";
}

// One stored breakpoint that does not load must not make the exit wipe the others.
TEST_F(DriverLoopTest, RhapsodyGoingAwayLeavesAnUntouchedListAsItWasStored) {
    ElementRecord record;
    record.symbol = "A_S";
    // Two stored entries: one written from a real record, and one that does not load.
    const std::string stored = "[BreakpointsDialog]\r\nBreakpointsCount=2\r\nBreakpoint1=" +
                               StoredBreakpointValue(record) + "\r\nBreakpoint2=zz00\r\n";
    test::WriteWholeFile(settingsPath, stored);
    breakpoints.Load();
    DriverLoop loop = MakeLoop();
    ASSERT_TRUE(loop.StartUp());
    automation.running = false;
    for (int passes = 0; loop.Pass(); ++passes)
        ASSERT_LE(passes, 21);
    EXPECT_EQ(calls.back(), "exit 0");
    // Nothing in the list changed, so the exit must leave the file as it was, byte for byte.
    EXPECT_EQ(test::ReadWholeFile(settingsPath), stored);
}

// With integration on, Create is told so and the proxy is started once.
TEST_F(DriverLoopTest, TestConductorIntegrationStartsTheProxyInsteadOfTheIdeServer) {
    settings.EnableTestConductor = 1;
    DriverLoop loop = MakeLoop();
    EXPECT_TRUE(loop.StartUp());
    EXPECT_EQ(channels.createdWithTestConductor, true);
    EXPECT_EQ(channels.proxyStarts, 1);
    EXPECT_TRUE(loop.running());
}

// The proxy fails before the wait for Rhapsody, so not even the "running" callback is recorded.
TEST_F(DriverLoopTest, ProxyThatCannotListenEndsTheDriverThread) {
    settings.EnableTestConductor = 1;
    channels.proxyFails = true;
    EXPECT_FALSE(MakeLoop().StartUp());
    EXPECT_TRUE(calls.empty()) << "never waited for Rhapsody";
}

// Without integration the proxy is never started.
TEST_F(DriverLoopTest, WithoutIntegrationNoProxyStarts) {
    EXPECT_TRUE(MakeLoop().StartUp());
    EXPECT_EQ(channels.proxyStarts, 0);
}

}  // namespace
}  // namespace rhvtl
