/*
 * Tests the command-line parser against getopt_long_only conventions. One table of parse cases
 * checks the command, the two flags, the invalid mark and the install folder. A second table
 * checks each of the nineteen helper options, written with one and two dashes, for its value and
 * its switch text. Further tests cover HelperSwitchText at and beyond its range, the order of
 * operands, and the quoting of arguments.
 */
#include "driver/core/command_line.h"

#include <gtest/gtest.h>

namespace rhvtl {
namespace {

// Where invalid is true, only that field is compared, so the command value 0 in such cases is
// never read.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;  // without the program
    int command;
    bool prepare;
    bool secondRun;
    bool invalid;
    std::string folder;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, FollowsLongOnlyOptionConventions) {
    const ParseCase& c = GetParam();
    // The program path comes first, since the parser starts reading after it.
    std::vector<std::string> arguments = {"C:\\VTL\\RhVTLDriver.exe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ParsedCommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.invalid, c.invalid);
    // An invalid parse stopped at its '?', so the other fields carry nothing to compare.
    if (c.invalid)
        return;
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.prepareEnvironment, c.prepare);
    EXPECT_EQ(parsed.secondRun, c.secondRun);
    EXPECT_EQ(parsed.installFolder, c.folder);
}

// Worked cases: "-s" can only be second_run and "-g" only generate_profile, so that pair gives
// command 4 with secondRun set. "-helper_set" names one option, value 8, while "-helper" matches
// many and is ambiguous. Options after install are never read. The stray words are skipped because
// the parser permutes them past the options.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineParse,
    ::testing::Values(
        ParseCase{"Empty", {}, -1, false, false, false, ""},
        ParseCase{"PrepareBeforeInstall",
                  {"-prepare_env", "-install", "C:\\d\\"},
                  kOptionInstall,
                  true,
                  false,
                  false,
                  "C:\\d\\"},
        ParseCase{"FlagAfterCommandIsNotSeen",
                  {"--install", "C:\\d\\", "-prepare_env"},
                  kOptionInstall,
                  false,
                  false,
                  false,
                  "C:\\d\\"},
        ParseCase{"InstallFolderAfterEquals",
                  {"-install=C:\\Tools\\VTL\\"},
                  kOptionInstall,
                  false,
                  false,
                  false,
                  "C:\\Tools\\VTL\\"},
        ParseCase{
            "TwoDashesAndUniquePrefix", {"--uninst"}, kOptionUninstall, false, false, false, ""},
        ParseCase{
            "OneLetterPrefixes", {"-s", "-g"}, kOptionGenerateProfile, false, true, false, ""},
        ParseCase{"NonOptionsArePermutedAway",
                  {"stray", "-second_run", "more"},
                  -1,
                  false,
                  true,
                  false,
                  ""},
        ParseCase{"AbbreviatedHelper", {"-helper_set"}, 8, false, false, false, ""},
        ParseCase{"LastHelper",
                  {"-tc_helper_execute_test_case"},
                  kOptionLastHelper,
                  false,
                  false,
                  false,
                  ""},
        ParseCase{"InstallWithoutFolder", {"-install"}, 0, false, false, true, ""},
        ParseCase{"AmbiguousPrefix", {"-helper"}, 0, false, false, true, ""},
        ParseCase{"UnknownOption", {"-verbose"}, 0, false, false, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The helper commands, each with the value the parser gives it.
struct HelperOption {
    int value;
    const char* name;
};

// Value 12, clear all, stands after enable (10) and disable (11), as in the parser's option order,
// although its command number, 6, comes before theirs.
const HelperOption kHelperOptions[] = {
    {5, "helper_show_in_vantrel"},
    {6, "helper_go_in_vantrel"},
    {7, "helper_break_in_vantrel"},
    {8, "helper_set_breakpoint_in_vantrel"},
    {9, "helper_clear_breakpoint_in_vantrel"},
    {10, "helper_enable_breakpoint_in_vantrel"},
    {11, "helper_disable_breakpoint_in_vantrel"},
    {12, "helper_clear_all_vantrel_breakpoints"},
    {13, "helper_enable_all_vantrel_breakpoints"},
    {14, "helper_disable_all_vantrel_breakpoints"},
    {15, "tc_helper_build_test_package"},
    {16, "tc_helper_build_test_context"},
    {17, "tc_helper_build_test_case"},
    {18, "tc_helper_rebuild_test_package"},
    {19, "tc_helper_rebuild_test_context"},
    {20, "tc_helper_rebuild_test_case"},
    {21, "tc_helper_execute_test_package"},
    {22, "tc_helper_execute_test_context"},
    {23, "tc_helper_execute_test_case"},
};

class HelperOptionTable : public ::testing::TestWithParam<HelperOption> {};

// Each helper switch, written with one or two dashes, selects its own command, and the
// client hands the running driver the option's full name with one dash.
TEST_P(HelperOptionTable, SelectsItsCommandAndItsSwitchText) {
    const HelperOption& option = GetParam();
    const std::string name = option.name;
    for (const std::string& written : {"-" + name, "--" + name}) {
        ParsedCommandLine parsed = ParseCommandLine({"RhVTLDriver.exe", written});
        EXPECT_FALSE(parsed.invalid) << written;
        EXPECT_EQ(parsed.command, option.value) << written;
    }
    EXPECT_EQ(HelperSwitchText(option.value), "-" + name);
}

INSTANTIATE_TEST_SUITE_P(AllNineteen, HelperOptionTable, ::testing::ValuesIn(kHelperOptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelperSwitchText, IsEmptyForValuesThatAreNoHelper) {
    // "-helper_show_in_vantrel" is 23 characters and "-tc_helper_execute_test_case" is 28, the
    // dash included.
    EXPECT_EQ(HelperSwitchText(kOptionFirstHelper).size(), 23u);
    EXPECT_EQ(HelperSwitchText(kOptionLastHelper).size(), 28u);
    EXPECT_TRUE(HelperSwitchText(kOptionGenerateProfile).empty());
    EXPECT_TRUE(HelperSwitchText(kOptionLastHelper + 1).empty());
    // '?' is the value the parser returns for an error, outside the helper range.
    EXPECT_TRUE(HelperSwitchText('?').empty());
}

TEST(CommandLine, ArgumentsThatAreNotOptionsAreKeptInOrder) {
    const ParsedCommandLine parsed =
        ParseCommandLine({"RhVTLDriver.exe", "C:\\Work\\", "-prepare_env", "second"});
    EXPECT_TRUE(parsed.prepareEnvironment);
    // The option is removed and the operands keep their order, because no command stopped the
    // parse before its end.
    EXPECT_EQ(parsed.operands, (std::vector<std::string>{"C:\\Work\\", "second"}));
}

TEST(CommandLine, QuotedArgumentsSurviveTheSplittingRules) {
    // "C:\" stays bare, having no blank. "C:\My Models\" is quoted with its last backslash doubled
    // before the closing quote. In "a \"b" the backslash before the quote becomes three, two for
    // itself and one escaping the quote. The empty argument becomes "".
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Work", "C:\\Work"},
        {"C:\\Work\\", "C:\\Work\\"},
        // A folder ending in a backslash before the closing quote keeps it.
        {"C:\\My Models\\", "\"C:\\My Models\\\\\""},
        {"C:\\", "C:\\"},
        {"a \\\"b", "\"a \\\\\\\"b\""},
        {"", "\"\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(QuoteCommandLineArgument(argument), quoted) << argument;
}

}  // namespace
}  // namespace rhvtl
