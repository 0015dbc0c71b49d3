// The driver's Rhapsody adapters against rhapsody-sim in another process: the COM binding,
// its member names and interface identifiers, and marshalling as a real Rhapsody sees it.

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/platform/com_ptr_win32.h"
#include "driver/platform/com_values_win32.h"
#include "driver/platform/sockets.h"
#include "driver/platform/text.h"
#include "driver/rhapsody/adapter_registry.h"
#include "driver/rhapsody/automation_members.h"
#include "driver/rhapsody/memory_model.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tools/rhapsody-sim/model_file.h"
#include "tools/rhapsody-sim/sim_ids.h"
#include "tools/rhapsody-sim/sim_process_win32.h"

namespace rhapsody_sim {
namespace {

using rhvtl::ComPtr;

// The same text is written to the simulator's model file in SetUpTestSuite and loaded into the
// in-memory model in SetUp, so both sides of each comparison start from the same elements.
// Derived's states and transition carry linked= references to Motor's, and Loop1 and Loop2 link to
// each other. Lost and t_lost, marked fail=Linked, are the elements whose links the comparison
// test says cannot be read.
std::string MotorModel() {
    std::string text = R"(
language C++
version 8.4
statechartImplementation flat
element Pkg Package Pkg
element Motor Class Motor owner=Pkg
element start Operation start owner=Motor
element ctor Operation Motor owner=Motor ctor=1
element stop Operation stop owner=Motor visibility=private
element cleanup CleanUp cleanup owner=Motor
element go Operation go owner=Motor triggered=1
element Base Class Base owner=Pkg
element baseOp Operation op owner=Base triggered=1
element evGo Event evGo owner=Pkg
element recv EventReception evGo owner=Motor event=evGo
element chart Statechart statechart_0 owner=Motor class=Motor
element Idle State Idle owner=chart statechart=chart
element Run State Run owner=chart statechart=chart
element init DefaultTransition init owner=chart target=Idle
element goTr Transition t_evGo owner=Idle source=Idle target=Run trigger=evGo
element opTr Transition t_go owner=Run source=Run target=Idle trigger=go
element baseTr Transition t_base owner=Run source=Run target=Idle trigger=baseOp
element tmTr Transition t_tm owner=Run source=Run target=Run timeout=1 triggerKind=0
element nullTr Transition t_null owner=Idle source=Idle target=Idle
element broken Operation broken owner=Motor fail=GUID
element Derived Class Derived owner=Pkg
element dchart Statechart statechart_0 owner=Derived class=Derived
element DIdle State Idle owner=dchart statechart=dchart linked=Idle
element DRun State Running owner=dchart statechart=dchart linked=Run
element dinit DefaultTransition init owner=dchart target=DIdle
element dgo Transition t_evGo owner=DIdle source=DIdle target=DRun trigger=evGo linked=goTr
element Loop1 State Loop1 owner=dchart statechart=dchart linked=Loop2
element Loop2 State Loop2 owner=dchart statechart=dchart linked=Loop1
element DOwn State Own owner=dchart statechart=dchart linked=Run overridden=1
element DLost State Lost owner=dchart statechart=dchart linked=Run fail=Linked
element DUnsure State Unsure owner=dchart statechart=dchart linked=Run fail=IsOverridden
element dlost Transition t_lost owner=DIdle source=DIdle target=DLost trigger=evGo linked=goTr fail=Linked
element Big Class Big owner=Pkg
)";
    // A class of twenty operations, to count the calls a collection costs.
    for (int i = 1; i <= 20; ++i) {
        // Names run op1 to op20 with element ids big1 to big20, each owned by Big; the call-count
        // test expects exactly these 20 records.
        text += "element big" + std::to_string(i) + " Operation op" + std::to_string(i) +
                " owner=Big\n";
    }
    return text;
}

class RhapsodySimTest : public testing::Test {
protected:
    // One simulator serves every test of the fixture. It runs as Rhapsody2.Application offering
    // the 8.3.1 family, which the adapter for id 18 attaches to and the adapters for ids 16 and 1
    // do not. --lifetime 300 makes the process end by itself after 300 seconds.
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        folder_ = std::make_unique<rhvtl::test::TempFolder>();
        modelPath_ = folder_->File("motor.model");
        rhvtl::test::WriteWholeFile(modelPath_, MotorModel());
        sim_ = std::make_unique<SimProcess>(modelPath_,
                                            L"--progid Rhapsody2.Application "
                                            L"--family 8.3.1 --lifetime 300");
    }
    // The simulator is destroyed first, while COM is still initialized on this thread, and only
    // then is the folder holding its model file removed.
    static void TearDownTestSuite() {
        sim_.reset();
        folder_.reset();
        CoUninitialize();
    }

