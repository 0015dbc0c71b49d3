#include "driver/channels/helper_client.h"
#include "driver/core/main_window.h"
#include "driver/core/startup.h"
#include "driver/install/file_access_rights.h"
#include "driver/install/helpers_registration.h"
#include "driver/install/installations.h"
#include "driver/install/profile_generation.h"
#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "driver/platform/process.h"

namespace rhvtl {

namespace {

class SystemHost final : public StartupHost {
public:
    std::optional<bool> IsAdministrator() override { return IsProcessElevated(); }

    void PrepareEnvironment(const std::string& settingsFolder) override {
        // The file DriverSettingsPath names, in the folder the driver will run in.
        PrepareFileAccess(GetRhapsodyInstallationList(),
                          JoinPath(settingsFolder, "RhVTLDriver.ini"));
    }

    std::optional<std::string> OwnExecutablePath() override { return rhvtl::OwnExecutablePath(); }
    std::optional<std::string> WorkingFolder() override { return CurrentFolder(); }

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
    int GenerateProfile() override { return rhvtl::GenerateProfile(); }
    int RunHelperClient(const std::string& switchText) override {
        return rhvtl::RunHelperClient(switchText, DriverSettingsPath());
    }
    int RunMainWindow(const std::vector<std::string>& firstLines) override {
        return rhvtl::RunMainWindow(firstLines);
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
