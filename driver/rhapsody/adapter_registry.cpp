#include "driver/rhapsody/adapter_registry.h"

#include <array>
#include <string_view>

namespace rhvtl {
namespace {

constexpr const char* kRhapsodyProgId = "Rhapsody.Application";
// Rhapsody 8.3 and later register their automation server under a ProgID of their own.
constexpr const char* kRhapsody2ProgId = "Rhapsody2.Application";

constexpr AdapterBinding kClassic{kRhapsodyProgId, InterfaceFamily::Classic};
constexpr AdapterBinding kClassic2{kRhapsody2ProgId, InterfaceFamily::Classic};
constexpr AdapterBinding k831Family{kRhapsody2ProgId, InterfaceFamily::Rhapsody831};

template <typename Adapter>
std::unique_ptr<CRhapsodyBase> Make(AutomationServer& server) {
    return std::make_unique<Adapter>(server);
}

struct Registration {
    int32_t versionId;
    // The version text Rhapsody reports; null where no running release reports one.
    const char* versionText;
    AdapterRegistry::Factory factory;
};

// The whole registry, constant-initialised: it is complete before any code of the program
// runs, whatever the order of static constructors, and a linker that drops unreferenced
// objects from the static library cannot drop a row, because the lookup lives here too.
constexpr std::array<Registration, 18> kRegistrations{{
    {1, "7.0", Make<CRhapsody70>},
    {2, "7.1", Make<CRhapsody71>},
    {3, "7.2", Make<CRhapsody72>},
    {4, "7.3", Make<CRhapsody73>},
    {5, "7.4", Make<CRhapsody74>},
    {6, "7.5", Make<CRhapsody75>},
    {7, "7.5.1", Make<CRhapsody751>},
    {8, "7.6.1", Make<CRhapsody761>},
    {9, nullptr, Make<CRhapsody80>},
    {10, "8.0.3", Make<CRhapsody806>},
    {11, "8.0.4", Make<CRhapsody804>},
    {12, "8.0.5", Make<CRhapsody805>},
    {13, "8.0.6", Make<CRhapsody806>},
    {14, "8.2", Make<CRhapsody82>},
    {15, "8.2.1", Make<CRhapsody821>},
    {16, "8.3", Make<CRhapsody83>},
    {17, "8.3.1", Make<CRhapsody831>},
    {18, "8.4", Make<CRhapsody84>},
}};

}  // namespace

CRhapsody70::CRhapsody70(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody71::CRhapsody71(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody72::CRhapsody72(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody73::CRhapsody73(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody74::CRhapsody74(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody75::CRhapsody75(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody751::CRhapsody751(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody761::CRhapsody761(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody80::CRhapsody80(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody806::CRhapsody806(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody804::CRhapsody804(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody805::CRhapsody805(AutomationServer& server) : CRhapsodyAdapter(kClassic, server) {}
CRhapsody82::CRhapsody82(AutomationServer& server)
    : CRhapsodyTestConductorAdapter(kClassic, server) {}
CRhapsody821::CRhapsody821(AutomationServer& server)
    : CRhapsodyTestConductorAdapter(kClassic, server) {}
CRhapsody83::CRhapsody83(AutomationServer& server)
    : CRhapsodyTestConductorAdapter(kClassic2, server) {}
CRhapsody831::CRhapsody831(AutomationServer& server)
    : CRhapsodyTestConductorAdapter(k831Family, server) {}
CRhapsody84::CRhapsody84(AutomationServer& server)
    : CRhapsodyTestConductorAdapter(k831Family, server) {}

std::unique_ptr<CRhapsodyBase> AdapterRegistry::Create(int32_t versionId,
                                                       AutomationServer& server) {
    for (const Registration& row : kRegistrations) {
        if (row.versionId == versionId) {
            return row.factory(server);
        }
    }
    return nullptr;
}

int32_t VersionIdFromText(const std::string& versionText) {
    // Whole texts only: "8.4.0" is not "8.4", and "8.3.1" is not "8.3".
    for (auto row = kRegistrations.rbegin(); row != kRegistrations.rend(); ++row) {
        if (row->versionText != nullptr && versionText == std::string_view(row->versionText)) {
            return row->versionId;
        }
    }
    return 0;
}

}  // namespace rhvtl