    // Each test gets a fresh adapter attached to the simulator, and a second one attached to an
    // in-process server over a freshly loaded copy of the model. InitClassId must succeed before
    // Attach. ClearCalls runs after attaching, so the call log a test reads holds only that test's
    // calls and not those of the attach.
    void SetUp() override {
        ASSERT_TRUE(sim_->ready()) << "rhapsody-sim did not start";
        adapter_ = rhvtl::AdapterRegistry::Create(18);
        ASSERT_TRUE(adapter_->InitClassId());
        ASSERT_TRUE(adapter_->Attach());
        sim_->ClearCalls();

        std::string error;
        ASSERT_TRUE(LoadModelText(MotorModel(), model_, error)) << error;
        memoryServer_.Register("Rhapsody2.Application");
        // runningClassId is set to the class the registration just gave the ProgID, so
        // memoryAdapter_'s Attach finds an application under the class it resolves.
        memoryServer_.runningClassId = *memoryServer_.FindClassId("Rhapsody2.Application");
        memoryAdapter_ = rhvtl::AdapterRegistry::Create(18, memoryServer_);
        ASSERT_TRUE(memoryAdapter_->InitClassId());
        ASSERT_TRUE(memoryAdapter_->Attach());
    }

    // Changes the statechart implementation inside the shared simulator. The simulator outlives
    // the test, so a test that switches to reusable must switch back to flat for the tests after
    // it.
    static void SetImplementation(const std::string& text) {
        ASSERT_TRUE(sim_->Call(L"setStatechartImplementation", text));
    }

    // The records for fullPath selected in rhapsody-sim.
    rhvtl::ElementRecords Collect(const std::string& fullPath, bool firstOnly) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void. The path is printed when the selection fails in the other process.
        EXPECT_TRUE(sim_->Select(fullPath)) << fullPath;
        return adapter_->CollectSelectedSymbols(firstOnly);
    }
    // The records the same rules give over the same model held in this process.
    rhvtl::ElementRecords CollectInMemory(const std::string& fullPath, bool firstOnly) {
        // FindByFullPath's result replaces the in-memory selection, so each call mirrors the
        // Select made over COM for the same path.
        model_.selected = model_.FindByFullPath(fullPath);
        return memoryAdapter_->CollectSelectedSymbols(firstOnly);
    }

    static std::unique_ptr<rhvtl::test::TempFolder> folder_;
    static std::string modelPath_;
    static std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<rhvtl::CRhapsodyBase> adapter_;
    rhvtl::MemoryModel model_;
    // memoryServer_ holds model_ and is declared after it, so model_ is constructed before the
    // server is initialized with it.
    rhvtl::MemoryAutomationServer memoryServer_{model_};
    std::unique_ptr<rhvtl::CRhapsodyBase> memoryAdapter_;
};

// The static members shared by the whole suite are defined once here.
std::unique_ptr<rhvtl::test::TempFolder> RhapsodySimTest::folder_;
std::string RhapsodySimTest::modelPath_;
std::unique_ptr<SimProcess> RhapsodySimTest::sim_;

// The model text declares language C++ and version 8.4; over COM these come back as kLanguageCpp
// and the reported id 18.
TEST_F(RhapsodySimTest, AdapterFor84LearnsCppAnd84) {
    EXPECT_EQ(adapter_->GetLanguage(), rhvtl::kLanguageCpp);
    EXPECT_EQ(adapter_->GetReportedVersionId(), 18);
}

