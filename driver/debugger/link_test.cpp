/*
 * Tests the link layer against a scripted debugger on the loopback. Each LinkTest makes its own
 * LinkState current and configures node, port and timeout so the link reaches a ScriptedDebugger.
 * The helpers play the debugger's side, in a thread while LinkOpen blocks and in the test thread
 * otherwise, and hand back the exact bytes the client sent. The tests check the connect request
 * layout, request fragmentation and sequence wrap, sync, reply reassembly with acknowledgements,
 * retransmission, notification queueing, sender filtering, timeouts and close; LinkConfigureTest
 * works on a bare record without the fixture.
 */
#include "driver/debugger/link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/socket_layer.h"

namespace rhvtl {
namespace {

using Bytes = std::vector<uint8_t>;
// How long the scripted debugger's Receive waits before it gives up and returns an empty vector;
// this bounds how long a test hangs when the client sends nothing.
constexpr auto kPeerWait = std::chrono::seconds(5);
// The sequence number the scripted debugger puts in its connect answer; the client takes it as
// expectedReceiveSequence (checked in the connect test), so reply fragments in these tests start
// there.
constexpr uint16_t kDebuggerSequence = 0x1234;

// The eight bytes found at offsets 8 to 15 of the client's connect request and placed there in
// every control packet built below.
Bytes Magic() {
    return {'V', 'A', 'N', 'T', 'R', 'E', 'L', 0};
}

// A 16-byte control datagram: type in byte 0, byte 1 left zero (notification tests set their kind
// there afterwards), little-endian sequence in bytes 2 and 3, bytes 4 to 7 zero, magic in 8 to 15.
Bytes ControlPacket(uint8_t type, uint16_t sequence) {
    Bytes packet(16, 0);
    packet[0] = type;
    StoreLe16(&packet[2], sequence);
    Bytes magic = Magic();
    std::copy(magic.begin(), magic.end(), packet.begin() + 8);
    return packet;
}

// A reply fragment as the debugger sends it: type 0x01, continuation byte, sequence, then the
// payload from byte 4. Continuation 0 ends the reply, 1 announces more, and 2 also asks for an
// acknowledgement, as the join test shows.
Bytes Fragment(uint8_t continuation, uint16_t sequence, const std::string& payload) {
    Bytes packet(4 + payload.size());
    packet[0] = 0x01;
    packet[1] = continuation;
    StoreLe16(&packet[2], sequence);
    std::memcpy(packet.data() + 4, payload.data(), payload.size());
    return packet;
}

// A peer on the loopback that plays the debugger's side one datagram at a time, as each
// test scripts it, and shows the test every byte the client sent.
class ScriptedDebugger {
public:
    // Port 0 lets the system pick a free port; the port read back is what SetUp passes to PORT=.
    ScriptedDebugger() {
        EXPECT_EQ(socket_.Open(), SocketError::None);
        EXPECT_EQ(socket_.Bind(0, kLoopbackAddress), SocketError::None);
        EXPECT_EQ(socket_.LocalPort(&port_), SocketError::None);
    }
    uint16_t port() const { return port_; }

    // 70000 bytes is more than any UDP datagram holds, so nothing is cut. The sender is remembered
    // so that Send answers whoever spoke last; a timeout yields an empty vector, which SendRequest
    // treats as the end.
    Bytes Receive() {
        Bytes buffer(70000);
        ReceiveResult received = socket_.ReceiveFrom(buffer.data(), buffer.size(), kPeerWait);
        if (received.length < 0)
            return {};
        client_ = received.from;
        buffer.resize(static_cast<size_t>(received.length));
        return buffer;
    }
    // True when nothing arrives within a short wait.
    bool Quiet() {
        // Any datagram that does arrive is consumed and lost.
        uint8_t byte;
        return socket_.ReceiveFrom(&byte, 1, std::chrono::milliseconds(100)).length < 0;
    }
    // A short or failed send fails the test at once.
    void Send(const Bytes& datagram) {
        ASSERT_EQ(socket_.SendTo(datagram.data(), datagram.size(), client_),
                  static_cast<int>(datagram.size()));
    }
    Ipv4Endpoint client() const { return client_; }

private:
    UdpSocket socket_;
    uint16_t port_ = 0;
    Ipv4Endpoint client_;
};

// Fixture that gives each test a fresh link record and a fresh scripted debugger.
class LinkTest : public ::testing::Test {
protected:
    // The record must be current before LinkConfigure, which writes into whichever record is
    // current; a 2-second timeout keeps the failure paths short.
    void SetUp() override {
        SetCurrentLink(&link_);
        ASSERT_EQ(LinkConfigure("NODE=", "127.0.0.1"), 0);
        ASSERT_EQ(LinkConfigure("PORT=", std::to_string(debugger_.port()).c_str()), 0);
        ASSERT_EQ(LinkConfigure("TIMEOUT=", "2"), 0);
    }
    // Close and free while link_ is still current, then fall back to the built-in record so no
    // later call reaches this fixture's destroyed member.
    void TearDown() override {
        LinkClose();
        LinkFreeResources();
        SetCurrentLink(nullptr);
    }

