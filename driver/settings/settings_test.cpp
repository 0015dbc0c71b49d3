/*
 * Tests LoadDriverSettings against the shipped RhVTLDriver.ini, written into a temporary folder
 * before each test and then edited key by key with WriteIniString and DeleteIniKey. The tests
 * check the loaded defaults, the range rules of each kind of value, which key a failure names,
 * what the record keeps after a failure, the default of the optional key and the animation port
 * read from a selected installation's rhapsody.ini.
 */
#include "driver/settings/settings.h"

#include <gtest/gtest.h>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::TempFolder;

class SettingsLoad : public ::testing::Test {
protected:
    // Each test starts from a complete file that loads, so a single edit decides its outcome.
    void SetUp() override { test::WriteShippedSettings(path); }
    TempFolder folder;
    // folder is declared before path, so it is built first and path can name a file inside it.
    std::string path = folder.File("RhVTLDriver.ini");
    DriverSettings settings;
    SettingsLoadFailure failure;
};

TEST_F(SettingsLoad, DefaultsLoadIntoTheRecord) {
    // With no installation selected, AnimationPortNumber loads as 0.
    ASSERT_EQ(LoadDriverSettings(settings, path, nullptr, &failure), 0) << failure.Describe();
    EXPECT_EQ(settings.IDEToDriverPort, 20005u);
    EXPECT_EQ(settings.HelpersToDriverPort, 20006u);
    EXPECT_EQ(settings.APIPort, 20000u);
    EXPECT_EQ(settings.PacketLength, 1024u);
    EXPECT_EQ(settings.FDXBufferLength, 10240u);
    EXPECT_EQ(settings.FDXPooling, 10u);
    EXPECT_EQ(settings.RhapsodyToTargetChannelName, "fdxToTarget");
    EXPECT_EQ(settings.TargetToRhapsodyChannelName, "fdxToRhapsody");
    EXPECT_EQ(settings.FollowTargetInModel, 1u);
    EXPECT_EQ(settings.EnableTestConductor, 0u);
    EXPECT_EQ(settings.EnableFDX, 1u);
    EXPECT_EQ(settings.TestConductorPort, 6789u);
    EXPECT_EQ(settings.TestConductorFdxChannelName, "fdxToTestConductor");
    EXPECT_EQ(settings.TestConductorFdxBufferLength, 10240u);
    EXPECT_EQ(settings.AnimationPortNumber, 0u);
}

struct ValueCase {
    const char* section;
    const char* key;
    const char* value;
    bool loads;
};

// Combines the fixture's fresh file with one value case, so each case edits exactly one key.
class SettingsValue : public SettingsLoad, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SettingsValue, RangeDecidesWhetherTheLoadSucceeds) {
    const ValueCase& c = GetParam();
    // The single edited key is the only possible cause of failure, so a failing case must name
    // exactly that section and key.
    WriteIniString(c.section, c.key, c.value, path);
    EXPECT_EQ(LoadDriverSettings(settings, path, nullptr, &failure), c.loads ? 0 : 1);
    if (!c.loads) {
        EXPECT_EQ(failure.section, c.section);
        EXPECT_EQ(failure.key, c.key);
    }
}

// Cases sit on both sides of each bound: 67108864 is kMaxBufferLength, and 1023 lies just below
// kMinTestConductorPort. "-1x" reads as 0 - 1 = 4294967295, which FDXPooling accepts having no
// range. "-4294967296" saturates to 4294967295 before the sign, so it fails the port range, while
// "-4294967295" negates to 1.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SettingsValue,
    ::testing::Values(ValueCase{"Animation", "FDXBufferLength", "67108864", true},
                      ValueCase{"Animation", "FDXBufferLength", "67108865", false},
                      ValueCase{"TestConductor", "TestConductorPort", "1023", false},
                      ValueCase{"TestConductor", "TestConductorPort", "1024", true},
                      ValueCase{"TestConductor", "TestConductorPort", "65535", true},
                      ValueCase{"Helpers", "HelpersToDriverPort", "0", true},
                      ValueCase{"Helpers", "HelpersToDriverPort", "65536", false},
                      ValueCase{"TestConductor", "EnableFDX", "2", false},
                      ValueCase{"General", "FollowTargetInModel", "0", true},
                      ValueCase{"General", "FollowTargetInModel", "2", false},
                      ValueCase{"Animation", "RhapsodyToTargetChannelName", "", false},
                      ValueCase{"Vantrel", "APIPort", "port", false},
                      ValueCase{"Vantrel", "APIPort", " 20000 trailing text", true},
                      // A negative text wraps to a huge number: fine where there is no range.
                      ValueCase{"Animation", "FDXPooling", "-1x", true},
                      ValueCase{"Vantrel", "APIPort", "-5", false},
                      // Too many digits do not wrap round to a port that fits.
                      ValueCase{"Vantrel", "APIPort", "4294987296", false},
                      // Nor does a minus sign before them turn them into port 1.
                      ValueCase{"Helpers", "HelpersToDriverPort", "-99999999999", false},
                      ValueCase{"Helpers", "HelpersToDriverPort", "-4294967296", false},
                      // Within 32 bits the minus sign wraps as it always has.
                      ValueCase{"Helpers", "HelpersToDriverPort", "-4294967295", true}));

