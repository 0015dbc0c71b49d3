/*
 * Runs a datagram link to the debugger: a connect handshake, resynchronisation of sequence
 * numbers, requests cut into numbered fragments, and replies put back together from numbered
 * fragments. All calls except LinkProbe work on one LinkState, the one given to SetCurrentLink or
 * else a built-in record, and they share file-level queues and datagram buffers. The expected
 * order is LinkConfigure, then LinkOpen, then pairs of LinkSendRequest and LinkReceiveReply;
 * LinkSync realigns the numbering when the pair falls out of step, and LinkClose ends the session.
 * Notifications and stray reply fragments picked up by one call are kept for the other call that
 * wants them.
 */
#include "driver/debugger/link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace rhvtl {
namespace {

// Byte 0 of every datagram on the link.
constexpr uint8_t kConnectRequest = 0x03;
// Answers to a connect request: only the accepted type brings the link up, and either refusal type
// stops LinkOpen's attempts at once.
constexpr uint8_t kConnectAccepted = 0x13;
constexpr uint8_t kConnectRefused = 0x53;
constexpr uint8_t kConnectRefusedWithReason = 0x23;
constexpr uint8_t kSyncRequest = 0x02;
constexpr uint8_t kSyncAnswer = 0x12;
// A sync answer of this type makes LinkSync send the same sync request again without counting a
// failure.
constexpr uint8_t kSyncRepeat = 0x05;
constexpr uint8_t kSyncConfirmation = 0x22;
constexpr uint8_t kRequestFragment = 0x11;
constexpr uint8_t kReplyFragment = 0x01;
constexpr uint8_t kAcknowledgement = 0x07;
constexpr uint8_t kNotification = 0x06;
// Sent kGoodbyeCount times on close, because none of them is answered and any one datagram can be
// lost.
constexpr uint8_t kGoodbye = 0x04;
// A one-byte datagram holding this byte is skipped while a reply is awaited.
constexpr uint8_t kKeepAlive = '+';

// Byte 1 of a reply fragment.
constexpr uint8_t kLastFragment = 0;
// A continuation byte with this value makes the host acknowledge before the rest comes; any other
// non-zero value just continues.
constexpr uint8_t kMoreAfterAcknowledgement = 2;

constexpr size_t kControlPacketLength = 16;
// Type, continuation byte and 16-bit sequence; the payload follows.
constexpr size_t kFragmentHeaderLength = 4;
constexpr size_t kMagicOffset = 8;
constexpr uint8_t kMagic[8] = {'V', 'A', 'N', 'T', 'R', 'E', 'L', 0};

constexpr int kMinimumSocketBuffer = 16384;
constexpr int kConnectAttempts = 10;
// Each handshake or sync read waits this long, so ten connect attempts take LinkOpen about five
// seconds when nothing answers.
constexpr auto kHandshakeWait = std::chrono::microseconds(500000);
// LinkSync reads at most this many datagrams per attempt, skipped ones included.
constexpr int kSyncDatagramsExamined = 20;
constexpr size_t kSyncReadLength = 16384;
constexpr int kSyncAttempts = 4;
constexpr int kGoodbyeCount = 5;
// The sequence number a resynchronised link takes as its previous reply's: far enough from
// the next one that no fresh fragment is mistaken for a repetition.
constexpr int kPreviousReplyDistance = 100;

// A connect request must hold its header and the magic; a datagram cannot exceed this.
constexpr int kSmallestPacketLength = 16;
// 65535 less the 20-byte IPv4 header and the 8-byte UDP header.
constexpr int kLargestPacketLength = 65507;

// Used whenever SetCurrentLink has not been given a record, or was given nullptr.
LinkState builtInLink;
LinkState* currentLink = nullptr;

// length is at most kNotificationCapacity; longer notifications are cut.
struct QueuedNotification {
    NotificationPacket packet{};
    int length = 0;
};
// Filled by LinkReceiveReply and emptied, oldest first, by LinkPollNotification.
std::deque<QueuedNotification> notificationQueue;

// Reply fragments that a poll for notifications read off the socket. They belong to the
// reply numbering: thrown away, the link would wait for a sequence number that was already
// spent and miss every reply after it. The next reply wait takes them first.
std::deque<std::vector<uint8_t>> heldBackFragments;
// When full, the oldest held fragment is dropped to make room for the new one.
constexpr size_t kMaxHeldBackFragments = 64;

// One datagram's worth of room for each direction, reused: a reply fragment must stay intact
// while the last request goes out again.
std::vector<uint8_t> receiveDatagram;
// Holds every fragment of one request, each at a stride of packetLength bytes.
std::vector<uint8_t> sendDatagram;
// The real length of each fragment in sendDatagram, as SendBatch needs them.
std::vector<size_t> fragmentLengths;

struct SuffixEntry {
    SocketError error;
    const char* text;
};
// Errors not listed here get an empty suffix.
constexpr SuffixEntry kErrorSuffixes[] = {
    {SocketError::Interrupted, " (INTR)"},
    {SocketError::TooManySockets, " (WSAEMFILE)"},
    {SocketError::InProgress, " (INPROGRESS)"},
    {SocketError::WrongProtocol, " (WSAEPROTOTYPE)"},
    {SocketError::ProtocolNotSupported, " (WSAEPROTONOSUPPORT)"},
    {SocketError::SocketTypeNotSupported, " (WSAESOCKTNOSUPPORT)"},
    {SocketError::FamilyNotSupported, " (WSAEAFNOSUPPORT)"},
    {SocketError::NetworkDown, " (NETDOWN)"},
    {SocketError::NoBuffers, " (WSAENOBUFS)"},
    {SocketError::NotInitialised, " (NOTINITIALISED)"},
    {SocketError::HostNotFound, " (HOST_NOT_FOUND)"},
    {SocketError::TryAgain, " (TRY_AGAIN)"},
    {SocketError::NoRecovery, " (NO_RECOVERY)"},
    {SocketError::NoData, " (NO_DATA)"},
};

// Linear search; returns "" when the error has no entry.
const char* ErrorSuffix(SocketError error) {
    for (const auto& entry : kErrorSuffixes) {
        if (entry.error == error)
            return entry.text;
    }
    return "";
}

// Cuts the text to kLinkMessageCapacity - 1 bytes and always terminates it; a null message is
// ignored.
void WriteMessage(char* message, const std::string& text) {
    if (message == nullptr)
        return;
    size_t length = std::min(text.size(), kLinkMessageCapacity - 1);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

void PutMagic(uint8_t* packet) {
    std::memcpy(packet + kMagicOffset, kMagic, sizeof(kMagic));
}

// Needs at least 16 bytes, so a shorter datagram never passes.
bool HasMagic(const uint8_t* packet, int length) {
    return length >= static_cast<int>(kMagicOffset + sizeof(kMagic)) &&
           std::memcmp(packet + kMagicOffset, kMagic, sizeof(kMagic)) == 0;
}

// A send that writes fewer bytes than asked counts as a failure.
bool SendPacket(LinkState& link, const uint8_t* packet, size_t length) {
    return link.socket.SendTo(packet, length, link.peer) == static_cast<int>(length);
}

// The rest of the 16 bytes beside the magic stay zero.
bool SendControlPacket(LinkState& link, uint8_t type, uint8_t second, uint16_t sequence) {
    uint8_t packet[kControlPacketLength] = {};
    packet[0] = type;
    packet[1] = second;
    StoreLe16(packet + 2, sequence);
    PutMagic(packet);
    return SendPacket(link, packet, sizeof(packet));
}

// Waits up to the timeout for a datagram from the debugger. Anything on the machine can send
// to our port, so datagrams from any other address or port are dropped unread; they do not
// lengthen the wait. Returns the length read, or -1.
int ReceiveFromDebugger(LinkState& link, uint8_t* buffer, size_t capacity,
                        std::chrono::microseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // A passed deadline becomes one read that does not wait, never a negative timeout.
        if (left.count() < 0)
            left = std::chrono::microseconds(0);
        ReceiveResult received = link.socket.ReceiveFrom(buffer, capacity, left);
        if (received.length < 0)
            return -1;
        if (received.from == link.peer)
            return received.length;
    }
}

// Grows the buffer but never shrinks it; the pointer stays valid until the same buffer grows
// again.
uint8_t* Room(std::vector<uint8_t>& buffer, size_t length) {
    if (buffer.size() < length)
        buffer.resize(length);
    return buffer.data();
}

// Digits only, checked against the maximum after each one, so "65536" with a maximum of 0xFFFF
// fails on its last digit. Empty text gives 0 and true.
bool ParseDecimal(const char* text, unsigned long maximum, unsigned long* value) {
    unsigned long result = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        result = result * 10 + static_cast<unsigned long>(*c - '0');
        if (result > maximum)
            return false;
    }
    *value = result;
    return true;
}

