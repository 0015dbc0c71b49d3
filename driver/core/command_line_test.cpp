#include "driver/core/command_line.h"

#include <gtest/gtest.h>

namespace rhvtl {
namespace {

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
    std::vector<std::string> arguments = {"C:\\VTL\\RhVTLDriver.exe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ParsedCommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.invalid, c.invalid);
    if (c.invalid)
        return;
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.prepareEnvironment, c.prepare);
    EXPECT_EQ(parsed.secondRun, c.secondRun);
    EXPECT_EQ(parsed.installFolder, c.folder);
}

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

TEST(HelperSwitchText, IsTheFullOptionNameWithOneDash) {
    EXPECT_EQ(HelperSwitchText(kOptionFirstHelper), "-helper_show_in_vantrel");
    EXPECT_EQ(HelperSwitchText(kOptionFirstHelper).size(), 23u);
    EXPECT_EQ(HelperSwitchText(12), "-helper_clear_all_vantrel_breakpoints");
    EXPECT_EQ(HelperSwitchText(kOptionLastHelper), "-tc_helper_execute_test_case");
    EXPECT_EQ(HelperSwitchText(kOptionLastHelper).size(), 28u);
    EXPECT_TRUE(HelperSwitchText(kOptionGenerateProfile).empty());
    EXPECT_TRUE(HelperSwitchText('?').empty());
}

}  // namespace
}  // namespace rhvtl
