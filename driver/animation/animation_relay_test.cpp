#include "driver/animation/animation_relay.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/animation/animation_message.h"
#include "driver/animation/animation_peers.h"
#include "driver/animation/fake_animation_peers.h"
#include "driver/platform/sockets.h"
#include "driver/report/report.h"
#include "tests/support/eventually.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::Bytes;
using test::Header;
using test::ToBytes;

constexpr uint16_t kAnimationPort = 6423;

class AnimationRelayTest : public ::testing::Test {
protected:
    explicit AnimationRelayTest(uint32_t bufferLength = 64) : buffers(bufferLength) {}

    // True when the relay cannot go on.
    bool Step() { return relay.RelayStep() == RelayOutcome::CannotGoOn; }
    // Connects as a target's "-10" does and forgets what that sent and logged.
    void Connect() {
        target.Write(Header(-10));
        ASSERT_FALSE(Step());
        ASSERT_TRUE(animationConnected);
        target.sent.clear();
        sleeps.clear();
    }
    std::string Received() const { return std::string(port.received.begin(), port.received.end()); }
    std::vector<std::string> Sent() const {
        std::vector<std::string> sent;
        for (const Bytes& bytes : target.sent)
            sent.emplace_back(bytes.begin(), bytes.end());
        return sent;
    }
    bool BuffersClear() const {
        for (uint8_t byte : buffers.targetToModel)
            if (byte != 0)
                return false;
        for (uint8_t byte : buffers.modelToTarget)
            if (byte != 0)
                return false;
        return true;
    }

    RecordingReport report;
    ScopedDriverReport scope{report};
    test::FakeTarget target;
    test::FakePort port;
    RelayBuffers buffers;
    std::atomic<bool> animationConnected{false};
    std::vector<std::chrono::milliseconds> sleeps;
    AnimationRelay relay{{target, port, buffers, animationConnected, kAnimationPort,
                          [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); }}};
};

TEST(AnimationHeader, NumberIsReadInBaseTenUpToTheFirstOtherByte) {
    const struct {
        std::string header;
        int32_t number;
    } cases[] = {{"25\0\0\0\0"s, 25}, {"-10\0\0\0"s, -10},  {"999999"s, 999999},
                 {"12ab\0\0"s, 12},   {"\0\0\0\0\0\0"s, 0}, {"-\0\0\0\0\0"s, 0},
                 {"+7\0\0\0\0"s, 7},  {" 5\0\0\0\0"s, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AnimationHeaderNumber(reinterpret_cast<const uint8_t*>(c.header.data())),
                  c.number)
            << c.header;
    }
    uint8_t header[6];
    WriteAnimationHeader(-11, header);
    EXPECT_EQ(std::string(header, header + 6), "-11\0\0\0"s);
}

TEST_F(AnimationRelayTest, APassWithNothingOnEitherSideAsksEachSideOnceAndWaitsForNothing) {
    Connect();
    target.receives = 0;
    port.receives = 0;
    EXPECT_EQ(relay.RelayStep(), RelayOutcome::Idle);
    EXPECT_EQ(target.receives, 1u);
    EXPECT_EQ(port.receives, 1);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(report.lines().empty());
}

TEST_F(AnimationRelayTest, ConnectRequestIsAnsweredOnceRhapsodyIsConnected) {
    target.Write(Header(-10));
    EXPECT_FALSE(Step());
    EXPECT_TRUE(animationConnected);
    EXPECT_EQ(port.connectedPort, kAnimationPort);
    EXPECT_EQ(Sent(), std::vector<std::string>{"-11\0\0\0"s});
    EXPECT_TRUE(BuffersClear());
    EXPECT_TRUE(report.lines().empty());
}

TEST_F(AnimationRelayTest, RhapsodyNotListeningIsTriedThreeTimesThenReportedToTheLoop) {
    port.connectCode = 111;
    target.Write(Header(-10));
    EXPECT_TRUE(Step());
    EXPECT_EQ(port.connectAttempts, 3);
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{300ms, 300ms, 300ms}));
    EXPECT_EQ(report.lines(),
              std::vector<std::string>{"Error connecting to Rhapsody animation port 6423 (error "
                                       "code: 111). Restarting Rhapsody is needed."});
    EXPECT_FALSE(animationConnected);
    EXPECT_TRUE(target.sent.empty()) << "no -11 without Rhapsody";
    EXPECT_EQ(port.starts, port.stops) << "the socket layer is released again";
}

