#pragma once
// The IDE interface DLL's end of the IDE channel: one connection to the driver's IDE server
// on IDEToDriverPort, opened at the first request and kept, and one request with its reply
// at a time. A connection whose replies can no longer be told apart (a reply late, cut or
// unreadable) is closed, so that a late reply is never taken for the answer to the next
// request; the next request connects again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "driver/platform/sockets.h"

namespace rhvtl {

// What a request gives back: the driver's reply code, or why there is none.
enum IdeAnswer : int {
    kIdeAcknowledged = 16,
    kIdeFailed = 17,
    kIdeDriverUnreachable = -1,  // no driver listens on the port
    kIdeNoReply = -2,            // the connection broke, or the reply did not come in time
    kIdeBadReply = -3,           // what came back is not a reply
    kIdePathTooLong = -4,        // the application path does not fit one frame; nothing sent
};

inline constexpr uint16_t kDefaultIdeToDriverPort = 20005;

// Where the running driver publishes the ports it listens on, in the user's part of the
// registry (written at each start): the DLL learns IDEToDriverPort there, since it cannot know
// which RhVTLDriver.ini the driver read.
inline constexpr const wchar_t* kPublishedPortsKey = L"Software\\RhVTLDriver";
inline constexpr const wchar_t* kPublishedIdePortValue = L"IDEToDriverPort";
inline constexpr const wchar_t* kPublishedHelpersPortValue = L"HelpersToDriverPort";

// The port the running driver published, if any.
using IdePortLookup = std::function<std::optional<uint16_t>()>;

struct IdeClientTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds reply{30000};
    // The driver answers a download once the debugger's download script has ended.
    std::chrono::milliseconds download{600000};
};

class IdeClient {
public:
    // Always to this port.
    explicit IdeClient(uint16_t port = kDefaultIdeToDriverPort, IdeClientTimeouts timeouts = {});
    // To the port the driver published, looked up for each new connection, or to 20005 when
    // none is published; until SetPort names one.
    explicit IdeClient(IdePortLookup publishedPort, IdeClientTimeouts timeouts = {});
    IdeClient(const IdeClient&) = delete;
    IdeClient& operator=(const IdeClient&) = delete;

    // Later requests go to this port; an open connection to another port is closed.
    void SetPort(uint16_t port);
    // Closes the connection at once, also under a request in progress on another thread,
    // which then returns kIdeNoReply; the driver's server then waits for the next one.
    void HangUp();

    int Connect();
    int Disconnect();
    int Download(std::string_view applicationPath);
    int Close();
    int Run();
    int Break();
    int Exit();
    // On acknowledgement, *status holds the status word (1 connected, 2 downloaded,
    // 4 running, 8 stopped).
    int Status(uint32_t* status);
    int Go();

private:
    int Request(int code, std::string_view payload, uint32_t* status);
    // hangUps: the count of hang-ups when the request began; a later one ends the exchange.
    int Exchange(const std::string& frame, int code, uint32_t* status, uint64_t hangUps);
    uint16_t PortToConnectTo();
    // Closes the connection; the requesting thread only.
    void CloseConnection();

    // Held for a whole request with its reply: one request at a time.
    std::mutex mutex_;
    std::optional<uint16_t> port_;
    IdePortLookup publishedPort_;
    IdeClientTimeouts timeouts_;
    // Held only to replace, close or shut down the socket, never while waiting on it, so that
    // HangUp can end an exchange in progress without waiting for it.
    std::mutex socketLock_;
    TcpSocket socket_;
    // Counts the hang-ups: a request that sees it change lets its exchange go unanswered
    // rather than sending it again on a new connection.
    std::atomic<uint64_t> hangUps_{0};
};

}  // namespace rhvtl
