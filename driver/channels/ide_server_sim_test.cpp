// The IDE server as Rhapsody's IDE interface DLL sees it: frames over loopback TCP, served the
// way the driver loop serves them, against vantrel-sim playing the debugger and the target.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/channels/ide_server.h"
#include "driver/debugger/debugger_session.h"
#include "driver/debugger/link.h"
#include "driver/debugger/remote_api.h"
#include "driver/debugger/sim_link_fixture.h"
#include "driver/platform/tcp_connect.h"
#include "driver/report/report.h"
#include "driver/settings/settings.h"
#include "tests/support/eventually.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto kBound = 10s;

const std::string kAcknowledge = "16\0"s;
const std::string kError = "17\0"s;

std::string StatusReply(uint8_t status) {
    return "16\0"s + static_cast<char>(status) + "\0\0\0"s;
}

std::string DownloadFrame(const std::string& path) {
    return "9\0\0"s + path + '\0';
}

// A target with two symbols on its run path, a download script and the animation channels.
const std::string kProgram =
    "symbol main 0x1000 0x40 0\n"
    "symbol worker 0x1100 0x40 0\n"
    "path main worker\n"
    "step 20\n"
    "script download.cmm 300\n"
    "channel fdxToTarget w\n"
    "channel fdxToRhapsody r\n";

class IdeServerTest : public SimLinkTest {
protected:
    void SetUp() override {
        DriverSettings& settings = GetDriverSettings();
        settings.PacketLength = 1024;
        settings.FDXBufferLength = 1024;
        settings.RhapsodyToTargetChannelName = "fdxToTarget";
        settings.TargetToRhapsodyChannelName = "fdxToRhapsody";
        ASSERT_FALSE(server.Create(0));
        server.SetDriverRunning(true);
        ConnectClient();
    }

    void TearDown() override {
        session.Shutdown();
        SimLinkTest::TearDown();
    }

    // The session reaches the simulator through the settings, as the driver's does.
    void StartSim(std::vector<std::string> options = {}) {
        ASSERT_NO_FATAL_FAILURE(SimLinkTest::StartSim(kProgram, std::move(options)));
        GetDriverSettings().APIPort = sim_.port();
        ASSERT_EQ(LinkConfigure("TIMEOUT=", "1"), 0);
    }

    void ConnectClient() {
        client = TcpSocket();
        ASSERT_EQ(client.Connect({kLoopbackAddress, server.port()}, kBound), SocketError::None);
    }

    // Sends one frame and serves it as the driver loop does: every request that the server
    // raised while the frame was on its way.
    void Send(const std::string& frame) {
        ASSERT_EQ(client.SendAll(frame.data(), frame.size()), static_cast<int>(frame.size()));
        ASSERT_TRUE(test::Eventually([&] { return server.IdeRequestPending(); }, kBound, 1ms))
            << "no request raised";
        server.ServeIdeRequest();
        EXPECT_FALSE(server.IdeRequestPending());
    }

    std::string ReadReply(size_t length) {
        std::string reply;
        test::Eventually(
            [&] {
                char buffer[16];
                ReceiveResult received = client.Receive(buffer, length - reply.size(), 100ms);
                if (received.length > 0)
                    reply.append(buffer, static_cast<size_t>(received.length));
                // A closed or reset connection answers nothing more.
                return reply.size() >= length || (received.error != SocketError::None &&
                                                  received.error != SocketError::TimedOut);
            },
            kBound, 0ms);
        return reply;
    }

    std::string Exchange(const std::string& frame, size_t replyLength = 3) {
        Send(frame);
        return ReadReply(replyLength);
    }
    std::string Status() { return Exchange("14\0"s, 7); }

    // Connects the session to the simulator through request 7.
    void ConnectDebugger() {
        ASSERT_NO_FATAL_FAILURE(StartSim());
        ASSERT_EQ(Exchange("7\0\0"s), kAcknowledge);
    }

    RecordingReport report;
    ScopedDriverReport reportScope{report};
    DebuggerSession& session = DebuggerSession::Instance();
    BreakpointList breakpoints{BreakpointList::SessionDebugger(),
                               ::testing::TempDir() + "ide-server.ini"};
    std::atomic<bool> animationConnected{false};
    IdeServer server{{session, breakpoints, animationConnected}};
    TcpSocket client;
};

TEST_F(IdeServerTest, StatusWithoutDebuggerIsEightAlone) {
    EXPECT_EQ(Status(), "16\0\x08\0\0\0"s);
}

