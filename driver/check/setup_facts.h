#pragma once
// What "Check setup" finds on this computer: the settings file and its load, the driver's
// ports, the debugger's answer and each Rhapsody installation, through the same modules the
// driver uses for them (the settings load, the installation list, the [Helpers] reader, the
// IDE DLL dialog's reading of the properties files, the adapters, the link layer).

#include <string>

#include "driver/check/setup_check.h"
#include "driver/install/installations.h"

namespace rhvtl {

struct SetupCheckContext {
    std::string settingsPath;   // as the load opens it
    std::string workingFolder;  // the full path of the folder it lies in; empty when unknown
    const RhapsodyInstallationList* installations = nullptr;
    // The installation whose rhapsody.ini holds the animation port the driver would use: the
    // selected one, or the one the version selector offers first; null for none.
    const RhapsodyInstallation* animationInstallation = nullptr;
    std::string driverExecutable;  // this RhVTLDriver.exe; empty when unknown
    RunningDriverFacts runningDriver;
};

// Tries each thing as the driver would, changing nothing: ports are bound and let go at once,
// VANTREL is greeted and left at once (not at all while a driver is connected to it), a file
// is opened for writing without writing, and a probe file is made and removed.
SetupFacts GatherSetupFacts(const SetupCheckContext& context);

}  // namespace rhvtl
