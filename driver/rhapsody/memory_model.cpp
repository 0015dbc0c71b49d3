/*
 * Serves the Rhapsody automation interfaces (application, project, configuration, element,
 * collection, trigger, statechart) from a MemoryModel held by reference, whose elements are
 * addressed by their index in a vector. Every handle keeps only the model reference and an id and
 * reads the record again on each call, so later changes to the model show through existing
 * handles. Each accessor first asks whether its operation name is listed as failing, per element
 * or model-wide, and then yields nullopt or nullptr, so a single call can be made to fail. Some
 * calls append a text line to the model's calls list recording what was asked.
 * MemoryAutomationServer gives out an application only while running with a matching class id and
 * interface family, and derives class ids from prog ids by hashing.
 */
#include "driver/rhapsody/memory_model.h"

#include <utility>

namespace rhvtl {

// Ids are positions in the vector, so the first element gets 0. Reading Count() - 1 after the push
// gives the new element's index. Nothing here removes elements, so ids stay stable.
int MemoryModel::Add(MemoryElement element) {
    elements_.push_back(std::move(element));
    return Count() - 1;
}

// Linear scan that returns the lowest id with an equal path. A later duplicate is never found, and
// a miss gives kNoElement.
int MemoryModel::FindByFullPath(const std::string& fullPath) const {
    for (int id = 0; id < Count(); ++id) {
        if (At(id).fullPath == fullPath) {
            return id;
        }
    }
    return kNoElement;
}

// Same scan as for paths. The first equal GUID wins, and no match gives kNoElement.
int MemoryModel::FindByGuid(const std::string& guid) const {
    for (int id = 0; id < Count(); ++id) {
        if (At(id).guid == guid) {
            return id;
        }
    }
    return kNoElement;
}

// A role accepts more than one metaclass: "Operation" also takes CleanUp and Initializer, and
// "Transition" also takes DefaultTransition. Every other role needs an exact match. refusedViews
// withholds a role even when the metaclass fits. Example: metaclass "CleanUp" asked for
// "Operation" gives true unless "Operation" is refused.
bool MemoryModel::Offers(int id, const std::string& role) const {
    if (!Exists(id) || At(id).refusedViews.contains(role)) {
        return false;
    }
    const std::string& metaclass = At(id).metaclass;
    if (role == "Operation") {
        return metaclass == "Operation" || metaclass == "CleanUp" || metaclass == "Initializer";
    }
    if (role == "Transition") {
        return metaclass == "Transition" || metaclass == "DefaultTransition";
    }
    return metaclass == role;
}

// An id outside the model counts as failing every operation, so kNoElement handles report failure.
bool MemoryModel::Fails(int id, const std::string& operation) const {
    return !Exists(id) || At(id).failing.contains(operation);
}

namespace {

// Transitions and states reach their reusable link through one member of Rhapsody's, so one
// failure name makes the walk fail for both, in memory as in rhapsody-sim; the same holds for
// whether they override it.
constexpr const char* kLinkedFailure = "Linked";
constexpr const char* kOverriddenFailure = "IsOverridden";

// The value is computed by the caller before this check. Only the result is suppressed when the
// operation is listed as failing.
AutomationText TextOf(const MemoryModel& model, int id, const char* operation,
                      const std::string& value) {
    if (model.Fails(id, operation)) {
        return std::nullopt;
    }
    return value;
}

AutomationNumber NumberOf(const MemoryModel& model, int id, const char* operation, int32_t value) {
    if (model.Fails(id, operation)) {
        return std::nullopt;
    }
    return value;
}

// One handle type serves every element role; the views decide which roles a caller gets.
class MemoryElementHandle final : public ModelClass,
                                  public ModelOperation,
                                  public ModelEvent,
                                  public ModelEventReception,
                                  public ModelTransition,
                                  public ModelState {
public:
    MemoryElementHandle(MemoryModel& model, int id, int linkedFrom = kNoElement)
        : model_(model), id_(id), linkedFrom_(linkedFrom) {}

    // A dangling reference such as no owner or no event (kNoElement) yields nullptr instead of a
    // handle to a missing record.
    static std::unique_ptr<MemoryElementHandle> Make(MemoryModel& model, int id,
                                                     int linkedFrom = kNoElement) {
        if (!model.Exists(id)) {
            return nullptr;
        }
        return std::make_unique<MemoryElementHandle>(model, id, linkedFrom);
    }

    AutomationText Name() override { return TextOf(model_, id_, "Name", data().name); }
    std::unique_ptr<ModelElement> Owner() override { return Related("Owner", data().owner); }
    AutomationText Metaclass() override {
        return TextOf(model_, id_, "Metaclass", data().metaclass);
    }
    AutomationText FullPathName() override {
        return TextOf(model_, id_, "FullPathName", data().fullPath);
    }
    AutomationText GUID() override { return TextOf(model_, id_, "GUID", data().guid); }
    // Only a successful Locate records "locateInBrowser <path>" and reports 1; a failing one
    // leaves calls unchanged.
    AutomationNumber Locate() override {
        if (model_.Fails(id_, "Locate")) {
            return std::nullopt;
        }
        model_.calls.push_back("locateInBrowser " + data().fullPath);
        return 1;
    }

    // Since the handle implements every interface, the Offers check in View is the only thing
    // limiting which roles a caller gets. Each view is a fresh handle on the same id.
    std::unique_ptr<ModelClass> AsClass() override { return View("Class"); }
    std::unique_ptr<ModelOperation> AsOperation() override { return View("Operation"); }
    std::unique_ptr<ModelEvent> AsEvent() override { return View("Event"); }
    std::unique_ptr<ModelEventReception> AsEventReception() override {
        return View("EventReception");
    }
    std::unique_ptr<ModelTransition> AsTransition() override { return View("Transition"); }
    std::unique_ptr<ModelState> AsState() override { return View("State"); }

    std::unique_ptr<ModelCollection> Operations() override;

    AutomationText Visibility() override {
        return TextOf(model_, id_, "Visibility", data().visibility);
    }
    AutomationNumber IsConstructor() override {
        return NumberOf(model_, id_, "IsConstructor", data().isConstructor);
    }
    AutomationNumber IsDestructor() override {
        return NumberOf(model_, id_, "IsDestructor", data().isDestructor);
    }
    AutomationNumber IsTriggered() override {
        return NumberOf(model_, id_, "IsTriggered", data().isTriggered);
    }

    // Past the failure check, a missing event id still ends as nullptr through Make.
    std::unique_ptr<ModelEvent> Event() override {
        if (model_.Fails(id_, "Event")) {
            return nullptr;
        }
        return Make(model_, data().event);
    }

    std::unique_ptr<ModelElement> Source() override { return Related("Source", data().source); }
    std::unique_ptr<ModelElement> Target() override { return Related("Target", data().target); }
    std::unique_ptr<ModelTrigger> Trigger() override;
    std::unique_ptr<ModelTransition> LinkedTransition() override { return Linked(); }
    // The link holds while the element it started from does not override its base.
    AutomationNumber LinkFlag() override {
        // A handle that was not reached through a link always reports 0.
        if (linkedFrom_ == kNoElement) {
            return 0;
        }
        // The failure and the override flag are read from the element the link started from, not
        // from this one. Example: overridden = 2 there gives 0, and overridden = 0 gives 1.
        return NumberOf(model_, linkedFrom_, kOverriddenFailure,
                        model_.At(linkedFrom_).overridden != 0 ? 0 : 1);
    }

    std::unique_ptr<ModelStatechart> Statechart() override;
    std::unique_ptr<ModelState> LinkedState() override { return Linked(); }

private:
    const MemoryElement& data() const { return model_.At(id_); }

    // Passing id_ as linkedFrom lets the returned handle's LinkFlag consult this element.
    // LinkedTransition and LinkedState share this path and its single failure name.
    std::unique_ptr<MemoryElementHandle> Linked() {
        if (model_.Fails(id_, kLinkedFailure)) {
            return nullptr;
        }
        return Make(model_, data().linked, id_);
    }

    // The failure is checked on this element under the accessor's name; only then is the related
    // id resolved.
    std::unique_ptr<ModelElement> Related(const char* operation, int id) {
        if (model_.Fails(id_, operation)) {
            return nullptr;
        }
        return Make(model_, id);
    }

    std::unique_ptr<MemoryElementHandle> View(const std::string& role) {
        if (!model_.Offers(id_, role)) {
            return nullptr;
        }
        return Make(model_, id_);
    }

    MemoryModel& model_;
    int id_;
    // The element whose link led here, if one did.
    int linkedFrom_;
};

// Lists the operations of one owner element with 1-based indices.
class MemoryCollection final : public ModelCollection {
public:
    MemoryCollection(MemoryModel& model, int owner) : model_(model), owner_(owner) {}

