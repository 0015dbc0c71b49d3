/*
 * Tests the release adapters against the in-memory Rhapsody. The cases cover the registry rows and
 * the ProgID and interface family each release reaches through, and how version texts map. They
 * also cover what Attach learns and when it reads again, collection with the learned language, the
 * TestConductor fallback of old releases, the thread scope of ShowInRhapsody, concurrent Attach
 * and collection, and the show-in-model queue and its worker. RunningRhapsody registers both
 * ProgIDs, so InitClassId succeeds and only Attach shows whether a binding matches.
 */
#include "driver/rhapsody/rhapsody_base.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <typeindex>

#include "driver/report/report.h"
#include "driver/rhapsody/adapter_registry.h"
#include "driver/rhapsody/memory_model.h"
#include "driver/rhapsody/show_in_model_queue.h"
#include "driver/rhapsody/test_conductor.h"
#include "tests/support/eventually.h"

namespace rhvtl {
namespace {

// The two ProgIDs the rows bind to; RunningRhapsody registers both.
constexpr const char* kClassicProgId = "Rhapsody.Application";
constexpr const char* kNewProgId = "Rhapsody2.Application";

// One registry entry: the versionId, the class Create must give for it, and the ProgID and family
// that class must reach Rhapsody through.
struct Row {
    int32_t versionId;
    std::type_index adapterClass;
    const char* progId;
    InterfaceFamily family;
};

// Rows 1 to 15 use the classic ProgID and family, row 16 the new ProgID with the classic family,
// and rows 17 and 18 the new ProgID with the Rhapsody831 family.
const Row kRows[] = {
    {1, typeid(CRhapsody70), kClassicProgId, InterfaceFamily::Classic},
    {2, typeid(CRhapsody71), kClassicProgId, InterfaceFamily::Classic},
    {3, typeid(CRhapsody72), kClassicProgId, InterfaceFamily::Classic},
    {4, typeid(CRhapsody73), kClassicProgId, InterfaceFamily::Classic},
    {5, typeid(CRhapsody74), kClassicProgId, InterfaceFamily::Classic},
    {6, typeid(CRhapsody75), kClassicProgId, InterfaceFamily::Classic},
    {7, typeid(CRhapsody751), kClassicProgId, InterfaceFamily::Classic},
    {8, typeid(CRhapsody761), kClassicProgId, InterfaceFamily::Classic},
    {9, typeid(CRhapsody80), kClassicProgId, InterfaceFamily::Classic},
    {10, typeid(CRhapsody806), kClassicProgId, InterfaceFamily::Classic},
    {11, typeid(CRhapsody804), kClassicProgId, InterfaceFamily::Classic},
    {12, typeid(CRhapsody805), kClassicProgId, InterfaceFamily::Classic},
    {13, typeid(CRhapsody806), kClassicProgId, InterfaceFamily::Classic},
    {14, typeid(CRhapsody82), kClassicProgId, InterfaceFamily::Classic},
    {15, typeid(CRhapsody821), kClassicProgId, InterfaceFamily::Classic},
    {16, typeid(CRhapsody83), kNewProgId, InterfaceFamily::Classic},
    {17, typeid(CRhapsody831), kNewProgId, InterfaceFamily::Rhapsody831},
    {18, typeid(CRhapsody84), kNewProgId, InterfaceFamily::Rhapsody831},
};

// A Rhapsody that registers both ProgIDs and runs under one of them with one family.
struct RunningRhapsody {
    MemoryModel model;
    MemoryAutomationServer server{model};

