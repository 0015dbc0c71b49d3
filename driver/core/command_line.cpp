#include "driver/core/command_line.h"

#include <getopt.h>

#include <string>

#include "driver/install/helper_commands.h"

namespace rhvtl {

namespace {

// The helper commands in the order of their option values: clear all comes after enable and
// disable here, while its command number comes before them.
constexpr uint32_t kHelperOptionCommands[] = {1,  2,  3,  4,  5,  7,  8,  6,  9, 10,
                                              11, 12, 13, 14, 15, 16, 17, 18, 19};
static_assert(std::size(kHelperOptionCommands) == kOptionLastHelper - kOptionFirstHelper + 1);
static_assert(std::size(kHelperOptionCommands) == kLastHelperCommand);

std::vector<option> OptionTable() {
    std::vector<option> options = {
        {"prepare_env", no_argument, nullptr, kOptionPrepareEnv},
        {"second_run", no_argument, nullptr, kOptionSecondRun},
        {"install", required_argument, nullptr, kOptionInstall},
        {"uninstall", no_argument, nullptr, kOptionUninstall},
        {"generate_profile", no_argument, nullptr, kOptionGenerateProfile},
    };
    int value = kOptionFirstHelper;
    for (uint32_t number : kHelperOptionCommands) {
        // The option's name is the switch without its dash.
        options.push_back(
            {FindHelperCommand(number)->switchText.data() + 1, no_argument, nullptr, value++});
    }
    options.push_back({"check_setup", no_argument, nullptr, kOptionCheckSetup});
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

}  // namespace

std::string_view HelperSwitchText(int optionValue) {
    if (optionValue < kOptionFirstHelper || optionValue > kOptionLastHelper)
        return {};
    return FindHelperCommand(kHelperOptionCommands[optionValue - kOptionFirstHelper])->switchText;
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
        if (value == -1) {
            for (int i = optind; i < static_cast<int>(storage.size()); ++i)
                parsed.operands.emplace_back(argv[i]);
            break;
        }
        if (value == kOptionPrepareEnv) {
            parsed.prepareEnvironment = true;
        } else if (value == kOptionSecondRun) {
            parsed.secondRun = true;
        } else if (value >= kOptionInstall && value <= kOptionCheckSetup) {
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

std::string QuoteCommandLineArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as such only before a quote: there each one is doubled, and the
        // quote itself escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: "C:\" must not read as an escaped quote.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace rhvtl
