/*
 * Implements the driver's Rhapsody object model over COM IDispatch. ComAutomationServer turns a
 * ProgID into a class id, finds the running application and views it through the Application
 * interface of the chosen family; the wrapper classes then hand out further wrappers for the
 * objects that calls return. Every call goes through Invoke, which takes the DISPID from a
 * process-wide cache filled by GetIDsOfNames, calls the member as the property or method the table
 * says, and reports any failure once to RefusedMemberReport. ComElement views one object per role
 * through QueryInterface and shares the cached reads of one element among its views. Two atomic
 * counters record every round trip.
 */
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "driver/platform/com_ptr_win32.h"
#include "driver/platform/com_values_win32.h"
#include "driver/platform/text.h"
#include "driver/rhapsody/automation_members.h"
#include "driver/rhapsody/object_model.h"

namespace rhvtl {
namespace {

// Every one of these is a round trip to Rhapsody's process.
std::atomic<uint64_t> nameLookupCount{0};
// Atomic, because several threads may call into Rhapsody. CountAutomationCalls reads both
// counters.
std::atomic<uint64_t> callCount{0};

// DISPIDs do not change for an interface of a registered type library: each member's is asked
// for once per family and role, and then every call is a single Invoke.
class DispIdCache {
public:
    // Every slot starts as kUnknown, so Find can tell an unasked member from any real DISPID.
    DispIdCache() {
        for (auto& slot : slots_) {
            slot.store(kUnknown, std::memory_order_relaxed);
        }
    }

    // The first call for a family, role and member asks Rhapsody and stores the answer. Later
    // calls return the stored id without a round trip. A failed lookup is not stored, so it is
    // asked again next time, while the report is written only once.
    bool Find(IDispatch* dispatch, InterfaceFamily family, AutomationRole role,
              AutomationMember member, DISPID& id) {
        auto& slot = slots_[Index(family, role, member)];
        // The acquire load pairs with the release store below, so a thread that sees an id also
        // sees it complete.
        int64_t known = slot.load(std::memory_order_acquire);
        if (known != kUnknown) {
            id = static_cast<DISPID>(known);
            return true;
        }
        // GetIDsOfNames takes a non-const name array, hence the cast; the name itself is read
        // only.
        LPOLESTR name = const_cast<LPOLESTR>(MemberName(family, member));
        ++nameLookupCount;
        const HRESULT status =
            dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(status)) {
            // DISP_E_UNKNOWNNAME is told apart so that the report can say the release does not
            // offer the member, rather than that it refused the call.
            GetRefusedMemberReport().Refused(member, status == DISP_E_UNKNOWNNAME,
                                             static_cast<uint32_t>(status));
            return false;
        }
        slot.store(id, std::memory_order_release);
        return true;
    }

private:
    // A DISPID is a 32-bit LONG, so INT64_MIN can never be a real id.
    static constexpr int64_t kUnknown = INT64_MIN;
    // Row-major index. For family 1, role Element (3) and member Name (11): (1*13+3)*37+11 = 603,
    // within the 962 slots.
    static size_t Index(InterfaceFamily family, AutomationRole role, AutomationMember member) {
        return (static_cast<size_t>(family) * kAutomationRoleCount + static_cast<size_t>(role)) *
                   kAutomationMemberCount +
               static_cast<size_t>(member);
    }

