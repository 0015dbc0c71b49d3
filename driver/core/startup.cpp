#include "driver/core/startup.h"

#include "driver/core/command_line.h"

namespace rhvtl {

namespace {

int NormalStart(StartupHost& host, const std::vector<std::string>& firstLines = {}) {
    if (host.EnumerateInstallations() < 1) {
        host.ShowErrorBox("Could not detect installed Rhapsody versions", "Error");
        return kExitNoRhapsody;
    }
    return host.RunMainWindow(firstLines);
}

}  // namespace

std::string FolderOf(const std::string& path) {
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

int RunStartup(const std::vector<std::string>& arguments, const std::string& commandLineTail,
               StartupHost& host) {
    std::optional<bool> administrator = host.IsAdministrator();
    if (!administrator)
        return kExitRightsUnknown;

    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.invalid)
        return kExitBadCommandLine;
    // The check looks and changes nothing: an administrator's run must not grant or create the
    // files it is about to report on.
    if (parsed.command == kOptionCheckSetup && !parsed.prepareEnvironment)
        return host.CheckSetup();

    // A folder written after "-prepare_env" (the ordinary start names its working folder
    // there) is accepted and left unused: the elevated step decides its targets itself.
    if (*administrator || parsed.prepareEnvironment)
        host.PrepareEnvironment();
    if (parsed.prepareEnvironment)
        return kExitCompleted;

    switch (parsed.command) {
        case -1:
            break;
        case kOptionInstall:
            return host.InstallHelpers(parsed.installFolder);
        case kOptionUninstall:
            return host.UninstallHelpers();
        case kOptionGenerateProfile:
            return host.GenerateProfile();
        default:
            return host.RunHelperClient(std::string(HelperSwitchText(parsed.command)));
    }

    if (!parsed.secondRun) {
        if (!*administrator) {
            // Grants the desktop user access to the files the driver edits; the driver starts
            // whether or not the user allowed it.
            std::string parameters = "-prepare_env";
            if (std::optional<std::string> folder = host.WorkingFolder())
                parameters += " " + QuoteCommandLineArgument(*folder);
            host.RunElevatedAndWait(parameters);
        } else {
            // The driver must not run elevated: Rhapsody, which it talks to over COM, runs
            // with the user's ordinary rights. When the shell cannot start the ordinary copy
            // (no desktop shell), this process becomes the driver rather than end with nothing,
            // and says why a Rhapsody the user started may never be found.
            std::optional<std::string> self = host.OwnExecutablePath();
            if (self && !host.RunDeelevated("-second_run " + commandLineTail, FolderOf(*self))) {
                return kExitCompleted;
            }
            return NormalStart(host, {kElevatedDriverLine});
        }
    }
    return NormalStart(host);
}

}  // namespace rhvtl
