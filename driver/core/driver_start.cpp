#include "driver/core/driver_start.h"

#include "driver/core/report.h"

namespace rhvtl {

// The driver thread does not exist in this build yet. Say so where the user looks, rather than
// leave the panes to suggest that a connection is being attempted.
void StartDriver() {
    GetDriverReport().Log(
        "The driver is not part of this build: Rhapsody and VANTREL will not be connected.");
}

}  // namespace rhvtl
