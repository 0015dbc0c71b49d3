/*
 * Serves simulated Rhapsody automation objects over a shared MemoryModel through hand-written
 * IDispatch implementations. DispatchObject resolves names and DISPIDs against the
 * PublishedMembers table, filtered by each subclass's Implements. It checks the call kind and the
 * argument count and types, then hands the member's SimCall to the subclass's Call. The
 * application leads to the project, then to the configuration and to elements found by GUID or
 * full path; elements lead to other elements, operation collections and triggers, each made fresh
 * per call and holding a reference to the model, which must outlive them. Members with side
 * effects append lines to model.calls, and the model's failure keys make members return E_FAIL.
 * SimControl is a separate dispatch object with its own fixed name table, through which tests
 * steer the model and the animation port.
 */
#include "tools/rhapsody-sim/sim_objects_win32.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "driver/platform/com_values_win32.h"
#include "driver/platform/text.h"
#include "driver/rhapsody/automation_members.h"
#include "tools/rhapsody-sim/animation_port.h"
#include "tools/rhapsody-sim/published_members_win32.h"

namespace rhapsody_sim {
namespace {

using rhvtl::ComPtr;
using rhvtl::InterfaceFamily;
using rhvtl::kNoElement;
using rhvtl::MemoryModel;

// Between the pieces of a message sent in pieces: long enough for the relay to see each
// piece alone.
constexpr std::chrono::milliseconds kPiecePause{200};

// A null text, or one IIDFromString cannot parse, never matches any IID.
bool SameIid(REFIID a, const wchar_t* text) {
    IID parsed{};
    return text != nullptr && SUCCEEDED(IIDFromString(const_cast<LPOLESTR>(text), &parsed)) &&
           IsEqualIID(a, parsed);
}

// A null result means the caller wants no value, so nothing is allocated and the call still
// succeeds. Release hands the string to the variant, so the caller owns it from then on.
HRESULT SetText(VARIANT* result, const std::string& text) {
    if (result == nullptr) {
        return S_OK;
    }
    rhvtl::Bstr value(rhvtl::Widen(text));
    if (!value.valid()) {
        return E_OUTOFMEMORY;
    }
    result->vt = VT_BSTR;
    result->bstrVal = value.Release();
    return S_OK;
}

// A null result is ignored and the call still succeeds.
HRESULT SetNumber(VARIANT* result, int32_t number) {
    if (result != nullptr) {
        result->vt = VT_I4;
        result->lVal = number;
    }
    return S_OK;
}

// "None" is a dispatch variant holding no object.
HRESULT SetObject(VARIANT* result, ComPtr<IDispatch> object) {
    // AddRef gives the variant a reference of its own, separate from the one the object argument
    // holds. An empty object yields VT_DISPATCH with a null pointer rather than VT_EMPTY.
    if (result != nullptr) {
        result->vt = VT_DISPATCH;
        result->pdispVal = nullptr;
        if (object) {
            object->AddRef();
            result->pdispVal = object.get();
        }
    }
    return S_OK;
}

// An argument of the call, counted from the left.
bool Argument(DISPPARAMS* parameters, UINT index, VARTYPE type, rhvtl::Variant& value) {
    // An index past the given arguments returns false and leaves value as it was.
    if (parameters == nullptr || index >= parameters->cArgs) {
        return false;
    }
    // DISPPARAMS stores arguments right to left. With three arguments, index 0 (the leftmost) is
    // rgvarg[2] and index 2 is rgvarg[0].
    VARIANT& given = parameters->rgvarg[parameters->cArgs - 1 - index];
    // The conversion goes into value, so the caller's argument is left untouched. Failure means
    // the argument cannot become the wanted type.
    return SUCCEEDED(VariantChangeType(value.get(), &given, 0, type));
}

// Assumes value already holds a BSTR. A null BSTR reads as an empty string, and SysStringLen keeps
// any embedded nulls.
std::string TextOf(rhvtl::Variant& value) {
    BSTR text = value.value().bstrVal;
    return rhvtl::Narrow(std::wstring_view(text, text ? SysStringLen(text) : 0));
}

// A new automation object owns itself through its reference count, as COM objects do: the
// one reference it starts with goes to the smart pointer, and the last Release deletes it.
template <typename Object, typename... Args>
ComPtr<IDispatch> MakeObject(Args&&... args) {
    ComPtr<IDispatch> made;
    *made.Receive() = new Object(std::forward<Args>(args)...);
    return made;
}

// IUnknown and IDispatch as a type-library-driven dispatch interface behaves: names are looked
// up without regard to case among the members of the interfaces the object answers, a name it
// lacks is DISP_E_UNKNOWNNAME, a property read called as a method (or the other way round) is
// DISP_E_MEMBERNOTFOUND, and a call with another number of arguments DISP_E_BADPARAMCOUNT.
class DispatchObject : public IDispatch {
public:
    // Release deletes through a DispatchObject pointer, so this virtual destructor is what runs
    // each subclass's destructor.
    virtual ~DispatchObject() = default;

