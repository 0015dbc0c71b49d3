/*
 * Accepts TestConductor text commands over TCP, turns each received chunk into a ProxyCommand and
 * replies OK or ERROR after running it through run_ against the debugger session's target. Start
 * sets up the socket layer and a listener, then a thread serves one client at a time; Stop sets
 * stop_, joins that thread and closes the sockets. During a long test, run_ calls TestShouldEnd,
 * which peeks at the client connection for "ABORT" or a close without consuming anything. An Abort
 * command shuts the target down, closes the listener and ends the thread.
 */
#include "driver/channels/test_conductor_proxy.h"

#include <array>
#include <chrono>
#include <cstring>
#include <string_view>

#include "driver/channels/helper_channel.h"
#include "driver/debugger/debugger_session.h"
#include "driver/platform/files.h"
#include "driver/report/report.h"
#include "driver/rhapsody/rhapsody_controller.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "driver/testing/test_target.h"

namespace rhvtl {

namespace {

using namespace std::chrono_literals;

// The commands, compared over their own length in this order: "OPEN_IDE_PROJECT|" must be
// tried before the "OPEN_IDE_PROJECT" it begins with.
constexpr std::string_view kCommandOpen2Prefix = "OPEN_IDE_PROJECT|";
constexpr std::string_view kCommandOpen1 = "OPEN_IDE_PROJECT";
constexpr std::string_view kCommandBuild = "COMPILE_TARGET";
constexpr std::string_view kCommandFlash = "FLASH_TARGET";
constexpr std::string_view kCommandRun = "RUN_TARGET";
constexpr std::string_view kCommandExecutePrefix = "EXECUTE_TEST|";
constexpr std::string_view kCommandAbort = "ABORT";
constexpr char kCommandArgumentSeparator = '|';

constexpr const char* kDownloadScript = "download.cmm";

// Replies with their terminating zero.
constexpr std::array<char, 3> kReplyOk = {'O', 'K', 0};
// Each reply is sent with its terminating zero, so its size counts that zero.
constexpr std::array<char, 6> kReplyError = {'E', 'R', 'R', 'O', 'R', 0};

// How long a wait for a connection or for data lasts before the thread looks whether it
// should end; between two such waits nothing is lost.
constexpr auto kStopCheckInterval = 100ms;
// After a failed accept (not a timeout): the system is short of something, so do not spin.
constexpr auto kAcceptRetryPause = 50ms;

void Log(const std::string& line) {
    GetDriverReport().Log(line);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// A chunk of kProxyMaxRequest bytes or more is TooLong, since a full receive may have cut a longer
// request. The text ends at its first zero within length, and commands match by prefix, so
// "ABORTED" reads as Abort. Text matching no prefix keeps the kind a default ProxyCommand has.
ProxyCommand ParseProxyCommand(const uint8_t* bytes, size_t length) {
    ProxyCommand command;
    if (length >= kProxyMaxRequest) {
        command.kind = ProxyCommandKind::TooLong;
        return command;
    }
    const auto* text = reinterpret_cast<const char*>(bytes);
    const std::string_view request(text, strnlen(text, length));
    if (StartsWith(request, kCommandOpen2Prefix)) {
        command.kind = ProxyCommandKind::OpenProject;
        command.projectFolder = request.substr(kCommandOpen2Prefix.size());
    } else if (StartsWith(request, kCommandOpen1)) {
        command.kind = ProxyCommandKind::OpenIde;
    } else if (StartsWith(request, kCommandBuild)) {
        command.kind = ProxyCommandKind::Compile;
    } else if (StartsWith(request, kCommandFlash)) {
        command.kind = ProxyCommandKind::Flash;
    } else if (StartsWith(request, kCommandRun)) {
        command.kind = ProxyCommandKind::Run;
    } else if (StartsWith(request, kCommandExecutePrefix)) {
        command.kind = ProxyCommandKind::Execute;
        const std::string_view fields = request.substr(kCommandExecutePrefix.size());
        // Example: "EXECUTE_TEST|T1|C:/r/x.xml|more" gives testName "T1" and resultsPath
        // NativeSeparators("C:/r/x.xml"). Without a separator the whole field becomes testName and
        // resultsPath stays empty, which Execute answers with a failure.
        const size_t separator = fields.find(kCommandArgumentSeparator);
        command.testName = fields.substr(0, separator);
        if (separator != std::string_view::npos) {
            const std::string_view rest = fields.substr(separator + 1);
            command.resultsPath =
                NativeSeparators(rest.substr(0, rest.find(kCommandArgumentSeparator)));
        }
    } else if (StartsWith(request, kCommandAbort)) {
        command.kind = ProxyCommandKind::Abort;
    }
    return command;
}

// Both statics are built on the first call only, the target before the proxy, so the target
// outlives it. The language callback yields kLanguageUnknown while the controller has no adapter.
TestConductorProxy& TestConductorProxy::Instance() {
    static SessionTestTarget target(DebuggerSession::Instance());
    static TestConductorProxy proxy(
        {target, TestProjectFolder::Instance(), GetDriverSettings(),
         [] {
             std::shared_ptr<CRhapsodyBase> adapter = RhapsodyController::Instance().Adapter();
             return adapter ? adapter->GetLanguage() : kLanguageUnknown;
         },
         [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }});
    return proxy;
}

TestConductorProxy::TestConductorProxy(TestRunParts parts)
    : target_(parts.target), settings_(parts.settings), run_(std::move(parts)) {
    // run_ calls this check while a test runs, so a stop or an abort can end the test early.
    run_.SetStopCheck([this] { return TestShouldEnd(); });
}

// Joining here keeps the serving thread from touching members while they are destroyed.
TestConductorProxy::~TestConductorProxy() {
    Stop();
}

// Each wait in Serve and ServeClient lasts at most kStopCheckInterval, so the join returns once
// the current wait or the current command sees stop_.
void TestConductorProxy::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    CloseSockets();
    port_ = 0;
}

void TestConductorProxy::CloseSockets() {
    client_.Close();
    if (listener_.IsOpen())
        listener_.Close();
    socketLayer_.Release();
}

bool TestConductorProxy::Start() {
    return Start(static_cast<uint16_t>(settings_.TestConductorPort));
}

// Returns true on failure and false once the thread serves, matching the other servers' Create. A
// second Start is refused while a listener is open or the thread runs. With port 0 the system
// picks one, read back into port_; if that read fails, port_ keeps the requested value.
bool TestConductorProxy::Start(uint16_t port) {
    if (listener_.IsOpen() || threadRunning_)
        return false;
    if (StartServerSocketLayer(socketLayer_, GetDriverReport()))
        return true;
    if (CreateServerSocket("TESTCONDUCTOR", port, GetDriverReport(), &listener_)) {
        CloseSockets();
        return true;
    }
    uint16_t bound = port;
    listener_.LocalPort(&bound);
    port_ = bound;
    threadRunning_ = true;
    thread_ = std::thread([this] { Serve(); });
    return false;
}

// Only one client is served at a time; later connections wait in the listener's backlog until the
// current one ends.
void TestConductorProxy::Serve() {
    while (!stop_) {
        const SocketError error = listener_.Accept(&client_, kStopCheckInterval);
        if (error == SocketError::TimedOut)
            continue;
        if (error != SocketError::None) {
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        const bool aborted = ServeClient();
        client_.Close();
        if (aborted) {
            // Closing the listening socket too makes a later TestConductor session fail at
            // once, instead of waiting in the backlog of a proxy that accepts no more.
            CloseSockets();
            Log("TestConductor aborted: the TestConductor proxy has stopped.");
            break;
        }
    }
    threadRunning_ = false;
}

// Returns true only for Abort. Each Receive is parsed as one command, on a zeroed buffer, and is
// taken at most kProxyMaxRequest bytes at a time.
bool TestConductorProxy::ServeClient() {
    std::array<uint8_t, kProxyFrameCapacity> buffer{};
    while (!stop_) {
        buffer.fill(0);
        const ReceiveResult received =
            client_.Receive(buffer.data(), kProxyMaxRequest, kStopCheckInterval);
        if (received.error == SocketError::TimedOut)
            continue;
        // A receive error or a zero-length receive (the peer closed) ends this client without
        // stopping the proxy.
        if (received.error != SocketError::None || received.length <= 0)
            return false;
        const ProxyCommand command =
            ParseProxyCommand(buffer.data(), static_cast<size_t>(received.length));
        switch (command.kind) {
            case ProxyCommandKind::Abort:
                target_.Shutdown();
                return true;
            case ProxyCommandKind::Unknown:
                // TestConductor does not wait for an answer to a text it does not know.
                break;
            // A too-long request is answered with ERROR, so the sender is not left waiting for a
            // reply.
            case ProxyCommandKind::TooLong:
                Log("TestConductor request of " + std::to_string(kProxyMaxRequest) +
                    " bytes or more refused: it may have been cut.");
                Reply(true);
                break;
            // Execute returns true on failure. Compile, Flash and OpenIde reach its default branch
            // and get OK without any action.
            default:
                Reply(Execute(command));
        }
    }
    return false;
}

bool TestConductorProxy::Execute(const ProxyCommand& command) {
    switch (command.kind) {
        case ProxyCommandKind::OpenProject:
            return run_.OpenTestProject(command.projectFolder);
        case ProxyCommandKind::Run:
            return run_.RunTarget(kDownloadScript);
        case ProxyCommandKind::Execute:
            // An execute without a test name or a results path fails without running anything.
            if (command.testName.empty() || command.resultsPath.empty())
                return true;
            // With FDX disabled, the test is driven through breakpoints and run_'s hooks instead
            // of the FDX channels.
            if (settings_.EnableFDX == 0) {
                return run_.ExecuteTestByBreakpoints(run_.hooks(), command.testName,
                                                     command.resultsPath);
            }
            return run_.ExecuteTestOverFdx(command.testName, command.resultsPath);
        default:
            return false;
    }
}

// The result of SendAll is not checked, so a failed reply leaves the next Receive to notice a
// broken connection.
void TestConductorProxy::Reply(bool failed) {
    if (failed)
        client_.SendAll(kReplyError.data(), kReplyError.size());
    else
        client_.SendAll(kReplyOk.data(), kReplyOk.size());
}

// Peek leaves the bytes in the socket, so an "ABORT" seen here is received again by ServeClient
// after the test returns and takes the Abort path there. Any other waiting data lets the test go
// on.
bool TestConductorProxy::TestShouldEnd() {
    if (stop_)
        return true;
    // The buffer is the length of "ABORT", 5 bytes, so only as much is peeked as the comparison
    // needs.
    std::array<char, kCommandAbort.size()> waiting{};
    const ReceiveResult peeked = client_.Peek(waiting.data(), waiting.size());
    if (peeked.error == SocketError::TimedOut)
        return false;
    // An error or zero bytes means the connection closed, so the test is ended rather than run for
    // nobody.
    if (peeked.error != SocketError::None || peeked.length <= 0) {
        Log("TestConductor closed its connection during a test; the test was ended.");
        return true;
    }
    const std::string_view arrived(waiting.data(), static_cast<size_t>(peeked.length));
    // Until all of "ABORT" is there, a request that begins like it is not one yet.
    if (arrived == kCommandAbort) {
        Log("TestConductor aborted a running test.");
        return true;
    }
    return false;
}

}  // namespace rhvtl
