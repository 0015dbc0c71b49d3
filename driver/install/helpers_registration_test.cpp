#include "driver/install/helpers_registration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "tests/support/host_quirks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_registry.h"

namespace rhvtl {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

constexpr const char* kDriverFolder = "C:\\Program Files\\RhVTLDriver\\";

std::string Fixture(const std::string& name) {
    return ReadWholeFile(std::string(RHVTL_INSTALL_TESTDATA) + "/" + name);
}

enum class Operation { Install, Uninstall };

struct FixtureCase {
    const char* input;
    Operation operation;
    const char* expected;  // null: the file stays byte for byte as it was
    HelpersChange change;
    // Wine rewrites a file it changes through the profile functions in its own normal form.
    bool comparableUnderWine = true;
};

class HelpersFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(HelpersFixture, FileBecomesTheExpectedBytes) {
    const FixtureCase& c = GetParam();
    if (!c.comparableUnderWine && test::HostNormalisesProfileFiles())
        GTEST_SKIP() << "Wine normalises the lines this case keeps";
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    const std::string input = Fixture(c.input);
    ASSERT_FALSE(input.empty()) << c.input;
    WriteWholeFile(path, input);

    const HelpersChange change = c.operation == Operation::Install
                                     ? AddDriverHelpers(path, kDriverFolder)
                                     : RemoveHelpers(path);
    EXPECT_EQ(change, c.change);
    EXPECT_EQ(ReadWholeFile(path), c.expected ? Fixture(c.expected) : input);
    // Nothing is left beside the file.
    EXPECT_EQ(folder.EntryCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    RhapsodyIni, HelpersFixture,
    ::testing::Values(
        // Entries 6 to 24 are the driver's; TestConductor's "Build TestCase" (3) is hidden,
        // a lower-case "build testcase" (2) is not.
        FixtureCase{"tc_entry3.ini", Operation::Install, "tc_entry3.installed.ini",
                    HelpersChange::Done},
        // Entry 5 is the highest left; entry 3 stays hidden; the gap at 4 stays.
        FixtureCase{"tc_entry3.installed.ini", Operation::Uninstall, "tc_entry3.uninstalled.ini",
                    HelpersChange::Done},
        FixtureCase{"no_helpers.ini", Operation::Install, nullptr, HelpersChange::SectionUnusable},
        FixtureCase{"no_helpers.ini", Operation::Uninstall, nullptr,
                    HelpersChange::SectionUnusable},
        FixtureCase{"word_count.ini", Operation::Install, nullptr, HelpersChange::SectionUnusable},
        FixtureCase{"word_count.ini", Operation::Uninstall, nullptr,
                    HelpersChange::SectionUnusable},
        // 0x1A is a count; the UTF-8 mark the file had stays; comments stay before their lines.
        FixtureCase{"hex_count.ini", Operation::Uninstall, "hex_count.uninstalled.ini",
                    HelpersChange::Done},
        // Only the first "Show In VANTREL" in the file goes.
        FixtureCase{"duplicate_show.ini", Operation::Uninstall, "duplicate_show.uninstalled.ini",
                    HelpersChange::Done},
        // Entry numbers Rhapsody cannot hold do not count for numberOfElements.
        FixtureCase{"huge_entry_number.ini", Operation::Uninstall,
                    "huge_entry_number.uninstalled.ini", HelpersChange::Done},
        // Without the driver's entries there is nothing to remove and nothing is written.
        FixtureCase{"tc_entry3.ini", Operation::Uninstall, nullptr, HelpersChange::Unchanged},
        // Blank lines, comments, blanks around "=" and the UTF-8 mark stay as they were on
        // every line the install does not write.
        FixtureCase{"commented.ini", Operation::Install, "commented.installed.ini",
                    HelpersChange::Done, /*comparableUnderWine=*/false}));

TEST(HelpersRegistration, InstallingTwiceAddsTheEntriesTwice) {
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    WriteWholeFile(path, Fixture("tc_entry3.ini"));
    ASSERT_EQ(AddDriverHelpers(path, kDriverFolder), HelpersChange::Done);
    ASSERT_EQ(AddDriverHelpers(path, kDriverFolder), HelpersChange::Done);
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, path), "43");
    EXPECT_EQ(ReadIniString("Helpers", "name6", "", 256, path), "Show In VANTREL");
    EXPECT_EQ(ReadIniString("Helpers", "name25", "", 256, path), "Show In VANTREL");
    EXPECT_EQ(ReadIniString("Helpers", "name43", "", 256, path), "Execute TestCase in VTL");
    // Uninstalling once takes the first set away.
    ASSERT_EQ(RemoveHelpers(path), HelpersChange::Done);
    EXPECT_EQ(ReadIniString("Helpers", "name6", "none", 256, path), "none");
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, path), "43");
}