    // Every accepted IID gets the same IDispatch pointer, because members are resolved by name at
    // run time whatever view was asked for. Answers lets a subclass accept Rhapsody's own
    // interface IDs as well.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || Answers(iid)) {
            AddRef();
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count is atomic, so AddRef and Release may come from several threads.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The new count is kept in a local because no member may be read after delete this.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    // Reporting zero type infos leaves clients only GetIDsOfNames for finding members.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only names[0] is a member name; any further names would be named arguments. Every id is
    // preset to DISPID_UNKNOWN, so no slot is left undefined on failure.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) {
            return E_INVALIDARG;
        }
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
        }
        const SimMember* member = ByName(names[0]);
        if (member == nullptr) {
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = member->id;
        // Named arguments are not used by anyone here.
        return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    // The steps run in this order: find the member, check the call kind, count the arguments, test
    // each argument's type, and only then call the member. The converted copies are thrown away;
    // each Call converts what it needs again.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        const SimMember* member = ById(id);
        if (member == nullptr) {
            return DISP_E_MEMBERNOTFOUND;
        }
        // Only PropertyGet members need DISPATCH_PROPERTYGET; every other kind must be called as a
        // method. A client passing both flags, as scripting clients do, matches either kind.
        const WORD wanted = member->kind == SimKind::PropertyGet ? DISPATCH_PROPERTYGET
                                                                 : DISPATCH_METHOD;
        if ((flags & wanted) == 0) {
            return DISP_E_MEMBERNOTFOUND;
        }
        // Null parameters count as zero arguments. Any named argument is rejected as a bad count,
        // even when the number of positional arguments is right.
        const UINT given = parameters != nullptr ? parameters->cArgs : 0;
        if (given != member->argumentCount ||
            (parameters != nullptr && parameters->cNamedArgs != 0)) {
            return DISP_E_BADPARAMCOUNT;
        }
        for (UINT i = 0; i < given; ++i) {
            rhvtl::Variant converted;
            if (!Argument(parameters, i, member->arguments[i], converted)) {
                return DISP_E_TYPEMISMATCH;
            }
        }
        // The result is cleared before Call, so members that return S_OK without a value, such as
        // Build, hand back VT_EMPTY.
        if (result != nullptr) {
            VariantInit(result);
        }
        return Call(member->call, parameters, result);
    }

protected:
    // By default only IUnknown and IDispatch are answered.
    virtual bool Answers(REFIID) { return false; }
    // The published interfaces whose members this object answers.
    virtual bool Implements(SimInterface face) = 0;
    // Reached only from Invoke, after the member's kind and argument count have passed.
    virtual HRESULT Call(SimCall call, DISPPARAMS* parameters, VARIANT* result) = 0;

private:
    // The first table entry of an implemented interface whose name matches case-insensitively
    // wins. If two implemented interfaces publish the same name, the earlier entry is used.
    const SimMember* ByName(const wchar_t* name) {
        for (const SimMember& member : PublishedMembers()) {
            if (Implements(member.face) && _wcsicmp(name, member.name) == 0) {
                return &member;
            }
        }
        return nullptr;
    }
    // The first implemented entry with this id wins, matching the order ByName uses.
    const SimMember* ById(DISPID id) {
        for (const SimMember& member : PublishedMembers()) {
            if (Implements(member.face) && member.id == id) {
                return &member;
            }
        }
        return nullptr;
    }