TEST_F(IdeServerTest, DownloadWithoutDebuggerIsRefusedOnceAndTheNextRequestIsServed) {
    EXPECT_EQ(Exchange(DownloadFrame("C:\\proj\\app.elf")), kError);
    EXPECT_EQ(Status(), StatusReply(8));
}

// Code 0, and bytes that start with no number (such as the rest of a frame the network cut),
// ask nothing: a reply to them would be taken for the answer to the DLL's next request.
TEST_F(IdeServerTest, FramesThatAskNothingAreNotAnswered) {
    for (const std::string& frame : {"0\0\0"s, "ab\0"s, "\0\0\0"s, "-\0\0"s, "x"s}) {
        SCOPED_TRACE(testing::PrintToString(frame));
        Send(frame);
        // The first bytes to arrive answer the status request that follows.
        EXPECT_EQ(Status(), StatusReply(8));
    }
    EXPECT_EQ(report.lines(), std::vector<std::string>{});
}

TEST_F(IdeServerTest, UnknownCodesAreAnsweredWithAnErrorAndTheChannelGoesOn) {
    for (const std::string& frame : {"1\0\0"s, "6\0\0"s, "16\0"s, "999"s, "-1\0"s}) {
        SCOPED_TRACE(testing::PrintToString(frame));
        EXPECT_EQ(Exchange(frame), kError);
        EXPECT_EQ(Status(), StatusReply(8));
    }
    EXPECT_EQ(report.lines().size(), 5u);
    EXPECT_EQ(report.lines().front(), "Unknown IDE request 1 answered with an error.");
}

TEST_F(IdeServerTest, DownloadPathLongerThanTheBufferEndsTheConnection) {
    const std::string frame = "9\0\0"s + std::string(2 * kIdeFrameCapacity, 'a');
    ASSERT_EQ(client.SendAll(frame.data(), frame.size()), static_cast<int>(frame.size()));
    EXPECT_EQ(ReadReply(3), "");
    EXPECT_FALSE(server.IdeRequestPending());
    EXPECT_EQ(report.lines(),
              std::vector<std::string>{
                  "IDE download request longer than 1024 bytes: connection closed."});

    ConnectClient();
    EXPECT_EQ(Status(), StatusReply(8));
}

TEST_F(IdeServerTest, DownloadWithoutPathIsRefused) {
    ConnectDebugger();
    EXPECT_EQ(Exchange("9\0\0\0"s), kError);
    EXPECT_TRUE(TraceLines("Execute do").empty());
    EXPECT_EQ(Status(), StatusReply(9));
}

TEST_F(IdeServerTest, ConnectToARefusingDebuggerFails) {
    StartSim({"--refuse"});
    EXPECT_EQ(Exchange("7\0\0"s), kError);
    EXPECT_EQ(report.lines(), (std::vector<std::string>{"Trying to connect to VANTREL...",
                                                        "Connecting to VANTREL failed."}));
    EXPECT_EQ(Status(), StatusReply(8));
}

// Each request's reply and the status word that follows it, in the order an IDE session uses
// them.
struct Step {
    const char* what;
    std::string frame;
    std::string reply;
    uint8_t statusAfter;
    std::vector<std::string> newLines;
};

TEST_F(IdeServerTest, RequestsDriveTheDebuggerAndTheStatusWordFollows) {
    StartSim();
    const std::vector<Step> steps = {
        {"connect",
         "7\0\0"s,
         kAcknowledge,
         9,
         {"Trying to connect to VANTREL...", "Connected to VANTREL."}},
        {"connect while connected", "7\0\0"s, kAcknowledge, 9, {}},
        {"download", DownloadFrame("C:\\proj\\app.elf"), kAcknowledge, 11, {}},
        {"go", "15\0"s, kAcknowledge, 7, {}},
        {"break", "12\0"s, kAcknowledge, 11, {}},
        {"run", "11\0"s, kAcknowledge, 7, {}},
        {"close", "10\0"s, kAcknowledge, 9, {}},
        {"exit", "13\0"s, kAcknowledge, 8, {"Disconnected from VANTREL."}},
        {"exit while disconnected", "13\0"s, kAcknowledge, 8, {}},
        {"connect again",
         "7\0\0"s,
         kAcknowledge,
         9,
         {"Trying to connect to VANTREL...", "Connected to VANTREL."}},
        {"disconnect", "8\0\0"s, kAcknowledge, 8, {"Disconnected from VANTREL."}},
        {"go without debugger", "15\0"s, kError, 8, {}},
        {"run without debugger", "11\0"s, kError, 8, {}},
        {"break without debugger", "12\0"s, kError, 8, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = report.lines().size();
        EXPECT_EQ(Exchange(step.frame), step.reply);
        std::vector<std::string> lines = report.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), step.newLines);
        EXPECT_EQ(Status(), StatusReply(step.statusAfter));
    }
    EXPECT_EQ(
        TraceLines("Execute do"),
        std::vector<std::string>{"Execute do \"C:\\proj\\download.cmm\" \"C:\\proj\\app.elf\""});
    EXPECT_EQ(TraceLines("FdxOpen").size(), 2u);
    EXPECT_EQ(TraceLines("FdxClose").size(), 2u);
}

