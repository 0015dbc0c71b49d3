#include "driver/channels/helper_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "driver/platform/tcp_listen.h"
#include "driver/report/report.h"
#include "tests/support/eventually.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;

struct RecognitionCase {
    const char* text;
    uint32_t number;
};

TEST(HelperMessage, TextsMatchExactlyInCommandNumberOrder) {
    const RecognitionCase cases[] = {
        {"-helper_show_in_vantrel", 1},
        {"-helper_set_breakpoint_in_vantrel", 4},
        {"-helper_clear_all_vantrel_breakpoints", 6},
        {"-helper_enable_breakpoint_in_vantrel", 7},
        {"-helper_disable_breakpoint_in_vantrel", 8},
        {"-helper_disable_all_vantrel_breakpoints", 10},
        {"-tc_helper_build_test_package", 11},
        {"-tc_helper_execute_test_case", 19},
        {"-HELPER_SHOW_IN_VANTREL", 0},
        {"-helper_show_in_vantrel ", 0},
        {"-helper_show", 0},
        {"helper_show_in_vantrel", 0},
        {"", 0},
    };
    for (const RecognitionCase& c : cases)
        EXPECT_EQ(HelperCommandNumber(c.text), c.number) << c.text;
}

TEST(HelperMessage, TextEndsAtTheFirstZeroOrWithTheBytes) {
    using namespace std::string_view_literals;
    EXPECT_EQ(HelperMessageText("-helper_go_in_vantrel\0tail"sv), "-helper_go_in_vantrel");
    EXPECT_EQ(HelperMessageText("-helper_go_in_vantrel"sv), "-helper_go_in_vantrel");
    EXPECT_EQ(HelperMessageText("\0"sv), "");
}

TEST(ServerSocketError, LineCarriesPortInDecimalAndCodeInEightHexDigits) {
    EXPECT_EQ(ServerSocketErrorLine("binding", "HELPERS", 20006, 10048),
              "Error binding HELPERS server socket on port 20006 (error code: 0x00002740).");
    EXPECT_EQ(ServerSocketErrorLine("creating", "IDE", 5, 0xABCDEF12),
              "Error creating IDE server socket on port 5 (error code: 0xABCDEF12).");
}

// A helper server on a port of the system's choosing, with the driver running unless a test
// says otherwise. Its waits for the driver thread's taking are bounded far beyond the tests'
// deadlines: a command that comes after another is accepted only because the taking woke it.
class HelperServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketLayer.Start(), SocketError::None);
        ASSERT_FALSE(server.Start(0, report));
    }
    void TearDown() override { server.Stop(); }

    TcpSocket Connect() {
        TcpSocket client;
        EXPECT_EQ(client.Connect({kLoopbackAddress, server.port()}, 5s), SocketError::None);
        return client;
    }

    void Send(std::string_view bytes) {
        TcpSocket client = Connect();
        EXPECT_EQ(client.SendAll(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
    }

    // The next command handed over, taken as the driver thread takes it.
    std::optional<uint32_t> TakeCommand(std::chrono::milliseconds wait = 5s) {
        std::optional<uint32_t> number;
        if (test::Eventually([&] { return (number = server.PendingCommand()).has_value(); }, wait))
            server.CommandTaken();
        return number;
    }

    SocketLayer socketLayer;
    std::atomic<bool> driverRunning{true};
    RecordingReport report;
    HelperServer server{[this] { return driverRunning.load(); }, 60s};
};

TEST_F(HelperServerTest, TerminatedTextHandsItsNumberToTheDriver) {
    using namespace std::string_view_literals;
    Send("-helper_set_breakpoint_in_vantrel\0"sv);
    EXPECT_EQ(TakeCommand(), 4u);
    EXPECT_EQ(server.PendingCommand(), std::nullopt);
}

// A longer message earlier must not spoil a later, shorter one, and a text whose zero comes in
// a second segment is still one message.
TEST_F(HelperServerTest, EachConnectionIsReadOnItsOwn) {
    using namespace std::string_view_literals;
    Send("-helper_disable_all_vantrel_breakpoints\0"sv);
    EXPECT_EQ(TakeCommand(), 10u);
    Send("-helper_go_in_vantrel"sv);  // closed without its zero
    EXPECT_EQ(TakeCommand(), 2u);

    TcpSocket client = Connect();
    client.SendAll("-helper_break_in", 16);
    std::this_thread::sleep_for(100ms);
    client.SendAll("_vantrel\0", 9);
    EXPECT_EQ(TakeCommand(), 3u);
}

// Anyone on this machine may connect and hang up, or send something else; the helper items of
// the menus must keep working afterwards.
TEST_F(HelperServerTest, EmptyFailedOrUnknownConnectionsDoNotEndTheServer) {
    using namespace std::string_view_literals;
    { TcpSocket hungUp = Connect(); }
    Send("-helper_nonsense\0"sv);
    Send(std::string(2000, 'x'));
    Send("-tc_helper_execute_test_case\0"sv);
    EXPECT_EQ(TakeCommand(), 19u);
    EXPECT_TRUE(server.threadRunning());
}

// Here the server starts before Rhapsody is attached.
class HelperServerBeforeTheDriverRuns : public HelperServerTest {
protected:
    HelperServerBeforeTheDriverRuns() { driverRunning = false; }
};

TEST_F(HelperServerBeforeTheDriverRuns, CommandsWaitForTheDriverAndComeOneAtATimeInOrder) {
    using namespace std::string_view_literals;
    Send("-helper_show_in_vantrel\0"sv);
    Send("-helper_go_in_vantrel\0"sv);
    EXPECT_EQ(TakeCommand(300ms), std::nullopt);
    driverRunning = true;
    EXPECT_EQ(TakeCommand(), 1u);
    EXPECT_EQ(TakeCommand(), 2u);
}

TEST_F(HelperServerTest, CommandNobodyTakesDoesNotHoldUpTheStop) {
    using namespace std::string_view_literals;
    Send("-helper_go_in_vantrel\0"sv);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!server.PendingCommand() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server.PendingCommand(), 2u);
    const auto stopping = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    EXPECT_FALSE(server.threadRunning());
}

TEST(HelperServerStart, PortHeldByAnotherProgramFailsTheBindAndSaysWhy) {
    SocketLayer socketLayer;
    ASSERT_EQ(socketLayer.Start(), SocketError::None);
    TcpSocket other;
    ASSERT_EQ(other.Listen(kLoopbackAddress, 0), SocketError::None);
    uint16_t port = 0;
    other.LocalPort(&port);

    RecordingReport report;
    HelperServer server([] { return true; });
    EXPECT_TRUE(server.Start(port, report));
    EXPECT_FALSE(server.threadRunning());
    EXPECT_EQ(report.lines(), std::vector<std::string>{ServerSocketErrorLine(
                                  "binding", "HELPERS", port, kAddressInUseCode)});
}

}  // namespace
}  // namespace rhvtl
