#pragma once
// The debugger as the driver loop and the helper actions use it. The debugger session is the
// real one; tests put a recording stand-in in its place.

#include <cstdint>
#include <string>

namespace rhvtl {

class DebuggerControl {
public:
    virtual ~DebuggerControl() = default;
    virtual bool IsConnected() = 0;
    virtual int IsTargetRunning() = 0;  // 1 running, 0 not, -1 no answer
    virtual bool downloaded() const = 0;
    virtual void BreakIfRunning() = 0;
    virtual void GoIfStopped() = 0;
    // How many times the target was let go. A target that reaches a breakpoint at once stops
    // before anyone sees it run; this count tells that it ran all the same.
    virtual uint32_t TimesLetGo() const = 0;
    virtual void ListSource(const std::string& symbol) = 0;
    // True on failure, as every session operation that can fail.
    virtual bool ReadProgramCounter(uint32_t& counter) = 0;
    virtual void CloseAnimationChannels() = 0;
    virtual void Shutdown() = 0;
    // Hands the debugger's queued notifications to their handlers, under the session lock.
    virtual void DrainNotifications() = 0;
    // Whether the debugger has gone: its last question went unanswered for its whole reply
    // time, or could not be sent.
    virtual bool DebuggerGone() const { return false; }
};

}  // namespace rhvtl