    RunningRhapsody(const char* progId, InterfaceFamily family) {
        server.Register(kClassicProgId);
        server.Register(kNewProgId);
        // The dereference relies on both registrations above; only adapters resolving this same
        // ProgID get the running class id.
        server.runningClassId = *server.FindClassId(progId);
        server.runningFamily = family;
    }
};

// Each row creates its release class, which reaches Rhapsody only through its own ProgID and
// interface family.
TEST(AdapterRegistryTest, EveryRowCreatesItsReleaseBoundToItsProgIdAndFamily) {
    // The three bindings Rhapsody may run under; each row's binding equals exactly one of them.
    const std::pair<const char*, InterfaceFamily> runs[] = {
        {kClassicProgId, InterfaceFamily::Classic},
        {kNewProgId, InterfaceFamily::Classic},
        {kNewProgId, InterfaceFamily::Rhapsody831},
    };
    for (const auto& [progId, family] : runs) {
        RunningRhapsody rhapsody(progId, family);
        for (const Row& row : kRows) {
            SCOPED_TRACE(row.versionId);
            auto adapter = AdapterRegistry::Create(row.versionId, rhapsody.server);
            ASSERT_TRUE(adapter);
            EXPECT_EQ(std::type_index(typeid(*adapter)), row.adapterClass);
            // InitClassId succeeds for every row because both ProgIDs are registered, so only
            // Attach tells a binding that does not match the running one.
            ASSERT_TRUE(adapter->InitClassId());
            // For example row 16 attaches only in the second run, with the new ProgID and the
            // classic family.
            const bool matches = std::string_view(progId) == row.progId && family == row.family;
            EXPECT_EQ(adapter->Attach(), matches);
        }
    }
}

TEST(AdapterRegistryTest, VersionIdsWithoutRowGiveNoAdapter) {
    MemoryModel model;
    MemoryAutomationServer server(model);
    // Zero, one past the last row, a negative id and a large id all give no adapter.
    for (int32_t versionId : {0, 19, -1, 4660}) {
        EXPECT_FALSE(AdapterRegistry::Create(versionId, server)) << versionId;
    }
}

TEST(AdapterRegistryTest, DefaultServerOfThisPlatformCreatesAdapters) {
    auto adapter = AdapterRegistry::Create(18);
    ASSERT_TRUE(adapter);
    // A new adapter has learned nothing yet: kLanguageUnknown and versionId 0.
    EXPECT_EQ(adapter->GetLanguage(), kLanguageUnknown);
    EXPECT_EQ(adapter->GetReportedVersionId(), 0);
}

TEST(VersionTextTest, WholeTextsMapToTheirVersionIds) {
    // Only exact texts map: "8.0" and "8.4.0" name no release, a leading space is not trimmed, and
    // the empty text gives 0 like any unknown one.
    const std::pair<const char*, int32_t> cases[] = {
        {"8.4", 18},   {"8.3.1", 17}, {"8.3", 16}, {"8.2.1", 15}, {"8.0.6", 13},
        {"8.0.3", 10}, {"7.6.1", 8},  {"7.5", 6},  {"7.0", 1},    {"8.0", 0},
        {"8.4.0", 0},  {" 8.4", 0},   {"", 0},
    };
    for (const auto& [text, versionId] : cases) {
        EXPECT_EQ(VersionIdFromText(text), versionId) << text;
    }
}

class AttachTest : public testing::Test {
protected:
    // Runs under the new ProgID and the Rhapsody831 family, which the versionId 18 adapter below
    // matches.
    RunningRhapsody rhapsody{kNewProgId, InterfaceFamily::Rhapsody831};
    std::unique_ptr<CRhapsodyBase> adapter = AdapterRegistry::Create(18, rhapsody.server);
};

TEST_F(AttachTest, NothingIsReachedBeforeTheClassIdIsKnown) {
    // Without InitClassId, Attach fails and the server is never asked for the application.
    EXPECT_FALSE(adapter->Attach());
    EXPECT_EQ(rhapsody.server.reachCount, 0);
}

TEST_F(AttachTest, UnregisteredProgIdFailsInitClassId) {
    MemoryModel model;
    MemoryAutomationServer empty(model);
    // A server with nothing registered leaves the ProgID unresolved.
    EXPECT_FALSE(AdapterRegistry::Create(18, empty)->InitClassId());
}

TEST_F(AttachTest, LearnsLanguageAndVersion) {
    ASSERT_TRUE(adapter->InitClassId());
    // "C" and "8.3.1" give kLanguageC and versionId 17.
    rhapsody.model.language = "C";
    rhapsody.model.version = "8.3.1";
    EXPECT_TRUE(adapter->Attach());
    EXPECT_EQ(adapter->GetLanguage(), kLanguageC);
    EXPECT_EQ(adapter->GetReportedVersionId(), 17);

    // Learned once: a changed answer is not read again.
    rhapsody.model.language = "C++";
    rhapsody.model.version = "8.4";
    EXPECT_TRUE(adapter->Attach());
    EXPECT_EQ(adapter->GetLanguage(), kLanguageC);
    EXPECT_EQ(adapter->GetReportedVersionId(), 17);
}

TEST_F(AttachTest, UnrecognisedLanguageIsAskedAgain) {
    ASSERT_TRUE(adapter->InitClassId());
    // The comparison is exact, so "c++" and "Ada" leave the language unknown, and it is read again
    // on each Attach until "C" is answered.
    rhapsody.model.language = "c++";
    EXPECT_TRUE(adapter->Attach());
    EXPECT_EQ(adapter->GetLanguage(), kLanguageUnknown);
    rhapsody.model.language = "Ada";
    EXPECT_TRUE(adapter->Attach());
    EXPECT_EQ(adapter->GetLanguage(), kLanguageUnknown);
    rhapsody.model.language = "C";
    EXPECT_TRUE(adapter->Attach());
    EXPECT_EQ(adapter->GetLanguage(), kLanguageC);
}

TEST_F(AttachTest, FailedReadsAndAbsentRhapsodyFail) {
    ASSERT_TRUE(adapter->InitClassId());
    // A failed language read fails Attach before the version is asked.
    rhapsody.model.failing = {"LanguageText"};
    EXPECT_FALSE(adapter->Attach());
    rhapsody.model.failing = {"VersionText"};
    EXPECT_FALSE(adapter->Attach());
    // The failed version read still left the model's default "C++" learned, while the versionId
    // stays 0.
    EXPECT_EQ(adapter->GetLanguage(), kLanguageCpp);
    EXPECT_EQ(adapter->GetReportedVersionId(), 0);
    rhapsody.model.failing = {};
    EXPECT_TRUE(adapter->Attach());
    // Once both are known nothing more is read: Attach is the liveness probe.
    rhapsody.model.failing = {"LanguageText", "VersionText"};
    EXPECT_TRUE(adapter->Attach());
    rhapsody.server.running = false;
    // With Rhapsody gone, Attach fails and collection gives no records.
    EXPECT_FALSE(adapter->Attach());
    EXPECT_TRUE(adapter->CollectSelectedSymbols(false).empty());
}

TEST_F(AttachTest, CollectsWithTheLearnedLanguage) {
    MemoryElement motor;
    motor.metaclass = "Class";
    motor.name = "Motor";
    int motorId = rhapsody.model.Add(motor);
    MemoryElement foo;
    foo.metaclass = "Operation";
    foo.name = "foo";
    foo.owner = motorId;
    rhapsody.model.selected = rhapsody.model.Add(foo);
    rhapsody.model.language = "C++";
    ASSERT_TRUE(adapter->InitClassId());
    // Before Attach the language is unknown and the C forms apply.
    auto records = adapter->CollectSelectedSymbols(false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].symbol, "Motor_foo");
    ASSERT_TRUE(adapter->Attach());
    // After Attach has learned "C++", the same operation gives the C++ form.
    records = adapter->CollectSelectedSymbols(false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].symbol, "Motor::foo");
}

