#pragma once
// The helper commands of Rhapsody's menus, in the order of their numbers (1 to 19): the
// switch Rhapsody starts the helper client with, which the client hands to the running driver
// as it stands, and the item's label as registered in rhapsody.ini.

#include <cstdint>
#include <iterator>
#include <string_view>

namespace rhvtl {

struct HelperCommand {
    std::string_view switchText;
    std::string_view label;
};

inline constexpr HelperCommand kHelperCommands[] = {
    {"-helper_show_in_vantrel", "Show In VANTREL"},
    {"-helper_go_in_vantrel", "Go In VANTREL"},
    {"-helper_break_in_vantrel", "Break In VANTREL"},
    {"-helper_set_breakpoint_in_vantrel", "Set Breakpoint In VANTREL"},
    {"-helper_clear_breakpoint_in_vantrel", "Clear Breakpoint In VANTREL"},
    {"-helper_clear_all_vantrel_breakpoints", "Clear All VANTREL Breakpoints"},
    {"-helper_enable_breakpoint_in_vantrel", "Enable Breakpoint In VANTREL"},
    {"-helper_disable_breakpoint_in_vantrel", "Disable Breakpoint In VANTREL"},
    {"-helper_enable_all_vantrel_breakpoints", "Enable All VANTREL Breakpoints"},
    {"-helper_disable_all_vantrel_breakpoints", "Disable All VANTREL Breakpoints"},
    {"-tc_helper_build_test_package", "Build TestPackage for VTL"},
    {"-tc_helper_build_test_context", "Build TestContext for VTL"},
    {"-tc_helper_build_test_case", "Build TestCase for VTL"},
    {"-tc_helper_rebuild_test_package", "Rebuild TestPackage for VTL"},
    {"-tc_helper_rebuild_test_context", "Rebuild TestContext for VTL"},
    {"-tc_helper_rebuild_test_case", "Rebuild TestCase for VTL"},
    {"-tc_helper_execute_test_package", "Execute TestPackage in VTL"},
    {"-tc_helper_execute_test_context", "Execute TestContext in VTL"},
    {"-tc_helper_execute_test_case", "Execute TestCase in VTL"},
};

inline constexpr uint32_t kFirstHelperCommand = 1;
inline constexpr uint32_t kLastDebuggerHelperCommand = 10;
inline constexpr uint32_t kLastHelperCommand = std::size(kHelperCommands);

// The command with that number, or null outside 1 to 19.
constexpr const HelperCommand* FindHelperCommand(uint32_t number) {
    return number >= kFirstHelperCommand && number <= kLastHelperCommand
               ? &kHelperCommands[number - kFirstHelperCommand]
               : nullptr;
}

}  // namespace rhvtl
