// The proxy as TestConductor sees it: text commands over loopback TCP, carried out against a
// scripted target.

#include "driver/channels/test_conductor_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "driver/report/report.h"
#include "driver/rhapsody/symbol_mapping.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "driver/testing/scripted_target.h"
#include "tests/support/eventually.h"
#include "tests/support/socket_layer.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::ReadWholeFile;
using test::TempFolder;

// Upper bound for every wait that should succeed: connecting, receiving a reply, and waiting for
// the proxy thread to end.
constexpr auto kBound = 10s;
// Replies carry their terminating zero byte; the s suffix keeps the "\0" inside the std::string,
// where a plain literal would stop before it.
const std::string kOk = "OK\0"s;
const std::string kError = "ERROR\0"s;

struct ParseCase {
    std::string request;
    ProxyCommandKind kind;
    std::string testName;
    std::string resultsPath;
};

// The cases show the parsing rules: prefixes are compared case-sensitively, and text after a plain
// command is ignored. OPEN_IDE_PROJECT needs a following '|' to carry a folder, and EXECUTE_TEST
// needs one to be recognised at all. Fields after the results path are dropped, and a zero byte
// ends the request.
TEST(ProxyCommandTest, CommandsArePrefixesTriedInOrder) {
    const ParseCase cases[] = {
        {"OPEN_IDE_PROJECT", ProxyCommandKind::OpenIde, "", ""},
        {"OPEN_IDE_PROJECT|", ProxyCommandKind::OpenProject, "", ""},
        {"OPEN_IDE_PROJECTS", ProxyCommandKind::OpenIde, "", ""},
        {"COMPILE_TARGET", ProxyCommandKind::Compile, "", ""},
        {"FLASH_TARGET\r\n", ProxyCommandKind::Flash, "", ""},
        {"RUN_TARGET now", ProxyCommandKind::Run, "", ""},
        {"EXECUTE_TEST|tc|a/b\\c.txt|more", ProxyCommandKind::Execute, "tc",
         NativeSeparators("a/b\\c.txt")},
        {"EXECUTE_TEST|tc", ProxyCommandKind::Execute, "tc", ""},
        {"EXECUTE_TEST", ProxyCommandKind::Unknown, "", ""},
        {"ABORT", ProxyCommandKind::Abort, "", ""},
        {"run_target", ProxyCommandKind::Unknown, "", ""},
        {"\0RUN_TARGET"s, ProxyCommandKind::Unknown, "", ""},
        {"RUN_TARGET\0garbage"s, ProxyCommandKind::Run, "", ""},
    };
    for (const ParseCase& c : cases) {
        const ProxyCommand command =
            ParseProxyCommand(reinterpret_cast<const uint8_t*>(c.request.data()), c.request.size());
        EXPECT_EQ(command.kind, c.kind) << c.request;
        EXPECT_EQ(command.testName, c.testName) << c.request;
        EXPECT_EQ(command.resultsPath, c.resultsPath) << c.request;
    }
    // The folder is kept exactly as sent, with its space and backslashes.
    const std::string path = "OPEN_IDE_PROJECT|C:\\My Project";
    EXPECT_EQ(
        ParseProxyCommand(reinterpret_cast<const uint8_t*>(path.data()), path.size()).projectFolder,
        "C:\\My Project");
}

// A request of kProxyMaxRequest bytes, 4095 here, is what a full receive returns, so the parser
// cannot tell whether more followed and reports TooLong rather than acting on a possibly cut
// command.
TEST(ProxyCommandTest, RequestThatFillsTheBufferIsRefusedAsCut) {
    const std::string full(kProxyMaxRequest, 'x');
    EXPECT_EQ(ParseProxyCommand(reinterpret_cast<const uint8_t*>(full.data()), full.size()).kind,
              ProxyCommandKind::TooLong);
}

// Runs a real proxy on a system-chosen loopback port against a scripted target, with one client
// socket playing the remote side.
class TestConductorProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The execute tests need FDX enabled with a named channel and buffer length; the scripted
        // target answers its reads from target.fdx.
        settings.EnableFDX = 1;
        settings.TestConductorFdxChannelName = "TestConductor";
        settings.TestConductorFdxBufferLength = 64;
        target.symbols = {{"main", test::kMain}};
    }

    // After the target is arranged: the proxy thread reads it from its start on.
    void Start() {
        ASSERT_FALSE(proxy.Start(0));
        ConnectClient();
    }

    void ConnectClient() {
        client = TcpSocket();
        ASSERT_EQ(client.Connect({kLoopbackAddress, proxy.port()}, kBound), SocketError::None);
    }

    void Send(const std::string& text) {
        ASSERT_EQ(client.SendAll(text.data(), text.size()), static_cast<int>(text.size()));
    }

    // What arrives within the wait: the reply, or nothing when the proxy does not answer.
    std::string Receive(std::chrono::milliseconds wait = kBound) {
        char buffer[64];
        ReceiveResult received = client.Receive(buffer, sizeof(buffer), wait);
        // A peer that closed, gracefully or not, answers nothing more.
        if (received.length <= 0)
            return received.error == SocketError::TimedOut ? "" : "closed";
        // The zero byte is kept, so the result compares directly with kOk and kError.
        return std::string(buffer, static_cast<size_t>(received.length));
    }

    std::string Exchange(const std::string& text) {
        Send(text);
        return Receive();
    }

    // The client's sockets outlive the proxy's own start of the socket layer, which ABORT ends.
    test::StartedSocketLayer socketLayer;
    RecordingReport report;
    ScopedDriverReport reportScope{report};
    TempFolder folder;
    test::ScriptedTarget target;
    TestProjectFolder projectFolder;
    DriverSettings settings;
    // Declared after the target, project folder and settings it is given, so those are built
    // before it and destroyed after it; the language callback returns C and the second callback
    // ignores its duration.
    TestConductorProxy proxy{{target, projectFolder, settings, [] { return kLanguageC; },
                              [](std::chrono::milliseconds) {}}};
    TcpSocket client;
};

