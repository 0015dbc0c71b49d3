#include "driver/channels/ide_server.h"

#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/channels/helper_channel.h"
#include "driver/channels/ide_frames.h"
#include "driver/debugger/debugger_session.h"
#include "driver/platform/tcp_connect.h"
#include "driver/report/report.h"
#include "driver/rhapsody/rhapsody_controller.h"
#include "driver/settings/settings.h"

namespace rhvtl {

namespace {

using namespace std::chrono_literals;

using namespace ide;

constexpr auto kDriverWaitStep = 100ms;
// How long a wait for a connection or for data lasts before the thread looks whether it
// should end.
constexpr auto kStopCheckInterval = 100ms;
// After a failed accept (not a timeout): the system is short of something, so do not spin.
constexpr auto kAcceptRetryPause = 50ms;

void Log(const std::string& line) {
    GetDriverReport().Log(line);
}

}  // namespace

IdeFrame ParseIdeFrame(const uint8_t* bytes, size_t length) {
    // The code is the decimal number the field starts with. Bytes that start with none (the
    // rest of a frame cut by the network, say) read as 0, the request that asks nothing and
    // is not answered: a reply to them would answer the DLL's next request in its place.
    IdeFrame frame;
    const size_t field = length < kCodeWidth ? length : kCodeWidth;
    size_t at = 0;
    const bool negative = at < field && bytes[at] == '-';
    if (negative)
        ++at;
    int value = 0;
    for (; at < field && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
        value = value * 10 + (bytes[at] - '0');
    frame.code = negative ? -value : value;
    if (frame.code != kRequestDownload || length <= kPayloadAt)
        return frame;

    const uint8_t* path = bytes + kPayloadAt;
    const size_t available = length - kPayloadAt;
    const void* zero = std::memchr(path, 0, available);
    if (zero == nullptr && length >= kIdeFrameCapacity) {
        // The path may go on in the next receive, which would then be read as a request.
        frame.kind = IdeFrameKind::TooLong;
        return frame;
    }
    const size_t pathLength =
        zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - path) : available;
    frame.applicationPath.assign(reinterpret_cast<const char*>(path), pathLength);
    return frame;
}

IdeServer& IdeServer::Instance() {
    static IdeServer server({DebuggerSession::Instance(), BreakpointList::Instance(),
                             RhapsodyController::Instance().animationConnected});
    return server;
}

IdeServer::IdeServer(IdeServerParts parts, std::chrono::milliseconds longestHandOverWait,
                     std::chrono::milliseconds replySendLimit, int replySendBuffer)
    : parts_(parts),
      replySendLimit_(replySendLimit),
      replySendBuffer_(replySendBuffer),
      ideRequestPending_(longestHandOverWait) {}

IdeServer::~IdeServer() {
    Stop();
}

void IdeServer::Stop() {
    stop_ = true;
    ideRequestPending_.Interrupt();
    if (thread_.joinable())
        thread_.join();
    {
        std::lock_guard<std::mutex> hold(connectionLock_);
        ideConnected_ = false;
        connection_.Close();
    }
    if (listener_.IsOpen()) {
        listener_.Close();
        socketLayer_.Release();
    }
    port_ = 0;
}

void IdeServer::SetDisconnectAnimationPort(std::function<void()> disconnect) {
    std::lock_guard<std::mutex> hold(hooksLock_);
    disconnectAnimationPort_ = std::move(disconnect);
}

void IdeServer::SetEnableBreakpointsAfterDownload(std::function<bool()> checked) {
    std::lock_guard<std::mutex> hold(hooksLock_);
    enableBreakpointsAfterDownload_ = std::move(checked);
}

bool IdeServer::Create() {
    return Create(static_cast<uint16_t>(GetDriverSettings().IDEToDriverPort));
}

bool IdeServer::Create(uint16_t port) {
    if (listener_.IsOpen())
        return false;
    // The shared creation of the command servers has started the socket layer, or logged why
    // it could not; this start only keeps it counted for this server.
    if (socketLayer_.Start() != SocketError::None)
        return true;
    if (CreateServerSocket("IDE", port, GetDriverReport(), &listener_)) {
        socketLayer_.Release();
        return true;
    }
    uint16_t bound = port;
    listener_.LocalPort(&bound);
    port_ = bound;
    thread_ = std::thread([this] { Serve(); });
    return false;
}

void IdeServer::Serve() {
    ideServerRunning_ = true;
    while (!stop_ && !driverRunning_)
        std::this_thread::sleep_for(kDriverWaitStep);
    while (!stop_) {
        TcpSocket accepted;
        const SocketError error = listener_.Accept(&accepted, kStopCheckInterval);
        if (error == SocketError::TimedOut)
            continue;
        if (error != SocketError::None) {
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        // The driver thread sends the replies: a DLL that stops reading must not hold it.
        SetStreamSendTimeout(accepted, replySendLimit_);
        if (replySendBuffer_ > 0)
            SetStreamSendBuffer(accepted, replySendBuffer_);
        {
            std::lock_guard<std::mutex> hold(connectionLock_);
            connection_ = std::move(accepted);
            ++connectionNumber_;
            ideConnected_ = true;
        }
        ServeConnection();
        std::lock_guard<std::mutex> hold(connectionLock_);
        ideConnected_ = false;
        connection_.Close();
    }
    ideServerRunning_ = false;
}

void IdeServer::ServeConnection() {
    std::array<uint8_t, kIdeFrameCapacity> buffer{};
    while (!stop_ && abandonedConnection_ != connectionNumber_) {
        const ReceiveResult received =
            connection_.Receive(buffer.data(), buffer.size(), kStopCheckInterval);
        if (received.error == SocketError::TimedOut)
            continue;
        if (received.error != SocketError::None || received.length <= 0)
            return;
        IdeFrame frame = ParseIdeFrame(buffer.data(), static_cast<size_t>(received.length));
        if (frame.kind == IdeFrameKind::TooLong) {
            // No way to tell where the next request starts: end the conversation.
            Log("IDE download request longer than " + std::to_string(kIdeFrameCapacity) +
                " bytes: connection closed.");
            return;
        }
        request_ = std::move(frame);
        requestConnection_ = connectionNumber_;
        ideRequestPending_.Raise();
        ideRequestPending_.WaitTaken(stop_);
    }
}

void IdeServer::Reply(const uint8_t* bytes, size_t length) {
    bool timedOut = false;
    {
        std::lock_guard<std::mutex> hold(connectionLock_);
        // A peer that hung up has no one to read the reply, and a newer peer did not ask.
        if (!ideConnected_ || connectionNumber_ != replyConnection_ ||
            abandonedConnection_ == replyConnection_)
            return;
        const auto sending = std::chrono::steady_clock::now();
        if (connection_.SendAll(bytes, length) == static_cast<int>(length))
            return;
        abandonedConnection_ = replyConnection_;
        timedOut = std::chrono::steady_clock::now() - sending >= replySendLimit_ / 2;
    }
    // A peer that went away is seen by the server thread anyway; one that stopped reading
    // would wait for its reply in vain, so the user is told.
    if (timedOut) {
        const auto limit = replySendLimit_.count();
        const std::string duration = limit % 1000 == 0 ? std::to_string(limit / 1000) + " s"
                                                        : std::to_string(limit) + " ms";
        Log("The IDE interface took no reply for " + duration + ": its connection is closed.");
    }
}

void IdeServer::Acknowledge() {
    Reply(kAcknowledge.data(), kAcknowledge.size());
}

void IdeServer::ReplyError() {
    Reply(kError.data(), kError.size());
}

void IdeServer::ReplyStatus(uint32_t status) {
    std::array<uint8_t, 7> reply = {kAcknowledge[0], kAcknowledge[1], kAcknowledge[2]};
    for (size_t i = 0; i < 4; ++i)
        reply[3 + i] = static_cast<uint8_t>(status >> (8 * i));
    Reply(reply.data(), reply.size());
}

bool IdeServer::DebuggerAnswers() {
    return parts_.session.IsConnected() && parts_.session.IsTargetRunning() >= 0;
}

void IdeServer::ServeIdeRequest() {
    if (!ideRequestPending_.Raised())
        return;
    replyConnection_ = requestConnection_;
    switch (request_.code) {
        case kRequestNothing:
            Clear();
            return;
        case kRequestConnect:
            return Connect();
        case kRequestDisconnect:
            return Disconnect();
        case kRequestDownload:
            return Download();
        case kRequestClose:
            return Close();
        case kRequestRun:
            return Run();
        case kRequestBreak:
            return Break();
        case kRequestExit:
            return Exit();
        case kRequestStatus:
            return Status();
        case kRequestGo:
            return Go();
        default:
            Unknown(request_);
    }
}

void IdeServer::Connect() {
    DebuggerSession& session = parts_.session;
    const bool connected = session.IsConnected();
    Clear();
    if (connected) {
        Acknowledge();
        return;
    }
    Log("Trying to connect to VANTREL...");
    if (session.Connect()) {
        ReplyError();
        session.Shutdown();
        Log("Connecting to VANTREL failed.");
        return;
    }
    Acknowledge();
    Log("Connected to VANTREL.");
}

void IdeServer::Disconnect() {
    Clear();
    parts_.session.Shutdown();
    // The channels are closed with the session: an animation that held Rhapsody's port has
    // ended, and Break must reach the target again.
    DisconnectAnimationPort();
    Acknowledge();
    Log("Disconnected from VANTREL.");
}

bool IdeServer::EnableBreakpointsAfterDownload() {
    std::function<bool()> checked;
    {
        std::lock_guard<std::mutex> hold(hooksLock_);
        checked = enableBreakpointsAfterDownload_;
    }
    return checked && checked();
}

void IdeServer::Download() {
    DebuggerSession& session = parts_.session;
    if (request_.applicationPath.empty()) {
        // Without a path the debugger would run whatever download script lies in its own
        // working folder.
        Clear();
        Log("IDE download request without an application path: not downloaded.");
        ReplyError();
        return;
    }
    if (!DebuggerAnswers()) {
        Clear();
        ReplyError();
        return;
    }
    session.BreakIfRunning();
    const std::string applicationPath = request_.applicationPath;
    Clear();
    parts_.breakpoints.DisableAll();
    if (session.RunDownloadScript(applicationPath)) {
        ReplyError();
        return;
    }
    Acknowledge();
    if (EnableBreakpointsAfterDownload())
        parts_.breakpoints.EnableAll();
}

void IdeServer::DisconnectAnimationPort() {
    if (!parts_.animationConnected)
        return;
    std::function<void()> disconnect;
    {
        std::lock_guard<std::mutex> hold(hooksLock_);
        disconnect = disconnectAnimationPort_;
    }
    if (disconnect)
        disconnect();
}

void IdeServer::Close() {
    Clear();
    parts_.session.CloseAnimationChannels();
    DisconnectAnimationPort();
    parts_.session.ForgetApplication();
    Acknowledge();
}

void IdeServer::Run() {
    DebuggerSession& session = parts_.session;
    Clear();
    if (!DebuggerAnswers()) {
        ReplyError();
        return;
    }
    session.BreakIfRunning();
    session.OpenAnimationChannels();
    session.GoIfStopped();
    Acknowledge();
}

void IdeServer::Break() {
    Clear();
    if (!DebuggerAnswers()) {
        ReplyError();
        return;
    }
    // While Rhapsody animates the application, breaking it is left to the animation.
    if (!parts_.animationConnected)
        parts_.session.BreakIfRunning();
    Acknowledge();
}

void IdeServer::Exit() {
    DebuggerSession& session = parts_.session;
    const bool connected = session.IsConnected();
    Clear();
    if (!connected) {
        Acknowledge();
        return;
    }
    session.Shutdown();
    DisconnectAnimationPort();
    Acknowledge();
    Log("Disconnected from VANTREL.");
}

void IdeServer::Status() {
    DebuggerSession& session = parts_.session;
    Clear();
    if (!session.IsConnected()) {
        ReplyStatus(kStatusStopped);
        return;
    }
    // One reading of the target state: two could straddle a stop and say both at once.
    const int running = session.IsTargetRunning();
    if (running < 0) {
        ReplyError();
        return;
    }
    const int stopped = 1 - running;
    uint32_t status = kStatusConnected;
    if (session.downloaded())
        status |= kStatusDownloaded;
    if (running == 1)
        status |= kStatusRunning;
    if (stopped == 1)
        status |= kStatusStopped;
    ReplyStatus(status);
}

void IdeServer::Go() {
    Clear();
    if (!DebuggerAnswers()) {
        ReplyError();
        return;
    }
    parts_.session.GoIfStopped();
    Acknowledge();
}

void IdeServer::Unknown(const IdeFrame& frame) {
    // Answered, so that the DLL waiting for a reply goes on with its next request.
    const std::string code = std::to_string(frame.code);
    Clear();
    Log("Unknown IDE request " + code + " answered with an error.");
    ReplyError();
}

}  // namespace rhvtl