TEST_F(AttachTest, TestConductorFailsWithoutEffectBelow82AndSaysSo) {
    RecordingReport report;
    ScopedDriverReport scope{report};
    auto adapter75 = AdapterRegistry::Create(6, rhapsody.server);
    // Both steps give true, the failure value, and the model records no call.
    EXPECT_TRUE(adapter75->BuildTestConductor(false, kScopeTestPackage));
    EXPECT_TRUE(adapter75->ExecuteTestConductor(kScopeTestCase));
    EXPECT_TRUE(rhapsody.model.calls.empty());
    // Only the build step logs, so the two calls give one line.
    EXPECT_EQ(report.lines(), std::vector<std::string>{kTestConductorNeedsLaterReleaseLine});
}

TEST_F(AttachTest, ShowInRhapsodyHoldsTheThreadOnlyForTheCall) {
    ASSERT_TRUE(adapter->InitClassId());
    // The text carries metaclass, full path and GUID; the empty model records the GUID lookup and
    // then the full-name lookup.
    adapter->ShowInRhapsody("(State)Pkg::Motor::Idle(G)", kShowByTextCode);
    EXPECT_EQ(rhapsody.model.calls,
              (std::vector<std::string>{"findElementByGUID G",
                                        "findElementsByFullName State Pkg::Motor::Idle"}));
    // The call's thread scope has ended by the time ShowInRhapsody returns.
    EXPECT_EQ(rhapsody.server.threadUses, 0);

    rhapsody.server.running = false;
    // With Rhapsody not running, no lookup is recorded and the thread use is still balanced.
    adapter->ShowInRhapsody("(State)Pkg::Motor::Idle(G)", kShowByTextCode);
    EXPECT_EQ(rhapsody.model.calls.size(), 2u);
    EXPECT_EQ(rhapsody.server.threadUses, 0);
}

