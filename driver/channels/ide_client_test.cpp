#include "driver/channels/ide_client.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/socket_layer.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The driver's end of the IDE channel as the protocol describes it, scripted: each step takes
// one request frame and answers with its bytes. A step may first drop the connection and take
// a new one, as a driver started anew does.
class ScriptedDriver {
public:
    enum class Before {
        Nothing,
        TakeNewConnection,      // the client gave up on the last one
        DropAndTakeConnection,  // a driver started anew: the client's connection is gone
    };
    struct Step {
        std::string reply;
        Before before = Before::Nothing;
    };

    explicit ScriptedDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
        EXPECT_EQ(listener_.Listen(kLoopbackAddress, 0), SocketError::None);
        EXPECT_EQ(listener_.LocalPort(&port_), SocketError::None);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedDriver() { thread_.join(); }

    uint16_t port() const { return port_; }
    // Read only after the client's last request has its answer.
    const std::vector<std::string>& frames() const { return frames_; }
    int connections() const { return connections_; }

private:
    // The old connection stays open until the new one comes, so that the client sees its
    // own timeout rather than a close.
    bool AcceptNext() {
        TcpSocket next;
        if (listener_.Accept(&next, 10s) != SocketError::None)
            return false;
        connection_ = std::move(next);
        ++connections_;
        return true;
    }

    void Serve() {
        if (!AcceptNext())
            return;
        for (const Step& step : steps_) {
            if (step.before == Before::DropAndTakeConnection)
                connection_.Close();
            if (step.before != Before::Nothing && !AcceptNext())
                return;
            char buffer[2048];
            ReceiveResult got = connection_.Receive(buffer, sizeof(buffer), 10s);
            if (got.length <= 0)
                return;
            frames_.emplace_back(buffer, static_cast<size_t>(got.length));
            if (!step.reply.empty())
                connection_.SendAll(step.reply.data(), step.reply.size());
        }
        // The client hangs up at its end.
        char rest[16];
        connection_.Receive(rest, sizeof(rest), 2s);
    }

    std::vector<Step> steps_;
    TcpSocket listener_;
    TcpSocket connection_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::string> frames_;
    int connections_ = 0;
};

const std::string kAck = "16\0"s;
const std::string kErr = "17\0"s;

class IdeClientTest : public ::testing::Test {
protected:
    test::StartedSocketLayer socketLayer;
    IdeClientTimeouts quick{2000ms, 300ms, 300ms};
};

TEST_F(IdeClientTest, EachRequestIsTheFrameTheDriverReadsAndGivesItsAnswer) {
    ScriptedDriver driver({{kAck},
                           {kAck},
                           {kAck},
                           {kAck},
                           {kAck},
                           {kAck},
                           {kAck},
                           {"16\0"s + "\x0B\0\0\0"s},
                           {kAck}});
    uint32_t status = 0;
    {
        IdeClient client(driver.port());
        EXPECT_EQ(client.Connect(), kIdeAcknowledged);
        EXPECT_EQ(client.Disconnect(), kIdeAcknowledged);
        EXPECT_EQ(client.Download("C:\\proj\\app.elf"), kIdeAcknowledged);
        EXPECT_EQ(client.Close(), kIdeAcknowledged);
        EXPECT_EQ(client.Run(), kIdeAcknowledged);
        EXPECT_EQ(client.Break(), kIdeAcknowledged);
        EXPECT_EQ(client.Exit(), kIdeAcknowledged);
        EXPECT_EQ(client.Status(&status), kIdeAcknowledged);
        EXPECT_EQ(client.Go(), kIdeAcknowledged);
    }
    EXPECT_EQ(status, 11u);
    EXPECT_EQ(driver.frames(),
              (std::vector<std::string>{"7\0\0"s, "8\0\0"s, "9\0\0C:\\proj\\app.elf\0"s, "10\0"s,
                                        "11\0"s, "12\0"s, "13\0"s, "14\0"s, "15\0"s}));
    EXPECT_EQ(driver.connections(), 1);
}

TEST_F(IdeClientTest, AnErrorIsAnAnswerAndTheConnectionGoesOn) {
    ScriptedDriver driver({{kErr}, {kErr}, {"16\0"s + "\x08\0\0\0"s}});
    uint32_t status = 0;
    {
        IdeClient client(driver.port(), quick);
        EXPECT_EQ(client.Download("C:\\proj\\app.elf"), kIdeFailed);
        EXPECT_EQ(client.Status(&status), kIdeFailed);
        EXPECT_EQ(client.Status(&status), kIdeAcknowledged);
    }
    EXPECT_EQ(status, 8u);
    EXPECT_EQ(driver.connections(), 1);
}

