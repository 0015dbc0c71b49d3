#pragma once
// The animation framework of the simulated target program. It speaks to Rhapsody through two
// FDX channels, as an animated application under the debugger does: it writes "-10" to ask
// for Rhapsody, waits for the host's "-11", sends the messages its program file sets (a
// 6-byte decimal header, then the payload), reads what Rhapsody sends, and ends with "-12",
// after which it expects one zero byte. Each write is one packet on the channel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vantrel-sim/wire.h"

namespace vantrel_sim {

struct AnimationScript {
    std::string toHost;    // the channel the framework writes (the host reads it, "r")
    std::string fromHost;  // the channel the framework reads (the host writes it, "w")
    struct Message {
        uint32_t size = 0;
        // Milliseconds after the message before it (or after "-11"); 0 sends it at once.
        uint64_t afterMs = 0;
    };
    // The messages sent after "-11", in order.
    std::vector<Message> messages;
    // Payloads of 20 bytes or more begin with the monotonic clock in nanoseconds, 20 decimal
    // digits, taken when the message became readable on the channel.
    bool stamp = false;
    // Messages from Rhapsody (a "-2" counts) to read before ending with "-12"; the end also
    // waits until every message has been sent.
    uint32_t endAfter = 0;
};

class AnimationFramework {
public:
    explicit AnimationFramework(AnimationScript script) : script_(std::move(script)) {}

    const AnimationScript& script() const { return script_; }
    void AddMessage(AnimationScript::Message message) { script_.messages.push_back(message); }

    // A new run of the program: the channels were opened again.
    void Reset();
    // Called whenever the target may have changed: returns the packets to write on the
    // toHost channel now. The framework starts once the target runs with both channels open.
    std::vector<Bytes> Tick(bool running, bool channelsOpen, uint64_t nowMs);
    // Bytes the host wrote to the fromHost channel.
    void FromHost(const Bytes& bytes, uint64_t nowMs);
    // When Tick has something to send without being asked, if ever.
    std::optional<uint64_t> NextEventMs() const;

    // Lines for the simulator's trace: what the framework did and what it received.
    std::vector<std::string> TakeLog();

    // Byte i of the payload of message k (from 1) when it carries no stamp.
    static uint8_t PayloadByte(size_t message, size_t i) {
        return static_cast<uint8_t>('a' + (i + message) % 26);
    }
    // FNV-1a of the bytes: how the trace names a received payload.
    static uint32_t Fnv1a(const uint8_t* bytes, size_t length) {
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < length; ++i) {
            hash ^= bytes[i];
            hash *= 16777619u;
        }
        return hash;
    }

private:
    enum class Phase { Idle, Asked, Animating, Ending, Ended };
    Bytes Message(size_t number) const;
    void Parse();

    AnimationScript script_;
    Phase phase_ = Phase::Idle;
    size_t sent_ = 0;
    uint64_t nextSendMs_ = 0;
    uint64_t connectedAtMs_ = 0;
    uint32_t received_ = 0;
    Bytes input_;
    std::vector<std::string> log_;
};

}  // namespace vantrel_sim