TEST_F(RhapsodySimTest, SelectedClassStateAndTransitionGiveTheirRecords) {
    // With firstOnly set, Motor yields only start and its constructor, in the order the model text
    // lists them. The simulator's GUIDs are the text "GUID " followed by the full path, as the
    // expected Pkg::Motor::Motor record shows.
    auto records = Collect("Pkg::Motor", true);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].symbol, "Motor::start");
    EXPECT_EQ(records[1].symbol, "Motor::Motor");
    EXPECT_EQ(records[1].kind, rhvtl::ElementKind::Constructor);
    EXPECT_EQ(records[1].fullPath, "Pkg::Motor::Motor");
    EXPECT_EQ(records[1].GUID, "GUID Pkg::Motor::Motor");
    EXPECT_EQ(records[1].metaclass, "Operation");

    // A state gives a single enter record whose owner is the class, not the statechart.
    records = Collect("Pkg::Motor::statechart_0::Idle", false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].symbol, "Motor::Idle::enter");
    EXPECT_EQ(records[0].ownerName, "Motor");

    records = Collect("Pkg::Motor::statechart_0::Idle::t_evGo", false);
    ASSERT_EQ(records.size(), 1u);
    // The transition t_evGo from Idle to Run on evGo gets the symbol Motor::IdleTakeevGo. Its
    // display name "(Idle -> Run) evGo" is built from source, target and trigger.
    EXPECT_EQ(records[0].symbol, "Motor::IdleTakeevGo");
    EXPECT_EQ(records[0].name, "(Idle -> Run) evGo");
    EXPECT_EQ(records[0].kind, rhvtl::ElementKind::Transition);
}

// Every kind of selection gives over COM exactly what the rules give over the same model in
// memory: names, interfaces and marshalling lose nothing on the way.
TEST_F(RhapsodySimTest, EverySelectionMatchesTheModelInMemory) {
    // The list covers each element kind: operations marked private, triggered or failing, events
    // and event receptions, default, timeout and triggerless transitions, Derived's linked
    // elements and the whole package.
    const char* paths[] = {
        "Pkg::Motor",
        "Pkg::Motor::start",
        "Pkg::Motor::stop",
        "Pkg::Motor::cleanup",
        "Pkg::Motor::go",
        "Pkg::Motor::broken",
        "Pkg::evGo",
        "Pkg::Motor::evGo",
        "Pkg::Motor::statechart_0::init",
        "Pkg::Motor::statechart_0::Run",
        "Pkg::Motor::statechart_0::Run::t_go",
        "Pkg::Motor::statechart_0::Run::t_base",
        "Pkg::Motor::statechart_0::Run::t_tm",
        "Pkg::Motor::statechart_0::Idle::t_null",
        "Pkg::Derived::statechart_0::Idle",
        "Pkg::Derived::statechart_0::init",
        "Pkg::Derived::statechart_0::Idle::t_evGo",
        "Pkg::Derived::statechart_0::Own",
        "Pkg::Derived::statechart_0::Unsure",
        // Their reusable links cannot be read: the walk fails alike on both sides.
        "Pkg::Derived::statechart_0::Lost",
        "Pkg::Derived::statechart_0::Idle::t_lost",
        "Pkg",
    };
    // total sums the records compared; requiring at least 60 keeps the test from passing when both
    // sides return nothing.
    size_t total = 0;
    for (const char* implementation : {"flat", "reusable"}) {
        SetImplementation(implementation);
        // The in-memory model must switch implementation too, or the two sides would apply
        // different rules. Each of the 22 paths is compared for both values of firstOnly under
        // both implementations, 88 comparisons in all.
        model_.statechartImplementation = implementation;
        for (const char* path : paths) {
            for (bool firstOnly : {false, true}) {
                auto overCom = Collect(path, firstOnly);
                EXPECT_EQ(overCom, CollectInMemory(path, firstOnly))
                    << implementation << " " << path << " " << firstOnly;
                total += overCom.size();
            }
        }
    }
    // Flat is restored because the simulator is shared; the block below sets reusable again on its
    // own.
    SetImplementation("flat");
    EXPECT_GE(total, 60u);

    // The reusable links lead Derived's elements to Motor's code.
    SetImplementation("reusable");
    // Under reusable, Derived's Idle is linked to Motor's Idle, so its record names
    // Motor_Idle::enterState.
    auto records = Collect("Pkg::Derived::statechart_0::Idle", false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].symbol, "Motor_Idle::enterState");
    records = Collect("Pkg::Derived::statechart_0::Idle::t_evGo", false);
    ASSERT_EQ(records.size(), 1u);
    // The symbol comes from Motor's linked transition, while fullPath stays Derived's own.
    EXPECT_EQ(records[0].symbol, "Motor::IdleTakeevGo");
    EXPECT_EQ(records[0].fullPath, "Pkg::Derived::statechart_0::Idle::t_evGo");
    // A state that overrides its base keeps its own code.
    records = Collect("Pkg::Derived::statechart_0::Own", false);
    ASSERT_EQ(records.size(), 1u);
    // Own links to Run but is marked overridden, so it keeps Derived_Own rather than following the
    // link.
    EXPECT_EQ(records[0].symbol, "Derived_Own::enterState");
    // Links that loop end the walk without a record, over COM as in memory.
    EXPECT_TRUE(Collect("Pkg::Derived::statechart_0::Loop1", false).empty());
    // Restores flat for the tests that follow on the shared simulator.
    SetImplementation("flat");
}

