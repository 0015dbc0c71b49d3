#pragma once
// A breakpoint list's debugger that answers nothing: no address for a set breakpoint, no state
// for a program breakpoint. For lists whose debugger side a test does not look at.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/breakpoints/breakpoint_list.h"

namespace rhvtl::test {

class NoDebugger final : public BreakpointDebugger {
public:
    int64_t SetBreakpoint(const std::string&) override { return -1; }
    void ClearBreakpoint(const std::string&) override {}
    void DeleteAllBreakpoints() override {}
    std::optional<bool> BreakpointIsSet(uint32_t) override { return std::nullopt; }
};

}  // namespace rhvtl::test
