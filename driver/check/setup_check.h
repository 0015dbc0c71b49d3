#pragma once
// "Check setup": every prerequisite of the driver looked at in one go, each with a verdict and,
// for what fails, the one thing to do about it. Users otherwise learn of a taken port, a
// debugger without its Remote API, helpers missing from the Rhapsody they start or an IDE DLL
// of the wrong bitness one log line at a time.
//
// The verdicts are plain functions of what the system was found to be (the facts below), so
// that each wording and each decision can be tested without that system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/platform/file_access.h"
#include "driver/settings/settings.h"

namespace rhvtl {

enum class CheckStatus { Ok, Warn, Fail };

struct CheckLine {
    CheckStatus status = CheckStatus::Ok;
    // What was checked and what was found; for a failure or warning also, after "; ", the fix.
    std::string text;
    friend bool operator==(const CheckLine&, const CheckLine&) = default;
};

// "OK    ...", "WARN  ..." or "FAIL  ...": one line of the console, the file and the Copy.
std::string FormatCheckLine(const CheckLine& line);
// 0 when nothing failed, 1 otherwise: an administrator's script can test it.
int CheckSetupExitCode(const std::vector<CheckLine>& lines);

struct SettingsFileFacts {
    std::string path;  // as users find it: the full path when the working folder is known
    std::string folder;
    bool present = false;
    bool readable = false;
    // The first key that stopped the load, as the load names it; nothing when it loaded.
    std::optional<SettingsLoadFailure> loadFailure;
    // Where the animation port was read from, when an installation was chosen for it.
    std::string rhapsodyIni;
    WriteAccess file = WriteAccess::Unknown;
    WriteAccess folderNewFiles = WriteAccess::Unknown;
};

std::vector<CheckLine> CheckSettingsFile(const SettingsFileFacts& facts);

enum class PortRole { Ide, TestConductor, Helpers, Animation };

enum class PortFinding { Free, InUse, NotChecked };

struct PortFacts {
    PortRole role = PortRole::Ide;
    uint32_t port = 0;
    PortFinding finding = PortFinding::NotChecked;
    uint32_t errorCode = 0;  // the system's code when the port could not be tried
};

// A driver already running on this computer, as its main window shows it.
struct RunningDriverFacts {
    bool found = false;
    // Select was pressed there: its servers hold their ports.
    bool serving = false;
    // Its VANTREL pane says CONNECTED.
    bool debuggerConnected = false;
};

// The driver's own ports: the IDE port (or TestConductor's), the helper port and Rhapsody's
// animation port. rhapsodyRunning: the installation whose animation port it is runs now.
std::vector<CheckLine> CheckPorts(const std::vector<PortFacts>& ports,
                                  const RunningDriverFacts& runningDriver, bool rhapsodyRunning);

enum class DebuggerAnswer { Accepted, Refused, NoAnswer, ProbeFailed, NotAsked };

struct DebuggerFacts {
    std::string host;
    uint32_t port = 0;
    uint32_t packetLength = 0;   // PacketLength of the settings
    DebuggerAnswer answer = DebuggerAnswer::NotAsked;
    int acceptedLength = 0;      // the packet length VANTREL agreed to
    std::string probeMessage;    // why the probe could not be made
    PortFinding localPort = PortFinding::NotChecked;  // the UDP port on this computer
};

CheckLine CheckDebugger(const DebuggerFacts& facts, const RunningDriverFacts& runningDriver);

// The machine a DLL was built for, from its PE header.
enum class DllMachine { X86, X64, Other, NotADll };
DllMachine DllMachineOf(std::string_view bytes);

struct EnvironmentsFacts {
    // The environments whose IDE interface names the driver's DLL, factory's first.
    std::vector<std::string> naming;
    // What reading the properties files said, as the IDE DLL dialog would show it.
    std::vector<std::string> problems;
};

struct FileWriteFacts {
    std::string name;  // "siteC++.prp"
    WriteAccess finding = WriteAccess::Unknown;
    // The environment preparation grants it (rhapsody.ini, the site files); the factory files
    // only an administrator can open to users.
    bool grantedByDriver = true;
};

struct InstallationFacts {
    std::string displayName;
    bool is64Bit = false;
    std::string progId;         // empty when the driver has no adapter for the release
    bool progIdRegistered = false;
    std::string rhapsodyIni;
    bool rhapsodyIniPresent = false;
    bool helpersSectionUsable = false;
    uint32_t helpersRegistered = 0;  // of the 19
    // Executables other than this one that the registered helpers start.
    std::vector<std::string> otherHelperCommands;
    std::string ideDllPath;
    bool ideDllPresent = false;
    DllMachine ideDllMachine = DllMachine::NotADll;
    EnvironmentsFacts cppEnvironments;
    EnvironmentsFacts cEnvironments;
    std::vector<FileWriteFacts> files;
};

// driverFolder: where this RhVTLDriver.exe lies, for the -install command the fixes name.
std::vector<CheckLine> CheckInstallation(const InstallationFacts& facts,
                                         const std::string& driverFolder);

struct SetupFacts {
    SettingsFileFacts settings;
    // Empty when the settings did not load: their ports are not known then.
    std::vector<PortFacts> ports;
    bool rhapsodyRunning = false;
    std::optional<DebuggerFacts> debugger;
    RunningDriverFacts runningDriver;
    std::vector<InstallationFacts> installations;
    std::string driverFolder;
};

// Every line, in the order users meet the prerequisites: settings, ports, VANTREL, Rhapsody.
std::vector<CheckLine> CheckSetup(const SetupFacts& facts);

}  // namespace rhvtl