    // Opens the link; the debugger answers the connect request with a datagram of
    // answerLength bytes of the given type.
    int Open(int answerLength = 1024, uint8_t answerType = 0x13, Bytes* request = nullptr) {
        // LinkOpen blocks until it gets an answer, so the debugger's side runs in a thread; the
        // answer is a control packet padded with zeros to answerLength, whose size the client
        // takes as its packet length. The join ends the thread before the captured references go
        // out of scope.
        std::thread peer([&] {
            Bytes received = debugger_.Receive();
            if (request != nullptr)
                *request = received;
            Bytes answer = ControlPacket(answerType, kDebuggerSequence);
            answer.resize(static_cast<size_t>(answerLength), 0);
            debugger_.Send(answer);
        });
        int result = LinkOpen(message_);
        peer.join();
        return result;
    }

    // The debugger's sync datagram is sent before LinkSync runs and waits in the client's socket;
    // afterwards the sync request (0x02) and its confirmation (0x22) are drained so later Receives
    // see only request traffic.
    void OpenAndSync(int answerLength = 1024) {
        ASSERT_EQ(Open(answerLength), 1);
        debugger_.Send(ControlPacket(0x12, kDebuggerSequence));
        ASSERT_EQ(LinkSync(), 1);
        ASSERT_EQ(debugger_.Receive()[0], 0x02);
        ASSERT_EQ(debugger_.Receive()[0], 0x22);
    }

    // Sends a request and returns the datagrams the debugger received for it.
    std::vector<Bytes> SendRequest(const Bytes& payload) {
        // Fragments are read until one with continuation byte 0 or until the debugger's wait runs
        // out.
        EXPECT_EQ(LinkSendRequest(payload.data(), static_cast<int>(payload.size())),
                  static_cast<int>(payload.size()));
        std::vector<Bytes> fragments;
        for (;;) {
            Bytes fragment = debugger_.Receive();
            if (fragment.empty())
                break;
            fragments.push_back(fragment);
            if (fragment[1] == 0)
                break;
        }
        return fragments;
    }

    std::string ReceiveReply(int* result) {
        // kMaxReplyPayload is the most a reply can carry; std::max turns a -1 result into an empty
        // string.
        std::vector<uint8_t> buffer(kMaxReplyPayload);
        *result = LinkReceiveReply(buffer.data(), buffer.size());
        return std::string(buffer.begin(), buffer.begin() + std::max(*result, 0));
    }

