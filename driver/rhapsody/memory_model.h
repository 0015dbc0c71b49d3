#pragma once

// A Rhapsody model held in memory and served through the object-model interfaces, for tests
// of the symbol rules and the adapters, and as the model store of rhapsody-sim. Elements are
// numbered in the order they are added; kNoElement stands for "none".

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/rhapsody/object_model.h"

namespace rhvtl {

constexpr int kNoElement = -1;

struct MemoryElement {
    std::string metaclass;
    std::string name;
    std::string fullPath;
    std::string guid;
    int owner = kNoElement;

    // Operations, cleanups and initializers.
    std::string visibility = "public";
    int32_t isConstructor = 0;
    int32_t isDestructor = 0;
    int32_t isTriggered = 0;

    // Classes: their operations in Rhapsody's order.
    std::vector<int> operations;

    // Event receptions: the received event.
    int event = kNoElement;

    // Transitions. Without hasTrigger the transition has no trigger.
    int source = kNoElement;
    int target = kNoElement;
    bool hasTrigger = false;
    int triggerItem = kNoElement;
    int32_t triggerIsEventOrOperation = 0;
    int32_t triggerIsTimeout = 0;

    // States: their statechart element; statecharts: the class they belong to.
    int statechart = kNoElement;
    int owningClass = kNoElement;

    // Transitions and states: the base element this one is inherited from, and whether this one
    // overrides it.
    int linked = kNoElement;
    int32_t overridden = 0;

    // Reads that fail on this element, by the name of the object-model operation
    // ("Name", "Owner", "Visibility", "Count", "Item", ...).
    std::set<std::string> failing;
    // Roles the element does not offer although its metaclass would ("Class", "Operation",
    // "Event", "EventReception", "Transition", "State").
    std::set<std::string> refusedViews;
};

class MemoryModel {
public:
    int Add(MemoryElement element);
    MemoryElement& At(int id) { return elements_.at(static_cast<size_t>(id)); }
    const MemoryElement& At(int id) const { return elements_.at(static_cast<size_t>(id)); }
    bool Exists(int id) const { return id >= 0 && static_cast<size_t>(id) < elements_.size(); }
    int Count() const { return static_cast<int>(elements_.size()); }
    // The first element with this full path name, or kNoElement.
    int FindByFullPath(const std::string& fullPath) const;
    // The first element with this GUID text, or kNoElement.
    int FindByGuid(const std::string& guid) const;
    // Whether the element answers a view as role (a metaclass-derived default).
    bool Offers(int id, const std::string& role) const;
    bool Fails(int id, const std::string& operation) const;

    std::string language = "C++";
    std::string version = "8.4";
    bool hasProject = true;
    bool hasConfiguration = true;
    std::string statechartImplementation = "flat";
    int selected = kNoElement;
    // Status Rhapsody gives for helpers (TestConductor's commands), build and rebuild.
    bool testConductorSucceeds = true;
    bool buildSucceeds = true;
    // What TestConductor does while Rhapsody runs one of its commands (for example open its
    // project on the driver's Test Conductor port); called with the command's name.
    std::function<void(const std::string&)> onRunHelper;
    // Application reads that fail ("LanguageText", "VersionText", "SelectedElement", ...).
    std::set<std::string> failing;

    // The show and TestConductor requests received, one line each:
    // "findElementByGUID <guid>", "findElementsByFullName <metaclass> <full path>",
    // "locateInBrowser <full path>", "runHelper <helper name>", "build", "rebuild".
    std::vector<std::string> calls;

private:
    std::vector<MemoryElement> elements_;
};

// Serves one MemoryModel as the running Rhapsody.
class MemoryAutomationServer : public AutomationServer {
public:
    explicit MemoryAutomationServer(MemoryModel& model) : model_(model) {}

    std::optional<AutomationClassId> FindClassId(std::string_view progId) override;
    std::unique_ptr<ModelApplication> ReachApplication(const AutomationClassId& classId,
                                                       InterfaceFamily family) override;
    bool BeginThreadUse() override;
    void EndThreadUse() override;

    // Registers progId with a class id derived from its text.
    AutomationClassId Register(const std::string& progId);

    // The running application: registered under classId and offering family.
    bool running = true;
    AutomationClassId runningClassId{};
    InterfaceFamily runningFamily = InterfaceFamily::Rhapsody831;

    // Calls of BeginThreadUse minus calls of EndThreadUse.
    std::atomic<int> threadUses{0};
    std::atomic<int> reachCount{0};

private:
    MemoryModel& model_;
    std::map<std::string, AutomationClassId, std::less<>> registered_;
};

}  // namespace rhvtl