// The driver thread learns the language while the helper executor collects with it; under
// ThreadSanitizer this shows the learned fields are safe to share.
TEST_F(AttachTest, AttachAndCollectRunOnTwoThreads) {
    MemoryElement motor;
    motor.metaclass = "Class";
    motor.name = "Motor";
    const int motorId = rhapsody.model.Add(motor);
    MemoryElement foo;
    foo.metaclass = "Operation";
    foo.name = "foo";
    foo.owner = motorId;
    rhapsody.model.selected = rhapsody.model.Add(foo);
    ASSERT_TRUE(adapter->InitClassId());
    // Relaxed flags: they let the threads meet without ordering them for the race detector.
    std::atomic<bool> collecting{false};
    std::atomic<bool> driverDone{false};
    // Starts attaching only after the main thread has collected once, so early collections can
    // still see the language unknown.
    std::thread driver([&] {
        while (!collecting.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 200; ++i) {
            adapter->Attach();
        }
        driverDone.store(true, std::memory_order_relaxed);
    });
    std::vector<std::string> seen;
    while (!driverDone.load(std::memory_order_relaxed)) {
        for (const auto& record : adapter->CollectSelectedSymbols(false)) {
            seen.push_back(record.symbol);
        }
        // Set after a collection, so at least one collection runs before the driver thread begins.
        collecting.store(true, std::memory_order_relaxed);
    }
    driver.join();
    for (const auto& symbol : seen) {
        // A collection gives the C form while the language is unknown and the C++ form once Attach
        // has learned it.
        EXPECT_TRUE(symbol == "Motor_foo" || symbol == "Motor::foo") << symbol;
    }
    // After the join, the learned C++ language is used.
    EXPECT_EQ(adapter->CollectSelectedSymbols(false).at(0).symbol, "Motor::foo");
}

// Records what the worker hands over, from the worker's thread.
class RecordingAdapter final : public CRhapsodyAdapter {
public:
    explicit RecordingAdapter(AutomationServer& server)
        : CRhapsodyAdapter({kNewProgId, InterfaceFamily::Rhapsody831}, server) {}
    // Called on the worker's thread while the test reads Shown, so both sides take the lock around
    // shown.
    void ShowInRhapsody(const std::string& text, int32_t code) override {
        std::lock_guard<std::mutex> hold(lock);
        shown.push_back(std::to_string(code) + " " + text);
    }
    std::vector<std::string> Shown() {
        std::lock_guard<std::mutex> hold(lock);
        return shown;
    }

private:
    std::mutex lock;
    std::vector<std::string> shown;
};

TEST(ShowInModelQueueTest, PassesOnlyRequestsWithTextAndCodeWhenAnAdapterExists) {
    MemoryModel model;
    MemoryAutomationServer server(model);
    RecordingAdapter adapter(server);
    ShowInModelQueue queue;
    // Requests with empty text or a negative code, such as -1, are dropped; a code of 0 is passed
    // on.
    queue.Push("first", kShowByTextCode);
    queue.Push("", 3);
    queue.Push("negative", -1);
    queue.Push("lost", 3);
    queue.Push("last", 0);
    for (int pass = 0; pass < 3; ++pass) {
        // These three serves take "first", the empty text and the negative code in order, and only
        // "first" is shown.
        queue.ServeOne(&adapter);
    }
    // Served without an adapter, "lost" is consumed and dropped rather than kept for the next
    // serve.
    queue.ServeOne(nullptr);
    queue.ServeOne(&adapter);
    // Nothing is left to serve, so this serve adds nothing to what was shown.
    queue.ServeOne(&adapter);
    // kShowByTextCode is recorded as its number.
    EXPECT_EQ(adapter.Shown(), (std::vector<std::string>{"286331153 first", "0 last"}));
}

TEST(ShowInModelQueueTest, WorkerServesInOrderFromItsThreadUntilStopped) {
    MemoryModel model;
    MemoryAutomationServer server(model);
    RecordingAdapter adapter(server);
    ShowInModelQueue queue;
    // The worker runs on its own thread, so RecordingAdapter receives the requests there.
    std::thread worker([&] { queue.RunWorker([&] { return &adapter; }); });
    queue.Push("a", 1);
    queue.Push("b", 2);
    EXPECT_TRUE(
        test::Eventually([&] { return adapter.Shown().size() >= 2; }, std::chrono::seconds(10)));
    queue.Stop();
    worker.join();
    // Requests are shown in the order they were pushed.
    EXPECT_EQ(adapter.Shown(), (std::vector<std::string>{"1 a", "2 b"}));
}

}  // namespace
}  // namespace rhvtl
