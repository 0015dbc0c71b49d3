/*
 * Tests the mapping from a selected Rhapsody model element to debugger symbol records, the
 * Show-in-Rhapsody lookups and the kind names, all against an in-memory model. ModelBuilder adds
 * elements to a MemoryModel and derives each full path from its owner and each GUID from that
 * path. Each entry in the case table builds a model, returns the element to select, and lists the
 * records expected for a language, a statechart implementation text and a first-only flag. The
 * parameterized test runs every entry through a MemoryAutomationServer and CollectSelectedSymbols.
 * The other tests check the identity texts on records, reads that fail part way, the calls
 * ShowInRhapsody makes on the model, and ElementKindName.
 */
#include "driver/rhapsody/symbol_mapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "driver/rhapsody/memory_model.h"

namespace rhvtl {
namespace {

// Builds small models the way Rhapsody nests them: package Pkg, classes, their operations,
// one statechart per class with its states and transitions.
struct ModelBuilder {
    // The model every helper writes into; tests later set its selection, implementation text and
    // failing reads directly.
    MemoryModel model;

    // Adds one element and returns the id model.Add gives it; for example Class("Motor") gets full
    // path "Pkg::Motor" and GUID "GUID-Pkg::Motor", and an operation "foo" under it gets
    // "Pkg::Motor::foo".
    int Element(const std::string& metaclass, const std::string& name, int owner) {
        MemoryElement element;
        element.metaclass = metaclass;
        element.name = name;
        element.owner = owner;
        // An owner the model does not hold, as for classes, events and packages here, roots the
        // path at "Pkg".
        element.fullPath = (model.Exists(owner) ? model.At(owner).fullPath : "Pkg") + "::" + name;
        element.guid = "GUID-" + element.fullPath;
        return model.Add(std::move(element));
    }
    int Class(const std::string& name) { return Element("Class", name, kNoElement); }
    // Also appends the id to the owner's operations list, which is the order the class cases
    // expect records in; the metaclass argument makes CleanUp, Initializer and Attribute items
    // with the same helper.
    int Operation(int owner, const std::string& name, const std::string& metaclass = "Operation") {
        int id = Element(metaclass, name, owner);
        model.At(owner).operations.push_back(id);
        return id;
    }
    // The fixed name "statechart_0" is why state paths read "Pkg::Motor::statechart_0::Idle" in
    // the lookup tests.
    int Statechart(int owningClass) {
        int id = Element("Statechart", "statechart_0", owningClass);
        model.At(id).owningClass = owningClass;
        return id;
    }
    // Records the statechart both as owner and as the state's statechart field.
    int State(int statechart, const std::string& name) {
        int id = Element("State", name, statechart);
        model.At(id).statechart = statechart;
        return id;
    }
    // Every transition is named "t" and owned by its source state, or by its target when there is
    // no source, as for default transitions; so Idle's transition has the path
    // "Pkg::Derived::statechart_0::Idle::t".
    int Transition(int source, int target, const std::string& metaclass = "Transition") {
        int id = Element(metaclass, "t", source == kNoElement ? target : source);
        model.At(id).source = source;
        model.At(id).target = target;
        return id;
    }
    // The defaults give an event-or-operation trigger without timeout; the timeout case passes 0
    // and 1, and the case with neither passes 0 and 0.
    void Trigger(int transition, int item, int32_t isEventOrOperation = 1, int32_t timeout = 0) {
        auto& t = model.At(transition);
        t.hasTrigger = true;
        t.triggerItem = item;
        t.triggerIsEventOrOperation = isEventOrOperation;
        t.triggerIsTimeout = timeout;
    }
    // from is inherited from to; reuse says from does not override it.
    void Link(int from, int to, int32_t reuse = 1) {
        // overridden is always the opposite of reuse: reuse 1 stores 0, reuse 0 stores 1.
        model.At(from).linked = to;
        model.At(from).overridden = reuse ? 0 : 1;
    }
};

// The four record fields the table compares; the defaulted equality lets EXPECT_EQ compare whole
// vectors, and the printer shows the kind as its integer in failure messages.
struct Expected {
    ElementKind kind;
    std::string symbol;
    std::string name;
    std::string ownerName;

