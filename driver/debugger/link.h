#pragma once
// The link layer of the VANTREL Remote API: one UDP link to the debugger with its connect
// handshake, sequence resynchronisation, numbered request fragments, reassembled replies
// with acknowledgements, keep-alives, queued notifications and retransmission when the
// debugger repeats its previous reply.
//
// The layer keeps process-wide state and no lock: every call is made under the session lock.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/platform/sockets.h"

namespace rhvtl {

inline constexpr size_t kNodeNameCapacity = 80;
// The largest reply payload the debugger may send; a reply buffer needs this much room.
inline constexpr int kMaxReplyPayload = 16640;
// A notification is one datagram of at most this many bytes.
inline constexpr size_t kNotificationCapacity = 1472;
// Room a caller of LinkOpen must give for the failure text.
inline constexpr size_t kLinkMessageCapacity = 80 + kNodeNameCapacity;

using NotificationPacket = std::array<uint8_t, kNotificationCapacity>;

// All arithmetic on the 16-bit fragment sequence numbers goes through here, so that the
// wrap from 65535 to 0 is handled in one place.
constexpr uint16_t SequenceAdd(uint16_t sequence, int delta) {
    return static_cast<uint16_t>(sequence + delta);
}

// Little-endian fields of the packets and messages.
constexpr uint16_t LoadLe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
constexpr uint32_t LoadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline void StoreLe16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreLe32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct LinkState {
    char nodeName[kNodeNameCapacity] = "localhost";
    // Held while the socket is open; declared first so that the socket closes before it.
    SocketLayer socketLayer;
    UdpSocket socket;
    uint16_t localPort = 0;
    uint16_t boundPort = 0;
    uint16_t peerPort = 20000;
    // PACKLEN as configured; it is offered to the debugger at the next real open.
    int configuredPacketLength = 1024;
    // The largest datagram of this connection: what the debugger agreed in its handshake.
    // A reconnect of a link that is still open keeps it, since the debugger was not asked.
    int packetLength = 1024;
    int replyTimeoutSeconds = 5;
    int replyToggle = -1;
    uint8_t messageId = 0;
    int connected = 0;
    uint16_t expectedReceiveSequence = 0;
    uint16_t transmitSequence = 0;
    uint16_t lastReplyFirstSequence = 0;
    uint16_t lastRequestFirstSequence = 0;
    // A copy of the last request, sent again when the debugger repeats its previous reply.
    std::vector<uint8_t> lastRequest;
    bool lastRequestRecorded = false;
    Ipv4Endpoint peer;
};

// Makes a record current; nullptr goes back to the built-in one.
void SetCurrentLink(LinkState* state);
LinkState& CurrentLink();

// key is "NODE=", "PORT=", "HOSTPORT=", "PACKLEN=" or "TIMEOUT=". Returns 0 when taken, -1
// when the key is unknown or the number is not plain decimal or does not fit its field.
int LinkConfigure(const char* key, const char* value);

// Returns 1 when connected, 0 when already connected, -1 on failure with a text in message
// (at least kLinkMessageCapacity bytes).
int LinkOpen(char* message);

// Returns 1 when the sequence numbers agree with the debugger again, -1 otherwise.
int LinkSync();
// Up to four LinkSync attempts: 0 at the first success, -1 when all failed.
int LinkSyncRetry();

// Returns length when every fragment went out, -1 otherwise.
int LinkSendRequest(const uint8_t* payload, int length);

// Waits for one whole reply and writes its payload into buffer (at most capacity bytes, and
// never more than kMaxReplyPayload). Returns the payload length or -1.
int LinkReceiveReply(uint8_t* buffer, size_t capacity);

// Returns the kind of the next notification and copies its packet (zero-filled beyond
// *length) into packet, or -1 when none is waiting. Never blocks.
int LinkPollNotification(NotificationPacket& packet, int* length = nullptr);
bool LinkNotificationQueued();

void LinkClose();
void LinkFreeResources();

enum class LinkProbeOutcome { Accepted, Refused, NoAnswer, Failed };

struct LinkProbeResult {
    LinkProbeOutcome outcome = LinkProbeOutcome::Failed;
    int packetLength = 0;  // Accepted: the length the debugger agreed to
    std::string message;   // Failed: why no request could be sent
};

// Asks the debugger at node and port whether it would take a client with this packet length:
// connect requests until it answers or `within` has passed, and, when it accepted, goodbye at
// once. Uses a socket of its own and leaves the process's link as it is.
LinkProbeResult LinkProbe(const char* node, uint16_t port, int packetLength,
                          std::chrono::milliseconds within);

NativeSocket LinkSocketHandle();
uint8_t LinkMessageId();
int LinkReplyToggle();
void LinkSetReplyToggle(int toggle);

}  // namespace rhvtl
