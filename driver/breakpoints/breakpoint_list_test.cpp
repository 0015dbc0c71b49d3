#include "driver/breakpoints/breakpoint_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <map>

#include "driver/breakpoints/breakpoint_record.h"
#include "driver/breakpoints/breakpoint_worker.h"
#include "driver/breakpoints/breakpoints_view.h"
#include "driver/platform/ini.h"
#include "driver/report/report.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using namespace std::chrono_literals;

// A debugger that knows a few symbols and remembers what was asked.
class FakeDebugger final : public BreakpointDebugger {
public:
    std::map<std::string, int64_t> addresses = {{"A_S", 0x1000}, {"B_T", 0x2000}};
    std::map<uint32_t, bool> setAt;
    bool answers = true;
    std::vector<std::string> calls;

    // Says what it does, as the debugger session does.
    int64_t SetBreakpoint(const std::string& symbol) override {
        GetDriverReport().Log("Setting breakpoint at: " + symbol + "().");
        calls.push_back("set " + symbol);
        auto it = addresses.find(symbol);
        if (it == addresses.end())
            return -1;
        setAt[static_cast<uint32_t>(it->second)] = true;
        return it->second;
    }
    void ClearBreakpoint(const std::string& symbol) override {
        GetDriverReport().Log("Clearing breakpoint at: " + symbol + "().");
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

// The window's rows, as the list tells them its changes.
class RecordingRows final : public BreakpointRows {
public:
    std::vector<std::string> calls;

    void InsertRow(size_t index) override { calls.push_back("insert " + std::to_string(index)); }
    void DeleteRow(size_t index) override { calls.push_back("delete " + std::to_string(index)); }
    void DeleteAllRows() override { calls.push_back("delete all"); }
    void RedrawRow(size_t index) override { calls.push_back("redraw " + std::to_string(index)); }
    void RedrawAllRows() override { calls.push_back("redraw all"); }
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
    RecordingRows rows;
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
    EXPECT_EQ(rows.calls, (std::vector<std::string>{"redraw 0", "delete 1", "redraw 0",
                                                    "redraw 0", "delete all"}));
}

// The log belongs to the window's thread, which takes the list lock to answer the rows' texts:
// a line sent while the list holds its lock can wait on a thread that waits on that lock.
class LockWatchingReport final : public DriverReport {
public:
    explicit LockWatchingReport(BreakpointList& list) : list_(list) {}
    std::vector<std::string> lines;
    std::vector<std::string> sentUnderTheLock;

    void Log(const std::string& line) override {
        const bool free =
            std::async(std::launch::async, [this] {
                std::unique_lock<std::recursive_mutex> hold(list_.lock(), std::try_to_lock);
                return hold.owns_lock();
            }).get();
        lines.push_back(line);
        if (!free)
            sentUnderTheLock.push_back(line);
    }
    void SetRhapsodyPane(const std::string&) override {}
    void SetDebuggerPane(const std::string&) override {}

private:
    BreakpointList& list_;
};

TEST_F(BreakpointListTest, WhatTheDebuggerSaysLeavesOnceTheListLockIsReleased) {
    LockWatchingReport report(list);
    ScopedDriverReport scope(report);
    list.AddOrEnable(Record("A_S"));
    list.AddOrEnable(Record("B_T"));
    list.Disable(Record("A_S"));
    list.EnableAll();
    list.DisableAll();
    list.Remove(Record("B_T"));
    list.RefreshStates(true);
    EXPECT_EQ(report.lines,
              (std::vector<std::string>{
                  "Setting breakpoint at: A_S().", "Setting breakpoint at: B_T().",
                  "Clearing breakpoint at: A_S().", "Setting breakpoint at: A_S().",
                  "Setting breakpoint at: B_T().", "Clearing breakpoint at: A_S().",
                  "Clearing breakpoint at: B_T().", "Clearing breakpoint at: B_T()."}));
    EXPECT_EQ(report.sentUnderTheLock, std::vector<std::string>{});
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

TEST_F(BreakpointListTest, MissingAndDamagedValuesAreSkipped) {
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
    EXPECT_EQ(list.UnloadedCount(), 1u);
}

// Stored values that do not load; each costs only its own breakpoint.
struct UnreadableCase {
    const char* name;
    std::string value;  // as it stands in the file after "Breakpoint2="
};

std::string StoredWithKind(const std::string& kind) {
    std::string text = "|" + std::to_string(kind.size()) + "|" + kind;
    for (const char* key : {"symbol", "name", "ownerName", "fullPath", "GUID", "metaclass"})
        text += "|" + std::to_string(std::string(key).size()) + "|" + key + "|1|x";
    std::string hex;
    char digits[3];
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof(digits), "%02X", c);
        hex += digits;
    }
    char checksum[5];
    std::snprintf(checksum, sizeof(checksum), "%04X", BreakpointChecksum(hex));
    return checksum + hex;
}

const std::string kStoredB = StoredBreakpointValue(Record("B_T"));

const UnreadableCase kUnreadableCases[] = {
    {"BadChecksum", "0000" + kStoredB.substr(4)},
    {"TooShort", "7C"},
    // Longer than a value is read: the cut text fails its checksum.
    {"Cut", StoredBreakpointValue(Record("LONG", std::string(2100, 'n')))},
    {"UnknownKind", StoredWithKind("Statechart")},
    {"NotWrittenByThisProgram", "zz00" + kStoredB.substr(4)},
    // Read with its blank, it does not load; written back without its quotes it would, and
    // would come back as a second B_T.
    {"QuotedWithABlank", "\" " + kStoredB + "\""},
};

class UnreadableStoredValue : public BreakpointListTest,
                              public ::testing::WithParamInterface<UnreadableCase> {};

// The numbered values of the stored list, in key order, as a read gives them.
std::vector<std::string> StoredListValues(const std::string& path) {
    std::vector<std::string> values;
    for (const IniEntry& entry : ReadIniSection("BreakpointsDialog", path)) {
        if (entry.key.rfind("Breakpoint", 0) == 0 && entry.key != "BreakpointsCount")
            values.push_back(entry.value);
    }
    return values;
}

// Leaving the driver saves the list; a value that does not load must cost the user neither the
// breakpoints stored beside it nor those set afterwards, and stays in the file as it was.
TEST_P(UnreadableStoredValue, HidesNothingElseAndStaysInTheFile) {
    const UnreadableCase& c = GetParam();
    ElementRecord parsed;
    ASSERT_TRUE(ParseRecord(StoredWithKind("State").substr(4), parsed)) << "a sound kind loads";
    const std::string stored =
        "[Position]\r\nX=10\r\n[BreakpointsDialog]\r\nAlwaysOnTop=1\r\n"
        "BreakpointsCount=3\r\nBreakpoint1=" +
        StoredBreakpointValue(Record("A_S")) + "\r\nBreakpoint2=" + c.value +
        "\r\nBreakpoint3=" + StoredBreakpointValue(Record("C_U")) + "\r\n";
    test::WriteWholeFile(path, stored);
    const std::string unreadable = StoredListValues(path).at(1);
    list.Load();
    std::vector<std::string> symbols;
    for (const BreakpointEntry& entry : list.Entries())
        symbols.push_back(entry.record.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"A_S", "C_U"}));
    EXPECT_EQ(list.UnloadedCount(), 1u);

    // Enabling and disabling change nothing that is stored.
    list.EnableAll();
    list.RefreshStates(false);
    list.SaveIfChanged();
    EXPECT_EQ(test::ReadWholeFile(path), stored);

    // A new breakpoint is saved with the others; the value that did not load goes after them,
    // reading as it did.
    list.AddOrEnable(Record("D_V"));
    list.SaveIfChanged();
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "BreakpointsCount", "", 14, path), "4");
    const std::vector<std::string> values = StoredListValues(path);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values.back(), unreadable);
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "AlwaysOnTop", "", 14, path), "1");
    BreakpointList reloaded(debugger, path);
    reloaded.Load();
    EXPECT_EQ(reloaded.Entries().size(), 3u);
    EXPECT_EQ(reloaded.UnloadedCount(), 1u);

    // Saved once, the same list is not written again.
    const std::string saved = test::ReadWholeFile(path);
    list.Disable(Record("D_V"));
    list.SaveIfChanged();
    reloaded.SaveIfChanged();
    EXPECT_EQ(test::ReadWholeFile(path), saved);

    // Clearing all breakpoints lets the unreadable value go too.
    list.RemoveAll();
    list.SaveIfChanged();
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "BreakpointsCount", "", 14, path), "0");
    EXPECT_EQ(ReadIniString("BreakpointsDialog", "Breakpoint1", "gone", 4000, path), "gone");
}

