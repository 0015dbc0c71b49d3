#pragma once
// What the main window decides, apart from the dialog that shows it: the version selector's
// entries and remembered choice, the remembered window position, the Select button and the
// Rhapsody pane's text. The dialog only moves these values between the controls and here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rhvtl {

class DriverReport;
struct DriverSettings;
struct RhapsodyInstallationList;

// The process's exit code when the main window cannot be created or its message loop fails.
inline constexpr int kExitMainWindowFailed = 4;

inline constexpr const char* kVersionLabel = "Version: 2.0.0; Date: Feb  4 2020, 11:56:51";

// The selector's entries: each installation's displayName, in list order.
std::vector<std::string> VersionSelectorEntries(const RhapsodyInstallationList& list);

// The entry to preselect among count entries: the remembered LastIndex when it names one of
// them; a missing, non-numeric or out-of-range value gives the first.
int RememberedVersionIndex(const std::string& settingsPath, size_t count);

struct WindowPosition {
    int x = 0;
    int y = 0;
};

// Missing values place the window at 0,0.
WindowPosition ReadWindowPosition(const std::string& settingsPath);
void SaveWindowPosition(const std::string& settingsPath, WindowPosition position);

// The Rhapsody pane for Rhapsody's alive state and its project's language (the C text also
// when the language is not known).
std::string RhapsodyPaneText(bool alive, int32_t language);

// Creates the main window, logs firstLines, runs the message loop until the quit message and
// returns its code. Builds without a user interface return kExitModeNotAvailable.
int RunMainWindow(const std::vector<std::string>& firstLines = {});

// The Select button once an entry is chosen: remembers the choice in LastIndex (also when the
// driver cannot start later), makes it the selected installation and loads the settings.
// With the settings loaded it calls startDriver; otherwise it logs which key stops the load
// and how to mend it, and starts nothing: the driver would serve ports it never read.
// Returns true when the driver was not started, so that the selector stays for another try.
bool SelectRhapsodyVersion(int entryIndex, RhapsodyInstallationList& list, DriverSettings& settings,
                           const std::string& settingsPath, DriverReport& report,
                           const std::function<void()>& startDriver);

}  // namespace rhvtl
