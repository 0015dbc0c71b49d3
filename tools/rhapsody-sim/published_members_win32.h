/*
 * Lists the automation members the simulator answers. Each row pairs an interface and member name
 * with a dispatch id and a kind of access. It also names the SimCall for what the simulator does
 * and gives the argument count and types. PublishedMembers builds the table once and hands every
 * caller the same instance. FailKey maps each SimCall to the name a model file writes under fail=
 * to make that read fail on an element.
 */
#pragma once
// The members of Rhapsody's published automation interface that rhapsody-sim answers, as
// Rhapsody 7.5's type library declares them (rhapsody-automation.md): interface, name, dispatch
// id, kind and argument types. These are the members the driver and the scenarios use; any
// other name is unknown to the simulator, as a name Rhapsody lacks is to Rhapsody.

#include <oaidl.h>
#include <windows.h>

#include <array>
#include <string>

namespace rhapsody_sim {

// The published interfaces whose members an object answers.
enum class SimInterface {
    Application,
    Project,
    Package,
    Unit,
    ModelElement,
    Configuration,
    Classifier,
    Class,
    Collection,
    InterfaceItem,
    Operation,
    Event,
    EventReception,
    Transition,
    Trigger,
    State,
    StateVertex,
    Statechart,
};

// Whether a member is published as a property read or as a method: name and GUID are properties,
// getFullPathName a method.
enum class SimKind {
    PropertyGet,
    Method,
};

// What the simulator does for a member.
enum class SimCall {
    GetSelectedElement,
    ActiveProject,
    Language,
    Version,
    RunHelper,
    Build,
    Rebuild,
    ActiveConfiguration,
    FindElementByGUID,
    FindElementsByFullName,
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
    IsCtor,
    IsDtor,
    IsTrigger,
    GetEvent,
    ItsSource,
    ItsTarget,
    GetItsTrigger,
    GetInheritsFrom,
    IsOverridden,
    IsOperation,
    GetItsOperation,
    IsTimeout,
    ItsStatechart,
    ItsClass,
};

struct SimMember {
    // The same member name may appear under two interfaces, as getInheritsFrom and isOverridden do
    // for Transition and State.
    SimInterface face;
    // Wide literal with static storage, so rows never own or free it.
    const wchar_t* name;
    // Ids repeat across interfaces, such as build and findElementsByFullName, so an id alone does
    // not single out a row.
    DISPID id;
    SimKind kind;
    SimCall call;
    // How many entries of arguments are meaningful: 0, 1 or 2 in the table, such as one VT_I4
    // index for Item and two strings for findElementsByFullName.
    UINT argumentCount;
    // Rows written with {} value-initialise both entries to 0, VT_EMPTY.
    std::array<VARTYPE, 2> arguments;
};

// The function-local static is built on the first call, with initialisation guarded by the
// language, and shared afterwards.
inline const std::array<SimMember, 37>& PublishedMembers() {
    using I = SimInterface;
    using K = SimKind;
    using C = SimCall;
    // The 37 in the type must equal the row count; fewer initialisers would leave trailing rows
    // zeroed instead of failing to compile.
    static const std::array<SimMember, 37> members{{
        {I::Application, L"getSelectedElement", 0x23, K::Method, C::GetSelectedElement, 0, {}},
        {I::Application, L"activeProject", 0x3, K::Method, C::ActiveProject, 0, {}},
        {I::Application, L"Language", 0x17, K::PropertyGet, C::Language, 0, {}},
        {I::Application, L"version", 0x7, K::Method, C::Version, 0, {}},
        {I::Application, L"runHelper", 0x65, K::Method, C::RunHelper, 1, {VT_BSTR}},
        {I::Application, L"build", 0x2e, K::Method, C::Build, 0, {}},
        {I::Application, L"rebuild", 0x2f, K::Method, C::Rebuild, 0, {}},
        {I::Project, L"activeConfiguration", 0x25d, K::PropertyGet, C::ActiveConfiguration, 0, {}},
        {I::Project, L"findElementByGUID", 0x283, K::Method, C::FindElementByGUID, 1, {VT_BSTR}},
        {I::Configuration, L"statechartImplementation", 0x778, K::PropertyGet,
         C::StatechartImplementation, 0, {}},
        {I::ModelElement, L"owner", 0x1, K::PropertyGet, C::Owner, 0, {}},
        {I::ModelElement, L"name", 0x2, K::PropertyGet, C::Name, 0, {}},
        {I::ModelElement, L"metaClass", 0x6, K::PropertyGet, C::Metaclass, 0, {}},
        {I::ModelElement, L"getFullPathName", 0xd, K::Method, C::FullPathName, 0, {}},
        {I::ModelElement, L"GUID", 0x22, K::PropertyGet, C::GUID, 0, {}},
        {I::ModelElement, L"findElementsByFullName", 0x2e, K::Method, C::FindElementsByFullName, 2,
         {VT_BSTR, VT_BSTR}},
        {I::ModelElement, L"locateInBrowser", 0x42, K::Method, C::LocateInBrowser, 0, {}},
        {I::Classifier, L"operations", 0x130, K::PropertyGet, C::Operations, 0, {}},
        {I::Collection, L"Count", 0x60020000, K::PropertyGet, C::Count, 0, {}},
        {I::Collection, L"Item", 0x0, K::PropertyGet, C::Item, 1, {VT_I4}},
        {I::Operation, L"visibility", 0x4b1, K::PropertyGet, C::Visibility, 0, {}},
        {I::Operation, L"isCtor", 0x4b8, K::PropertyGet, C::IsCtor, 0, {}},
        {I::Operation, L"isDtor", 0x4b9, K::PropertyGet, C::IsDtor, 0, {}},
        {I::Operation, L"isTrigger", 0x4bb, K::PropertyGet, C::IsTrigger, 0, {}},
        {I::EventReception, L"getEvent", 0x579, K::Method, C::GetEvent, 0, {}},
        {I::Transition, L"getInheritsFrom", 0xa92, K::Method, C::GetInheritsFrom, 0, {}},
        {I::Transition, L"getItsTrigger", 0xa93, K::Method, C::GetItsTrigger, 0, {}},
        {I::Transition, L"itsSource", 0xa97, K::PropertyGet, C::ItsSource, 0, {}},
        {I::Transition, L"itsTarget", 0xa98, K::PropertyGet, C::ItsTarget, 0, {}},
        {I::Transition, L"isOverridden", 0xaa2, K::PropertyGet, C::IsOverridden, 0, {}},
        {I::Trigger, L"isTimeout", 0xb55, K::Method, C::IsTimeout, 0, {}},
        {I::Trigger, L"isOperation", 0xb56, K::Method, C::IsOperation, 0, {}},
        {I::Trigger, L"getItsOperation", 0xb57, K::Method, C::GetItsOperation, 0, {}},
        {I::State, L"itsStatechart", 0xa2d, K::PropertyGet, C::ItsStatechart, 0, {}},
        {I::State, L"getInheritsFrom", 0xa36, K::Method, C::GetInheritsFrom, 0, {}},
        {I::State, L"isOverridden", 0xa49, K::PropertyGet, C::IsOverridden, 0, {}},
        {I::Statechart, L"itsClass", 0xc1e, K::PropertyGet, C::ItsClass, 0, {}},
    }};
    return members;
}

// The name under which a model file makes a member fail on an element ("fail=GUID"), and under
// which the application's reads fail.
inline const char* FailKey(SimCall call) {
    // FindElementByGUID and FindElementsByFullName have no case here and take the default branch.
    switch (call) {
        case SimCall::GetSelectedElement: return "SelectedElement";
        case SimCall::ActiveProject: return "ActiveProject";
        case SimCall::Language: return "LanguageText";
        case SimCall::Version: return "VersionText";
        case SimCall::RunHelper: return "RunHelper";
        case SimCall::Build: return "Build";
        case SimCall::Rebuild: return "Rebuild";
        case SimCall::ActiveConfiguration: return "ActiveConfiguration";
        case SimCall::StatechartImplementation: return "StatechartImplementation";
        case SimCall::Name: return "Name";
        case SimCall::Owner: return "Owner";
        case SimCall::Metaclass: return "Metaclass";
        case SimCall::FullPathName: return "FullPathName";
        case SimCall::GUID: return "GUID";
        case SimCall::LocateInBrowser: return "Locate";
        case SimCall::Operations: return "Operations";
        case SimCall::Count: return "Count";
        case SimCall::Item: return "Item";
        case SimCall::Visibility: return "Visibility";
        // Keys need not match member names: isCtor is "IsConstructor" and Language is
        // "LanguageText".
        case SimCall::IsCtor: return "IsConstructor";
        case SimCall::IsDtor: return "IsDestructor";
        case SimCall::IsTrigger: return "IsTriggered";
        case SimCall::GetEvent: return "Event";
        case SimCall::ItsSource: return "Source";
        case SimCall::ItsTarget: return "Target";
        case SimCall::GetItsTrigger: return "Trigger";
        // Both the Transition and State getInheritsFrom rows carry this call, so they share
        // "Linked", the key the model file's fail=Linked uses.
        case SimCall::GetInheritsFrom: return "Linked";
        case SimCall::IsOverridden: return "IsOverridden";
        case SimCall::IsOperation: return "IsEventOrOperation";
        case SimCall::GetItsOperation: return "EventOrOperation";
        case SimCall::IsTimeout: return "IsTimeout";
        case SimCall::ItsStatechart: return "Statechart";
        case SimCall::ItsClass: return "OwningClass";
        default: return "";
    }
}

}  // namespace rhapsody_sim