INSTANTIATE_TEST_SUITE_P(Values, UnreadableStoredValue, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BreakpointListTest, ColumnSortReordersTheEntriesAndRedrawsEveryRow) {
    list.AddOrEnable(Record("unknown", "a"));
    list.AddOrEnable(Record("B_T", "b"));
    list.AddOrEnable(Record("A_S", "c"));
    list.SetRows(&rows);
    list.SortBy(BreakpointColumn::Address);
    std::vector<std::string> symbols;
    for (const BreakpointEntry& entry : list.Entries())
        symbols.push_back(entry.record.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"A_S", "B_T", "unknown"}));
    EXPECT_EQ(rows.calls, std::vector<std::string>{"redraw all"});
    ASSERT_TRUE(list.EntryAt(2));
    EXPECT_EQ(list.EntryAt(2)->record.symbol, "unknown");
    EXPECT_FALSE(list.EntryAt(3)) << "a row beyond the list has no entry";
    EXPECT_EQ(list.Count(), 3u);
}

TEST_F(BreakpointListTest, ASaveThatCannotWriteSaysSo) {
    BreakpointList unwritable(debugger, folder.File("none") + "/RhVTLDriver.ini");
    unwritable.AddOrEnable(Record("A_S"));
    EXPECT_TRUE(unwritable.SaveIfChanged());
    EXPECT_TRUE(unwritable.SaveIfChanged()) << "still not saved, so still changed";
    list.AddOrEnable(Record("A_S"));
    EXPECT_FALSE(list.SaveIfChanged());
}

