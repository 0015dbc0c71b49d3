#include "driver/animation/animation_relay.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/animation/animation_message.h"
#include "driver/platform/sockets.h"
#include "driver/report/report.h"

namespace rhvtl {

namespace {

using namespace std::chrono_literals;

constexpr int kConnectAttempts = 3;
constexpr auto kConnectRetryPause = 300ms;
constexpr auto kPiecePoll = 10ms;
// The target's framework needs the acknowledgement of its end before the channels close.
constexpr auto kEndGrace = 500ms;

void Log(const std::string& line) {
    GetDriverReport().Log(line);
}

std::string Format(const char* format, unsigned first, unsigned second) {
    char line[200];
    std::snprintf(line, sizeof(line), format, first, second);
    return line;
}

int AtMostInt(size_t length) {
    return static_cast<int>(std::min<size_t>(length, INT_MAX));
}

const char* Source(AnimationDirection direction) {
    return direction == AnimationDirection::TargetToModel ? "from the target" : "from Rhapsody";
}

void LogDropped(AnimationDirection direction, int32_t number, AnimationHeaderKind kind,
                size_t bufferLength) {
    std::string line = "Animation message " + std::string(Source(direction)) +
                       " dropped: header number " + std::to_string(number);
    if (kind == AnimationHeaderKind::Oversized)
        line += " does not fit the relay buffer of " + std::to_string(bufferLength) + " bytes.";
    else
        line += " is neither a payload length nor a control value.";
    Log(line);
}

}  // namespace

RelayBuffers::RelayBuffers(uint32_t fdxBufferLength)
    : targetToModel(std::max<size_t>(fdxBufferLength, kAnimationHeaderLength), 0),
      modelToTarget(std::max<size_t>(fdxBufferLength, kAnimationHeaderLength), 0) {}

AnimationRelay::AnimationRelay(AnimationRelayParts parts) : parts_(std::move(parts)) {}

bool AnimationRelay::ConnectAnimationPort() {
    // A target that asks again gets a fresh connection; the old socket is not left behind.
    if (parts_.port.IsOpen() || socketLayerStarted_)
        DisconnectAnimationPort();
    AnimationPort& port = parts_.port;
    if (const SocketError error = port.StartSocketLayer(); error != SocketError::None) {
        if (const char* refusal = SocketLayerRefusalText(error))
            Log(std::string("Error connecting to Rhapsody animation port: ") + refusal);
        return true;
    }
    socketLayerStarted_ = true;
    if (uint32_t code = port.Create()) {
        Log(Format("Error creating Rhapsody animation socket (error code: 0x%08X).", code, 0));
        port.StopSocketLayer();
        socketLayerStarted_ = false;
        return true;
    }
    uint32_t code = 0;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        code = port.Connect(parts_.animationPortNumber);
        if (code == 0) {
            parts_.animationConnected = true;
            return false;
        }
        parts_.sleep(kConnectRetryPause);
    }
    Log(
        Format("Error connecting to Rhapsody animation port %u (error code: %u). Restarting "
               "Rhapsody is needed.",
               parts_.animationPortNumber, code));
    port.Close();
    port.StopSocketLayer();
    socketLayerStarted_ = false;
    return true;
}

bool AnimationRelay::DisconnectAnimationPort() {
    parts_.animationConnected = false;
    bool failed = false;
    if (parts_.port.IsOpen()) {
        if (uint32_t code = parts_.port.Close()) {
            Log(Format("Error disconnecting from Rhapsody animation port %u (error code: %u).",
                       parts_.animationPortNumber, code));
            failed = true;
        }
    }
    // The socket is gone either way; the start of the socket layer is balanced once.
    if (socketLayerStarted_) {
        parts_.port.StopSocketLayer();
        socketLayerStarted_ = false;
    }
    return failed;
}

int AnimationRelay::SendAllToModel(const uint8_t* data, int length) {
    if (length < 1)
        return 0;
    if (!parts_.port.IsOpen())
        return -1;
    int sent = 0;
    while (sent < length) {
        const int part = parts_.port.Send(data + sent, static_cast<size_t>(length - sent));
        if (part <= 0)
            return -1;
        sent += part;
    }
    return length;
}

int AnimationRelay::PendingModelBytes() {
    return parts_.port.IsOpen() ? parts_.port.Pending() : -1;
}

bool AnimationRelay::RelayStep() {
    if (TargetToModel())
        return true;
    ModelToTarget();
    return false;
}

bool AnimationRelay::ReceiveFromTarget(uint8_t* buffer, size_t have, size_t length) {
    int idlePolls = 0;
    while (have < length) {
        const int got = parts_.target.Receive(buffer + have, AtMostInt(length - have));
        if (got < 0) {
            Log("Animation message from the target abandoned: the FDX receive failed after " +
                std::to_string(have) + " of " + std::to_string(length) + " bytes.");
            return false;
        }
        if (got == 0) {
            if (++idlePolls > kStallPolls) {
                Log("Animation message from the target abandoned: the target sent " +
                    std::to_string(have) + " of " + std::to_string(length) + " bytes.");
                return false;
            }
            parts_.sleep(kPiecePoll);
            continue;
        }
        idlePolls = 0;
        have += static_cast<size_t>(got);
    }
    return true;
}

