#include "driver/channels/helper_client.h"
#include "driver/core/driver_start.h"
#include "driver/core/main_window.h"
#include "driver/core/startup.h"
#include "driver/install/helpers_registration.h"
#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/process.h"

namespace rhvtl {

namespace {

class SystemHost final : public StartupHost {
public:
    std::optional<bool> IsAdministrator() override { return IsProcessElevated(); }

    // Granting the desktop user access to the settings file and the Rhapsody files is not
    // part of this build yet; preparing therefore changes nothing.
    void PrepareEnvironment() override {}

    std::optional<std::string> OwnExecutablePath() override { return rhvtl::OwnExecutablePath(); }

    void RunElevatedAndWait(const std::string& parameters) override {
        RunSelfElevatedAndWait(parameters);
    }

    bool RunDeelevated(const std::string& parameters, const std::string& folder) override {
        return RunSelfDeelevated(parameters, folder);
    }

    int InstallHelpers(const std::string& folder) override {
        return rhvtl::InstallHelpers(GetRhapsodyInstallationList(), folder) ? kExitHelpersIncomplete
                                                                            : kExitCompleted;
    }
    int UninstallHelpers() override {
        return rhvtl::UninstallHelpers(GetRhapsodyInstallationList()) ? kExitHelpersIncomplete
                                                                      : kExitCompleted;
    }
    // Modes this build does not carry yet end with their own exit code, never with success.
    int GenerateProfile() override { return kExitModeNotAvailable; }
    int RunHelperClient(const std::string& switchText) override {
        return rhvtl::RunHelperClient(switchText, DriverSettingsPath());
    }
    int RunMainWindow(const std::vector<std::string>& firstLines) override {
        const int code = rhvtl::RunMainWindow(firstLines);
        SaveDriverStateAtExit();
        return code;
    }

    size_t EnumerateInstallations() override {
        return rhvtl::EnumerateInstallations(GetRhapsodyInstallationList());
    }

    void ShowErrorBox(const std::string& text, const std::string& caption) override {
        rhvtl::ShowErrorBox(text, caption);
    }
};

}  // namespace

StartupHost& SystemStartupHost() {
    static SystemHost host;
    return host;
}

}  // namespace rhvtl
