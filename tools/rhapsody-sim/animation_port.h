#pragma once

// Rhapsody's animation port as rhapsody-sim plays it: a TCP server on the local host that
// takes one animated application (here: the driver's relay) at a time, records the messages it
// sends and sends the messages a test asks for. A message is a 6-byte header, the decimal
// length in ASCII padded with zero bytes, and that many payload bytes; a negative header is a
// control message without payload.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/platform/sockets.h"

namespace rhapsody_sim {

class AnimationPort {
public:
    AnimationPort() = default;
    ~AnimationPort() { Stop(); }
    AnimationPort(const AnimationPort&) = delete;
    AnimationPort& operator=(const AnimationPort&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of its own; false when
    // the port cannot be had.
    bool Start(uint16_t port);
    void Stop();
    uint16_t port() const { return port_; }

    bool connected();
    // What the peer sent, one entry per message: the header's number, a blank and the payload.
    std::vector<std::string> Received();
    // Sends payload with its length header; false without a peer or when the send fails.
    bool SendPayload(const std::string& payload);
    // Sends a header alone, such as -2.
    bool SendHeader(int32_t value);
    // Sends payload with its header in three pieces with a pause after each of the first two,
    // as a busy network stack may hand them over: half the header, the rest of the header
    // with half the payload, the rest of the payload.
    bool SendPayloadInPieces(const std::string& payload, std::chrono::milliseconds pause);

private:
    void Serve();
    // Reads exactly length bytes unless the port stops or the peer goes; false then.
    bool ReadExactly(rhvtl::TcpSocket& peer, char* data, size_t length);
    bool Send(const std::string& bytes);

    rhvtl::SocketLayer socketLayer_;
    rhvtl::TcpSocket listener_;
    uint16_t port_ = 0;
    std::thread server_;
    std::atomic<bool> stop_{false};

    // Guards the peer against replacement while the test's thread sends, and the record.
    std::mutex lock_;
    rhvtl::TcpSocket peer_;
    std::vector<std::string> received_;
};

// The number in a header: decimal digits after an optional minus sign, up to the first other
// byte, as the animation framework reads it.
int32_t HeaderNumber(const char header[6]);

}  // namespace rhapsody_sim
