#include "driver/rhapsody/automation_members.h"
#include "driver/rhapsody/object_model.h"

namespace rhvtl {
namespace {

// Without COM no Rhapsody can be reached: no ProgID is registered and nothing runs.
class NoAutomationServer final : public AutomationServer {
public:
    std::optional<AutomationClassId> FindClassId(std::string_view) override { return std::nullopt; }
    std::unique_ptr<ModelApplication> ReachApplication(const AutomationClassId&,
                                                       InterfaceFamily) override {
        return nullptr;
    }
    bool BeginThreadUse() override { return false; }
    void EndThreadUse() override {}
};

}  // namespace

AutomationServer& SystemAutomationServer() {
    static NoAutomationServer server;
    return server;
}

AutomationCallCounts CountAutomationCalls() {
    return {};
}

}  // namespace rhvtl
