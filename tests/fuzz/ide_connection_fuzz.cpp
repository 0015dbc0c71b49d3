// The IDE server's connection loop: any local program can connect to the IDE port, send
// frames of any length and content, and hang up at any time, also while its request is being
// served. The debugger refuses every connection, so that requests fail as fast as they can.
//
// Input: frames, each a control byte (bit 0: hang up right after sending), a u16 length
// (little-endian, at most one receive's worth) and the bytes. The harness plays the driver
// thread: it serves each request the server raises and reads the reply.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/channels/ide_server.h"
#include "driver/debugger/debugger_session.h"
#include "driver/debugger/link.h"
#include "driver/platform/sockets.h"
#include "driver/settings/settings.h"
#include "tests/support/eventually.h"
#include "tests/support/no_debugger.h"

namespace {

using namespace rhvtl;
using namespace std::chrono_literals;

constexpr size_t kFrameHeader = 3;
constexpr int kMaxFrames = 8;
constexpr uint8_t kHangUp = 1;

using test::NoDebugger;

// Answers every connect request with a refusal, as a debugger that serves another client.
class RefusingDebugger {
public:
    RefusingDebugger() {
        if (socket_.Open() != SocketError::None ||
            socket_.Bind(0, kLoopbackAddress) != SocketError::None ||
            socket_.LocalPort(&port_) != SocketError::None) {
            __builtin_trap();
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~RefusingDebugger() {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void Serve() {
        std::array<uint8_t, 16> refusal{0x53};
        std::memcpy(&refusal[8], "VANTREL", 8);
        std::array<uint8_t, 70000> request;
        while (!stop_) {
            ReceiveResult got = socket_.ReceiveFrom(request.data(), request.size(), 100ms);
            if (got.length > 0 && request[0] == 0x03)
                socket_.SendTo(refusal.data(), refusal.size(), got.from);
        }
    }

    UdpSocket socket_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

template <typename Condition>
void WaitUntil(Condition condition) {
    if (!test::Eventually(condition, 10s, 100us))
        __builtin_trap();  // the server stopped taking requests
}

struct Harness {
    SocketLayer socketLayer;
    RefusingDebugger debugger;
    NoDebugger noDebugger;
    // Requests that would change the list need a debugger that answers; this one refuses.
    BreakpointList breakpoints{
        noDebugger, (std::filesystem::temp_directory_path() / "ide-connection-fuzz.ini").string()};
    std::atomic<bool> animationConnected{false};
    IdeServer server{{DebuggerSession::Instance(), breakpoints, animationConnected}};

    Harness() {
        if (socketLayer.Start() != SocketError::None)
            __builtin_trap();
        DriverSettings& settings = GetDriverSettings();
        settings.APIPort = debugger.port();
        settings.PacketLength = 1024;
        server.SetDriverRunning(true);
        if (server.Create(0))
            __builtin_trap();
    }

    void Connect(TcpSocket& client) {
        // The previous peer must be gone, so that the server's flag speaks of this one.
        WaitUntil([&] { return !server.ideConnected(); });
        if (client.Connect({kLoopbackAddress, server.port()}, 5s) != SocketError::None)
            __builtin_trap();
        WaitUntil([&] { return server.ideConnected(); });
    }
};

// Every served request but the empty one is answered with an acknowledgement or an error, the
// status request's acknowledgement with four more bytes.
void CheckReply(TcpSocket& client, const IdeFrame& frame) {
    if (frame.kind == IdeFrameKind::Request && frame.code == 0)
        return;
    uint8_t reply[16];
    size_t length = 0;
    WaitUntil([&] {
        ReceiveResult got = client.Receive(reply + length, sizeof(reply) - length, 100ms);
        if (got.length > 0)
            length += static_cast<size_t>(got.length);
        else if (got.error != SocketError::TimedOut)
            __builtin_trap();
        return length >= 3;
    });
    ReceiveResult more = client.Receive(reply + length, sizeof(reply) - length, 0us);
    if (more.length > 0)
        length += static_cast<size_t>(more.length);
    const bool acknowledged = std::memcmp(reply, "16", 3) == 0;
    if (!acknowledged && std::memcmp(reply, "17", 3) != 0)
        __builtin_trap();
    if (length != 3 && !(length == 7 && acknowledged))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    TcpSocket client;
    size_t at = 0;
    for (int frames = 0; frames < kMaxFrames && at + kFrameHeader <= size; ++frames) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(LoadLe16(data + at + 1) % (kIdeFrameCapacity + 1),
                                               size - at - kFrameHeader);
        const uint8_t* bytes = data + at + kFrameHeader;
        at += kFrameHeader + length;
        if (length == 0)
            continue;
        if (!client.IsOpen())
            harness.Connect(client);
        if (client.SendAll(bytes, length) != static_cast<int>(length))
            __builtin_trap();
        if ((control & kHangUp) != 0)
            client.Close();

        IdeServer& server = harness.server;
        WaitUntil([&] { return server.IdeRequestPending() || !server.ideConnected(); });
        const IdeFrame frame = ParseIdeFrame(bytes, length);
        if (!server.IdeRequestPending()) {
            // Only a download whose path does not end in the frame ends the conversation.
            if (frame.kind != IdeFrameKind::TooLong)
                __builtin_trap();
            client.Close();
            continue;
        }
        if (frame.kind == IdeFrameKind::TooLong)
            __builtin_trap();
        server.ServeIdeRequest();
        if (server.IdeRequestPending())
            __builtin_trap();
        if (client.IsOpen())
            CheckReply(client, frame);
    }
    return 0;
}
