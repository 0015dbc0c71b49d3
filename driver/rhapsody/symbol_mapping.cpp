#include "driver/rhapsody/symbol_mapping.h"

#include <utility>

namespace rhvtl {
namespace {

// A reusable statechart links an element to the one whose code it reuses. Rhapsody keeps these
// chains as short as class hierarchies; a longer walk means the links loop, and the element
// then has no symbol rather than hanging the helper executor.
constexpr int kMaxLinkSteps = 64;

bool IsTrue(const AutomationNumber& flag) {
    return flag && *flag != 0;
}
bool IsOne(const AutomationNumber& value) {
    return value && *value == 1;
}

void Append(ElementRecords& records, ElementRecord record) {
    if (!record.symbol.empty()) {
        records.push_back(std::move(record));
    }
}

// Texts that every record carries from the element the user selected.
struct ElementIdentity {
    std::string fullPath;
    std::string metaclass;
    std::string guid;

    // A record carrying these texts; the caller adds its symbol, name and owner.
    ElementRecord NewRecord(ElementKind kind) const {
        ElementRecord record;
        record.kind = kind;
        record.fullPath = fullPath;
        record.GUID = guid;
        record.metaclass = metaclass;
        return record;
    }
};

std::optional<ElementIdentity> ReadIdentity(ModelElement& element) {
    auto fullPath = element.FullPathName();
    if (!fullPath) {
        return std::nullopt;
    }
    auto metaclass = element.Metaclass();
    if (!metaclass) {
        return std::nullopt;
    }
    auto guid = element.GUID();
    if (!guid) {
        return std::nullopt;
    }
    return ElementIdentity{std::move(*fullPath), std::move(*metaclass), std::move(*guid)};
}

AutomationText OwnerName(ModelElement& element) {
    auto owner = element.Owner();
    if (!owner) {
        return std::nullopt;
    }
    return owner->Name();
}

// The name of the class whose statechart holds state: state, its statechart, the class.
AutomationText StatechartClassName(ModelState& state) {
    auto statechart = state.Statechart();
    if (!statechart) {
        return std::nullopt;
    }
    auto owningClass = statechart->OwningClass();
    if (!owningClass) {
        return std::nullopt;
    }
    return owningClass->Name();
}

// Follows the links from start while the next element's link flag is set. Returns the element
// reached, or null when the walk stays at start; looped is set when the links never end.
template <typename Role, typename NextOf>
std::unique_ptr<Role> FollowLinks(Role& start, NextOf nextOf, bool& looped) {
    looped = false;
    std::unique_ptr<Role> reached;
    for (int step = 0; step < kMaxLinkSteps; ++step) {
        auto next = nextOf(reached ? *reached : start);
        if (!next || !IsTrue(next->LinkFlag())) {
            return reached;
        }
        reached = std::move(next);
    }
    looped = true;
    return nullptr;
}

std::unique_ptr<ModelState> NextState(ModelState& state) {
    return state.LinkedState();
}
std::unique_ptr<ModelTransition> NextTransition(ModelTransition& transition) {
    return transition.LinkedTransition();
}

// The class that a state's symbols are named after: the one whose statechart holds it or, in a
// reusable statechart, the state its links lead to. Nothing when the links never end.
AutomationText StateClassName(ModelState& state, bool reusable) {
    std::unique_ptr<ModelState> linked;
    if (reusable) {
        bool looped = false;
        linked = FollowLinks(state, NextState, looped);
        if (looped) {
            return std::nullopt;
        }
    }
    return StatechartClassName(linked ? *linked : state);
}

std::string PrivatePath(const std::string& owner, const std::string& tail) {
    return "\\" + owner + "\\" + tail;
}

// Cleanups and initializers share their shape; only the suffix and the kind differ.
void AddLifecycleSymbol(ModelOperation* operation, ElementRecords& records, const char* privateTail,
                        const char* publicTail, ElementKind kind) {
    if (!operation) {
        return;
    }
    auto visibility = operation->Visibility();
    if (!visibility) {
        return;
    }
    const bool isPrivate = *visibility == "private";
    auto name = operation->Name();
    auto guid = operation->GUID();
    if (!name || !guid) {
        return;
    }
    auto owner = OwnerName(*operation);
    if (!owner) {
        return;
    }
    ElementRecord record;
    record.kind = kind;
    record.symbol = isPrivate ? PrivatePath(*owner, privateTail) : *owner + publicTail;
    record.name = *name;
    record.ownerName = std::move(*owner);
    record.fullPath = std::move(*name);
    record.GUID = std::move(*guid);
    Append(records, std::move(record));
}

}  // namespace

ElementRecords CollectSelectedSymbols(ModelApplication& application, int32_t language,
                                      bool firstOnly) {
    ElementRecords records;
    auto element = application.SelectedElement();
    if (!element) {
        return records;
    }
    auto metaclass = element->Metaclass();
    if (!metaclass) {
        return records;
    }

    bool reusable = false;
    if (auto project = application.ActiveProject()) {
        if (auto configuration = project->ActiveConfiguration()) {
            if (auto implementation = configuration->StatechartImplementation()) {
                reusable = *implementation == "reusable";
            }
        }
    }

    const std::string& kind = *metaclass;
    if (kind == "Class") {
        CollectClassSymbols(element->AsClass().get(), language, records, firstOnly);
    } else if (kind == "Operation") {
        AddOperationSymbol(element->AsOperation().get(), language, records);
    } else if (kind == "CleanUp") {
        // Only C code has a cleanup function of its own to break in.
        if (language == kLanguageC) {
            AddCleanupSymbol(element->AsOperation().get(), records);
        }
    } else if (kind == "Initializer") {
        if (language == kLanguageC) {
            AddInitializerSymbol(element->AsOperation().get(), records);
        }
    } else if (kind == "Event") {
        AddEventSymbol(element->AsEvent().get(), language, records);
    } else if (kind == "EventReception") {
        if (auto reception = element->AsEventReception()) {
            AddEventSymbol(reception->Event().get(), language, records);
        }
    } else if (kind == "Transition") {
        AddTransitionSymbol(element->AsTransition().get(), language, records, reusable);
    } else if (kind == "DefaultTransition") {
        AddDefaultTransitionSymbol(element->AsTransition().get(), language, records, reusable);
    } else if (kind == "State") {
        AddStateSymbol(element->AsState().get(), language, records, reusable);
    }
    return records;
}

void CollectClassSymbols(ModelClass* modelClass, int32_t language, ElementRecords& records,
                         bool firstOnly) {
    if (!modelClass) {
        return;
    }
    auto operations = modelClass->Operations();
    if (!operations) {
        return;
    }
    auto count = operations->Count();
    if (!count) {
        return;
    }
    for (int32_t index = 1; index <= *count; ++index) {
        auto item = operations->Item(index);
        if (!item) {
            continue;
        }
        auto metaclass = item->Metaclass();
        if (!metaclass) {
            continue;
        }
        if (*metaclass == "Operation") {
            auto operation = item->AsOperation();
            AddOperationSymbol(operation.get(), language, records);
            // Showing a class stops at its constructor: that is where its life in the code
            // starts.
            if (firstOnly && operation && IsTrue(operation->IsConstructor())) {
                break;
            }
        } else if (*metaclass == "CleanUp") {
            AddCleanupSymbol(item->AsOperation().get(), records);
        } else if (*metaclass == "Initializer") {
            AddInitializerSymbol(item->AsOperation().get(), records);
            if (firstOnly) {
                break;
            }
        }
    }
}

void AddOperationSymbol(ModelOperation* operation, int32_t language, ElementRecords& records) {
    if (!operation) {
        return;
    }
    auto visibility = operation->Visibility();
    if (!visibility) {
        return;
    }
    const bool isPrivate = *visibility == "private";
    auto name = operation->Name();
    if (!name) {
        return;
    }
    auto identity = ReadIdentity(*operation);
    if (!identity) {
        return;
    }
    auto owner = OwnerName(*operation);
    if (!owner) {
        return;
    }

    ElementRecord record = identity->NewRecord(ElementKind::PrimitiveOperation);
    if (language == kLanguageCpp) {
        record.symbol = *owner + "::" + *name;
    } else if (isPrivate) {
        record.symbol = PrivatePath(*owner, *name);
    } else {
        record.symbol = *owner + "_" + *name;
    }
    if (IsTrue(operation->IsTriggered())) {
        record.kind = ElementKind::TriggeredOperation;
    } else if (IsTrue(operation->IsConstructor())) {
        record.kind = ElementKind::Constructor;
    } else if (IsTrue(operation->IsDestructor())) {
        record.kind = ElementKind::Destructor;
    }
    record.name = std::move(*name);
    Append(records, std::move(record));
}

void AddCleanupSymbol(ModelOperation* operation, ElementRecords& records) {
    AddLifecycleSymbol(operation, records, "Cleanup", "_Cleanup", ElementKind::Destructor);
}

void AddInitializerSymbol(ModelOperation* operation, ElementRecords& records) {
    AddLifecycleSymbol(operation, records, "Init", "_Init", ElementKind::Constructor);
}

void AddEventSymbol(ModelEvent* event, int32_t language, ElementRecords& records) {
    if (!event) {
        return;
    }
    auto name = event->Name();
    if (!name) {
        return;
    }
    auto identity = ReadIdentity(*event);
    if (!identity) {
        return;
    }
    ElementRecord record = identity->NewRecord(ElementKind::Event);
    // C++ breaks in the event's constructor, C in its init function.
    record.symbol = language == kLanguageCpp ? *name + "::" + *name : *name + "_Init";
    record.name = std::move(*name);
    Append(records, std::move(record));
}

void AddTransitionSymbol(ModelTransition* selected, int32_t language, ElementRecords& records,
                         bool reusable) {
    if (!selected) {
        return;
    }
    // The records name the transition the user selected, whatever the links lead to.
    auto identity = ReadIdentity(*selected);
    if (!identity) {
        return;
    }
    std::unique_ptr<ModelTransition> linked;
    if (reusable) {
        bool looped = false;
        linked = FollowLinks(*selected, NextTransition, looped);
        if (looped) {
            return;
        }
    }
    ModelTransition& transition = linked ? *linked : *selected;

    auto sourceElement = transition.Source();
    auto targetElement = transition.Target();
    if (!sourceElement || !targetElement) {
        return;
    }
    auto source = sourceElement->AsState();
    auto target = targetElement->AsState();
    if (!source || !target) {
        return;
    }
    auto sourceName = source->Name();
    auto targetName = target->Name();
    if (!sourceName || !targetName) {
        return;
    }
    auto className = StatechartClassName(*source);
    if (!className) {
        return;
    }
    const std::string& C = *className;
    const std::string& A = *sourceName;
    const std::string arrow = "(" + A + " -> " + *targetName + ")";
    const std::string take =
        language == kLanguageCpp ? C + "::" + A + "Take" : C + "_" + A + "Take";

    auto makeRecord = [&](std::string name, std::string symbol) {
        ElementRecord record = identity->NewRecord(ElementKind::Transition);
        record.symbol = std::move(symbol);
        record.name = std::move(name);
        record.ownerName = C;
        Append(records, std::move(record));
    };

    auto trigger = transition.Trigger();
    if (!trigger) {
        makeRecord(arrow, take + "Null");
        return;
    }
    if (IsOne(trigger->IsEventOrOperation())) {
        auto item = trigger->EventOrOperation();
        auto itemMetaclass = item ? item->Metaclass() : std::nullopt;
        if (itemMetaclass && *itemMetaclass == "Operation") {
            auto P = item->Name();
            auto Q = P ? OwnerName(*item) : std::nullopt;
            if (P && Q) {
                // A triggered operation of a base class keeps its class in the name.
                makeRecord(*Q == C ? arrow + " " + *P : arrow + " " + *Q + "::" + *P,
                           C + "::" + A + "Take" + *P + "_" + *Q + "_Event");
            }
        } else if (itemMetaclass && *itemMetaclass == "Event") {
            if (auto E = item->Name()) {
                makeRecord(arrow + " " + *E, take + *E);
            }
        }
    }
    if (IsOne(trigger->IsTimeout())) {
        makeRecord(arrow + " timeout", take + "Timeout");
    }
}

void AddDefaultTransitionSymbol(ModelTransition* transition, int32_t language,
                                ElementRecords& records, bool reusable) {
    if (!transition) {
        return;
    }
    auto identity = ReadIdentity(*transition);
    if (!identity) {
        return;
    }
    auto targetElement = transition->Target();
    auto target = targetElement ? targetElement->AsState() : nullptr;
    if (!target) {
        return;
    }
    auto targetName = target->Name();
    if (!targetName) {
        return;
    }
    auto className = StateClassName(*target, reusable);
    if (!className) {
        return;
    }
    const std::string& C = *className;
    const std::string& T = *targetName;

    ElementRecord record = identity->NewRecord(ElementKind::TransitionDefault);
    if (language == kLanguageCpp) {
        record.symbol = reusable ? C + "_" + T + "::entDef" : C + "::" + T + "::entDef";
    } else {
        record.symbol = PrivatePath(C, T + "_entDef");
    }
    record.name = "default of " + T;
    record.ownerName = C;
    Append(records, std::move(record));
}

void AddStateSymbol(ModelState* selected, int32_t language, ElementRecords& records,
                    bool reusable) {
    if (!selected) {
        return;
    }
    auto stateName = selected->Name();
    if (!stateName) {
        return;
    }
    auto identity = ReadIdentity(*selected);
    if (!identity) {
        return;
    }
    auto className = StateClassName(*selected, reusable);
    if (!className) {
        return;
    }
    const std::string& C = *className;
    const std::string& S = *stateName;

    ElementRecord record = identity->NewRecord(ElementKind::State);
    if (language == kLanguageCpp) {
        record.symbol = reusable ? C + "_" + S + "::enterState" : C + "::" + S + "::enter";
    } else {
        record.symbol = C + "_" + S + "_enter";
    }
    record.name = std::move(*stateName);
    record.ownerName = C;
    Append(records, std::move(record));
}

namespace {

// What a show request names: the Breakpoints window's "(" metaclass ")" full path "(" GUID ")",
// or a bare text that may be either a GUID or a full path name.
struct ShownElement {
    std::string metaclass;
    std::string fullPath;
    std::string guid;
};

ShownElement ParseShownElement(const std::string& text) {
    const size_t metaclassEnd = text.find(')');
    const size_t guidStart = text.rfind('(');
    if (text.size() >= 4 && text.front() == '(' && text.back() == ')' &&
        metaclassEnd != std::string::npos && guidStart != std::string::npos &&
        guidStart > metaclassEnd) {
        return {text.substr(1, metaclassEnd - 1),
                text.substr(metaclassEnd + 1, guidStart - metaclassEnd - 1),
                text.substr(guidStart + 1, text.size() - guidStart - 2)};
    }
    return {"", text, text};
}

}  // namespace

void ShowInRhapsody(ModelApplication& application, const std::string& text, int32_t) {
    auto project = application.ActiveProject();
    if (!project) {
        return;
    }
    // Rhapsody publishes no lookup by a kind code, so a code other than the Breakpoints
    // window's cannot be passed on; its text is looked up as the window's texts are. The GUID
    // names one element for good; the full path name with the metaclass finds it again in a
    // model whose GUIDs changed, as after an import.
    const ShownElement shown = ParseShownElement(text);
    std::unique_ptr<ModelElement> element;
    if (!shown.guid.empty()) {
        element = project->FindElementByGUID(shown.guid);
    }
    if (!element && !shown.fullPath.empty()) {
        element = project->FindElementByFullName(shown.fullPath, shown.metaclass);
    }
    if (element) {
        element->Locate();
    }
}

}  // namespace rhvtl
