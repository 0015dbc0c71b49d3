// The helper port's message reader: any local program can connect to the port and send what
// it likes, in as many segments as it likes, before it closes.
//
// Input: byte 0 chooses the segment length, the rest is what the client sends before it
// closes. Whatever the segments, the command read must be the one the first
// kHelperReceiveCapacity bytes name.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/channels/helper_channel.h"
#include "driver/platform/sockets.h"

namespace {

using namespace rhvtl;

// Twice what the reader takes, so that a sender that goes on past it is covered.
constexpr size_t kMaxSent = 2 * kHelperReceiveCapacity;

struct Harness {
    SocketLayer socketLayer;
    TcpSocket listener;
    uint16_t port = 0;

    Harness() {
        if (socketLayer.Start() != SocketError::None ||
            listener.Listen(kLoopbackAddress, 0) != SocketError::None ||
            listener.LocalPort(&port) != SocketError::None) {
            __builtin_trap();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size < 1)
        return 0;
    const size_t segment = 1 + data[0] % 64 * 16;
    const std::string_view sent(reinterpret_cast<const char*>(data + 1),
                                std::min(size - 1, kMaxSent));

    TcpSocket client;
    if (client.Connect({kLoopbackAddress, harness.port}, std::chrono::seconds(5)) !=
        SocketError::None) {
        __builtin_trap();
    }
    TcpSocket connection;
    if (harness.listener.Accept(&connection, std::chrono::seconds(5)) != SocketError::None)
        __builtin_trap();
    // Loopback buffers hold all of it, so the client sends everything and closes first; the
    // reader then never waits out its timeout.
    for (size_t at = 0; at < sent.size(); at += segment) {
        const size_t part = std::min(segment, sent.size() - at);
        if (client.SendAll(sent.data() + at, part) != static_cast<int>(part))
            __builtin_trap();
    }
    client.Close();

    const std::string message = ReadHelperMessage(connection, std::chrono::seconds(10));
    if (message.size() > kHelperReceiveCapacity)
        __builtin_trap();
    const std::string_view read = sent.substr(0, kHelperReceiveCapacity);
    if (HelperMessageText(message) != HelperMessageText(read))
        __builtin_trap();
    return 0;
}
