/*
 * Checks LoadModelText on a small class-and-statechart model written with forward references,
 * through the served model's symbol lookup, and on the build and testConductor statuses. It also
 * checks that malformed text fails with an error naming its line.
 */
#include "tools/rhapsody-sim/model_file.h"

#include <gtest/gtest.h>

#include "driver/rhapsody/symbol_mapping.h"

namespace rhapsody_sim {
namespace {

using rhvtl::MemoryModel;

// The goTr line names Idle, Run and evGo before their element lines, and its trailing "#" text is
// cut before parsing.
constexpr const char* kMotorModel = R"(
# A class with a statechart, as rhapsody-sim serves it.
language C
version 8.3.1
statechartImplementation reusable
select goTr
element Pkg Package Pkg
element Motor Class Motor owner=Pkg
element start Operation start owner=Motor visibility=private
element size Attribute size owner=Motor
element cleanup CleanUp cleanup owner=Motor guid=GUID-42
element chart Statechart statechart_0 owner=Motor class=Motor
element goTr Transition t owner=Idle source=Idle target=Run trigger=evGo   # forward references
element Idle State Idle owner=chart statechart=chart
element Run State Run owner=chart statechart=chart path=Elsewhere::Run
element evGo Event evGo owner=Pkg
element tm Transition tm owner=Run source=Run target=Idle timeout=1 triggerKind=0
)";

TEST(ModelFileTest, LoadsElementsReferencesAndDefaults) {
    MemoryModel model;
    std::string error;
    ASSERT_TRUE(LoadModelText(kMotorModel, model, error)) << error;
    EXPECT_EQ(model.language, "C");
    EXPECT_EQ(model.version, "8.3.1");
    EXPECT_EQ(model.statechartImplementation, "reusable");

    // Pkg::Motor comes from the owner chain Motor to Pkg, as neither line gives a path.
    const int motor = model.FindByFullPath("Pkg::Motor");
    ASSERT_NE(motor, rhvtl::kNoElement);
    // Operations and cleanups join their class in file order; attributes do not.
    ASSERT_EQ(model.At(motor).operations.size(), 2u);
    // Two entries: start, an Operation, and cleanup, a CleanUp. size is an Attribute and chart a
    // Statechart, so neither joins.
    EXPECT_EQ(model.At(model.At(motor).operations[0]).name, "start");
    // cleanup's guid=GUID-42 replaces the default built from its path.
    EXPECT_EQ(model.At(model.At(motor).operations[1]).guid, "GUID-42");
    EXPECT_EQ(model.At(model.At(motor).operations[0]).visibility, "private");

    // The path follows owner Idle, whose own path follows chart, Motor and Pkg.
    const int transition = model.FindByFullPath("Pkg::Motor::statechart_0::Idle::t");
    EXPECT_EQ(model.selected, transition);
    EXPECT_TRUE(model.At(transition).hasTrigger);
    // 1 because trigger=evGo sets it, and that line gives no triggerKind.
    EXPECT_EQ(model.At(transition).triggerIsEventOrOperation, 1);
    EXPECT_EQ(model.At(model.At(transition).triggerItem).name, "evGo");
    EXPECT_NE(model.FindByFullPath("Elsewhere::Run"), rhvtl::kNoElement);
    // tm is owned by Run, whose given path Elsewhere::Run is taken as is.
    EXPECT_EQ(model.At(model.FindByFullPath("Elsewhere::Run::tm")).triggerIsTimeout, 1);
}

TEST(ModelFileTest, ServedModelGivesTheSymbolsOfItsSelection) {
    MemoryModel model;
    std::string error;
    ASSERT_TRUE(LoadModelText(kMotorModel, model, error)) << error;
    rhvtl::MemoryAutomationServer server(model);
    auto app = server.ReachApplication(server.runningClassId, server.runningFamily);
    // The selection is goTr, chosen by the model's select line.
    auto records = rhvtl::CollectSelectedSymbols(*app, rhvtl::kLanguageC, false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].symbol, "Motor_IdleTakeevGo");
    EXPECT_EQ(records[0].name, "(Idle -> Run) evGo");
}

TEST(ModelFileTest, TestConductorAndBuildStatusesCanBeMadeToFail) {
    MemoryModel model;
    std::string error;
    ASSERT_TRUE(LoadModelText("testConductor fail\nbuild fail\n", model, error)) << error;
    EXPECT_FALSE(model.testConductorSucceeds);
    EXPECT_FALSE(model.buildSucceeds);
    // Loading into the same model again overwrites both statuses.
    ASSERT_TRUE(LoadModelText("testConductor ok\nbuild ok\n", model, error)) << error;
    EXPECT_TRUE(model.testConductorSucceeds);
    EXPECT_TRUE(model.buildSucceeds);
}

TEST(ModelFileTest, MalformedTextIsRefusedWithItsLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"element a Class", "line 1: element needs"},
        {"element a Class A\nelement a Class B", "line 2: element needs"},
        {"element a Class A owner=b", "line 1: owner names no element: b"},
        {"element a Operation f ctor=yes", "line 1: ctor needs a number"},
        {"element a Class A colour=red", "line 1: unknown key colour"},
        {"element a Class A owner", "line 1: expected key=value: owner"},
        {"\nlanguage", "line 2: expected: language <value>"},
        {"speed 9", "line 1: unknown statement speed"},
        {"select nothing", "select names no element: nothing"},
        {"build maybe", "line 1: unknown statement build"},
    };
    for (const auto& [text, message] : cases) {
        MemoryModel model;
        std::string error;
        EXPECT_FALSE(LoadModelText(text, model, error)) << text;
        // Only a substring is compared, so each case need not spell the whole message.
        EXPECT_NE(error.find(message), std::string::npos) << text << " -> " << error;
    }
}

}  // namespace
}  // namespace rhapsody_sim
