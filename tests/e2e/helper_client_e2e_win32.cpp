// The driver started by a helper menu item: it hands the item's switch to the running driver
// over the helper port and ends with the exit code that says whether it could.

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/platform/ini.h"
#include "driver/platform/sockets.h"
#include "tests/e2e/driver_process_win32.h"
#include "tests/support/temp_folder.h"

namespace rhvtl::e2e {
namespace {

using namespace std::chrono_literals;

// The running driver played by a listener on a loopback port named in the settings file.
class HelperClientStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketLayer.Start(), SocketError::None);
        ASSERT_EQ(driver.Listen(kLoopbackAddress, 0), SocketError::None);
        driver.LocalPort(&port);
        std::filesystem::copy_file(
            std::filesystem::path(DriverExecutable()).parent_path() / "RhVTLDriver.ini", settings);
        WriteIniString("Helpers", "HelpersToDriverPort", std::to_string(port), settings);
    }
    std::wstring folder() const { return tempFolder.path().wstring(); }

    SocketLayer socketLayer;
    test::TempFolder tempFolder;
    std::string settings = tempFolder.File("RhVTLDriver.ini");
    TcpSocket driver;
    uint16_t port = 0;
};

TEST_F(HelperClientStart, HandsTheFullSwitchToTheDriverAndExitsWithZero) {
    using namespace std::string_literals;
    // An abbreviation typed on the command line still sends the full text.
    DriverProcess client(L"-helper_set_breakpoint", folder());
    ASSERT_TRUE(client.started());
    TcpSocket connection;
    ASSERT_EQ(driver.Accept(&connection, 20s), SocketError::None);
    std::string bytes;
    char buffer[512];
    for (ReceiveResult got; (got = connection.Receive(buffer, sizeof(buffer), 10s)).length > 0;)
        bytes.append(buffer, static_cast<size_t>(got.length));
    EXPECT_EQ(bytes, "-helper_set_breakpoint_in_vantrel\0"s);
    EXPECT_EQ(client.WaitForExit(20s), 0u);
}

TEST_F(HelperClientStart, DriverNotRunningEndsWithOneAndShowsNothing) {
    driver.Close();
    DriverProcess client(L"-tc_helper_execute_test_case", folder());
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.WaitForExit(20s), 1u);
    EXPECT_FALSE(WaitForDialog(client.id(), 0ms));
}

}  // namespace
}  // namespace rhvtl::e2e
