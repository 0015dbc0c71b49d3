#pragma once

// The members of Rhapsody's published automation interface that the driver calls through
// IDispatch, one row per role the driver has for Rhapsody, and the interface identifiers it asks
// for, per interface family. They are kept in one table so that a binding can be corrected
// against a real Rhapsody without touching any logic.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "driver/rhapsody/object_model.h"

namespace rhvtl {

// The kinds of automation object the driver talks to.
enum class AutomationRole {
    Application,
    Project,
    Configuration,
    Element,
    Class,
    Operation,
    Event,
    EventReception,
    Transition,
    Trigger,
    State,
    Statechart,
    Collection,
};
constexpr int kAutomationRoleCount = 13;

// One entry per object-model operation that reaches Rhapsody.
enum class AutomationMember {
    SelectedElement,
    ActiveProject,
    LanguageText,
    VersionText,
    RunHelper,
    Build,
    Rebuild,
    ActiveConfiguration,
    FindElementByGUID,
    FindElementByFullName,
    StatechartImplementation,
    Name,
    Owner,
    Metaclass,
    FullPathName,
    GUID,
    LocateInBrowser,
    Operations,
    Count,
    Item,
    Visibility,
    IsConstructor,
    IsDestructor,
    IsTriggered,
    Event,
    Source,
    Target,
    Trigger,
    TransitionInheritsFrom,
    TransitionIsOverridden,
    IsEventOrOperation,
    EventOrOperation,
    IsTimeout,
    Statechart,
    StateInheritsFrom,
    StateIsOverridden,
    OwningClass,
};
constexpr int kAutomationMemberCount = 37;

// How a member is called: a property read (DISPATCH_PROPERTYGET) or a method (DISPATCH_METHOD).
// A real IDispatch refuses a property called as a method and the other way round.
enum class MemberKind {
    PropertyGet,
    Method,
};

struct AutomationMemberBinding {
    AutomationMember member;
    // The object the member is called on.
    AutomationRole role;
    // What the driver asks of the object, in its own words ("transition: trigger").
    const char* purpose;
    // The published interface that declares the member; objects of the role answer it too.
    const char* declaredBy;
    const wchar_t* name;
    MemberKind kind;
    // The [in] arguments in order, as the type library spells their types ("BSTR", "I4"),
    // separated by commas; empty for none.
    const char* arguments;
};

const AutomationMemberBinding& MemberBinding(AutomationMember member);
const std::vector<AutomationMemberBinding>& AllMemberBindings();

// The member's name in family, as GetIDsOfNames expects it. Both families keep the classic
// names: the 8.3.1 type library is believed to have changed the interface identifiers only.
const wchar_t* MemberName(InterfaceFamily family, AutomationMember member);

// The interface identifier ("{...}") QueryInterface asks for when an object is viewed in role;
// null for the roles that are used through IDispatch as they come (project, configuration,
// trigger, statechart, collection).
const wchar_t* InterfaceIdText(InterfaceFamily family, AutomationRole role);

// Tells the user, once per member and run, that the running Rhapsody refused a member: a release
// that differs from the published interface can then be reported in one sentence. Safe to call
// from every thread that talks to Rhapsody.
class RefusedMemberReport {
public:
    // The version text Rhapsody reported, for the lines that follow.
    void NoteVersion(const std::string& versionText);
    // unknownName: GetIDsOfNames did not know the name; otherwise the call failed with status.
    void Refused(AutomationMember member, bool unknownName, uint32_t status);

private:
    std::mutex lock_;
    std::string version_;
    bool reported_[kAutomationMemberCount] = {};
};

RefusedMemberReport& GetRefusedMemberReport();

// Calls the COM binding has sent to Rhapsody since the program started; 0 where there is no
// COM. Each is a round trip to Rhapsody's process.
struct AutomationCallCounts {
    // GetIDsOfNames: once per member and interface, then the DISPID is reused.
    uint64_t nameLookups = 0;
    // Running-object lookups, QueryInterface for a role's interface, and Invoke.
    uint64_t calls = 0;
};
AutomationCallCounts CountAutomationCalls();

}  // namespace rhvtl
