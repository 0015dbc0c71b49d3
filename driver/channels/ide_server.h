#pragma once
// The IDE command server. Rhapsody's IDE interface DLL connects to the driver on
// IDEToDriverPort and sends one binary frame per request: connect to VANTREL, download the
// application, run, break, report the target state, let go. The server thread only receives;
// the driver thread carries each request out between two passes of its loop and sends the
// one reply, so that requests never overlap helper commands or state refreshes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "driver/channels/hand_over.h"
#include "driver/channels/ide_frames.h"
#include "driver/platform/sockets.h"

namespace rhvtl {

class BreakpointList;
class DebuggerSession;

// What one receive may hold; a frame is whatever one receive returns.
inline constexpr size_t kIdeFrameCapacity = ide::kFrameCapacity;

enum class IdeFrameKind {
    Request,  // the decimal number the first three bytes start with; 0 when they hold none
    TooLong,  // a download whose application path does not end inside the buffer
};

struct IdeFrame {
    IdeFrameKind kind = IdeFrameKind::Request;
    int code = 0;
    // The download request's application path; empty for every other request.
    std::string applicationPath;
};

// Sorts out one received frame of at most kIdeFrameCapacity bytes.
IdeFrame ParseIdeFrame(const uint8_t* bytes, size_t length);

// What the requests act on besides the connection.
struct IdeServerParts {
    DebuggerSession& session;
    BreakpointList& breakpoints;
    // Set while the animation relay holds Rhapsody's animation port.
    std::atomic<bool>& animationConnected;
};

class IdeServer {
public:
    // The server of the process, working on the process-wide session, breakpoint list and
    // controller.
    static IdeServer& Instance();

    // A reply the IDE DLL does not take within this long is given up, with its connection.
    static constexpr std::chrono::milliseconds kReplySendLimit{5000};

    // longestHandOverWait bounds each wait for the driver thread's taking (see HandOver).
    // replySendBuffer, unless 0, is how many bytes of replies the system may hold for a
    // connection before a send has to wait and the send limit counts; 0 leaves the size to
    // the system, which may grow it to megabytes.
    explicit IdeServer(IdeServerParts parts,
                       std::chrono::milliseconds longestHandOverWait = HandOver::kLongestWait,
                       std::chrono::milliseconds replySendLimit = kReplySendLimit,
                       int replySendBuffer = 0);
    // Ends the server thread and closes the sockets.
    ~IdeServer();
    // The same while the object lives on: the driver thread ended. A connected IDE DLL sees
    // its connection close, and a later one is refused at once. port() is 0 afterwards.
    void Stop();
    IdeServer(const IdeServer&) = delete;
    IdeServer& operator=(const IdeServer&) = delete;

    // Listens on 127.0.0.1 at IDEToDriverPort (or the port given; 0 lets the system choose)
    // and starts the server thread. True on failure, after logging why. The port triggers
    // downloads and breakpoints on the target, so it is never reachable from the network.
    bool Create();
    bool Create(uint16_t port);
    // The port listened on, 0 before Create succeeded.
    uint16_t port() const { return port_; }

    // The server takes no connection before the driver loop runs (connections wait in the
    // backlog meanwhile); the driver thread says when it does.
    void SetDriverRunning(bool running) { driverRunning_ = running; }

    // Called by the driver thread while a request waits; each call serves that request.
    bool IdeRequestPending() const { return ideRequestPending_.Raised(); }
    // Wakes the driver thread's wait between passes whenever a request waits.
    void SignalRequestsTo(HandOverSignal* signal) { ideRequestPending_.SignalRaisesTo(signal); }
    void ServeIdeRequest();

    // Ties to the animation relay and the Breakpoints window, which plug in when they exist.
    // Until then nothing lets the animation port go, and the "Enable breakpoints after
    // download" box counts as cleared, as with the window closed.
    void SetDisconnectAnimationPort(std::function<void()> disconnect);
    void SetEnableBreakpointsAfterDownload(std::function<bool()> checked);

    bool ideServerRunning() const { return ideServerRunning_; }
    bool ideConnected() const { return ideConnected_; }

private:
    void Serve();
    void ServeConnection();
    // Lets the server thread receive the next request; wakes it at once.
    void Clear() { ideRequestPending_.Take(); }
    void Reply(const uint8_t* bytes, size_t length);
    void Acknowledge();
    void ReplyError();
    void ReplyStatus(uint32_t status);
    bool DebuggerAnswers();
    void DisconnectAnimationPort();
    bool EnableBreakpointsAfterDownload();

    void Connect();
    void Disconnect();
    void Download();
    void Close();
    void Run();
    void Break();
    void Exit();
    void Status();
    void Go();
    void Unknown(const IdeFrame& frame);

    IdeServerParts parts_;
    const std::chrono::milliseconds replySendLimit_;
    const int replySendBuffer_;
    SocketLayer socketLayer_;
    TcpSocket listener_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> driverRunning_{false};
    std::atomic<bool> ideServerRunning_{false};
    std::atomic<bool> ideConnected_{false};
    HandOver ideRequestPending_;

    // The connection is replaced and closed only by the server thread, and only under this
    // lock; the driver thread sends its replies under it, so a reply never reaches a socket
    // that is being closed, nor a later peer that took the closed socket's place.
    std::mutex connectionLock_;
    TcpSocket connection_;
    uint64_t connectionNumber_ = 0;
    // The connection whose reply could not be sent: the driver thread names it, the server
    // thread closes it, since what reached the peer of a cut reply cannot be told apart.
    std::atomic<uint64_t> abandonedConnection_{0};

    // Written by the server thread before it raises ideRequestPending_, read by the driver
    // thread while it is raised.
    IdeFrame request_;
    uint64_t requestConnection_ = 0;
    // The connection the request being served came on; driver thread only.
    uint64_t replyConnection_ = 0;

    std::mutex hooksLock_;
    std::function<void()> disconnectAnimationPort_;
    std::function<bool()> enableBreakpointsAfterDownload_;
};

}  // namespace rhvtl
