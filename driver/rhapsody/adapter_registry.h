/*
 * Declares one adapter class per supported Rhapsody release and a registry whose Create turns a
 * release number into a new adapter. Each adapter has only a constructor, which takes the
 * automation server it talks to and defaults to the process's own. The first twelve adapters
 * derive from CRhapsodyAdapter; CRhapsody82 and the four declared after it derive from
 * CRhapsodyTestConductorAdapter. Create returns the adapter through the common base,
 * CRhapsodyBase.
 */
#pragma once

// One adapter class per supported Rhapsody release, and the registry that creates the one for
// the installation the user selected.

#include <cstdint>
#include <memory>

#include "driver/rhapsody/rhapsody_base.h"

namespace rhvtl {

class CRhapsody70 final : public CRhapsodyAdapter {
public:
    // The default reaches whatever SystemAutomationServer gives. On a build without COM, that
    // server registers no ProgID and reaches no running Rhapsody, so an adapter built this way
    // cannot reach Rhapsody.
    explicit CRhapsody70(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody71 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody71(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody72 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody72(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody73 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody73(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody74 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody74(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody75 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody75(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody751 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody751(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody761 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody761(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody80 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody80(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody806 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody806(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody804 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody804(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody805 final : public CRhapsodyAdapter {
public:
    explicit CRhapsody805(AutomationServer& server = SystemAutomationServer());
};
// From this class on, the base is CRhapsodyTestConductorAdapter; the declarations show no other
// difference from the classes above.
class CRhapsody82 final : public CRhapsodyTestConductorAdapter {
public:
    explicit CRhapsody82(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody821 final : public CRhapsodyTestConductorAdapter {
public:
    explicit CRhapsody821(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody83 final : public CRhapsodyTestConductorAdapter {
public:
    explicit CRhapsody83(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody831 final : public CRhapsodyTestConductorAdapter {
public:
    explicit CRhapsody831(AutomationServer& server = SystemAutomationServer());
};
class CRhapsody84 final : public CRhapsodyTestConductorAdapter {
public:
    explicit CRhapsody84(AutomationServer& server = SystemAutomationServer());
};

// Factory is the shape of a function that builds one adapter on a given server and passes
// ownership to the caller through the common base.
class AdapterRegistry {
public:
    using Factory = std::unique_ptr<CRhapsodyBase> (*)(AutomationServer& server);

    // A new adapter for the release versionId (1 to 18), owned by the caller; null when the
    // registry has no row for it.
    static std::unique_ptr<CRhapsodyBase> Create(
        int32_t versionId, AutomationServer& server = SystemAutomationServer());
};

}  // namespace rhvtl
