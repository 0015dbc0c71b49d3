#include "driver/core/main_window.h"
#include "driver/core/startup.h"

namespace rhvtl {

// The main window is a Windows dialog; elsewhere there is nothing to show.
int RunMainWindow(const std::vector<std::string>&) {
    return kExitModeNotAvailable;
}

}  // namespace rhvtl