    std::atomic<ULONG> references_{1};
};

// The model element members of objects that are not elements of the model file (the project,
// the configuration, a trigger): what they say about themselves.
struct ElementFacts {
    std::string name;
    std::string metaclass;
    std::string fullPath;
    std::string guid;
};

// Answers the model element members for objects that have no model record. Owner is always None.
// LocateInBrowser records a line and returns 1, as SimElement does. Any other member is E_NOTIMPL.
HRESULT CallOnFacts(MemoryModel& model, const ElementFacts& facts, SimCall call,
                    VARIANT* result) {
    switch (call) {
        case SimCall::Name:
            return SetText(result, facts.name);
        case SimCall::Owner:
            return SetObject(result, {});
        case SimCall::Metaclass:
            return SetText(result, facts.metaclass);
        case SimCall::FullPathName:
            return SetText(result, facts.fullPath);
        case SimCall::GUID:
            return SetText(result, facts.guid);
        case SimCall::LocateInBrowser:
            model.calls.push_back("locateInBrowser " + facts.fullPath);
            return SetNumber(result, 1);
        default:
            return E_NOTIMPL;
    }
}

// Keeps only an element id and reads the model record on each call, so changes made to the model
// show up in later calls.
class SimElement final : public DispatchObject {
public:
    SimElement(MemoryModel& model, InterfaceFamily family, int id)
        : model_(model), family_(family), id_(id) {}

    // An id the model lacks gives an empty pointer, which SetObject turns into None. Every element
    // link is routed through here.
    static ComPtr<IDispatch> Of(MemoryModel& model, InterfaceFamily family, int id) {
        if (!model.Exists(id)) {
            return {};
        }
        return MakeObject<SimElement>(model, family, id);
    }

protected:
    // The element IID of the family is always accepted. A role IID is accepted only when the model
    // says the element offers that view; for example, the Class IID on an element where
    // Offers(id_, "Class") is false gets E_NOINTERFACE. The first role whose IID matches decides.
    bool Answers(REFIID iid) override {
        using rhvtl::AutomationRole;
        if (SameIid(iid, rhvtl::InterfaceIdText(family_, AutomationRole::Element))) {
            return true;
        }
        const std::pair<AutomationRole, const char*> views[] = {
            {AutomationRole::Class, "Class"},
            {AutomationRole::Operation, "Operation"},
            {AutomationRole::Event, "Event"},
            {AutomationRole::EventReception, "EventReception"},
            {AutomationRole::Transition, "Transition"},
            {AutomationRole::State, "State"},
        };
        for (const auto& [role, name] : views) {
            if (SameIid(iid, rhvtl::InterfaceIdText(family_, role))) {
                return model_.Offers(id_, name);
            }
        }
        return false;
    }

    // What a Rhapsody object of the element's metaclass is: its dispatch interface answers the
    // members of its own interface and of those it derives from, whatever view it was asked
    // for.
    bool Implements(SimInterface face) override {
        // Read on each call, so a metaclass changed in the model changes the members this element
        // answers.
        const std::string& metaclass = data().metaclass;
        switch (face) {
            case SimInterface::ModelElement:
                return true;
            case SimInterface::Class:
            case SimInterface::Classifier:
            case SimInterface::Unit:
                return metaclass == "Class";
            case SimInterface::Operation:
            case SimInterface::InterfaceItem:
                // CleanUp and Initializer elements count as operations. An EventReception is an
                // InterfaceItem but not an Operation, which is why the face is tested inside this
                // shared case.
                return metaclass == "Operation" || metaclass == "CleanUp" ||
                       metaclass == "Initializer" ||
                       (face == SimInterface::InterfaceItem && metaclass == "EventReception");
            case SimInterface::Event:
                return metaclass == "Event";
            case SimInterface::EventReception:
                return metaclass == "EventReception";
            case SimInterface::Transition:
                return metaclass == "Transition" || metaclass == "DefaultTransition";
            case SimInterface::State:
            case SimInterface::StateVertex:
                return metaclass == "State";
            case SimInterface::Statechart:
                return metaclass == "Statechart";
            default:
                return false;
        }
    }

