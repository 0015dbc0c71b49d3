#include "tools/rhapsody-sim/sim_objects_win32.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "driver/platform/com_values_win32.h"
#include "driver/platform/text.h"
#include "driver/rhapsody/automation_members.h"
#include "tools/rhapsody-sim/animation_port.h"

namespace rhapsody_sim {
namespace {

using rhvtl::ComPtr;
using rhvtl::InterfaceFamily;
using rhvtl::kNoElement;
using rhvtl::MemoryModel;

// The members rhapsody-sim answers to, by the names it believes Rhapsody uses. The DISPID of a
// member is its position here plus one, the same on every object, as inherited members of a
// type library keep theirs.
enum Member : DISPID {
    kNoMember = 0,
    // application
    kGetSelectedElement,
    kActiveProject,
    kLanguage,
    kVersion,
    kLocateByText,
    kResultText,
    kExecuteTestConductorCommand,
    kBuild,
    kRebuild,
    // project, configuration
    kGetActiveConfiguration,
    kFindElement,
    kStatechartImplementation,
    // model elements
    kName,
    kOwner,
    kMetaClass,
    kGetFullPathName,
    kGUID,
    kLocateInBrowser,
    kOperations,
    kVisibility,
    kIsCtor,
    kIsDtor,
    kIsTrigger,
    kEvent,
    kItsSource,
    kItsTarget,
    kItsTrigger,
    kInheritsFrom,
    kIsInherited,
    kItsStatechart,
    kItsClass,
    // collections and triggers
    kCount,
    kItem,
    kIsOperation,
    kItsOperation,
    kIsTimeout,
    // the test's control object
    kSelect,
    kCalls,
    kClearCalls,
    kQuit,
    kSetStatechartImplementation,
    kAnimationConnected,
    kAnimationMessages,
    kSendAnimation,
    kSendAnimationHeader,
    kSendAnimationInPieces,
    kMemberEnd,
};

struct MemberInfo {
    const wchar_t* name;
    // The object-model operation a model file can make fail on an element ("fail=Name").
    const char* failKey;
};

// Between the pieces of a message sent in pieces: long enough for the relay to see each
// piece alone.
constexpr std::chrono::milliseconds kPiecePause{200};

constexpr std::array<MemberInfo, kMemberEnd> kMemberInfo{{
    {L"", ""},
    {L"getSelectedElement", "SelectedElement"},
    {L"activeProject", "ActiveProject"},
    {L"language", "LanguageText"},
    {L"version", "VersionText"},
    {L"locateByText", "LocateByText"},
    {L"resultText", "ResultText"},
    {L"executeTestConductorCommand", "RunTestConductorCommand"},
    {L"build", "Build"},
    {L"rebuild", "Rebuild"},
    {L"getActiveConfiguration", "ActiveConfiguration"},
    {L"findElement", "FindElement"},
    {L"statechartImplementation", "StatechartImplementation"},
    {L"name", "Name"},
    {L"owner", "Owner"},
    {L"metaClass", "Metaclass"},
    {L"getFullPathName", "FullPathName"},
    {L"GUID", "GUID"},
    {L"locateInBrowser", "Locate"},
    {L"operations", "Operations"},
    {L"visibility", "Visibility"},
    {L"isCtor", "IsConstructor"},
    {L"isDtor", "IsDestructor"},
    {L"isTrigger", "IsTriggered"},
    {L"event", "Event"},
    {L"itsSource", "Source"},
    {L"itsTarget", "Target"},
    {L"itsTrigger", "Trigger"},
    {L"inheritsFrom", "Linked"},
    {L"isInherited", "LinkFlag"},
    {L"itsStatechart", "Statechart"},
    {L"itsClass", "OwningClass"},
    {L"Count", "Count"},
    {L"Item", "Item"},
    {L"isOperation", "IsEventOrOperation"},
    {L"itsOperation", "EventOrOperation"},
    {L"isTimeout", "IsTimeout"},
    {L"select", ""},
    {L"calls", ""},
    {L"clearCalls", ""},
    {L"quit", ""},
    {L"setStatechartImplementation", ""},
    {L"animationConnected", ""},
    {L"animationMessages", ""},
    {L"sendAnimation", ""},
    {L"sendAnimationHeader", ""},
    {L"sendAnimationInPieces", ""},
}};

bool SameIid(REFIID a, const wchar_t* text) {
    IID parsed{};
    return text != nullptr && SUCCEEDED(IIDFromString(const_cast<LPOLESTR>(text), &parsed)) &&
           IsEqualIID(a, parsed);
}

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

HRESULT SetNumber(VARIANT* result, int32_t number) {
    if (result != nullptr) {
        result->vt = VT_I4;
        result->lVal = number;
    }
    return S_OK;
}

// "None" is a dispatch variant holding no object.
HRESULT SetObject(VARIANT* result, ComPtr<IDispatch> object) {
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
    if (parameters == nullptr || index >= parameters->cArgs) {
        return false;
    }
    VARIANT& given = parameters->rgvarg[parameters->cArgs - 1 - index];
    return SUCCEEDED(VariantChangeType(value.get(), &given, 0, type));
}

std::string TextArgument(rhvtl::Variant& value) {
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

// IUnknown and IDispatch without a type library: names are looked up in kMemberInfo, and
// each object says which of them it has.
class DispatchObject : public IDispatch {
public:
    virtual ~DispatchObject() = default;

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
        if (names == nullptr || ids == nullptr || count == 0) {
            return E_INVALIDARG;
        }
        ids[0] = DISPID_UNKNOWN;
        for (DISPID member = 1; member < kMemberEnd; ++member) {
            // Automation names match without regard to case.
            if (_wcsicmp(names[0], kMemberInfo[member].name) == 0 && Has(member)) {
                ids[0] = member;
            }
        }
        for (UINT i = 1; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
        }
        return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (member <= kNoMember || member >= kMemberEnd || !Has(member)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result != nullptr) {
            VariantInit(result);
        }
        return Call(member, parameters, result);
    }

protected:
    virtual bool Answers(REFIID) { return false; }
    virtual bool Has(DISPID member) = 0;
    virtual HRESULT Call(DISPID member, DISPPARAMS* parameters, VARIANT* result) = 0;

private:
    std::atomic<ULONG> references_{1};
};

class SimElement final : public DispatchObject {
public:
    SimElement(MemoryModel& model, InterfaceFamily family, int id)
        : model_(model), family_(family), id_(id) {}

