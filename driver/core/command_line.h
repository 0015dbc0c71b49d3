#pragma once
// The driver's command line: long options only, parsed with getopt_long_only conventions
// (one or two dashes, unambiguous prefixes, "=" or the next argument for the install folder).

#include <string>
#include <string_view>
#include <vector>

namespace rhvtl {

enum StartupOption : int {
    kOptionPrepareEnv = 0,
    kOptionSecondRun = 1,
    kOptionInstall = 2,
    kOptionUninstall = 3,
    kOptionGenerateProfile = 4,
    kOptionFirstHelper = 5,
    kOptionLastHelper = 23,
    kOptionCheckSetup = 24,
};

struct ParsedCommandLine {
    bool prepareEnvironment = false;
    bool secondRun = false;
    int command = -1;           // the first command option, -1 for none
    std::string installFolder;  // the argument of install
    bool invalid = false;       // an unknown or ambiguous option, or install without folder
    // The arguments that are not options, when the parse read to the end.
    std::vector<std::string> operands;
};

// Only the first command counts: the parse stops there, so flags written after it are unseen.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text a helper client sends to the running driver for a helper option: the option's
// full name with one leading "-", whatever abbreviation was typed. Empty for other values.
std::string_view HelperSwitchText(int optionValue);

// One argument written so that the platform's command-line splitting gives it back whole:
// quoted when it holds blanks or quotes, with the backslashes before a quote doubled.
std::string QuoteCommandLineArgument(std::string_view argument);

}  // namespace rhvtl