    AutomationNumber Count() override {
        return NumberOf(model_, owner_, "Count", static_cast<int32_t>(items().size()));
    }
    // Index 1 maps to the first stored id. With three operations, indices 1 to 3 resolve, while 0
    // and 4 give nullptr.
    std::unique_ptr<ModelElement> Item(int32_t index) override {
        if (model_.Fails(owner_, "Item") || index < 1 ||
            static_cast<size_t>(index) > items().size()) {
            return nullptr;
        }
        return MemoryElementHandle::Make(model_, items()[static_cast<size_t>(index) - 1]);
    }

private:
    // The list is re-read from the owner's record on each call, so Count follows the current
    // operations.
    const std::vector<int>& items() const { return model_.At(owner_).operations; }

    MemoryModel& model_;
    int owner_;
};

// An empty operations list still yields a collection, and its Count is then 0.
std::unique_ptr<ModelCollection> MemoryElementHandle::Operations() {
    if (model_.Fails(id_, "Operations")) {
        return nullptr;
    }
    return std::make_unique<MemoryCollection>(model_, id_);
}

// Reads the trigger fields stored on the transition's own record.
class MemoryTrigger final : public ModelTrigger {
public:
    MemoryTrigger(MemoryModel& model, int transition) : model_(model), transition_(transition) {}

