// Animation headers and payloads come from the target's program and from whatever connects
// as Rhapsody's animation port. The relay runs on fuzzed packets from the target and fuzzed
// pieces from Rhapsody; whatever it forwards to either side must be whole messages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/animation/animation_message.h"
#include "driver/animation/animation_relay.h"
#include "driver/animation/fake_animation_peers.h"

namespace {

using rhvtl::kAnimationHeaderLength;
using rhvtl::test::Bytes;

// Splits the input into pieces: a length byte, then that many bytes; the length byte's top bit
// chooses the side, 0xFF is an empty poll, 0xFE a failed receive on the target side.
void Feed(const uint8_t* data, size_t size, rhvtl::test::FakeTarget& target,
          rhvtl::test::FakePort& port) {
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const bool toTarget = (control & 0x80) == 0;
        if (control == 0xFF) {
            port.Nothing();
            continue;
        }
        if (control == 0xFE) {
            target.Fail();
            continue;
        }
        const size_t length = std::min<size_t>(control & 0x7F, size - at);
        const std::string piece(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (toTarget)
            target.Write(piece);
        else
            port.Write(piece);
    }
}

// A stream of whole messages with payloads that fit a buffer of the given length, each
// header followed by exactly its payload; control headers of that direction stand alone.
bool WholeMessages(const Bytes& bytes, size_t bufferLength) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kAnimationHeaderLength)
            return false;
        const int32_t number = rhvtl::AnimationHeaderNumber(bytes.data() + at);
        at += kAnimationHeaderLength;
        if (number <= 0 || static_cast<size_t>(number) > bufferLength - kAnimationHeaderLength)
            return false;
        if (bytes.size() - at < static_cast<size_t>(number))
            return false;
        at += static_cast<size_t>(number);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte sets the buffer length, small enough for headers to overflow it.
    const uint32_t bufferLength = data[0];
    rhvtl::test::FakeTarget target;
    rhvtl::test::FakePort port;
    rhvtl::RelayBuffers buffers(bufferLength);
    std::atomic<bool> connected{false};
    rhvtl::AnimationRelay relay(
        {target, port, buffers, connected, 1234, [](std::chrono::milliseconds) {}});
    Feed(data + 1, size - 1, target, port);
    for (int pass = 0; pass < 64 && (!target.packets.empty() || !port.pieces.empty()); ++pass)
        relay.RelayStep();

    if (!WholeMessages(port.received, buffers.targetToModel.size()))
        __builtin_trap();
    // To the target: "-11", "-2" and payload headers of six bytes, the end's single zero
    // byte, and each payload right after its header.
    for (size_t i = 0; i < target.sent.size(); ++i) {
        const Bytes& sent = target.sent[i];
        if (sent.size() == 1) {
            if (sent[0] != 0)
                __builtin_trap();
            continue;
        }
        if (sent.size() != kAnimationHeaderLength)
            __builtin_trap();
        const int32_t number = rhvtl::AnimationHeaderNumber(sent.data());
        if (number == -11 || number == -2)
            continue;
        if (number <= 0 || i + 1 >= target.sent.size() ||
            target.sent[i + 1].size() != static_cast<size_t>(number))
            __builtin_trap();
        ++i;
    }
    // A message still in progress is forgotten when animation ends, its bytes with it.
    relay.DisconnectAnimationPort();
    for (uint8_t byte : buffers.targetToModel)
        if (byte != 0)
            __builtin_trap();
    for (uint8_t byte : buffers.modelToTarget)
        if (byte != 0)
            __builtin_trap();
    return 0;
}
