#pragma once
// The debugger and target as a test run drives them. The session-backed implementation makes
// each call one exchange (or one pair) under the session lock and lets go in between, so that
// the driver thread's state polls get their turn; tests put a scripted target in its place.

#include <cstdint>
#include <string>

namespace rhvtl {

class DebuggerSession;

class TestTarget {
public:
    virtual ~TestTarget() = default;

    virtual bool IsConnected() = 0;
    // True on failure.
    virtual bool Connect() = 0;
    virtual int IsTargetRunning() = 0;  // 1 running, 0 not, -1 no answer
    virtual int IsTargetStopped() = 0;  // 1 stopped, 0 not, -1 no answer
    virtual void BreakIfRunning() = 0;
    virtual void GoIfStopped() = 0;
    // True on failure.
    virtual bool ReadProgramCounter(uint32_t& counter) = 0;
    // The address of the breakpoint set quietly at symbol, or -1.
    virtual int64_t SetBreakpoint(const std::string& symbol) = 0;
    // True on failure.
    virtual bool WriteTestCaseName(const std::string& name) = 0;

    // Remote API requests; each returns the debugger's status (0 = done) or a negative code.
    virtual int ReadTargetState(int& state) = 0;
    virtual int ExecuteCommand(const std::string& command) = 0;
    virtual int ReadScriptState(int& running) = 0;
    virtual int PostDownloadRequest() = 0;
    // "eval <expression>" and the evaluation's result.
    virtual int Evaluate(const std::string& expression, uint32_t& value) = 0;
    // "go.return" and the message line after it, as one pair: the first failing status, and
    // the message mode.
    virtual int GoReturn(uint16_t& messageMode) = 0;

    // FDX channel of the test runtime; the same results as the Remote API's FDX requests.
    virtual int64_t FdxOpen(const std::string& name, const char* mode) = 0;
    virtual int FdxReceive(uint32_t handle, uint8_t* buffer, int count) = 0;
    virtual int FdxClose(uint32_t handle) = 0;

    // After a download script: whether the application is on the target now. The next symbol
    // command switches symbol case on again either way.
    virtual void ApplicationDownloaded(bool downloaded) = 0;
    virtual void Shutdown() = 0;
};

// The process's debugger session as a test target.
class SessionTestTarget final : public TestTarget {
public:
    explicit SessionTestTarget(DebuggerSession& session) : session_(session) {}

    bool IsConnected() override;
    bool Connect() override;
    int IsTargetRunning() override;
    int IsTargetStopped() override;
    void BreakIfRunning() override;
    void GoIfStopped() override;
    bool ReadProgramCounter(uint32_t& counter) override;
    int64_t SetBreakpoint(const std::string& symbol) override;
    bool WriteTestCaseName(const std::string& name) override;
    int ReadTargetState(int& state) override;
    int ExecuteCommand(const std::string& command) override;
    int ReadScriptState(int& running) override;
    int PostDownloadRequest() override;
    int Evaluate(const std::string& expression, uint32_t& value) override;
    int GoReturn(uint16_t& messageMode) override;
    int64_t FdxOpen(const std::string& name, const char* mode) override;
    int FdxReceive(uint32_t handle, uint8_t* buffer, int count) override;
    int FdxClose(uint32_t handle) override;
    void ApplicationDownloaded(bool downloaded) override;
    void Shutdown() override;

private:
    DebuggerSession& session_;
};

}  // namespace rhvtl
