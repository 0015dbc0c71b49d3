#pragma once
// The animation relay. Rhapsody animates a model by exchanging messages with the instrumented
// application over TCP; when the application runs on a target under the debugger it cannot
// reach Rhapsody's socket, so the driver stands in for it: it connects to Rhapsody's animation
// port and copies messages between that connection and two FDX channels, one per direction.
// The driver loop calls RelayStep once per pass while the target runs, and begins the next
// pass without a pause while messages flow.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/platform/sockets.h"

namespace rhvtl {

// The target's side: the two animation channels of the debugger session.
class AnimationTarget {
public:
    virtual ~AnimationTarget() = default;
    // One receive of at most count bytes from the target-to-model channel, under the session
    // lock: the bytes received, 0 when the channel holds nothing, -1 when the receive failed,
    // kStreamEnded when the channel was closed or another one opened in its place since the
    // last receive. Never waits for data.
    static constexpr int kStreamEnded = -2;
    virtual int Receive(uint8_t* buffer, int count) = 0;
    // Sends to the model-to-target channel; true on failure.
    virtual bool Send(const uint8_t* data, size_t length) = 0;
    // The target ended animation: stop it, forget the application and close both channels.
    virtual void EndAnimation() = 0;
};

// Rhapsody's side: the animation port, reached through the system's sockets. Codes are the
// system's own (0 = done), as users report them from the log.
class AnimationPort {
public:
    virtual ~AnimationPort() = default;
    virtual SocketError StartSocketLayer() = 0;
    virtual void StopSocketLayer() = 0;
    virtual uint32_t Create() = 0;
    virtual uint32_t Connect(uint16_t port) = 0;
    // Closes the socket, which is gone afterwards whatever the code says.
    virtual uint32_t Close() = 0;
    virtual bool IsOpen() const = 0;
    // Bytes waiting on the socket, -1 when the system cannot tell.
    virtual int Pending() = 0;
    // Reads what is there, at most capacity bytes, without waiting: the bytes read, 0 when
    // Rhapsody closed the connection, kNothingYet when nothing is there, -1 on an error.
    static constexpr int kNothingYet = -2;
    virtual int Receive(uint8_t* buffer, size_t capacity) = 0;
    // Sends the bytes: how many went out, or -1.
    virtual int Send(const uint8_t* data, size_t length) = 0;
};

// The relay's two buffers, one per direction, each FDXBufferLength bytes (never less than a
// header) and zero-filled. A message is assembled with its header at offset 0 and its payload
// from offset 6; it stays there, as far as it came, until the rest arrives in a later pass.
struct RelayBuffers {
    explicit RelayBuffers(uint32_t fdxBufferLength);
    std::vector<uint8_t> targetToModel;
    std::vector<uint8_t> modelToTarget;
};

// What one relay pass did.
enum class RelayOutcome {
    Idle,        // no message came whole either way
    Moved,       // at least one message went through
    CannotGoOn,  // the connection to Rhapsody's animation port could not be made
};

// How long one pass goes on relaying while messages are ready. A busy model sends hundreds a
// second, more than one per pass can carry, but the pass's other steps (IDE requests, helper
// commands, the refreshes) must keep their rate while a backlog drains.
inline constexpr std::chrono::milliseconds kRelaySlice{5};

struct AnimationRelayParts {
    AnimationTarget& target;
    AnimationPort& port;
    RelayBuffers& buffers;
    // Set while the relay holds Rhapsody's animation port; the IDE server reads it.
    std::atomic<bool>& animationConnected;
    uint16_t animationPortNumber = 0;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::steady_clock::duration slice = kRelaySlice;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

class AnimationRelay {
public:
    explicit AnimationRelay(AnimationRelayParts parts);

    // One pass: a message from the target to Rhapsody, then one from Rhapsody to the target,
    // and again while either side has more, until neither has or the slice is used up. It
    // reads what each side has now and never waits for more: a message that is not whole yet
    // is kept, header and bytes so far, and goes on in a later pass. CannotGoOn when the
    // connection to Rhapsody's animation port could not be made.
    RelayOutcome RelayStep();

    // True on failure, which has been logged.
    bool ConnectAnimationPort();
    // Lets go of Rhapsody's animation port and forgets the messages in progress both ways:
    // animation ends, and the target's channels end with it.
    bool DisconnectAnimationPort();
    // Sends all length bytes: length, 0 for a length below 1, -1 on an error.
    int SendAllToModel(const uint8_t* data, int length);
    // Bytes waiting on the animation socket, -1 on an error or without a connection.
    int PendingModelBytes();

private:
    // How far one direction's message has come, across passes.
    struct MessageInProgress {
        size_t have = 0;    // bytes in the buffer: the header first, then the payload
        size_t length = 0;  // header and payload, once the header is whole
        size_t toSkip = 0;  // bytes of a payload too large for the buffer, still to read past
    };
    // What the header just completed asks for.
    enum class Next { ReadPayload, Done, RelayCannotGoOn };
    // What one direction did: a message went through (or was dropped, or was a control
    // message), nothing came whole, or the relay cannot go on.
    enum class Half { Message, Nothing, CannotGoOn };

    Half TargetToModel();
    Next TargetHeader(int32_t number);
    void ForwardToModel();
    Half ModelToTarget();
    Next ModelHeader(int32_t number);
    // Zeroes what the message brought into the buffer and starts the next one.
    static void Forget(std::vector<uint8_t>& buffer, MessageInProgress& message);
    // Rhapsody's side is gone: the connection is closed (logged) and the message from
    // Rhapsody in progress forgotten; the target's side goes on where it is.
    void LoseModel(const std::string& line);
    bool CloseModelConnection();

    AnimationRelayParts parts_;
    bool socketLayerStarted_ = false;
    MessageInProgress fromTarget_;
    MessageInProgress fromModel_;
};

}  // namespace rhvtl
