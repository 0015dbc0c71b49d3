/*
 * Tests HeaderNumber against hand-made headers and drives an AnimationPort through a loopback
 * socket playing the relay. It covers messages sent in parts, control headers, plain and piecewise
 * sends, and a second connection after the first peer closes.
 */
#include "tools/rhapsody-sim/animation_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/eventually.h"

namespace rhapsody_sim {
namespace {

using namespace std::chrono_literals;
using rhvtl::SocketError;

// Reads exactly length bytes from the port, as the relay's target side would.
std::string ReadBytes(rhvtl::TcpSocket& socket, size_t length) {
    std::string bytes;
    rhvtl::test::Eventually(
        [&] {
            char buffer[64];
            auto result =
                socket.Receive(buffer, std::min(sizeof(buffer), length - bytes.size()), 100ms);
            if (result.length > 0)
                bytes.append(buffer, static_cast<size_t>(result.length));
            // Ending on Closed lets a peer that leaves early yield a short string instead of
            // waiting out the ten seconds.
            return bytes.size() >= length || result.error == SocketError::Closed;
        },
        10s, 0ms);
    return bytes;
}

template <typename Condition>
bool WaitFor(Condition condition) {
    return rhvtl::test::Eventually(condition, 10s);
}

TEST(AnimationPortTest, HeaderNumbersStopAtTheFirstOtherByte) {
    const std::pair<const char*, int32_t> cases[] = {
        {"25\0\0\0\0", 25}, {"-10\0\0\0", -10}, {"-2\0\0\0\0", -2},
        {"999999", 999999}, {"12x4\0\0", 12},   {"\0\0\0\0\0\0", 0},
    };
    for (const auto& [header, number] : cases) {
        EXPECT_EQ(HeaderNumber(header), number) << header;
    }
}

TEST(AnimationPortTest, RecordsWhatThePeerSendsAndSendsWhatItIsAskedTo) {
    AnimationPort port;
    ASSERT_TRUE(port.Start(0));
    // No peer has connected yet, so Send finds peer_ closed.
    EXPECT_FALSE(port.SendPayload("nobody listens"));

    rhvtl::TcpSocket relay;
    ASSERT_EQ(relay.Connect({rhvtl::kLoopbackAddress, port.port()}, 5s), SocketError::None);
    ASSERT_TRUE(WaitFor([&] { return port.connected(); }));

    // A payload may arrive in pieces; the header says how much belongs to the message.
    const std::string message = std::string("25\0\0\0\0", 6) + "0123456789012345678901234";
    // Ten bytes are the six-byte header and four payload bytes; the pause lets Serve see a partial
    // payload that ReadExactly must complete.
    ASSERT_EQ(relay.SendAll(message.data(), 10), 10);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(relay.SendAll(message.data() + 10, message.size() - 10),
              static_cast<int>(message.size() - 10));
    const std::string control("-12\0\0\0", 6);
    ASSERT_EQ(relay.SendAll(control.data(), control.size()), 6);
    ASSERT_TRUE(WaitFor([&] { return port.Received().size() == 2; }));
    EXPECT_EQ(port.Received(), (std::vector<std::string>{"25 0123456789012345678901234", "-12 "}));

    ASSERT_TRUE(port.SendPayload("hello"));
    ASSERT_TRUE(port.SendHeader(-2));
    // 17 bytes: the header for 5 and "hello" make 11, and the bare header -2 adds 6.
    EXPECT_EQ(ReadBytes(relay, 17), std::string("5\0\0\0\0\0hello-2\0\0\0\0", 17));
    // In pieces: the first one is half a header, and the whole message follows.
    std::thread pieces([&] { EXPECT_TRUE(port.SendPayloadInPieces("four", 300ms)); });
    // SendPayloadInPieces runs on its own thread because it blocks through two 300 ms pauses while
    // this thread reads.
    EXPECT_EQ(ReadBytes(relay, 3), std::string("4\0\0", 3));
    char early[8];
    // The second piece comes 300 ms after the first, so nothing more arrives within 50 ms.
    EXPECT_EQ(relay.Receive(early, sizeof(early), 50ms).error, SocketError::TimedOut);
    // The seven bytes span the second and third pieces: the header's last three zero bytes, "fo"
    // and "ur".
    EXPECT_EQ(ReadBytes(relay, 7), std::string("\0\0\0four", 7));
    pieces.join();

    // The port takes the next application once the first has gone.
    relay.Close();
    // Serve sees the closed socket, closes peer_ and returns to accepting.
    ASSERT_TRUE(WaitFor([&] { return !port.connected(); }));
    rhvtl::TcpSocket again;
    ASSERT_EQ(again.Connect({rhvtl::kLoopbackAddress, port.port()}, 5s), SocketError::None);
    EXPECT_TRUE(WaitFor([&] { return port.connected(); }));
    port.Stop();
    EXPECT_FALSE(port.connected());
}

}  // namespace
}  // namespace rhapsody_sim
