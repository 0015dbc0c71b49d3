#pragma once
// The IDE interface DLL's end of the IDE channel: one connection to the driver's IDE server
// on IDEToDriverPort, opened at the first request and kept, and one request with its reply
// at a time. A connection whose replies can no longer be told apart (a reply late, cut or
// unreadable) is closed, so that a late reply is never taken for the answer to the next
// request; the next request connects again.

#include <chrono>
#include <cstdint>
#include <mutex>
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

struct IdeClientTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds reply{30000};
    // The driver answers a download once the debugger's download script has ended.
    std::chrono::milliseconds download{600000};
};

class IdeClient {
public:
    explicit IdeClient(uint16_t port = kDefaultIdeToDriverPort, IdeClientTimeouts timeouts = {});
    IdeClient(const IdeClient&) = delete;
    IdeClient& operator=(const IdeClient&) = delete;

    // Later requests go to this port; an open connection to another port is closed.
    void SetPort(uint16_t port);
    // Closes the connection; the driver's server then waits for the next one.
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
    int Exchange(const std::string& frame, int code, uint32_t* status);

    std::mutex mutex_;
    uint16_t port_;
    IdeClientTimeouts timeouts_;
    TcpSocket socket_;
};

}  // namespace rhvtl