TEST_F(SettingsLoad, FailureKeepsNumbersButNamesReadBeforeItAreTaken) {
    settings.APIPort = 7;
    settings.RhapsodyToTargetChannelName = "old";
    // Both names are read before the deleted buffer key, the last key in load order, so both are
    // replaced although the load fails; APIPort keeps 7.
    WriteIniString("Animation", "RhapsodyToTargetChannelName", "toTarget2", path);
    WriteIniString("TestConductor", "TestConductorFdxChannelName", "results2", path);
    DeleteIniKey("TestConductor", "TestConductorFdxBufferLength", path);

    EXPECT_EQ(LoadDriverSettings(settings, path, nullptr, &failure), 1);
    EXPECT_EQ(settings.APIPort, 7u);
    EXPECT_EQ(settings.RhapsodyToTargetChannelName, "toTarget2");
    EXPECT_EQ(settings.TestConductorFdxChannelName, "results2");
    EXPECT_EQ(failure.Describe(),
              "[TestConductor] TestConductorFdxBufferLength in " + path + " is missing");
}

// Files written before the key existed follow the target; a file can switch it off.
TEST_F(SettingsLoad, FollowingTheTargetIsOnWhereTheFileDoesNotSay) {
    DeleteIniKey("General", "FollowTargetInModel", path);
    // Set to 0 first so the check proves the load wrote the default 1 and did not just keep the
    // old value.
    settings.FollowTargetInModel = 0;
    ASSERT_EQ(LoadDriverSettings(settings, path, nullptr, &failure), 0) << failure.Describe();
    EXPECT_EQ(settings.FollowTargetInModel, 1u);

    WriteIniString("General", "FollowTargetInModel", "0", path);
    ASSERT_EQ(LoadDriverSettings(settings, path, nullptr, &failure), 0) << failure.Describe();
    EXPECT_EQ(settings.FollowTargetInModel, 0u);
}

TEST_F(SettingsLoad, FirstFailingKeyInLoadOrderIsReported) {
    // PacketLength comes before EnableTestConductor in load order, so it is the one reported
    // although both are missing.
    DeleteIniKey("TestConductor", "EnableTestConductor", path);
    DeleteIniKey("Vantrel", "PacketLength", path);
    EXPECT_EQ(LoadDriverSettings(settings, path, nullptr, &failure), 1);
    EXPECT_EQ(failure.key, "PacketLength");
}

TEST_F(SettingsLoad, MissingFileFailsOnTheFirstKey) {
    // In an absent file every read gives the missing default, so the first key in order fails as
    // missing.
    EXPECT_EQ(LoadDriverSettings(settings, folder.File("absent.ini"), nullptr, &failure), 1);
    EXPECT_EQ(failure.key, "HelpersToDriverPort");
    EXPECT_EQ(failure.reason, "is missing");
}

TEST_F(SettingsLoad, AnimationPortComesFromTheSelectedInstallation) {
    RhapsodyInstallation installation{"Rhapsody 8.4", "C:\\R\\", folder.File(""), 18};
    const std::string rhapsodyIni = RhapsodyIniPath(installation);

    // The installation's rhapsody.ini does not exist yet, so the load gets past every earlier
    // driver key and fails on AnimationPortNumber.
    EXPECT_EQ(LoadDriverSettings(settings, path, &installation, &failure), 1);
    EXPECT_EQ(failure.key, "AnimationPortNumber");

    WriteIniString("General", "AnimationPortNumber", "6423", rhapsodyIni);
    ASSERT_EQ(LoadDriverSettings(settings, path, &installation, &failure), 0);
    EXPECT_EQ(settings.AnimationPortNumber, 6423u);

    // Without a selection, rhapsody.ini is not consulted at all.
    DriverSettings unselected;
    EXPECT_EQ(LoadDriverSettings(unselected, path, nullptr, &failure), 0);
}

}  // namespace
}  // namespace rhvtl
