/*
 * Exercises the view's functions that need no window: cell texts and sorting on entries built in
 * place, the show-in-model and toggle texts, reading and saving window options against an ini file
 * in a temporary folder, and fitting stored rectangles into a 1280 by 994 work area.
 */
#include "driver/breakpoints/breakpoints_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/platform/ini.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

// Symbol and full path are built from the name, so the text columns of an entry differ and a wrong
// column is caught.
BreakpointEntry Entry(const std::string& name, bool enabled, uint32_t address) {
    BreakpointEntry entry;
    entry.record.name = name;
    entry.record.symbol = name + "_sym";
    entry.record.ownerName = "Motor";
    entry.record.fullPath = "Pkg::Motor::" + name;
    entry.enabled = enabled;
    entry.address = address;
    return entry;
}

std::vector<std::string> Names(const std::vector<BreakpointEntry>& entries) {
    std::vector<std::string> names;
    for (const BreakpointEntry& entry : entries)
        names.push_back(entry.record.name);
    return names;
}

TEST(BreakpointRowTexts, EachColumnShowsItsPartOfTheEntry) {
    const BreakpointEntry entry = Entry("Idle", true, 0x1A2B);
    EXPECT_EQ(BreakpointCellText(entry, BreakpointColumn::Name), "Idle");
    EXPECT_EQ(BreakpointCellText(entry, BreakpointColumn::OwnerClass), "Motor");
    EXPECT_EQ(BreakpointCellText(entry, BreakpointColumn::State), "Enabled");
    // Addresses show as eight upper-case hex digits after 0x; kUnknownAddress shows as dashes.
    EXPECT_EQ(BreakpointCellText(entry, BreakpointColumn::Address), "0x00001A2B");
    EXPECT_EQ(BreakpointCellText(entry, BreakpointColumn::Symbol), "Idle_sym");
    EXPECT_EQ(BreakpointCellText(entry, BreakpointColumn::FullPath), "Pkg::Motor::Idle");
    const BreakpointEntry loaded = Entry("Run", false, kUnknownAddress);
    EXPECT_EQ(BreakpointCellText(loaded, BreakpointColumn::State), "Disabled");
    EXPECT_EQ(BreakpointCellText(loaded, BreakpointColumn::Address), "--------");
}

TEST(BreakpointSort, EachColumnSortsAscendingWithUnknownAddressesLast) {
    // 0x80000000 would be negative as a signed 32-bit value, so this entry checks that addresses
    // compare unsigned.
    std::vector<BreakpointEntry> entries = {
        Entry("b", false, kUnknownAddress),
        Entry("\xE9t\xE9", true, 0x2000),
        Entry("a", true, 0x80000000),
        Entry("c", false, kUnknownAddress),
        Entry("B", true, 0x10),
    };
    SortBreakpointEntries(entries, BreakpointColumn::Address);
    // By address: 0x10, 0x2000, 0x80000000, then the two unknowns b and c in the order they
    // already had.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"B", "\xE9t\xE9", "a", "b", "c"}));
    // Bytes above 0x7F come after the letters.
    SortBreakpointEntries(entries, BreakpointColumn::Name);
    // B precedes a because upper-case letters have smaller byte values.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"B", "a", "b", "c", "\xE9t\xE9"}));
    SortBreakpointEntries(entries, BreakpointColumn::State);
    // Disabled b and c first, then the enabled ones in the name order left by the previous sort.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"b", "c", "B", "a", "\xE9t\xE9"}));
    // Sorting again gives the same order.
    SortBreakpointEntries(entries, BreakpointColumn::State);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"b", "c", "B", "a", "\xE9t\xE9"}));
}

TEST(BreakpointShowInModel, NamesTheElementByMetaclassPathAndGuid) {
    ElementRecord record;
    record.metaclass = "State";
    record.fullPath = "Pkg::Motor::Idle";
    record.GUID = "GUID 1234";
    EXPECT_EQ(ShowInModelText(record), "(State)Pkg::Motor::Idle(GUID 1234)");
    EXPECT_STREQ(ToggleItemText(true), "Disable");
    EXPECT_STREQ(ToggleItemText(false), "Enable");
}

class BreakpointsWindowOptionsTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Each test reads and writes RhVTLDriver.ini under the fixture's temporary folder.
    std::string path = folder.File("RhVTLDriver.ini");
};

TEST_F(BreakpointsWindowOptionsTest, MissingValuesGiveTheDefaultsAndWordsGiveZero) {
    const BreakpointsWindowOptions defaults = ReadBreakpointsWindowOptions(path);
    EXPECT_EQ(defaults.rect, (WindowRect{20, 20, 750, 200}));
    EXPECT_FALSE(defaults.alwaysOnTop);
    EXPECT_FALSE(defaults.enableAfterDownload);
    EXPECT_EQ(defaults.columnWidths, (std::array<int, 6>{244, 76, 62, 79, 147, 100}));

    // Values a save would never write, placed straight into the file.
    WriteIniString("BreakpointsDialog", "Width", "wide", path);
    WriteIniString("BreakpointsDialog", "ColumnSymbol", "-3", path);
    WriteIniString("BreakpointsDialog", "AlwaysOnTop", "7", path);
    const BreakpointsWindowOptions read = ReadBreakpointsWindowOptions(path);
    // strtol finds no digits in "wide", giving 0 rather than the default 750.
    EXPECT_EQ(read.rect.width, 0);
    EXPECT_EQ(read.columnWidths[4], -3);
    // Any non-zero number counts as ticked.
    EXPECT_TRUE(read.alwaysOnTop);
}

TEST_F(BreakpointsWindowOptionsTest, SavedOptionsReadBackAndAnUnchangedSaveWritesNothing) {
    // A key of the same section that the options do not own, to show that saving leaves it alone.
    WriteIniString("BreakpointsDialog", "BreakpointsCount", "0", path);
    BreakpointsWindowOptions options;
    // A negative x, as on a monitor left of the main one, is stored as given; only placing the
    // window fits it.
    options.rect = {-1200, 35, 900, 300};
    options.alwaysOnTop = true;
    options.enableAfterDownload = true;
    options.columnWidths = {100, 90, 80, 70, 60, 50};
    ASSERT_FALSE(SaveBreakpointsWindowOptions(path, options));
    EXPECT_EQ(ReadBreakpointsWindowOptions(path), options);
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "AlwaysOnTop", "", 14, path), "1");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "Instantiate", "", 14, path), "1");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "BreakpointsCount", "", 14, path), "0");

    // The same options again: the file's content and its write time must stay as they were.
    const auto written = std::filesystem::last_write_time(path);
    const std::string before = test::ReadWholeFile(path);
    ASSERT_FALSE(SaveBreakpointsWindowOptions(path, options));
    EXPECT_EQ(test::ReadWholeFile(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
    // The path lies under a folder "none" that the test never creates, so the save cannot write
    // and reports true.
    EXPECT_TRUE(SaveBreakpointsWindowOptions(folder.File("none") + "/RhVTLDriver.ini", options));
}

struct FitCase {
    WindowRect stored;
    WindowRect fitted;
};

class BreakpointsWindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(BreakpointsWindowFit, LandsWithinTheWorkArea) {
    const WindowRect workArea{0, 0, 1280, 994};
    EXPECT_EQ(FitIntoWorkArea(GetParam().stored, workArea), GetParam().fitted);
}

// {3000, 2000} is pulled back to 1280 - 750 = 530 and 994 - 200 = 794; 5000 by 5000 shrinks to the
// whole area and moves to its corner.
INSTANTIATE_TEST_SUITE_P(Rects, BreakpointsWindowFit,
                         ::testing::Values(FitCase{{20, 20, 750, 200}, {20, 20, 750, 200}},
                                           // On a monitor that is no longer there.
                                           FitCase{{-1900, 40, 750, 200}, {0, 40, 750, 200}},
                                           FitCase{{3000, 2000, 750, 200}, {530, 794, 750, 200}},
                                           // Zero or negative sizes from a damaged file.
                                           FitCase{{20, 20, 0, -5}, {20, 20, 400, 150}},
                                           FitCase{{100, 100, 5000, 5000}, {0, 0, 1280, 994}}));

}  // namespace
}  // namespace rhvtl
