/*
 * Adapts the debugger session to the TestTarget calls a test run makes. Connection, run state,
 * breakpoints, the program counter, the test case name and the download flag are forwarded to the
 * session's own methods. Debugger commands, state reads, evaluations and FDX channel calls go to
 * the remote API functions of the rhvtl namespace while the session's mutex is held, so they do
 * not interleave with other users of that session. Evaluate and GoReturn each pair a command with
 * the read of its answer.
 */
#include <mutex>

#include "driver/debugger/debugger_session.h"
#include "driver/debugger/fdx.h"
#include "driver/debugger/remote_api.h"
#include "driver/testing/test_target.h"

namespace rhvtl {

bool SessionTestTarget::IsConnected() {
    return session_.IsConnected();
}

bool SessionTestTarget::Connect() {
    return session_.Connect();
}

int SessionTestTarget::IsTargetRunning() {
    return session_.IsTargetRunning();
}

int SessionTestTarget::IsTargetStopped() {
    return session_.IsTargetStopped();
}

void SessionTestTarget::BreakIfRunning() {
    session_.BreakIfRunning();
}

void SessionTestTarget::GoIfStopped() {
    session_.GoIfStopped();
}

bool SessionTestTarget::ReadProgramCounter(uint32_t& counter) {
    return session_.ReadProgramCounter(counter);
}

int64_t SessionTestTarget::SetBreakpoint(const std::string& symbol) {
    return session_.SetBreakpoint(symbol, true);
}

bool SessionTestTarget::WriteTestCaseName(const std::string& name) {
    return session_.WriteTestCaseName(name);
}

int SessionTestTarget::ReadTargetState(int& state) {
    // Each remote API call below holds the session's lock for exactly that call, and the guard
    // releases it when it leaves scope.
    std::lock_guard<std::mutex> hold(session_.lock());
    return rhvtl::ReadTargetState(&state);
}

int SessionTestTarget::ExecuteCommand(const std::string& command) {
    std::lock_guard<std::mutex> hold(session_.lock());
    return rhvtl::ExecuteCommand(command.c_str());
}

int SessionTestTarget::ReadScriptState(int& running) {
    std::lock_guard<std::mutex> hold(session_.lock());
    return rhvtl::ReadScriptState(&running);
}

int SessionTestTarget::PostDownloadRequest() {
    std::lock_guard<std::mutex> hold(session_.lock());
    return rhvtl::PostDownloadRequest();
}

int SessionTestTarget::Evaluate(const std::string& expression, uint32_t& value) {
    const std::string command = "eval " + expression;
    {
        std::lock_guard<std::mutex> hold(session_.lock());
        const int status = rhvtl::ExecuteCommand(command.c_str());
        // A nonzero status from the eval command is returned before any result is read, so value
        // is left untouched on that path.
        if (status != 0)
            return status;
    }
    // The result read takes the lock again in a hold of its own, after the command's hold has
    // ended.
    std::lock_guard<std::mutex> hold(session_.lock());
    return ReadEvalResult(&value);
}

int SessionTestTarget::GoReturn(uint16_t& messageMode) {
    // One pair under one hold: the message line must be the one this go.return left.
    std::lock_guard<std::mutex> hold(session_.lock());
    const int status = rhvtl::ExecuteCommand("go.return");
    if (status != 0)
        return status;
    // Only the message mode is wanted here, so no second output is passed.
    return ReadMessageLine(&messageMode, nullptr);
}

int64_t SessionTestTarget::FdxOpen(const std::string& name, const char* mode) {
    std::lock_guard<std::mutex> hold(session_.lock());
    return rhvtl::FdxOpen(name.c_str(), mode);
}

int SessionTestTarget::FdxReceive(uint32_t handle, uint8_t* buffer, int count) {
    std::lock_guard<std::mutex> hold(session_.lock());
    return rhvtl::FdxReceive(handle, buffer, 1, count);
}

int SessionTestTarget::FdxClose(uint32_t handle) {
    std::lock_guard<std::mutex> hold(session_.lock());
    return rhvtl::FdxClose(handle);
}

void SessionTestTarget::ApplicationDownloaded(bool downloaded) {
    session_.ApplicationDownloaded(downloaded);
}

void SessionTestTarget::Shutdown() {
    session_.Shutdown();
}

}  // namespace rhvtl
