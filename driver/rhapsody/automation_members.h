#pragma once

// The names by which the driver calls Rhapsody's automation members through IDispatch, and the
// interface identifiers it asks for, per interface family. They are kept in one table so that
// a binding can be corrected against a real Rhapsody without touching any logic.

#include <cstdint>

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
    LocateByText,
    ResultText,
    RunTestConductorCommand,
    Build,
    Rebuild,
    ActiveConfiguration,
    FindElement,
    StatechartImplementation,
    Name,
    Owner,
    Metaclass,
    FullPathName,
    GUID,
    Locate,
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
    LinkedTransition,
    LinkFlag,
    LinkedState,
    IsEventOrOperation,
    EventOrOperation,
    IsTimeout,
    Statechart,
    OwningClass,
};
constexpr int kAutomationMemberCount = 37;

// The member's name in family, as GetIDsOfNames expects it.
const wchar_t* MemberName(InterfaceFamily family, AutomationMember member);

// The interface identifier ("{...}") QueryInterface asks for when an object is viewed in role;
// null for the roles that are used through IDispatch as they come (project, configuration,
// trigger, statechart, collection).
const wchar_t* InterfaceIdText(InterfaceFamily family, AutomationRole role);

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