    static ComPtr<IDispatch> Of(MemoryModel& model, InterfaceFamily family, int id) {
        if (!model.Exists(id)) {
            return {};
        }
        return MakeObject<SimElement>(model, family, id);
    }

protected:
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

    bool Has(DISPID member) override {
        const std::string& metaclass = data().metaclass;
        const bool operation = model_.Offers(id_, "Operation") || metaclass == "Operation";
        const bool transition = metaclass == "Transition" || metaclass == "DefaultTransition";
        switch (member) {
            case kName:
            case kOwner:
            case kMetaClass:
            case kGetFullPathName:
            case kGUID:
            case kLocateInBrowser:
                return true;
            case kOperations:
                return metaclass == "Class";
            case kVisibility:
            case kIsCtor:
            case kIsDtor:
            case kIsTrigger:
                return operation;
            case kEvent:
                return metaclass == "EventReception";
            case kItsSource:
            case kItsTarget:
            case kItsTrigger:
                return transition;
            case kInheritsFrom:
            case kIsInherited:
                return transition || metaclass == "State";
            case kItsStatechart:
                return metaclass == "State";
            case kItsClass:
                return metaclass == "Statechart";
            default:
                return false;
        }
    }

    HRESULT Call(DISPID member, DISPPARAMS*, VARIANT* result) override;

private:
    const rhvtl::MemoryElement& data() const { return model_.At(id_); }
    ComPtr<IDispatch> Element(int id) { return Of(model_, family_, id); }