// After a reply that is late, cut or not a reply, the connection cannot be trusted to pair
// replies with requests any more: the next request goes out on a new one.
TEST_F(IdeClientTest, AnUnusableReplyEndsTheConnection) {
    const auto again = ScriptedDriver::Before::TakeNewConnection;
    ScriptedDriver driver(
        {{""}, {kAck, again}, {"99\0"s}, {kAck, again}, {"16\0\x05"s}, {kAck, again}});
    {
        IdeClient client(driver.port(), quick);
        uint32_t status = 0;
        EXPECT_EQ(client.Run(), kIdeNoReply);
        EXPECT_EQ(client.Go(), kIdeAcknowledged);
        EXPECT_EQ(client.Break(), kIdeBadReply);
        EXPECT_EQ(client.Go(), kIdeAcknowledged);
        EXPECT_EQ(client.Status(&status), kIdeNoReply);
        EXPECT_EQ(client.Go(), kIdeAcknowledged);
    }
    EXPECT_EQ(driver.connections(), 4);
}

TEST_F(IdeClientTest, ARestartedDriverGetsTheRequestOnANewConnection) {
    ScriptedDriver driver({{kAck}, {kAck, ScriptedDriver::Before::DropAndTakeConnection}});
    {
        IdeClient client(driver.port(), quick);
        EXPECT_EQ(client.Connect(), kIdeAcknowledged);
        EXPECT_EQ(client.Go(), kIdeAcknowledged);
    }
    EXPECT_EQ(driver.frames(), (std::vector<std::string>{"7\0\0"s, "15\0"s}));
    EXPECT_EQ(driver.connections(), 2);
}

// Without a port of its own, the DLL goes where the running driver says it listens, looked up
// for each new connection, so that a driver started anew on another port is found; a port set
// by SetPort is kept whatever the driver says.
TEST_F(IdeClientTest, ANewConnectionGoesToThePublishedPortUntilOneIsSet) {
    ScriptedDriver first({{kAck}});
    ScriptedDriver restarted({{kAck}});
    ScriptedDriver named({{kAck}});
    {
        std::optional<uint16_t> published = first.port();
        IdeClient client([&] { return published; }, quick);
        EXPECT_EQ(client.Connect(), kIdeAcknowledged);
        published = restarted.port();
        client.HangUp();
        EXPECT_EQ(client.Go(), kIdeAcknowledged);
        client.SetPort(named.port());
        EXPECT_EQ(client.Break(), kIdeAcknowledged);
    }
    EXPECT_EQ(first.frames(), std::vector<std::string>{"7\0\0"s});
    EXPECT_EQ(restarted.frames(), std::vector<std::string>{"15\0"s});
    EXPECT_EQ(named.frames(), std::vector<std::string>{"12\0"s});
}

// Rhapsody may hang up from another thread while a download waits for its reply: the
// connection closes at once, the download ends unanswered, and it is not sent again.
TEST_F(IdeClientTest, HangUpEndsARequestInProgressAtOnce) {
    using Clock = std::chrono::steady_clock;
    TcpSocket listener;
    ASSERT_EQ(listener.Listen(kLoopbackAddress, 0), SocketError::None);
    uint16_t port = 0;
    ASSERT_EQ(listener.LocalPort(&port), SocketError::None);
    IdeClient client(port, IdeClientTimeouts{2000ms, 20s, 20s});
    std::future<int> download =
        std::async(std::launch::async, [&] { return client.Download("C:\\proj\\app.elf"); });
    TcpSocket driverEnd;
    ASSERT_EQ(listener.Accept(&driverEnd, 10s), SocketError::None);
    char frame[64];
    ASSERT_GT(driverEnd.Receive(frame, sizeof(frame), 10s).length, 0);

    const auto hangingUp = Clock::now();
    client.HangUp();
    EXPECT_LT(Clock::now() - hangingUp, 2s) << "the hang-up waited for the download";
    ASSERT_EQ(download.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(download.get(), kIdeNoReply);
    const ReceiveResult closed = driverEnd.Receive(frame, sizeof(frame), 2s);
    EXPECT_EQ(closed.length, 0);
    TcpSocket again;
    EXPECT_EQ(listener.Accept(&again, 300ms), SocketError::TimedOut);
}

TEST_F(IdeClientTest, APathMustEndInsideTheDriversFrame) {
    // Three bytes of code, the path, its zero byte: 1024 in all.
    const std::string fits(1020, 'p');
    ScriptedDriver driver({{kAck}});
    {
        IdeClient client(driver.port(), quick);
        EXPECT_EQ(client.Download(fits + "p"), kIdePathTooLong);
        EXPECT_EQ(client.Download("C:\\a\0b.elf"s), kIdePathTooLong);
        EXPECT_EQ(client.Download(fits), kIdeAcknowledged);
    }
    ASSERT_EQ(driver.frames().size(), 1u);
    EXPECT_EQ(driver.frames()[0].size(), 1024u);
}

TEST_F(IdeClientTest, NoDriverListening) {
    uint16_t port = 0;
    {
        TcpSocket taken;
        ASSERT_EQ(taken.Listen(kLoopbackAddress, 0), SocketError::None);
        ASSERT_EQ(taken.LocalPort(&port), SocketError::None);
    }
    IdeClient client(port, quick);
    EXPECT_EQ(client.Connect(), kIdeDriverUnreachable);
}

}  // namespace
}  // namespace rhvtl