TEST_F(RhapsodySimTest, ShowInRhapsodyReachesRhapsody) {
    // A text of the form (metaclass)path(GUID) is first looked up by the GUID inside the
    // parentheses. The state's GUID is found, so the browser is asked to locate its path directly.
    adapter_->ShowInRhapsody(
        "(State)Pkg::Motor::statechart_0::Idle(GUID Pkg::Motor::statechart_0::Idle)",
        rhvtl::kShowByTextCode);
    // GUID gone is not found, so the lookup falls back to the full name with the metaclass Class,
    // and the class found that way is located.
    adapter_->ShowInRhapsody("(Class)Pkg::Motor(GUID gone)", rhvtl::kShowByTextCode);
    // A bare path, here with code 5, is tried whole as a GUID and then by full name with an empty
    // metaclass, which is why that log line has two spaces. Nothing is found, so no
    // locateInBrowser follows.
    adapter_->ShowInRhapsody("Pkg::Nowhere", 5);
    // The log is compared whole, relying on SetUp having cleared it, so any extra or reordered
    // call fails the test.
    EXPECT_EQ(sim_->Calls(),
              "findElementByGUID GUID Pkg::Motor::statechart_0::Idle\n"
              "locateInBrowser Pkg::Motor::statechart_0::Idle\n"
              "findElementByGUID GUID gone\n"
              "findElementsByFullName Class Pkg::Motor\n"
              "locateInBrowser Pkg::Motor\n"
              "findElementByGUID Pkg::Nowhere\n"
              "findElementsByFullName  Pkg::Nowhere\n");
}

// Calls a member of obj by name, as kind, without arguments; the HRESULT of the lookup or of
// the call.
HRESULT CallByName(IDispatch* obj, const wchar_t* name, WORD kind) {
    // GetIDsOfNames takes a non-const name array, hence the cast. A failed lookup is returned
    // before Invoke, which keeps DISP_E_UNKNOWNNAME apart from errors of the call itself.
    LPOLESTR text = const_cast<LPOLESTR>(name);
    DISPID id = 0;
    HRESULT status = obj->GetIDsOfNames(IID_NULL, &text, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(status)) {
        return status;
    }
    // No arguments are passed; only the HRESULT matters, and the received result is not inspected.
    DISPPARAMS parameters{nullptr, nullptr, 0, 0};
    rhvtl::Variant result;
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result.Receive(),
                       nullptr, nullptr);
}

