#pragma once
// What the helper commands of Rhapsody's menus do: screened on the driver thread, carried out
// one after the other by the helper action executor.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "driver/install/helper_commands.h"

namespace rhvtl {

class BreakpointList;
class DebuggerControl;
class RhapsodyController;

// The command's menu label, as registered in rhapsody.ini; empty outside 1 to 19.
std::string_view HelperCommandLabel(uint32_t number);

// True when the command may run now: TestConductor commands always, debugger commands only
// with a connected debugger and a downloaded application. Otherwise logs why not.
bool ScreenHelperCommand(uint32_t number, DebuggerControl& debugger);

class HelperActionExecutor {
public:
    // longestWait bounds each wait for a command; posting a command or Stop ends it sooner.
    HelperActionExecutor(RhapsodyController& controller, DebuggerControl& debugger,
                         BreakpointList& breakpoints,
                         std::chrono::milliseconds longestWait = kLongestCommandWait);

    // Carries out one command; numbers outside 1 to 19 do nothing.
    void Execute(uint32_t number);

    // Carries out the posted commands in order, each as soon as it is posted, until Stop.
    void Run();
    void Stop();

    static constexpr std::chrono::milliseconds kLongestCommandWait{1000};

private:
    RhapsodyController& controller_;
    DebuggerControl& debugger_;
    BreakpointList& breakpoints_;
    const std::chrono::milliseconds longestWait_;
    std::atomic<bool> stop_{false};
};

}  // namespace rhvtl
