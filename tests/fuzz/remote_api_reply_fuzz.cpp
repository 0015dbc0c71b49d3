// The Remote API client's readers of the debugger's bytes: reply reassembly, the reply
// checks of the operations and FDX calls, and notification parsing. The input is a choice of
// operation, the link's sequence state, and the datagrams the "debugger" sends; they travel
// over a real loopback socket pair, so the client reads them as it reads the debugger's.
//
// Input: u8 operation, u16 expected receive sequence, u16 last reply first sequence,
// u8 reply toggle + 1 (bit 7: poll for notifications before the operation, so that reply
// fragments the poll meets are held back for the reply wait), u8 message id, then datagrams as
// u16 length + bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/debugger/fdx.h"
#include "driver/debugger/link.h"
#include "driver/debugger/remote_api.h"

namespace {

using namespace rhvtl;

constexpr size_t kHeader = 7;
constexpr size_t kMaxDatagram = 2048;

struct Harness {
    SocketLayer socketLayer;
    LinkState link;
    UdpSocket debugger;
    uint8_t scratch[70000];

    Harness() {
        socketLayer.Start();
        debugger.Open();
        debugger.Bind(0, kLoopbackAddress);
        uint16_t debuggerPort = 0;
        debugger.LocalPort(&debuggerPort);
        link.socket.Open();
        link.socket.Bind(0, kLoopbackAddress);
        link.socket.LocalPort(&link.boundPort);
        link.peer = {kLoopbackAddress, debuggerPort};
        link.connected = 1;
        link.replyTimeoutSeconds = 0;
        link.packetLength = 1024;
        SetCurrentLink(&link);
        for (int kind = 0; kind < kNotificationKinds; ++kind) {
            RegisterNotification(kind, [](const NotificationArguments&) {});
        }
        RegisterNamedNotification("named", [](const NotificationArguments&) {});
        Drain();
    }

    // Empties both sockets so that one input cannot leak into the next.
    void Drain() {
        while (
            debugger.ReceiveFrom(scratch, sizeof(scratch), std::chrono::microseconds(0)).length >=
            0) {
        }
        while (link.socket.ReceiveFrom(scratch, sizeof(scratch), std::chrono::microseconds(0))
                   .length >= 0) {
        }
        LinkFreeResources();
    }
};

void RunOperation(uint8_t operation) {
    uint8_t buffer[4096];
    uint16_t flags[4];
    SymbolInfo symbol;
    std::string text;
    uint16_t mode;
    uint32_t value;
    int state;
    switch (operation % 10) {
        case 0:
            Ping();
            break;
        case 1:
            ReadTargetState(&state);
            break;
        case 2:
            LookupSymbol("main", &symbol);
            break;
        case 3:
            ReadMessageLine(&mode, &text);
            break;
        case 4:
            ReadBreakpointFlags(0x1000, 4, flags);
            break;
        case 5:
            FdxReceive(7, buffer, 1 + operation / 16, 64);
            break;
        case 6:
            ReadEvalResult(&value);
            break;
        case 7:
            FdxOpen("channel", "r");
            break;
        case 8:
            SetBreakpointAt(0x1000);
            break;
        default: {
            uint8_t data[16] = {};
            FdxSend(7, data, 1, sizeof(data));
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size < kHeader)
        return 0;
    LinkState& link = harness.link;
    link.expectedReceiveSequence = LoadLe16(data + 1);
    link.lastReplyFirstSequence = LoadLe16(data + 3);
    link.replyToggle = static_cast<int>(data[5] & 0x7F) % 3 - 1;
    const bool pollFirst = (data[5] & 0x80) != 0;
    link.messageId = data[6];
    link.lastRequestRecorded = false;

    size_t at = kHeader;
    while (at + 2 <= size) {
        size_t length = LoadLe16(data + at) % kMaxDatagram;
        at += 2;
        length = std::min(length, size - at);
        harness.debugger.SendTo(data + at, length, {kLoopbackAddress, link.boundPort});
        at += length;
    }
    if (pollFirst)
        DrainNotifications();
    RunOperation(data[0]);
    DrainNotifications();
    harness.Drain();
    return 0;
}