    // Defined out of line after SimTrigger, because GetItsTrigger constructs a SimTrigger and
    // needs its complete type.
    HRESULT Call(SimCall call, DISPPARAMS*, VARIANT* result) override;

private:
    // Assumes id_ exists, which Of checked when the object was made.
    const rhvtl::MemoryElement& data() const { return model_.At(id_); }
    // Links to elements the model lacks come back as None.
    ComPtr<IDispatch> Element(int id) { return Of(model_, family_, id); }

    MemoryModel& model_;
    InterfaceFamily family_;
    int id_;
};

// Serves the operations list of one owner element through the Collection interface.
class SimCollection final : public DispatchObject {
public:
    SimCollection(MemoryModel& model, InterfaceFamily family, int owner)
        : model_(model), family_(family), owner_(owner) {}

protected:
    bool Implements(SimInterface face) override { return face == SimInterface::Collection; }
    // Count returns the size. Every other call is treated as an index lookup through the first
    // argument. Failures are keyed on the owner's id.
    HRESULT Call(SimCall call, DISPPARAMS* parameters, VARIANT* result) override {
        const auto& items = model_.At(owner_).operations;
        if (model_.Fails(owner_, FailKey(call))) {
            return E_FAIL;
        }
        if (call == SimCall::Count) {
            return SetNumber(result, static_cast<int32_t>(items.size()));
        }
        rhvtl::Variant index;
        Argument(parameters, 0, VT_I4, index);
        const int32_t i = index.value().lVal;
        // Rhapsody's collections count from 1.
        if (i < 1 || static_cast<size_t>(i) > items.size()) {
            return DISP_E_BADINDEX;
        }
        return SetObject(result,
                         SimElement::Of(model_, family_, items[static_cast<size_t>(i) - 1]));
    }

private:
    MemoryModel& model_;
    InterfaceFamily family_;
    int owner_;
};

// A transition's trigger, served from the transition's record.
class SimTrigger final : public DispatchObject {
public:
    // A trigger has no record of its own; it keeps the transition's id and reads that record on
    // each call.
    SimTrigger(MemoryModel& model, InterfaceFamily family, int transition)
        : model_(model), family_(family), transition_(transition) {}

protected:
    bool Implements(SimInterface face) override {
        return face == SimInterface::Trigger || face == SimInterface::ModelElement;
    }
    // Failures are keyed on the transition's id, not on the trigger item's id.
    HRESULT Call(SimCall call, DISPPARAMS*, VARIANT* result) override {
        const auto& t = model_.At(transition_);
        if (model_.Fails(transition_, FailKey(call))) {
            return E_FAIL;
        }
        switch (call) {
            case SimCall::IsOperation:
                return SetNumber(result, t.triggerIsEventOrOperation);
            case SimCall::GetItsOperation:
                return SetObject(result, SimElement::Of(model_, family_, t.triggerItem));
            case SimCall::IsTimeout:
                return SetNumber(result, t.triggerIsTimeout);
            // The name is the trigger item's name, or "tm" when there is no such item. The path
            // and GUID are built from the transition's: a transition "P::C::t1" whose item is
            // named "evGo" gives "P::C::t1::evGo".
            default: {
                const std::string item =
                    model_.Exists(t.triggerItem) ? model_.At(t.triggerItem).name : "tm";
                return CallOnFacts(model_,
                                   {item, "Trigger", t.fullPath + "::" + item, t.guid + " trigger"},
                                   call, result);
            }
        }
    }

private:
    MemoryModel& model_;
    InterfaceFamily family_;
    int transition_;
};