    // Sized for two family values, times every role and every member.
    std::array<std::atomic<int64_t>, 2 * kAutomationRoleCount * kAutomationMemberCount> slots_;
};

// One cache for the process, created on first use.
DispIdCache& DispIds() {
    static DispIdCache cache;
    return cache;
}

// One automation object seen through the interface of one role.
struct DispatchTarget {
    ComPtr<IDispatch> dispatch;
    InterfaceFamily family;
    AutomationRole role;
};

// Invokes member with arguments given last first, as DISPPARAMS wants them, as the kind the
// member is published with: Rhapsody's dispatch interfaces refuse a property read as a method
// call and the other way round.
bool Invoke(const DispatchTarget& target, AutomationMember member, VARIANT* arguments, UINT count,
            Variant& result) {
    // DISPIDs are cached per role because the same member name can map to different ids on
    // different interfaces.
    DISPID id = 0;
    if (!DispIds().Find(target.dispatch.get(), target.family, target.role, member, id)) {
        return false;
    }
    // No named arguments. count is the number of positional VARIANTs, which the caller has already
    // placed last first.
    DISPPARAMS parameters{arguments, nullptr, count, 0};
    const WORD flags = MemberBinding(member).kind == MemberKind::PropertyGet
                           ? DISPATCH_PROPERTYGET
                           : DISPATCH_METHOD;
    // Counted before the call, so failed calls are counted as well.
    ++callCount;
    const HRESULT status = target.dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags,
                                                   &parameters, result.Receive(), nullptr, nullptr);
    if (FAILED(status)) {
        // Call failures never count as an unknown name, so the report prints the HRESULT.
        GetRefusedMemberReport().Refused(member, false, static_cast<uint32_t>(status));
        return false;
    }
    return true;
}

// Converts in place to BSTR. A null BSTR gives an empty string rather than no text.
AutomationText ToText(Variant& value) {
    if (value.value().vt != VT_BSTR &&
        FAILED(VariantChangeType(value.get(), value.get(), 0, VT_BSTR))) {
        return std::nullopt;
    }
    BSTR text = value.value().bstrVal;
    return Narrow(std::wstring_view(text, text ? SysStringLen(text) : 0));
}

AutomationText ReadText(const DispatchTarget& target, AutomationMember member) {
    Variant result;
    if (!Invoke(target, member, nullptr, 0, result)) {
        return std::nullopt;
    }
    return ToText(result);
}

// A VARIANT_TRUE boolean converts to -1, not 1, so callers should test flags for non-zero.
AutomationNumber ReadNumber(const DispatchTarget& target, AutomationMember member) {
    Variant result;
    if (!Invoke(target, member, nullptr, 0, result) ||
        FAILED(VariantChangeType(result.get(), result.get(), 0, VT_I4))) {
        return std::nullopt;
    }
    return static_cast<int32_t>(result.value().lVal);
}

// A second owner of the same interface; null stays null.
ComPtr<IDispatch> Share(IDispatch* object) {
    // The explicit AddRef is the reference the new ComPtr will release; writing through Receive
    // stores the pointer as it is.
    ComPtr<IDispatch> shared;
    if (object != nullptr) {
        object->AddRef();
        *shared.Receive() = object;
    }
    return shared;
}

// A second target on the same object with its own reference. It is used to remember where a link
// started.
DispatchTarget Copy(const DispatchTarget& target) {
    return {Share(target.dispatch.get()), target.family, target.role};
}

// An object in a result; null for "none", however Rhapsody spells it.
ComPtr<IDispatch> ToObject(const Variant& value) {
    // A null VT_DISPATCH gives null through Share. VT_EMPTY, VT_NULL and any other type also give
    // null.
    const VARIANT& v = value.value();
    if (v.vt == VT_DISPATCH) {
        return Share(v.pdispVal);
    }
    ComPtr<IDispatch> object;
    if (v.vt == VT_UNKNOWN && v.punkVal != nullptr) {
        // A failed QueryInterface leaves object null.
        v.punkVal->QueryInterface(IID_IDispatch, object.ReceiveVoid());
    }
    return object;
}

ComPtr<IDispatch> ReadObject(const DispatchTarget& target, AutomationMember member,
                             VARIANT* arguments, UINT count) {
    Variant result;
    if (!Invoke(target, member, arguments, count, result)) {
        return {};
    }
    return ToObject(result);
}

ComPtr<IDispatch> ReadObject(const DispatchTarget& target, AutomationMember member) {
    return ReadObject(target, member, nullptr, 0);
}

