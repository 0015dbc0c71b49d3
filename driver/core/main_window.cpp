/*
 * Holds the main window's decisions as plain functions over the settings file and the installation
 * list: the remembered version index, the remembered window position, the Rhapsody pane text and
 * the Select button. Writes to the file are made under SettingsFileLock so they do not interleave
 * with other writers; reads take no lock. SelectRhapsodyVersion ties the choice to loading the
 * settings and to the startDriver callback.
 */
#include "driver/core/main_window.h"

#include <cerrno>
#include <cstdlib>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/report/report.h"
#include "driver/rhapsody/symbol_mapping.h"
#include "driver/settings/settings.h"
#include "driver/settings/settings_file_lock.h"

namespace rhvtl {

namespace {

constexpr const char* kVersionSection = "VersionSelect";
constexpr const char* kLastIndexKey = "LastIndex";
constexpr size_t kLastIndexCapacity = 255;

constexpr const char* kPositionSection = "Position";
constexpr size_t kPositionCapacity = 14;

// The chosen entry is handed to the installation list as one byte, as it always was; no machine
// carries more than the 36 releases of the two registry views.
constexpr uint32_t kSelectionMask = 0xFF;

// A signed decimal as strtol reads it; 0 when nothing numeric stands there.
long ParseDecimal(const std::string& text) {
    // strtol sets errno only on failure, so a stale ERANGE left from earlier would otherwise turn
    // a good number into 0.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    // "99999999999999999999" overflows long and gives 0 here; text with no digits gives 0 from
    // strtol itself.
    return errno == ERANGE ? 0 : value;
}

}  // namespace

std::vector<std::string> VersionSelectorEntries(const RhapsodyInstallationList& list) {
    std::vector<std::string> entries;
    entries.reserve(list.installations.size());
    for (const RhapsodyInstallation& installation : list.installations)
        entries.push_back(installation.displayName);
    return entries;
}

int RememberedVersionIndex(const std::string& settingsPath, size_t count) {
    // The "-1" default makes a missing key fall into the out-of-range branch below.
    long remembered = ParseDecimal(
        ReadIniString(kVersionSection, kLastIndexKey, "-1", kLastIndexCapacity, settingsPath));
    // The unsigned comparison comes only after the negative test: with count 2, the values 0 and 1
    // are kept and 2 becomes 0; with count 0 every value gives 0.
    if (remembered < 0 || static_cast<unsigned long>(remembered) >= count)
        return 0;
    return static_cast<int>(remembered);
}

WindowPosition ReadWindowPosition(const std::string& settingsPath) {
    WindowPosition position;
    position.x = static_cast<int>(
        ParseDecimal(ReadIniString(kPositionSection, "X", "0", kPositionCapacity, settingsPath)));
    position.y = static_cast<int>(
        ParseDecimal(ReadIniString(kPositionSection, "Y", "0", kPositionCapacity, settingsPath)));
    return position;
}

void SaveWindowPosition(const std::string& settingsPath, WindowPosition position) {
    // One hold covers both writes, so X and Y are never written apart from each other.
    std::lock_guard<std::mutex> hold(SettingsFileLock());
    WriteIniString(kPositionSection, "X", std::to_string(position.x), settingsPath);
    WriteIniString(kPositionSection, "Y", std::to_string(position.y), settingsPath);
}

std::string RhapsodyPaneText(bool alive, int32_t language) {
    if (!alive)
        return kRhapsodyPaneNotConnected;
    return language == kLanguageCpp ? kRhapsodyPaneConnectedCpp : kRhapsodyPaneConnectedC;
}

bool SelectRhapsodyVersion(int entryIndex, RhapsodyInstallationList& list, DriverSettings& settings,
                           const std::string& settingsPath, DriverReport& report,
                           const std::function<void()>& startDriver) {
    {
        std::lock_guard<std::mutex> hold(SettingsFileLock());
        WriteIniString(kVersionSection, kLastIndexKey, std::to_string(entryIndex), settingsPath);
    }
    // Only the low byte is kept: entry 1 becomes selectedIndex 1.
    list.selectedIndex = static_cast<uint32_t>(entryIndex) & kSelectionMask;

    SettingsLoadFailure failure;
    // The load reads list.Selected(), so the selection must be set first; a nonzero result means
    // failure and fills failure with the text logged below.
    if (LoadDriverSettings(settings, settingsPath, list.Selected(), &failure) != 0) {
        report.Log("The settings could not be loaded: " + failure.Describe() + ".");
        report.Log(
            "Correct it with \"Integration Parameters\", then press Select again. The driver "
            "has not been started.");
        return true;
    }
    startDriver();
    return false;
}

}  // namespace rhvtl
