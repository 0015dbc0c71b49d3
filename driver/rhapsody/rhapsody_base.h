#pragma once

// The adapter over one Rhapsody release. Releases differ only in how they are reached: the
// ProgID and the interface identifiers of their type library. The symbol rules and the
// show-in-model request are the same for all of them and live in symbol_mapping.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/rhapsody/object_model.h"
#include "driver/rhapsody/symbol_mapping.h"

namespace rhvtl {

// TestConductor scopes.
constexpr int32_t kScopeTestPackage = 0;
constexpr int32_t kScopeTestContext = 1;
constexpr int32_t kScopeTestCase = 2;

// The versionId whose version text Rhapsody reports; 0 when the text names none.
int32_t VersionIdFromText(const std::string& versionText);

class CRhapsodyBase {
public:
    // Resolves the adapter's ProgID; false when it is not registered.
    virtual bool InitClassId() = 0;
    // Reaches the running Rhapsody and learns its language and version; false when Rhapsody
    // does not run or does not answer.
    virtual bool Attach() = 0;
    virtual int32_t GetReportedVersionId();
    // kLanguageUnknown, kLanguageC or kLanguageCpp.
    virtual int32_t GetLanguage();
    virtual ~CRhapsodyBase() = default;

    virtual ElementRecords CollectSelectedSymbols(bool firstOnly) = 0;
    virtual void CollectClassSymbols(ModelClass* modelClass, ElementRecords& records,
                                     bool firstOnly) = 0;
    virtual void AddOperationSymbol(ModelOperation* operation, ElementRecords& records) = 0;
    virtual void AddCleanupSymbol(ModelOperation* operation, ElementRecords& records) = 0;
    virtual void AddInitializerSymbol(ModelOperation* operation, ElementRecords& records) = 0;
    virtual void AddEventSymbol(ModelEvent* event, ElementRecords& records) = 0;
    virtual void AddTransitionSymbol(ModelTransition* transition, ElementRecords& records,
                                     bool reusable) = 0;
    virtual void AddDefaultTransitionSymbol(ModelTransition* transition, ElementRecords& records,
                                            bool reusable) = 0;
    virtual void AddStateSymbol(ModelState* state, ElementRecords& records, bool reusable) = 0;
    virtual void ShowInRhapsody(const std::string& text, int32_t code) = 0;

    // Releases without TestConductor support report failure (true) and do nothing.
    virtual bool BuildTestConductor(bool rebuild, int32_t scope);
    virtual bool ExecuteTestConductor(int32_t scope);

    // The ProgID under which this release registers its automation server, for telling the
    // user which one is missing; empty when the adapter does not know it.
    virtual std::string GetProgId() const;

    CRhapsodyBase(const CRhapsodyBase&) = delete;
    CRhapsodyBase& operator=(const CRhapsodyBase&) = delete;

protected:
    CRhapsodyBase() = default;

    // Written by InitClassId and Attach on the driver thread, read by the helper executor and
    // the show-in-model worker; classIdKnown publishes classId.
    AutomationClassId classId{};
    std::atomic<bool> versionKnown{false};
    std::atomic<int32_t> language{kLanguageUnknown};
    std::atomic<int32_t> reportedVersionId{0};
    std::atomic<bool> classIdKnown{false};
};

// How one release is reached.
struct AdapterBinding {
    const char* progId;
    InterfaceFamily family;
};

// The adapter behaviour every release shares, over the binding its release class names.
class CRhapsodyAdapter : public CRhapsodyBase {
public:
    bool InitClassId() override;
    bool Attach() override;
    std::string GetProgId() const override { return binding_.progId; }

    ElementRecords CollectSelectedSymbols(bool firstOnly) override;
    void CollectClassSymbols(ModelClass* modelClass, ElementRecords& records,
                             bool firstOnly) override;
    void AddOperationSymbol(ModelOperation* operation, ElementRecords& records) override;
    void AddCleanupSymbol(ModelOperation* operation, ElementRecords& records) override;
    void AddInitializerSymbol(ModelOperation* operation, ElementRecords& records) override;
    void AddEventSymbol(ModelEvent* event, ElementRecords& records) override;
    void AddTransitionSymbol(ModelTransition* transition, ElementRecords& records,
                             bool reusable) override;
    void AddDefaultTransitionSymbol(ModelTransition* transition, ElementRecords& records,
                                    bool reusable) override;
    void AddStateSymbol(ModelState* state, ElementRecords& records, bool reusable) override;
    void ShowInRhapsody(const std::string& text, int32_t code) override;

protected:
    CRhapsodyAdapter(AdapterBinding binding, AutomationServer& server)
        : binding_(binding), server_(server) {}

    // The running application through this release's interfaces, fetched anew on the calling
    // thread; null when Rhapsody cannot be reached.
    std::unique_ptr<ModelApplication> ReachApplication();
    AutomationServer& server() { return server_; }

private:
    AdapterBinding binding_;
    AutomationServer& server_;
};

// The releases whose TestConductor helpers work (8.2 and later): the build and execute steps
// are the same in both interface families, which the binding already tells apart.
class CRhapsodyTestConductorAdapter : public CRhapsodyAdapter {
public:
    bool BuildTestConductor(bool rebuild, int32_t scope) override;
    bool ExecuteTestConductor(int32_t scope) override;

protected:
    using CRhapsodyAdapter::CRhapsodyAdapter;
};

}  // namespace rhvtl
