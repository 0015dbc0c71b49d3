#pragma once
// The Rhapsody installations on this machine, as the registry lists them in both views.

#include <cstdint>
#include <string>
#include <vector>

namespace rhvtl {

struct RhapsodyInstallation {
    std::string displayName;  // "Rhapsody 8.4", or "Rhapsody 8.4 (x64)" from the 64-bit view
    std::string installationDirectory;
    std::string userDirectory;  // used as the registry holds it, trailing "\" included
    uint32_t versionId = 0;     // row of SupportedRhapsodyVersions, 1 to 18
    // Found in the 64-bit registry view: a 64-bit Rhapsody. One found in the 32-bit view is a
    // 32-bit program (all of 7.x and 8.0 are), which loads only 32-bit DLLs.
    bool view64 = false;
};

struct RhapsodyInstallationList {
    static constexpr uint32_t kNoneSelected = 4660;

    std::vector<RhapsodyInstallation> installations;
    uint32_t selectedIndex = kNoneSelected;
    bool filled = false;  // the registry is read once per process

    // The selected installation, or null when none (or an index outside the list) is selected.
    const RhapsodyInstallation* Selected() const;
};

struct SupportedRhapsodyVersion {
    const char* displayName;
    const wchar_t* registryKey;  // below HKEY_LOCAL_MACHINE
};

// Scanned in this order; versionId is the 1-based row. Releases without a row (7.6, 8.0.1,
// 8.0.2, 8.1 and anything newer than 8.4) are never found.
extern const SupportedRhapsodyVersion SupportedRhapsodyVersions[18];

// The one list of the process, empty with nothing selected until first filled.
RhapsodyInstallationList& GetRhapsodyInstallationList();

// Fills the list from the registry on its first call; returns the number of entries.
size_t EnumerateInstallations(RhapsodyInstallationList& list);

// Appends the installations found in one registry view.
void ScanRegistryView(RhapsodyInstallationList& list, bool view64);

// Paths of the files the driver edits, built by appending to userDirectory as it stands.
std::string RhapsodyIniPath(const RhapsodyInstallation& installation);
std::string PropertiesDirectory(const RhapsodyInstallation& installation);
std::string SiteCPropertiesPath(const RhapsodyInstallation& installation);
std::string SiteCppPropertiesPath(const RhapsodyInstallation& installation);
std::string FactoryCPropertiesPath(const RhapsodyInstallation& installation);
std::string FactoryCppPropertiesPath(const RhapsodyInstallation& installation);
std::string IdeDllTargetPath(const RhapsodyInstallation& installation);

}  // namespace rhvtl
