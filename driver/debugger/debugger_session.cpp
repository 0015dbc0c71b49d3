#include "driver/debugger/debugger_session.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "driver/debugger/fdx.h"
#include "driver/debugger/link.h"
#include "driver/debugger/protocol.h"
#include "driver/debugger/remote_api.h"
#include "driver/report/report.h"
#include "driver/settings/settings.h"

namespace rhvtl {

namespace {

using namespace std::chrono_literals;

constexpr auto kScriptPollInterval = 200ms;
// The question after which a slow download script is mentioned in the log, once.
constexpr int kSlowScriptQuestion = 20;
constexpr const char* kDownloadScriptName = "download.cmm";
constexpr const char* kTestCaseVariable = "GlobalTestCaseVar";
constexpr const char* kSymbolCaseOn = "SYMBOL.CASE ON";
// A channel the target does not drain is offered the data again after this pause, with the
// session lock released meanwhile, and given up when it has refused for this long.
constexpr auto kFullChannelPause = 10ms;
constexpr auto kFullChannelPatience = 2s;
// The test case variable's size comes from the debugger's symbol table; a name buffer is
// never near this large, and the whole variable is held in memory to be written.
constexpr uint32_t kMaxTestCaseVariableSize = 1024 * 1024;

void Log(const std::string& line) {
    GetDriverReport().Log(line);
}

// Any control character (a line break above all), a double quote or a backquote: each
// would end the quoting of a text or symbol within the debugger's command line.
bool HasUnsafeCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '"' || c == '`';
    });
}

// The debugger's command language takes a C++ name such as "Door::open" only in
// backquotes.
std::string QuotedSymbol(const std::string& symbol) {
    return "`" + symbol + "`";
}

}  // namespace

DebuggerSession& DebuggerSession::Instance() {
    static DebuggerSession session;
    return session;
}

void DebuggerSession::SetMessageSink(MessageSink sink) {
    std::lock_guard<std::mutex> hold(sinkLock_);
    messageSink_ = std::move(sink);
}

bool DebuggerSession::RefuseUnsafeText(std::string_view what, const std::string& text) {
    if (!HasUnsafeCharacter(text))
        return false;
    Log("Refused to pass the " + std::string(what) +
        " to VANTREL: it holds a double quote, a backquote or a control character.");
    return true;
}

bool DebuggerSession::DebuggerGone() const {
    const int last = LastApiError();
    return last == kApiNoReply || last == kApiNotSent;
}

bool DebuggerSession::Connect() {
    const DriverSettings& settings = GetDriverSettings();
    std::unique_lock<std::mutex> hold(lock_);
    LinkConfigure("NODE=", "localhost");
    LinkConfigure("PACKLEN=", std::to_string(settings.PacketLength).c_str());
    LinkConfigure("PORT=", std::to_string(settings.APIPort).c_str());

    char message[kLinkMessageCapacity] = {};
    bool linked = LinkOpen(message) != -1;
    if (linked) {
        LinkSetReplyToggle(-1);
        linked = LinkSyncRetry() == 0;
    }
    ClearNotificationHandlers();
    if (linked && AttachClient() == 0) {
        hold.unlock();
        GetDriverReport().SetDebuggerPane(kDebuggerPaneConnected);
        downloaded_ = false;
        hold.lock();
        RegisterNotification(kNotificationMessage, [this](const NotificationArguments& arguments) {
            // Runs while the driver thread drains notifications under the session lock; the
            // sink takes the controller's lock, which comes after the session lock.
            std::lock_guard<std::mutex> holdSink(sinkLock_);
            if (messageSink_)
                messageSink_(arguments.words[0], arguments.text);
        });
        RegisterNotification(kNotificationFourWords, [](const NotificationArguments&) {});
        symbolCaseOn_ = false;
        return false;
    }
    LinkClose();
    LinkFreeResources();
    return true;
}

bool DebuggerSession::IsConnected() {
    int status;
    {
        std::lock_guard<std::mutex> hold(lock_);
        status = Ping();
    }
    if (status == 0)
        return true;
    GetDriverReport().SetDebuggerPane(kDebuggerPaneNotConnected);
    downloaded_ = false;
    return false;
}

int DebuggerSession::IsTargetRunning() {
    int state = -1;
    int status;
    {
        std::lock_guard<std::mutex> hold(lock_);
        status = ReadTargetState(&state);
    }
    if (status != 0)
        return -1;
    if (state == kTargetStateRunning)
        return 1;
    return (state >= 0 && state < kTargetStateRunning) ? 0 : -1;
}

int DebuggerSession::IsTargetStopped() {
    int running = IsTargetRunning();
    return running < 0 ? -1 : 1 - running;
}

void DebuggerSession::BreakIfRunning() {
    // An unanswered state query still sends the break: better one break too many than a
    // target that keeps running while the driver thinks it stopped.
    if (IsTargetRunning() == 0)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    Break();
}

void DebuggerSession::GoIfStopped() {
    if (IsTargetRunning() != 0)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    Go();
    ++timesLetGo_;
}

