/*
 * Runs a loopback TCP server for tests. Start binds the listener and launches Serve on its own
 * thread. Serve accepts one peer at a time, reads length-headed messages through ReadExactly and
 * appends them to received_, then closes the peer and accepts again. The test's thread sends
 * through Send, which shares peer_ with Serve under lock_. stop_ is the only signal to the server
 * thread; Accept and ReadExactly wait at most kPoll, so Stop's join returns within about one poll.
 */
#include "tools/rhapsody-sim/animation_port.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace rhapsody_sim {
namespace {

constexpr size_t kHeaderLength = 6;
constexpr auto kPoll = std::chrono::milliseconds(100);

// Renders value in decimal and pads it with zero bytes to six: 25 gives "25" and four zero bytes.
// A text longer than six characters is cut to its first six.
std::string Header(int32_t value) {
    std::string header = std::to_string(value);
    header.resize(kHeaderLength, '\0');
    return header;
}

}  // namespace

// Accumulates digits after an optional '-' until the first non-digit or the sixth byte, so "12x4"
// gives 12 and a lone "-" gives 0.
int32_t HeaderNumber(const char header[6]) {
    size_t i = 0;
    const bool negative = header[0] == '-';
    if (negative) {
        ++i;
    }
    int32_t value = 0;
    for (; i < kHeaderLength && header[i] >= '0' && header[i] <= '9'; ++i) {
        value = value * 10 + (header[i] - '0');
    }
    return negative ? -value : value;
}

bool AnimationPort::Start(uint16_t port) {
    // A joinable thread means Start already succeeded; assigning over a joinable std::thread would
    // terminate the program.
    if (server_.joinable()) {
        return false;
    }
    // LocalPort stores the bound port in port_, which is how Start(0) reports the free port the
    // system chose.
    if (socketLayer_.Start() != rhvtl::SocketError::None ||
        listener_.Listen(rhvtl::kLoopbackAddress, port) != rhvtl::SocketError::None ||
        listener_.LocalPort(&port_) != rhvtl::SocketError::None) {
        // Stop closes the listener and releases the socket layer, whichever of them the failed
        // steps had reached.
        Stop();
        return false;
    }
    // stop_ may still be true from an earlier Stop, so it is cleared before the thread starts.
    stop_ = false;
    server_ = std::thread([this] { Serve(); });
    return true;
}

void AnimationPort::Stop() {
    stop_ = true;
    if (server_.joinable()) {
        // Joining first ends Serve before the peer and listener it uses are closed.
        server_.join();
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        peer_.Close();
    }
    listener_.Close();
    socketLayer_.Release();
}

bool AnimationPort::connected() {
    std::lock_guard<std::mutex> hold(lock_);
    return peer_.IsOpen();
}

std::vector<std::string> AnimationPort::Received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

bool AnimationPort::SendPayload(const std::string& payload) {
    return Send(Header(static_cast<int32_t>(payload.size())) + payload);
}

bool AnimationPort::SendHeader(int32_t value) {
    return Send(Header(value));
}

bool AnimationPort::SendPayloadInPieces(const std::string& payload,
                                        std::chrono::milliseconds pause) {
    const std::string message = Header(static_cast<int32_t>(payload.size())) + payload;
    // For payload "four" the message is ten bytes and the cuts are 3 and 8: "4" and two zero
    // bytes, then three zero bytes and "fo", then "ur".
    const size_t cuts[] = {kHeaderLength / 2, kHeaderLength + payload.size() / 2};
    size_t from = 0;
    for (const size_t cut : cuts) {
        if (!Send(message.substr(from, cut - from))) {
            return false;
        }
        from = cut;
        // The peer is not held while the piece is on its way.
        std::this_thread::sleep_for(pause);
    }
    return Send(message.substr(from));
}

bool AnimationPort::Send(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    return peer_.IsOpen() &&
           peer_.SendAll(bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

bool AnimationPort::ReadExactly(rhvtl::TcpSocket& peer, char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        if (stop_) {
            return false;
        }
        // Waits at most kPoll so stop_ is rechecked; a timeout or interruption retries, and any
        // other error, such as a closed peer, ends the read.
        auto result = peer.Receive(data + done, length - done, kPoll);
        if (result.length > 0) {
            done += static_cast<size_t>(result.length);
        } else if (result.error != rhvtl::SocketError::TimedOut &&
                   result.error != rhvtl::SocketError::Interrupted) {
            return false;
        }
    }
    return true;
}

void AnimationPort::Serve() {
    while (!stop_) {
        rhvtl::TcpSocket accepted;
        if (listener_.Accept(&accepted, kPoll) != rhvtl::SocketError::None) {
            continue;
        }
        // This thread is the only one that reads the peer or replaces it, so it reads without
        // the lock; the lock keeps a send of the test's thread off a socket being replaced.
        {
            std::lock_guard<std::mutex> hold(lock_);
            peer_ = std::move(accepted);
        }
        for (;;) {
            char header[kHeaderLength];
            if (!ReadExactly(peer_, header, sizeof(header))) {
                break;
            }
            // The length is at most six digits, so the payload is bounded by the header.
            const int32_t length = HeaderNumber(header);
            // Zero and negative headers carry no payload and are recorded as the number and a
            // blank, such as "-12 ".
            std::string payload(length > 0 ? static_cast<size_t>(length) : 0, '\0');
            if (!payload.empty() && !ReadExactly(peer_, payload.data(), payload.size())) {
                break;
            }
            std::lock_guard<std::mutex> hold(lock_);
            received_.push_back(std::to_string(length) + " " + payload);
        }
        // Reached when a read fails because the peer left or Stop was called.
        std::lock_guard<std::mutex> hold(lock_);
        peer_.Close();
    }
}

}  // namespace rhapsody_sim
