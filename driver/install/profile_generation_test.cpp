/*
 * Checks the generated profile text against fixture files that were verified by hand. It also runs
 * WriteProfile against temporary folders: where both files land, that a second run changes
 * nothing, that a missing executable path leaves earlier files alone, and that failed writes give
 * kProfileNotWritten.
 */
#include "driver/install/profile_generation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

std::string Fixture(const std::string& name) {
    // Fixtures are read from the profile subfolder of the directory named by
    // RHVTL_INSTALL_TESTDATA.
    return ReadWholeFile(std::string(RHVTL_INSTALL_TESTDATA) + "/profile/" + name);
}

// The fixtures were written from Rhapsody's archive layout and checked by hand: tabs, the
// blanks that end some lines, CR LF, and every backslash of the paths doubled.
TEST(ProfileText, ArchiveAndHelpersAreTheCheckedFilesForAnExecutableTwoFoldersDown) {
    const std::string archive = ProfileArchiveText("D:\\Work\\Models\\profile.hep");
    const std::string helpers = ProfileHelpersText("C:\\Tools\\RhVTLDriver\\RhVTLDriver.exe");
    // An unreadable or empty fixture stops the test here with a plain failure, rather than as a
    // long text mismatch.
    ASSERT_FALSE(Fixture("profile.sbs").empty());
    EXPECT_EQ(archive, Fixture("profile.sbs"));
    EXPECT_EQ(helpers, Fixture("profile.hep"));
    // Each pair of source-level backslashes is one real backslash, so this line expects the
    // doubled path after eight tabs.
    EXPECT_NE(
        archive.find("\t\t\t\t\t\t\t\t- _Value = \"D:\\\\Work\\\\Models\\\\profile.hep\";\r\n"),
        std::string::npos);
    // Helper 19's initialDir is the doubled executable folder, ending in a doubled backslash.
    EXPECT_NE(helpers.find("\r\ninitialDir19=C:\\\\Tools\\\\RhVTLDriver\\\\\r\n"),
              std::string::npos);
}

TEST(ProfileFiles, BothLandInTheGivenFolderAndTheArchiveNamesTheExecutablesFolder) {
    TempFolder folder;
    const std::string executable = "C:\\Tools\\RhVTLDriver\\RhVTLDriver.exe";
    // The target folder differs from the executable's folder, so the archive must name the
    // executable's folder, not this one.
    EXPECT_EQ(WriteProfile(folder.path().string(), executable), kProfileWritten);

    const std::string helpersFile = folder.File("profile.hep");
    EXPECT_EQ(ReadWholeFile(folder.File("profile.sbs")),
              ProfileArchiveText("C:\\Tools\\RhVTLDriver\\profile.hep"));
    EXPECT_EQ(ReadWholeFile(helpersFile), ProfileHelpersText(executable));
    // Exactly two entries, so no other files remain in the folder.
    EXPECT_EQ(folder.EntryCount(), 2u);

    // Generating again changes nothing and succeeds.
    EXPECT_EQ(WriteProfile(folder.path().string(), executable), kProfileWritten);
    EXPECT_EQ(ReadWholeFile(helpersFile), ProfileHelpersText(executable));
    EXPECT_EQ(folder.EntryCount(), 2u);
}

TEST(ProfileFiles, WithoutTheExecutablePathEarlierFilesStayAsTheyWere) {
    TempFolder folder;
    WriteWholeFile(folder.File("profile.sbs"), "earlier archive");
    WriteWholeFile(folder.File("profile.hep"), "earlier helpers");

    EXPECT_EQ(WriteProfile(folder.path().string(), std::nullopt), kProfileNoExecutablePath);
    EXPECT_EQ(ReadWholeFile(folder.File("profile.sbs")), "earlier archive");
    EXPECT_EQ(ReadWholeFile(folder.File("profile.hep")), "earlier helpers");
}

TEST(ProfileFiles, AFileThatCannotBeWrittenGivesANonZeroResult) {
    TempFolder folder;
    // A folder where the helpers file should go cannot be replaced by a file.
    std::filesystem::create_directory(folder.path() / "profile.hep");
    EXPECT_EQ(WriteProfile(folder.path().string(), "C:\\RhVTLDriver.exe"), kProfileNotWritten);

    TempFolder other;
    // The target folder does not exist, so both writes fail.
    EXPECT_EQ(WriteProfile((other.path() / "missing").string(), "C:\\RhVTLDriver.exe"),
              kProfileNotWritten);
}

}  // namespace
}  // namespace rhvtl