TEST_F(AnimationRelayTest, SocketThatCannotBeCreatedIsLoggedWithItsCode) {
    port.createCode = 0x2747;
    target.Write(Header(-10));
    EXPECT_TRUE(Step());
    EXPECT_EQ(report.lines(),
              std::vector<std::string>{"Error creating Rhapsody animation socket (error code: "
                                       "0x00002747)."});
    EXPECT_EQ(port.starts, port.stops);
}

TEST_F(AnimationRelayTest, SecondConnectRequestReplacesTheConnectionWithoutLeakingIt) {
    Connect();
    target.Write(Header(-10));
    EXPECT_FALSE(Step());
    EXPECT_EQ(port.connections, 2);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(port.starts - port.stops, 1);
    EXPECT_TRUE(animationConnected);
}

TEST_F(AnimationRelayTest, TargetMessageGoesToRhapsodyWholeHoweverItsPiecesArrive) {
    Connect();
    const std::string payload = "0123456789012345678901234";  // 25 bytes
    // Header and payload in one packet; the client keeps what the header read left.
    target.Write(Header(25) + payload);
    EXPECT_FALSE(Step());
    EXPECT_EQ(Received(), Header(25) + payload);
    EXPECT_TRUE(sleeps.empty());

    // Header and payload cut anywhere, with empty and failed receives between the pieces:
    // each pass takes what is there and the message goes on in the next one.
    port.received.clear();
    const std::vector<std::string> pieces = {"2", "5\0\0\0\0"s + payload.substr(0, 10),
                                             payload.substr(10)};
    for (const std::string& piece : pieces) {
        EXPECT_TRUE(Received().empty());
        target.Write(piece);
        target.Fail();
        EXPECT_FALSE(Step());
        EXPECT_FALSE(Step());
    }
    EXPECT_EQ(Received(), Header(25) + payload);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(report.lines().empty());
    EXPECT_TRUE(BuffersClear());
}

// A Break in the debugger can halt the target between a header and its payload for as long
// as the user likes; neither that message nor the next may be lost or misread.
TEST_F(AnimationRelayTest, TargetHaltedInTheMiddleOfAMessageLosesNothing) {
    Connect();
    const std::string payload = "0123456789012345678901234";
    target.Write(Header(25) + payload.substr(0, 10));
    // Three seconds of passes at the default pause of 10 ms, a failed receive among them.
    for (int pass = 0; pass < 300; ++pass) {
        if (pass == 150)
            target.Fail();
        ASSERT_FALSE(Step());
    }
    EXPECT_TRUE(Received().empty()) << "never forwarded short";
    target.Write(payload.substr(10));
    target.Write(Header(2) + "ok");
    EXPECT_FALSE(Step());
    EXPECT_EQ(Received(), Header(25) + payload + Header(2) + "ok");
    EXPECT_TRUE(sleeps.empty()) << "a pass never waits";
    EXPECT_TRUE(report.lines().empty());
    EXPECT_TRUE(BuffersClear());
}

// The channels were closed while a message was on its way: the next channel starts with a
// header, and so do Rhapsody's messages on a new connection.
TEST_F(AnimationRelayTest, MessageInProgressIsForgottenWhenItsStreamEnds) {
    Connect();
    target.Write(Header(10) + "abc");
    target.EndStream();
    target.Write(Header(2) + "ok");
    EXPECT_FALSE(Step());
    EXPECT_FALSE(Step());
    EXPECT_EQ(Received(), Header(2) + "ok");

    port.Write(Header(10) + "abc");
    EXPECT_FALSE(Step());
    EXPECT_FALSE(relay.DisconnectAnimationPort());
    EXPECT_TRUE(BuffersClear());
    Connect();
    port.Write(Header(2) + "ok");
    EXPECT_FALSE(Step());
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(2), "ok"}));
    EXPECT_TRUE(report.lines().empty());
}