    bool operator==(const Expected&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Expected& e) {
        return out << "{" << static_cast<int>(e.kind) << ", " << e.symbol << ", " << e.name << ", "
                   << e.ownerName << "}";
    }
};

// One table row: language is passed to CollectSelectedSymbols, implementation becomes the model's
// statechart implementation text, and firstOnly is passed as the third argument.
struct MappingCase {
    const char* title;
    int32_t language;
    const char* implementation;
    bool firstOnly;
    // Builds the model and returns the selected element.
    std::function<int(ModelBuilder&)> build;
    std::vector<Expected> expected;
};

// Printing only the title keeps gtest's parameter output short.
std::ostream& operator<<(std::ostream& out, const MappingCase& c) {
    return out << c.title;
}

// Short aliases so the table rows fit on a line.
constexpr int32_t C = kLanguageC;
constexpr int32_t Cpp = kLanguageCpp;
constexpr auto kOp = ElementKind::PrimitiveOperation;

// Motor with three operations in the order start, constructor, stop; the first-only case expects
// records up to and including the constructor, the other case all three.
int MotorWithStartCtorStop(ModelBuilder& b) {
    int motor = b.Class("Motor");
    b.Operation(motor, "start");
    b.model.At(b.Operation(motor, "Motor")).isConstructor = 1;
    b.Operation(motor, "stop");
    return motor;
}

// Motor's statechart: Idle -> Run. Returns the transition.
int IdleToRun(ModelBuilder& b, int* motorOut = nullptr) {
    // motorOut hands the class back so a caller can add one of Motor's operations as the trigger.
    int motor = b.Class("Motor");
    int chart = b.Statechart(motor);
    if (motorOut) {
        *motorOut = motor;
    }
    return b.Transition(b.State(chart, "Idle"), b.State(chart, "Run"));
}

// Base's statechart holds A -> B; Derived reuses it: Derived's states and transition link to
// Base's.
struct Inherited {
    // Ids of the derived elements the reuse cases select.
    int derivedTransition;
    int derivedIdle;
};
// flag is the reuse argument of Link: only Derived's transition and its Idle state are linked to
// Base's, while Derived's "Running" state has no link.
Inherited DerivedReusingBase(ModelBuilder& b, int32_t flag) {
    int base = b.Class("Base");
    int baseChart = b.Statechart(base);
    int baseIdle = b.State(baseChart, "Idle");
    int baseRun = b.State(baseChart, "Run");
    int baseT = b.Transition(baseIdle, baseRun);
    int derived = b.Class("Derived");
    int derivedChart = b.Statechart(derived);
    int derivedIdle = b.State(derivedChart, "Idle");
    int derivedRun = b.State(derivedChart, "Running");
    int derivedT = b.Transition(derivedIdle, derivedRun);
    b.Link(derivedT, baseT, flag);
    b.Link(derivedIdle, baseIdle, flag);
    return {derivedT, derivedIdle};
}

const MappingCase kMappingCases[] = {
    {"CppOperation",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Operation(b.Class("Motor"), "foo"); },
     {{kOp, "Motor::foo", "foo", ""}}},
    {"CppPrivateOperationKeepsScopeForm",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // With C++ a private operation keeps the "Motor::foo" form; the next case shows C turning
         // the same operation into "\\Motor\\foo".
         int op = b.Operation(b.Class("Motor"), "foo");
         b.model.At(op).visibility = "private";
         return op;
     },
     {{kOp, "Motor::foo", "foo", ""}}},
    {"CPrivateOperation",
     C,
     "flat",
     false,
     [](ModelBuilder& b) {
         int op = b.Operation(b.Class("Motor"), "foo");
         b.model.At(op).visibility = "private";
         return op;
     },
     {{kOp, "\\Motor\\foo", "foo", ""}}},
    {"CPublicOperation",
     C,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Operation(b.Class("Motor"), "foo"); },
     {{kOp, "Motor_foo", "foo", ""}}},
    {"UnknownLanguageUsesCForms",
     kLanguageUnknown,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Operation(b.Class("Motor"), "foo"); },
     {{kOp, "Motor_foo", "foo", ""}}},
    {"TriggeredWinsOverConstructor",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // Both flags are set and the expected kind is TriggeredOperation, so the triggered flag
         // is decided first.
         int op = b.Operation(b.Class("Motor"), "go");
         b.model.At(op).isTriggered = 1;
         b.model.At(op).isConstructor = 1;
         return op;
     },
     {{ElementKind::TriggeredOperation, "Motor::go", "go", ""}}},
    {"ConstructorAndDestructorKinds",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         int motor = b.Class("Motor");
         b.model.At(b.Operation(motor, "Motor")).isConstructor = 1;
         // The destructor flag is 7, not 1, and still yields a Destructor record: any nonzero
         // value counts as set.
         b.model.At(b.Operation(motor, "~Motor")).isDestructor = 7;
         return motor;
     },
     {{ElementKind::Constructor, "Motor::Motor", "Motor", ""},
      {ElementKind::Destructor, "Motor::~Motor", "~Motor", ""}}},
    {"UnreadableFlagCountsAsFalse",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         int op = b.Operation(b.Class("Motor"), "go");
         b.model.At(op).isTriggered = 1;
         // Reading IsTriggered fails for this operation, and the expected plain PrimitiveOperation
         // shows a failed flag read counts as false.
         b.model.At(op).failing = {"IsTriggered"};
         return op;
     },
     {{kOp, "Motor::go", "go", ""}}},
    {"OperationWithoutOwnerHasNoSymbol",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         int op = b.Operation(b.Class("Motor"), "foo");
         // The owner is cleared after the operation is added, and the expected list is empty.
         b.model.At(op).owner = kNoElement;
         return op;
     },
     {}},
    {"SelectedCleanUpInCppGivesNothing",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Operation(b.Class("Motor"), "cleanup", "CleanUp"); },
     {}},
    {"SelectedCleanUpInC",
     C,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Operation(b.Class("Motor"), "cleanup", "CleanUp"); },
     {{ElementKind::Destructor, "Motor_Cleanup", "cleanup", "Motor"}}},
    {"SelectedPrivateInitializerInC",
     C,
     "flat",
     false,
     [](ModelBuilder& b) {
         // The symbol ends in "Init" while the name stays "init", and ownerName is filled as for
         // the other C cleanup and initializer records.
         int op = b.Operation(b.Class("Motor"), "init", "Initializer");
         b.model.At(op).visibility = "private";
         return op;
     },
     {{ElementKind::Constructor, "\\Motor\\Init", "init", "Motor"}}},
    {"SelectedInitializerInUnknownLanguageGivesNothing",
     kLanguageUnknown,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Operation(b.Class("Motor"), "init", "Initializer"); },
     {}},
    {"ShowOnClassStopsAtConstructor",
     Cpp,
     "flat",
     true,
     MotorWithStartCtorStop,
     {{kOp, "Motor::start", "start", ""}, {ElementKind::Constructor, "Motor::Motor", "Motor", ""}}},
    {"BreakpointOnClassTakesAllOperations",
     Cpp,
     "flat",
     false,
     MotorWithStartCtorStop,
     {{kOp, "Motor::start", "start", ""},
      {ElementKind::Constructor, "Motor::Motor", "Motor", ""},
      {kOp, "Motor::stop", "stop", ""}}},
    {"ClassCleanUpInCppGetsCForm",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // Inside a C++ class the CleanUp item still takes the C form "Motor_Cleanup", the
         // Attribute item yields no record, and run follows in order.
         int motor = b.Class("Motor");
         b.Operation(motor, "cleanup", "CleanUp");
         b.Operation(motor, "size", "Attribute");
         b.Operation(motor, "run");
         return motor;
     },
     {{ElementKind::Destructor, "Motor_Cleanup", "cleanup", "Motor"},
      {kOp, "Motor::run", "run", ""}}},
    {"ShowOnClassStopsAtInitializer",
     C,
     "flat",
     true,
     [](ModelBuilder& b) {
         // With first-only set, the collection ends at the Initializer, so run never appears.
         int motor = b.Class("Motor");
         b.Operation(motor, "init", "Initializer");
         b.Operation(motor, "run");
         return motor;
     },
     {{ElementKind::Constructor, "Motor_Init", "init", "Motor"}}},
    {"UnreadableClassItemIsSkipped",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // Reading the first item's metaclass fails; that item is dropped and run is still listed.
         int motor = b.Class("Motor");
         b.model.At(b.Operation(motor, "broken")).failing = {"Metaclass"};
         b.Operation(motor, "run");
         return motor;
     },
     {{kOp, "Motor::run", "run", ""}}},
    {"CppEvent",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Element("Event", "evGo", -1); },
     {{ElementKind::Event, "evGo::evGo", "evGo", ""}}},
    {"CEventReceptionUsesItsEvent",
     C,
     "flat",
     false,
     [](ModelBuilder& b) {
         // The reception's event field points at evGo, and the record is the event's, with the C
         // symbol "evGo_Init".
         int ev = b.Element("Event", "evGo", kNoElement);
         int reception = b.Element("EventReception", "evGoReception", b.Class("Motor"));
         b.model.At(reception).event = ev;
         return reception;
     },
     {{ElementKind::Event, "evGo_Init", "evGo", ""}}},
    {"CppEventTransition",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // The symbol joins the source state name, "Take" and the event name, prefixed by the
         // class; the name shows both states and the event.
         int t = IdleToRun(b);
         b.Trigger(t, b.Element("Event", "evGo", kNoElement));
         return t;
     },
     {{ElementKind::Transition, "Motor::IdleTakeevGo", "(Idle -> Run) evGo", "Motor"}}},
    {"CEventTransition",
     C,
     "flat",
     false,
     [](ModelBuilder& b) {
         int t = IdleToRun(b);
         b.Trigger(t, b.Element("Event", "evGo", kNoElement));
         return t;
     },
     {{ElementKind::Transition, "Motor_IdleTakeevGo", "(Idle -> Run) evGo", "Motor"}}},
    {"TransitionWithoutTrigger",
     C,
     "flat",
     false,
     [](ModelBuilder& b) { return IdleToRun(b); },
     {{ElementKind::Transition, "Motor_IdleTakeNull", "(Idle -> Run)", "Motor"}}},
    {"TriggeredOperationOfBaseClass",
     C,
     "flat",
     false,
     [](ModelBuilder& b) {
         // The trigger is Base's operation while the transition is in Derived's chart: the symbol
         // gets "op_Base_Event" and the name "Base::op", and here the prefix uses "::" although
         // the language is C.
         int op = b.Operation(b.Class("Base"), "op");
         int derived = b.Class("Derived");
         int chart = b.Statechart(derived);
         int t = b.Transition(b.State(chart, "A"), b.State(chart, "B"));
         b.Trigger(t, op);
         return t;
     },
     {{ElementKind::Transition, "Derived::ATakeop_Base_Event", "(A -> B) Base::op", "Derived"}}},
    {"TriggeredOperationOfOwnClass",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // Filled through motorOut so go is added to the same Motor that owns the chart; with its
         // own class the name shows "go" without a class.
         int motor = 0;
         int t = IdleToRun(b, &motor);
         b.Trigger(t, b.Operation(motor, "go"));
         return t;
     },
     {{ElementKind::Transition, "Motor::IdleTakego_Motor_Event", "(Idle -> Run) go", "Motor"}}},
    {"TimeoutTrigger",
     C,
     "flat",
     false,
     [](ModelBuilder& b) {
         // No trigger item and the timeout flag set give "Timeout" in the symbol and "timeout" in
         // the name.
         int t = IdleToRun(b);
         b.Trigger(t, kNoElement, 0, 1);
         return t;
     },
     {{ElementKind::Transition, "Motor_IdleTakeTimeout", "(Idle -> Run) timeout", "Motor"}}},
    {"TriggerNeitherEventNorTimeoutGivesNothing",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // A trigger item but both flags 0 yields no record.
         int t = IdleToRun(b);
         b.Trigger(t, b.Element("Event", "evGo", kNoElement), 0, 0);
         return t;
     },
     {}},
    {"TransitionIntoNonStateGivesNothing",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         int motor = b.Class("Motor");
         int chart = b.Statechart(motor);
         // The target is a Connector, not a State, so no record is expected.
         return b.Transition(b.State(chart, "Idle"), b.Element("Connector", "c", chart));
     },
     {}},
    {"CDefaultTransition",
     C,
     "reusable",
     false,
     [](ModelBuilder& b) {
         // A default transition has no source, so it is owned by its target; in C with "reusable"
         // the symbol is "\\Motor\\Idle_entDef".
         int chart = b.Statechart(b.Class("Motor"));
         return b.Transition(kNoElement, b.State(chart, "Idle"), "DefaultTransition");
     },
     {{ElementKind::TransitionDefault, "\\Motor\\Idle_entDef", "default of Idle", "Motor"}}},
    {"CppFlatDefaultTransition",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         // C++ flat form of the same default transition: "Motor::Idle::entDef".
         int chart = b.Statechart(b.Class("Motor"));
         return b.Transition(kNoElement, b.State(chart, "Idle"), "DefaultTransition");
     },
     {{ElementKind::TransitionDefault, "Motor::Idle::entDef", "default of Idle", "Motor"}}},
    {"CppReusableDefaultTransition",
     Cpp,
     "reusable",
     false,
     [](ModelBuilder& b) {
         // C++ reusable form: class and state joined by an underscore, then "::entDef".
         int chart = b.Statechart(b.Class("Motor"));
         return b.Transition(kNoElement, b.State(chart, "Idle"), "DefaultTransition");
     },
     {{ElementKind::TransitionDefault, "Motor_Idle::entDef", "default of Idle", "Motor"}}},
    {"CppFlatState",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.State(b.Statechart(b.Class("Motor")), "Idle"); },
     {{ElementKind::State, "Motor::Idle::enter", "Idle", "Motor"}}},
    {"CppReusableState",
     Cpp,
     "reusable",
     false,
     [](ModelBuilder& b) { return b.State(b.Statechart(b.Class("Motor")), "Idle"); },
     {{ElementKind::State, "Motor_Idle::enterState", "Idle", "Motor"}}},
    {"CapitalReusableCountsAsFlat",
     Cpp,
     "Reusable",
     false,
     [](ModelBuilder& b) { return b.State(b.Statechart(b.Class("Motor")), "Idle"); },
     {{ElementKind::State, "Motor::Idle::enter", "Idle", "Motor"}}},
    {"CState",
     C,
     "reusable",
     false,
     [](ModelBuilder& b) { return b.State(b.Statechart(b.Class("Motor")), "Idle"); },
     {{ElementKind::State, "Motor_Idle_enter", "Idle", "Motor"}}},
    {"ReusableStateFollowsSetLink",
     Cpp,
     "reusable",
     false,
     [](ModelBuilder& b) { return DerivedReusingBase(b, 1).derivedIdle; },
     {{ElementKind::State, "Base_Idle::enterState", "Idle", "Base"}}},
    {"ReusableStateStopsAtClearLink",
     Cpp,
     "reusable",
     false,
     [](ModelBuilder& b) { return DerivedReusingBase(b, 0).derivedIdle; },
     {{ElementKind::State, "Derived_Idle::enterState", "Idle", "Derived"}}},
    {"FlatStateIgnoresLinks",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return DerivedReusingBase(b, 1).derivedIdle; },
     {{ElementKind::State, "Derived::Idle::enter", "Idle", "Derived"}}},
    {"ReusableTransitionTakesLinkedStatesAndClass",
     Cpp,
     "reusable",
     false,
     [](ModelBuilder& b) { return DerivedReusingBase(b, 1).derivedTransition; },
     {{ElementKind::Transition, "Base::IdleTakeNull", "(Idle -> Run)", "Base"}}},
    {"LoopingLinksGiveNoRecord",
     Cpp,
     "reusable",
     false,
     [](ModelBuilder& b) {
         // Idle and Other link to each other, so following links never reaches an unlinked state;
         // the case expects no record rather than an endless walk.
         int chart = b.Statechart(b.Class("Motor"));
         int idle = b.State(chart, "Idle");
         int other = b.State(chart, "Other");
         b.Link(idle, other);
         b.Link(other, idle);
         return idle;
     },
     {}},
    {"StateWithoutStatechartGivesNothing",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Element("State", "Lost", kNoElement); },
     {}},
    {"RefusedViewGivesNothing",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) {
         int op = b.Operation(b.Class("Motor"), "foo");
         b.model.At(op).refusedViews = {"Operation"};
         return op;
     },
     {}},
    {"Package",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Element("Package", "P", -1); },
     {}},
    {"Attribute",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Element("Attribute", "speed", b.Class("Motor")); },
     {}},
    {"Actor", C, "flat", false, [](ModelBuilder& b) { return b.Element("Actor", "User", -1); }, {}},
    {"MetaclassIsCaseSensitive",
     Cpp,
     "flat",
     false,
     [](ModelBuilder& b) { return b.Operation(b.Class("Motor"), "foo", "operation"); },
     {}},
};

