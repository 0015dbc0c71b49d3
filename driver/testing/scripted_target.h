#pragma once
// A target for tests of the test run and the proxy: it runs a script of stops and FDX messages
// and records what it was asked to do.

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/testing/test_target.h"

namespace rhvtl::test {

inline constexpr uint32_t kMain = 0x1000;
inline constexpr uint32_t kDump = 0x2000;
inline constexpr uint32_t kExit = 0x3000;
inline constexpr int kStopped = 2;
inline constexpr int kRunning = 3;

// A target that runs a script of stops: each go runs to the next program counter in stops;
// with none left it runs until broken. FDX messages wait in the order given; a receive that
// asks for less than a message keeps the rest for the next one.
class ScriptedTarget final : public TestTarget {
public:
    bool connected = true;
    int connectFailures = 0;
    bool running = false;
    uint32_t pc = 0;
    std::deque<uint32_t> stops;
    // State reads after a go that still find the target running before it reaches its next
    // stop, as a target does that takes a while to get there.
    int runningReadsPerGo = 0;
    std::map<std::string, int64_t> symbols;
    std::deque<std::vector<uint8_t>> fdx;
    bool fdxOpenFails = false;
    std::deque<int> scriptStates;
    int scriptStateStatus = 0;
    std::map<std::string, int> commandStatus;
    std::deque<uint16_t> goReturnModes;
    std::map<std::string, uint32_t> values;
    std::set<std::string> failingEvaluations;
    bool pcReadFails = false;
    // State reads answered before the debugger stops answering; -1: all of them.
    int stateReadsLeft = -1;
    bool downloaded = false;
    std::vector<std::string> calls;

    bool IsConnected() override { return connected; }
    bool Connect() override {
        calls.push_back("connect");
        if (connectFailures > 0) {
            --connectFailures;
            return true;
        }
        connected = true;
        return false;
    }
    int IsTargetRunning() override {
        int state = 0;
        if (ReadTargetState(state) != 0)
            return -1;
        return state == kRunning ? 1 : 0;
    }
    int IsTargetStopped() override {
        const int isRunning = IsTargetRunning();
        return isRunning < 0 ? -1 : 1 - isRunning;
    }
    void BreakIfRunning() override {
        if (running)
            calls.push_back("break");
        running = false;
    }
    void GoIfStopped() override {
        if (!running) {
            calls.push_back("go");
            runningReadsLeft_ = runningReadsPerGo;
        }
        running = true;
    }
    bool ReadProgramCounter(uint32_t& counter) override {
        counter = pc;
        return pcReadFails;
    }
    int64_t SetBreakpoint(const std::string& symbol) override {
        calls.push_back("break.set " + symbol);
        auto found = symbols.find(symbol);
        return found == symbols.end() ? -1 : found->second;
    }
    bool WriteTestCaseName(const std::string& name) override {
        calls.push_back("name " + name);
        return false;
    }
    int ReadTargetState(int& state) override {
        if (stateReadsLeft == 0)
            return -1;
        if (stateReadsLeft > 0)
            --stateReadsLeft;
        if (running && !stops.empty()) {
            if (runningReadsLeft_ > 0) {
                --runningReadsLeft_;
            } else {
                pc = stops.front();
                stops.pop_front();
                running = false;
            }
        }
        state = running ? kRunning : kStopped;
        return 0;
    }
    int ExecuteCommand(const std::string& command) override {
        calls.push_back(command);
        auto found = commandStatus.find(command);
        return found == commandStatus.end() ? 0 : found->second;
    }
    int ReadScriptState(int& state) override {
        state = 0;
        if (!scriptStates.empty()) {
            state = scriptStates.front();
            scriptStates.pop_front();
        }
        return scriptStateStatus;
    }
    int PostDownloadRequest() override {
        calls.push_back("post download");
        return 0;
    }
    int Evaluate(const std::string& expression, uint32_t& value) override {
        calls.push_back("eval " + expression);
        if (failingEvaluations.contains(expression))
            return 0x20;
        value = values[expression];
        return 0;
    }
    int GoReturn(uint16_t& mode) override {
        calls.push_back("go.return");
        mode = 0;
        if (!goReturnModes.empty()) {
            mode = goReturnModes.front();
            goReturnModes.pop_front();
        }
        return 0;
    }
    int64_t FdxOpen(const std::string& name, const char* mode) override {
        calls.push_back("fdx open " + name + " " + mode);
        return fdxOpenFails ? -1 : 7;
    }
    int FdxReceive(uint32_t, uint8_t* buffer, int count) override {
        if (fdx.empty())
            return 0;
        std::vector<uint8_t>& message = fdx.front();
        const size_t taken = std::min(message.size(), static_cast<size_t>(count));
        std::copy_n(message.begin(), taken, buffer);
        message.erase(message.begin(), message.begin() + static_cast<ptrdiff_t>(taken));
        if (message.empty())
            fdx.pop_front();
        return static_cast<int>(taken);
    }
    int FdxClose(uint32_t handle) override {
        calls.push_back("fdx close " + std::to_string(handle));
        return 0;
    }
    void ApplicationDownloaded(bool isDownloaded) override { downloaded = isDownloaded; }
    void Shutdown() override { calls.push_back("shutdown"); }

    bool Called(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

private:
    int runningReadsLeft_ = 0;
};

}  // namespace rhvtl::test