TEST_F(BreakpointListTest, NoStoredListAndNoChangeCreatesNoFile) {
    list.Load();
    list.SaveIfChanged();
    EXPECT_FALSE(std::filesystem::exists(path));
    list.AddOrEnable(Record("A_S"));
    list.Remove(Record("A_S"));
    list.SaveIfChanged();
    EXPECT_FALSE(std::filesystem::exists(path)) << "added and removed again: nothing changed";
}

// A debugger that goes away after answering a given number of questions: each later question
// waits out the reply time and gets no answer. Whether it is then known to have gone, as the
// debugger session knows it after a question went unanswered, is up to the test: without that,
// every question waits anew.
class VanishingDebugger final : public BreakpointDebugger {
public:
    static constexpr int64_t kAddress = 0x1000;
    std::atomic<int> replyWaitMs{0};
    std::atomic<int> asked{0};
    std::atomic<int> answersLeft{0};
    std::atomic<bool> goneIsKnown{false};

    int64_t SetBreakpoint(const std::string&) override { return Ask() ? kAddress : -1; }
    void ClearBreakpoint(const std::string&) override { Ask(); }
    void DeleteAllBreakpoints() override { Ask(); }
    std::optional<bool> BreakpointIsSet(uint32_t) override {
        if (Ask())
            return true;
        return std::nullopt;
    }
    bool Gone() override { return goneIsKnown && unanswered_ > 0; }

private:
    // The list asks one question at a time, under its change lock.
    bool Ask() {
        ++asked;
        if (answersLeft > 0) {
            --answersLeft;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(replyWaitMs.load()));
        ++unanswered_;
        return false;
    }
    std::atomic<int> unanswered_{0};
};

