#include "driver/channels/helper_channel.h"

#include <cstdio>

#include "driver/install/helper_commands.h"
#include "driver/platform/tcp_listen.h"
#include "driver/report/report.h"

namespace rhvtl {

namespace {

constexpr int kServerBacklog = 1;
constexpr std::chrono::milliseconds kDriverWaitStep{100};
constexpr std::chrono::milliseconds kAcceptWait{100};
constexpr std::chrono::milliseconds kPauseAfterFailedAccept{50};
// A helper client sends its text at once after connecting; one that sends nothing for this
// long is not waited for, so that it cannot hold up the commands behind it.
constexpr std::chrono::milliseconds kMessageTimeout{2000};

}  // namespace

uint32_t HelperCommandNumber(std::string_view text) {
    for (uint32_t number = kFirstHelperCommand; number <= kLastHelperCommand; ++number) {
        if (text == FindHelperCommand(number)->switchText)
            return number;
    }
    return 0;
}

std::string_view HelperMessageText(std::string_view received) {
    return received.substr(0, received.find('\0'));
}

std::string ServerSocketErrorLine(const char* action, const char* serverName, uint16_t port,
                                  uint32_t code) {
    char line[160];
    std::snprintf(line, sizeof(line), "Error %s %s server socket on port %d (error code: 0x%08X).",
                  action, serverName, static_cast<int>(port), static_cast<unsigned>(code));
    return line;
}

bool StartServerSocketLayer(SocketLayer& layer, DriverReport& report) {
    const SocketError error = layer.Start();
    if (error == SocketError::None)
        return false;
    if (const char* refusal = SocketLayerRefusalText(error))
        report.Log(std::string("Error creating IDE/Helpers server: ") + refusal);
    return true;
}

bool CreateServerSocket(const char* serverName, uint16_t port, DriverReport& report,
                        TcpSocket* listener) {
    std::optional<ListenFailure> failure =
        ListenExclusive(listener, kLoopbackAddress, port, kServerBacklog);
    if (!failure)
        return false;
    const char* action = failure->step == ListenStep::Bind ? "binding" : "creating";
    report.Log(ServerSocketErrorLine(action, serverName, port, failure->code));
    return true;
}

HelperServer::HelperServer(std::function<bool()> driverRunning,
                           std::chrono::milliseconds longestHandOverWait)
    : driverRunning_(std::move(driverRunning)), helperCommandPending_(longestHandOverWait) {}

HelperServer::~HelperServer() {
    Stop();
}

bool HelperServer::Start(uint16_t port, DriverReport& report) {
    if (CreateServerSocket("HELPERS", port, report, &listener_))
        return true;
    helperServerRunning_ = true;
    thread_ = std::thread([this] { Run(); });
    return false;
}

std::optional<uint32_t> HelperServer::PendingCommand() const {
    if (!helperCommandPending_.Raised())
        return std::nullopt;
    return helperCommandNumber_.load(std::memory_order_relaxed);
}

uint16_t HelperServer::port() const {
    uint16_t port = 0;
    listener_.LocalPort(&port);
    return port;
}

void HelperServer::CommandTaken() {
    helperCommandPending_.Take();
}

void HelperServer::Stop() {
    stop_ = true;
    helperCommandPending_.Interrupt();
    if (thread_.joinable())
        thread_.join();
    listener_.Close();
}

void HelperServer::Run() {
    while (!stop_ && !driverRunning_())
        std::this_thread::sleep_for(kDriverWaitStep);

    while (!stop_) {
        TcpSocket connection;
        SocketError accepted = listener_.Accept(&connection, kAcceptWait);
        if (accepted == SocketError::TimedOut)
            continue;
        if (accepted != SocketError::None) {
            std::this_thread::sleep_for(kPauseAfterFailedAccept);
            continue;
        }
        // A connection that brings nothing, or fails, is closed and the next one served:
        // whoever connected and hung up must not end the menu commands for the whole run.
        const std::string message = ReadHelperMessage(connection, kMessageTimeout);
        connection.Close();
        const uint32_t number = HelperCommandNumber(HelperMessageText(message));
        if (number == 0)
            continue;
        helperCommandNumber_.store(number, std::memory_order_relaxed);
        helperCommandPending_.Raise();
        // One command at a time: the next connection waits in the backlog until the driver
        // thread has taken this one, and is accepted the moment it has.
        helperCommandPending_.WaitTaken(stop_);
    }
    helperServerRunning_ = false;
}

std::string ReadHelperMessage(TcpSocket& connection, std::chrono::milliseconds timeout) {
    // The text may arrive in more than one segment. It is complete at its zero byte or when
    // the client closes; what a failed or stalled connection brought is dropped.
    std::string message;
    char buffer[kHelperReceiveCapacity];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (message.size() < kHelperReceiveCapacity) {
        if (message.find('\0') != std::string::npos)
            return message;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        ReceiveResult got =
            connection.Receive(buffer, kHelperReceiveCapacity - message.size(), left);
        if (got.error == SocketError::Closed)
            return message;
        if (got.error != SocketError::None || got.length <= 0)
            return {};
        message.append(buffer, static_cast<size_t>(got.length));
    }
    return message;
}

}  // namespace rhvtl
