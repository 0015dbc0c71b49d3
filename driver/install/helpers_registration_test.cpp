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
};

class HelpersFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(HelpersFixture, FileBecomesTheExpectedBytes) {
    const FixtureCase& c = GetParam();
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
        // 0x1A is a count; entry 9 moves into the 7 that the driver's entry leaves.
        FixtureCase{"hex_count.ini", Operation::Uninstall, "hex_count.uninstalled.ini",
                    HelpersChange::Done},
        // Only the first "Show In VANTREL" in the file goes; the second moves down.
        FixtureCase{"duplicate_show.ini", Operation::Uninstall, "duplicate_show.uninstalled.ini",
                    HelpersChange::Done},
        // Entry numbers Rhapsody cannot hold do not count for numberOfElements.
        FixtureCase{"huge_entry_number.ini", Operation::Uninstall,
                    "huge_entry_number.uninstalled.ini", HelpersChange::Done},
        // Without the driver's entries there is nothing to remove and nothing is written.
        FixtureCase{"tc_entry3.ini", Operation::Uninstall, nullptr, HelpersChange::Unchanged},
        // Blank lines, comments, blanks around "=" and the UTF-8 mark stay as they were; the
        // values set keep the blanks around them.
        FixtureCase{"commented.ini", Operation::Install, "commented.installed.ini",
                    HelpersChange::Done}));

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A file as users keep it: comment blocks inside [Helpers], blank lines, a line without "=",
// a duplicated key, blanks and quotes around values, an entry numbered beyond the count, LF
// line ends. Install and uninstall change the driver's lines and numberOfElements only.
TEST(HelpersRegistration, InstallThenUninstallGivesBackTheFileAsItWas) {
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    const std::string original = Fixture("kept_by_hand.ini");
    ASSERT_FALSE(original.empty());
    WriteWholeFile(path, original);

    ASSERT_EQ(AddDriverHelpers(path, kDriverFolder), HelpersChange::Done);
    const std::string installed = ReadWholeFile(path);
    EXPECT_EQ(installed.find('\r'), std::string::npos);
    // The entries follow the last entry, before the comments that close the section.
    const std::string before = "isVisible3=1\nname4=Show In VANTREL\n";
    const std::string after = "isPluginCommand22=0\n\n#REM end of the team's helpers\n";
    EXPECT_NE(installed.find(before), std::string::npos);
    EXPECT_NE(installed.find(after), std::string::npos);
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, path), "22");
    // Rhapsody reads the first of the duplicated key.
    EXPECT_EQ(ReadIniString("Helpers", "command2", "", 256, path), "C:\\Tools\\report.exe");

    ASSERT_EQ(RemoveHelpers(path), HelpersChange::Done);
    EXPECT_EQ(ReadWholeFile(path), original);
}

// Another tool's helper added after the driver's takes the number the driver's first entry
// had, with its lines as they were; the entry beyond the count keeps its number.
TEST(HelpersRegistration, UninstallMovesLaterEntriesDownIntoTheFreedNumbers) {
    TempFolder folder;
    const std::string path = folder.File("rhapsody.ini");
    const std::string original = Fixture("kept_by_hand.ini");
    WriteWholeFile(path, original);
    ASSERT_EQ(AddDriverHelpers(path, kDriverFolder), HelpersChange::Done);
    std::string withLateTool = ReadWholeFile(path);
    withLateTool = Replaced(withLateTool, "numberOfElements=22", "numberOfElements=23");
    withLateTool = Replaced(withLateTool, "isPluginCommand22=0\n",
                            "isPluginCommand22=0\nname23=Late Tool\n  command23 = C:\\late.exe\n"
                            "#REM isVisible23=0\nisVisible23=1\n");
    WriteWholeFile(path, withLateTool);

    ASSERT_EQ(RemoveHelpers(path), HelpersChange::Done);
    std::string expected = Replaced(original, "numberOfElements=3", "numberOfElements=4");
    expected = Replaced(expected, "isVisible3=1\n",
                        "isVisible3=1\nname4=Late Tool\n  command4 = C:\\late.exe\n"
                        "#REM isVisible23=0\nisVisible4=1\n");
    EXPECT_EQ(ReadWholeFile(path), expected);
}

// The line ends and the end of the file are the file's own: CR LF, LF, or a last line
// without a line end, with the section first or last in the file.
TEST(HelpersRegistration, LineEndsOfTheFileStayAsTheyWere) {
    const char* const files[] = {
        "[Helpers]\r\nnumberOfElements=1\r\nname1=Tool\r\nisVisible1=1",
        "\xEF\xBB\xBF[Helpers]\nnumberOfElements=0\n",
        "[General]\n\n[Helpers]\nnumberOfElements=1\nname1=Tool\n\n#REM last\n[Tags]\nx=1",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        TempFolder folder;
        const std::string path = folder.File("rhapsody.ini");
        WriteWholeFile(path, file);
        ASSERT_EQ(AddDriverHelpers(path, kDriverFolder), HelpersChange::Done);
        EXPECT_NE(ReadWholeFile(path).find("=Show In VANTREL"), std::string::npos);
        ASSERT_EQ(RemoveHelpers(path), HelpersChange::Done);
        EXPECT_EQ(ReadWholeFile(path), file);
    }
}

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
    // Uninstalling once takes the first set away; the second moves into its numbers.
    ASSERT_EQ(RemoveHelpers(path), HelpersChange::Done);
    EXPECT_EQ(ReadIniString("Helpers", "command6", "", 256, path),
              std::string(kDriverFolder) + "RhVTLDriver.exe");
    EXPECT_EQ(ReadIniString("Helpers", "name24", "", 256, path), "Execute TestCase in VTL");
    EXPECT_EQ(ReadIniString("Helpers", "name25", "none", 256, path), "none");
    EXPECT_EQ(ReadIniString("Helpers", "numberOfElements", "", 256, path), "24");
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

// -install "C:\Tools\RhVTL\" arrives with the closing quote made literal, and with anything
// written after it on the line.
TEST(HelpersRegistration, InstallFolderWithTheCommandLinesQuoteIsMendedAndSaysSo) {
    struct Case {
        const char* argument;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Tools\\RhVTL\"", "C:\\Tools\\RhVTL\\"},
        {"C:\\Program Files\\RhVTL\" ", "C:\\Program Files\\RhVTL\\"},
        {"C:\\Tools\\RhVTL\" -uninstall", "C:\\Tools\\RhVTL\\"},
    };
    for (const Case& c : cases) {
        const InstallFolderArgument mended = MendInstallFolder(c.argument);
        EXPECT_EQ(mended.folder, c.folder) << c.argument;
        EXPECT_EQ(mended.note, std::string("The install folder arrived as ") + c.argument +
                                   " with a quote that no folder name holds (a backslash before "
                                   "a closing quote makes the quote part of the argument); the "
                                   "install used " +
                                   c.folder + ".");
    }
    const InstallFolderArgument plain = MendInstallFolder("C:\\Tools\\RhVTL");
    EXPECT_EQ(plain.folder, "C:\\Tools\\RhVTL");
    EXPECT_EQ(plain.note, "");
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