bool DebuggerSession::ReadProgramCounter(uint32_t& counter) {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t value = 0;
    int status = rhvtl::ReadProgramCounter(&value);
    if (status < 0)
        return true;
    counter = value;
    return status != 0;
}

std::string DebuggerSession::DownloadScriptPath(const std::string& applicationPath) {
    size_t separator = applicationPath.find_last_of("\\/");
    std::string folder =
        separator == std::string::npos ? std::string() : applicationPath.substr(0, separator + 1);
    return folder + kDownloadScriptName;
}

bool DebuggerSession::RunDownloadScript(const std::string& applicationPath) {
    const std::string script = DownloadScriptPath(applicationPath);
    if (RefuseUnsafeText("application path", applicationPath)) {
        downloaded_ = false;
        symbolCaseOn_ = false;
        return true;
    }
    const std::string command = "do \"" + script + "\" \"" + applicationPath + "\"";
    int status;
    {
        std::lock_guard<std::mutex> hold(lock_);
        status = ExecuteCommand(command.c_str());
    }
    int question = 0;
    for (;;) {
        std::this_thread::sleep_for(kScriptPollInterval);
        int running = 0;
        int stateStatus;
        {
            std::lock_guard<std::mutex> hold(lock_);
            stateStatus = ReadScriptState(&running);
        }
        if (++question == kSlowScriptQuestion) {
            Log("Warning: Executing download.cmm script took 4 seconds already.");
        }
        if (stateStatus != 0 || running == 0)
            break;
    }
    downloaded_ = status == 0;
    symbolCaseOn_ = false;
    return status != 0;
}

bool DebuggerSession::OpenAnimationChannels() {
    const DriverSettings& settings = GetDriverSettings();
    std::string failingName;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A second run request without a close in between must not leave the first pair of
        // channels open in the debugger.
        CloseChannelsLocked();
        int64_t toTarget = FdxOpen(settings.RhapsodyToTargetChannelName.c_str(), "w");
        if (toTarget == -1) {
            modelToTargetChannel_ = 0;
            failingName = settings.RhapsodyToTargetChannelName;
        } else {
            modelToTargetChannel_ = static_cast<uint32_t>(toTarget);
            int64_t toModel = FdxOpen(settings.TargetToRhapsodyChannelName.c_str(), "r");
            if (toModel != -1) {
                targetToModelChannel_ = static_cast<uint32_t>(toModel);
                return false;
            }
            FdxClose(modelToTargetChannel_);
            modelToTargetChannel_ = 0;
            failingName = settings.TargetToRhapsodyChannelName;
        }
        targetToModelChannel_ = 0;
    }
    Log("Error occured when opening FDX channel \"" + failingName + "\".");
    return true;
}

void DebuggerSession::CloseChannelsLocked() {
    if (modelToTargetChannel_ != 0)
        FdxClose(modelToTargetChannel_);
    if (targetToModelChannel_ != 0)
        FdxClose(targetToModelChannel_);
    modelToTargetChannel_ = 0;
    targetToModelChannel_ = 0;
}

void DebuggerSession::CloseAnimationChannels() {
    BreakIfRunning();
    {
        std::lock_guard<std::mutex> hold(lock_);
        CloseChannelsLocked();
    }
    downloaded_ = false;
}

bool DebuggerSession::SendToTarget(const uint8_t* data, size_t length) {
    // One FDX send carries at most kFdxMaxTransfer bytes, whatever the buffer setting says.
    const size_t chunk = std::min<size_t>(GetDriverSettings().FDXBufferLength, kFdxMaxTransfer);
    if (chunk == 0 && length > 0)
        return true;
    const uint32_t channel = modelToTargetChannel_;
    size_t sent = 0;
    do {
        const size_t part = std::min(chunk, length - sent);
        if (SendChunkToTarget(channel, data + sent, part))
            return true;
        sent += part;
    } while (sent < length);
    return false;
}

bool DebuggerSession::SendChunkToTarget(uint32_t channel, const uint8_t* data, size_t length) {
    const auto giveUp = std::chrono::steady_clock::now() + kFullChannelPatience;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Closed or opened anew while the lock was free: the rest has no channel to go to.
            if (modelToTargetChannel_ != channel)
                return true;
            if (FdxSend(channel, data, 1, static_cast<int>(length)) != -1)
                return false;
            if (LastApiError() != kStatusFdxBusy)
                return true;
        }
        // The target has not drained the channel. Whoever could make it go on (a go from the
        // IDE, the user in the debugger) needs the debugger meanwhile, so the lock stays free
        // between the offers.
        if (std::chrono::steady_clock::now() >= giveUp) {
            Log("Sending to the target failed: FDX channel \"" +
                GetDriverSettings().RhapsodyToTargetChannelName + "\" stayed full for " +
                std::to_string(std::chrono::seconds(kFullChannelPatience).count()) + " seconds.");
            return true;
        }
        std::this_thread::sleep_for(kFullChannelPause);
    }
}