// The failure check comes before the record is read, so a failing member returns E_FAIL whatever
// the record holds.
HRESULT SimElement::Call(SimCall call, DISPPARAMS*, VARIANT* result) {
    if (model_.Fails(id_, FailKey(call))) {
        return E_FAIL;
    }
    const rhvtl::MemoryElement& e = data();
    switch (call) {
        case SimCall::Name:
            return SetText(result, e.name);
        case SimCall::Owner:
            return SetObject(result, Element(e.owner));
        case SimCall::Metaclass:
            return SetText(result, e.metaclass);
        case SimCall::FullPathName:
            return SetText(result, e.fullPath);
        case SimCall::GUID:
            return SetText(result, e.guid);
        case SimCall::LocateInBrowser:
            model_.calls.push_back("locateInBrowser " + e.fullPath);
            return SetNumber(result, 1);
        case SimCall::Operations:
            // Each call makes a new collection over this element's operations.
            return SetObject(result, MakeObject<SimCollection>(model_, family_, id_));
        case SimCall::Visibility:
            return SetText(result, e.visibility);
        case SimCall::IsCtor:
            return SetNumber(result, e.isConstructor);
        case SimCall::IsDtor:
            return SetNumber(result, e.isDestructor);
        case SimCall::IsTrigger:
            return SetNumber(result, e.isTriggered);
        case SimCall::GetEvent:
            return SetObject(result, Element(e.event));
        case SimCall::ItsSource:
            return SetObject(result, Element(e.source));
        case SimCall::ItsTarget:
            return SetObject(result, Element(e.target));
        case SimCall::GetItsTrigger:
            // Without a trigger the result is None, never a trigger object.
            if (!e.hasTrigger) {
                return SetObject(result, {});
            }
            return SetObject(result, MakeObject<SimTrigger>(model_, family_, id_));
        case SimCall::GetInheritsFrom:
            return SetObject(result, Element(e.linked));
        case SimCall::IsOverridden:
            return SetNumber(result, e.overridden);
        case SimCall::ItsStatechart:
            return SetObject(result, Element(e.statechart));
        case SimCall::ItsClass:
            return SetObject(result, Element(e.owningClass));
        default:
            return E_NOTIMPL;
    }
}

// Stands for the active configuration, with fixed facts for everything except one setting.
class SimConfiguration final : public DispatchObject {
public:
    explicit SimConfiguration(MemoryModel& model) : model_(model) {}

protected:
    bool Implements(SimInterface face) override {
        return face == SimInterface::Configuration || face == SimInterface::ModelElement;
    }
    HRESULT Call(SimCall call, DISPPARAMS*, VARIANT* result) override {
        // Members other than StatechartImplementation are answered from fixed facts with an empty
        // GUID.
        if (call != SimCall::StatechartImplementation) {
            return CallOnFacts(model_, {"DefaultConfig", "Configuration", "DefaultConfig", ""},
                               call, result);
        }
        // Failure is keyed on a literal name, because the configuration has no element id.
        if (model_.failing.contains("StatechartImplementation")) {
            return E_FAIL;
        }
        // Reads the model on each call, so a change made with the control's
        // setStatechartImplementation shows up here.
        return SetText(result, model_.statechartImplementation);
    }

private:
    MemoryModel& model_;
};

