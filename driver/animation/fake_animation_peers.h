#pragma once
// In-memory peers of the relay for its tests and its fuzz target: a target whose channel
// hands out the packets it was given, and an animation port whose socket yields the pieces
// it was given. Both record what the relay sent them.

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/animation/animation_relay.h"

namespace rhvtl::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A header as the peers write it: the number padded with zero bytes to six.
inline std::string Header(int number) {
    std::string header = std::to_string(number);
    header.resize(6, '\0');
    return header;
}

class FakeTarget final : public AnimationTarget {
public:
    // One packet the target wrote.
    void Write(const std::string& packet) { packets.push_back({ToBytes(packet), false}); }
    // A receive that finds the channel empty, and one that fails.
    void Nothing() { packets.push_back({{}, false}); }
    void Fail() { packets.push_back({{}, true}); }
    // The channel was closed, or another opened in its place.
    void EndStream() { packets.push_back({{}, true, true}); }

    // A receive takes from the front packet and leaves the rest of it for the next one, as
    // the client keeps the tail of a packet.
    int Receive(uint8_t* buffer, int count) override {
        ++receives;
        if (packets.empty())
            return 0;
        Packet& front = packets.front();
        if (front.bytes.empty()) {
            const Packet empty = front;
            packets.pop_front();
            return empty.streamEnded ? kStreamEnded : empty.fail ? -1 : 0;
        }
        const size_t taken = std::min(front.bytes.size(), static_cast<size_t>(count));
        std::memcpy(buffer, front.bytes.data(), taken);
        front.bytes.erase(front.bytes.begin(),
                          front.bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        if (front.bytes.empty())
            packets.pop_front();
        return static_cast<int>(taken);
    }
    bool Send(const uint8_t* data, size_t length) override {
        sent.emplace_back(data, data + length);
        return failSends;
    }
    void EndAnimation() override { ++ended; }

    struct Packet {
        Bytes bytes;
        bool fail;
        bool streamEnded = false;
    };
    std::deque<Packet> packets;
    size_t receives = 0;
    std::vector<Bytes> sent;  // one entry per send, in order
    bool failSends = false;
    int ended = 0;
};

class FakePort final : public AnimationPort {
public:
    SocketError StartSocketLayer() override {
        ++starts;
        return startError;
    }
    void StopSocketLayer() override { ++stops; }
    uint32_t Create() override { return createCode; }
    uint32_t Connect(uint16_t port) override {
        connectedPort = port;
        ++connectAttempts;
        if (connectCode == 0) {
            open = true;
            ++connections;
        }
        return connectCode;
    }
    uint32_t Close() override {
        open = false;
        ++closes;
        return closeCode;
    }
    bool IsOpen() const override { return open; }
    int Pending() override {
        ++pendingQueries;
        if (!pieces.empty() && pieces.front().empty()) {
            pieces.pop_front();
            return 0;
        }
        size_t total = 0;
        for (const Bytes& piece : pieces)
            total += piece.size();
        return static_cast<int>(total);
    }
    int Receive(uint8_t* buffer, size_t capacity) override {
        ++receives;
        if (pieces.empty())
            return closedByRhapsody ? 0 : kNothingYet;
        Bytes& front = pieces.front();
        if (front.empty()) {
            pieces.pop_front();
            return kNothingYet;
        }
        const size_t taken = std::min(front.size(), capacity);
        std::memcpy(buffer, front.data(), taken);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(taken));
        if (front.empty())
            pieces.pop_front();
        return static_cast<int>(taken);
    }
    int Send(const uint8_t* data, size_t length) override {
        if (failSends)
            return -1;
        received.insert(received.end(), data, data + length);
        return static_cast<int>(length);
    }

    // What Rhapsody sends, as the pieces the socket yields; an empty piece is a read that
    // finds nothing yet.
    void Write(const std::string& piece) { pieces.push_back(ToBytes(piece)); }
    void Nothing() { pieces.emplace_back(); }

    SocketError startError = SocketError::None;
    uint32_t createCode = 0, connectCode = 0, closeCode = 0;
    bool open = false;
    bool closedByRhapsody = false;  // once the pieces are read
    bool failSends = false;
    int starts = 0, stops = 0, connectAttempts = 0, connections = 0, closes = 0;
    int pendingQueries = 0, receives = 0;
    uint16_t connectedPort = 0;
    std::deque<Bytes> pieces;
    Bytes received;  // everything Rhapsody got, in order
};

}  // namespace rhvtl::test