    AutomationNumber IsEventOrOperation() override {
        return NumberOf(model_, transition_, "IsEventOrOperation",
                        model_.At(transition_).triggerIsEventOrOperation);
    }
    std::unique_ptr<ModelElement> EventOrOperation() override {
        if (model_.Fails(transition_, "EventOrOperation")) {
            return nullptr;
        }
        // A trigger item id that is not in the model gives nullptr.
        return MemoryElementHandle::Make(model_, model_.At(transition_).triggerItem);
    }
    AutomationNumber IsTimeout() override {
        return NumberOf(model_, transition_, "IsTimeout", model_.At(transition_).triggerIsTimeout);
    }

private:
    MemoryModel& model_;
    int transition_;
};

// A transition without hasTrigger gives nullptr even when the call is not set to fail.
std::unique_ptr<ModelTrigger> MemoryElementHandle::Trigger() {
    if (model_.Fails(id_, "Trigger") || !data().hasTrigger) {
        return nullptr;
    }
    return std::make_unique<MemoryTrigger>(model_, id_);
}

// Keyed by the statechart element's id; OwningClass comes from that record.
class MemoryStatechart final : public ModelStatechart {
public:
    MemoryStatechart(MemoryModel& model, int id) : model_(model), id_(id) {}

    std::unique_ptr<ModelElement> OwningClass() override {
        if (model_.Fails(id_, "OwningClass")) {
            return nullptr;
        }
        return MemoryElementHandle::Make(model_, model_.At(id_).owningClass);
    }

private:
    MemoryModel& model_;
    int id_;
};

// The existence check matters because MemoryStatechart later reads its record through At without
// checking again.
std::unique_ptr<ModelStatechart> MemoryElementHandle::Statechart() {
    if (model_.Fails(id_, "Statechart") || !model_.Exists(data().statechart)) {
        return nullptr;
    }
    return std::make_unique<MemoryStatechart>(model_, data().statechart);
}

class MemoryConfiguration final : public ModelConfiguration {
public:
    explicit MemoryConfiguration(MemoryModel& model) : model_(model) {}

    // Configuration, project and application failures use the model-wide failing set, not a
    // per-element one.
    AutomationText StatechartImplementation() override {
        if (model_.failing.contains("StatechartImplementation")) {
            return std::nullopt;
        }
        return model_.statechartImplementation;
    }

private:
    MemoryModel& model_;
};

class MemoryProject final : public ModelProject {
public:
    explicit MemoryProject(MemoryModel& model) : model_(model) {}