// Rows that count what they were told, from any thread.
class CountingRows final : public BreakpointRows {
public:
    std::atomic<int> redrawn{0};
    void InsertRow(size_t) override {}
    void DeleteRow(size_t) override {}
    void DeleteAllRows() override {}
    void RedrawRow(size_t) override { ++redrawn; }
    void RedrawAllRows() override { ++redrawn; }
};

// The window's thread paints every row under the list lock, and the driver thread refreshes the
// list, while Enable All waits on a debugger that no longer answers; neither may wait for it.
TEST(BreakpointListWithTheDebuggerGone, PaintingAndRefreshingGoOnWhileEnableAllWaits) {
    using namespace std::chrono;
    constexpr int kEntries = 50;
    test::TempFolder folder;
    VanishingDebugger debugger;
    BreakpointList list(debugger, folder.File("RhVTLDriver.ini"));
    for (int i = 0; i < kEntries; ++i)
        list.AddOrEnable(Record("S" + std::to_string(i)));
    CountingRows rows;
    list.SetRows(&rows);
    debugger.asked = 0;
    debugger.replyWaitMs = 40;

    std::atomic<bool> done{false};
    std::thread worker([&] {
        list.EnableAll();
        done = true;
    });
    ASSERT_TRUE(test::Eventually([&] { return debugger.asked > 0; }, 10s));
    nanoseconds longestPaint{0};
    nanoseconds longestRefresh{0};
    int redrawnWhileWaiting = 0;
    while (!done) {
        auto start = steady_clock::now();
        for (size_t row = 0; row < kEntries; ++row) {
            std::lock_guard<std::recursive_mutex> hold(list.lock());
            (void)list.EntryAt(row);
        }
        longestPaint = std::max(longestPaint, steady_clock::now() - start);
        start = steady_clock::now();
        list.RefreshStates(true);
        longestRefresh = std::max(longestRefresh, steady_clock::now() - start);
        if (!done)
            redrawnWhileWaiting = rows.redrawn;
        std::this_thread::sleep_for(5ms);
    }
    worker.join();
    EXPECT_LT(duration_cast<milliseconds>(longestPaint).count(), 100);
    EXPECT_LT(duration_cast<milliseconds>(longestRefresh).count(), 100);
    EXPECT_GT(redrawnWhileWaiting, 0) << "the rows changed only once every answer was in";
    EXPECT_EQ(debugger.asked, kEntries);
}

// Rows that take their time to hear of a new row, as a window thread busy elsewhere would.
class SlowRows final : public BreakpointRows {
public:
    std::atomic<bool> inserting{false};
    std::vector<std::string> calls;
    void InsertRow(size_t index) override {
        inserting = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        calls.push_back("insert " + std::to_string(index));
    }
    void DeleteRow(size_t index) override { calls.push_back("delete " + std::to_string(index)); }
    void DeleteAllRows() override { calls.push_back("delete all"); }
    void RedrawRow(size_t index) override { calls.push_back("redraw " + std::to_string(index)); }
    void RedrawAllRows() override { calls.push_back("redraw all"); }
};

