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

    bool Step() { return relay.RelayStep(); }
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
    port.pendingQueries = 0;
    EXPECT_FALSE(Step());
    EXPECT_EQ(target.receives, 1u);
    EXPECT_EQ(port.pendingQueries, 1);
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

    // Header and payload cut anywhere, with empty polls between the pieces.
    port.received.clear();
    target.Write("2");
    target.Nothing();
    target.Write("5\0\0\0\0"s + payload.substr(0, 10));
    target.Nothing();
    target.Nothing();
    target.Write(payload.substr(10));
    EXPECT_FALSE(Step());
    EXPECT_EQ(Received(), Header(25) + payload);
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{10ms, 10ms, 10ms}));
    EXPECT_TRUE(BuffersClear());
}

TEST_F(AnimationRelayTest, OneMessagePerDirectionPerPass) {
    Connect();
    target.Write(Header(1) + "a");
    target.Write(Header(1) + "b");
    port.Write(Header(1) + "x" + Header(1) + "y");
    EXPECT_FALSE(Step());
    EXPECT_EQ(Received(), Header(1) + "a");
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(1), "x"}));
    EXPECT_FALSE(Step());
    EXPECT_EQ(Received(), Header(1) + "a" + Header(1) + "b");
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(1), "x", Header(1), "y"}));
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
    port.Write("1");
    port.Nothing();
    port.Write("1\0\0\0\0hello"s);
    port.Nothing();
    port.Write(" world");
    EXPECT_FALSE(Step());
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(11), "hello world"}));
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
        {Header(999999), std::string(70, 'z'),
         "header number 999999 does not fit the relay buffer of 64 bytes."},
        {Header(0), "", "header number 0 is neither a payload length nor a control value."},
        {Header(-11), "", "header number -11 is neither a payload length nor a control value."},
        {"garbag"s, "", "header number 0 is neither a payload length nor a control value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const size_t linesBefore = report.lines().size();
        target.Write(c.header + c.payload);
        if (c.header == Header(999999))
            target.Fail();  // an announced payload that never comes whole is given up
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
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Step());
    EXPECT_EQ(Sent(), (std::vector<std::string>{Header(2), "ok"}));
}

TEST_F(AnimationRelayTest, MessageCutOffIsAbandonedWithOneLineAndTheNextOneComesThrough) {
    Connect();
    // The debugger stops answering in the middle of a payload.
    target.Write(Header(10) + "abc");
    target.Fail();
    target.Write(Header(2) + "ok");
    EXPECT_FALSE(Step());
    EXPECT_EQ(report.lines(), std::vector<std::string>{
                                  "Animation message from the target abandoned: the FDX receive "
                                  "failed after 3 of 10 bytes."});
    EXPECT_TRUE(Received().empty()) << "never forwarded short";
    EXPECT_TRUE(BuffersClear());
    EXPECT_FALSE(Step());
    EXPECT_EQ(Received(), Header(2) + "ok");

    // A target that stops writing: the wait ends after a bounded number of polls.
    target.Write("-1");
    EXPECT_FALSE(Step());
    EXPECT_EQ(sleeps.size(), static_cast<size_t>(AnimationRelay::kStallPolls));
    EXPECT_EQ(report.lines().back(),
              "Animation message from the target abandoned: the target sent 2 of 6 bytes.");
    EXPECT_TRUE(BuffersClear());

    // Rhapsody closes its socket in the middle of a message: abandoned and disconnected.
    port.Write(Header(10) + "abc");
    port.closedByRhapsody = true;
    EXPECT_FALSE(Step());
    EXPECT_EQ(report.lines().back(),
              "Animation message from Rhapsody abandoned: Rhapsody closed the animation "
              "connection.");
    EXPECT_FALSE(animationConnected);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(BuffersClear());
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
    ASSERT_FALSE(relay.RelayStep());
    TcpSocket rhapsody;
    ASSERT_EQ(listener.Accept(&rhapsody, 5s), SocketError::None);
    EXPECT_EQ(relay.PendingModelBytes(), 0);

    target.Write(Header(5) + "hello");
    EXPECT_FALSE(relay.RelayStep());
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
    EXPECT_FALSE(relay.RelayStep());
    EXPECT_FALSE(relay.RelayStep());
    // After the "-11": the control header alone, then the message.
    ASSERT_EQ(target.sent.size(), 4u);
    EXPECT_EQ(std::string(target.sent[1].begin(), target.sent[1].end()), Header(-2));
    EXPECT_EQ(std::string(target.sent[3].begin(), target.sent[3].end()), "abc");

    rhapsody.Close();
    EXPECT_FALSE(relay.DisconnectAnimationPort());
    EXPECT_FALSE(connected);
    EXPECT_TRUE(report.lines().empty());
}

}  // namespace
}  // namespace rhvtl
