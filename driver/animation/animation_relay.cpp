/*
 * Moves animation messages between the target's channel and Rhapsody's socket, one whole message
 * each way in turn, for one time slice per RelayStep. Each direction keeps its buffer and a
 * MessageInProgress (bytes had, full length once the header is read, bytes left to skip) across
 * passes, so a message cut off by an empty read resumes on a later step. A complete header is
 * classified: a fitting payload is read and forwarded, an oversized one is read past and dropped,
 * and control values are acted on, the target's -10 opening the socket and its -12 closing both
 * sides.
 */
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

// Three connects with a pause after each refusal, the last included, so a port that never answers
// costs about 0.9 s of pauses before the error is logged.
constexpr int kConnectAttempts = 3;
constexpr auto kConnectRetryPause = 300ms;
// What a payload too large for the relay buffer is read past in.
constexpr size_t kSkipPiece = 512;
// The target's framework needs the acknowledgement of its end before the channels close.
constexpr auto kEndGrace = 500ms;

void Log(const std::string& line) {
    GetDriverReport().Log(line);
}

// Writes at most 199 characters; callers whose format has a single conversion pass 0 for the
// unused second value.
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

// Each buffer holds at least a header, so a header can always be read; with a length of 4 both get
// 6 bytes, and every positive length then sorts as Oversized.
RelayBuffers::RelayBuffers(uint32_t fdxBufferLength)
    : targetToModel(std::max<size_t>(fdxBufferLength, kAnimationHeaderLength), 0),
      modelToTarget(std::max<size_t>(fdxBufferLength, kAnimationHeaderLength), 0) {}

AnimationRelay::AnimationRelay(AnimationRelayParts parts) : parts_(std::move(parts)) {}

