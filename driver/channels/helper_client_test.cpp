/*
 * Tests the helper client against a fixture that stands where the driver would be: a loopback
 * listener on a port the system chooses, named in a fresh settings file. Each test runs
 * RunHelperClient and then reads what, if anything, arrived on the listener through Receive. The
 * cases cover the zero byte on the wire, the length limit, settings that fail to load, the attempt
 * count and its timing, and a driver that appears between attempts. The last case puts a real
 * HelperServer on the same port.
 */
#include "driver/channels/helper_client.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "driver/channels/helper_channel.h"
#include "driver/platform/ini.h"
#include "driver/platform/sockets.h"
#include "driver/report/report.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;

// A stand-in for the running driver: a listener on a loopback port named in the settings.
class HelperClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketLayer.Start(), SocketError::None);
        ASSERT_EQ(driver.Listen(kLoopbackAddress, 0), SocketError::None);
        driver.LocalPort(&port);
        test::WriteShippedSettings(settingsPath);
        // The settings file must name the port only after Listen has let the system choose it.
        WriteIniString("Helpers", "HelpersToDriverPort", std::to_string(port), settingsPath);
    }

    // Everything one connection brought until its sender closed; nothing if none came.
    std::optional<std::string> Receive(std::chrono::milliseconds wait = 5s) {
        TcpSocket connection;
        if (driver.Accept(&connection, wait) != SocketError::None)
            return std::nullopt;
        std::string bytes;
        char buffer[512];
        for (;;) {
            ReceiveResult got = connection.Receive(buffer, sizeof(buffer), 5s);
            // A length of zero or less covers the sender closing, an error and a stall of 5 s
            // alike; the bytes so far are returned.
            if (got.length <= 0)
                return bytes;
            bytes.append(buffer, static_cast<size_t>(got.length));
        }
    }

    SocketLayer socketLayer;
    test::TempFolder folder;
    std::string settingsPath = folder.File("RhVTLDriver.ini");
    TcpSocket driver;
    uint16_t port = 0;
};

TEST_F(HelperClientTest, SendsTheSwitchTextWithItsZeroAndSucceeds) {
    using namespace std::string_literals;
    EXPECT_EQ(RunHelperClient("-helper_set_breakpoint_in_vantrel", settingsPath), 0);
    EXPECT_EQ(Receive(), "-helper_set_breakpoint_in_vantrel\0"s);
}

TEST_F(HelperClientTest, LongestTextIsSentAndOneMoreCharacterIsRefused) {
    const std::string longest(kMaxHelperMessageText, 'a');
    EXPECT_EQ(RunHelperClient(longest, settingsPath), 0);
    EXPECT_EQ(Receive(), longest + '\0');
    EXPECT_EQ(RunHelperClient(longest + "a", settingsPath), 1);
    // No accepted connection within 200 ms shows the refused text was never sent.
    EXPECT_EQ(Receive(200ms), std::nullopt);
}

TEST_F(HelperClientTest, SettingsThatDoNotLoadEndTheClientBeforeItConnects) {
    DeleteIniKey("Vantrel", "APIPort", settingsPath);
    EXPECT_EQ(RunHelperClient("-helper_go_in_vantrel", settingsPath), 1);
    EXPECT_EQ(Receive(200ms), std::nullopt);
}

TEST_F(HelperClientTest, DriverNotRunningFailsAfterThreeAttempts) {
    // With the listener closed, each connect to the port is refused at once.
    driver.Close();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunHelperClient("-helper_go_in_vantrel", settingsPath), 1);
    // Three refused attempts, each followed by its pause of 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 850ms);
}

// A driver that starts listening between the client's attempts still gets the command.
TEST_F(HelperClientTest, DriverThatComesUpDuringTheAttemptsGetsTheText) {
    using namespace std::string_literals;
    driver.Close();
    auto client = std::async(std::launch::async, [this] {
        return RunHelperClient("-helper_break_in_vantrel", settingsPath);
    });
    // Attempts fall at about 0, 300 and 600 ms, each failure followed by a 300 ms pause, so
    // listening from 400 ms lets the third attempt connect.
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(driver.Listen(kLoopbackAddress, port), SocketError::None);
    EXPECT_EQ(Receive(), "-helper_break_in_vantrel\0"s);
    EXPECT_EQ(client.get(), 0);
}

// The road of one menu command as far as the driver thread: client, server, command number.
TEST_F(HelperClientTest, HelperServerTakesWhatTheClientSends) {
    // Freeing the port lets the HelperServer bind the port the settings name.
    driver.Close();
    RecordingReport report;
    HelperServer server([] { return true; });
    ASSERT_FALSE(server.Start(port, report)) << report.lines().front();
    EXPECT_EQ(RunHelperClient("-helper_clear_all_vantrel_breakpoints", settingsPath), 0);
    // The wait's result is not checked; the next line fails if no command came.
    test::Eventually([&] { return server.PendingCommand().has_value(); }, 5s);
    EXPECT_EQ(server.PendingCommand(), 6u);
}

}  // namespace
}  // namespace rhvtl
