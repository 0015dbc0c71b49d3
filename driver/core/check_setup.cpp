/*
 * Runs the setup check and puts its lines out. RunSetupCheck fills a SetupCheckContext from the
 * enumerated installations, the settings path, the working folder, this executable and any running
 * driver, and hands the gathered facts to CheckSetup. RunCheckSetupMode formats those lines and
 * writes them to a file and to the console, then returns the exit code that CheckSetup's lines
 * give.
 */
#include "driver/core/check_setup.h"

#include <array>
#include <optional>
#include <string_view>

#include "driver/check/running_driver.h"
#include "driver/check/setup_facts.h"
#include "driver/core/main_window.h"
#include "driver/install/installations.h"
#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "driver/platform/process.h"
#include "driver/platform/user_data_folder.h"

namespace rhvtl {

namespace {

constexpr const char* kCheckFileName = "RhVTLDriver-check.txt";

}  // namespace

std::vector<CheckLine> RunSetupCheck() {
    RhapsodyInstallationList& list = GetRhapsodyInstallationList();
    const size_t count = EnumerateInstallations(list);
    SetupCheckContext context;
    context.settingsPath = DriverSettingsPath();
    // An unknown folder becomes empty, which SettingsFacts then shows as ".".
    context.workingFolder = CurrentFolder().value_or("");
    context.installations = &list;
    context.animationInstallation = list.Selected();
    // With no installation selected, RememberedVersionIndex, given the count, picks one; with an
    // empty list the pointer stays null.
    if (context.animationInstallation == nullptr && count > 0) {
        context.animationInstallation = &list.installations[static_cast<size_t>(
            RememberedVersionIndex(context.settingsPath, count))];
    }
    context.driverExecutable = OwnExecutablePath().value_or("");
    context.runningDriver = FindRunningDriver();
    return CheckSetup(GatherSetupFacts(context));
}

std::string SetupCheckText(const std::vector<CheckLine>& lines) {
    std::string text;
    for (const CheckLine& line : lines)
        text += FormatCheckLine(line) + kLineEnd;
    return text;
}

std::optional<std::string> WriteSetupCheckFile(const std::string& text) {
    const std::array<std::string_view, 1> pieces = {text};
    // The working folder, or "." when it cannot be found.
    const std::string beside = JoinPath(CurrentFolder().value_or("."), kCheckFileName);
    const NewFileOutcome outcome = WriteNewFileOutcome(beside, pieces, false);
    if (outcome == NewFileOutcome::Written)
        return beside;
    // Only a refusal leads to the user data folder; any other failure ends with no file.
    if (outcome != NewFileOutcome::Refused)
        return std::nullopt;
    // A standard user under Program Files: where the log goes too.
    const std::optional<std::string> folder = UserDataFolder();
    if (!folder)
        return std::nullopt;
    const std::string elsewhere = JoinPath(*folder, kCheckFileName);
    if (WriteNewFileOutcome(elsewhere, pieces, false) != NewFileOutcome::Written)
        return std::nullopt;
    return elsewhere;
}

int RunCheckSetupMode() {
    const std::vector<CheckLine> lines = RunSetupCheck();
    const std::string text = SetupCheckText(lines);
    const std::optional<std::string> file = WriteSetupCheckFile(text);
    // The console gets every line plus one naming the file, or saying it could not be written.
    WriteToConsole(text + (file ? "The lines above are in " + *file + "."
                                : std::string("The lines above could not be written to ") +
                                      kCheckFileName + ".") +
                   kLineEnd);
    // The exit code depends on the lines alone, not on whether the file was written.
    return CheckSetupExitCode(lines);
}

}  // namespace rhvtl