// Returns true on failure and false once connected; each failure path undoes what it had done, so
// socketLayerStarted_ matches the layer's state on every return.
bool AnimationRelay::ConnectAnimationPort() {
    // A target that asks again gets a fresh connection; the old socket is not left behind.
    if (parts_.port.IsOpen() || socketLayerStarted_)
        CloseModelConnection();
    AnimationPort& port = parts_.port;
    if (const SocketError error = port.StartSocketLayer(); error != SocketError::None) {
        // A refusal without a text is not logged, but the failure is returned all the same.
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

// Unlike CloseModelConnection alone, as LoseModel uses it, this also drops a half-read message
// from the target, so after an end of animation neither direction resumes an old message.
bool AnimationRelay::DisconnectAnimationPort() {
    Forget(parts_.buffers.targetToModel, fromTarget_);
    return CloseModelConnection();
}

// Returns true only when closing the socket reported an error; the half-read message from Rhapsody
// is dropped and the connection counts as gone in every case.
bool AnimationRelay::CloseModelConnection() {
    Forget(parts_.buffers.modelToTarget, fromModel_);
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

void AnimationRelay::LoseModel(const std::string& line) {
    Log(line);
    // Rhapsody connects again for its next animation, and the target asks with a new "-10";
    // until then the target's messages have nowhere to go.
    CloseModelConnection();
}

// Returns length once every byte went out, 0 when there is nothing to send, and -1 when there is
// no socket or a send takes no bytes; a partial send is repeated from where it stopped.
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

// -1 stands for no connection, apart from 0 bytes pending.
int AnimationRelay::PendingModelBytes() {
    return parts_.port.IsOpen() ? parts_.port.Pending() : -1;
}

// The slice's end is checked only after a full round, so at least one round runs. With two
// messages waiting from the target and none from Rhapsody, rounds one and two move one each, round
// three finds nothing on either side, and the step returns Moved.
RelayOutcome AnimationRelay::RelayStep() {
    // One message each way in turn, so that neither direction's backlog holds up the other's.
    // A side that had nothing whole is not asked again in this pass.
    const auto end = parts_.now() + parts_.slice;
    bool fromTarget = true;
    bool fromModel = true;
    bool moved = false;
    while (fromTarget || fromModel) {
        if (fromTarget) {
            const Half half = TargetToModel();
            if (half == Half::CannotGoOn)
                return RelayOutcome::CannotGoOn;
            fromTarget = half == Half::Message;
        }
        if (fromModel)
            fromModel = ModelToTarget() == Half::Message;
        moved = moved || fromTarget || fromModel;
        if (parts_.now() >= end)
            break;
    }
    return moved ? RelayOutcome::Moved : RelayOutcome::Idle;
}

// Zeroes only the bytes this message filled, bounded by the buffer's size, then clears all three
// counts, so the next read starts with a header.
void AnimationRelay::Forget(std::vector<uint8_t>& buffer, MessageInProgress& message) {
    std::fill_n(buffer.begin(), std::min(message.have, buffer.size()), 0);
    message = {};
}

AnimationRelay::Half AnimationRelay::TargetToModel() {
    std::vector<uint8_t>& buffer = parts_.buffers.targetToModel;
    MessageInProgress& message = fromTarget_;
    // Reads one message while the channel has bytes. An empty receive, or a failed one, ends
    // this direction's turn in the pass; the message waits where it is for a later pass,
    // however long the target stands still (a Break in the debugger stops it anywhere).
    for (;;) {
        // Reads past an oversized payload in pieces of at most 512 bytes: a length of 20000 takes
        // 39 full pieces and one of 32 bytes, and the dropped message then counts as one Message.
        if (message.toSkip > 0) {
            std::array<uint8_t, kSkipPiece> scratch;
            const int got = parts_.target.Receive(
                scratch.data(), AtMostInt(std::min(message.toSkip, scratch.size())));
            // A new channel starts with a header, so the rest of the skip is abandoned.
            if (got == AnimationTarget::kStreamEnded)
                message = {};
            if (got <= 0)
                return Half::Nothing;
            message.toSkip -= std::min(message.toSkip, static_cast<size_t>(got));
            if (message.toSkip == 0)
                return Half::Message;
            continue;
        }
        // have counts from the buffer's start, so once the header is read wanted grows to header
        // plus payload and the header stays in front for forwarding: a header of 100 makes wanted
        // 106.
        const size_t wanted = message.length == 0 ? kAnimationHeaderLength : message.length;
        const int got = parts_.target.Receive(buffer.data() + message.have,
                                              AtMostInt(wanted - message.have));
        // A half-read message cannot go on in another channel, so it is dropped.
        if (got == AnimationTarget::kStreamEnded)
            Forget(buffer, message);
        if (got <= 0)
            return Half::Nothing;
        message.have += std::min(static_cast<size_t>(got), wanted - message.have);
        if (message.have < wanted)
            continue;
        if (message.length != 0) {
            ForwardToModel();
            return Half::Message;
        }
        // A full header with no length yet: TargetHeader sets a length or a skip, or acts on a
        // control value.
        switch (TargetHeader(AnimationHeaderNumber(buffer.data()))) {
            case Next::ReadPayload:
                continue;
            case Next::Done:
                return Half::Message;
            case Next::RelayCannotGoOn:
                return Half::CannotGoOn;
        }
    }
}

AnimationRelay::Next AnimationRelay::TargetHeader(int32_t number) {
    std::vector<uint8_t>& buffer = parts_.buffers.targetToModel;
    MessageInProgress& message = fromTarget_;
    const AnimationHeaderKind kind =
        ClassifyAnimationHeader(number, AnimationDirection::TargetToModel, buffer.size());
    switch (kind) {
        case AnimationHeaderKind::Payload:
            message.length = kAnimationHeaderLength + static_cast<size_t>(number);
            return Next::ReadPayload;
        case AnimationHeaderKind::Oversized:
            LogDropped(AnimationDirection::TargetToModel, number, kind, buffer.size());
            Forget(buffer, message);
            // Returning ReadPayload takes the loop into the skip branch, which reads the payload
            // past instead of into the buffer.
            message.toSkip = static_cast<size_t>(number);
            return Next::ReadPayload;
        case AnimationHeaderKind::Invalid:
            LogDropped(AnimationDirection::TargetToModel, number, kind, buffer.size());
            Forget(buffer, message);
            return Next::Done;
        case AnimationHeaderKind::Control:
            break;
    }
    // Zeroing the header is what makes the first byte sent for the end below the zero byte the
    // target waits for.
    Forget(buffer, message);
    if (number == kAnimationConnectRequest) {
        if (ConnectAnimationPort())
            return Next::RelayCannotGoOn;
        // The -11 answer is written into the same buffer and cleared after sending, so the next
        // header starts on zero bytes.
        WriteAnimationHeader(kAnimationConnected, buffer.data());
        parts_.target.Send(buffer.data(), kAnimationHeaderLength);
        std::fill_n(buffer.begin(), kAnimationHeaderLength, 0);
        return Next::Done;
    }
    // The end of animation: the target's framework waits for one zero byte.
    parts_.target.Send(buffer.data(), 1);
    // The acknowledgement goes out before the grace, and Rhapsody's side is closed before the
    // target's channels.
    parts_.sleep(kEndGrace);
    DisconnectAnimationPort();
    parts_.target.EndAnimation();
    return Next::Done;
}

void AnimationRelay::ForwardToModel() {
    std::vector<uint8_t>& buffer = parts_.buffers.targetToModel;
    const int length = static_cast<int>(fromTarget_.length);
    const bool open = parts_.port.IsOpen();
    // Without Rhapsody the message has nowhere to go; with it, a send that fails is a
    // connection that is gone.
    const bool failed =
        open && (SendAllToModel(buffer.data(), kAnimationHeaderLength) < 0 ||
                 SendAllToModel(buffer.data() + kAnimationHeaderLength,
                                length - static_cast<int>(kAnimationHeaderLength)) < 0);
    // The buffer is cleared whether the send worked, failed or had no connection, and before
    // LoseModel closes the socket.
    Forget(buffer, fromTarget_);
    if (failed)
        LoseModel("The animation connection to Rhapsody failed: a message could not be sent.");
}

AnimationRelay::Half AnimationRelay::ModelToTarget() {
    // Without a connection there is nothing to read and no loss to log.
    if (!parts_.port.IsOpen())
        return Half::Nothing;
    std::vector<uint8_t>& buffer = parts_.buffers.modelToTarget;
    MessageInProgress& message = fromModel_;
    // Reads while the socket has bytes, without waiting for any; a message not yet whole
    // waits for the next pass. A read of no bytes at all is Rhapsody closing the connection,
    // whether or not a message had begun.
    for (;;) {
        std::array<uint8_t, kSkipPiece> scratch;
        const size_t wanted = message.length == 0 ? kAnimationHeaderLength : message.length;
        // While skipping, bytes go to scratch and are thrown away; otherwise they are appended
        // after what the buffer already holds.
        uint8_t* into = message.toSkip > 0 ? scratch.data() : buffer.data() + message.have;
        const size_t room =
            message.toSkip > 0 ? std::min(message.toSkip, scratch.size()) : wanted - message.have;
        const int got = parts_.port.Receive(into, room);
        // The receive does not wait: a timeout or interruption means no bytes yet, and this
        // direction's turn ends.
        if (got == AnimationPort::kNothingYet)
            return Half::Nothing;
        if (got == 0) {
            LoseModel("Rhapsody closed the animation connection.");
            return Half::Nothing;
        }
        if (got < 0) {
            LoseModel("The animation connection to Rhapsody failed: it cannot be read.");
            return Half::Nothing;
        }
        const size_t taken = std::min(static_cast<size_t>(got), room);
        if (message.toSkip > 0) {
            message.toSkip -= taken;
            if (message.toSkip == 0)
                return Half::Message;
            continue;
        }
        message.have += taken;
        if (message.have < wanted)
            continue;
        if (message.length != 0) {
            parts_.target.Send(buffer.data(), kAnimationHeaderLength);
            parts_.target.Send(buffer.data() + kAnimationHeaderLength,
                               message.length - kAnimationHeaderLength);
            Forget(buffer, message);
            return Half::Message;
        }
        // ReadPayload goes on in the same turn, reading the payload, or past it when it is
        // oversized.
        if (ModelHeader(AnimationHeaderNumber(buffer.data())) == Next::Done)
            return Half::Message;
    }
}

AnimationRelay::Next AnimationRelay::ModelHeader(int32_t number) {
    std::vector<uint8_t>& buffer = parts_.buffers.modelToTarget;
    MessageInProgress& message = fromModel_;
    const AnimationHeaderKind kind =
        ClassifyAnimationHeader(number, AnimationDirection::ModelToTarget, buffer.size());
    switch (kind) {
        // Of the control values, only -2 counts in this direction.
        case AnimationHeaderKind::Control:
            // "-2" goes to the target as a header alone.
            parts_.target.Send(buffer.data(), kAnimationHeaderLength);
            Forget(buffer, message);
            return Next::Done;
        case AnimationHeaderKind::Payload:
            message.length = kAnimationHeaderLength + static_cast<size_t>(number);
            return Next::ReadPayload;
        case AnimationHeaderKind::Oversized:
            LogDropped(AnimationDirection::ModelToTarget, number, kind, buffer.size());
            Forget(buffer, message);
            message.toSkip = static_cast<size_t>(number);
            return Next::ReadPayload;
        case AnimationHeaderKind::Invalid:
            LogDropped(AnimationDirection::ModelToTarget, number, kind, buffer.size());
            Forget(buffer, message);
            return Next::Done;
    }
    return Next::Done;
}

}  // namespace rhvtl