// The object through the interface of role: QueryInterface for the family's identifier.
ComPtr<IDispatch> View(IUnknown* object, InterfaceFamily family, AutomationRole role) {
    ComPtr<IDispatch> viewed;
    const wchar_t* idText = InterfaceIdText(family, role);
    IID iid{};
    if (object == nullptr || idText == nullptr ||
        FAILED(IIDFromString(const_cast<LPOLESTR>(idText), &iid))) {
        return viewed;
    }
    // Counted only when QueryInterface is actually sent.
    ++callCount;
    if (FAILED(object->QueryInterface(iid, viewed.ReceiveVoid()))) {
        viewed.Reset();
    }
    return viewed;
}

// Reads of one element that cannot change while an operation runs are kept with the element,
// shared by its views, so that a rule asking twice costs one call.
struct ElementReads {
    // Only successful reads are stored. Locate, Count and the link flag read live and never pass
    // through here.
    std::map<AutomationMember, std::string> texts;
    std::map<AutomationMember, int32_t> numbers;
};

// One class serves every element role; which role's members actually work depends on the interface
// in target_.
class ComElement final : public ModelClass,
                         public ModelOperation,
                         public ModelEvent,
                         public ModelEventReception,
                         public ModelTransition,
                         public ModelState {
public:
    ComElement(DispatchTarget target, std::shared_ptr<ElementReads> reads,
               std::optional<DispatchTarget> linkedFrom = std::nullopt)
        : target_(std::move(target)), reads_(std::move(reads)), linkedFrom_(std::move(linkedFrom)) {}

    // The element behind an object Rhapsody returned. Every model object's dispatch interface
    // already serves the model element's members, so that view is the object as it came;
    // the views of a more specific role ask for that role's interface, and an object that
    // does not offer it is no such element.
    static std::unique_ptr<ComElement> FromObject(
        const ComPtr<IDispatch>& object, InterfaceFamily family,
        AutomationRole role = AutomationRole::Element,
        std::optional<DispatchTarget> linkedFrom = std::nullopt) {
        ComPtr<IDispatch> viewed;
        if (role == AutomationRole::Element) {
            viewed = Share(object.get());
        } else {
            viewed = View(object.get(), family, role);
        }
        // A null object and an object refusing the role's interface both end here with null.
        if (!viewed) {
            return nullptr;
        }
        return std::make_unique<ComElement>(DispatchTarget{std::move(viewed), family, role},
                                            std::make_shared<ElementReads>(),
                                            std::move(linkedFrom));
    }

    AutomationText Name() override { return Text(AutomationMember::Name); }
    std::unique_ptr<ModelElement> Owner() override { return Related(AutomationMember::Owner); }
    AutomationText Metaclass() override { return Text(AutomationMember::Metaclass); }
    AutomationText FullPathName() override { return Text(AutomationMember::FullPathName); }
    AutomationText GUID() override { return Text(AutomationMember::GUID); }
    // Not remembered: each call shows the element in the browser again.
    AutomationNumber Locate() override {
        return ReadNumber(target_, AutomationMember::LocateInBrowser);
    }

    // The As views query the same object for another interface and share reads_, so a Name read
    // through the class view is answered from an earlier read through the element view.
    std::unique_ptr<ModelClass> AsClass() override { return As(AutomationRole::Class); }
    std::unique_ptr<ModelOperation> AsOperation() override { return As(AutomationRole::Operation); }
    std::unique_ptr<ModelEvent> AsEvent() override { return As(AutomationRole::Event); }
    std::unique_ptr<ModelEventReception> AsEventReception() override {
        return As(AutomationRole::EventReception);
    }
    std::unique_ptr<ModelTransition> AsTransition() override {
        return As(AutomationRole::Transition);
    }
    std::unique_ptr<ModelState> AsState() override { return As(AutomationRole::State); }

    std::unique_ptr<ModelCollection> Operations() override;

    AutomationText Visibility() override { return Text(AutomationMember::Visibility); }
    AutomationNumber IsConstructor() override { return Number(AutomationMember::IsConstructor); }
    AutomationNumber IsDestructor() override { return Number(AutomationMember::IsDestructor); }
    AutomationNumber IsTriggered() override { return Number(AutomationMember::IsTriggered); }

    // The event is viewed as the Event role, so an object without that interface gives null.
    std::unique_ptr<ModelEvent> Event() override {
        return FromObject(ReadObject(target_, AutomationMember::Event), target_.family,
                          AutomationRole::Event);
    }

    std::unique_ptr<ModelElement> Source() override { return Related(AutomationMember::Source); }
    std::unique_ptr<ModelElement> Target() override { return Related(AutomationMember::Target); }
    std::unique_ptr<ModelTrigger> Trigger() override;
    // Passing this transition as linkedFrom lets the returned transition's LinkFlag ask whether
    // this one overrides it.
    std::unique_ptr<ModelTransition> LinkedTransition() override {
        return FromObject(ReadObject(target_, AutomationMember::TransitionInheritsFrom),
                          target_.family, AutomationRole::Transition, Copy(target_));
    }
    // Rhapsody publishes no flag of the link itself. getInheritsFrom gave an element, or this
    // one would not exist; the element it started from reuses this one's code unless it
    // overrides it.
    AutomationNumber LinkFlag() override {
        // An element not reached through a link reports 0.
        if (!linkedFrom_) {
            return 0;
        }
        // The flag is read on the element the link started from, with that element's own role.
        const AutomationMember isOverridden = linkedFrom_->role == AutomationRole::State
                                                  ? AutomationMember::StateIsOverridden
                                                  : AutomationMember::TransitionIsOverridden;
        AutomationNumber overridden = ReadNumber(*linkedFrom_, isOverridden);
        if (!overridden) {
            return std::nullopt;
        }
        // Inverts the origin's flag: isOverridden 0 gives 1 (the link is followed), and any
        // non-zero value, such as -1, gives 0.
        return *overridden != 0 ? 0 : 1;
    }

    std::unique_ptr<ModelStatechart> Statechart() override;
    std::unique_ptr<ModelState> LinkedState() override {
        return FromObject(ReadObject(target_, AutomationMember::StateInheritsFrom), target_.family,
                          AutomationRole::State, Copy(target_));
    }

private:
    AutomationText Text(AutomationMember member) {
        return Remembered(reads_->texts, member, ReadText);
    }
    AutomationNumber Number(AutomationMember member) {
        return Remembered(reads_->numbers, member, ReadNumber);
    }
    // What an earlier read of member gave, else what read gives now, kept when it succeeds.
    template <typename Value, typename Read>
    std::optional<Value> Remembered(std::map<AutomationMember, Value>& known,
                                    AutomationMember member, Read read) {
        if (auto found = known.find(member); found != known.end()) {
            return found->second;
        }
        // A failed read is not stored, so a later call asks Rhapsody again.
        std::optional<Value> value = read(target_, member);
        if (value) {
            known[member] = *value;
        }
        return value;
    }
    // Related objects come back in the plain Element role with their own fresh reads; they share
    // nothing with this element.
    std::unique_ptr<ModelElement> Related(AutomationMember member) {
        return FromObject(ReadObject(target_, member), target_.family);
    }
    // Unlike FromObject, reuses reads_, because the view is the same element. Members are distinct
    // per role, so the shared maps cannot mix up answers.
    std::unique_ptr<ComElement> As(AutomationRole role) {
        ComPtr<IDispatch> viewed = View(target_.dispatch.get(), target_.family, role);
        if (!viewed) {
            return nullptr;
        }
        return std::make_unique<ComElement>(DispatchTarget{std::move(viewed), target_.family, role},
                                            reads_);
    }

    DispatchTarget target_;
    // Shared with every view created by As.
    std::shared_ptr<ElementReads> reads_;
    // The transition or state whose link led here, if one did.
    std::optional<DispatchTarget> linkedFrom_;
};