// A new row is told to the rows before a later change of the list is, and never to rows that
// were detached when their window closed.
TEST_F(BreakpointListTest, ANewRowIsToldBeforeAnyLaterChangeAndNeverAfterTheWindowClosed) {
    {
        SlowRows slow;
        list.SetRows(&slow);
        std::thread adding([&] { list.AddOrEnable(Record("A_S")); });
        ASSERT_TRUE(test::Eventually([&] { return slow.inserting.load(); }, 10s));
        list.RemoveAll();
        adding.join();
        EXPECT_EQ(slow.calls, (std::vector<std::string>{"insert 0", "delete all"}))
            << "a row inserted after Delete All stays blank for good";
        EXPECT_TRUE(list.Entries().empty());
    }
    auto closing = std::make_unique<SlowRows>();
    list.SetRows(closing.get());
    std::thread adding([&] { list.AddOrEnable(Record("B_T")); });
    ASSERT_TRUE(test::Eventually([&] { return closing->inserting.load(); }, 10s));
    list.SetRows(nullptr);
    closing.reset();  // the window has closed and let its rows go
    adding.join();
    EXPECT_EQ(list.Count(), 1u);
}

TEST(BreakpointWorkerTest, CarriesRequestsOutInOrderOffTheCallersThreadAndRefusesAPile) {
    std::mutex lock;
    std::vector<int> done;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        BreakpointWorker worker;
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> running{false};
        std::atomic<bool> offCaller{false};
        ASSERT_TRUE(worker.Post([&] {
            offCaller = std::this_thread::get_id() != caller;
            running = true;
            released.wait();
        }));
        ASSERT_TRUE(test::Eventually([&] { return running.load(); }, 10s));
        for (size_t i = 0; i < BreakpointWorker::kMostWaiting; ++i) {
            ASSERT_TRUE(worker.Post([&, i] {
                std::lock_guard<std::mutex> hold(lock);
                done.push_back(static_cast<int>(i));
            }));
        }
        EXPECT_FALSE(worker.Post([] {})) << "the waiting requests have no bound";
        release.set_value();
        ASSERT_TRUE(test::Eventually(
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                return done.size() == BreakpointWorker::kMostWaiting;
            },
            10s));
        EXPECT_TRUE(offCaller);
    }
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
}

// A change over many symbols and a debugger that goes away in the middle of it.
struct GoneCase {
    const char* name;
    bool enabledBefore;  // the entries' state when the change begins
    int answersBeforeGoing;
    std::function<void(BreakpointList&)> change;
    int questions;  // asked in all, the unanswered one included
    std::vector<bool> enabledAfter;
    std::string line;  // what the log says; empty: nothing
};