// Each instance takes one row of kMappingCases.
class SymbolMappingTest : public testing::TestWithParam<MappingCase> {};

TEST_P(SymbolMappingTest, SelectedElementGivesItsSymbols) {
    const MappingCase& c = GetParam();
    ModelBuilder builder;
    // The selection must be set before the server reaches the application, together with the
    // implementation text.
    builder.model.selected = c.build(builder);
    builder.model.statechartImplementation = c.implementation;
    MemoryAutomationServer server(builder.model);
    auto application = server.ReachApplication(server.runningClassId, server.runningFamily);
    // Without an application the rest of the test cannot run, so this assertion stops it.
    ASSERT_TRUE(application);

    std::vector<Expected> got;
    // Only the four compared fields are kept from each record.
    for (const auto& record : CollectSelectedSymbols(*application, c.language, c.firstOnly)) {
        got.push_back({record.kind, record.symbol, record.name, record.ownerName});
    }
    EXPECT_EQ(got, c.expected);
}

// Test names come from the titles, so each title must be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Cases, SymbolMappingTest, testing::ValuesIn(kMappingCases),
                         [](const auto& info) { return std::string(info.param.title); });

// The selected element's identity texts go with every record; cleanups carry their name as
// full path and no metaclass, as the Breakpoints file has always stored them.
TEST(SymbolMappingIdentity, RecordsCarryTheSelectedElementsTexts) {
    ModelBuilder b;
    // Reuse is on, so the symbol comes from Base's transition, but the identity texts checked
    // below are those of Derived's selected transition.
    Inherited inherited = DerivedReusingBase(b, 1);
    b.model.selected = inherited.derivedTransition;
    b.model.statechartImplementation = "reusable";
    MemoryAutomationServer server(b.model);
    auto app = server.ReachApplication(server.runningClassId, server.runningFamily);
    auto records = CollectSelectedSymbols(*app, kLanguageCpp, false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fullPath, "Pkg::Derived::statechart_0::Idle::t");
    EXPECT_EQ(records[0].GUID, "GUID-Pkg::Derived::statechart_0::Idle::t");
    EXPECT_EQ(records[0].metaclass, "Transition");

    // The same application is queried again after a cleanup is added to the model and selected.
    int cleanup = b.Operation(b.Class("Motor"), "cleanup", "CleanUp");
    b.model.selected = cleanup;
    records = CollectSelectedSymbols(*app, kLanguageC, false);
    ASSERT_EQ(records.size(), 1u);
    // The full path is the bare name while the GUID keeps the full-path form and the metaclass is
    // empty.
    EXPECT_EQ(records[0].fullPath, "cleanup");
    EXPECT_EQ(records[0].GUID, "GUID-Pkg::Motor::cleanup");
    EXPECT_EQ(records[0].metaclass, "");
}

