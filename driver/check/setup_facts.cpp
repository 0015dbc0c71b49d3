/*
 * Gathers what the setup check reports, trying each thing the way the driver would and recording
 * the result rather than acting on it. GatherSetupFacts works out the driver's folder and loads
 * the settings file into a local DriverSettings. It then walks each listed installation under an
 * automation scope. Only when the settings loaded without failure does it bind the configured
 * ports and probe the debugger. Every port number and the debugger's port and packet length come
 * from that loaded copy, so a missing, unreadable or failing settings file leaves ports and
 * debugger unchecked.
 */
#include "driver/check/setup_facts.h"

#include <algorithm>
#include <chrono>

#include "driver/debugger/link.h"
#include "driver/install/helpers_registration.h"
#include "driver/install/ide_dll_environments.h"
#include "driver/platform/file_access.h"
#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "driver/platform/sockets.h"
#include "driver/platform/tcp_listen.h"
#include "driver/rhapsody/adapter_registry.h"

namespace rhvtl {

namespace {

// The driver always reaches VANTREL by this name.
constexpr const char* kDebuggerHost = "localhost";
// Passed to LinkProbe as the longest wait for VANTREL's reply.
constexpr std::chrono::milliseconds kDebuggerWait{1000};
// The largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header. A
// PacketLength above it is clamped before the probe, so 70000 goes out as 65507.
constexpr uint32_t kLargestDatagram = 65507;

// The shown path is the working folder joined with RhVTLDriver.ini when that folder is known, and
// otherwise settingsPath as given. An unreadable file returns early with loadFailure, rhapsodyIni
// and both access findings left at their defaults.
SettingsFileFacts SettingsFacts(const SetupCheckContext& context, DriverSettings& loaded) {
    SettingsFileFacts facts;
    facts.folder = context.workingFolder.empty() ? std::string(".") : context.workingFolder;
    facts.path = context.workingFolder.empty()
                     ? context.settingsPath
                     : JoinPath(context.workingFolder, "RhVTLDriver.ini");
    // Presence and readability are tested on settingsPath itself, not on the displayed path.
    facts.present = FileExists(context.settingsPath);
    facts.readable = facts.present && ReadFileBytes(context.settingsPath).has_value();
    if (!facts.readable)
        return facts;
    SettingsLoadFailure failure;
    // Any nonzero return counts as a failed load; GatherSetupFacts later skips every port and
    // debugger check when loadFailure is set.
    if (LoadDriverSettings(loaded, context.settingsPath, context.animationInstallation,
                           &failure) != 0) {
        facts.loadFailure = failure;
    }
    // Without an animation installation there is no rhapsody.ini to name here.
    if (context.animationInstallation != nullptr)
        facts.rhapsodyIni = RhapsodyIniPath(*context.animationInstallation);
    facts.file = FileWriteAccess(context.settingsPath);
    facts.folderNewFiles = FolderNewFileAccess(facts.folder);
    return facts;
}

// Binds the port as the driver's servers do and lets it go at once.
PortFacts TryPort(PortRole role, uint32_t port) {
    // Starts as NotChecked with error code 0. A port of 0 or above 65535 stays that way, so the
    // 16-bit cast below never truncates.
    PortFacts facts{role, port, PortFinding::NotChecked, 0};
    if (port == 0 || port > 65535)
        return facts;
    TcpSocket listener;
    const std::optional<ListenFailure> failure =
        ListenExclusive(&listener, kLoopbackAddress, static_cast<uint16_t>(port), 1);
    if (!failure) {
        facts.finding = PortFinding::Free;
    } else {
        // A failure at any step other than Bind keeps the finding NotChecked and records only the
        // error code.
        facts.errorCode = failure->code;
        // Windows answers a port held exclusively with "access denied" rather than "in use".
        if (failure->step == ListenStep::Bind)
            facts.finding = PortFinding::InUse;
    }
    return facts;
}

// Bound over UDP on loopback. Any bind error reads as InUse, while an open failure or out-of-range
// port gives NotChecked.
PortFinding TryDatagramPort(uint32_t port) {
    UdpSocket socket;
    if (port == 0 || port > 65535 || socket.Open() != SocketError::None)
        return PortFinding::NotChecked;
    return socket.Bind(static_cast<uint16_t>(port), kLoopbackAddress) == SocketError::None
               ? PortFinding::Free
               : PortFinding::InUse;
}

// Host, port and packet length are always filled in. While a running driver holds the link, the
// answer is left at its default and nothing is sent.
DebuggerFacts AskDebugger(const DriverSettings& settings, const RunningDriverFacts& runningDriver) {
    DebuggerFacts facts;
    facts.host = kDebuggerHost;
    facts.port = settings.APIPort;
    facts.packetLength = settings.PacketLength;
    // VANTREL serves one client: the running driver's link is not to be disturbed.
    if (runningDriver.debuggerConnected)
        return facts;
    const LinkProbeResult probe = LinkProbe(
        kDebuggerHost, static_cast<uint16_t>(settings.APIPort),
        static_cast<int>(std::min(settings.PacketLength, kLargestDatagram)), kDebuggerWait);
    switch (probe.outcome) {
        case LinkProbeOutcome::Accepted:
            facts.answer = DebuggerAnswer::Accepted;
            facts.acceptedLength = probe.packetLength;
            break;
        case LinkProbeOutcome::Refused:
            facts.answer = DebuggerAnswer::Refused;
            break;
        case LinkProbeOutcome::NoAnswer:
            facts.answer = DebuggerAnswer::NoAnswer;
            // With no answer, the same port number is bound locally over UDP, and Free or InUse
            // records whether a local socket already holds it.
            facts.localPort = TryDatagramPort(settings.APIPort);
            break;
        case LinkProbeOutcome::Failed:
            facts.answer = DebuggerAnswer::ProbeFailed;
            facts.probeMessage = probe.message;
            break;
    }
    return facts;
}

// Only paths of equal length can match; both are then given native separators before SameIniName
// compares them, so "/" and "\" do not differ.
bool SameExecutable(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SameIniName(NativeSeparators(a), NativeSeparators(b));
}

// Loads the IDE DLL environments for one mode, keeps Load's problems, and lists the names of the
// ticked rows.
EnvironmentsFacts EnvironmentsNamingTheDll(IdeDllMode mode, const std::string& settingsPath,
                                           const RhapsodyInstallation& installation) {
    EnvironmentsFacts facts;
    IdeDllEnvironments environments(mode, settingsPath);
    facts.problems = environments.Load(installation);
    for (size_t row = 0; row < environments.RowCount(); ++row) {
        if (environments.Ticked(row))
            facts.naming.push_back(environments.Row(row).name);
    }
    return facts;
}

InstallationFacts InstallationFactsOf(const RhapsodyInstallation& installation,
                                      const SetupCheckContext& context, bool* running) {
    InstallationFacts facts;
    facts.displayName = installation.displayName;
    facts.is64Bit = installation.view64;
    // With no adapter for the version, progId, progIdRegistered and *running keep their defaults.
    if (std::unique_ptr<CRhapsodyBase> adapter =
            AdapterRegistry::Create(static_cast<int32_t>(installation.versionId))) {
        facts.progId = adapter->GetProgId();
        facts.progIdRegistered = adapter->InitClassId();
        if (running != nullptr)
            *running = facts.progIdRegistered && adapter->Attach();
    }

    facts.rhapsodyIni = RhapsodyIniPath(installation);
    if (const std::optional<RegisteredHelpers> helpers = ReadRegisteredHelpers(facts.rhapsodyIni)) {
        facts.rhapsodyIniPresent = true;
        facts.helpersSectionUsable = helpers->sectionUsable;
        facts.helpersRegistered = helpers->count;
        for (const std::string& command : helpers->commands) {
            // Helper commands other than this executable are collected; when the driver's own path
            // is unknown, none are listed.
            if (!context.driverExecutable.empty() &&
                !SameExecutable(command, context.driverExecutable)) {
                facts.otherHelperCommands.push_back(command);
            }
        }
    }

    facts.ideDllPath = IdeDllTargetPath(installation);
    // The whole DLL is read so that DllMachineOf can find its machine type; an unreadable file
    // leaves ideDllPresent false.
    if (const std::optional<std::string> dll = ReadFileBytes(facts.ideDllPath)) {
        facts.ideDllPresent = true;
        facts.ideDllMachine = DllMachineOf(*dll);
    }
    facts.cppEnvironments =
        EnvironmentsNamingTheDll(IdeDllMode::Cpp, context.settingsPath, installation);
    facts.cEnvironments =
        EnvironmentsNamingTheDll(IdeDllMode::C, context.settingsPath, installation);

    // Each file's write access is checked, and the third field travels with it: true for
    // rhapsody.ini and the site files, false for the factory files.
    const struct {
        const char* name;
        std::string path;
        bool granted;
    } files[] = {
        {"rhapsody.ini", facts.rhapsodyIni, true},
        {"siteC.prp", SiteCPropertiesPath(installation), true},
        {"siteC++.prp", SiteCppPropertiesPath(installation), true},
        {"factoryC.prp", FactoryCPropertiesPath(installation), false},
        {"factoryC++.prp", FactoryCppPropertiesPath(installation), false},
    };
    for (const auto& file : files)
        facts.files.push_back({file.name, FileWriteAccess(file.path), file.granted});
    return facts;
}

}  // namespace

SetupFacts GatherSetupFacts(const SetupCheckContext& context) {
    SetupFacts facts;
    facts.runningDriver = context.runningDriver;
    if (!context.driverExecutable.empty()) {
        // The folder is the part before the last slash or backslash: "C:\VTL\RhVTLDriver.exe"
        // gives "C:\VTL", and a bare file name gives an empty folder.
        const size_t separator = context.driverExecutable.find_last_of("\\/");
        facts.driverFolder = separator == std::string::npos
                                 ? std::string()
                                 : context.driverExecutable.substr(0, separator);
    }

    DriverSettings loaded;
    facts.settings = SettingsFacts(context, loaded);

    // Adapters reach Rhapsody through automation, which this thread must be prepared for.
    AutomationThreadScope automation(SystemAutomationServer());
    if (context.installations != nullptr) {
        for (const RhapsodyInstallation& installation : context.installations->installations) {
            // Matched by address, so animationInstallation must point into this same list to be
            // recognised.
            const bool animated = &installation == context.animationInstallation;
            facts.installations.push_back(InstallationFactsOf(
                installation, context, animated ? &facts.rhapsodyRunning : nullptr));
        }
    }

    if (facts.settings.readable && !facts.settings.loadFailure) {
        // The socket layer is started before any bind, for the whole port and debugger block.
        SocketLayer sockets;
        sockets.Start();
        const bool testConductor = loaded.EnableTestConductor != 0;
        // Only one of the IDE and TestConductor ports is tried, as ServerChannels::Create skips
        // the IDE server under TestConductor integration.
        facts.ports.push_back(testConductor ? TryPort(PortRole::TestConductor,
                                                      loaded.TestConductorPort)
                                            : TryPort(PortRole::Ide, loaded.IDEToDriverPort));
        facts.ports.push_back(TryPort(PortRole::Helpers, loaded.HelpersToDriverPort));
        // The animation port is tried only when an installation supplies it.
        if (context.animationInstallation != nullptr)
            facts.ports.push_back(TryPort(PortRole::Animation, loaded.AnimationPortNumber));
        facts.debugger = AskDebugger(loaded, context.runningDriver);
    }
    return facts;
}

}  // namespace rhvtl