// An unknown request gets no reply at all, so the 300 ms receive returns empty, and the failed
// open leaves the project folder to the later successful one.
TEST_F(TestConductorProxyTest, OpenCommandsAnswerAndUnknownTextGetsNoAnswer) {
    Start();
    EXPECT_EQ(Exchange("OPEN_IDE_PROJECT"), kOk);
    EXPECT_EQ(Exchange("OPEN_IDE_PROJECT|" + folder.File("missing")), kError);
    Send("HELLO");
    EXPECT_EQ(Receive(300ms), "");
    EXPECT_EQ(Exchange("OPEN_IDE_PROJECT|" + folder.path().string()), kOk);
    EXPECT_EQ(Exchange("COMPILE_TARGET"), kOk);
    EXPECT_EQ(Exchange("FLASH_TARGET"), kOk);
    EXPECT_EQ(projectFolder.Get(), folder.path().string());
}

TEST_F(TestConductorProxyTest, ExecuteWithoutNameOrResultsIsAnError) {
    Start();
    // An empty test name, an empty results path and a missing results field are each refused with
    // ERROR.
    EXPECT_EQ(Exchange("EXECUTE_TEST||" + folder.File("r.txt")), kError);
    EXPECT_EQ(Exchange("EXECUTE_TEST|tc|"), kError);
    EXPECT_EQ(Exchange("EXECUTE_TEST|tc"), kError);
}

// A Windows results path easily passes 199 characters; the whole of it is used.
TEST_F(TestConductorProxyTest, LongExecuteRequestRunsAgainstItsWholePath) {
    // With the temporary folder's path in front, the 100-character folder and 60-character file
    // name push the results path past 199 characters.
    const std::string deep = folder.File(std::string(100, 'd'));
    std::filesystem::create_directory(deep);
    const std::string results = deep + "/" + std::string(60, 'r') + ".txt";
    target.stops = {test::kMain};
    // Unlike RunningTestTest, which scripts only the first record, these records let the run end
    // and write its results file.
    target.fdx = {{1}, {0x01, 0x02, 0x03}, {0xFF, 0xFF, 0xFF}};
    Start();

    EXPECT_EQ(Exchange("EXECUTE_TEST|tc_long|" + results), kOk);
    EXPECT_EQ(ReadWholeFile(results), std::string("ASSERTION=3,2,1") + kLineEnd);
    // 4095 bytes fill the buffer, so the request is refused as possibly cut, and the next request
    // shows the proxy still serves.
    EXPECT_EQ(Exchange(std::string(kProxyMaxRequest, 'E')), kError);
    EXPECT_EQ(Exchange("OPEN_IDE_PROJECT"), kOk) << "the next request is served";
}

TEST_F(TestConductorProxyTest, AbortShutsTheDebuggerDownAndRefusesLaterSessions) {
    Start();
    Send("ABORT");
    // With no test running, ABORT gets no OK: the proxy just closes the connection.
    EXPECT_EQ(Receive(), "closed");
    EXPECT_TRUE(test::Eventually([&] { return !proxy.threadRunning(); }, kBound));
    TcpSocket late;
    EXPECT_NE(late.Connect({kLoopbackAddress, proxy.port()}, 2s), SocketError::None);
    proxy.Stop();
    EXPECT_TRUE(target.Called("shutdown"));
}

// The runtime never sends its end record: TestConductor gives up and must get the proxy back.
class RunningTestTest : public TestConductorProxyTest {
protected:
    // Scripts only the first FDX record, so the started test keeps running; no reply within 300 ms
    // confirms it.
    void SetUp() override {
        TestConductorProxyTest::SetUp();
        target.stops = {test::kMain};
        target.fdx = {{1}};
        Start();
        Send("EXECUTE_TEST|tc|" + folder.File("r.txt"));
        EXPECT_EQ(Receive(300ms), "") << "the test is running";
    }
};

TEST_F(RunningTestTest, AbortEndsItWithAnErrorAndClosesTheConnection) {
    Send("ABORT");
    // TestConductor may read its answer only after the proxy has closed everything.
    EXPECT_TRUE(test::Eventually([&] { return !proxy.threadRunning(); }, kBound));
    EXPECT_EQ(Receive(), kError);
    EXPECT_EQ(Receive(), "closed");
    proxy.Stop();
    EXPECT_TRUE(target.Called("break"));
    EXPECT_TRUE(target.Called("fdx close 7"));
    EXPECT_TRUE(target.Called("shutdown"));
}

// Closing the client ends the running test by breaking the target without shutting it down, and
// the proxy accepts the next connection.
TEST_F(RunningTestTest, ClosedConnectionEndsItAndTheNextSessionIsServed) {
    client.Close();
    ConnectClient();
    EXPECT_EQ(Exchange("OPEN_IDE_PROJECT"), kOk);
    proxy.Stop();
    EXPECT_TRUE(target.Called("break"));
    EXPECT_FALSE(target.Called("shutdown"));
}

}  // namespace
}  // namespace rhvtl