// Objects used through IDispatch as they come, in the role their handle gives them.
template <AutomationRole role>
class ComPlain {
public:
    // The role is fixed by the template argument, so each plain handle always uses the DISPIDs
    // cached for its own role.
    ComPlain(ComPtr<IDispatch> dispatch, InterfaceFamily family)
        : target_{std::move(dispatch), family, role} {}

protected:
    DispatchTarget target_;
};

template <typename Handle>
std::unique_ptr<Handle> Plain(ComPtr<IDispatch> object, InterfaceFamily family) {
    // A null object gives a null handle, so callers see "none" and not a handle that fails on
    // every call.
    if (!object) {
        return nullptr;
    }
    return std::make_unique<Handle>(std::move(object), family);
}

class ComCollection final : public ModelCollection, ComPlain<AutomationRole::Collection> {
public:
    using ComPlain::ComPlain;

    AutomationNumber Count() override { return ReadNumber(target_, AutomationMember::Count); }
    // The index goes to Rhapsody unchanged as a VT_I4; its base is whatever Item accepts.
    std::unique_ptr<ModelElement> Item(int32_t index) override {
        VARIANT argument;
        VariantInit(&argument);
        argument.vt = VT_I4;
        argument.lVal = index;
        // Each item is wrapped in the plain Element role; callers narrow it with the As methods.
        return ComElement::FromObject(ReadObject(target_, AutomationMember::Item, &argument, 1),
                                      target_.family);
    }
};