// Read twice, a target stopping between the readings would be reported running and stopped
// at once (13), and one starting between them as neither (1): the simulator counts the
// target state requests.
TEST_F(IdeServerTest, StatusWordComesFromOneReadingOfTheTargetState) {
    ConnectDebugger();
    const std::string stateRequest = "Request 74/10";
    for (const auto& [letGo, expected] : {std::pair{false, 9}, std::pair{true, 5}}) {
        SCOPED_TRACE(letGo ? "running" : "stopped");
        if (letGo) {
            ASSERT_EQ(Exchange("15\0"s), kAcknowledge);
        }
        const size_t before = TraceLines(stateRequest).size();
        EXPECT_EQ(Status(), StatusReply(static_cast<uint8_t>(expected)));
        EXPECT_EQ(TraceLines(stateRequest).size(), before + 1);
    }
}

TEST_F(IdeServerTest, RunOnARunningTargetStopsItOpensTheChannelsAndLetsItGo) {
    ConnectDebugger();
    ASSERT_EQ(Exchange("15\0"s), kAcknowledge);
    ASSERT_EQ(Status(), StatusReply(5));
    EXPECT_EQ(Exchange("11\0"s), kAcknowledge);

    std::vector<std::string> order;
    for (const std::string& line : TraceLines("")) {
        if (line == "Go" || line == "Break" || line.rfind("FdxOpen", 0) == 0)
            order.push_back(line);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Go", "Break", "FdxOpen fdxToTarget w",
                                               "FdxOpen fdxToRhapsody r", "Go"}));
    EXPECT_EQ(Status(), StatusReply(5));
}

TEST_F(IdeServerTest, WhileAnimatingBreakIsLeftToTheAnimationAndCloseLetsThePortGo) {
    int disconnects = 0;
    server.SetDisconnectAnimationPort([&] { ++disconnects; });
    ConnectDebugger();
    ASSERT_EQ(Exchange("15\0"s), kAcknowledge);
    animationConnected = true;

    EXPECT_EQ(Exchange("12\0"s), kAcknowledge);
    EXPECT_EQ(Status(), StatusReply(5));
    EXPECT_EQ(disconnects, 0);

    EXPECT_EQ(Exchange("10\0"s), kAcknowledge);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(Status(), StatusReply(9));
    EXPECT_EQ(Exchange("13\0"s), kAcknowledge);
    EXPECT_EQ(disconnects, 2);
    // A disconnect closes the channels with the session: the animation ends with them.
    EXPECT_EQ(Exchange("8\0\0"s), kAcknowledge);
    EXPECT_EQ(disconnects, 3);
}

// The peer that asked hung up while its request was served, and another took its place: the
// reply is dropped, so that the newcomer's first bytes answer its own request.
TEST_F(IdeServerTest, ReplyForAPeerThatHungUpDoesNotReachTheNextPeer) {
    auto waitUntilConnected = [&](bool connected) {
        ASSERT_TRUE(
            test::Eventually([&] { return server.ideConnected() == connected; }, kBound, 1ms));
    };
    animationConnected = true;
    server.SetDisconnectAnimationPort([&] {
        client.Close();
        waitUntilConnected(false);
        ConnectClient();
        waitUntilConnected(true);
    });

    Send("10\0"s);
    EXPECT_EQ(Status(), StatusReply(8));
}

