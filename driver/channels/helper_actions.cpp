/*
 * Carries out the helper commands posted from Rhapsody's menus. ScreenHelperCommand refuses
 * debugger commands while no application is both connected and downloaded. HelperActionExecutor
 * runs on its own thread, takes posted numbers from RhapsodyController one at a time and sends
 * each to the debugger, the breakpoint list or the Rhapsody adapter. Run loops until Stop sets its
 * flag and interrupts the controller's wait.
 */
#include "driver/channels/helper_actions.h"

#include <chrono>
#include <memory>
#include <string>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/debugger/debugger_control.h"
#include "driver/report/report.h"
#include "driver/rhapsody/rhapsody_controller.h"

namespace rhvtl {

namespace {

// Menu numbers. Unlisted ones follow on by one, so kBuildPackage is 11, and 12, 13, 15, 16, 18 and
// 19 are the other scopes of build, rebuild and execute.
enum Command : uint32_t {
    kShow = 1,
    kGo,
    kBreak,
    kSetBreakpoint,
    kClearBreakpoint,
    kClearAll,
    kEnableBreakpoint,
    kDisableBreakpoint,
    kEnableAll,
    kDisableAll,
    kBuildPackage,
    kRebuildPackage = 14,
    kExecutePackage = 17,
};

}  // namespace

std::string_view HelperCommandLabel(uint32_t number) {
    const HelperCommand* command = FindHelperCommand(number);
    return command ? command->label : std::string_view();
}

bool ScreenHelperCommand(uint32_t number, DebuggerControl& debugger) {
    // Numbers past the last debugger command are TestConductor commands and pass without a
    // connection.
    if (number > kLastDebuggerHelperCommand)
        return true;
    const bool connected = debugger.IsConnected();
    if (connected && debugger.downloaded())
        return true;
    GetDriverReport().Log("\"" + std::string(HelperCommandLabel(number)) + "\"" +
                          (connected ? " cannot be used. Download application first."
                                     : " cannot be used. VANTREL is not connected."));
    return false;
}

HelperActionExecutor::HelperActionExecutor(RhapsodyController& controller,
                                           DebuggerControl& debugger, BreakpointList& breakpoints,
                                           std::chrono::milliseconds longestWait)
    : controller_(controller),
      debugger_(debugger),
      breakpoints_(breakpoints),
      longestWait_(longestWait) {}

void HelperActionExecutor::Execute(uint32_t number) {
    // The adapter is taken once and held by this shared_ptr, so the same one serves the whole
    // command even if the controller swaps it meanwhile. Without an adapter every selection is
    // empty and nothing is built.
    std::shared_ptr<CRhapsodyBase> adapter = controller_.Adapter();
    auto selected = [&](bool firstOnly) {
        return adapter ? adapter->CollectSelectedSymbols(firstOnly) : ElementRecords();
    };
    switch (number) {
        case kShow:
            for (const ElementRecord& record : selected(true))
                debugger_.ListSource(record.symbol);
            return;
        case kGo:
            debugger_.GoIfStopped();
            return;
        case kBreak:
            // Only raises the request; no debugger call is made here.
            controller_.breakRequest = true;
            return;
        case kSetBreakpoint:
        case kEnableBreakpoint:
            for (const ElementRecord& record : selected(false))
                breakpoints_.AddOrEnable(record);
            return;
        case kClearBreakpoint:
            for (const ElementRecord& record : selected(false))
                breakpoints_.Remove(record);
            return;
        case kDisableBreakpoint:
            for (const ElementRecord& record : selected(false))
                breakpoints_.Disable(record);
            return;
        case kClearAll:
            breakpoints_.RemoveAll();
            return;
        case kEnableAll:
            breakpoints_.EnableAll();
            return;
        case kDisableAll:
            breakpoints_.DisableAll();
            return;
        default:
            break;
    }
    if (number < kBuildPackage || number > kLastHelperCommand || !adapter)
        return;
    // 11 to 13 build, 14 to 16 rebuild, 17 to 19 build and then execute; scopes in the order
    // test package, test context, test case.
    const int32_t scope = static_cast<int32_t>((number - kBuildPackage) % 3);
    // Build and rebuild end here. For 17 to 19, execute follows only when BuildTestConductor
    // returns false, and a true return skips the run. For example, 18 builds scope 1 and then
    // executes scope 1.
    if (number < kExecutePackage) {
        adapter->BuildTestConductor(number >= kRebuildPackage, scope);
    } else if (!adapter->BuildTestConductor(false, scope)) {
        adapter->ExecuteTestConductor(scope);
    }
}

void HelperActionExecutor::Run() {
    while (!stop_) {
        uint32_t number = 0;
        // True with a number when one was posted. False after longestWait_ or an interrupt, and
        // the loop then checks stop_ again.
        if (controller_.WaitForHelperCommand(number, longestWait_, stop_))
            Execute(number);
    }
}

void HelperActionExecutor::Stop() {
    // The flag is set before the wait is interrupted, so the woken Run sees it and leaves its
    // loop.
    stop_ = true;
    controller_.InterruptHelperCommandWait();
}

}  // namespace rhvtl