TEST(HelpersRegistration, DamagedHugeCountEndsQuicklyAndOneTooLargeIsRefused) {
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    WriteWholeFile(path, "[Helpers]\r\nnumberOfElements=2000000000\r\nname7=Execute TestCase\r\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(AddDriverHelpers(path, kDriverFolder), HelpersChange::Done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, path), "2000000019");
    EXPECT_EQ(ReadIniString("Helpers", "isVisible7", "", 256, path), "0");
    EXPECT_EQ(ReadIniString("Helpers", "name2000000019", "", 256, path), "Execute TestCase in VTL");

    // The last entry number would not fit Rhapsody's signed 32 bits.
    const std::string full = "[Helpers]\r\nnumberOfElements=2147483629\r\n";
    WriteWholeFile(path, full);
    EXPECT_EQ(AddDriverHelpers(path, kDriverFolder), HelpersChange::SectionUnusable);
    EXPECT_EQ(ReadWholeFile(path), full);
}

TEST(HelpersRegistration, NumbersAreReadAsTheProfileReadersRead) {
    EXPECT_EQ(ReadLeadingNumber("12abc"), 12);
    EXPECT_EQ(ReadLeadingNumber("  7"), 7);
    EXPECT_EQ(ReadLeadingNumber("+3"), 3);
    EXPECT_EQ(ReadLeadingNumber("-1"), -1);
    EXPECT_GT(ReadLeadingNumber("99999999999999999999999").value_or(0), int64_t{1} << 32);
    EXPECT_EQ(ReadLeadingNumber(""), std::nullopt);
    EXPECT_EQ(ReadLeadingNumber("many"), std::nullopt);
    EXPECT_EQ(ReadLeadingNumber("0x1A"), 0);

    EXPECT_EQ(EntryNumberOfKey("name12", "name"), 12u);
    EXPECT_EQ(EntryNumberOfKey("NAME3", "name"), 3u);
    EXPECT_EQ(EntryNumberOfKey("name03", "name"), std::nullopt);
    EXPECT_EQ(EntryNumberOfKey("name", "name"), std::nullopt);
    EXPECT_EQ(EntryNumberOfKey("name1x", "name"), std::nullopt);
    EXPECT_EQ(EntryNumberOfKey("name99999999999", "name"), std::nullopt);
    EXPECT_EQ(EntryNumberOfKey("isVisible4", "name"), std::nullopt);
}

TEST(HelpersRegistration, InstallFolderGetsItsSeparator) {
    EXPECT_EQ(WithTrailingSeparator("C:\\Tools\\RhVTL"), "C:\\Tools\\RhVTL\\");
    EXPECT_EQ(WithTrailingSeparator("C:\\Tools\\RhVTL\\"), "C:\\Tools\\RhVTL\\");
    EXPECT_EQ(WithTrailingSeparator("C:/Tools/RhVTL"), "C:/Tools/RhVTL/");
    EXPECT_EQ(WithTrailingSeparator("RhVTL"), "RhVTL\\");
}

// Two installations as the registry lists them, each with its own user folder.
class InstallAll : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"R80", "R84"}) {
            std::filesystem::create_directories(folder.path() / name / "Share" / "DLLs");
        }
        std::filesystem::create_directories(folder.path() / "driver");
        registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\R80\\", Widen(UserFolder("R80")));
        registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\R84\\", Widen(UserFolder("R84")));
    }

    std::string UserFolder(const std::string& name) const {
        return (folder.path() / name).string() + (test::HostNormalisesProfileFiles() ? "\\" : "/");
    }
    std::string Ini(const std::string& name) const { return UserFolder(name) + "rhapsody.ini"; }
    std::string DriverFolder() const { return (folder.path() / "driver").string(); }

    TempFolder folder;
    test::TestRegistry registry;
    RhapsodyInstallationList list;
};

TEST_F(InstallAll, EveryInstallationGetsTheEntriesAndTheLibrary) {
    WriteWholeFile(Ini("R80"), "[Helpers]\r\nnumberOfElements=0\r\n");
    WriteWholeFile(Ini("R84"), Fixture("tc_entry3.ini"));
    WriteWholeFile(DriverFolder() + "/ZiRUZOVA.dll", "stand-in library");
    std::filesystem::create_directories(folder.path() / "driver" / "x86");
    WriteWholeFile(DriverFolder() + "/x86/ZiRUZOVA.dll", "stand-in 32-bit library");

    EXPECT_FALSE(InstallHelpers(list, DriverFolder()));
    ASSERT_EQ(list.installations.size(), 2u);
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R80")), "19");
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R84")), "24");
    // The folder given without its separator has one in every path written.
    const std::string separator = test::HostNormalisesProfileFiles() ? "\\" : "/";
    EXPECT_EQ(ReadIniString("Helpers", "command1", "", 1023, Ini("R80")),
              DriverFolder() + separator + "RhVTLDriver.exe");
    EXPECT_EQ(ReadIniString("Helpers", "initialDir1", "", 1023, Ini("R80")),
              DriverFolder() + separator);
    for (const RhapsodyInstallation& installation : list.installations)
        EXPECT_EQ(ReadWholeFile(IdeDllTargetPath(installation)),
                  installation.view64 ? "stand-in library" : "stand-in 32-bit library");
}

