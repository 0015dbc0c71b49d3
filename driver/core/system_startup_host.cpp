/*
 * Provides the real StartupHost that the startup code runs against. Each override hands over to a
 * platform, install, mode or window function, and SystemStartupHost() returns one process-wide
 * SystemHost. Command-line modes have no window, so they report through LogBesideProgram: it opens
 * RhVTLDriver.log in the executable's folder through LinkRefusingLogStorage, appends the collected
 * lines and waits up to kModeLogWait for them to reach the file. The helper modes turn the
 * true-on-failure results of the install functions into exit codes here.
 */
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/channels/helper_client.h"
#include "driver/core/check_setup.h"
#include "driver/core/main_window.h"
#include "driver/core/startup.h"
#include "driver/install/file_access_rights.h"
#include "driver/install/helpers_registration.h"
#include "driver/install/installations.h"
#include "driver/install/profile_generation.h"
#include "driver/platform/file_access.h"
#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "driver/platform/process.h"
#include "driver/report/log_file.h"

namespace rhvtl {

namespace {

// Longest wait for the mode log's lines to be written before the command-line mode goes on.
constexpr std::chrono::milliseconds kModeLogWait{2000};

// The log file as the elevated step writes it: never through a link an ordinary user may
// have planted at its name or on its way. It is never rolled over from here (a few lines at
// most); the driver's own writer does that.
class LinkRefusingLogStorage final : public LogStorage {
public:
    explicit LinkRefusingLogStorage(std::string path) : path_(std::move(path)) {}

    std::string Name() const override { return path_; }
    // Returns the file's present length as the writer's starting size, or 0 when the bytes cannot
    // be read back. It returns nothing when the file cannot be opened at its own path.
    std::optional<uint64_t> Open() override {
        file_ = OpenAppendFileWhereMeant(path_);
        if (!file_)
            return std::nullopt;
        const std::optional<std::string> bytes = ReadFileBytes(path_);
        return bytes ? bytes->size() : 0;
    }
    // With no file open, the bytes are dropped and the append still counts as done.
    bool Append(std::string_view bytes) override { return !file_ || file_->Write(bytes); }
    void Close() override {
        if (file_)
            file_->Close();
        file_.reset();
    }
    // Reports success without touching the file, so the writer never rotates it from here.
    bool RollOver() override { return true; }

private:
    const std::string path_;
    std::unique_ptr<AppendFile> file_;
};

// The command-line modes have no window: what they have to say goes to the driver's log file
// beside the program, where a start from the program's folder logs too.
void LogBesideProgram(const std::string& programFolder, const std::vector<std::string>& lines) {
    // An empty folder means the executable's path was not found. Nothing is created then, and a
    // call with no lines creates no file either.
    if (lines.empty() || programFolder.empty())
        return;
    LogFileWriter log(
        std::make_unique<LinkRefusingLogStorage>(JoinPath(programFolder, "RhVTLDriver.log")),
        nullptr);
    for (const std::string& line : lines)
        log.Append(line);
    // Blocks for at most kModeLogWait while the writer gets the appended lines into the file.
    log.Flush(kModeLogWait);
}

std::string ProgramFolder() {
    const std::optional<std::string> self = rhvtl::OwnExecutablePath();
    // An empty result makes LogBesideProgram skip logging.
    return self ? FolderOf(*self) : std::string();
}

class SystemHost final : public StartupHost {
public:
    std::optional<bool> IsAdministrator() override { return IsProcessElevated(); }

    void PrepareEnvironment() override {
        const std::string programFolder = ProgramFolder();
        std::vector<std::string> lines;
        // Lines reported during the grants are only collected here and are written in one go once
        // PrepareFileAccess has returned.
        PrepareFileAccess(
            GetRhapsodyInstallationList(), programFolder,
            GrantToDesktopUser([&](const std::string& line) { lines.push_back(line); }));
        // Beside the settings file this step grants.
        LogBesideProgram(programFolder, lines);
    }

    std::optional<std::string> OwnExecutablePath() override { return rhvtl::OwnExecutablePath(); }
    std::optional<std::string> WorkingFolder() override { return CurrentFolder(); }

    void RunElevatedAndWait(const std::string& parameters) override {
        RunSelfElevatedAndWait(parameters);
    }

    bool RunDeelevated(const std::string& parameters, const std::string& folder) override {
        return RunSelfDeelevated(parameters, folder);
    }

    int InstallHelpers(const std::string& argument) override {
        const InstallFolderArgument folder = MendInstallFolder(argument);
        // A non-empty note tells what MendInstallFolder did to the argument, and it goes to the
        // mode log.
        if (!folder.note.empty())
            LogBesideProgram(ProgramFolder(), {folder.note});
        // A true result from the install step maps to kExitHelpersIncomplete, and false maps to
        // kExitCompleted; uninstall below follows the same rule.
        return rhvtl::InstallHelpers(GetRhapsodyInstallationList(), folder.folder)
                   ? kExitHelpersIncomplete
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
    int CheckSetup() override { return RunCheckSetupMode(); }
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
    // The function-local static is built on the first call, and C++ makes that first construction
    // thread-safe.
    static SystemHost host;
    return host;
}

}  // namespace rhvtl