std::unique_ptr<ModelCollection> ComElement::Operations() {
    return Plain<ComCollection>(ReadObject(target_, AutomationMember::Operations), target_.family);
}

class ComTrigger final : public ModelTrigger, ComPlain<AutomationRole::Trigger> {
public:
    using ComPlain::ComPlain;

    AutomationNumber IsEventOrOperation() override {
        return ReadNumber(target_, AutomationMember::IsEventOrOperation);
    }
    std::unique_ptr<ModelElement> EventOrOperation() override {
        return ComElement::FromObject(ReadObject(target_, AutomationMember::EventOrOperation),
                                      target_.family);
    }
    AutomationNumber IsTimeout() override {
        return ReadNumber(target_, AutomationMember::IsTimeout);
    }
};

std::unique_ptr<ModelTrigger> ComElement::Trigger() {
    return Plain<ComTrigger>(ReadObject(target_, AutomationMember::Trigger), target_.family);
}

class ComStatechart final : public ModelStatechart, ComPlain<AutomationRole::Statechart> {
public:
    using ComPlain::ComPlain;

    std::unique_ptr<ModelElement> OwningClass() override {
        return ComElement::FromObject(ReadObject(target_, AutomationMember::OwningClass),
                                      target_.family);
    }
};

std::unique_ptr<ModelStatechart> ComElement::Statechart() {
    return Plain<ComStatechart>(ReadObject(target_, AutomationMember::Statechart), target_.family);
}

class ComConfiguration final : public ModelConfiguration, ComPlain<AutomationRole::Configuration> {
public:
    using ComPlain::ComPlain;

    AutomationText StatechartImplementation() override {
        return ReadText(target_, AutomationMember::StatechartImplementation);
    }
};

// A text argument; false when the string cannot be allocated, which ends the call as a
// failed one.
bool TextArgument(const std::string& text, Bstr& owner, VARIANT& argument) {
    // owner keeps the BSTR alive, and argument only points at it. The owner must therefore outlive
    // the call, which is why callers declare it alongside argument.
    owner = Bstr(Widen(text));
    if (!owner.valid()) {
        return false;
    }
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = owner.get();
    return true;
}

class ComProject final : public ModelProject, ComPlain<AutomationRole::Project> {
public:
    using ComPlain::ComPlain;

    std::unique_ptr<ModelConfiguration> ActiveConfiguration() override {
        return Plain<ComConfiguration>(ReadObject(target_, AutomationMember::ActiveConfiguration),
                                       target_.family);
    }
    std::unique_ptr<ModelElement> FindElementByGUID(const std::string& guid) override {
        Bstr owner;
        VARIANT argument;
        if (!TextArgument(guid, owner, argument)) {
            return nullptr;
        }
        return ComElement::FromObject(
            ReadObject(target_, AutomationMember::FindElementByGUID, &argument, 1), target_.family);
    }
    std::unique_ptr<ModelElement> FindElementByFullName(const std::string& fullPath,
                                                        const std::string& metaclass) override {
        Bstr pathOwner;
        Bstr metaclassOwner;
        // findElementsByFullName takes the path first and the metaclass second, so the metaclass
        // goes into slot 0.
        VARIANT arguments[2];
        // Last argument first.
        if (!TextArgument(metaclass, metaclassOwner, arguments[0]) ||
            !TextArgument(fullPath, pathOwner, arguments[1])) {
            return nullptr;
        }
        return ComElement::FromObject(
            ReadObject(target_, AutomationMember::FindElementByFullName, arguments, 2),
            target_.family);
    }
};

