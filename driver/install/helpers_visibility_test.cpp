/*
 * Tests loading and saving helper visibility against real ini files in a temporary folder, with
 * two installations, A and B, in their own subfolders. Install writes a section holding two
 * existing entries and runs AddDriverHelpers, so the driver's entries start at 3. The cases check
 * the entry numbers found, the messages for unusable sections, a repeated switch, saving into only
 * the loaded installation, and refusing to save after a failed load.
 */
#include "driver/install/helpers_visibility.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/install/helpers_registration.h"
#include "driver/platform/ini.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

// Two installations whose rhapsody.ini files the tests write; the list as the registry gave it.
class HelperVisibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each installation gets its own subfolder, so a write to one can be checked against the
        // other's unchanged bytes.
        for (const char* name : {"A", "B"}) {
            std::filesystem::create_directories(folder.path() / name);
            list.installations.push_back({std::string("Rhapsody ") + name, "C:\\R\\",
                                          (folder.path() / name).string() + "/", 18});
        }
    }
    std::string Ini(size_t index) const { return RhapsodyIniPath(list.installations[index]); }

    // Rhapsody's own entries 1 and 2, then the driver's from 3 on.
    void Install(size_t index) {
        WriteWholeFile(Ini(index), "[Helpers]\r\nnumberOfElements=2\r\nname1=A\r\nname2=B\r\n");
        // An ASSERT inside a helper returns only from Install, so the calling test goes on even
        // after a failed install.
        ASSERT_EQ(AddDriverHelpers(Ini(index), "C:\\RhVTL\\"), HelpersChange::Done);
    }

    TempFolder folder;
    RhapsodyInstallationList list;
    HelperVisibilityState state;
};

TEST_F(HelperVisibilityTest, LoadsTheEntriesTheInstallMade) {
    Install(0);
    WriteIniString("Helpers", "isVisible10", "0", Ini(0));  // Clear All, row 8 of the install

    EXPECT_EQ(LoadHelperVisibility(state, list, 0), std::nullopt);
    EXPECT_EQ(state.loadedInstallation, 0u);
    // The dialog's order differs from the install's: Clear All is its sixth helper.
    const uint32_t expectedIndex[] = {3, 4, 5, 6, 7, 10, 8, 9, 11, 12};
    for (size_t k = 0; k < kDebuggerHelperCount; ++k) {
        EXPECT_TRUE(state.helpers[k].found) << k;
        EXPECT_EQ(state.helpers[k].index, expectedIndex[k]) << k;
        EXPECT_EQ(state.helpers[k].visible, k != 5) << k;
    }
}

TEST_F(HelperVisibilityTest, UnusableEntriesNameWhatIsWrong) {
    const std::string reinstall = " Please reinstall driver to fix this error.";
    struct Case {
        const char* content;
        std::string message;
    };
    // Every case must fail to load and leave no loaded installation.
    const Case cases[] = {
        {"[General]\r\nx=1\r\n", "Helpers section is corrupted in rhapsody.ini." + reinstall},
        {"[Helpers]\r\nnumberOfElements=-3\r\n",
         "Helpers section is corrupted in rhapsody.ini." + reinstall},
        // The driver was never installed.
        {"[Helpers]\r\nnumberOfElements=0\r\n",
         "\"Show In VANTREL\" helper is corrupted in rhapsody.ini." + reinstall},
        // Entry 2 is out of numberOfElements' reach; then Go In is the first one missing.
        {"[Helpers]\r\nnumberOfElements=1\r\narguments1=-helper_show_in_vantrel\r\n"
         "isVisible1=1\r\narguments2=-helper_go_in_vantrel\r\nisVisible2=1\r\n",
         "\"Go In VANTREL\" helper is corrupted in rhapsody.ini." + reinstall},
        {"[Helpers]\r\nnumberOfElements=1\r\narguments1=-helper_clear_all_vantrel_breakpoints\r\n"
         "isVisible1=yes\r\n",
         "\"Clear All VANTREL Breakpoints\" helper is corrupted in rhapsody.ini." + reinstall},
    };
    for (const Case& c : cases) {
        WriteWholeFile(Ini(0), c.content);
        // The same state is reused, so each case also checks that a failed load clears what the
        // case before it left.
        EXPECT_EQ(LoadHelperVisibility(state, list, 0), c.message) << c.content;
        EXPECT_EQ(state.loadedInstallation, std::nullopt);
    }
    // Index 2 lies past the two installations in the list.
    EXPECT_EQ(LoadHelperVisibility(state, list, 2), "Could not find any installed Rhapsody");
}

