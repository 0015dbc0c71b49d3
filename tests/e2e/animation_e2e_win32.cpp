// Rhapsody animates a model that runs on the target under VANTREL: the IDE interface DLL
// runs the application, the target's animation framework asks for Rhapsody over its FDX
// channel, and the driver relays messages between rhapsody-sim's animation port and
// vantrel-sim's channels until the target ends the animation. The driver, rhapsody-sim and
// vantrel-sim run as the three processes they are; the IDE requests go through ZiRUZOVA.dll.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
#include "tools/vantrel-sim/animation_framework.h"
#include "tools/vantrel-sim/sim_process.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using vantrel_sim::AnimationFramework;

const std::string kAcknowledge = "16\0"s;

const std::string kModel =
    "language C++\n"
    "version 8.4\n"
    "statechartImplementation flat\n"
    "element Pkg Package Default\n";

// The target's framework sends three messages: one that fits the relay buffer of 10240
// bytes, one that does not, and one larger than a single FDX transfer of 4096 bytes. It
// ends once Rhapsody sent it the given number of messages.
std::string Program(int endAfter) {
    return "symbol main 0x1000 0x40 0\n"
           "script download.cmm 100\n"
           "state running\n"
           "channel fdxToTarget w\n"
           "channel fdxToRhapsody r\n"
           "animation fdxToRhapsody fdxToTarget end-after " +
           std::to_string(endAfter) +
           "\n"
           "animation-send 25\n"
           "animation-send 20000\n"
           "animation-send 5000\n";
}

std::string Payload(size_t message, size_t size) {
    std::string payload;
    for (size_t i = 0; i < size; ++i)
        payload.push_back(static_cast<char>(AnimationFramework::PayloadByte(message, i)));
    return payload;
}

std::string FnvLine(const std::string& payload) {
    char hash[16];
    std::snprintf(hash, sizeof(hash), "%08x",
                  AnimationFramework::Fnv1a(reinterpret_cast<const uint8_t*>(payload.data()),
                                            payload.size()));
    return "Animation received " + std::to_string(payload.size()) + " fnv " + hash;
}

class Animation : public ::testing::Test, protected DebuggingScene {
protected:
    explicit Animation(int endAfter = 4) : program(Program(endAfter)) {}

    void SetUp() override {
        // A free port is asked of the socket layer.
        ASSERT_EQ(socketLayer.Start(), SocketError::None);
        animationPort = FreeTcpPort();
        ASSERT_NE(animationPort, 0);
        ASSERT_NO_FATAL_FAILURE(PrepareScene(program, kModel, animationPort));
    }

    // Starts the driver beside a running Rhapsody and points the IDE interface DLL at it.
    HWND StartDriver(DriverProcess& driver) {
        EXPECT_TRUE(driver.started());
        std::optional<HWND> window = WaitForMainWindow(driver.id(), 20s);
        if (!window)
            return nullptr;
        ClickButton(*window, kSelectButton);
        EXPECT_TRUE(
            WaitForControlText(*window, kRhapsodyPane, L"CONNECTED (Rhapsody in C++) ", 20s));
        EXPECT_TRUE(dll.loaded()) << "ZiRUZOVA.dll beside the driver could not be loaded";
        EXPECT_EQ(dll.SetDriverPort(ideport), kIdeAcknowledge);
        return *window;
    }

    // The status word the driver reports; one no status has when it does not answer.
    unsigned int Status() {
        unsigned int status = 0;
        return dll.Status(&status) == kIdeAcknowledge ? status : 0xFFFFFFFFu;
    }