// The project is a package, and so a unit and a model element.
class SimProject final : public DispatchObject {
public:
    SimProject(MemoryModel& model, InterfaceFamily family) : model_(model), family_(family) {}

protected:
    bool Implements(SimInterface face) override {
        return face == SimInterface::Project || face == SimInterface::Package ||
               face == SimInterface::Unit || face == SimInterface::ModelElement;
    }
    // The argument variants are declared before the switch so that both find members can fill
    // them.
    HRESULT Call(SimCall call, DISPPARAMS* parameters, VARIANT* result) override {
        rhvtl::Variant first;
        rhvtl::Variant second;
        switch (call) {
            case SimCall::ActiveConfiguration:
                if (model_.failing.contains("ActiveConfiguration")) {
                    return E_FAIL;
                }
                // Without a configuration the result is None rather than an error.
                if (!model_.hasConfiguration) {
                    return SetObject(result, {});
                }
                return SetObject(result, MakeObject<SimConfiguration>(model_));
            case SimCall::FindElementByGUID: {
                Argument(parameters, 0, VT_BSTR, first);
                const std::string guid = TextOf(first);
                // The call is recorded before the lookup, so it is logged even when nothing is
                // found.
                model_.calls.push_back("findElementByGUID " + guid);
                return SetObject(result, SimElement::Of(model_, family_, model_.FindByGuid(guid)));
            }
            case SimCall::FindElementsByFullName: {
                Argument(parameters, 0, VT_BSTR, first);
                Argument(parameters, 1, VT_BSTR, second);
                const std::string name = TextOf(first);
                const std::string metaclass = TextOf(second);
                model_.calls.push_back("findElementsByFullName " + metaclass + " " + name);
                // Guessed: an empty metaclass matches any element of that full path name.
                int found = model_.FindByFullPath(name);
                // A found element of another metaclass is dropped. For example, asking for "P::A"
                // as "Operation" when P::A is a Class gives None.
                if (found != kNoElement && !metaclass.empty() &&
                    model_.At(found).metaclass != metaclass) {
                    found = kNoElement;
                }
                return SetObject(result, SimElement::Of(model_, family_, found));
            }
            default:
                // The project answers the remaining model element members from fixed facts.
                return CallOnFacts(model_, {"Project", "Project", "Project", "GUID Project"}, call,
                                   result);
        }
    }

private:
    MemoryModel& model_;
    InterfaceFamily family_;
};

class SimApplication final : public DispatchObject {
public:
    SimApplication(MemoryModel& model, InterfaceFamily family) : model_(model), family_(family) {}

protected:
    // Besides IUnknown and IDispatch, only the family's Application IID is accepted.
    bool Answers(REFIID iid) override {
        return SameIid(iid, rhvtl::InterfaceIdText(family_, rhvtl::AutomationRole::Application));
    }
    bool Implements(SimInterface face) override { return face == SimInterface::Application; }
    HRESULT Call(SimCall call, DISPPARAMS* parameters, VARIANT* result) override {
        // Failures are keyed on the member alone, since the application is not an element.
        if (model_.failing.contains(FailKey(call))) {
            return E_FAIL;
        }
        rhvtl::Variant text;
        switch (call) {
            case SimCall::GetSelectedElement:
                // With no selection, or a selection the model lacks, the result is None.
                return SetObject(result, SimElement::Of(model_, family_, model_.selected));
            case SimCall::ActiveProject:
                if (!model_.hasProject) {
                    return SetObject(result, {});
                }
                return SetObject(result, MakeObject<SimProject>(model_, family_));
            case SimCall::Language:
                return SetText(result, model_.language);
            case SimCall::Version:
                return SetText(result, model_.version);
            // The helper name is recorded, and the outcome follows testConductorSucceeds.
            case SimCall::RunHelper:
                Argument(parameters, 0, VT_BSTR, text);
                model_.calls.push_back("runHelper " + TextOf(text));
                return model_.testConductorSucceeds ? S_OK : E_FAIL;
            // Build and Rebuild share buildSucceeds, and each is recorded whether it succeeds or
            // not.
            case SimCall::Build:
                model_.calls.push_back("build");
                return model_.buildSucceeds ? S_OK : E_FAIL;
            case SimCall::Rebuild:
                model_.calls.push_back("rebuild");
                return model_.buildSucceeds ? S_OK : E_FAIL;
            default:
                return E_NOTIMPL;
        }
    }

private:
    MemoryModel& model_;
    InterfaceFamily family_;
};