    // A missing configuration and a failing call both give nullptr.
    std::unique_ptr<ModelConfiguration> ActiveConfiguration() override {
        if (!model_.hasConfiguration || model_.failing.contains("ActiveConfiguration")) {
            return nullptr;
        }
        return std::make_unique<MemoryConfiguration>(model_);
    }
    // The call is recorded before the search, so a miss is logged too. An unknown GUID resolves to
    // kNoElement and then to nullptr.
    std::unique_ptr<ModelElement> FindElementByGUID(const std::string& guid) override {
        model_.calls.push_back("findElementByGUID " + guid);
        return MemoryElementHandle::Make(model_, model_.FindByGuid(guid));
    }
    // Only the first element with the path is considered. If its metaclass differs, the result is
    // nullptr even when a later element with the same path would match. An empty metaclass accepts
    // any.
    std::unique_ptr<ModelElement> FindElementByFullName(const std::string& fullPath,
                                                        const std::string& metaclass) override {
        model_.calls.push_back("findElementsByFullName " + metaclass + " " + fullPath);
        const int id = model_.FindByFullPath(fullPath);
        if (id == kNoElement || (!metaclass.empty() && model_.At(id).metaclass != metaclass)) {
            return nullptr;
        }
        return MemoryElementHandle::Make(model_, id);
    }

private:
    MemoryModel& model_;
};

class MemoryApplication final : public ModelApplication {
public:
    explicit MemoryApplication(MemoryModel& model) : model_(model) {}

    // A selection of kNoElement gives nullptr.
    std::unique_ptr<ModelElement> SelectedElement() override {
        if (model_.failing.contains("SelectedElement")) {
            return nullptr;
        }
        return MemoryElementHandle::Make(model_, model_.selected);
    }
    std::unique_ptr<ModelProject> ActiveProject() override {
        if (!model_.hasProject || model_.failing.contains("ActiveProject")) {
            return nullptr;
        }
        return std::make_unique<MemoryProject>(model_);
    }
    AutomationText LanguageText() override { return Text("LanguageText", model_.language); }
    AutomationText VersionText() override { return Text("VersionText", model_.version); }
    // The call is recorded, then the optional hook runs, and the result depends only on
    // testConductorSucceeds, whatever the helper name.
    bool RunHelper(const std::string& helperName) override {
        model_.calls.push_back("runHelper " + helperName);
        if (model_.onRunHelper)
            model_.onRunHelper(helperName);
        return model_.testConductorSucceeds;
    }
    // Build and Rebuild share one success flag and differ only in the recorded text.
    bool Build() override {
        model_.calls.push_back("build");
        return model_.buildSucceeds;
    }
    bool Rebuild() override {
        model_.calls.push_back("rebuild");
        return model_.buildSucceeds;
    }

private:
    AutomationText Text(const char* operation, const std::string& value) {
        if (model_.failing.contains(operation)) {
            return std::nullopt;
        }
        return value;
    }

    MemoryModel& model_;
};

// Folds each character into byte i modulo the id size: that byte times 31 plus the character,
// truncated to 8 bits. Example: "AB" with at least two bytes sets bytes 0 and 1 to 65 and 66 and
// leaves the rest 0. Equal texts always give equal ids, but different texts can collide.
AutomationClassId ClassIdOfText(const std::string& text) {
    AutomationClassId id{};
    for (size_t i = 0; i < text.size(); ++i) {
        id[i % id.size()] = static_cast<uint8_t>(id[i % id.size()] * 31 + text[i]);
    }
    return id;
}

}  // namespace

// Only prog ids passed to Register are found; any other gives nullopt.
std::optional<AutomationClassId> MemoryAutomationServer::FindClassId(std::string_view progId) {
    auto found = registered_.find(progId);
    if (found == registered_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::unique_ptr<ModelApplication> MemoryAutomationServer::ReachApplication(
    const AutomationClassId& classId, InterfaceFamily family) {
    // Relaxed: counting must not order the callers' threads for a race detector.
    reachCount.fetch_add(1, std::memory_order_relaxed);
    // Every attempt is counted, including refused ones. A stopped server, another class id or
    // another interface family each give nullptr.
    if (!running || classId != runningClassId || family != runningFamily) {
        return nullptr;
    }
    return std::make_unique<MemoryApplication>(model_);
}

// Always reports success and only counts. Each EndThreadUse lowers the count again, so after
// balanced calls threadUses is back where it started.
bool MemoryAutomationServer::BeginThreadUse() {
    threadUses.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void MemoryAutomationServer::EndThreadUse() {
    threadUses.fetch_sub(1, std::memory_order_relaxed);
}

// Registering the same prog id again stores the same id, since the hash depends only on the text.
// The id is returned to the caller.
AutomationClassId MemoryAutomationServer::Register(const std::string& progId) {
    AutomationClassId id = ClassIdOfText(progId);
    registered_[progId] = id;
    return id;
}

}  // namespace rhvtl