// Step 4 of the opening: the socket's buffers must take a whole reply burst.
bool EnsureBuffer(LinkState& link, bool receiving) {
    // The buffer size is read, raised to 16384 if lower and read again; then packetLength drops to
    // the buffer size if that is smaller. For example, a 16384-byte buffer and a length of 65507
    // leave a packet length of 16384.
    int size = 0;
    auto read = [&] {
        return receiving ? link.socket.ReceiveBufferSize(&size) : link.socket.SendBufferSize(&size);
    };
    if (read() != SocketError::None)
        return false;
    if (size < kMinimumSocketBuffer) {
        if (receiving) {
            link.socket.SetReceiveBufferSize(kMinimumSocketBuffer);
        } else {
            link.socket.SetSendBufferSize(kMinimumSocketBuffer);
        }
        if (read() != SocketError::None || size < kMinimumSocketBuffer)
            return false;
    }
    if (size >= 1 && size < link.packetLength)
        link.packetLength = size;
    return true;
}

// NoAnswer covers a failed send, a timeout, a missing magic and an unknown answer type.
enum class ConnectResult { Accepted, Refused, NoAnswer };

// answerRoom: a probe made beside the driver's own link must not share that link's buffers.
ConnectResult ConnectExchange(LinkState& link, std::vector<uint8_t>& answerRoom,
                              std::chrono::microseconds wait) {
    // Each handshake starts the host's numbering at 1 again.
    link.transmitSequence = 1;
    // The request is padded to the full packet length; an accepted answer's length becomes the
    // link's packet length.
    std::vector<uint8_t> request(static_cast<size_t>(link.packetLength), 0);
    request[0] = kConnectRequest;
    request[1] = 0x01;
    request[2] = 0x01;
    request[3] = 0x00;
    // The debugger's port at bytes 4..5 and our bound port at 6..7, little endian.
    StoreLe16(&request[4], link.peerPort);
    StoreLe16(&request[6], link.boundPort);
    PutMagic(request.data());
    if (!SendPacket(link, request.data(), request.size()))
        return ConnectResult::NoAnswer;

    uint8_t* answer = Room(answerRoom, request.size());
    int length = ReceiveFromDebugger(link, answer, request.size(), wait);
    if (length < 0 || !HasMagic(answer, length))
        return ConnectResult::NoAnswer;
    // Taken from any answer with the magic, a refusal included.
    link.expectedReceiveSequence = LoadLe16(answer + 2);
    switch (answer[0]) {
        case kConnectAccepted:
            link.packetLength = length;
            return ConnectResult::Accepted;
        case kConnectRefused:
        case kConnectRefusedWithReason:
            return ConnectResult::Refused;
        default:
            return ConnectResult::NoAnswer;
    }
}

