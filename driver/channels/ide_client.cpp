#include "driver/channels/ide_client.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "driver/channels/ide_frames.h"

namespace rhvtl {

namespace {

using Clock = std::chrono::steady_clock;

// An exchange on a kept connection that the driver closed before it read anything: a driver
// started anew since. The request can go out once more on a new connection.
constexpr int kClosedUnanswered = -100;

enum class Received { All, Closed, Short };

// How long one wait for reply bytes lasts before the exchange looks whether it was hung up:
// not every system wakes a wait on a socket that another thread shut down.
constexpr std::chrono::milliseconds kHangUpCheckInterval{100};

// Receives exactly `length` bytes before the deadline, unless hungUp() says to stop.
template <typename HungUp>
Received ReceiveExactly(TcpSocket& socket, uint8_t* buffer, size_t length,
                        Clock::time_point deadline, const HungUp& hungUp) {
    size_t received = 0;
    while (received < length) {
        if (hungUp())
            return received == 0 ? Received::Closed : Received::Short;
        const auto left = std::min<Clock::duration>(deadline - Clock::now(), kHangUpCheckInterval);
        if (left <= Clock::duration::zero())
            return Received::Short;
        ReceiveResult got =
            socket.Receive(buffer + received, length - received,
                           std::chrono::duration_cast<std::chrono::microseconds>(left));
        if (got.length <= 0 && got.error == SocketError::TimedOut)
            continue;
        // Closed or reset before the first byte: the request was never answered.
        if (got.length <= 0 && got.error != SocketError::TimedOut && received == 0)
            return Received::Closed;
        if (got.length <= 0)
            return Received::Short;
        received += static_cast<size_t>(got.length);
    }
    return Received::All;
}

std::string Frame(int code, std::string_view payload, bool withPayload) {
    std::string frame = std::to_string(code);
    frame.resize(ide::kCodeWidth, '\0');
    if (withPayload) {
        frame += payload;
        frame += '\0';
    }
    return frame;
}

}  // namespace

IdeClient::IdeClient(uint16_t port, IdeClientTimeouts timeouts)
    : port_(port), timeouts_(timeouts) {}

IdeClient::IdeClient(IdePortLookup publishedPort, IdeClientTimeouts timeouts)
    : publishedPort_(std::move(publishedPort)), timeouts_(timeouts) {}

void IdeClient::SetPort(uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (port != port_)
        CloseConnection();
    port_ = port;
}

void IdeClient::HangUp() {
    ++hangUps_;
    {
        // A request in progress waits on the socket: the shutdown wakes it, and the handle
        // stays its own until it closes it.
        std::lock_guard<std::mutex> hold(socketLock_);
        socket_.Shutdown();
    }
    std::unique_lock<std::mutex> request(mutex_, std::try_to_lock);
    if (request.owns_lock())
        CloseConnection();
}

void IdeClient::CloseConnection() {
    std::lock_guard<std::mutex> hold(socketLock_);
    socket_.Close();
}

uint16_t IdeClient::PortToConnectTo() {
    if (port_)
        return *port_;
    if (publishedPort_) {
        if (std::optional<uint16_t> published = publishedPort_())
            return *published;
    }
    return kDefaultIdeToDriverPort;
}

int IdeClient::Connect() {
    return Request(ide::kRequestConnect, {}, nullptr);
}
int IdeClient::Disconnect() {
    return Request(ide::kRequestDisconnect, {}, nullptr);
}
int IdeClient::Download(std::string_view applicationPath) {
    return Request(ide::kRequestDownload, applicationPath, nullptr);
}
int IdeClient::Close() {
    return Request(ide::kRequestClose, {}, nullptr);
}
int IdeClient::Run() {
    return Request(ide::kRequestRun, {}, nullptr);
}
int IdeClient::Break() {
    return Request(ide::kRequestBreak, {}, nullptr);
}
int IdeClient::Exit() {
    return Request(ide::kRequestExit, {}, nullptr);
}
int IdeClient::Status(uint32_t* status) {
    return Request(ide::kRequestStatus, {}, status);
}
int IdeClient::Go() {
    return Request(ide::kRequestGo, {}, nullptr);
}

int IdeClient::Request(int code, std::string_view payload, uint32_t* status) {
    const bool download = code == ide::kRequestDownload;
    // The driver takes a frame in one receive of kFrameCapacity bytes; the path's zero byte
    // must be inside it. A zero inside the path would cut it short at the driver.
    if (download && (ide::kPayloadAt + payload.size() + 1 > ide::kFrameCapacity ||
                     payload.find('\0') != std::string_view::npos)) {
        return kIdePathTooLong;
    }
    const std::string frame = Frame(code, payload, download);
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t hangUps = hangUps_;
    const bool reused = socket_.IsOpen();
    int answer = Exchange(frame, code, status, hangUps);
    // A hang-up meanwhile ended the exchange on purpose: the request is not sent again.
    if (answer == kClosedUnanswered && reused && hangUps_ == hangUps)
        answer = Exchange(frame, code, status, hangUps);
    return answer == kClosedUnanswered ? kIdeNoReply : answer;
}

int IdeClient::Exchange(const std::string& frame, int code, uint32_t* status, uint64_t hangUps) {
    // A kept connection with anything waiting on it is closed (the driver ended) or holds a
    // reply nobody asked for: neither can carry the next request.
    if (socket_.IsOpen()) {
        uint8_t waiting = 0;
        if (socket_.Peek(&waiting, 1).error != SocketError::TimedOut)
            CloseConnection();
    }
    if (!socket_.IsOpen()) {
        TcpSocket fresh;
        if (fresh.Connect({kLoopbackAddress, PortToConnectTo()}, timeouts_.connect) !=
            SocketError::None)
            return kIdeDriverUnreachable;
        std::lock_guard<std::mutex> hold(socketLock_);
        socket_ = std::move(fresh);
    }
    if (socket_.SendAll(frame.data(), frame.size()) != static_cast<int>(frame.size())) {
        CloseConnection();
        return kClosedUnanswered;
    }
    const auto deadline =
        Clock::now() + (code == ide::kRequestDownload ? timeouts_.download : timeouts_.reply);
    std::array<uint8_t, ide::kCodeWidth> reply{};
    auto hungUp = [&] { return hangUps_ != hangUps; };
    const Received received =
        ReceiveExactly(socket_, reply.data(), reply.size(), deadline, hungUp);
    if (received != Received::All) {
        CloseConnection();
        return received == Received::Closed ? kClosedUnanswered : kIdeNoReply;
    }
    if (reply == ide::kError)
        return kIdeFailed;
    if (reply != ide::kAcknowledge) {
        CloseConnection();
        return kIdeBadReply;
    }
    if (code == ide::kRequestStatus) {
        std::array<uint8_t, ide::kStatusWordLength> word{};
        if (ReceiveExactly(socket_, word.data(), word.size(), deadline, hungUp) !=
            Received::All) {
            CloseConnection();
            return kIdeNoReply;
        }
        if (status != nullptr)
            *status =
                word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
    }
    return kIdeAcknowledged;
}

}  // namespace rhvtl