// A busy model sends more messages a second than there are passes: a pass relays both ways
// in turn while messages are ready, in order, and does not ask again a side that had none.
TEST_F(AnimationRelayTest, BacklogsDrainInOnePassInOrder) {
    Connect();
    std::string fromTarget;
    std::vector<std::string> fromRhapsody;
    for (int i = 0; i < 50; ++i) {
        const std::string payload = "m" + std::to_string(i);
        target.Write(Header(static_cast<int>(payload.size())) + payload);
        fromTarget += Header(static_cast<int>(payload.size())) + payload;
        // Rhapsody's side in pieces that cut messages anywhere.
        port.Write(Header(static_cast<int>(payload.size())).substr(0, 4));
        port.Write(Header(static_cast<int>(payload.size())).substr(4) + payload);
        fromRhapsody.push_back(Header(static_cast<int>(payload.size())));
        fromRhapsody.push_back(payload);
    }
    EXPECT_EQ(relay.RelayStep(), RelayOutcome::Moved);
    EXPECT_EQ(Received(), fromTarget);
    EXPECT_EQ(Sent(), fromRhapsody);
    EXPECT_EQ(relay.RelayStep(), RelayOutcome::Idle);

    // Only Rhapsody has messages: the target's channel is asked once in the pass.
    target.sent.clear();
    port.Write(Header(1) + "a" + Header(1) + "b" + Header(1) + "c");
    target.receives = 0;
    EXPECT_EQ(relay.RelayStep(), RelayOutcome::Moved);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(1), "a", Header(1), "b", Header(1), "c"}));
    EXPECT_EQ(target.receives, 1u);
    EXPECT_TRUE(BuffersClear());
}

// The pass gives the loop back once its slice is used up, both directions alike, and the
// next passes carry on where it stopped. Here every receive from the target's channel takes
// 1 ms, as a slow debugger's round trip might.
TEST_F(AnimationRelayTest, PassStopsAtTheEndOfItsSliceAndTheRestFollows) {
    const auto start = std::chrono::steady_clock::time_point{};
    AnimationRelay timed{{target, port, buffers, animationConnected, kAnimationPort,
                          [](std::chrono::milliseconds) {}, 5ms,
                          [&] { return start + target.receives * 1ms; }}};
    target.Write(Header(-10));
    ASSERT_EQ(timed.RelayStep(), RelayOutcome::Moved);
    target.sent.clear();
    constexpr int kMessages = 40;
    for (int i = 0; i < kMessages; ++i) {
        target.Write(Header(2) + std::to_string(10 + i));
        port.Write(Header(2) + std::to_string(50 + i));
    }
    // Header and payload: two receives, 2 ms, per message from the target.
    constexpr size_t kLongestPassReceives = 5 + 2;
    size_t passes = 0;
    for (size_t before = target.receives; Received().size() < kMessages * 8u;
         before = target.receives) {
        ASSERT_LT(++passes, size_t{kMessages}) << "more than one message a pass";
        ASSERT_EQ(timed.RelayStep(), RelayOutcome::Moved);
        EXPECT_LE(target.receives - before, kLongestPassReceives);
        if (passes == 1) {
            EXPECT_LT(Received().size(), kMessages * 8u) << "the slice was not kept";
            EXPECT_LT(Sent().size(), kMessages * 2u) << "Rhapsody's side did not keep the slice";
        }
    }
    std::string fromTarget;
    std::vector<std::string> fromRhapsody;
    for (int i = 0; i < kMessages; ++i) {
        fromTarget += Header(2) + std::to_string(10 + i);
        fromRhapsody.push_back(Header(2));
        fromRhapsody.push_back(std::to_string(50 + i));
    }
    EXPECT_EQ(Received(), fromTarget);
    EXPECT_EQ(Sent(), fromRhapsody);
    EXPECT_EQ(timed.RelayStep(), RelayOutcome::Idle);
}

