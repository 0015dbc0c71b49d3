#pragma once
// What the Helpers dialog shows and changes: whether each of the driver's ten debugger helpers
// appears in the model elements' menus of one Rhapsody installation, read from and written to
// the isVisible keys of the entries the install made.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "driver/install/installations.h"

namespace rhvtl {

inline constexpr size_t kDebuggerHelperCount = 10;

struct HelperVisibility {
    bool found = false;
    uint32_t index = 0;  // the helper's entry number in [Helpers]
    bool visible = false;
};

struct HelperVisibilityState {
    // In the order of the helper commands 1 to 10 (Show In first, Disable All last).
    std::array<HelperVisibility, kDebuggerHelperCount> helpers;
    // The installation whose entries the flags belong to; none until a load succeeds, and none
    // again after a failed one, so that a save never writes one installation's entry numbers
    // into another's file.
    std::optional<size_t> loadedInstallation;
};

// Loads the flags of installation `index` of the list. Returns the message for the user when
// the installation or its entries cannot be used.
std::optional<std::string> LoadHelperVisibility(HelperVisibilityState& state,
                                                const RhapsodyInstallationList& list, size_t index);

// Writes the flags into the rhapsody.ini of installation `index`, in one replacement of the
// file. Returns the message for the user when nothing could be written.
std::optional<std::string> SaveHelperVisibility(const HelperVisibilityState& state,
                                                const RhapsodyInstallationList& list, size_t index);

}  // namespace rhvtl
