#include "driver/rhapsody/automation_members.h"

#include <array>

namespace rhvtl {
namespace {

struct MemberRow {
    AutomationMember member;
    const wchar_t* classic;
    const wchar_t* family831;
};

// Rhapsody's automation names as the driver calls them. Both families are believed to keep the
// classic names; the 8.3.1 type library changed the interface identifiers, not the names.
constexpr std::array<MemberRow, kAutomationMemberCount> kMembers{{
    // application
    {AutomationMember::SelectedElement, L"getSelectedElement", L"getSelectedElement"},
    {AutomationMember::ActiveProject, L"activeProject", L"activeProject"},
    {AutomationMember::LanguageText, L"language", L"language"},
    {AutomationMember::VersionText, L"version", L"version"},
    {AutomationMember::LocateByText, L"locateByText", L"locateByText"},
    {AutomationMember::ResultText, L"resultText", L"resultText"},
    {AutomationMember::RunTestConductorCommand, L"executeTestConductorCommand",
     L"executeTestConductorCommand"},
    {AutomationMember::Build, L"build", L"build"},
    {AutomationMember::Rebuild, L"rebuild", L"rebuild"},
    // project and configuration
    {AutomationMember::ActiveConfiguration, L"getActiveConfiguration", L"getActiveConfiguration"},
    {AutomationMember::FindElement, L"findElement", L"findElement"},
    {AutomationMember::StatechartImplementation, L"statechartImplementation",
     L"statechartImplementation"},
    // every model element
    {AutomationMember::Name, L"name", L"name"},
    {AutomationMember::Owner, L"owner", L"owner"},
    {AutomationMember::Metaclass, L"metaClass", L"metaClass"},
    {AutomationMember::FullPathName, L"getFullPathName", L"getFullPathName"},
    {AutomationMember::GUID, L"GUID", L"GUID"},
    {AutomationMember::Locate, L"locateInBrowser", L"locateInBrowser"},
    // classes and collections
    {AutomationMember::Operations, L"operations", L"operations"},
    {AutomationMember::Count, L"Count", L"Count"},
    {AutomationMember::Item, L"Item", L"Item"},
    // operations and event receptions
    {AutomationMember::Visibility, L"visibility", L"visibility"},
    {AutomationMember::IsConstructor, L"isCtor", L"isCtor"},
    {AutomationMember::IsDestructor, L"isDtor", L"isDtor"},
    {AutomationMember::IsTriggered, L"isTrigger", L"isTrigger"},
    {AutomationMember::Event, L"event", L"event"},
    // transitions, triggers, states and statecharts
    {AutomationMember::Source, L"itsSource", L"itsSource"},
    {AutomationMember::Target, L"itsTarget", L"itsTarget"},
    {AutomationMember::Trigger, L"itsTrigger", L"itsTrigger"},
    {AutomationMember::LinkedTransition, L"inheritsFrom", L"inheritsFrom"},
    {AutomationMember::LinkFlag, L"isInherited", L"isInherited"},
    {AutomationMember::LinkedState, L"inheritsFrom", L"inheritsFrom"},
    {AutomationMember::IsEventOrOperation, L"isOperation", L"isOperation"},
    {AutomationMember::EventOrOperation, L"itsOperation", L"itsOperation"},
    {AutomationMember::IsTimeout, L"isTimeout", L"isTimeout"},
    {AutomationMember::Statechart, L"itsStatechart", L"itsStatechart"},
    {AutomationMember::OwningClass, L"itsClass", L"itsClass"},
}};

constexpr bool MembersFollowTheEnum() {
    for (size_t i = 0; i < kMembers.size(); ++i) {
        if (static_cast<size_t>(kMembers[i].member) != i) {
            return false;
        }
    }
    return true;
}
static_assert(MembersFollowTheEnum(), "MemberName indexes the table by AutomationMember");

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

const wchar_t* MemberName(InterfaceFamily family, AutomationMember member) {
    const MemberRow& row = kMembers[static_cast<size_t>(member)];
    return family == InterfaceFamily::Classic ? row.classic : row.family831;
}

const wchar_t* InterfaceIdText(InterfaceFamily family, AutomationRole role) {
    for (const InterfaceRow& row : kInterfaces) {
        if (row.role == role) {
            return family == InterfaceFamily::Classic ? row.classic : row.family831;
        }
    }
    return nullptr;
}

}  // namespace rhvtl
