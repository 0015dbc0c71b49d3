#pragma once
// A driver that already runs on this computer, learnt from what it shows: its main window, and
// there whether Select was pressed and what its VANTREL pane says. The window goes when its
// process ends, so a crashed driver is never taken for a running one.

#include "driver/check/setup_check.h"

namespace rhvtl {

// Nothing found where the system has no such windows.
RunningDriverFacts FindRunningDriver();

}  // namespace rhvtl