// The tests' own object: not Rhapsody's, so its members are simply looked up by name.
class SimControl final : public IDispatch {
public:
    // animation may be null; the animation members are then hidden from name lookup and from
    // Invoke.
    SimControl(MemoryModel& model, AnimationPort* animation)
        : model_(model), animation_(animation) {}
    virtual ~SimControl() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            AddRef();
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        // Exactly one name is accepted, so named arguments are refused.
        if (names == nullptr || ids == nullptr || count != 1) {
            return E_INVALIDARG;
        }
        ids[0] = DISPID_UNKNOWN;
        // The search starts at 1 because slot 0 of kNames is only a placeholder. A member hidden
        // by Has gives DISP_E_UNKNOWNNAME, just like an unknown name.
        for (DISPID member = 1; member < kEnd; ++member) {
            if (_wcsicmp(names[0], kNames[member]) == 0 && Has(member)) {
                ids[0] = member;
            }
        }
        return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    // The call kind is ignored, so any of method, property get or both will do. A missing required
    // argument is DISP_E_BADPARAMCOUNT, while extra arguments are ignored.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        // The range check comes first, so Has only ever sees ids inside the enum.
        if (member <= 0 || member >= kEnd || !Has(member)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result != nullptr) {
            VariantInit(result);
        }
        rhvtl::Variant argument;
        switch (member) {
            case kSelect:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                // A path the model lacks, such as "", leaves the selection at kNoElement, and the
                // call answers 0 instead of 1.
                model_.selected = model_.FindByFullPath(TextOf(argument));
                return SetNumber(result, model_.selected == kNoElement ? 0 : 1);
            case kCalls:
                return SetText(result, Lines(model_.calls));
            case kClearCalls:
                model_.calls.clear();
                return S_OK;
            case kQuit:
                // Posts WM_QUIT to this thread's message queue. The call returns S_OK before the
                // loop actually ends.
                PostQuitMessage(0);
                return S_OK;
            case kSetStatechartImplementation:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                model_.statechartImplementation = TextOf(argument);
                return S_OK;
            case kAnimationConnected:
                // Has has already ruled out a null animation_ for this member and those below it.
                return SetNumber(result, animation_->connected() ? 1 : 0);
            case kAnimationMessages:
                return SetText(result, Lines(animation_->Received()));
            case kSendAnimation:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                return animation_->SendPayload(TextOf(argument)) ? S_OK : E_FAIL;
            case kSendAnimationHeader:
                if (!Argument(parameters, 0, VT_I4, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                return animation_->SendHeader(argument.value().lVal) ? S_OK : E_FAIL;
            case kSendAnimationInPieces:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                return animation_->SendPayloadInPieces(TextOf(argument), kPiecePause) ? S_OK
                                                                                       : E_FAIL;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    // Each value is both a DISPID and an index into kNames, and kEnd sizes the array. A new member
    // needs an entry in both lists at the same position, and members from kAnimationConnected on
    // depend on the animation port.
    enum : DISPID {
        kSelect = 1,
        kCalls,
        kClearCalls,
        kQuit,
        kSetStatechartImplementation,
        kAnimationConnected,
        kAnimationMessages,
        kSendAnimation,
        kSendAnimationHeader,
        kSendAnimationInPieces,
        kEnd,
    };
    static constexpr std::array<const wchar_t*, kEnd> kNames{
        L"",
        L"select",
        L"calls",
        L"clearCalls",
        L"quit",
        L"setStatechartImplementation",
        L"animationConnected",
        L"animationMessages",
        L"sendAnimation",
        L"sendAnimationHeader",
        L"sendAnimationInPieces",
    };

    // Relies on the enum order: members before kAnimationConnected are always present, and the
    // rest only with a port.
    bool Has(DISPID member) const {
        return member < kAnimationConnected || animation_ != nullptr;
    }
    // Each entry ends with a newline, so {"build","rebuild"} gives "build\nrebuild\n" and an empty
    // list gives "".
    static std::string Lines(const std::vector<std::string>& entries) {
        std::string lines;
        for (const auto& entry : entries) {
            lines += entry + "\n";
        }
        return lines;
    }

    MemoryModel& model_;
    AnimationPort* animation_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

// The caller receives the only reference. model must outlive the object and everything reached
// through it.
ComPtr<IDispatch> MakeApplication(MemoryModel& model, InterfaceFamily family) {
    return MakeObject<SimApplication>(model, family);
}

// The caller receives the only reference. model, and animation when given, must outlive the
// object.
ComPtr<IDispatch> MakeControl(MemoryModel& model, AnimationPort* animation) {
    return MakeObject<SimControl>(model, animation);
}

}  // namespace rhapsody_sim