TEST_F(AnimationRelayTest, EndOfAnimationAcknowledgesWithOneZeroByteThenLetsGo) {
    Connect();
    target.Write(Header(-12));
    port.Write(Header(3) + "abc");
    EXPECT_FALSE(Step());
    EXPECT_EQ(Sent(), std::vector<std::string>{"\0"s});
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{500ms});
    EXPECT_EQ(target.ended, 1);
    EXPECT_FALSE(animationConnected);
    EXPECT_FALSE(port.open);
    EXPECT_EQ(port.starts, port.stops);
    EXPECT_TRUE(Received().empty());
}

TEST_F(AnimationRelayTest, RhapsodyMessagesReachTheTargetAssembledAndTheControlHeaderAlone) {
    Connect();
    port.Write(Header(-2));
    EXPECT_FALSE(Step());
    EXPECT_EQ(Sent(), std::vector<std::string>{Header(-2)});
    EXPECT_TRUE(sleeps.empty()) << "no payload is waited for";

    target.sent.clear();
    for (const std::string piece : {"1"s, "1\0\0\0\0hello"s, " world"s}) {
        EXPECT_TRUE(Sent().empty());
        port.Write(piece);
        port.Nothing();
        EXPECT_FALSE(Step());
    }
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(11), "hello world"}));
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(BuffersClear());
}

// Headers the relay buffer of 64 bytes cannot honour, from either side, with the message
// that follows them; the next message must come through intact.
TEST_F(AnimationRelayTest, HeadersThatCannotBeHonouredAreLoggedAndDropped) {
    Connect();
    const struct {
        std::string header;
        std::string payload;
        std::string line;
    } cases[] = {
        {Header(59), std::string(59, 'z'),
         "header number 59 does not fit the relay buffer of 64 bytes."},
        {Header(99999), std::string(99999, 'z'),
         "header number 99999 does not fit the relay buffer of 64 bytes."},
        {Header(0), "", "header number 0 is neither a payload length nor a control value."},
        {Header(-11), "", "header number -11 is neither a payload length nor a control value."},
        {"garbag"s, "", "header number 0 is neither a payload length nor a control value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const size_t linesBefore = report.lines().size();
        target.Write(c.header + c.payload);
        target.Write(Header(2) + "ok");
        port.received.clear();
        EXPECT_FALSE(Step());
        ASSERT_GT(report.lines().size(), linesBefore);
        EXPECT_EQ(report.lines()[linesBefore],
                  "Animation message from the target dropped: " + c.line);
        EXPECT_FALSE(Step());
        EXPECT_EQ(Received(), Header(2) + "ok");
        EXPECT_TRUE(BuffersClear());
    }
    // From Rhapsody the same: the oversized payload is read past, the next message is whole.
    port.Write(Header(100) + std::string(100, 'q') + Header(2) + "ok");
    EXPECT_FALSE(Step());
    EXPECT_EQ(report.lines().back(),
              "Animation message from Rhapsody dropped: header number 100 "
              "does not fit the relay buffer of 64 bytes.");
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(2), "ok"}));
}

// Rhapsody stops animating: it closes the socket between messages or within one, or the
// socket fails under a send. The relay lets the port go, so that the IDE's Break reaches the
// target again, and a new "-10" connects afresh.
TEST_F(AnimationRelayTest, RhapsodyGoingAwayLetsThePortGoAtAnyPoint) {
    const struct {
        const char* what;
        std::string fromRhapsody;
        bool closes;
        bool sendFails;
        std::string line;
    } cases[] = {
        {"closed between messages", "", true, false, "Rhapsody closed the animation connection."},
        {"closed within a message", Header(10) + "abc", true, false,
         "Rhapsody closed the animation connection."},
        {"a send fails", "", false, true,
         "The animation connection to Rhapsody failed: a message could not be sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        const size_t before = report.lines().size();
        auto newLines = [&] {
            const std::vector<std::string> all = report.lines();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before),
                                            all.end());
        };
        port.closedByRhapsody = c.closes;
        port.failSends = c.sendFails;
        if (!c.fromRhapsody.empty())
            port.Write(c.fromRhapsody);
        target.Write(Header(2) + "ok");
        EXPECT_FALSE(Step());
        EXPECT_FALSE(animationConnected);
        EXPECT_FALSE(port.open);
        EXPECT_EQ(port.starts, port.stops);
        EXPECT_EQ(newLines(), std::vector<std::string>{c.line});
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(BuffersClear());

        // The target's messages go nowhere until it asks again, without a line each.
        target.Write(Header(2) + "no");
        EXPECT_FALSE(Step());
        EXPECT_EQ(newLines().size(), 1u);
        port.closedByRhapsody = false;
        port.failSends = false;
        port.received.clear();
    }
}

