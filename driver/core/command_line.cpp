#include "driver/core/command_line.h"

#include <getopt.h>

#include <string>

namespace rhvtl {

namespace {

// Each helper's switch text, stored with its dash so it can be sent as it stands.
struct HelperSwitch {
    std::string_view text;
    const char* name() const { return text.data() + 1; }
};

constexpr HelperSwitch kHelperSwitches[] = {
    {"-helper_show_in_vantrel"},
    {"-helper_go_in_vantrel"},
    {"-helper_break_in_vantrel"},
    {"-helper_set_breakpoint_in_vantrel"},
    {"-helper_clear_breakpoint_in_vantrel"},
    {"-helper_enable_breakpoint_in_vantrel"},
    {"-helper_disable_breakpoint_in_vantrel"},
    {"-helper_clear_all_vantrel_breakpoints"},
    {"-helper_enable_all_vantrel_breakpoints"},
    {"-helper_disable_all_vantrel_breakpoints"},
    {"-tc_helper_build_test_package"},
    {"-tc_helper_build_test_context"},
    {"-tc_helper_build_test_case"},
    {"-tc_helper_rebuild_test_package"},
    {"-tc_helper_rebuild_test_context"},
    {"-tc_helper_rebuild_test_case"},
    {"-tc_helper_execute_test_package"},
    {"-tc_helper_execute_test_context"},
    {"-tc_helper_execute_test_case"},
};
static_assert(std::size(kHelperSwitches) == kOptionLastHelper - kOptionFirstHelper + 1);

std::vector<option> OptionTable() {
    std::vector<option> options = {
        {"prepare_env", no_argument, nullptr, kOptionPrepareEnv},
        {"second_run", no_argument, nullptr, kOptionSecondRun},
        {"install", required_argument, nullptr, kOptionInstall},
        {"uninstall", no_argument, nullptr, kOptionUninstall},
        {"generate_profile", no_argument, nullptr, kOptionGenerateProfile},
    };
    int value = kOptionFirstHelper;
    for (const HelperSwitch& helper : kHelperSwitches) {
        options.push_back({helper.name(), no_argument, nullptr, value++});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

}  // namespace

std::string_view HelperSwitchText(int optionValue) {
    if (optionValue < kOptionFirstHelper || optionValue > kOptionLastHelper)
        return {};
    return kHelperSwitches[optionValue - kOptionFirstHelper].text;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    // getopt permutes its vector, so it works on copies.
    std::vector<std::string> storage = arguments;
    if (storage.empty())
        storage.emplace_back("RhVTLDriver.exe");
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::vector<option> options = OptionTable();

    // No diagnostics: a GUI process has no standard error to show them on, and the mingw-w64
    // routine prints them through the C runtime's __argv[0], which is null in a wide-entry
    // program on Windows, so printing one would crash the process.
    opterr = 0;
    // 0 re-initialises the parser completely, both in glibc and in the mingw-w64 runtime.
    optind = 0;

    ParsedCommandLine parsed;
    for (;;) {
        int value = getopt_long_only(static_cast<int>(storage.size()), argv.data(), "",
                                     options.data(), nullptr);
        if (value == -1)
            break;
        if (value == kOptionPrepareEnv) {
            parsed.prepareEnvironment = true;
        } else if (value == kOptionSecondRun) {
            parsed.secondRun = true;
        } else if (value >= kOptionInstall && value <= kOptionLastHelper) {
            parsed.command = value;
            if (value == kOptionInstall && optarg != nullptr)
                parsed.installFolder = optarg;
            break;
        } else {
            // '?' for an unknown or ambiguous option and for install without its folder.
            parsed.invalid = true;
            break;
        }
    }
    return parsed;
}

}  // namespace rhvtl