TEST(SymbolMappingFailures, FailedReadsEndOnlyTheirBranch) {
    ModelBuilder b;
    int motor = b.Class("Motor");
    b.Operation(motor, "first");
    // second's GUID read fails and third loses its owner; both are dropped while first and fourth
    // still come through.
    b.model.At(b.Operation(motor, "second")).failing = {"GUID"};
    b.model.At(b.Operation(motor, "third")).owner = kNoElement;
    b.Operation(motor, "fourth");
    b.model.selected = motor;
    // A failing statechart implementation read on the model does not stop operation records.
    b.model.failing = {"StatechartImplementation"};
    MemoryAutomationServer server(b.model);
    auto app = server.ReachApplication(server.runningClassId, server.runningFamily);
    auto records = CollectSelectedSymbols(*app, kLanguageCpp, false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].symbol, "Motor::first");
    EXPECT_EQ(records[1].symbol, "Motor::fourth");

    // When the class's operation count cannot be read, no operation is reached and the result is
    // empty.
    b.model.At(motor).failing = {"Count"};
    EXPECT_TRUE(CollectSelectedSymbols(*app, kLanguageCpp, false).empty());
    // When the selection itself cannot be read, nothing is collected.
    b.model.failing = {"SelectedElement"};
    EXPECT_TRUE(CollectSelectedSymbols(*app, kLanguageCpp, false).empty());
}