// The simulator is as strict as a real IDispatch over Rhapsody's published type library: the
// names the driver once guessed are unknown, and a property is no method.
TEST_F(RhapsodySimTest, OnlyPublishedMembersAnswerAndOnlyAsTheirKind) {
    // The simulator entered its application in the running object table under the Rhapsody2 class,
    // because SetUpTestSuite chose that ProgID.
    CLSID classId{};
    IIDFromString(const_cast<LPOLESTR>(kRhapsody2ClassId), &classId);
    ComPtr<IUnknown> running;
    ComPtr<IDispatch> application;
    ASSERT_TRUE(SUCCEEDED(GetActiveObject(classId, nullptr, running.Receive())));
    ASSERT_TRUE(SUCCEEDED(running->QueryInterface(IID_IDispatch, application.ReceiveVoid())));

    for (const wchar_t* guessed : {L"locateByText", L"resultText",
                                   L"executeTestConductorCommand", L"language2", L"findElement"}) {
        // An unknown name already fails at GetIDsOfNames, so Invoke is never reached.
        EXPECT_EQ(CallByName(application.get(), guessed, DISPATCH_METHOD), DISP_E_UNKNOWNNAME)
            << rhvtl::Narrow(guessed);
    }
    EXPECT_EQ(CallByName(application.get(), L"version", DISPATCH_METHOD), S_OK);
    // Name lookup ignores case: VERSION resolves to the same method.
    EXPECT_EQ(CallByName(application.get(), L"VERSION", DISPATCH_METHOD), S_OK);
    // A known name called as the wrong kind resolves, but Invoke refuses it with
    // DISP_E_MEMBERNOTFOUND, unlike an unknown name.
    EXPECT_EQ(CallByName(application.get(), L"version", DISPATCH_PROPERTYGET),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(CallByName(application.get(), L"Language", DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(CallByName(application.get(), L"Language", DISPATCH_METHOD), DISP_E_MEMBERNOTFOUND);
    // runHelper exists, so the failure comes from Invoke: called without arguments, it answers
    // DISP_E_BADPARAMCOUNT.
    EXPECT_EQ(CallByName(application.get(), L"runHelper", DISPATCH_METHOD), DISP_E_BADPARAMCOUNT);

    // Selecting a transition lets the checks below reach an element object of the transition
    // interface.
    ASSERT_TRUE(sim_->Select("Pkg::Motor::statechart_0::Idle::t_evGo"));
    rhvtl::Variant selected;
    {
        LPOLESTR name = const_cast<LPOLESTR>(L"getSelectedElement");
        DISPID id = 0;
        ASSERT_EQ(application->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        ASSERT_EQ(application->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                                      selected.Receive(), nullptr, nullptr),
                  S_OK);
    }
    ASSERT_EQ(selected.value().vt, VT_DISPATCH);
    // The pointer is borrowed from selected, which keeps its reference until the end of the test,
    // past every use below.
    IDispatch* transition = selected.value().pdispVal;
    // On the transition, only the published method getItsTrigger and the property isOverridden
    // resolve; the other names are unknown.
    EXPECT_EQ(CallByName(transition, L"itsTrigger", DISPATCH_PROPERTYGET), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(CallByName(transition, L"isInherited", DISPATCH_PROPERTYGET), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(CallByName(transition, L"getItsTrigger", DISPATCH_METHOD), S_OK);
    EXPECT_EQ(CallByName(transition, L"isOverridden", DISPATCH_PROPERTYGET), S_OK);
    // A transition is no operation.
    EXPECT_EQ(CallByName(transition, L"visibility", DISPATCH_PROPERTYGET), DISP_E_UNKNOWNNAME);
}

// 8.3 reaches Rhapsody2.Application with the classic interfaces, which an 8.3.1 family
// Rhapsody does not offer.
TEST_F(RhapsodySimTest, OtherFamilyIsNotOffered) {
    // InitClassId succeeds for ids 16 and 1 because the simulator registers both ProgIDs. Attach
    // still fails: either nothing runs under the class the adapter resolves, or the running object
    // does not answer its family's interfaces.
    auto adapter83 = rhvtl::AdapterRegistry::Create(16);
    ASSERT_TRUE(adapter83->InitClassId());
    EXPECT_FALSE(adapter83->Attach());
    auto adapter70 = rhvtl::AdapterRegistry::Create(1);
    ASSERT_TRUE(adapter70->InitClassId());
    EXPECT_FALSE(adapter70->Attach());
}

// Milliseconds one automation call to rhapsody-sim takes on this machine now: a plain read
// repeated on one object.
double MillisecondsPerCall() {
    // Returns 0 when the application cannot be reached, so the printed figure reads 0 rather than
    // the test failing.
    CLSID classId{};
    IIDFromString(const_cast<LPOLESTR>(kRhapsody2ClassId), &classId);
    ComPtr<IUnknown> running;
    ComPtr<IDispatch> application;
    if (FAILED(GetActiveObject(classId, nullptr, running.Receive())) ||
        FAILED(running->QueryInterface(IID_IDispatch, application.ReceiveVoid()))) {
        return 0;
    }
    LPOLESTR name = const_cast<LPOLESTR>(L"version");
    DISPID id = 0;
    // The DISPID is looked up once before timing, so the average covers Invoke alone: 200 calls
    // are timed and the total is divided by 200.
    application->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    const int kCalls = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        rhvtl::Variant result;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        application->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                            result.get(), nullptr, nullptr);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           kCalls;
}

TEST_F(RhapsodySimTest, CallsForAClassOfTwentyOperations) {
    // DISPIDs are looked up on first use per interface: when this test runs alone the first
    // collection pays for them, and no later one does.
    ASSERT_TRUE(sim_->Select("Pkg::Big"));
    // Snapshots around the first collection and after the later rounds separate the one-time name
    // lookups from the steady call count per collection.
    const auto beforeFirst = rhvtl::CountAutomationCalls();
    auto records = adapter_->CollectSelectedSymbols(false);
    const auto afterFirst = rhvtl::CountAutomationCalls();
    ASSERT_EQ(records.size(), 20u);

    // Five rounds are timed and averaged; calls is the integer average of their automation calls.
    const int kRounds = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(adapter_->CollectSelectedSymbols(false).size(), 20u);
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() /
        kRounds;
    // Taken before the per-path loop below, so those extra collections stay out of the average.
    const auto afterRounds = rhvtl::CountAutomationCalls();
    const uint64_t calls = (afterRounds.calls - afterFirst.calls) / kRounds;
    const double perCall = MillisecondsPerCall();
    std::cout << "CollectSelectedSymbols, class of 20 operations: " << calls << " calls, "
              << afterFirst.nameLookups - beforeFirst.nameLookups
              << " name lookups the first time and "
              << (afterRounds.nameLookups - afterFirst.nameLookups) << " later; " << milliseconds
              << " ms each, one plain call " << perCall << " ms\n";
    // Recorded as test properties, so the figures appear in the test report as well as on the
    // console.
    RecordProperty("calls", static_cast<int>(calls));
    RecordProperty("firstNameLookups",
                   static_cast<int>(afterFirst.nameLookups - beforeFirst.nameLookups));
    // Prints the calls for one transition and one state for comparison; these counts are not
    // checked.
    for (const char* path :
         {"Pkg::Motor::statechart_0::Idle::t_evGo", "Pkg::Motor::statechart_0::Idle"}) {
        ASSERT_TRUE(sim_->Select(path));
        const auto before = rhvtl::CountAutomationCalls();
        ASSERT_EQ(adapter_->CollectSelectedSymbols(false).size(), 1u);
        std::cout << path << ": " << rhvtl::CountAutomationCalls().calls - before.calls
                  << " calls\n";
    }
    // No name lookups may follow the first collection, so DISPIDs must be cached per interface.
    // The first collection's call count must equal the later average, so the lookups add no calls
    // of their own.
    EXPECT_EQ(afterRounds.nameLookups, afterFirst.nameLookups);
    EXPECT_EQ(afterFirst.calls - beforeFirst.calls, calls);
    // Per operation: the item, its operation view, seven reads, the owner and its name, and
    // the three kind flags; a dozen more for reaching the application and the class.
    EXPECT_LE(calls, 20u * 12u + 12u);
}

// The animation port as the driver's relay meets it: connect, send a framed message, receive
// what Rhapsody sends.
TEST(RhapsodySimAnimationTest, AnimationPortRecordsAndSends) {
    // The socket layer must be started before any socket is used.
    rhvtl::SocketLayer socketLayer;
    ASSERT_EQ(socketLayer.Start(), rhvtl::SocketError::None);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // Listening on port 0 lets the system pick a free port; the probe reads it and closes, so
        // the simulator can listen there.
        rhvtl::TcpSocket probe;
        uint16_t port = 0;
        ASSERT_EQ(probe.Listen(rhvtl::kLoopbackAddress, 0), rhvtl::SocketError::None);
        ASSERT_EQ(probe.LocalPort(&port), rhvtl::SocketError::None);
        probe.Close();

        rhvtl::test::TempFolder folder;
        std::string modelPath = folder.File("empty.model");
        rhvtl::test::WriteWholeFile(modelPath, "language C++\n");
        // This simulator is separate from the fixture's. Its minimal model only needs to load, and
        // it listens on the chosen port.
        SimProcess sim(modelPath, L"--animation-port " + std::to_wstring(port));
        ASSERT_TRUE(sim.ready());

        rhvtl::TcpSocket relay;
        ASSERT_EQ(relay.Connect({rhvtl::kLoopbackAddress, port}, std::chrono::seconds(5)),
                  rhvtl::SocketError::None);
        // The 6-byte header is built with an explicit length because it contains NUL bytes. With
        // the 5-byte payload the message is 11 bytes, which SendAll must report as sent; the
        // simulator logs it as "5 hello".
        const std::string message = std::string("5\0\0\0\0\0", 6) + "hello";
        ASSERT_EQ(relay.SendAll(message.data(), message.size()), 11);
        // Eventually polls for up to 10 seconds; the EXPECT then checks the text once more.
        rhvtl::test::Eventually([&] { return sim.Text(L"animationMessages") == "5 hello\n"; },
                                std::chrono::seconds(10));
        EXPECT_EQ(sim.Text(L"animationMessages"), "5 hello\n");

        // sendAnimation and sendAnimationHeader make the simulator write to the connected relay,
        // and both writes arrive in one stream.
        ASSERT_TRUE(sim.Call(L"sendAnimation", std::string("ok")));
        ASSERT_TRUE(sim.Call(L"sendAnimationHeader", -2));
        std::string received;
        // Data may arrive in pieces, so chunks of up to 32 bytes are appended until the 14 bytes
        // of the expected text have come. Each poll waits up to 100 ms in Receive.
        rhvtl::test::Eventually(
            [&] {
                char buffer[32];
                auto result = relay.Receive(buffer, sizeof(buffer), std::chrono::milliseconds(100));
                // A non-positive length, as on a timeout, adds nothing.
                if (result.length > 0)
                    received.append(buffer, static_cast<size_t>(result.length));
                return received.size() >= 14;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(0));
        EXPECT_EQ(received, std::string("2\0\0\0\0\0ok-2\0\0\0\0", 14));
    }
    // The inner block ends first, so the sockets and the simulator are gone before COM is
    // uninitialized.
    CoUninitialize();
}

TEST(RhapsodySimGoneTest, AttachFailsOnceRhapsodyIsGone) {
    // This test starts its own simulator as a classic-family Rhapsody.Application with a C model
    // at version 7.5, which the adapter for id 6 attaches to.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        rhvtl::test::TempFolder folder;
        std::string modelPath = folder.File("small.model");
        rhvtl::test::WriteWholeFile(modelPath, "language C\nversion 7.5\n");
        SimProcess sim(modelPath, L"--progid Rhapsody.Application --family classic");
        ASSERT_TRUE(sim.ready());
        auto adapter = rhvtl::AdapterRegistry::Create(6);
        ASSERT_TRUE(adapter->InitClassId());
        ASSERT_TRUE(adapter->Attach());
        EXPECT_EQ(adapter->GetLanguage(), rhvtl::kLanguageC);
        EXPECT_EQ(adapter->GetReportedVersionId(), 6);
        // After the simulator quits, a new Attach fails, and collecting yields no records rather
        // than an error.
        ASSERT_TRUE(sim.Quit());
        EXPECT_FALSE(adapter->Attach());
        EXPECT_TRUE(adapter->CollectSelectedSymbols(false).empty());
    }
    CoUninitialize();
}

}  // namespace
}  // namespace rhapsody_sim
