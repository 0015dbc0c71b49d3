#include "driver/animation/animation_peers.h"

#include <algorithm>
#include <mutex>

#include "driver/debugger/debugger_session.h"
#include "driver/debugger/fdx.h"
#include "driver/platform/tcp_connect.h"

namespace rhvtl {

namespace {

// A Rhapsody that takes nothing for this long is not waited for: the message is abandoned and
// the driver loop goes on.
constexpr std::chrono::milliseconds kModelSendTimeout{5000};

}  // namespace

int SessionAnimationTarget::Receive(uint8_t* buffer, int count) {
    std::lock_guard<std::mutex> hold(session_.lock());
    const uint32_t channel = session_.targetToModelChannel();
    // A message begun on a channel that has closed since cannot go on in another: the new
    // channel starts with a header.
    if (channel == 0 || channel != channel_) {
        channel_ = channel;
        return kStreamEnded;
    }
    return FdxReceive(channel, buffer, 1, std::min(count, kFdxMaxTransfer));
}

bool SessionAnimationTarget::Send(const uint8_t* data, size_t length) {
    return session_.SendToTarget(data, length);
}

void SessionAnimationTarget::EndAnimation() {
    session_.CloseAnimationChannels();
    session_.ForgetApplication();
}

SocketError SocketAnimationPort::StartSocketLayer() {
    return socketLayer_.Start();
}

void SocketAnimationPort::StopSocketLayer() {
    socketLayer_.Release();
}

uint32_t SocketAnimationPort::Create() {
    return CreateStreamSocket(&socket_);
}

uint32_t SocketAnimationPort::Connect(uint16_t port) {
    return ConnectStreamSocket(socket_, {kLoopbackAddress, port}, kModelSendTimeout);
}

uint32_t SocketAnimationPort::Close() {
    return CloseStreamSocket(socket_);
}

int SocketAnimationPort::Pending() {
    return PendingStreamBytes(socket_);
}

int SocketAnimationPort::Receive(uint8_t* buffer, size_t capacity) {
    const ReceiveResult got = socket_.Receive(buffer, capacity, std::chrono::microseconds(0));
    if (got.length > 0)
        return got.length;
    if (got.error == SocketError::Closed)
        return 0;
    return got.error == SocketError::TimedOut || got.error == SocketError::Interrupted ? kNothingYet
                                                                                       : -1;
}

int SocketAnimationPort::Send(const uint8_t* data, size_t length) {
    return socket_.SendAll(data, length);
}

}  // namespace rhvtl