// A dotted address that is not 0.0.0.0 stands for itself; anything else is a host name.
SocketError ResolveNode(const char* name, uint32_t* address) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(name, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && (a | b | c | d) != 0 &&
        a < 256 && b < 256 && c < 256 && d < 256) {
        *address = a << 24 | b << 16 | c << 8 | d;
        return SocketError::None;
    }
    return ResolveIpv4Host(name, address);
}

// Writes the message, closes the current link, and closes the socket again even if LinkClose has
// already done so.
int FailOpen(LinkState& link, char* message, const std::string& text) {
    WriteMessage(message, text);
    LinkClose();
    link.socket.Close();
    return -1;
}

// Each fragment carries packetLength - 4 payload bytes and takes one sequence number. With a
// packet length of 16 and 30 bytes, room is 12, count is 3, the parts are 12, 12 and 6, and the
// continuation bytes are 1, 1 and 0. An empty payload still sends one header-only fragment.
bool SendFragments(LinkState& link, const uint8_t* payload, int length) {
    const size_t stride = static_cast<size_t>(link.packetLength);
    const int room = link.packetLength - static_cast<int>(kFragmentHeaderLength);
    const int count = length == 0 ? 1 : (length + room - 1) / room;
    uint8_t* packets = Room(sendDatagram, stride * static_cast<size_t>(count));
    fragmentLengths.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        int offset = i * room;
        int part = std::min(room, length - offset);
        uint8_t* packet = packets + stride * static_cast<size_t>(i);
        packet[0] = kRequestFragment;
        packet[1] = i + 1 < count ? 1 : 0;
        StoreLe16(packet + 2, link.transmitSequence);
        if (part > 0)
            std::memcpy(packet + kFragmentHeaderLength, payload + offset, part);
        link.transmitSequence = SequenceAdd(link.transmitSequence, 1);
        fragmentLengths[static_cast<size_t>(i)] = kFragmentHeaderLength + static_cast<size_t>(part);
    }
    return link.socket.SendBatch(packets, stride, fragmentLengths.data(), count, link.peer) ==
           count;
}