// The IDE DLL may send its next frame while the driver still carries out a long request: the
// handler lets the pending flag go before it asks the debugger, so the server takes the frame
// in at once instead of leaving it unread until the download is over.
TEST_F(IdeServerTest, NextFrameIsTakenInWhileADownloadStillRuns) {
    ConnectDebugger();
    auto waitForPending = [&](bool pending) {
        ASSERT_TRUE(
            test::Eventually([&] { return server.IdeRequestPending() == pending; }, kBound, 1ms))
            << "pending stayed " << !pending;
    };
    const std::string download = DownloadFrame("C:\\proj\\app.elf");
    ASSERT_EQ(client.SendAll(download.data(), download.size()), static_cast<int>(download.size()));
    ASSERT_NO_FATAL_FAILURE(waitForPending(true));
    // The driver thread: the download script runs for 300 ms on the simulated target.
    std::future<void> serving = std::async(std::launch::async, [&] { server.ServeIdeRequest(); });
    ASSERT_NO_FATAL_FAILURE(waitForPending(false));

    const std::string status = "14\0"s;
    ASSERT_EQ(client.SendAll(status.data(), status.size()), static_cast<int>(status.size()));
    ASSERT_NO_FATAL_FAILURE(waitForPending(true));
    EXPECT_EQ(serving.wait_for(0s), std::future_status::timeout)
        << "the second frame was taken in only after the download had ended";
    serving.get();
    EXPECT_EQ(ReadReply(3), kAcknowledge);

    server.ServeIdeRequest();
    EXPECT_EQ(ReadReply(7), StatusReply(11));
}

// Rhapsody asks for the target state over and over, each request as soon as the reply to the
// one before is in. The server here waits for the driver thread's taking with a bound far
// beyond the deadlines, so the requests keep coming only because each taking wakes it; and its
// end wakes it too, while a request nobody serves is waiting.
TEST_F(IdeServerTest, TakingARequestWakesTheServerForTheNextAndTheEndWakesItToo) {
    using Clock = std::chrono::steady_clock;
    auto patient =
        std::make_unique<IdeServer>(IdeServerParts{session, breakpoints, animationConnected}, 60s);
    ASSERT_FALSE(patient->Create(0));
    patient->SetDriverRunning(true);
    TcpSocket ide;
    ASSERT_EQ(ide.Connect({kLoopbackAddress, patient->port()}, kBound), SocketError::None);
    std::atomic<bool> done{false};
    std::thread driverThread([&] {
        while (!done) {
            patient->ServeIdeRequest();
            std::this_thread::sleep_for(1ms);
        }
    });
    const std::string status = "14\0"s;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ide.SendAll(status.data(), status.size()), static_cast<int>(status.size()));
        std::string reply;
        const auto deadline = Clock::now() + kBound;
        char buffer[8];
        while (reply.size() < 7 && Clock::now() < deadline) {
            ReceiveResult received = ide.Receive(buffer, 7 - reply.size(), 100ms);
            if (received.length > 0)
                reply.append(buffer, static_cast<size_t>(received.length));
        }
        ASSERT_EQ(reply, StatusReply(8)) << "request " << i;
    }
    done = true;
    driverThread.join();

    ASSERT_EQ(ide.SendAll(status.data(), status.size()), static_cast<int>(status.size()));
    const auto deadline = Clock::now() + kBound;
    while (!patient->IdeRequestPending() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(patient->IdeRequestPending());
    const auto ending = Clock::now();
    patient.reset();
    EXPECT_LT(Clock::now() - ending, kBound);
}