    std::string Exchange(const std::string& frame, size_t replyLength = 3,
                         std::chrono::milliseconds timeout = 20s) {
        return IdeExchange(ide, frame, replyLength, timeout);
    }
    std::vector<std::string> TraceLines(const std::string& prefix) {
        return e2e::TraceLines(tracePath, prefix);
    }
    bool LogHas(HWND dialog, const std::wstring& line, std::chrono::milliseconds timeout) {
        return test::Eventually(
            [&] {
                const std::vector<std::wstring> lines = ListBoxLines(dialog, kLogList);
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            timeout, 50ms);
    }

    bool WaitForAnimationConnected(rhapsody_sim::SimProcess& rhapsody, int32_t connected,
                                   std::chrono::milliseconds timeout) {
        return test::Eventually([&] { return rhapsody.Number(L"animationConnected") == connected; },
                                timeout, 50ms);
    }

    const std::string program;
    uint16_t animationPort = 0;
    IdeDll dll;
    TcpSocket ide;
};

TEST_F(Animation, MessagesFlowBothWaysUntilTheTargetEndsTheAnimation) {
    rhapsody_sim::SimProcess rhapsody(
        modelPath, L"--lifetime 300 --animation-port " + std::to_wstring(animationPort));
    ASSERT_TRUE(rhapsody.ready());
    DriverProcess driver(L"-second_run", folder());
    const HWND dialog = StartDriver(driver);
    ASSERT_NE(dialog, nullptr);

    ASSERT_EQ(dll.Connect(), kIdeAcknowledge);
    // Run on a running target stops it, opens both channels and lets it go.
    EXPECT_EQ(dll.Run(), kIdeAcknowledge);
    std::vector<std::string> order;
    for (const std::string& line : TraceLines("")) {
        if (line == "Go" || line == "Break" || line.rfind("FdxOpen", 0) == 0)
            order.push_back(line);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Break", "FdxOpen fdxToTarget w",
                                               "FdxOpen fdxToRhapsody r", "Go"}));
    EXPECT_EQ(Status(), 1u + 4u);

    // The framework asked, the driver connected to Rhapsody and answered "-11".
    ASSERT_TRUE(WaitForTrace("Animation connected", 20s));
    EXPECT_EQ(rhapsody.Number(L"animationConnected"), 1);
    // The oversized message is logged and dropped; the others arrive byte for byte.
    EXPECT_TRUE(LogHas(dialog,
                       L"Animation message from the target dropped: header number 20000 does "
                       L"not fit the relay buffer of 10240 bytes.",
                       20s));
    const std::string expected = "25 " + Payload(1, 25) + "\n5000 " + Payload(3, 5000);
    std::string messages;
    test::Eventually(
        [&] {
            messages = rhapsody.Text(L"animationMessages");
            while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r'))
                messages.pop_back();
            return messages.size() >= expected.size();
        },
        20s, 50ms);
    EXPECT_EQ(messages, expected);
    SaveWindowPicture(dialog, L"main_window_animation.bmp");

    // Rhapsody's messages: a short one, one that SendToTarget cuts into two FDX sends, a
    // header alone, and one whose header and payload reach the socket in three pieces 200 ms
    // apart, which the relay assembles before it forwards anything.
    const std::string large = Payload(7, 5000);
    const std::string pieces = "a message in three pieces";
    ASSERT_TRUE(rhapsody.Call(L"sendAnimation", std::string("hello world")));
    ASSERT_TRUE(rhapsody.Call(L"sendAnimation", large));
    ASSERT_TRUE(rhapsody.Call(L"sendAnimationHeader", -2));
    ASSERT_TRUE(rhapsody.Call(L"sendAnimationInPieces", pieces));
    ASSERT_TRUE(WaitForTrace("Animation end acknowledged", 20s));
    EXPECT_EQ(TraceLines("Animation received"),
              (std::vector<std::string>{FnvLine("hello world"), FnvLine(large),
                                        "Animation received -2", FnvLine(pieces)}));
    EXPECT_EQ(TraceLines("FdxSend fdxToTarget"),
              (std::vector<std::string>{"FdxSend fdxToTarget 6", "FdxSend fdxToTarget 6",
                                        "FdxSend fdxToTarget 11", "FdxSend fdxToTarget 6",
                                        "FdxSend fdxToTarget 4096", "FdxSend fdxToTarget 904",
                                        "FdxSend fdxToTarget 6", "FdxSend fdxToTarget 6",
                                        "FdxSend fdxToTarget 25", "FdxSend fdxToTarget 1"}));
    // After "-12": one zero byte, then the driver lets Rhapsody go, stops the target and
    // closes both channels.
    ASSERT_TRUE(WaitForTrace("FdxClose fdxToRhapsody", 10s));
    EXPECT_EQ(TraceLines("FdxClose").size(), 2u);
    EXPECT_EQ(rhapsody.Number(L"animationConnected"), 0);

    // Break, close and exit, each followed by the status.
    EXPECT_EQ(dll.Break(), kIdeAcknowledge);
    EXPECT_EQ(Status(), 1u + 8u);
    EXPECT_EQ(dll.Close(), kIdeAcknowledge);
    EXPECT_EQ(Status(), 1u + 8u);
    EXPECT_EQ(dll.Exit(), kIdeAcknowledge);
    EXPECT_EQ(Status(), 8u);
    EXPECT_TRUE(LogHas(dialog, L"Disconnected from VANTREL.", 10s));

    EXPECT_TRUE(rhapsody.Quit());
    EXPECT_EQ(driver.WaitForExit(15s), 0u);
}

// A framework that does not end on its own: the IDE interface DLL closes or leaves while
// Rhapsody is connected.
class AnimationLeftByTheIde : public Animation {
protected:
    AnimationLeftByTheIde() : Animation(1000) {}
};