    // Before the first socket, the scripted debugger's included.
    test::StartedSocketLayer socketLayer_;
    // The record SetUp makes current; TearDown stops it being current before it is destroyed.
    LinkState link_;
    ScriptedDebugger debugger_;
    // Sized as LinkOpen requires for its failure text.
    char message_[kLinkMessageCapacity] = {};
};

struct ConfigureCase {
    const char* key;
    const char* value;
    int result;
};

// An empty number reads as 0, while a sign, a trailing space, a value over 65535 for a port or a
// lower-case key is refused.
TEST(LinkConfigureTest, TakesPlainDecimalsAndKnownKeysOnly) {
    const ConfigureCase cases[] = {
        {"PORT=", "20001", 0},  {"PORT=", "2a", -1},    {"PORT=", "", 0},
        {"PORT=", "-1", -1},    {"PORT=", "65536", -1}, {"HOSTPORT=", "7", 0},
        {"PACKLEN=", "512", 0}, {"TIMEOUT=", "1 ", -1}, {"NODE=", "debugger-pc", 0},
        {"SPEED=", "1", -1},    {"port=", "1", -1},
    };
    // A record of its own, made current only for the loop, so the fixture is not needed.
    LinkState link;
    SetCurrentLink(&link);
    for (const auto& c : cases) {
        EXPECT_EQ(LinkConfigure(c.key, c.value), c.result) << c.key << c.value;
    }
    EXPECT_EQ(link.peerPort, 0) << "an empty PORT= number reads as 0";
    EXPECT_EQ(link.localPort, 7);
    EXPECT_EQ(link.configuredPacketLength, 512);
    EXPECT_STREQ(link.nodeName, "debugger-pc");
    SetCurrentLink(nullptr);
}

// With the default PACKLEN of 1024 the connect request is 1024 bytes: 03 01 01 00, the debugger's
// port, the client's own port, the magic, then zeros. The 512-byte answer sets packetLength to
// 512.
TEST_F(LinkTest, ConnectRequestFillsThePacketLengthAndTakesTheAnswersLength) {
    Bytes request;
    ASSERT_EQ(Open(512, 0x13, &request), 1) << message_;
    ASSERT_EQ(request.size(), 1024u);
    EXPECT_EQ((Bytes{request.begin(), request.begin() + 4}), (Bytes{0x03, 0x01, 0x01, 0x00}));
    EXPECT_EQ(LoadLe16(&request[4]), debugger_.port());
    EXPECT_EQ(LoadLe16(&request[6]), debugger_.client().port);
    EXPECT_EQ(Bytes(request.begin() + 8, request.begin() + 16), Magic());
    EXPECT_TRUE(std::all_of(request.begin() + 16, request.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(link_.packetLength, 512);
    EXPECT_EQ(link_.expectedReceiveSequence, kDebuggerSequence);
    EXPECT_EQ(LinkOpen(message_), 0) << "an open link is left alone";
}

TEST_F(LinkTest, RefusalsEndTheOpenWithTheirText) {
    // Both answer types end the open with the same text and a closed socket; the second pass opens
    // again in the same fixture.
    for (uint8_t refusal : {0x53, 0x23}) {
        EXPECT_EQ(Open(16, refusal), -1);
        EXPECT_STREQ(message_, "VANTREL access refused");
        EXPECT_FALSE(link_.socket.IsOpen());
    }
}

TEST_F(LinkTest, UnknownNodeNameIsReported) {
    // Names under .invalid never resolve; rfind with position 0 checks only that the text starts
    // this way.
    ASSERT_EQ(LinkConfigure("NODE=", "no-such-debugger.invalid"), 0);
    EXPECT_EQ(LinkOpen(message_), -1);
    EXPECT_EQ(std::string(message_).rfind("node name (no-such-debugger.invalid) unknown", 0), 0u)
        << message_;
}

struct FragmentCase {
    int answerLength;
    int payloadLength;
    std::vector<size_t> fragmentPayloads;
};

class FragmentTest : public LinkTest, public ::testing::WithParamInterface<FragmentCase> {};

// Each fragment carries at most packetLength - 4 payload bytes, so a 512-byte length gives 508 per
// fragment; sequences count up from transmitSequence as it was before the send.
TEST_P(FragmentTest, RequestIsCutToThePacketLengthWithConsecutiveSequences) {
    const FragmentCase& c = GetParam();
    OpenAndSync(c.answerLength);
    // A changing byte pattern makes a dropped or reordered fragment show in the joined comparison.
    Bytes payload(static_cast<size_t>(c.payloadLength));
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    uint16_t first = link_.transmitSequence;
    std::vector<Bytes> fragments = SendRequest(payload);
    ASSERT_EQ(fragments.size(), c.fragmentPayloads.size());
    Bytes joined;
    for (size_t i = 0; i < fragments.size(); ++i) {
        EXPECT_EQ(fragments[i].size(), 4 + c.fragmentPayloads[i]);
        EXPECT_EQ(fragments[i][0], 0x11);
        EXPECT_EQ(fragments[i][1], i + 1 < fragments.size() ? 1 : 0);
        EXPECT_EQ(LoadLe16(&fragments[i][2]), SequenceAdd(first, static_cast<int>(i)));
        joined.insert(joined.end(), fragments[i].begin() + 4, fragments[i].end());
    }
    EXPECT_EQ(joined, payload);
}

// For example 1200 bytes at 512 split as 508 + 508 + 184, 2041 at 1024 as 1020 + 1020 + 1, and an
// empty payload still goes out as one header-only fragment.
INSTANTIATE_TEST_SUITE_P(AfterConnectAnswer, FragmentTest,
                         ::testing::Values(FragmentCase{512, 0, {0}}, FragmentCase{512, 508, {508}},
                                           FragmentCase{512, 509, {508, 1}},
                                           FragmentCase{512, 1200, {508, 508, 184}},
                                           FragmentCase{1024, 1020, {1020}},
                                           FragmentCase{1024, 2041, {1020, 1020, 1}}));

// 1500 bytes at 1024 become 1020 + 480, so the two fragments carry 0xFFFF and then 0x0000.
TEST_F(LinkTest, TransmitSequenceWrapsFrom65535To0) {
    OpenAndSync();
    link_.transmitSequence = 0xFFFF;
    std::vector<Bytes> fragments = SendRequest(Bytes(1500, 1));
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(LoadLe16(&fragments[0][2]), 0xFFFF);
    EXPECT_EQ(LoadLe16(&fragments[1][2]), 0x0000);
}

// The session configures the link again on every connect, also while it is still connected
// and no handshake asks the debugger: the length it agreed stays until the next real open.
TEST_F(LinkTest, PacketLengthConfiguredOnAnOpenLinkWaitsForTheNextOpen) {
    // The 512 agreed here stays: 1200 bytes still go out as three fragments no larger than 512
    // whether PACKLEN is later set to 1024 or to 4.
    OpenAndSync(512);
    for (const char* configured : {"1024", "4"}) {
        ASSERT_EQ(LinkConfigure("PACKLEN=", configured), 0);
        ASSERT_EQ(LinkOpen(message_), 0);
        Bytes payload(1200, 0x42);
        std::vector<Bytes> fragments = SendRequest(payload);
        Bytes joined;
        for (const Bytes& fragment : fragments) {
            EXPECT_LE(fragment.size(), 512u) << configured;
            joined.insert(joined.end(), fragment.begin() + 4, fragment.end());
        }
        EXPECT_EQ(fragments.size(), 3u) << configured;
        EXPECT_EQ(joined, payload) << configured;
    }

    // The next real open offers the configured length, bounded to what holds a header.
    auto close = [&] {
        // The five goodbye datagrams (0x04) are drained so the next Open's peer thread reads the
        // connect request rather than a goodbye.
        LinkClose();
        for (int goodbye = 0; goodbye < 5; ++goodbye)
            ASSERT_EQ(debugger_.Receive().at(0), 0x04);
    };
    close();
    Bytes request;
    // PACKLEN=4 cannot hold the 16-byte control packet, so the offered request is 16 bytes.
    ASSERT_EQ(Open(16, 0x13, &request), 1) << message_;
    EXPECT_EQ(request.size(), 16u);
    ASSERT_EQ(LinkConfigure("PACKLEN=", "1024"), 0);
    close();
    ASSERT_EQ(Open(1024, 0x13, &request), 1) << message_;
    EXPECT_EQ(request.size(), 1024u);
}

// transmitSequence 77 shows up in the sync request and its confirmation. The 15-byte datagram is
// skipped, 0x05 makes the client send the same sync request again, and the 0x12 answer sets the
// receive sequence. lastReplyFirstSequence lands 100 below it: 0x0030 - 100 wraps to 0xFFCC.
TEST_F(LinkTest, SyncSkipsOtherDatagramsRepeatsOnRequestAndConfirms) {
    ASSERT_EQ(Open(), 1);
    link_.transmitSequence = 77;
    debugger_.Send(Bytes(15, 0x12));         // not 16 bytes: skipped
    debugger_.Send(ControlPacket(0x05, 0));  // asks for the sync request again
    debugger_.Send(ControlPacket(0x12, 0x0030));
    ASSERT_EQ(LinkSync(), 1);
    Bytes first = debugger_.Receive();
    Bytes again = debugger_.Receive();
    Bytes confirmation = debugger_.Receive();
    EXPECT_EQ(first, ControlPacket(0x02, 77));
    EXPECT_EQ(again, first);
    EXPECT_EQ(confirmation, ControlPacket(0x22, 77));
    EXPECT_EQ(link_.expectedReceiveSequence, 0x0030);
    EXPECT_EQ(link_.lastReplyFirstSequence, SequenceAdd(0x0030, -100));
}

// Consecutive sequences join to 6 + 7 + 4 = 17 bytes; only the first fragment, with continuation
// 2, draws an acknowledgement (0x07 with sequence 0), and lastReplyFirstSequence records where the
// reply began.
TEST_F(LinkTest, FragmentsAreJoinedAndAcknowledgedWhenAsked) {
    OpenAndSync();
    debugger_.Send(Fragment(2, kDebuggerSequence, "first-"));
    debugger_.Send(Fragment(1, kDebuggerSequence + 1, "second-"));
    debugger_.Send(Fragment(0, kDebuggerSequence + 2, "last"));
    int result;
    EXPECT_EQ(ReceiveReply(&result), "first-second-last");
    EXPECT_EQ(result, 17);
    EXPECT_EQ(debugger_.Receive(), ControlPacket(0x07, 0));
    EXPECT_TRUE(debugger_.Quiet()) << "one acknowledgement per fragment that asks for it";
    EXPECT_EQ(link_.lastReplyFirstSequence, kDebuggerSequence);
}

// The fragment three numbers behind the expected sequence is ignored and the same wait then takes
// the fresh one.
TEST_F(LinkTest, StaleFragmentIsDroppedWithoutEndingTheWait) {
    OpenAndSync();
    debugger_.Send(Fragment(0, kDebuggerSequence - 3, "stale"));
    debugger_.Send(Fragment(0, kDebuggerSequence, "fresh"));
    int result;
    EXPECT_EQ(ReceiveReply(&result), "fresh");
}

// The one-byte '+' datagram and the notification arrive mid-reply; neither drops "head-", and the
// notification stays queued for a later poll.
TEST_F(LinkTest, KeepAliveAndNotificationBetweenFragmentsKeepWhatWasCollected) {
    OpenAndSync();
    Bytes notification = ControlPacket(0x06, 0);
    notification[1] = 1;
    debugger_.Send(Fragment(1, kDebuggerSequence, "head-"));
    debugger_.Send({'+'});
    debugger_.Send(notification);
    debugger_.Send(Fragment(0, kDebuggerSequence + 1, "tail"));
    int result;
    EXPECT_EQ(ReceiveReply(&result), "head-tail");
    EXPECT_TRUE(LinkNotificationQueued());
}

// The first request of 1100 bytes goes out as 1020 + 80. When the debugger repeats the fragment at
// the previous reply's first sequence, the client resends the 10-byte request's only fragment
// unchanged. transmitSequence stays one past that fragment, so the resend used no new number.
TEST_F(LinkTest, RepeatedPreviousReplyMakesTheClientSendItsLastRequestAgain) {
    OpenAndSync();
    Bytes request(1100, 0x5A);
    std::vector<Bytes> original = SendRequest(request);
    debugger_.Send(Fragment(0, kDebuggerSequence, "one"));
    int result;
    ASSERT_EQ(ReceiveReply(&result), "one");

    Bytes second(10, 0x33);
    std::vector<Bytes> sent = SendRequest(second);
    // The debugger lost the request and repeats its previous reply.
    debugger_.Send(Fragment(0, kDebuggerSequence, "one"));
    debugger_.Send(Fragment(0, kDebuggerSequence + 1, "two"));
    EXPECT_EQ(ReceiveReply(&result), "two");
    Bytes again = debugger_.Receive();
    EXPECT_EQ(again, sent[0]) << "same bytes, same sequence number";
    EXPECT_EQ(link_.transmitSequence, SequenceAdd(LoadLe16(&sent[0][2]), 1));
}

// The kind-4 notification was read and queued while the reply was awaited; the kind-5 one arrived
// after the reply and was never read. A poll serves the queue first, and length reports the
// 16-byte datagram.
TEST_F(LinkTest, NotificationQueuedDuringAWaitComesBeforeThoseStillOnTheSocket) {
    OpenAndSync();
    Bytes early = ControlPacket(0x06, 0);
    early[1] = 4;
    Bytes late = ControlPacket(0x06, 0);
    late[1] = 5;
    debugger_.Send(early);
    debugger_.Send(Fragment(0, kDebuggerSequence, "reply"));
    debugger_.Send(late);
    int result;
    ASSERT_EQ(ReceiveReply(&result), "reply");
    NotificationPacket packet;
    int length = 0;
    EXPECT_EQ(LinkPollNotification(packet, &length), 4);
    EXPECT_EQ(length, 16);
    // The late one is still on the socket; a poll reads it without blocking.
    EXPECT_EQ(LinkPollNotification(packet, &length), 5);
    EXPECT_EQ(LinkPollNotification(packet, &length), -1);
}

// The poll reads the "late" fragment off the socket on its way to the notification and keeps it;
// the next reply wait returns it, and "next" at the following sequence is then taken.
TEST_F(LinkTest, ReplyFragmentReadWhilePollingIsKeptForTheNextReplyWait) {
    OpenAndSync();
    Bytes notification = ControlPacket(0x06, 0);
    notification[1] = 2;
    // A late answer the debugger sent on its own, then a notification behind it.
    debugger_.Send(Fragment(0, kDebuggerSequence, "late"));
    debugger_.Send(notification);
    NotificationPacket packet;
    EXPECT_EQ(LinkPollNotification(packet), 2);
    debugger_.Send(Fragment(0, kDebuggerSequence + 1, "next"));
    int result;
    EXPECT_EQ(ReceiveReply(&result), "late");
    EXPECT_EQ(ReceiveReply(&result), "next") << "the numbering stayed in step";
}

TEST_F(LinkTest, ReplyLongerThanTheLimitFails) {
    OpenAndSync();
    std::string chunk(1000, 'x');
    // 16640 / 1000 + 1 gives 17 fragments, 17000 bytes in all, 360 over the limit; each datagram
    // is 1004 bytes, within the agreed 1024.
    int fragments = kMaxReplyPayload / 1000 + 1;
    for (int i = 0; i < fragments; ++i) {
        debugger_.Send(
            Fragment(i + 1 < fragments ? 1 : 0, SequenceAdd(kDebuggerSequence, i), chunk));
    }
    int result;
    ReceiveReply(&result);
    EXPECT_EQ(result, -1);
}

TEST_F(LinkTest, ShortDatagramsAndForeignTypesEndTheWait) {
    OpenAndSync();
    int result;
    // A bare fragment header at the expected sequence with no payload ends the wait with -1, and
    // so does the 0x12 packet that LinkSync would take.
    debugger_.Send({0x01, 0x00, 0x34, 0x12});
    ReceiveReply(&result);
    EXPECT_EQ(result, -1);
    debugger_.Send(ControlPacket(0x12, 0));
    ReceiveReply(&result);
    EXPECT_EQ(result, -1);
}

TEST_F(LinkTest, DatagramsFromAnotherSenderAreDroppedUnread) {
    OpenAndSync();
    // A second socket on another port stands in for a foreign sender to the client's address.
    UdpSocket intruder;
    ASSERT_EQ(intruder.Open(), SocketError::None);
    Bytes forged = Fragment(0, kDebuggerSequence, "forged");
    intruder.SendTo(forged.data(), forged.size(), debugger_.client());
    Bytes forgedNotification = ControlPacket(0x06, 0);
    intruder.SendTo(forgedNotification.data(), forgedNotification.size(), debugger_.client());
    // Let the forged datagrams arrive first.
    NotificationPacket packet;
    // The poll finds no notification, so the forged one was not queued; the genuine fragment then
    // arrives at the same sequence and is accepted, so the forged fragment did not move the
    // numbering.
    EXPECT_EQ(LinkPollNotification(packet), -1);
    debugger_.Send(Fragment(0, kDebuggerSequence, "genuine"));
    int result;
    EXPECT_EQ(ReceiveReply(&result), "genuine");
    EXPECT_FALSE(LinkNotificationQueued());
}

TEST_F(LinkTest, ReplyTimeoutEndsTheWait) {
    // Set before the open; the 3-second bound leaves room above one second yet stays below the
    // fixture's two-second setting plus slack.
    ASSERT_EQ(LinkConfigure("TIMEOUT=", "1"), 0);
    OpenAndSync();
    auto start = std::chrono::steady_clock::now();
    int result;
    ReceiveReply(&result);
    EXPECT_EQ(result, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// Close sends five identical goodbyes with sequence 0 and nothing after them, marks the link
// disconnected and gives up the socket handle.
TEST_F(LinkTest, CloseSaysGoodbyeFiveTimes) {
    OpenAndSync();
    LinkClose();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(debugger_.Receive(), ControlPacket(0x04, 0));
    EXPECT_TRUE(debugger_.Quiet());
    EXPECT_EQ(link_.connected, 0);
    EXPECT_EQ(LinkSocketHandle(), kNoSocket);
}

}  // namespace
}  // namespace rhvtl