class TinyRelayBuffer : public AnimationRelayTest {
protected:
    TinyRelayBuffer() : AnimationRelayTest(0) {}
};

TEST_F(TinyRelayBuffer, BufferSettingTooSmallForAnyPayloadDropsMessagesButStillConnects) {
    EXPECT_EQ(buffers.targetToModel.size(), 6u);
    target.Write(Header(-10));
    EXPECT_FALSE(Step());
    EXPECT_EQ(Sent(), std::vector<std::string>{"-11\0\0\0"s});
    target.Write(Header(1) + "a");
    port.Write(Header(1) + "b");
    EXPECT_FALSE(Step());
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(report.lines().size(), 2u);
}

// The socket side against a real listener on the loopback: what Rhapsody sees arrives as
// sent, and what it sends is read once it is pending.
TEST(SocketAnimationPort, CarriesMessagesBothWaysOverLoopback) {
    SocketLayer socketLayer;
    ASSERT_EQ(socketLayer.Start(), SocketError::None);
    TcpSocket listener;
    ASSERT_EQ(listener.Listen(kLoopbackAddress, 0), SocketError::None);
    uint16_t portNumber = 0;
    listener.LocalPort(&portNumber);

    RecordingReport report;
    ScopedDriverReport scope(report);
    test::FakeTarget target;
    SocketAnimationPort port;
    RelayBuffers buffers(64);
    std::atomic<bool> connected{false};
    AnimationRelay relay(
        {target, port, buffers, connected, portNumber,
         [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }});
    target.Write(Header(-10));
    ASSERT_EQ(relay.RelayStep(), RelayOutcome::Moved);
    TcpSocket rhapsody;
    ASSERT_EQ(listener.Accept(&rhapsody, 5s), SocketError::None);
    EXPECT_EQ(relay.PendingModelBytes(), 0);

    target.Write(Header(5) + "hello");
    EXPECT_EQ(relay.RelayStep(), RelayOutcome::Moved);
    char got[16] = {};
    std::string arrived;
    while (arrived.size() < 11) {
        ReceiveResult r = rhapsody.Receive(got, sizeof(got), 5s);
        ASSERT_GT(r.length, 0);
        arrived.append(got, static_cast<size_t>(r.length));
    }
    EXPECT_EQ(arrived, Header(5) + "hello");

    const std::string back = Header(-2) + Header(3) + "abc";
    ASSERT_EQ(rhapsody.SendAll(back.data(), back.size()), static_cast<int>(back.size()));
    ASSERT_TRUE(test::Eventually(
        [&] { return relay.PendingModelBytes() >= static_cast<int>(back.size()); }, 5s, 2ms));
    EXPECT_EQ(relay.RelayStep(), RelayOutcome::Moved);
    // After the "-11": the control header alone, then the message.
    ASSERT_EQ(target.sent.size(), 4u);
    EXPECT_EQ(std::string(target.sent[1].begin(), target.sent[1].end()), Header(-2));
    EXPECT_EQ(std::string(target.sent[3].begin(), target.sent[3].end()), "abc");

    // Rhapsody closes its end between messages: a read of no bytes, and the port is let go.
    rhapsody.Close();
    EXPECT_TRUE(test::Eventually(
        [&] {
            EXPECT_NE(relay.RelayStep(), RelayOutcome::CannotGoOn);
            return !connected;
        },
        5s, 2ms));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(report.lines(), std::vector<std::string>{"Rhapsody closed the animation connection."});
}

}  // namespace
}  // namespace rhvtl