using Calls = std::vector<std::string>;

// The Breakpoints window's text names the element by GUID; the full path name and metaclass
// find it when the GUID no longer does, and a text naming neither shows nothing.
TEST(ShowInRhapsodyTest, BreakpointTextFindsTheElementByGuidThenByFullPath) {
    ModelBuilder b;
    int chart = b.Statechart(b.Class("Motor"));
    b.State(chart, "Idle");
    MemoryAutomationServer server(b.model);
    auto app = server.ReachApplication(server.runningClassId, server.runningFamily);

    // The text has the form "(metaclass)full path(GUID)"; a GUID that finds the element leads
    // straight to locateInBrowser with its full path.
    ShowInRhapsody(*app, "(State)Pkg::Motor::statechart_0::Idle(GUID-Pkg::Motor::statechart_0::Idle)",
                   kShowByTextCode);
    EXPECT_EQ(b.model.calls, (Calls{"findElementByGUID GUID-Pkg::Motor::statechart_0::Idle",
                                    "locateInBrowser Pkg::Motor::statechart_0::Idle"}));

    b.model.calls.clear();
    // A GUID that finds nothing falls back to a lookup by metaclass and full name, which here
    // finds the state.
    ShowInRhapsody(*app, "(State)Pkg::Motor::statechart_0::Idle(GUID changed)", kShowByTextCode);
    EXPECT_EQ(b.model.calls, (Calls{"findElementByGUID GUID changed",
                                    "findElementsByFullName State Pkg::Motor::statechart_0::Idle",
                                    "locateInBrowser Pkg::Motor::statechart_0::Idle"}));

    b.model.calls.clear();
    // With the wrong metaclass the full-name lookup finds nothing, so locateInBrowser is never
    // called.
    ShowInRhapsody(*app, "(Class)Pkg::Motor::statechart_0::Idle(GUID changed)", kShowByTextCode);
    EXPECT_EQ(b.model.calls, (Calls{"findElementByGUID GUID changed",
                                    "findElementsByFullName Class Pkg::Motor::statechart_0::Idle"}));
}

