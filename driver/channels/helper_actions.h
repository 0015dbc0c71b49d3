#pragma once
// What the helper commands of Rhapsody's menus do: screened on the driver thread, carried out
// one after the other by the helper action executor.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "driver/channels/helper_commands.h"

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
    HelperActionExecutor(RhapsodyController& controller, DebuggerControl& debugger,
                         BreakpointList& breakpoints);

    // Carries out one command; numbers outside 1 to 19 do nothing.
    void Execute(uint32_t number);

    // Takes the waiting commands in order, looking every 100 ms, until Stop.
    void Run();
    void Stop() { stop_ = true; }

private:
    RhapsodyController& controller_;
    DebuggerControl& debugger_;
    BreakpointList& breakpoints_;
    std::atomic<bool> stop_{false};
};

}  // namespace rhvtl
