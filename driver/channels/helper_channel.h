#pragma once
// The helper channel: the switch text of a helper menu item, sent by the helper client over a
// fresh local TCP connection and ended by a zero byte, and the server in the driver that takes
// it and hands its command number to the driver thread. Also the creation of the local
// command servers' sockets, which the IDE server shares.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "driver/channels/hand_over.h"
#include "driver/platform/sockets.h"

namespace rhvtl {

class DriverReport;

// Characters of a switch text, without its terminating zero.
inline constexpr size_t kMaxHelperMessageText = 255;
// What the server reads of one connection at most.
inline constexpr size_t kHelperReceiveCapacity = 1024;

// The command number of a helper message's text (1 to 19), 0 for a text that names none.
// Texts match exactly and case-sensitively.
uint32_t HelperCommandNumber(std::string_view text);

// The text of a received message: the bytes before its first zero byte, or all of them when
// the sender closed without one.
std::string_view HelperMessageText(std::string_view received);

// Reads one helper connection's message: up to and with its zero byte, or what came before
// the client closed, at most kHelperReceiveCapacity bytes. Empty when the connection failed
// or brought nothing complete within the timeout.
std::string ReadHelperMessage(TcpSocket& connection, std::chrono::milliseconds timeout);

// Starts the socket layer for the servers, held by layer; logs the reason when the system
// refuses. Returns true on failure.
bool StartServerSocketLayer(SocketLayer& layer, DriverReport& report);

// A listening socket on 127.0.0.1 for one command server; the servers take commands that
// reach the target and must not be reachable from the network. serverName is "IDE" or
// "HELPERS" as the log lines name them. Logs the failing step with the port and the system's
// error code. Returns true on failure.
bool CreateServerSocket(const char* serverName, uint16_t port, DriverReport& report,
                        TcpSocket* listener);

// The log line of a failed server socket step, e.g. "Error binding HELPERS server socket on
// port 20006 (error code: 0x00002740)."
std::string ServerSocketErrorLine(const char* action, const char* serverName, uint16_t port,
                                  uint32_t code);

// The driver's helper server: one thread that accepts helper connections, recognises their
// text and holds one command at a time until the driver thread takes it.
class HelperServer {
public:
    // driverRunning tells when Rhapsody is attached: no command is taken before.
    // longestHandOverWait bounds each wait for the driver thread's taking (see HandOver).
    explicit HelperServer(std::function<bool()> driverRunning,
                          std::chrono::milliseconds longestHandOverWait = HandOver::kLongestWait);
    ~HelperServer();
    HelperServer(const HelperServer&) = delete;
    HelperServer& operator=(const HelperServer&) = delete;

    // Listens on 127.0.0.1 at the port and starts the thread. Returns true on failure, which
    // has been logged.
    bool Start(uint16_t port, DriverReport& report);

    // The command waiting for the driver thread, if any; it stays until CommandTaken.
    std::optional<uint32_t> PendingCommand() const;
    void CommandTaken();
    // Wakes the driver thread's wait between passes whenever a command waits.
    void SignalCommandsTo(HandOverSignal* signal) { helperCommandPending_.SignalRaisesTo(signal); }

    bool threadRunning() const { return helperServerRunning_; }
    // The port listened on, also when the system chose it.
    uint16_t port() const;

    // Ends the thread and closes the listening socket, so that a helper client is refused at
    // once: the driver thread ended.
    void Stop();

private:
    void Run();

    std::function<bool()> driverRunning_;
    TcpSocket listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> helperServerRunning_{false};
    // Raised while helperCommandNumber_ waits for the driver thread.
    HandOver helperCommandPending_;
    std::atomic<uint32_t> helperCommandNumber_{0};
};

}  // namespace rhvtl
