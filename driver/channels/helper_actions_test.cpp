/*
 * Tests the helper commands against fakes that write every call they receive into one list, so a
 * test checks which debugger, breakpoint and TestConductor calls a command makes and in what
 * order. The fixture gives Rhapsody a selection of three symbols and a real BreakpointList over
 * the fake debugger. The last two tests run the executor on a thread, to check that posted
 * commands are taken in order and that each post and Stop wake it.
 */
#include "driver/channels/helper_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/breakpoints/breakpoint_list.h"
#include "driver/debugger/debugger_control.h"
#include "driver/report/report.h"
#include "driver/rhapsody/rhapsody_controller.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

// Reports connected and downloaded unless a test says otherwise. Records each call that reaches
// the debugger, whether it comes from the executor or from the BreakpointList.
class FakeDebugger final : public DebuggerControl, public BreakpointDebugger {
public:
    bool connected = true;
    bool isDownloaded = true;
    std::vector<std::string> calls;

    bool IsConnected() override { return connected; }
    int IsTargetRunning() override { return 0; }
    bool downloaded() const override { return isDownloaded; }
    void BreakIfRunning() override { calls.push_back("break"); }
    void GoIfStopped() override { calls.push_back("go"); }
    uint32_t TimesLetGo() const override { return 0; }
    void ListSource(const std::string& symbol) override { calls.push_back("list " + symbol); }
    bool ReadProgramCounter(uint32_t&) override { return true; }
    void CloseAnimationChannels() override {}
    void Shutdown() override {}
    void DrainNotifications() override {}

    int64_t SetBreakpoint(const std::string& symbol) override {
        calls.push_back("set " + symbol);
        return 0x100;
    }
    void ClearBreakpoint(const std::string& symbol) override { calls.push_back("clear " + symbol); }
    void DeleteAllBreakpoints() override { calls.push_back("delete all"); }
    std::optional<bool> BreakpointIsSet(uint32_t) override { return true; }
};

// Rhapsody with a selection; TestConductor builds succeed unless told otherwise.
class FakeAdapter final : public CRhapsodyBase {
public:
    ElementRecords selection;
    bool buildFails = false;
    // Points at the debugger's list in SetUp, so Rhapsody calls land in one sequence with the
    // debugger's. It must be set before any build or execute is called.
    std::vector<std::string>* calls = nullptr;

    bool InitClassId() override { return true; }
    bool Attach() override { return true; }
    ElementRecords CollectSelectedSymbols(bool firstOnly) override {
        if (firstOnly && !selection.empty())
            return {selection.front()};
        return selection;
    }
    void CollectClassSymbols(ModelClass*, ElementRecords&, bool) override {}
    void AddOperationSymbol(ModelOperation*, ElementRecords&) override {}
    void AddCleanupSymbol(ModelOperation*, ElementRecords&) override {}
    void AddInitializerSymbol(ModelOperation*, ElementRecords&) override {}
    void AddEventSymbol(ModelEvent*, ElementRecords&) override {}
    void AddTransitionSymbol(ModelTransition*, ElementRecords&, bool) override {}
    void AddDefaultTransitionSymbol(ModelTransition*, ElementRecords&, bool) override {}
    void AddStateSymbol(ModelState*, ElementRecords&, bool) override {}
    void ShowInRhapsody(const std::string&, int32_t) override {}
    bool BuildTestConductor(bool rebuild, int32_t scope) override {
        calls->push_back((rebuild ? "rebuild " : "build ") + std::to_string(scope));
        // Returns buildFails, so by default a build returns false and the execute that follows is
        // carried out.
        return buildFails;
    }
    bool ExecuteTestConductor(int32_t scope) override {
        calls->push_back("execute " + std::to_string(scope));
        return false;
    }
};

ElementRecord Record(const std::string& symbol) {
    ElementRecord record;
    record.symbol = symbol;
    return record;
}

class HelperActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeAdapter>();
        fake->selection = {Record("A_S1"), Record("A_S2"), Record("A_S3")};
        fake->calls = &debugger.calls;
        // Kept as a raw pointer before ownership moves to the controller, so tests can still
        // change the fake.
        adapter = fake.get();
        controller.SetAdapter(std::move(fake));
    }

    // Members are built in order: the report is in place before anything logs, and the executor
    // comes last, after the controller, debugger and list it refers to.
    RecordingReport report;
    ScopedDriverReport reportScope{report};
    FakeDebugger debugger;
    test::TempFolder folder;
    // A real list, given a file in a temporary folder, that sets and clears breakpoints through
    // the fake debugger.
    BreakpointList breakpoints{debugger, folder.File("RhVTLDriver.ini")};
    RhapsodyController controller;
    FakeAdapter* adapter = nullptr;
    HelperActionExecutor executor{controller, debugger, breakpoints};
};

TEST_F(HelperActionsTest, DebuggerCommandsNeedAConnectionAndADownload) {
    debugger.connected = false;
    EXPECT_FALSE(ScreenHelperCommand(2, debugger));
    debugger.connected = true;
    debugger.isDownloaded = false;
    EXPECT_FALSE(ScreenHelperCommand(4, debugger));
    // Each refusal logs one line quoting the label, with the reason matching the condition that
    // failed.
    EXPECT_EQ(report.lines(),
              (std::vector<std::string>{
                  "\"Go In VANTREL\" cannot be used. VANTREL is not connected.",
                  "\"Set Breakpoint In VANTREL\" cannot be used. Download application first."}));

    // TestConductor commands are never refused.
    debugger.connected = false;
    EXPECT_TRUE(ScreenHelperCommand(19, debugger));
    debugger.connected = true;
    debugger.isDownloaded = true;
    EXPECT_TRUE(ScreenHelperCommand(1, debugger));
    EXPECT_EQ(report.lines().size(), 2u);
}

