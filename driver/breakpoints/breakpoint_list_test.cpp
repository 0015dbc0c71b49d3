#include "driver/breakpoints/breakpoint_list.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "driver/breakpoints/breakpoint_record.h"
#include "driver/platform/ini.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

// A debugger that knows a few symbols and remembers what was asked.
class FakeDebugger final : public BreakpointDebugger {
public:
    std::map<std::string, int64_t> addresses = {{"A_S", 0x1000}, {"B_T", 0x2000}};
    std::map<uint32_t, bool> setAt;
    bool answers = true;
    std::vector<std::string> calls;

    int64_t SetBreakpoint(const std::string& symbol) override {
        calls.push_back("set " + symbol);
        auto it = addresses.find(symbol);
        if (it == addresses.end())
            return -1;
        setAt[static_cast<uint32_t>(it->second)] = true;
        return it->second;
    }
    void ClearBreakpoint(const std::string& symbol) override {
        calls.push_back("clear " + symbol);
        if (auto it = addresses.find(symbol); it != addresses.end()) {
            setAt[static_cast<uint32_t>(it->second)] = false;
        }
    }
    void DeleteAllBreakpoints() override {
        calls.push_back("delete all");
        setAt.clear();
    }
    std::optional<bool> BreakpointIsSet(uint32_t address) override {
        if (!answers)
            return std::nullopt;
        return setAt[address];
    }
};

// The window's rows; they check the list lock the way the list view's text requests do.
class RecordingRows final : public BreakpointRows {
public:
    explicit RecordingRows(BreakpointList& list) : list_(list) {}
    std::vector<std::string> calls;
    bool insertedWhileLocked = false;

    void InsertRow(size_t index) override {
        // The window's thread answers the view's question for the row texts.
        insertedWhileLocked =
            !std::async(std::launch::async, [this] {
                 std::unique_lock<std::recursive_mutex> hold(list_.lock(), std::try_to_lock);
                 return hold.owns_lock();
             }).get();
        calls.push_back("insert " + std::to_string(index));
    }
    void DeleteRow(size_t index) override { calls.push_back("delete " + std::to_string(index)); }
    void DeleteAllRows() override { calls.push_back("delete all"); }
    void RedrawRow(size_t index) override { calls.push_back("redraw " + std::to_string(index)); }
    void RedrawAllRows() override { calls.push_back("redraw all"); }

private:
    BreakpointList& list_;
};

ElementRecord Record(const std::string& symbol, const std::string& name = "n") {
    ElementRecord record;
    record.kind = ElementKind::State;
    record.symbol = symbol;
    record.name = name;
    return record;
}

class BreakpointListTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::string path = folder.File("RhVTLDriver.ini");
    FakeDebugger debugger;
    BreakpointList list{debugger, path};
    RecordingRows rows{list};
};

TEST_F(BreakpointListTest, AddOrEnableKeepsOneEntryPerSymbol) {
    list.SetRows(&rows);
    list.AddOrEnable(Record("A_S"));
    list.AddOrEnable(Record("A_S"));
    list.AddOrEnable(Record("unknown"));
    std::vector<BreakpointEntry> entries = list.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].enabled);
    EXPECT_EQ(AddressText(entries[0]), "0x00001000");
    EXPECT_TRUE(entries[1].enabled);
    EXPECT_EQ(AddressText(entries[1]), "--------");
    EXPECT_EQ(rows.calls, (std::vector<std::string>{"insert 0", "redraw 0", "insert 1"}));
    EXPECT_FALSE(rows.insertedWhileLocked);
}

