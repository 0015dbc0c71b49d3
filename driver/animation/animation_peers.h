#pragma once
// The relay's two peers as the driver has them: the debugger session's animation channels and
// a socket to Rhapsody's animation port on the local host.

#include "driver/animation/animation_relay.h"
#include "driver/platform/sockets.h"

namespace rhvtl {

class DebuggerSession;

class SessionAnimationTarget final : public AnimationTarget {
public:
    explicit SessionAnimationTarget(DebuggerSession& session) : session_(session) {}
    int Receive(uint8_t* buffer, int count) override;
    bool Send(const uint8_t* data, size_t length) override;
    void EndAnimation() override;

private:
    DebuggerSession& session_;
    uint32_t channel_ = 0;  // the one the last receive read; relay thread only
};

class SocketAnimationPort final : public AnimationPort {
public:
    SocketError StartSocketLayer() override;
    void StopSocketLayer() override;
    uint32_t Create() override;
    uint32_t Connect(uint16_t port) override;
    uint32_t Close() override;
    bool IsOpen() const override { return socket_.IsOpen(); }
    int Pending() override;
    int Receive(uint8_t* buffer, size_t capacity) override;
    int Send(const uint8_t* data, size_t length) override;

private:
    // Declared first, so that the socket closes before the layer is released.
    SocketLayer socketLayer_;
    TcpSocket socket_;
};

}  // namespace rhvtl
