#pragma once
// The one object through which the driver drives the VANTREL debugger: it owns the Remote API
// client, serialises every request and reply with its lock, keeps the animation channels and
// turns model-level requests (a symbol, a download script) into debugger commands.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "driver/debugger/debugger_control.h"

namespace rhvtl {

class DebuggerSession final : public DebuggerControl {
public:
    // The process-wide session, created on first use and never destroyed.
    static DebuggerSession& Instance();

    // Where kind-1 notifications (a code and a text for Rhapsody) go: the controller's queues.
    using MessageSink = std::function<void(uint32_t code, const std::string& text)>;
    void SetMessageSink(MessageSink sink);

    // Operations that can fail return true on failure.
    bool Connect();
    bool IsConnected() override;
    int IsTargetRunning() override;  // 1 running, 0 not, -1 no answer
    int IsTargetStopped();           // 1 stopped, 0 not, -1 no answer
    void BreakIfRunning() override;
    void GoIfStopped() override;
    uint32_t TimesLetGo() const override { return timesLetGo_; }
    bool ReadProgramCounter(uint32_t& counter) override;
    bool RunDownloadScript(const std::string& applicationPath);
    bool OpenAnimationChannels();
    void CloseAnimationChannels() override;
    // Sends in pieces of FDXBufferLength bytes (at most what one FDX send carries). A piece
    // the channel refuses as full is offered again every 10 ms, with the lock free between
    // the offers; after 2 s of refusals the send fails and says so in the log.
    bool SendToTarget(const uint8_t* data, size_t length);
    void ListSource(const std::string& symbol) override;
    // The breakpoint's address, or -1 when it went through the debugger's own symbol search
    // or could not be set.
    int64_t SetBreakpoint(const std::string& symbol, bool quiet);
    void ClearBreakpoint(const std::string& symbol);
    // "break.delete": every breakpoint the debugger has goes.
    void DeleteAllBreakpoints();
    // Whether a program breakpoint is set at the address; nothing when the debugger did not
    // say.
    std::optional<bool> BreakpointIsSet(uint32_t address);
    bool WriteTestCaseName(const std::string& name);
    // With the debugger known to have gone, the orderly end asks it nothing (each question
    // would wait its whole reply time): it forgets the channels and closes the link at once.
    void Shutdown() override;
    // After the IDE closed the application: nothing is downloaded, and the next symbol command
    // switches symbol case on again.
    void ForgetApplication();
    // After a download script run outside the IDE server (TestConductor's run request): whether
    // the application is on the target now; symbol case is switched on again either way.
    void ApplicationDownloaded(bool downloaded);

    bool downloaded() const override { return downloaded_; }
    // Whether the debugger has gone: the Remote API's last exchange, whoever asked, got no reply
    // within the reply time or could not be sent (the link is closed). The next exchange it
    // answers in any way clears it. Breakpoint changes ask no more questions while it holds.
    bool DebuggerGone() const override;
    void DrainNotifications() override;
    uint32_t targetToModelChannel() const { return targetToModelChannel_; }
    uint32_t modelToTargetChannel() const { return modelToTargetChannel_; }

    // Held around every exchange with the debugger, also by callers that receive from the
    // session's channels or drain its notifications themselves.
    std::mutex& lock() { return lock_; }

    // The folder of the application followed by "download.cmm".
    static std::string DownloadScriptPath(const std::string& applicationPath);

private:
    DebuggerSession() = default;

    // A name pasted into a debugger command line must not be able to end the quoted word or
    // the line it stands in, or it would change the command the debugger runs.
    bool RefuseUnsafeText(std::string_view what, const std::string& text);
    // True when the debugger did not answer: the symbol command that was to follow would only
    // wait out its reply time too.
    bool EnsureSymbolCase();
    void CloseChannelsLocked();
    // One FDX send of at most kFdxMaxTransfer bytes, offered again while the channel is full.
    bool SendChunkToTarget(uint32_t channel, const uint8_t* data, size_t length);

    std::atomic<uint32_t> targetToModelChannel_{0};
    std::atomic<uint32_t> modelToTargetChannel_{0};
    std::atomic<bool> downloaded_{false};
    std::atomic<bool> symbolCaseOn_{false};
    std::atomic<uint32_t> timesLetGo_{0};
    std::mutex lock_;
    std::mutex sinkLock_;
    MessageSink messageSink_;
};

}  // namespace rhvtl
