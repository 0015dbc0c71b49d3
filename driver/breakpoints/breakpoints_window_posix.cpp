#include "driver/breakpoints/breakpoints_window.h"

namespace rhvtl {

// Without a user interface the window is never open.
void CloseBreakpointsWindow() {}

bool BreakpointsWindowEnablesAfterDownload() {
    return false;
}

}  // namespace rhvtl
