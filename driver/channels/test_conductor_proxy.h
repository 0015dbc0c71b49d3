#pragma once
// The TestConductor proxy: with TestConductor integration on, Rhapsody TestConductor reaches
// the driver on 127.0.0.1:TestConductorPort with short text commands (open the project, run
// the target, execute a test case, abort) and gets "OK" or "ERROR" back. The proxy's own
// thread receives each command and carries it out itself, test runs included.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "driver/platform/sockets.h"
#include "driver/testing/test_run.h"

namespace rhvtl {

class TestTarget;

// One request is what one receive returns, up to its first zero byte. A receive is never
// larger than the buffer less one byte, so the text always ends inside the buffer.
inline constexpr size_t kProxyFrameCapacity = 4096;
inline constexpr size_t kProxyMaxRequest = kProxyFrameCapacity - 1;

enum class ProxyCommandKind {
    OpenProject,  // "OPEN_IDE_PROJECT|<folder>"
    OpenIde,      // "OPEN_IDE_PROJECT"
    Compile,      // "COMPILE_TARGET"
    Flash,        // "FLASH_TARGET"
    Run,          // "RUN_TARGET"
    Execute,      // "EXECUTE_TEST|<test case>|<results file>"
    Abort,        // "ABORT"
    Unknown,      // anything else: not answered
    TooLong,      // filled the buffer, so it may have been cut: answered "ERROR"
};

struct ProxyCommand {
    ProxyCommandKind kind = ProxyCommandKind::Unknown;
    std::string projectFolder;
    std::string testName;
    std::string resultsPath;  // with this system's separators
};

// Sorts out one received request of length bytes (at most kProxyMaxRequest).
ProxyCommand ParseProxyCommand(const uint8_t* bytes, size_t length);

class TestConductorProxy {
public:
    // The proxy of the process, on the process's debugger session and project folder.
    static TestConductorProxy& Instance();

    explicit TestConductorProxy(TestRunParts parts);
    // Ends the thread and closes the sockets.
    ~TestConductorProxy();
    TestConductorProxy(const TestConductorProxy&) = delete;
    TestConductorProxy& operator=(const TestConductorProxy&) = delete;

    // Listens on 127.0.0.1 at TestConductorPort (or the port given; 0 lets the system choose)
    // and starts the proxy thread. True on failure, after logging why.
    bool Start();
    bool Start(uint16_t port);
    uint16_t port() const { return port_; }
    // False once ABORT ended the thread.
    bool threadRunning() const { return threadRunning_; }

    // Ends the thread and closes the sockets: the driver thread ended. port() is 0 afterwards.
    void Stop();

private:
    void Serve();
    // Serves one connected client until it goes away (false) or aborts (true).
    bool ServeClient();
    void Reply(bool failed);
    bool Execute(const ProxyCommand& command);
    // Asked by the test run between its polls.
    bool TestShouldEnd();
    void CloseSockets();

    TestTarget& target_;
    const DriverSettings& settings_;
    TestRun run_;
    // Before the sockets, so that they close first.
    SocketLayer socketLayer_;
    TcpSocket listener_;
    TcpSocket client_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> threadRunning_{false};
};

}  // namespace rhvtl