struct ActionCase {
    const char* name;
    uint32_t number;
    std::vector<std::string> calls;
    size_t entriesAfter;
};

class HelperAction : public HelperActionsTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(HelperAction, ReachesTheDebuggerTheListOrRhapsody) {
    // Every case starts with A_S2 listed and no calls recorded, so entriesAfter counts from one.
    // Clearing with 5 touches only the listed A_S2, while setting with 4 adds A_S1 and A_S3 to
    // make three.
    breakpoints.AddOrEnable(Record("A_S2"));
    debugger.calls.clear();
    executor.Execute(GetParam().number);
    EXPECT_EQ(debugger.calls, GetParam().calls);
    EXPECT_EQ(breakpoints.Entries().size(), GetParam().entriesAfter);
}

// Each case names the call sequence it expects. 12 maps to scope (12 - 11) % 3 = 1, 16 to a
// rebuild of scope 2, and 20 lies beyond every command, so nothing happens.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelperAction,
    ::testing::Values(ActionCase{"ShowTakesTheFirstElementOnly", 1, {"list A_S1"}, 1},
                      ActionCase{"Go", 2, {"go"}, 1},
                      ActionCase{
                          "SetAddsInSelectionOrder", 4, {"set A_S1", "set A_S2", "set A_S3"}, 3},
                      ActionCase{"ClearRemovesWhatIsListed", 5, {"clear A_S2"}, 0},
                      ActionCase{"ClearAll", 6, {"delete all"}, 0},
                      ActionCase{"EnableSetsAgain", 7, {"set A_S1", "set A_S2", "set A_S3"}, 3},
                      ActionCase{"Disable", 8, {"clear A_S2"}, 1},
                      ActionCase{"EnableAll", 9, {"set A_S2"}, 1},
                      ActionCase{"DisableAll", 10, {"clear A_S2"}, 1},
                      ActionCase{"BuildTestContext", 12, {"build 1"}, 1},
                      ActionCase{"RebuildTestCase", 16, {"rebuild 2"}, 1},
                      ActionCase{"ExecuteTestPackageBuildsFirst", 17, {"build 0", "execute 0"}, 1},
                      ActionCase{"OutsideTheTable", 20, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelperActionsTest, BreakIsLeftToTheDriverLoop) {
    // 3 only raises breakRequest, so the fake records no call.
    executor.Execute(3);
    EXPECT_TRUE(controller.breakRequest);
    EXPECT_TRUE(debugger.calls.empty());
}

TEST_F(HelperActionsTest, FailedBuildIsNotExecuted) {
    adapter->buildFails = true;
    // 19 is execute with scope 2; a build that returns true stops it before execute.
    executor.Execute(19);
    EXPECT_EQ(debugger.calls, std::vector<std::string>{"build 2"});
}

TEST_F(HelperActionsTest, WithoutRhapsodyNothingIsSelectedOrBuilt) {
    // Without an adapter the selection is empty, so 4 sets nothing and 17 returns before building.
    controller.SetAdapter(nullptr);
    executor.Execute(4);
    executor.Execute(17);
    EXPECT_TRUE(debugger.calls.empty());
}

TEST_F(HelperActionsTest, CommandsArrivingTogetherAreAllCarriedOut) {
    // Both are posted before Run starts, so they wait together and must be taken in posting order.
    controller.PostHelperCommand(4);
    controller.PostHelperCommand(2);
    std::thread worker([this] { executor.Run(); });
    test::Eventually([this] { return controller.WaitingHelperCommands() == 0; },
                     std::chrono::seconds(2));
    // Stop lets the command in hand finish, since Run looks at stop_ only between commands.
    executor.Stop();
    worker.join();
    EXPECT_EQ(debugger.calls, (std::vector<std::string>{"set A_S1", "set A_S2", "set A_S3", "go"}));
}

// The executor is woken by each command posted, and by Stop: here its waits are bounded far
// beyond the deadlines below, so only a wake can meet them.
TEST_F(HelperActionsTest, EachPostedCommandAndStopWakeTheExecutorAtOnce) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // The wait bound is six times the deadline, so a command or Stop that meets its deadline shows
    // a wake, not a timed-out wait.
    constexpr auto kWaitBound = 60s;
    constexpr auto kDeadline = 10s;
    HelperActionExecutor patient{controller, debugger, breakpoints, kWaitBound};
    std::thread worker([&] { patient.Run(); });
    // Time for the executor to be in its wait, so that the command has to wake it.
    std::this_thread::sleep_for(50ms);
    for (int command = 0; command < 3; ++command) {
        controller.PostHelperCommand(2);
        const auto deadline = Clock::now() + kDeadline;
        // Polls every millisecond until the executor has taken the command or the deadline passes.
        while (controller.WaitingHelperCommands() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(controller.WaitingHelperCommands(), 0u) << "command " << command << " not taken";
        // Gives the executor time to finish the command and return to its wait before the next
        // post.
        std::this_thread::sleep_for(50ms);
    }
    const auto stopping = Clock::now();
    patient.Stop();
    worker.join();
    // Stop must end Run well inside the 60-second bound.
    EXPECT_LT(Clock::now() - stopping, kDeadline);
    EXPECT_EQ(debugger.calls, (std::vector<std::string>{"go", "go", "go"}));
}

}  // namespace
}  // namespace rhvtl