void PrintTo(const GoneCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangeWithTheDebuggerGone : public ::testing::TestWithParam<GoneCase> {};

std::vector<bool> EnabledStates(const BreakpointList& list) {
    std::vector<bool> states;
    for (const BreakpointEntry& entry : list.Entries())
        states.push_back(entry.enabled);
    return states;
}

// Once a question went unanswered the debugger is known to have gone: the rest of the change
// asks nothing (each question would wait a whole reply time), the entries not done keep what
// they showed, and the log names them once.
TEST_P(ChangeWithTheDebuggerGone, StopsAfterTheFirstUnansweredQuestion) {
    const GoneCase& c = GetParam();
    test::TempFolder folder;
    VanishingDebugger debugger;
    BreakpointList list(debugger, folder.File("RhVTLDriver.ini"));
    debugger.answersLeft = 1000;
    for (const char* symbol : {"S0", "S1", "S2", "S3", "S4"})
        list.AddOrEnable(Record(symbol));
    if (!c.enabledBefore)
        list.DisableAll();
    debugger.answersLeft = c.answersBeforeGoing;
    debugger.replyWaitMs = 50;
    debugger.goneIsKnown = true;
    if (c.answersBeforeGoing < 0) {
        // Gone before the change began, as the driver thread's ping found it.
        debugger.answersLeft = 0;
        debugger.BreakpointIsSet(0);
    }
    debugger.asked = 0;
    RecordingReport report;
    ScopedDriverReport scope(report);

    c.change(list);
    EXPECT_EQ(debugger.asked, c.questions);
    EXPECT_EQ(EnabledStates(list), c.enabledAfter);
    EXPECT_EQ(report.lines(),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
}

const GoneCase kGoneCases[] = {
    {"EnableAll",
     false,
     1,
     [](BreakpointList& list) { list.EnableAll(); },
     2,
     {true, false, false, false, false},
     "VANTREL does not answer: enabling the breakpoints stopped, and these were left as they "
     "were: S1(), S2(), S3(), S4()."},
    {"DisableAll",
     true,
     2,
     [](BreakpointList& list) { list.DisableAll(); },
     3,
     {false, false, true, true, true},
     "VANTREL does not answer: disabling the breakpoints stopped, and these were left as they "
     "were: S2(), S3(), S4()."},
    {"EnableAllWhenAlreadyGone",
     false,
     -1,
     [](BreakpointList& list) { list.EnableAll(); },
     0,
     {false, false, false, false, false},
     "VANTREL does not answer: enabling the breakpoints stopped, and these were left as they "
     "were: S0(), S1(), S2(), S3(), S4()."},
    // The driver thread's refresh: an unanswered question says nothing about a breakpoint.
    {"RefreshStates",
     true,
     1,
     [](BreakpointList& list) { list.RefreshStates(true); },
     2,
     {true, true, true, true, true},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangeWithTheDebuggerGone, ::testing::ValuesIn(kGoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The driver closes while the worker's Enable All waits on a debugger that does not answer, with
// two more requests behind it: those are dropped and counted in one line, and Enable All ends
// after the question it was waiting on, instead of one reply time per symbol of each request.
TEST(BreakpointWorkWithTheDebuggerGone, ClosingDropsWhatWaitsAndEndsTheChangeUnderWay) {
    using namespace std::chrono;
    constexpr int kEntries = 50;
    constexpr int kReplyWaitMs = 200;
    test::TempFolder folder;
    VanishingDebugger debugger;
    BreakpointList list(debugger, folder.File("RhVTLDriver.ini"));
    debugger.answersLeft = kEntries;
    for (int i = 0; i < kEntries; ++i)
        list.AddOrEnable(Record("S" + std::to_string(i)));
    debugger.asked = 0;
    debugger.replyWaitMs = kReplyWaitMs;
    RecordingReport report;
    ScopedDriverReport scope(report);

    BreakpointWorker worker;
    std::atomic<bool> enableAllEnded{false};
    ASSERT_TRUE(worker.Post([&] {
        list.EnableAll();
        enableAllEnded = true;
    }));
    ASSERT_TRUE(worker.Post([&] { list.DisableAll(); }));
    ASSERT_TRUE(worker.Post([&] { list.RemoveAll(); }));
    ASSERT_TRUE(test::Eventually([&] { return debugger.asked > 0; }, 10s));

    const int askedBefore = debugger.asked;
    const auto closing = steady_clock::now();
    list.StopAsking();
    worker.Stop();
    ASSERT_TRUE(test::Eventually([&] { return enableAllEnded.load(); }, 60s));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - closing).count();

    EXPECT_LE(debugger.asked, askedBefore + 1) << "questions went on after the close";
    EXPECT_LT(took, 5 * kReplyWaitMs) << "the close waited behind the change under way";
    EXPECT_EQ(report.lines(),
              std::vector<std::string>{
                  "The driver is closing: 2 request(s) of the Breakpoints window were left "
                  "undone."});
    EXPECT_TRUE(worker.stopped());
    EXPECT_FALSE(worker.Post([] {})) << "a stopped worker takes no more requests";
    EXPECT_EQ(list.Count(), static_cast<size_t>(kEntries)) << "Delete All ran after the close";
    // Whatever comes after the close asks nothing either.
    list.AddOrEnable(Record("late"));
    list.RefreshStates(true);
    EXPECT_LE(debugger.asked, askedBefore + 1);
}

}  // namespace
}  // namespace rhvtl