bool DebuggerSession::EnsureSymbolCase() {
    if (symbolCaseOn_)
        return false;
    int status;
    {
        std::lock_guard<std::mutex> hold(lock_);
        status = ExecuteCommand(kSymbolCaseOn);
    }
    // Whatever the debugger said, it has heard the command; unheard, it is sent again with the
    // next symbol command.
    if (status == kApiNoReply || status == kApiNotSent)
        return true;
    symbolCaseOn_ = true;
    return false;
}

void DebuggerSession::ListSource(const std::string& symbol) {
    if (IsTargetRunning() != 0)
        return;
    if (RefuseUnsafeText("symbol", symbol))
        return;
    if (EnsureSymbolCase())
        return;
    const std::string command = "d.list " + QuotedSymbol(symbol);
    std::lock_guard<std::mutex> hold(lock_);
    ExecuteCommand(command.c_str());
}

int64_t DebuggerSession::SetBreakpoint(const std::string& symbol, bool quiet) {
    if (!quiet)
        Log("Setting breakpoint at: " + symbol + "().");
    if (RefuseUnsafeText("symbol", symbol))
        return -1;
    if (EnsureSymbolCase())
        return -1;
    std::lock_guard<std::mutex> hold(lock_);
    SymbolInfo info;
    if (LookupSymbol(symbol.c_str(), &info) != 0)
        return -1;
    if (info.address != kMissingSymbolValue && info.size != kMissingSymbolValue &&
        info.third != kMissingSymbolValue) {
        SetBreakpointAt(info.address);
        return info.address;
    }
    // Without a complete symbol record the debugger finds the places itself.
    const std::string command = "y.foreach \"break.set\" " + QuotedSymbol(symbol);
    ExecuteCommand(command.c_str());
    return -1;
}

void DebuggerSession::ClearBreakpoint(const std::string& symbol) {
    Log("Clearing breakpoint at: " + symbol + "().");
    if (RefuseUnsafeText("symbol", symbol))
        return;
    if (EnsureSymbolCase())
        return;
    std::lock_guard<std::mutex> hold(lock_);
    SymbolInfo info;
    if (LookupSymbol(symbol.c_str(), &info) != 0)
        return;
    if (info.address != kMissingSymbolValue && info.size != kMissingSymbolValue &&
        info.third != kMissingSymbolValue) {
        ClearBreakpointAt(info.address);
        return;
    }
    const std::string command = "y.foreach \"break.delete\" " + QuotedSymbol(symbol);
    ExecuteCommand(command.c_str());
}

void DebuggerSession::DeleteAllBreakpoints() {
    std::lock_guard<std::mutex> hold(lock_);
    ExecuteCommand("break.delete");
}

std::optional<bool> DebuggerSession::BreakpointIsSet(uint32_t address) {
    std::lock_guard<std::mutex> hold(lock_);
    uint16_t flags = 0;
    if (ReadBreakpointFlags(address, 1, &flags) != 0)
        return std::nullopt;
    return (flags & kBreakpointProgram) != 0;
}

bool DebuggerSession::WriteTestCaseName(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    SymbolInfo info;
    if (LookupSymbol(kTestCaseVariable, &info) != 0 ||
        info.size > kMaxTestCaseVariableSize || info.address == kMissingSymbolValue) {
        return true;
    }
    // The whole variable is written: the name, then zeros, so the target always reads a
    // terminated text, also when the name is longer than the variable.
    std::vector<uint8_t> bytes(info.size, 0);
    if (!bytes.empty()) {
        const size_t copied = std::min(name.size(), bytes.size() - 1);
        std::copy_n(name.begin(), copied, bytes.begin());
    }
    int status;
    if (info.size <= kMaxWriteMemoryLength) {
        status = WriteMemory(info.address, bytes.data(), bytes.size());
    } else {
        status = WriteMemoryBlock(info.address, bytes.data(), bytes.size());
        if (status == 0)
            status = WriteMemoryBlock(info.address, bytes.data(), 0);
    }
    return status != 0;
}

void DebuggerSession::ForgetApplication() {
    downloaded_ = false;
    symbolCaseOn_ = false;
}

void DebuggerSession::ApplicationDownloaded(bool downloaded) {
    downloaded_ = downloaded;
    symbolCaseOn_ = false;
}

void DebuggerSession::DrainNotifications() {
    std::lock_guard<std::mutex> hold(lock_);
    rhvtl::DrainNotifications();
}

void DebuggerSession::Shutdown() {
    bool gone;
    {
        // Read under the lock: an exchange under way on another thread ends first, and what it
        // found out counts.
        std::lock_guard<std::mutex> hold(lock_);
        gone = DebuggerGone();
    }
    // Each question to a debugger that has gone would wait its whole reply time, and the
    // driver may be on its way out.
    if (!gone)
        BreakIfRunning();
    std::lock_guard<std::mutex> hold(lock_);
    if (gone) {
        modelToTargetChannel_ = 0;
        targetToModelChannel_ = 0;
    } else {
        CloseChannelsLocked();
    }
    downloaded_ = false;
    LinkClose();
    LinkFreeResources();
    symbolCaseOn_ = false;
}

}  // namespace rhvtl
