/*
 * Sets up registry keys in a test registry and checks what EnumerateInstallations makes of them.
 * The checks cover the order of the two views, the x64 suffix, the row-based versionId, which keys
 * are skipped, and that the registry is read only once. A last test pins down the derived paths,
 * which are built by plain concatenation.
 */
#include "driver/install/installations.h"

#include <gtest/gtest.h>

#include "tests/support/test_registry.h"

namespace rhvtl {
namespace {

using test::TestRegistry;

// Reduces a list to its display names so that the order and suffixes can be compared in one
// expectation.
std::vector<std::string> Names(const RhapsodyInstallationList& list) {
    std::vector<std::string> names;
    for (const auto& installation : list.installations)
        names.push_back(installation.displayName);
    return names;
}

TEST(Installations, ThirtyTwoBitViewComesFirstAndSixtyFourBitEntriesAreMarked) {
    TestRegistry registry;
    // The 64-bit key is added first, but the 32-bit view is scanned first, so its entry comes
    // first in the result.
    registry.AddRhapsody(RegistryView::Bits64, L"8.4", L"C:\\Program Files\\Rhapsody 8.4\\",
                         L"C:\\Rhapsody84\\");
    registry.AddRhapsody(RegistryView::Bits32, L"8.0", L"C:\\Program Files (x86)\\Rhapsody\\",
                         L"C:\\Rhapsody80\\");

    RhapsodyInstallationList list;
    ASSERT_EQ(EnumerateInstallations(list), 2u);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Rhapsody 8.0", "Rhapsody 8.4 (x64)"}));
    // 8.0 is the ninth row of the table and 8.4 the eighteenth.
    EXPECT_EQ(list.installations[0].versionId, 9u);
    EXPECT_EQ(list.installations[1].versionId, 18u);
    EXPECT_EQ(list.installations[1].installationDirectory, "C:\\Program Files\\Rhapsody 8.4\\");
    EXPECT_EQ(RhapsodyIniPath(list.installations[1]), "C:\\Rhapsody84\\rhapsody.ini");
    // Enumeration fills the entries but leaves the selection untouched.
    EXPECT_EQ(list.selectedIndex, RhapsodyInstallationList::kNoneSelected);
}

TEST(Installations, SameReleaseInBothViewsGivesTwoEntriesWithOneVersion) {
    TestRegistry registry;
    registry.AddRhapsody(RegistryView::Bits32, L"8.3", L"C:\\R32\\", L"C:\\U32\\");
    registry.AddRhapsody(RegistryView::Bits64, L"8.3", L"C:\\R64\\", L"C:\\U64\\");

    RhapsodyInstallationList list;
    EnumerateInstallations(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Rhapsody 8.3", "Rhapsody 8.3 (x64)"}));
    // Both entries are row 16. Only view64 and the display name tell them apart.
    EXPECT_EQ(list.installations[0].versionId, 16u);
    EXPECT_EQ(list.installations[1].versionId, 16u);
    // Which of the two is a 32-bit Rhapsody decides which IDE interface DLL it is given.
    EXPECT_FALSE(list.installations[0].view64);
    EXPECT_TRUE(list.installations[1].view64);
}

TEST(Installations, IncompleteOrUnknownKeysAreNotListed) {
    TestRegistry registry;
    // No user directory.
    registry.SetString(RegistryView::Bits32, L"SOFTWARE\\Telelogic\\Rhapsody\\7.0",
                       L"InstallationDirectory", L"C:\\R70\\");
    // A user directory of 64 characters does not fit its 128-byte buffer; 63 do.
    registry.AddRhapsody(RegistryView::Bits32, L"7.1", L"C:\\R71\\", std::wstring(64, L'u'));
    // 63 wide characters take 126 bytes, and the terminator makes exactly 128. 64 characters would
    // need 130.
    registry.AddRhapsody(RegistryView::Bits32, L"7.2", L"C:\\R72\\", std::wstring(63, L'u'));
    // Releases the driver has no row for.
    registry.AddRhapsody(RegistryView::Bits32, L"8.1", L"C:\\R81\\", L"C:\\U81\\");
    registry.AddRhapsody(RegistryView::Bits64, L"9.0", L"C:\\R90\\", L"C:\\U90\\");

    RhapsodyInstallationList list;
    EnumerateInstallations(list);
    // 7.0 lacks UserDirectory, 7.1 overflows its buffer, and 8.1 and 9.0 have no row, which leaves
    // only 7.2.
    EXPECT_EQ(Names(list), std::vector<std::string>{"Rhapsody 7.2"});
}

TEST(Installations, RegistryIsReadOnlyOnce) {
    TestRegistry registry;
    registry.AddRhapsody(RegistryView::Bits32, L"8.2", L"C:\\R82\\", L"C:\\U82\\");
    RhapsodyInstallationList list;
    ASSERT_EQ(EnumerateInstallations(list), 1u);
    // This key is added after the list was filled, so the second call must not see it.
    registry.AddRhapsody(RegistryView::Bits32, L"8.2.1", L"C:\\R821\\", L"C:\\U821\\");
    // The count stays 1 because filled prevents a second scan.
    EXPECT_EQ(EnumerateInstallations(list), 1u);
}

TEST(Installations, DerivedPathsAppendToTheUserDirectoryAsItStands) {
    const RhapsodyInstallation withSeparator{"Rhapsody 8.4", "C:\\R\\", "C:\\U\\", 18};
    EXPECT_EQ(RhapsodyIniPath(withSeparator), "C:\\U\\rhapsody.ini");
    EXPECT_EQ(PropertiesDirectory(withSeparator), "C:\\U\\Share\\Properties\\");
    EXPECT_EQ(SiteCPropertiesPath(withSeparator), "C:\\U\\Share\\Properties\\siteC.prp");
    EXPECT_EQ(SiteCppPropertiesPath(withSeparator), "C:\\U\\Share\\Properties\\siteC++.prp");
    EXPECT_EQ(FactoryCPropertiesPath(withSeparator), "C:\\U\\Share\\Properties\\factoryC.prp");
    EXPECT_EQ(FactoryCppPropertiesPath(withSeparator), "C:\\U\\Share\\Properties\\factoryC++.prp");
    EXPECT_EQ(IdeDllTargetPath(withSeparator), "C:\\U\\Share\\DLLs\\ZiRUZOVA.dll");

    // Without a trailing backslash the file name is glued straight onto the directory name.
    const RhapsodyInstallation withoutSeparator{"Rhapsody 8.4", "C:\\R", "C:\\U", 18};
    EXPECT_EQ(RhapsodyIniPath(withoutSeparator), "C:\\Urhapsody.ini");
}

}  // namespace
}  // namespace rhvtl