TEST_F(InstallAll, MissingLibraryFailsTheInstallButNoInstallationIsLeftOut) {
    WriteWholeFile(Ini("R80"), "[Helpers]\r\nnumberOfElements=0\r\n");
    WriteWholeFile(Ini("R84"), "[Helpers]\r\nnumberOfElements=2\r\n");

    EXPECT_TRUE(InstallHelpers(list, DriverFolder()));
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R80")), "19");
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R84")), "21");
}

// Rhapsody loads the IDE interface DLL into its own process, so each installation must get
// the one of its bitness: R80 is found in the 32-bit registry view, R84 in the 64-bit one.
// Both targets hold the copy an earlier install left.
struct LibraryCase {
    const char* name;
    bool beside;  // ZiRUZOVA.dll beside the driver, the 64-bit one
    bool inX86;   // x86\ZiRUZOVA.dll, the 32-bit one
    bool failed;  // what the install returns
};

class InstallLibraries : public InstallAll, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(InstallLibraries, EachViewGetsItsOwnLibraryAndAMissingOneFailsTheInstall) {
    const LibraryCase& c = GetParam();
    const std::filesystem::path driver = folder.path() / "driver";
    std::filesystem::create_directories(driver / "x86");
    if (c.beside)
        WriteWholeFile((driver / "ZiRUZOVA.dll").string(), "64-bit library");
    if (c.inX86)
        WriteWholeFile((driver / "x86" / "ZiRUZOVA.dll").string(), "32-bit library");
    ASSERT_EQ(EnumerateInstallations(list), 2u);
    ASSERT_FALSE(list.installations[0].view64);
    for (const RhapsodyInstallation& installation : list.installations) {
        WriteWholeFile(RhapsodyIniPath(installation), "[Helpers]\r\nnumberOfElements=0\r\n");
        WriteWholeFile(IdeDllTargetPath(installation), "earlier copy");
    }

    EXPECT_EQ(InstallHelpers(list, DriverFolder()), c.failed);
    EXPECT_EQ(ReadWholeFile(IdeDllTargetPath(list.installations[0])),
              c.inX86 ? "32-bit library" : "earlier copy");
    EXPECT_EQ(ReadWholeFile(IdeDllTargetPath(list.installations[1])),
              c.beside ? "64-bit library" : "earlier copy");
    // A missing library does not keep the helpers out of any installation.
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R80")), "19");
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, Ini("R84")), "19");
}

INSTANTIATE_TEST_SUITE_P(DriverFolder, InstallLibraries,
                         ::testing::Values(LibraryCase{"BothLibraries", true, true, false},
                                           // A driver folder from before the 32-bit DLL.
                                           LibraryCase{"No32BitLibrary", true, false, true},
                                           LibraryCase{"No64BitLibrary", false, true, true}),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) {
                             return info.param.name;
                         });

TEST_F(InstallAll, InstallationWithoutHelpersSectionStopsTheInstallThere) {
    WriteWholeFile(Ini("R80"), Fixture("no_helpers.ini"));
    const std::string untouched = "[Helpers]\r\nnumberOfElements=2\r\n";
    WriteWholeFile(Ini("R84"), untouched);
    WriteWholeFile(DriverFolder() + "/ZiRUZOVA.dll", "stand-in library");

    EXPECT_TRUE(InstallHelpers(list, DriverFolder()));
    EXPECT_EQ(ReadWholeFile(Ini("R80")), Fixture("no_helpers.ini"));
    EXPECT_EQ(ReadWholeFile(Ini("R84")), untouched);
    EXPECT_FALSE(std::filesystem::exists(IdeDllTargetPath(list.installations[1])));
}

TEST_F(InstallAll, UninstallRemovesFromEveryInstallation) {
    WriteWholeFile(Ini("R80"), Fixture("tc_entry3.installed.ini"));
    WriteWholeFile(Ini("R84"), Fixture("no_helpers.ini"));
    EXPECT_FALSE(UninstallHelpers(list));
    EXPECT_EQ(ReadWholeFile(Ini("R80")), Fixture("tc_entry3.uninstalled.ini"));
    EXPECT_EQ(ReadWholeFile(Ini("R84")), Fixture("no_helpers.ini"));
}

}  // namespace
}  // namespace rhvtl