// Copies at most kNotificationCapacity bytes of the datagram.
void QueueNotification(const uint8_t* packet, int length) {
    QueuedNotification entry;
    entry.length = std::min(length, static_cast<int>(kNotificationCapacity));
    std::memcpy(entry.packet.data(), packet, static_cast<size_t>(entry.length));
    notificationQueue.push_back(entry);
}

}  // namespace

void SetCurrentLink(LinkState* state) {
    currentLink = state;
}

LinkState& CurrentLink() {
    return currentLink != nullptr ? *currentLink : builtInLink;
}

// Key and value are joined and matched by prefix, so ("PORT=", "1234") and ("PORT", "=1234") give
// the same result. The joined text is cut at 259 characters, and an unknown key returns -1.
int LinkConfigure(const char* key, const char* value) {
    // The two are taken as one configuration line, as the debugger's own config files hold.
    if (key == nullptr || value == nullptr)
        return -1;
    char line[260];
    int written = std::snprintf(line, sizeof(line), "%s%s", key, value);
    if (written < 0)
        return -1;
    LinkState& link = CurrentLink();
    auto startsWith = [&](const char* prefix) {
        return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
    };
    unsigned long number = 0;
    if (startsWith("NODE=")) {
        // A node name longer than the field is cut to fit.
        size_t length = std::min(std::strlen(line + 5), sizeof(link.nodeName) - 1);
        std::memcpy(link.nodeName, line + 5, length);
        link.nodeName[length] = '\0';
        return 0;
    }
    if (startsWith("PORT=")) {
        if (!ParseDecimal(line + 5, 0xFFFF, &number))
            return -1;
        link.peerPort = static_cast<uint16_t>(number);
        return 0;
    }
    if (startsWith("HOSTPORT=")) {
        if (!ParseDecimal(line + 9, 0xFFFF, &number))
            return -1;
        link.localPort = static_cast<uint16_t>(number);
        return 0;
    }
    if (startsWith("PACKLEN=")) {
        if (!ParseDecimal(line + 8, 0x7FFFFFFF, &number))
            return -1;
        // Stored as given; LinkOpen clamps it to 16..65507.
        link.configuredPacketLength = static_cast<int>(number);
        return 0;
    }
    if (startsWith("TIMEOUT=")) {
        if (!ParseDecimal(line + 8, 0x7FFFFFFF, &number))
            return -1;
        link.replyTimeoutSeconds = static_cast<int>(number);
        return 0;
    }
    return -1;
}