class ComApplication final : public ModelApplication, ComPlain<AutomationRole::Application> {
public:
    using ComPlain::ComPlain;

    std::unique_ptr<ModelElement> SelectedElement() override {
        return ComElement::FromObject(ReadObject(target_, AutomationMember::SelectedElement),
                                      target_.family);
    }
    std::unique_ptr<ModelProject> ActiveProject() override {
        return Plain<ComProject>(ReadObject(target_, AutomationMember::ActiveProject),
                                 target_.family);
    }
    AutomationText LanguageText() override {
        return ReadText(target_, AutomationMember::LanguageText);
    }
    AutomationText VersionText() override {
        return ReadText(target_, AutomationMember::VersionText);
    }
    bool RunHelper(const std::string& helperName) override {
        return CallWithText(AutomationMember::RunHelper, helperName);
    }
    // Only the HRESULT says whether the request succeeded; any returned value is discarded.
    bool Build() override { return Call(AutomationMember::Build); }
    bool Rebuild() override { return Call(AutomationMember::Rebuild); }

private:
    // Rhapsody reports the status of these requests in the call's HRESULT only.
    bool Call(AutomationMember member, VARIANT* argument = nullptr) {
        Variant result;
        // The argument count follows whether an argument was given: one or none.
        return Invoke(target_, member, argument, argument != nullptr ? 1 : 0, result);
    }
    bool CallWithText(AutomationMember member, const std::string& text) {
        Bstr owner;
        VARIANT argument;
        // If the string cannot be allocated, nothing is sent to Rhapsody.
        return TextArgument(text, owner, argument) && Call(member, &argument);
    }
};

class ComAutomationServer final : public AutomationServer {
public:
    // The CLSID's bytes are copied into the platform-neutral AutomationClassId; the static_assert
    // ties the two sizes together.
    std::optional<AutomationClassId> FindClassId(std::string_view progId) override {
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(Widen(progId).c_str(), &clsid))) {
            return std::nullopt;
        }
        AutomationClassId id{};
        static_assert(sizeof(clsid) == sizeof(id));
        std::memcpy(id.data(), &clsid, sizeof(clsid));
        return id;
    }

    // GetActiveObject only finds an instance already registered as running; no Rhapsody is
    // started.
    std::unique_ptr<ModelApplication> ReachApplication(const AutomationClassId& classId,
                                                       InterfaceFamily family) override {
        CLSID clsid{};
        std::memcpy(&clsid, classId.data(), sizeof(clsid));
        ComPtr<IUnknown> running;
        ++callCount;
        // A success that still leaves no object is treated as failure too.
        if (FAILED(GetActiveObject(clsid, nullptr, running.Receive())) || !running) {
            return nullptr;
        }
        // If the application does not answer the family's interface, Plain returns null.
        ComPtr<IDispatch> application = View(running.get(), family, AutomationRole::Application);
        return Plain<ComApplication>(std::move(application), family);
    }

    bool BeginThreadUse() override {
        // S_FALSE (already initialised here) also has to be balanced by CoUninitialize;
        // a thread in another apartment mode must not be uninitialised by us.
        return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }
    // Callers should call this only after BeginThreadUse returned true; otherwise the
    // CoUninitialize has no matching initialisation.
    void EndThreadUse() override { CoUninitialize(); }
};

}  // namespace

// One server for the process, created on first use.
AutomationServer& SystemAutomationServer() {
    static ComAutomationServer server;
    return server;
}

AutomationCallCounts CountAutomationCalls() {
    // Two separate loads, so a call finishing in between can leave the two numbers out of step by
    // one.
    return {nameLookupCount.load(), callCount.load()};
}

}  // namespace rhvtl