TEST_F(BreakpointListTest, RemoveDisableAndTheAllOperationsReachTheDebugger) {
    list.AddOrEnable(Record("A_S"));
    list.AddOrEnable(Record("B_T"));
    list.SetRows(&rows);

    list.Disable(Record("A_S"));
    EXPECT_FALSE(list.Entries()[0].enabled);
    EXPECT_EQ(list.Entries()[0].address, kUnknownAddress);
    list.Remove(Record("B_T"));
    list.Remove(Record("not there"));
    EXPECT_EQ(list.Entries().size(), 1u);

    list.EnableAll();
    EXPECT_TRUE(list.Entries()[0].enabled);
    list.DisableAll();
    EXPECT_FALSE(list.Entries()[0].enabled);
    list.RemoveAll();
    EXPECT_TRUE(list.Entries().empty());

    EXPECT_EQ(debugger.calls,
              (std::vector<std::string>{"set A_S", "set B_T", "clear A_S", "clear B_T", "set A_S",
                                        "clear A_S", "delete all"}));
    EXPECT_EQ(rows.calls, (std::vector<std::string>{"redraw 0", "delete 1", "redraw all",
                                                    "redraw all", "delete all"}));
}

TEST_F(BreakpointListTest, RefreshFollowsTheDebugger) {
    list.AddOrEnable(Record("A_S"));
    list.AddOrEnable(Record("B_T"));
    list.SetRows(&rows);

    debugger.setAt[0x2000] = false;  // removed in the debugger by hand
    debugger.answers = false;
    list.RefreshStates(true);
    EXPECT_TRUE(list.Entries()[1].enabled) << "an unanswered question changes nothing";
    EXPECT_TRUE(rows.calls.empty());

    debugger.answers = true;
    list.RefreshStates(true);
    EXPECT_TRUE(list.Entries()[0].enabled);
    EXPECT_FALSE(list.Entries()[1].enabled);

    list.RefreshStates(false);
    for (const BreakpointEntry& entry : list.Entries()) {
        EXPECT_FALSE(entry.enabled);
        EXPECT_EQ(entry.address, kUnknownAddress);
    }
    EXPECT_EQ(rows.calls, (std::vector<std::string>{"redraw all", "redraw all"}));
}

TEST_F(BreakpointListTest, SavedListComesBackDisabledAndShorterSavesLeaveNoTail) {
    list.AddOrEnable(Record("A_S", "with|bar"));
    list.AddOrEnable(Record("B_T"));
    list.AddOrEnable(Record("C_U"));
    list.SaveAll();

    BreakpointList reloaded(debugger, path);
    reloaded.Load();
    std::vector<BreakpointEntry> entries = reloaded.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].record, Record("A_S", "with|bar"));
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(AddressText(entries[0]), "--------");

    // Another key of the section stays; an entry of any older list goes.
    WriteIniString("BreakpointsDialog", "EnableAfterDownload", "1", path);
    WriteIniString("BreakpointsDialog", "breakpoint9", StoredBreakpointValue(Record("Z")), path);
    list.Remove(Record("C_U"));
    list.SaveAll();
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "BreakpointsCount", "-1", 14, path), "2");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "Breakpoint3", "gone", 4000, path), "gone");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "Breakpoint9", "gone", 4000, path), "gone");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "EnableAfterDownload", "", 14, path), "1");
    reloaded.Load();
    EXPECT_EQ(reloaded.Entries().size(), 2u);
}

TEST_F(BreakpointListTest, DamagedValuesAreSkippedAndForeignOnesEmptyTheList) {
    const std::string first = StoredBreakpointValue(Record("A_S"));
    const std::string third = StoredBreakpointValue(Record("C_U"));
    WriteIniString("BreakpointsDialog", "BreakpointsCount", "4", path);
    WriteIniString("BreakpointsDialog", "Breakpoint1", first, path);
    // Breakpoint2 is missing.
    WriteIniString("BreakpointsDialog", "Breakpoint3", third, path);
    WriteIniString("BreakpointsDialog", "Breakpoint4", "0000" + third.substr(4), path);
    list.Load();
    std::vector<BreakpointEntry> entries = list.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].record.symbol, "A_S");
    EXPECT_EQ(entries[1].record.symbol, "C_U");

    WriteIniString("BreakpointsDialog", "Breakpoint4", "zz00" + third.substr(4), path);
    list.Load();
    EXPECT_TRUE(list.Entries().empty());
}

}  // namespace
}  // namespace rhvtl