// A cleanup's record has no metaclass and its name as full path: its GUID still finds it.
TEST(ShowInRhapsodyTest, EmptyMetaclassAndBareTextsAreLookedUpAsTheyAre) {
    ModelBuilder b;
    b.Operation(b.Class("Motor"), "cleanup", "CleanUp");
    MemoryAutomationServer server(b.model);
    auto app = server.ReachApplication(server.runningClassId, server.runningFamily);

    // Empty parentheses for the metaclass and a bare name do not matter when the GUID matches.
    ShowInRhapsody(*app, "()cleanup(GUID-Pkg::Motor::cleanup)", kShowByTextCode);
    EXPECT_EQ(b.model.calls, (Calls{"findElementByGUID GUID-Pkg::Motor::cleanup",
                                    "locateInBrowser Pkg::Motor::cleanup"}));

    b.model.calls.clear();
    // With code 3 the whole text is tried as a GUID, then as a full name with an empty metaclass,
    // hence the double space in the recorded call.
    ShowInRhapsody(*app, "Pkg::Motor", 3);
    EXPECT_EQ(b.model.calls, (Calls{"findElementByGUID Pkg::Motor",
                                    "findElementsByFullName  Pkg::Motor",
                                    "locateInBrowser Pkg::Motor"}));
}

TEST(ShowInRhapsodyTest, NoProjectMeansNoRequest) {
    MemoryModel model;
    // With no project open, neither code makes any call on the model.
    model.hasProject = false;
    MemoryAutomationServer server(model);
    auto app = server.ReachApplication(server.runningClassId, server.runningFamily);
    ShowInRhapsody(*app, "x", kShowByTextCode);
    ShowInRhapsody(*app, "x", 3);
    EXPECT_TRUE(model.calls.empty());
}

TEST(ElementKindNameTest, NamesOfTheBreakpointFile) {
    EXPECT_EQ(ElementKindName(ElementKind::TransitionDefault), "TransitionDefault");
    EXPECT_EQ(ElementKindName(ElementKind::PrimitiveOperation), "PrimitiveOperation");
    // Values outside the enumerators, here 8 and -1, give an empty name.
    EXPECT_EQ(ElementKindName(static_cast<ElementKind>(8)), "");
    EXPECT_EQ(ElementKindName(static_cast<ElementKind>(-1)), "");
}

}  // namespace
}  // namespace rhvtl
