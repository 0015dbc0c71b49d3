#pragma once
// The entry point's decisions: rights check, elevation steps and the mode to run.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rhvtl {

enum ExitCode : int {
    kExitCompleted = 0,
    kExitRightsUnknown = 1,      // the administrator check could not be made
    kExitBadCommandLine = 2,     // unknown or ambiguous option, install without folder
    kExitModeNotAvailable = 3,   // a mode this build does not carry yet
    kExitHelpersIncomplete = 4,  // a rhapsody.ini or the IDE interface DLL could not be written
    kExitNoRhapsody = -1,
};

// What the start-up asks of the system and of the jobs it hands over to.
class StartupHost {
public:
    virtual ~StartupHost() = default;

    virtual std::optional<bool> IsAdministrator() = 0;
    // Grants the desktop user RhVTLDriver.ini beside the program and the Rhapsody files the
    // driver edits; never a place a command line names, which an ordinary user could point
    // anywhere before accepting the administrator prompt.
    virtual void PrepareEnvironment() = 0;
    virtual std::optional<std::string> OwnExecutablePath() = 0;
    virtual std::optional<std::string> WorkingFolder() = 0;
    // The elevated copy runs "-prepare_env" hidden; its outcome does not matter.
    virtual void RunElevatedAndWait(const std::string& parameters) = 0;
    // Returns true when the shell could not start the de-elevated copy.
    virtual bool RunDeelevated(const std::string& parameters, const std::string& folder) = 0;

    virtual int InstallHelpers(const std::string& folder) = 0;
    virtual int UninstallHelpers() = 0;
    virtual int GenerateProfile() = 0;
    virtual int RunHelperClient(const std::string& switchText) = 0;
    // Prints the setup check's lines and writes them to RhVTLDriver-check.txt; 0 when nothing
    // failed, 1 otherwise.
    virtual int CheckSetup() = 0;

    virtual size_t EnumerateInstallations() = 0;
    virtual void ShowErrorBox(const std::string& text, const std::string& caption) = 0;
    // firstLines go into the window's log as soon as it exists.
    virtual int RunMainWindow(const std::vector<std::string>& firstLines) = 0;
};

// Logged when an administrator's start could not hand over to a copy with ordinary rights.
inline constexpr const char* kElevatedDriverLine =
    "The driver runs with administrator rights: it could not start itself again without them. "
    "A Rhapsody started without administrator rights cannot be reached from here and will not "
    "be found; start RhVTLDriver without administrator rights.";

// Runs the start-up for the split command line (element 0 the program) and returns the
// process exit code. commandLineTail is what followed the program name on the command line.
int RunStartup(const std::vector<std::string>& arguments, const std::string& commandLineTail,
               StartupHost& host);

// The folder of a path, with its trailing separator: the text up to the last "\" or "/".
std::string FolderOf(const std::string& path);

// The host that really does it: the platform services and the driver's jobs.
StartupHost& SystemStartupHost();

}  // namespace rhvtl