// An IDE interface that keeps asking but stops reading fills its connection until a reply
// cannot go out. The driver thread, which sends the replies, gives that reply up after the
// send limit instead of waiting for good, and the connection is closed; the next one is served.
TEST_F(IdeServerTest, AReplyTheIdeInterfaceDoesNotTakeIsGivenUpWithItsConnection) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kLimit = 300ms;
    // Left to itself the system grows both ends of a loopback connection to megabytes, which
    // replies of a few bytes fill only after millions of requests. Kept at a few kilobytes
    // each, the driver's send buffer and the IDE interface's receive window fill within a
    // few thousand.
    constexpr int kSmallBuffer = 4096;
    IdeServer stalled{
        {session, breakpoints, animationConnected}, HandOver::kLongestWait, kLimit, kSmallBuffer};
    ASSERT_FALSE(stalled.Create(0));
    stalled.SetDriverRunning(true);
    TcpSocket ide;
    ASSERT_EQ(CreateStreamSocket(&ide), 0u);
    ASSERT_EQ(SetStreamReceiveBuffer(ide, kSmallBuffer), 0u);
    ASSERT_EQ(ConnectStreamSocket(ide, {kLoopbackAddress, stalled.port()}, kBound), 0u);

    std::atomic<bool> done{false};
    std::atomic<int64_t> longestServeMs{0};
    std::thread driverThread([&] {
        while (!done) {
            if (!stalled.IdeRequestPending()) {
                std::this_thread::yield();
                continue;
            }
            const auto start = Clock::now();
            stalled.ServeIdeRequest();
            const int64_t took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                    .count();
            if (took > longestServeMs)
                longestServeMs = took;
        }
    });
    // Status requests back to back. The server takes 1024 bytes at a time, so where a receive
    // starts moves on by one request's byte each time: it reads a status request, an unknown
    // request 4 or a request that asks nothing, in turn, and two of three are answered.
    std::thread asking([&] {
        std::string frame;
        for (size_t i = 0; i < kIdeFrameCapacity / 3; ++i)
            frame += "14\0"s;
        while (!done && ide.SendAll(frame.data(), frame.size()) == static_cast<int>(frame.size())) {
        }
    });

    const std::string givenUp =
        "The IDE interface took no reply for 300 ms: its connection is closed.";
    auto linesGivingUp = [&] {
        const std::vector<std::string> lines = report.lines();
        return std::count(lines.begin(), lines.end(), givenUp);
    };
    const bool closed = test::Eventually(
        [&] { return linesGivingUp() > 0 && !stalled.ideConnected(); }, 20s, 50ms);
    done = true;
    // When the connection stayed open: the shutdown ends the asking thread's send, and the
    // close with replies unread resets the connection under the driver thread's.
    ide.Shutdown();
    asking.join();
    ide.Close();
    driverThread.join();
    ASSERT_TRUE(closed) << "the driver thread still waits to send a reply";
    // The network may cut the frames elsewhere than where they were sent; the pieces read as
    // unknown requests, or as none.
    EXPECT_EQ(linesGivingUp(), 1);
    EXPECT_LT(longestServeMs, 5000) << "a reply held the driver thread";

    TcpSocket next;
    ASSERT_EQ(next.Connect({kLoopbackAddress, stalled.port()}, kBound), SocketError::None);
    const std::string status = "14\0"s;
    ASSERT_EQ(next.SendAll(status.data(), status.size()), 3);
    ASSERT_TRUE(test::Eventually([&] { return stalled.IdeRequestPending(); }, kBound, 1ms));
    stalled.ServeIdeRequest();
    client = std::move(next);
    EXPECT_EQ(ReadReply(7), StatusReply(8));
}

class IdeDownloadTest : public IdeServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IdeDownloadTest, DisablesBreakpointsAndSetsThemAgainWhenTheBoxIsChecked) {
    const bool boxChecked = GetParam();
    server.SetEnableBreakpointsAfterDownload([&] { return boxChecked; });
    ConnectDebugger();
    ElementRecord mainEntry{ElementKind::State, "main", "main", "", "", "", ""};
    ElementRecord workerEntry{ElementKind::State, "worker", "worker", "", "", "", ""};
    breakpoints.AddOrEnable(mainEntry);
    breakpoints.AddOrEnable(workerEntry);
    ASSERT_EQ(TraceLines("SetBreakpoint").size(), 2u);

    EXPECT_EQ(Exchange(DownloadFrame("C:\\proj\\app.elf")), kAcknowledge);

    std::vector<std::string> order;
    for (const std::string& line : TraceLines("")) {
        if (line.rfind("SetBreakpoint", 0) == 0 || line.rfind("ClearBreakpoint", 0) == 0 ||
            line.rfind("Execute do", 0) == 0) {
            order.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        }
    }
    std::vector<std::string> expected = {"SetBreakpoint 0x00001000", "SetBreakpoint 0x00001100",
                                         "ClearBreakpoint 0x00001000", "ClearBreakpoint 0x00001100",
                                         "Execute do"};
    if (boxChecked)
        expected.insert(expected.end(), {"SetBreakpoint 0x00001000", "SetBreakpoint 0x00001100"});
    EXPECT_EQ(order, expected);
    for (const BreakpointEntry& entry : breakpoints.Entries()) {
        EXPECT_EQ(entry.enabled, boxChecked);
        EXPECT_EQ(entry.address != kUnknownAddress, boxChecked);
    }
}

INSTANTIATE_TEST_SUITE_P(Box, IdeDownloadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Checked" : "Cleared"; });

}  // namespace
}  // namespace rhvtl