TEST_F(HelperVisibilityTest, LaterEntryWithTheSameSwitchStandsForTheHelper) {
    Install(0);
    // A second Show In at entry 30, hidden; numberOfElements far beyond the entries.
    WriteIniString("Helpers", "numberOfElements", "2000000000", Ini(0));
    WriteIniString("Helpers", "arguments30", "-helper_show_in_vantrel", Ini(0));
    WriteIniString("Helpers", "isVisible30", "0", Ini(0));
    ASSERT_EQ(LoadHelperVisibility(state, list, 0), std::nullopt);
    // Entry 30 sorts after entry 3, so it stands for Show In, and its hidden flag is the one
    // loaded.
    EXPECT_EQ(state.helpers[0].index, 30u);
    EXPECT_FALSE(state.helpers[0].visible);
}

TEST_F(HelperVisibilityTest, SaveWritesTheFlagsIntoTheSelectedInstallation) {
    Install(0);
    Install(1);
    ASSERT_EQ(LoadHelperVisibility(state, list, 0), std::nullopt);
    // Loading B after A makes B the loaded installation, so a save to index 1 is allowed. Both
    // files were installed alike, so the entry numbers match.
    ASSERT_EQ(LoadHelperVisibility(state, list, 1), std::nullopt);
    const std::string first = ReadWholeFile(Ini(0));
    state.helpers[1].visible = false;  // Go In, entry 4

    EXPECT_EQ(SaveHelperVisibility(state, list, 1), std::nullopt);
    EXPECT_EQ(ReadIniString("Helpers", "isVisible4", "", 256, Ini(1)), "0");
    EXPECT_EQ(ReadIniString("Helpers", "isVisible3", "", 256, Ini(1)), "1");
    // Only B's file changes; A's bytes are compared whole.
    EXPECT_EQ(ReadWholeFile(Ini(0)), first);

    // The installation's folder went away after the load: the user is told which file.
    std::filesystem::remove_all(folder.path() / "B");
    EXPECT_EQ(SaveHelperVisibility(state, list, 1),
              "Could not write " + Ini(1) + ". The helpers were not changed.");
}

TEST_F(HelperVisibilityTest, SaveAfterAFailedLoadWritesNothing) {
    Install(0);
    ASSERT_EQ(LoadHelperVisibility(state, list, 0), std::nullopt);
    // Installation B has its own unrelated entries 3 to 12.
    const std::string other =
        "[Helpers]\r\nnumberOfElements=12\r\nname3=Theirs\r\nisVisible3=1\r\n";
    WriteWholeFile(Ini(1), other);
    const std::string first = ReadWholeFile(Ini(0));
    // B has no arguments entries for the driver's helpers, so its load fails and clears the
    // earlier record of A.
    ASSERT_NE(LoadHelperVisibility(state, list, 1), std::nullopt);
    for (HelperVisibility& helper : state.helpers)
        helper.visible = false;

    EXPECT_EQ(SaveHelperVisibility(state, list, 1),
              "The helpers of this Rhapsody installation could not be loaded. Nothing was saved.");
    EXPECT_EQ(ReadWholeFile(Ini(1)), other);
    // A save to A is refused as well, because the failed load cleared A's record.
    EXPECT_NE(SaveHelperVisibility(state, list, 0), std::nullopt);
    EXPECT_EQ(ReadWholeFile(Ini(0)), first);
}

}  // namespace
}  // namespace rhvtl
