#pragma once

// The part of Rhapsody's automation model that the driver uses, reduced to the operations it
// calls. The symbol rules and the TestConductor steps are written against these interfaces;
// the COM binding serves them from a running Rhapsody and the in-memory model from a test.
//
// Every read can fail: texts and numbers come back empty, objects come back null, and a null
// object also stands for "none" (no owner, no trigger, no active project). Handles are owned by
// the caller and hold no lock; they are used on the thread that obtained them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rhvtl {

using AutomationText = std::optional<std::string>;
using AutomationNumber = std::optional<int32_t>;

class ModelClass;
class ModelOperation;
class ModelEvent;
class ModelEventReception;
class ModelTransition;
class ModelState;

// Any model element. The As... views ask the element for the interface of a more specific
// role; they give null when the element does not offer it.
class ModelElement {
public:
    virtual ~ModelElement() = default;

    virtual AutomationText Name() = 0;
    virtual std::unique_ptr<ModelElement> Owner() = 0;
    virtual AutomationText Metaclass() = 0;
    virtual AutomationText FullPathName() = 0;
    virtual AutomationText GUID() = 0;
    // Makes Rhapsody show the element in its browser; what it returns means nothing to the
    // driver beyond the call having been accepted.
    virtual AutomationNumber Locate() = 0;

    virtual std::unique_ptr<ModelClass> AsClass() = 0;
    virtual std::unique_ptr<ModelOperation> AsOperation() = 0;
    virtual std::unique_ptr<ModelEvent> AsEvent() = 0;
    virtual std::unique_ptr<ModelEventReception> AsEventReception() = 0;
    virtual std::unique_ptr<ModelTransition> AsTransition() = 0;
    virtual std::unique_ptr<ModelState> AsState() = 0;
};

// A collection with a count and items numbered from 1.
class ModelCollection {
public:
    virtual ~ModelCollection() = default;
    virtual AutomationNumber Count() = 0;
    // The item seen as a model element.
    virtual std::unique_ptr<ModelElement> Item(int32_t index) = 0;
};

class ModelClass : public virtual ModelElement {
public:
    virtual std::unique_ptr<ModelCollection> Operations() = 0;
};

class ModelOperation : public virtual ModelElement {
public:
    virtual AutomationText Visibility() = 0;
    // 0 false, anything else true.
    virtual AutomationNumber IsConstructor() = 0;
    virtual AutomationNumber IsDestructor() = 0;
    virtual AutomationNumber IsTriggered() = 0;
};

class ModelEvent : public virtual ModelElement {};

class ModelEventReception : public virtual ModelElement {
public:
    virtual std::unique_ptr<ModelEvent> Event() = 0;
};

class ModelTrigger {
public:
    virtual ~ModelTrigger() = default;
    // 1 when the trigger is an event or a triggered operation.
    virtual AutomationNumber IsEventOrOperation() = 0;
    // The triggering event or operation.
    virtual std::unique_ptr<ModelElement> EventOrOperation() = 0;
    // 1 when the trigger is a timeout.
    virtual AutomationNumber IsTimeout() = 0;
};

class ModelStatechart {
public:
    virtual ~ModelStatechart() = default;
    virtual std::unique_ptr<ModelElement> OwningClass() = 0;
};

// Transitions and states carry a link that the reusable statechart implementation follows: the
// element of the base class's statechart that this one is inherited from. LinkFlag, asked of
// the element a link led to, is 1 when the element the link started from reuses its code, that
// is, does not override it.
class ModelTransition : public virtual ModelElement {
public:
    virtual std::unique_ptr<ModelElement> Source() = 0;
    virtual std::unique_ptr<ModelElement> Target() = 0;
    virtual std::unique_ptr<ModelTrigger> Trigger() = 0;
    virtual std::unique_ptr<ModelTransition> LinkedTransition() = 0;
    virtual AutomationNumber LinkFlag() = 0;
};

class ModelState : public virtual ModelElement {
public:
    virtual std::unique_ptr<ModelStatechart> Statechart() = 0;
    virtual std::unique_ptr<ModelState> LinkedState() = 0;
    virtual AutomationNumber LinkFlag() = 0;
};

class ModelConfiguration {
public:
    virtual ~ModelConfiguration() = default;
    virtual AutomationText StatechartImplementation() = 0;
};

class ModelProject {
public:
    virtual ~ModelProject() = default;
    virtual std::unique_ptr<ModelConfiguration> ActiveConfiguration() = 0;
    // The element with this GUID text, or none.
    virtual std::unique_ptr<ModelElement> FindElementByGUID(const std::string& guid) = 0;
    // The element with this full path name and metaclass (empty: any metaclass), or none.
    virtual std::unique_ptr<ModelElement> FindElementByFullName(const std::string& fullPath,
                                                                const std::string& metaclass) = 0;
};

class ModelApplication {
public:
    virtual ~ModelApplication() = default;

    virtual std::unique_ptr<ModelElement> SelectedElement() = 0;
    virtual std::unique_ptr<ModelProject> ActiveProject() = 0;
    virtual AutomationText LanguageText() = 0;
    virtual AutomationText VersionText() = 0;
    // Runs the helper that rhapsody.ini names so, as its menu item would; TestConductor's own
    // build and execute commands are such helpers. True when Rhapsody accepted the call.
    virtual bool RunHelper(const std::string& helperName) = 0;
    // Build and rebuild of the generated code. True when Rhapsody accepted the call: Rhapsody
    // gives no result for the build itself.
    virtual bool Build() = 0;
    virtual bool Rebuild() = 0;
};

// A 16-byte COM class identifier, kept as bytes so that portable code can hold it.
using AutomationClassId = std::array<uint8_t, 16>;

// Releases differ in the interface identifiers they answer to.
enum class InterfaceFamily {
    Classic,
    Rhapsody831,
};

// How adapters reach a running Rhapsody.
class AutomationServer {
public:
    virtual ~AutomationServer() = default;

    // The class identity registered for progId; empty when the ProgID is not registered.
    virtual std::optional<AutomationClassId> FindClassId(std::string_view progId) = 0;
    // The running object registered for classId, seen through the family's application
    // interface; null when Rhapsody does not run or does not offer that interface.
    virtual std::unique_ptr<ModelApplication> ReachApplication(const AutomationClassId& classId,
                                                               InterfaceFamily family) = 0;
    // Prepares the calling thread for automation calls; true when EndThreadUse must follow.
    virtual bool BeginThreadUse() = 0;
    virtual void EndThreadUse() = 0;
};

// The server of this platform: COM on Windows, nothing reachable elsewhere.
AutomationServer& SystemAutomationServer();

// Holds the calling thread's use of automation for one scope.
class AutomationThreadScope {
public:
    explicit AutomationThreadScope(AutomationServer& server)
        : server_(server), entered_(server.BeginThreadUse()) {}
    ~AutomationThreadScope() {
        if (entered_) {
            server_.EndThreadUse();
        }
    }
    AutomationThreadScope(const AutomationThreadScope&) = delete;
    AutomationThreadScope& operator=(const AutomationThreadScope&) = delete;

    bool entered() const { return entered_; }

private:
    AutomationServer& server_;
    bool entered_;
};

}  // namespace rhvtl
