#include "driver/rhapsody/automation_members.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "driver/platform/text.h"
#include "driver/report/report.h"

namespace rhvtl {
namespace {

using Role = AutomationRole;
using Kind = MemberKind;
using M = AutomationMember;

// Every member the driver calls, as Rhapsody publishes it: the type library of Rhapsody 7.5
// (library "rhapsody", whose interface identifiers are the classic family's) and the Java API of
// Rhapsody 9.0.1, which has the same members under Java getter names (getName() for the
// property name). Names, kinds and arguments are those two sources'; nothing here is invented.
//
// Where the driver's need has no member of its own name, the choice is ours:
// - Showing a breakpoint's element: the record's text carries the element's GUID and full path
//   name; the project finds it by GUID (findElementByGUID), else by full path name and
//   metaclass (findElementsByFullName, which every model element offers and so the project
//   too), and the element shows itself in the browser (locateInBrowser).
// - TestConductor's build and execute commands are helpers of rhapsody.ini ("Build TestCase",
//   ...); the application runs a helper by the name rhapsody.ini gives it (runHelper).
// - The reusable link: a transition or state whose statechart inherits it names its base
//   element (getInheritsFrom) and says whether it overrides it (isOverridden). Rhapsody
//   publishes no "is inherited" flag; an inherited element that is not overridden reuses its
//   base's generated code, so the link is followed while the element it starts from is not
//   overridden.
const std::vector<AutomationMemberBinding> kMembers{{
    {M::SelectedElement, Role::Application, "application: selected element", "IRPApplication",
     L"getSelectedElement", Kind::Method, ""},
    {M::ActiveProject, Role::Application, "application: active project", "IRPApplication",
     L"activeProject", Kind::Method, ""},
    {M::LanguageText, Role::Application, "application: language text", "IRPApplication",
     L"Language", Kind::PropertyGet, ""},
    {M::VersionText, Role::Application, "application: version text", "IRPApplication",
     L"version", Kind::Method, ""},
    {M::RunHelper, Role::Application, "application: run a named TestConductor command",
     "IRPApplication", L"runHelper", Kind::Method, "BSTR"},
    {M::Build, Role::Application, "application: build", "IRPApplication", L"build", Kind::Method,
     ""},
    {M::Rebuild, Role::Application, "application: rebuild", "IRPApplication", L"rebuild",
     Kind::Method, ""},
    {M::ActiveConfiguration, Role::Project, "project: active configuration", "IRPProject",
     L"activeConfiguration", Kind::PropertyGet, ""},
    {M::FindElementByGUID, Role::Project, "project: find element (by GUID)", "IRPProject",
     L"findElementByGUID", Kind::Method, "BSTR"},
    {M::FindElementByFullName, Role::Project, "project: find element (by full path name)",
     "IRPModelElement", L"findElementsByFullName", Kind::Method, "BSTR,BSTR"},
    {M::StatechartImplementation, Role::Configuration, "configuration: statechart implementation",
     "IRPConfiguration", L"statechartImplementation", Kind::PropertyGet, ""},
    {M::Name, Role::Element, "model element: name", "IRPModelElement", L"name", Kind::PropertyGet,
     ""},
    {M::Owner, Role::Element, "model element: owner", "IRPModelElement", L"owner",
     Kind::PropertyGet, ""},
    {M::Metaclass, Role::Element, "model element: metaclass", "IRPModelElement", L"metaClass",
     Kind::PropertyGet, ""},
    {M::FullPathName, Role::Element, "model element: full path name", "IRPModelElement",
     L"getFullPathName", Kind::Method, ""},
    {M::GUID, Role::Element, "model element: GUID", "IRPModelElement", L"GUID", Kind::PropertyGet,
     ""},
    {M::LocateInBrowser, Role::Element, "model element: locate", "IRPModelElement",
     L"locateInBrowser", Kind::Method, ""},
    {M::Operations, Role::Class, "class: operations", "IRPClassifier", L"operations",
     Kind::PropertyGet, ""},
    {M::Count, Role::Collection, "collection: count", "IRPCollection", L"Count",
     Kind::PropertyGet, ""},
    {M::Item, Role::Collection, "collection: item", "IRPCollection", L"Item", Kind::PropertyGet,
     "I4"},
    {M::Visibility, Role::Operation, "operation: visibility", "IRPOperation", L"visibility",
     Kind::PropertyGet, ""},
    {M::IsConstructor, Role::Operation, "operation: is constructor", "IRPOperation", L"isCtor",
     Kind::PropertyGet, ""},
    {M::IsDestructor, Role::Operation, "operation: is destructor", "IRPOperation", L"isDtor",
     Kind::PropertyGet, ""},
    {M::IsTriggered, Role::Operation, "operation: is triggered", "IRPOperation", L"isTrigger",
     Kind::PropertyGet, ""},
    {M::Event, Role::EventReception, "event reception: event", "IRPEventReception", L"getEvent",
     Kind::Method, ""},
    {M::Source, Role::Transition, "transition: source", "IRPTransition", L"itsSource",
     Kind::PropertyGet, ""},
    {M::Target, Role::Transition, "transition: target", "IRPTransition", L"itsTarget",
     Kind::PropertyGet, ""},
    {M::Trigger, Role::Transition, "transition: trigger", "IRPTransition", L"getItsTrigger",
     Kind::Method, ""},
    {M::TransitionInheritsFrom, Role::Transition, "transition: linked transition",
     "IRPTransition", L"getInheritsFrom", Kind::Method, ""},
    {M::TransitionIsOverridden, Role::Transition, "transition: link flag", "IRPTransition",
     L"isOverridden", Kind::PropertyGet, ""},
    {M::IsEventOrOperation, Role::Trigger, "trigger: kind is event or operation", "IRPTrigger",
     L"isOperation", Kind::Method, ""},
    {M::EventOrOperation, Role::Trigger, "trigger: event or operation", "IRPTrigger",
     L"getItsOperation", Kind::Method, ""},
    {M::IsTimeout, Role::Trigger, "trigger: is timeout", "IRPTrigger", L"isTimeout",
     Kind::Method, ""},
    {M::Statechart, Role::State, "state: statechart", "IRPState", L"itsStatechart",
     Kind::PropertyGet, ""},
    {M::StateInheritsFrom, Role::State, "state: linked state", "IRPState", L"getInheritsFrom",
     Kind::Method, ""},
    {M::StateIsOverridden, Role::State, "state: link flag", "IRPState", L"isOverridden",
     Kind::PropertyGet, ""},
    {M::OwningClass, Role::Statechart, "statechart: owning class", "IRPStatechart", L"itsClass",
     Kind::PropertyGet, ""},
}};

bool MembersFollowTheEnum() {
    if (kMembers.size() != static_cast<size_t>(kAutomationMemberCount)) {
        return false;
    }
    for (size_t i = 0; i < kMembers.size(); ++i) {
        if (static_cast<size_t>(kMembers[i].member) != i) {
            return false;
        }
    }
    return true;
}

struct InterfaceRow {
    AutomationRole role;
    const wchar_t* classic;
    const wchar_t* family831;
};

constexpr std::array<InterfaceRow, 8> kInterfaces{{
    {AutomationRole::Application, L"{57DBF9D7-F318-11D2-B825-00104B3E6572}",
     L"{C1E0F4B2-2B50-11E8-9927-463500000031}"},
    {AutomationRole::Element, L"{57DBF9EF-F318-11D2-B825-00104B3E6572}",
     L"{C1E0F4C9-2B50-11E8-9927-463500000031}"},
    {AutomationRole::Class, L"{DE342027-0011-11D3-8E4D-0060080B70BC}",
     L"{C1E0F4D7-2B50-11E8-9927-463500000031}"},
    {AutomationRole::Operation, L"{6B24926B-12D1-11D3-8E4E-0060080B70BC}",
     L"{C1E0F4E8-2B50-11E8-9927-463500000031}"},
    {AutomationRole::Event, L"{6B24926D-12D1-11D3-8E4E-0060080B70BC}",
     L"{C1E0F4E9-2B50-11E8-9927-463500000031}"},
    {AutomationRole::EventReception, L"{6B24926F-12D1-11D3-8E4E-0060080B70BC}",
     L"{C1E0F4EA-2B50-11E8-9927-463500000031}"},
    {AutomationRole::Transition, L"{12094026-2D4A-11D3-B5A6-00105AA800A9}",
     L"{C1E0F50E-2B50-11E8-9927-463500000031}"},
    {AutomationRole::State, L"{12094022-2D4A-11D3-B5A6-00105AA800A9}",
     L"{C1E0F507-2B50-11E8-9927-463500000031}"},
}};

}  // namespace

const AutomationMemberBinding& MemberBinding(AutomationMember member) {
    // A row out of place would call one member by another's name.
    static const bool ordered = MembersFollowTheEnum();
    if (!ordered) {
        std::abort();
    }
    return kMembers[static_cast<size_t>(member)];
}

const std::vector<AutomationMemberBinding>& AllMemberBindings() {
    return kMembers;
}

const wchar_t* MemberName(InterfaceFamily, AutomationMember member) {
    return MemberBinding(member).name;
}

const wchar_t* InterfaceIdText(InterfaceFamily family, AutomationRole role) {
    for (const InterfaceRow& row : kInterfaces) {
        if (row.role == role) {
            return family == InterfaceFamily::Classic ? row.classic : row.family831;
        }
    }
    return nullptr;
}

void RefusedMemberReport::NoteVersion(const std::string& versionText) {
    std::lock_guard<std::mutex> hold(lock_);
    version_ = versionText;
}

void RefusedMemberReport::Refused(AutomationMember member, bool unknownName, uint32_t status) {
    std::string line;
    {
        std::lock_guard<std::mutex> hold(lock_);
        bool& reported = reported_[static_cast<size_t>(member)];
        if (reported) {
            return;
        }
        reported = true;
        const AutomationMemberBinding& binding = MemberBinding(member);
        const std::string rhapsody = version_.empty() ? "Rhapsody" : "Rhapsody " + version_;
        const std::string name = Narrow(binding.name);
        if (unknownName) {
            line = rhapsody + " does not offer " + name + "; the driver goes on without it (" +
                   binding.purpose + ").";
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
            line = rhapsody + " refused " + name + " (" + code +
                   "); the driver goes on without it (" + binding.purpose + ").";
        }
    }
    // Outside the lock: the log may take a moment to reach the window.
    GetDriverReport().Log(line);
}

RefusedMemberReport& GetRefusedMemberReport() {
    static RefusedMemberReport report;
    return report;
}

}  // namespace rhvtl
