// The link's connect and sync answers: what comes back to the driver's UDP port while it opens
// the link or resynchronises. Anything on the machine can send there; only the debugger's
// address counts, and what it sends may be short, long, or of any type.
//
// Input: byte 0 says what the link does (bit 0: open it, else take it as open; bit 1: then
// resynchronise), bytes 1-2 the configured packet length (little-endian), then datagrams as a
// u16 field and bytes: the field's top bit sends the datagram from a stranger's port, its other
// bits give the length. A refusal and a sync answer from the debugger follow the datagrams, so
// that a handshake that found no answer among them ends at once instead of waiting.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/debugger/link.h"
#include "driver/platform/sockets.h"

namespace {

using namespace rhvtl;

constexpr size_t kHeader = 3;
constexpr size_t kMaxDatagram = 2048;
// The link's receive buffer holds all of them with the two closing answers.
constexpr int kMaxDatagrams = 24;
constexpr uint8_t kOpen = 1;
constexpr uint8_t kSync = 2;

// Control packets as the debugger sends them: type, a second byte, a sequence number, and
// the magic from byte 8.
std::string ControlPacket(uint8_t type, uint16_t sequence) {
    std::string packet(16, '\0');
    packet[0] = static_cast<char>(type);
    packet[2] = static_cast<char>(sequence & 0xFF);
    packet[3] = static_cast<char>(sequence >> 8);
    std::memcpy(&packet[8], "VANTREL", 8);
    return packet;
}

struct Harness {
    SocketLayer socketLayer;
    UdpSocket debugger;
    UdpSocket stranger;
    uint16_t debuggerPort = 0;
    uint8_t scratch[70000];

    Harness() {
        if (socketLayer.Start() != SocketError::None || debugger.Open() != SocketError::None ||
            debugger.Bind(0, kLoopbackAddress) != SocketError::None ||
            debugger.LocalPort(&debuggerPort) != SocketError::None ||
            stranger.Open() != SocketError::None ||
            stranger.Bind(0, kLoopbackAddress) != SocketError::None) {
            __builtin_trap();
        }
    }

    // Empties the debugger's socket of what the link sent, so that one input cannot leak into
    // the next.
    void Drain() {
        while (
            debugger.ReceiveFrom(scratch, sizeof(scratch), std::chrono::microseconds(0)).length >=
            0) {
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size < kHeader)
        return 0;
    LinkState link;
    SetCurrentLink(&link);
    LinkConfigure("NODE=", "127.0.0.1");
    LinkConfigure("PORT=", std::to_string(harness.debuggerPort).c_str());
    LinkConfigure("PACKLEN=", std::to_string(LoadLe16(data + 1)).c_str());
    // The link opens its socket only when it has none; this one's port is known beforehand.
    if (link.socket.Open() != SocketError::None ||
        link.socket.Bind(0, kLoopbackAddress) != SocketError::None ||
        link.socket.LocalPort(&link.boundPort) != SocketError::None) {
        __builtin_trap();
    }
    const Ipv4Endpoint to{kLoopbackAddress, link.boundPort};

    size_t at = kHeader;
    for (int sent = 0; sent < kMaxDatagrams && at + 2 <= size; ++sent) {
        const uint16_t field = LoadLe16(data + at);
        at += 2;
        const size_t length = std::min<size_t>((field & 0x7FFF) % kMaxDatagram, size - at);
        UdpSocket& from = (field & 0x8000) != 0 ? harness.stranger : harness.debugger;
        from.SendTo(data + at, length, to);
        at += length;
    }
    const std::string refusal = ControlPacket(0x53, 0);
    const std::string syncAnswer = ControlPacket(0x12, 1);
    harness.debugger.SendTo(refusal.data(), refusal.size(), to);
    harness.debugger.SendTo(syncAnswer.data(), syncAnswer.size(), to);

    bool open = true;
    if ((data[0] & kOpen) != 0) {
        char message[kLinkMessageCapacity];
        std::memset(message, 'x', sizeof(message));
        const int opened = LinkOpen(message);
        if (opened != 1 && opened != -1)
            __builtin_trap();
        if (opened == -1 && std::memchr(message, 0, sizeof(message)) == nullptr)
            __builtin_trap();
        open = opened == 1;
    } else {
        link.peer = {kLoopbackAddress, harness.debuggerPort};
        link.connected = 1;
    }
    if (open && (data[0] & kSync) != 0) {
        const int synced = LinkSync();
        if (synced != 1 && synced != -1)
            __builtin_trap();
    }

    LinkClose();
    LinkFreeResources();
    SetCurrentLink(nullptr);
    harness.Drain();
    return 0;
}