bool AnimationRelay::DiscardFromTarget(size_t length) {
    // The announced bytes are read and thrown away, so that the next header is read where it
    // starts.
    std::array<uint8_t, 512> scratch;
    while (length > 0) {
        const size_t piece = std::min(length, scratch.size());
        if (!ReceiveFromTarget(scratch.data(), 0, piece))
            return false;
        length -= piece;
    }
    return true;
}

bool AnimationRelay::TargetToModel() {
    std::vector<uint8_t>& buffer = parts_.buffers.targetToModel;
    const int first = parts_.target.Receive(buffer.data(), kAnimationHeaderLength);
    if (first <= 0)
        return false;
    if (!ReceiveFromTarget(buffer.data(), static_cast<size_t>(first), kAnimationHeaderLength)) {
        std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
        return false;
    }
    const int32_t number = AnimationHeaderNumber(buffer.data());
    const AnimationHeaderKind kind =
        ClassifyAnimationHeader(number, AnimationDirection::TargetToModel, buffer.size());
    switch (kind) {
        case AnimationHeaderKind::Control:
            if (number == kAnimationConnectRequest) {
                std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
                if (ConnectAnimationPort())
                    return true;
                WriteAnimationHeader(kAnimationConnected, buffer.data());
                parts_.target.Send(buffer.data(), kAnimationHeaderLength);
                std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
                return false;
            }
            // The end of animation: the target's framework waits for one zero byte.
            std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
            parts_.target.Send(buffer.data(), 1);
            parts_.sleep(kEndGrace);
            DisconnectAnimationPort();
            parts_.target.EndAnimation();
            return false;
        case AnimationHeaderKind::Payload: {
            const size_t length = static_cast<size_t>(number);
            if (ReceiveFromTarget(buffer.data() + kAnimationHeaderLength, 0, length)) {
                SendAllToModel(buffer.data(), kAnimationHeaderLength);
                SendAllToModel(buffer.data() + kAnimationHeaderLength, static_cast<int>(length));
            }
            std::fill_n(buffer.begin(), kAnimationHeaderLength + length, 0);
            return false;
        }
        case AnimationHeaderKind::Oversized:
            LogDropped(AnimationDirection::TargetToModel, number, kind, buffer.size());
            std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
            DiscardFromTarget(static_cast<size_t>(number));
            return false;
        case AnimationHeaderKind::Invalid:
            LogDropped(AnimationDirection::TargetToModel, number, kind, buffer.size());
            std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
            return false;
    }
    return false;
}

void AnimationRelay::AbandonFromModel(const char* why) {
    Log(std::string("Animation message from Rhapsody abandoned: ") + why);
}

bool AnimationRelay::ReceiveFromModel(uint8_t* buffer, size_t have, size_t length) {
    int idlePolls = 0;
    while (have < length) {
        if (!parts_.port.IsOpen()) {
            AbandonFromModel("the animation connection is gone.");
            return false;
        }
        const int got = parts_.port.Receive(buffer + have, length - have);
        if (got == AnimationPort::kNothingYet) {
            if (++idlePolls > kStallPolls) {
                AbandonFromModel(("Rhapsody sent " + std::to_string(have) + " of " +
                                  std::to_string(length) + " bytes.")
                                     .c_str());
                return false;
            }
            parts_.sleep(kPiecePoll);
            continue;
        }
        if (got == 0) {
            // Nothing more can come on this connection; a new "-10" connects again.
            AbandonFromModel("Rhapsody closed the animation connection.");
            DisconnectAnimationPort();
            return false;
        }
        if (got < 0) {
            AbandonFromModel("the animation socket cannot be read.");
            return false;
        }
        idlePolls = 0;
        have += static_cast<size_t>(got);
    }
    return true;
}

bool AnimationRelay::DiscardFromModel(size_t length) {
    std::array<uint8_t, 512> scratch;
    while (length > 0) {
        const size_t piece = std::min(length, scratch.size());
        if (!ReceiveFromModel(scratch.data(), 0, piece))
            return false;
        length -= piece;
    }
    return true;
}

void AnimationRelay::ModelToTarget() {
    if (PendingModelBytes() <= 0)
        return;
    std::vector<uint8_t>& buffer = parts_.buffers.modelToTarget;
    if (!ReceiveFromModel(buffer.data(), 0, kAnimationHeaderLength)) {
        std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
        return;
    }
    const int32_t number = AnimationHeaderNumber(buffer.data());
    const AnimationHeaderKind kind =
        ClassifyAnimationHeader(number, AnimationDirection::ModelToTarget, buffer.size());
    switch (kind) {
        case AnimationHeaderKind::Control:
            parts_.target.Send(buffer.data(), kAnimationHeaderLength);
            std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
            return;
        case AnimationHeaderKind::Payload: {
            const size_t length = static_cast<size_t>(number);
            if (ReceiveFromModel(buffer.data() + kAnimationHeaderLength, 0, length)) {
                parts_.target.Send(buffer.data(), kAnimationHeaderLength);
                parts_.target.Send(buffer.data() + kAnimationHeaderLength, length);
            }
            std::fill_n(buffer.begin(), kAnimationHeaderLength + length, 0);
            return;
        }
        case AnimationHeaderKind::Oversized:
            LogDropped(AnimationDirection::ModelToTarget, number, kind, buffer.size());
            std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
            DiscardFromModel(static_cast<size_t>(number));
            return;
        case AnimationHeaderKind::Invalid:
            LogDropped(AnimationDirection::ModelToTarget, number, kind, buffer.size());
            std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
            return;
    }
}

}  // namespace rhvtl