// Returns 0 if the link is already connected, 1 after a new handshake is accepted, and -1 with the
// message filled on failure.
int LinkOpen(char* message) {
    LinkState& link = CurrentLink();
    if (link.connected)
        return 0;
    // The socket layer is started only when no socket is open; an open socket is kept with its
    // bound port.
    if (!link.socket.IsOpen() && link.socketLayer.Start() != SocketError::None) {
        WriteMessage(message, "TCP/IP not ready, check configuration");
        return -1;
    }

    uint32_t address = 0;
    if (SocketError error = ResolveNode(link.nodeName, &address); error != SocketError::None) {
        return FailOpen(link, message,
                        std::string("node name (") + link.nodeName + ") unknown" +
                            ErrorSuffix(error));
    }
    // The all-ones address is refused with an empty message.
    if (address == 0xFFFFFFFF)
        return FailOpen(link, message, "");

    if (!link.socket.IsOpen()) {
        SocketError error = link.socket.Open();
        if (error != SocketError::None) {
            return FailOpen(link, message,
                            std::string("cannot create socket") + ErrorSuffix(error));
        }
        error = link.socket.Bind(link.localPort);
        if (error != SocketError::None) {
            return FailOpen(link, message, std::string("cannot bind socket") + ErrorSuffix(error));
        }
        error = link.socket.LocalPort(&link.boundPort);
        if (error != SocketError::None) {
            return FailOpen(link, message,
                            std::string("cannot identify port") + ErrorSuffix(error));
        }
    }
    link.peer.address = address;
    link.peer.port = link.peerPort;

    // A new connection starts from the configured length; the buffers and the handshake
    // may only lower it.
    link.packetLength =
        std::clamp(link.configuredPacketLength, kSmallestPacketLength, kLargestPacketLength);
    if (!EnsureBuffer(link, true))
        return FailOpen(link, message, "cannot alloc buffer for rcvsocket");
    if (!EnsureBuffer(link, false)) {
        return FailOpen(link, message, "cannot alloc buffer for sndsocket");
    }

    // Only silence is retried; a refusal ends the attempts at once.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        switch (ConnectExchange(link, receiveDatagram, kHandshakeWait)) {
            case ConnectResult::Accepted:
                link.connected = 1;
                return 1;
            case ConnectResult::Refused:
                return FailOpen(link, message, "VANTREL access refused");
            case ConnectResult::NoAnswer:
                break;
        }
    }
    return FailOpen(link, message, "VANTREL not responding");
}

// Asks the debugger for its next reply sequence and keeps the host's own transmit sequence.
// Returns 1 when synchronised and -1 otherwise.
int LinkSync() {
    LinkState& link = CurrentLink();
    if (!link.socket.IsOpen())
        return -1;
    uint8_t request[kControlPacketLength] = {};
    request[0] = kSyncRequest;
    StoreLe16(request + 2, link.transmitSequence);
    PutMagic(request);
    if (!SendPacket(link, request, sizeof(request)))
        return -1;

    uint8_t* answer = Room(receiveDatagram, kSyncReadLength);
    for (int examined = 0; examined < kSyncDatagramsExamined; ++examined) {
        int length = ReceiveFromDebugger(link, answer, kSyncReadLength, kHandshakeWait);
        if (length < 0)
            return -1;
        // Anything not 16 bytes long, such as a late reply fragment, is skipped but still counts
        // toward the limit.
        if (length != static_cast<int>(kControlPacketLength))
            continue;
        if (answer[0] == kSyncRepeat) {
            if (!SendPacket(link, request, sizeof(request)))
                return -1;
            continue;
        }
        if (answer[0] == kSyncAnswer && HasMagic(answer, length)) {
            link.expectedReceiveSequence = LoadLe16(answer + 2);
            // With the previous reply's first sequence 100 behind, no fresh fragment sets off the
            // resend in LinkReceiveReply.
            link.lastReplyFirstSequence =
                SequenceAdd(link.expectedReceiveSequence, -kPreviousReplyDistance);
            // The result of the confirmation send is not checked.
            SendControlPacket(link, kSyncConfirmation, 0x00, link.transmitSequence);
            return 1;
        }
    }
    return -1;
}

// Returns 0 on success, not LinkSync's 1; it makes up to four attempts.
int LinkSyncRetry() {
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        if (LinkSync() == 1)
            return 0;
    }
    return -1;
}

int LinkSendRequest(const uint8_t* payload, int length) {
    LinkState& link = CurrentLink();
    if (length < 0 || !link.socket.IsOpen())
        return -1;
    // A copy is kept so the request can be sent again with the same sequence numbers if the
    // debugger repeats its previous reply.
    link.lastRequest.assign(payload, payload + length);
    link.lastRequestRecorded = true;
    link.lastRequestFirstSequence = link.transmitSequence;
    return SendFragments(link, link.lastRequest.data(), length) ? length : -1;
}