    MemoryModel& model_;
    InterfaceFamily family_;
    int id_;
};

class SimCollection final : public DispatchObject {
public:
    SimCollection(MemoryModel& model, InterfaceFamily family, int owner)
        : model_(model), family_(family), owner_(owner) {}

protected:
    bool Has(DISPID member) override { return member == kCount || member == kItem; }
    HRESULT Call(DISPID member, DISPPARAMS* parameters, VARIANT* result) override {
        const auto& items = model_.At(owner_).operations;
        if (model_.Fails(owner_, kMemberInfo[member].failKey)) {
            return E_FAIL;
        }
        if (member == kCount) {
            return SetNumber(result, static_cast<int32_t>(items.size()));
        }
        rhvtl::Variant index;
        if (!Argument(parameters, 0, VT_I4, index)) {
            return DISP_E_BADPARAMCOUNT;
        }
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

class SimTrigger final : public DispatchObject {
public:
    SimTrigger(MemoryModel& model, InterfaceFamily family, int transition)
        : model_(model), family_(family), transition_(transition) {}

protected:
    bool Has(DISPID member) override {
        return member == kIsOperation || member == kItsOperation || member == kIsTimeout;
    }
    HRESULT Call(DISPID member, DISPPARAMS*, VARIANT* result) override {
        const auto& t = model_.At(transition_);
        if (model_.Fails(transition_, kMemberInfo[member].failKey)) {
            return E_FAIL;
        }
        switch (member) {
            case kIsOperation:
                return SetNumber(result, t.triggerIsEventOrOperation);
            case kItsOperation:
                return SetObject(result, SimElement::Of(model_, family_, t.triggerItem));
            default:
                return SetNumber(result, t.triggerIsTimeout);
        }
    }

private:
    MemoryModel& model_;
    InterfaceFamily family_;
    int transition_;
};

HRESULT SimElement::Call(DISPID member, DISPPARAMS*, VARIANT* result) {
    if (model_.Fails(id_, kMemberInfo[member].failKey)) {
        return E_FAIL;
    }
    const rhvtl::MemoryElement& e = data();
    switch (member) {
        case kName:
            return SetText(result, e.name);
        case kOwner:
            return SetObject(result, Element(e.owner));
        case kMetaClass:
            return SetText(result, e.metaclass);
        case kGetFullPathName:
            return SetText(result, e.fullPath);
        case kGUID:
            return SetText(result, e.guid);
        case kLocateInBrowser:
            model_.calls.push_back("locate " + e.fullPath);
            return SetText(result, "");
        case kOperations:
            return SetObject(result, MakeObject<SimCollection>(model_, family_, id_));
        case kVisibility:
            return SetText(result, e.visibility);
        case kIsCtor:
            return SetNumber(result, e.isConstructor);
        case kIsDtor:
            return SetNumber(result, e.isDestructor);
        case kIsTrigger:
            return SetNumber(result, e.isTriggered);
        case kEvent:
            return SetObject(result, Element(e.event));
        case kItsSource:
            return SetObject(result, Element(e.source));
        case kItsTarget:
            return SetObject(result, Element(e.target));
        case kItsTrigger:
            if (!e.hasTrigger) {
                return SetObject(result, {});
            }
            return SetObject(result, MakeObject<SimTrigger>(model_, family_, id_));
        case kInheritsFrom:
            return SetObject(result, Element(e.linked));
        case kIsInherited:
            return SetNumber(result, e.linkFlag);
        case kItsStatechart:
            return SetObject(result, Element(e.statechart));
        case kItsClass:
            return SetObject(result, Element(e.owningClass));
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

class SimConfiguration final : public DispatchObject {
public:
    explicit SimConfiguration(MemoryModel& model) : model_(model) {}

protected:
    bool Has(DISPID member) override { return member == kStatechartImplementation; }
    HRESULT Call(DISPID, DISPPARAMS*, VARIANT* result) override {
        if (model_.failing.contains("StatechartImplementation")) {
            return E_FAIL;
        }
        return SetText(result, model_.statechartImplementation);
    }

private:
    MemoryModel& model_;
};

class SimProject final : public DispatchObject {
public:
    SimProject(MemoryModel& model, InterfaceFamily family) : model_(model), family_(family) {}

protected:
    bool Has(DISPID member) override {
        return member == kGetActiveConfiguration || member == kFindElement;
    }
    HRESULT Call(DISPID member, DISPPARAMS* parameters, VARIANT* result) override {
        if (member == kGetActiveConfiguration) {
            if (!model_.hasConfiguration) {
                return SetObject(result, {});
            }
            return SetObject(result, MakeObject<SimConfiguration>(model_));
        }
        rhvtl::Variant text;
        rhvtl::Variant code;
        if (!Argument(parameters, 0, VT_BSTR, text) || !Argument(parameters, 1, VT_I4, code)) {
            return DISP_E_BADPARAMCOUNT;
        }
        const std::string name = TextArgument(text);
        model_.calls.push_back("findElement " + std::to_string(code.value().lVal) + " " + name);
        // Guessed: Rhapsody finds by full path name; the code names the kind of element.
        return SetObject(result, SimElement::Of(model_, family_, model_.FindByFullPath(name)));
    }

private:
    MemoryModel& model_;
    InterfaceFamily family_;
};

class SimApplication final : public DispatchObject {
public:
    SimApplication(MemoryModel& model, InterfaceFamily family) : model_(model), family_(family) {}

protected:
    bool Answers(REFIID iid) override {
        return SameIid(iid, rhvtl::InterfaceIdText(family_, rhvtl::AutomationRole::Application));
    }
    bool Has(DISPID member) override { return member >= kGetSelectedElement && member <= kRebuild; }
    HRESULT Call(DISPID member, DISPPARAMS* parameters, VARIANT* result) override {
        if (model_.failing.contains(kMemberInfo[member].failKey)) {
            return E_FAIL;
        }
        rhvtl::Variant text;
        switch (member) {
            case kGetSelectedElement:
                return SetObject(result, SimElement::Of(model_, family_, model_.selected));
            case kActiveProject:
                if (!model_.hasProject) {
                    return SetObject(result, {});
                }
                return SetObject(result, MakeObject<SimProject>(model_, family_));
            case kLanguage:
                return SetText(result, model_.language);
            case kVersion:
                return SetText(result, model_.version);
            case kLocateByText:
                if (!Argument(parameters, 0, VT_BSTR, text)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                model_.calls.push_back("locateByText " + TextArgument(text));
                return S_OK;
            case kResultText:
                model_.calls.push_back("resultText");
                return SetText(result, model_.resultText);
            case kExecuteTestConductorCommand:
                if (!Argument(parameters, 0, VT_BSTR, text)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                model_.calls.push_back("testConductor " + TextArgument(text));
                return model_.testConductorSucceeds ? S_OK : E_FAIL;
            case kBuild:
                model_.calls.push_back("build");
                return model_.buildSucceeds ? S_OK : E_FAIL;
            case kRebuild:
                model_.calls.push_back("rebuild");
                return model_.buildSucceeds ? S_OK : E_FAIL;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    MemoryModel& model_;
    InterfaceFamily family_;
};

class SimControl final : public DispatchObject {
public:
    SimControl(MemoryModel& model, AnimationPort* animation)
        : model_(model), animation_(animation) {}

protected:
    bool Has(DISPID member) override {
        if (member >= kAnimationConnected && member <= kSendAnimationInPieces) {
            return animation_ != nullptr;
        }
        return member >= kSelect && member <= kSetStatechartImplementation;
    }
    HRESULT Call(DISPID member, DISPPARAMS* parameters, VARIANT* result) override {
        rhvtl::Variant argument;
        switch (member) {
            case kSelect:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                model_.selected = model_.FindByFullPath(TextArgument(argument));
                return SetNumber(result, model_.selected == kNoElement ? 0 : 1);
            case kCalls:
                return SetText(result, Lines(model_.calls));
            case kClearCalls:
                model_.calls.clear();
                return S_OK;
            case kQuit:
                PostQuitMessage(0);
                return S_OK;
            case kSetStatechartImplementation:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                model_.statechartImplementation = TextArgument(argument);
                return S_OK;
            case kAnimationConnected:
                return SetNumber(result, animation_->connected() ? 1 : 0);
            case kAnimationMessages:
                return SetText(result, Lines(animation_->Received()));
            case kSendAnimation:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                return animation_->SendPayload(TextArgument(argument)) ? S_OK : E_FAIL;
            case kSendAnimationHeader:
                if (!Argument(parameters, 0, VT_I4, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                return animation_->SendHeader(argument.value().lVal) ? S_OK : E_FAIL;
            case kSendAnimationInPieces:
                if (!Argument(parameters, 0, VT_BSTR, argument)) {
                    return DISP_E_BADPARAMCOUNT;
                }
                return animation_->SendPayloadInPieces(TextArgument(argument), kPiecePause)
                           ? S_OK
                           : E_FAIL;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    static std::string Lines(const std::vector<std::string>& entries) {
        std::string lines;
        for (const auto& entry : entries) {
            lines += entry + "\n";
        }
        return lines;
    }

    MemoryModel& model_;
    AnimationPort* animation_;
};

}  // namespace

ComPtr<IDispatch> MakeApplication(MemoryModel& model, InterfaceFamily family) {
    return MakeObject<SimApplication>(model, family);
}

ComPtr<IDispatch> MakeControl(MemoryModel& model, AnimationPort* animation) {
    return MakeObject<SimControl>(model, animation);
}

}  // namespace rhapsody_sim