TEST_F(AnimationLeftByTheIde, CloseAndExitLetRhapsodyGoWhileTheTargetAnimates) {
    rhapsody_sim::SimProcess rhapsody(
        modelPath, L"--lifetime 300 --animation-port " + std::to_wstring(animationPort));
    ASSERT_TRUE(rhapsody.ready());
    DriverProcess driver(L"-second_run", folder());
    const HWND dialog = StartDriver(driver);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dll.Connect(), kIdeAcknowledge);
    ASSERT_EQ(dll.Run(), kIdeAcknowledge);
    ASSERT_TRUE(WaitForTrace("Animation connected", 20s));
    ASSERT_TRUE(WaitForAnimationConnected(rhapsody, 1, 10s));
    // What the target wrote has been relayed (the oversized message dropped) before the IDE
    // closes.
    ASSERT_TRUE(test::Eventually(
        [&] { return rhapsody.Text(L"animationMessages").find("\n5000 ") != std::string::npos; },
        20s, 50ms));

    // Close: the target stops, both channels close and Rhapsody's connection is let go.
    EXPECT_EQ(dll.Close(), kIdeAcknowledge);
    EXPECT_TRUE(WaitForAnimationConnected(rhapsody, 0, 10s));
    EXPECT_EQ(TraceLines("FdxClose").size(), 2u);
    EXPECT_EQ(Status(), 1u + 8u);

    // Run again: the program starts over, asks again and gets a new connection.
    EXPECT_EQ(dll.Run(), kIdeAcknowledge);
    ASSERT_TRUE(WaitForAnimationConnected(rhapsody, 1, 20s));
    EXPECT_EQ(TraceLines("Animation connected").size(), 2u);

    // Exit: the debugger link and Rhapsody's connection go.
    EXPECT_EQ(dll.Exit(), kIdeAcknowledge);
    EXPECT_TRUE(WaitForAnimationConnected(rhapsody, 0, 10s));
    EXPECT_TRUE(LogHas(dialog, L"Disconnected from VANTREL.", 10s));
    EXPECT_EQ(Status(), 8u);
    EXPECT_EQ(TraceLines("Animation ends").size(), 0u) << "the target never ended it";

    EXPECT_TRUE(rhapsody.Quit());
    EXPECT_EQ(driver.WaitForExit(15s), 0u);
}

TEST_F(Animation, RhapsodyNotListeningEndsTheDriverThreadWithTheReasonInTheLog) {
    // Rhapsody runs but animates nothing: nobody listens on its animation port.
    rhapsody_sim::SimProcess rhapsody(modelPath);
    ASSERT_TRUE(rhapsody.ready());
    DriverProcess driver(L"-second_run", folder());
    const HWND dialog = StartDriver(driver);
    ASSERT_NE(dialog, nullptr);
    // Frames of its own rather than the DLL, whose wait for an answer that never comes is 30 s.
    ASSERT_EQ(ide.Connect({kLoopbackAddress, ideport}, 10s), SocketError::None);
    ASSERT_EQ(Exchange("7\0\0"s), kAcknowledge);
    ASSERT_EQ(Exchange("11\0"s), kAcknowledge);

    const auto asked = std::chrono::steady_clock::now();
    const std::wstring refused = L"Error connecting to Rhapsody animation port " +
                                 std::to_wstring(animationPort) +
                                 L" (error code: 10061). Restarting Rhapsody is needed.";
    ASSERT_TRUE(LogHas(dialog, refused, 20s));
    // Three attempts with 300 ms after each failed one.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 800ms);
    EXPECT_TRUE(LogHas(dialog,
                       L"The driver has stopped: Rhapsody's animation port cannot be reached. "
                       L"IDE requests and helper commands are no longer served.",
                       10s));
    EXPECT_TRUE(WaitForTrace("FdxClose fdxToRhapsody", 10s));
    EXPECT_EQ(TraceLines("FdxSend").size(), 0u) << "no -11 without Rhapsody";
    // The driver thread has ended and its servers with it: the connection is closed, a new
    // one is refused at once, and the window stays.
    const std::string helpersPort = ReadIniString("Helpers", "HelpersToDriverPort", "", 16, settings);
    EXPECT_TRUE(LogHas(dialog,
                       L"The driver's command servers have stopped: ports " +
                           std::to_wstring(ideport) + L" and " +
                           std::wstring(helpersPort.begin(), helpersPort.end()) + L" are free.",
                       10s));
    EXPECT_EQ(Exchange("14\0"s, 7, 2s), "");
    TcpSocket late;
    const auto calling = std::chrono::steady_clock::now();
    EXPECT_NE(late.Connect({kLoopbackAddress, ideport}, 10s), SocketError::None);
    EXPECT_LT(std::chrono::steady_clock::now() - calling, 3s) << "refused, not left waiting";
    EXPECT_FALSE(driver.WaitForExit(1s).has_value());
}

}  // namespace
}  // namespace rhvtl::e2e