// Puts fragments together into buffer until one with a continuation byte of 0 comes. Returns the
// payload length, or -1 on timeout, a malformed datagram, an unknown type or overflow. A negative
// timeout setting counts as 0 seconds.
int LinkReceiveReply(uint8_t* buffer, size_t capacity) {
    LinkState& link = CurrentLink();
    if (!link.socket.IsOpen())
        return -1;
    const int limit = static_cast<int>(std::min(capacity, static_cast<size_t>(kMaxReplyPayload)));
    const auto timeout = std::chrono::microseconds(
        static_cast<int64_t>(std::max(link.replyTimeoutSeconds, 0)) * 1000000);
    const uint16_t firstSequence = link.expectedReceiveSequence;
    int total = 0;
    for (;;) {
        uint8_t* packet = Room(receiveDatagram, static_cast<size_t>(link.packetLength));
        int length;
        // Fragments held back by a notification poll are used before the socket is read, each cut
        // to the packet length.
        if (!heldBackFragments.empty()) {
            const std::vector<uint8_t>& held = heldBackFragments.front();
            length =
                static_cast<int>(std::min(held.size(), static_cast<size_t>(link.packetLength)));
            std::memcpy(packet, held.data(), static_cast<size_t>(length));
            heldBackFragments.pop_front();
        } else {
            length =
                ReceiveFromDebugger(link, packet, static_cast<size_t>(link.packetLength), timeout);
        }
        if (length < 0)
            return -1;
        // Keep-alives and notifications may come between two fragments of one reply; what was
        // collected so far stays, and the wait goes on for the next fragment.
        if (length == 1 && packet[0] == kKeepAlive)
            continue;
        // Shorter than a header plus one byte, and not a keep-alive.
        if (length < 5)
            return -1;
        if (packet[0] == kNotification) {
            QueueNotification(packet, length);
            continue;
        }
        if (packet[0] != kReplyFragment)
            return -1;

        uint16_t sequence = LoadLe16(packet + 2);
        uint8_t continuation = packet[1];
        // A repeated previous reply is answered by resending the last request with its original
        // numbers; the repeated fragment is then usually dropped by the sequence check below.
        if (sequence == link.lastReplyFirstSequence && link.lastRequestRecorded) {
            // The debugger repeats its previous reply: it did not get our last request whole.
            link.transmitSequence = link.lastRequestFirstSequence;
            if (!SendFragments(link, link.lastRequest.data(),
                               static_cast<int>(link.lastRequest.size()))) {
                return -1;
            }
        }
        // Out-of-order and duplicate fragments are dropped; nothing is reordered.
        if (sequence != link.expectedReceiveSequence)
            continue;
        link.expectedReceiveSequence = SequenceAdd(link.expectedReceiveSequence, 1);

        int part = length - static_cast<int>(kFragmentHeaderLength);
        if (total + part > limit)
            return -1;
        std::memcpy(buffer + total, packet + kFragmentHeaderLength, static_cast<size_t>(part));
        total += part;

        if (continuation == kLastFragment) {
            // Remembered so that if the debugger repeats this reply, the request that follows it
            // is resent.
            link.lastReplyFirstSequence = firstSequence;
            return total;
        }
        if (continuation == kMoreAfterAcknowledgement &&
            !SendControlPacket(link, kAcknowledgement, 0, 0)) {
            return -1;
        }
    }
}

// Hands out queued notifications first. Otherwise it reads without waiting and holds back any
// reply fragments it meets until a notification comes. Returns the notification's second byte, or
// -1 when nothing is ready or a datagram is too short or of another type.
int LinkPollNotification(NotificationPacket& packet, int* length) {
    int received = 0;
    if (!notificationQueue.empty()) {
        packet = notificationQueue.front().packet;
        received = notificationQueue.front().length;
        notificationQueue.pop_front();
    } else {
        LinkState& link = CurrentLink();
        if (!link.socket.IsOpen())
            return -1;
        // Room for a full packet, so a reply fragment read here is held back whole.
        size_t room = std::max(kNotificationCapacity, static_cast<size_t>(link.packetLength));
        uint8_t* datagram = Room(receiveDatagram, room);
        for (;;) {
            received = ReceiveFromDebugger(link, datagram, room, std::chrono::microseconds(0));
            if (received < 2)
                return -1;
            if (datagram[0] == kNotification)
                break;
            if (datagram[0] != kReplyFragment)
                return -1;
            if (heldBackFragments.size() >= kMaxHeldBackFragments)
                heldBackFragments.pop_front();
            heldBackFragments.emplace_back(datagram, datagram + received);
        }
        received = std::min(received, static_cast<int>(kNotificationCapacity));
        // Zeroed first, so bytes past the received length never carry an older packet.
        packet.fill(0);
        std::memcpy(packet.data(), datagram, static_cast<size_t>(received));
    }
    if (length != nullptr)
        *length = received;
    return packet[0] == kNotification ? packet[1] : -1;
}

