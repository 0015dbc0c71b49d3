/*
 * Tests the main window's decisions against a settings file in a fresh TempFolder, so each case
 * starts from a file nothing else has touched. Parameterized cases cover how LastIndex becomes the
 * preselected entry; plain tests cover the window position and the pane text. The SelectButton
 * fixture drives SelectRhapsodyVersion with a counting callback in place of starting the driver
 * and a RecordingReport that keeps the logged lines.
 */
#include "driver/core/main_window.h"

#include <gtest/gtest.h>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/report/report.h"
#include "driver/settings/settings.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::TempFolder;

struct RememberedCase {
    const char* name;
    const char* lastIndex;  // null: no key
    size_t count;
    int preselected;
};

class RememberedVersion : public ::testing::TestWithParam<RememberedCase> {
protected:
    TempFolder folder;
    std::string path = folder.File("RhVTLDriver.ini");
};

TEST_P(RememberedVersion, PreselectsTheRememberedEntryOrTheFirst) {
    const RememberedCase& c = GetParam();
    // A null lastIndex leaves the key out, which the function treats like its "-1" default.
    if (c.lastIndex != nullptr)
        WriteIniString("VersionSelect", "LastIndex", c.lastIndex, path);
    EXPECT_EQ(RememberedVersionIndex(path, c.count), c.preselected);
}

// Each case names its test through the lambda. The edges are one past the last entry ("2" of 2), a
// number too large for long (ERANGE in ParseDecimal) and a list with no entries, and all of them
// fall back to 0.
INSTANTIATE_TEST_SUITE_P(LastIndex, RememberedVersion,
                         ::testing::Values(RememberedCase{"Missing", nullptr, 2, 0},
                                           RememberedCase{"MinusOne", "-1", 2, 0},
                                           RememberedCase{"BeyondTheList", "3", 2, 0},
                                           RememberedCase{"JustBeyondTheList", "2", 2, 0},
                                           RememberedCase{"LastEntry", "1", 2, 1},
                                           RememberedCase{"NotANumber", "second", 2, 0},
                                           RememberedCase{"Huge", "99999999999999999999", 2, 0},
                                           RememberedCase{"NoEntries", "0", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowPositionSetting, MissingValuesPlaceTheWindowAtTheOrigin) {
    TempFolder folder;
    WindowPosition position = ReadWindowPosition(folder.File("RhVTLDriver.ini"));
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(position.y, 0);
}

// A window on a monitor left of the primary one has a negative left edge.
TEST(WindowPositionSetting, SavedPositionIsReadBackAsWritten) {
    TempFolder folder;
    const std::string path = folder.File("RhVTLDriver.ini");
    SaveWindowPosition(path, {-1270, 345});
    // The raw text is checked as well as the parsed value, so the minus sign is shown to be stored
    // in the file itself.
    EXPECT_EQ(ReadIniString("Position", "X", "", 14, path), "-1270");
    EXPECT_EQ(ReadIniString("Position", "Y", "", 14, path), "345");
    WindowPosition position = ReadWindowPosition(path);
    EXPECT_EQ(position.x, -1270);
    EXPECT_EQ(position.y, 345);
}

TEST(RhapsodyPane, TextFollowsAliveStateAndLanguage) {
    // Language 2 gets the C++ text; any other value, here 1 and 0, gets the C text.
    EXPECT_EQ(RhapsodyPaneText(false, 2), "            NOT CONNECTED");
    EXPECT_EQ(RhapsodyPaneText(true, 2), "CONNECTED (Rhapsody in C++) ");
    EXPECT_EQ(RhapsodyPaneText(true, 1), " CONNECTED (Rhapsody in C)");
    EXPECT_EQ(RhapsodyPaneText(true, 0), " CONNECTED (Rhapsody in C)");
}

// The settings file as shipped, and two installations whose second has its rhapsody.ini.
class SelectButton : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteShippedSettings(settingsPath);

        const std::string userDirectory = folder.File("");
        // The first entry's user folder is a path under the temp folder that is never created, so
        // it has no rhapsody.ini; the second uses the temp folder itself, where the next line
        // writes one.
        list.installations = {{"Rhapsody 8.0", "C:\\R80\\", folder.File("absent") + "/", 9},
                              {"Rhapsody 8.4 (x64)", "C:\\R84\\", userDirectory, 18}};
        WriteIniString("General", "AnimationPortNumber", "6423", userDirectory + "rhapsody.ini");
    }

    bool Select(int entry) {
        // starts counts how often the driver would have been started.
        return SelectRhapsodyVersion(entry, list, settings, settingsPath, report,
                                     [this] { ++starts; });
    }

    TempFolder folder;
    std::string settingsPath = folder.File("RhVTLDriver.ini");
    RhapsodyInstallationList list;
    DriverSettings settings;
    RecordingReport report;
    int starts = 0;
};

TEST_F(SelectButton, LoadsTheSettingsOfTheChosenInstallationAndStartsTheDriver) {
    // False means the driver started; HelpersToDriverPort comes from the shipped settings, and
    // AnimationPortNumber from the rhapsody.ini written in SetUp.
    EXPECT_FALSE(Select(1));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(list.selectedIndex, 1u);
    EXPECT_EQ(settings.HelpersToDriverPort, 20006u);
    EXPECT_EQ(settings.AnimationPortNumber, 6423u);
    EXPECT_EQ(ReadIniString("VersionSelect", "LastIndex", "", 255, settingsPath), "1");
    EXPECT_TRUE(report.lines().empty());
}

// Rhapsody 8.0's user folder has no rhapsody.ini, so its animation port cannot be read.
TEST_F(SelectButton, FailedLoadNamesTheKeyStartsNothingAndStillRemembersTheChoice) {
    // The load fails, yet selectedIndex and LastIndex already hold 0, since both are set before
    // the load.
    EXPECT_TRUE(Select(0));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(list.selectedIndex, 0u);
    EXPECT_EQ(ReadIniString("VersionSelect", "LastIndex", "", 255, settingsPath), "0");
    const std::vector<std::string> lines = report.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "The settings could not be loaded: [General] AnimationPortNumber in " +
                            folder.File("absent") + "/rhapsody.ini is missing.");
    EXPECT_NE(lines[1].find("\"Integration Parameters\""), std::string::npos) << lines[1];
}

TEST_F(SelectButton, MissingPortInTheDriversFileIsNamedAndNoServerStarts) {
    // Without this key in the driver's own file the load fails, even though the chosen
    // installation's rhapsody.ini is readable.
    DeleteIniKey("Helpers", "HelpersToDriverPort", settingsPath);
    EXPECT_TRUE(Select(1));
    EXPECT_EQ(starts, 0);
    ASSERT_FALSE(report.lines().empty());
    EXPECT_EQ(report.lines()[0],
              "The settings could not be loaded: [Helpers] HelpersToDriverPort in " + settingsPath +
                  " is missing.");
    // A second try after the user mended the file starts the driver.
    WriteIniString("Helpers", "HelpersToDriverPort", "20006", settingsPath);
    // Selecting the same entry again reloads from the mended file, so the earlier failure leaves
    // nothing in the way of this start.
    EXPECT_FALSE(Select(1));
    EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace rhvtl
