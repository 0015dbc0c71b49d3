/*
 * Tests the sockets over loopback. The cases cover a TCP round trip with an accept timeout and
 * close detection, a refused connect, a UDP receive timeout and datagram cutting, buffer sizing,
 * and name resolution. SetUp starts the socket layer, which must succeed before any socket is
 * created. The layer is a fixture member, so it is released only after the sockets declared in the
 * test body have closed.
 */
#include "driver/platform/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace rhvtl {
namespace {

using std::chrono::milliseconds;

class SocketsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketLayer.Start(), SocketError::None); }

    SocketLayer socketLayer;
};

TEST_F(SocketsTest, TcpCarriesBytesBothWaysAndReportsTheClose) {
    TcpSocket listener;
    ASSERT_EQ(listener.Listen(kLoopbackAddress, 0), SocketError::None);
    uint16_t port = 0;
    ASSERT_EQ(listener.LocalPort(&port), SocketError::None);
    TcpSocket accepted;
    // Nothing has connected yet, so a 50 ms wait must end in TimedOut.
    EXPECT_EQ(listener.Accept(&accepted, milliseconds(50)), SocketError::TimedOut);

    TcpSocket client;
    // The port was chosen by the system for port 0. The listen queue holds this connection until
    // the Accept below takes it.
    ASSERT_EQ(client.Connect({kLoopbackAddress, port}, milliseconds(5000)), SocketError::None);
    ASSERT_EQ(listener.Accept(&accepted, milliseconds(5000)), SocketError::None);
    // Eight bytes go out, the last of them a zero byte; the receiver checks the count and the
    // first seven bytes.
    ASSERT_EQ(client.SendAll("-helper\0", 8), 8);
    char buffer[16] = {};
    ReceiveResult got = accepted.Receive(buffer, sizeof(buffer), milliseconds(5000));
    ASSERT_EQ(got.length, 8);
    EXPECT_EQ(std::string(buffer, 7), "-helper");
    ASSERT_EQ(accepted.SendAll("ok", 2), 2);
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer), milliseconds(5000)).length, 2);

    // Nothing more was sent, so a short wait must time out rather than report a close.
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer), milliseconds(50)).error,
              SocketError::TimedOut);
    // Closing the accepted side ends the stream, so the client's next receive must be an orderly
    // close: length 0 with Closed.
    accepted.Close();
    got = client.Receive(buffer, sizeof(buffer), milliseconds(5000));
    EXPECT_EQ(got.length, 0);
    EXPECT_EQ(got.error, SocketError::Closed);
}

// Closing the listener frees the port, so a connect to it must fail, and Connect must close its
// own socket.
TEST_F(SocketsTest, ConnectToAClosedPortFails) {
    TcpSocket listener;
    ASSERT_EQ(listener.Listen(kLoopbackAddress, 0), SocketError::None);
    uint16_t port = 0;
    listener.LocalPort(&port);
    listener.Close();
    TcpSocket client;
    EXPECT_NE(client.Connect({kLoopbackAddress, port}, milliseconds(5000)), SocketError::None);
    EXPECT_FALSE(client.IsOpen());
}

TEST_F(SocketsTest, UdpWaitEndsAfterItsTimeoutAndLongDatagramsArriveCut) {
    UdpSocket a, b;
    ASSERT_EQ(a.Open(), SocketError::None);
    ASSERT_EQ(a.Bind(0, kLoopbackAddress), SocketError::None);
    ASSERT_EQ(b.Open(), SocketError::None);
    ASSERT_EQ(b.Bind(0, kLoopbackAddress), SocketError::None);
    uint16_t portA = 0, portB = 0;
    a.LocalPort(&portA);
    b.LocalPort(&portB);
    char buffer[4];
    auto start = std::chrono::steady_clock::now();
    ReceiveResult got = a.ReceiveFrom(buffer, sizeof(buffer), milliseconds(100));
    EXPECT_EQ(got.length, -1);
    EXPECT_EQ(got.error, SocketError::TimedOut);
    // Checks that the wait really lasted, allowing 10 ms of slack below the 100 ms timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(90));

    ASSERT_EQ(b.SendTo("abcdefgh", 8, {kLoopbackAddress, portA}), 8);
    // An 8-byte datagram sent into a 4-byte buffer must arrive as its first four bytes, with the
    // sender's endpoint.
    got = a.ReceiveFrom(buffer, sizeof(buffer), milliseconds(5000));
    EXPECT_EQ(got.length, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(got.from, (Ipv4Endpoint{kLoopbackAddress, portB}));
    int size = 0;
    ASSERT_EQ(a.SetReceiveBufferSize(16384), SocketError::None);
    ASSERT_EQ(a.ReceiveBufferSize(&size), SocketError::None);
    // Only a lower bound is checked, because the system may enlarge the size that was set.
    EXPECT_GE(size, 16384);
}

// A name under .invalid never resolves, but resolvers differ in the code they return, so three
// codes are accepted. The numeric value is printed when none of them matches.
TEST_F(SocketsTest, UnknownHostIsReportedAsAResolverError) {
    uint32_t address = 0;
    SocketError error = ResolveIpv4Host("no-such-host.invalid", &address);
    EXPECT_TRUE(error == SocketError::HostNotFound || error == SocketError::NoData ||
                error == SocketError::TryAgain)
        << static_cast<int>(error);
    // A dotted numeric string resolves without a lookup and comes back in host order.
    ASSERT_EQ(ResolveIpv4Host("127.0.0.1", &address), SocketError::None);
    EXPECT_EQ(address, kLoopbackAddress);
}

}  // namespace
}  // namespace rhvtl