bool LinkNotificationQueued() {
    return !notificationQueue.empty();
}

// Goodbyes go out only on a connected link; the socket is closed and the layer released in every
// case.
void LinkClose() {
    LinkState& link = CurrentLink();
    if (link.connected && link.socket.IsOpen()) {
        for (int i = 0; i < kGoodbyeCount; ++i)
            SendControlPacket(link, kGoodbye, 0, 0);
    }
    link.socket.Close();
    link.socketLayer.Release();
    link.connected = 0;
}

// Drops the queued notifications, the held-back fragments and the recorded request, but leaves the
// socket as it is.
void LinkFreeResources() {
    notificationQueue.clear();
    heldBackFragments.clear();
    LinkState& link = CurrentLink();
    link.lastRequest.clear();
    link.lastRequest.shrink_to_fit();
    link.lastRequestRecorded = false;
}

NativeSocket LinkSocketHandle() {
    return CurrentLink().socket.Handle();
}
uint8_t LinkMessageId() {
    return CurrentLink().messageId;
}
int LinkReplyToggle() {
    return CurrentLink().replyToggle;
}
void LinkSetReplyToggle(int toggle) {
    CurrentLink().replyToggle = toggle;
}

// Runs the handshake on a separate record with its own port. It retries silence until within runs
// out, each attempt waiting at most 0.5 s, and reports the packet length agreed on acceptance.
LinkProbeResult LinkProbe(const char* node, uint16_t port, int packetLength,
                          std::chrono::milliseconds within) {
    LinkProbeResult result;
    // A record of its own: the driver's link, if any, keeps its socket and sequence numbers.
    LinkState probe;
    if (probe.socketLayer.Start() != SocketError::None) {
        result.message = "TCP/IP not ready, check configuration";
        return result;
    }
    uint32_t address = 0;
    if (SocketError error = ResolveNode(node, &address); error != SocketError::None) {
        result.message = std::string("node name (") + node + ") unknown" + ErrorSuffix(error);
        return result;
    }
    if (probe.socket.Open() != SocketError::None || probe.socket.Bind(0) != SocketError::None ||
        probe.socket.LocalPort(&probe.boundPort) != SocketError::None) {
        result.message = "cannot create socket";
        return result;
    }
    probe.peerPort = port;
    probe.peer = {address, port};
    probe.packetLength = std::clamp(packetLength, kSmallestPacketLength, kLargestPacketLength);
    if (!EnsureBuffer(probe, true) || !EnsureBuffer(probe, false)) {
        result.message = "cannot alloc buffer for socket";
        return result;
    }

    std::vector<uint8_t> answer;
    const auto deadline = std::chrono::steady_clock::now() + within;
    // Set only once setup has succeeded; earlier failures return only a message.
    result.outcome = LinkProbeOutcome::NoAnswer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const ConnectResult connect = ConnectExchange(probe, answer, std::min(left, kHandshakeWait));
        if (connect == ConnectResult::Refused) {
            result.outcome = LinkProbeOutcome::Refused;
            break;
        }
        if (connect == ConnectResult::Accepted) {
            result.outcome = LinkProbeOutcome::Accepted;
            result.packetLength = probe.packetLength;
            // The debugger serves one client: it is let go at once for the driver.
            for (int i = 0; i < kGoodbyeCount; ++i)
                SendControlPacket(probe, kGoodbye, 0, 0);
            break;
        }
    }
    return result;
}

}  // namespace rhvtl
