/*
 * Finds installations by probing, for each row of the supported-version table, a key under
 * HKEY_LOCAL_MACHINE in the 32-bit registry view and, on a 64-bit system, the 64-bit view as well.
 * An entry is kept only when both directory values can be read. EnumerateInstallations fills a
 * list once and marks it filled, and ScanRegistryView appends in table order, so every 32-bit
 * entry comes before every 64-bit one. The path functions append fixed relative names to
 * userDirectory. GetRhapsodyInstallationList hands out the one list the process shares.
 */
#include "driver/install/installations.h"

#include <optional>

#include "driver/platform/registry.h"
#include "driver/platform/text.h"

namespace rhvtl {

namespace {

// Buffer sizes of the two registry reads, in bytes: a longer value is not an installation.
constexpr size_t kInstallationDirectoryBytes = 256;
// Room for 63 wide characters and their terminator. A 64-character user directory is rejected, as
// the tests show.
constexpr size_t kUserDirectoryBytes = 128;

}  // namespace

// A row's position is its versionId, so inserting a row renumbers every later one. The count must
// match the header's extern declaration.
const SupportedRhapsodyVersion SupportedRhapsodyVersions[18] = {
    {"Rhapsody 7.0", L"SOFTWARE\\Telelogic\\Rhapsody\\7.0"},
    {"Rhapsody 7.1", L"SOFTWARE\\Telelogic\\Rhapsody\\7.1"},
    {"Rhapsody 7.2", L"SOFTWARE\\Telelogic\\Rhapsody\\7.2"},
    {"Rhapsody 7.3", L"SOFTWARE\\Telelogic\\Rhapsody\\7.3"},
    {"Rhapsody 7.4", L"SOFTWARE\\Telelogic\\Rhapsody\\7.4"},
    {"Rhapsody 7.5", L"SOFTWARE\\Telelogic\\Rhapsody\\7.5"},
    {"Rhapsody 7.5.1", L"SOFTWARE\\Telelogic\\Rhapsody\\7.5.1"},
    {"Rhapsody 7.6.1", L"SOFTWARE\\Telelogic\\Rhapsody\\7.6.1"},
    {"Rhapsody 8.0", L"SOFTWARE\\Telelogic\\Rhapsody\\8.0"},
    {"Rhapsody 8.0.3", L"SOFTWARE\\Telelogic\\Rhapsody\\8.0.3"},
    {"Rhapsody 8.0.4", L"SOFTWARE\\Telelogic\\Rhapsody\\8.0.4"},
    {"Rhapsody 8.0.5", L"SOFTWARE\\Telelogic\\Rhapsody\\8.0.5"},
    {"Rhapsody 8.0.6", L"SOFTWARE\\Telelogic\\Rhapsody\\8.0.6"},
    {"Rhapsody 8.2", L"SOFTWARE\\Telelogic\\Rhapsody\\8.2"},
    {"Rhapsody 8.2.1", L"SOFTWARE\\Telelogic\\Rhapsody\\8.2.1"},
    {"Rhapsody 8.3", L"SOFTWARE\\Telelogic\\Rhapsody\\8.3"},
    {"Rhapsody 8.3.1", L"SOFTWARE\\Telelogic\\Rhapsody\\8.3.1"},
    {"Rhapsody 8.4", L"SOFTWARE\\Telelogic\\Rhapsody\\8.4"},
};

const RhapsodyInstallation* RhapsodyInstallationList::Selected() const {
    // Any index at or past the end gives null, which covers kNoneSelected for a list shorter than
    // it. For example, with two entries index 1 is the second entry and index 2 is null.
    return selectedIndex < installations.size() ? &installations[selectedIndex] : nullptr;
}

RhapsodyInstallationList& GetRhapsodyInstallationList() {
    // Built on the first call, with no entries, filled false and nothing selected.
    static RhapsodyInstallationList list;
    return list;
}

void ScanRegistryView(RhapsodyInstallationList& list, bool view64) {
    const RegistryView view = view64 ? RegistryView::Bits64 : RegistryView::Bits32;
    uint32_t versionId = 0;
    for (const SupportedRhapsodyVersion& version : SupportedRhapsodyVersions) {
        // The counter is incremented before any skip, so an installation keeps its row number: 8.0
        // found alone still gets 9.
        ++versionId;
        std::optional<RegistryKey> key = RegistryKey::OpenMachineKey(version.registryKey, view);
        if (!key)
            continue;
        std::optional<std::wstring> installationDirectory =
            key->ReadString(L"InstallationDirectory", kInstallationDirectoryBytes);
        // An absent value, or one too long for its buffer, drops the installation without any
        // message.
        if (!installationDirectory)
            continue;
        std::optional<std::wstring> userDirectory =
            key->ReadString(L"UserDirectory", kUserDirectoryBytes);
        if (!userDirectory)
            continue;
        std::string displayName = version.displayName;
        // The suffix keeps the same release found in both views apart, since both entries share
        // one versionId.
        if (view64)
            displayName += " (x64)";
        list.installations.push_back({std::move(displayName), Narrow(*installationDirectory),
                                      Narrow(*userDirectory), versionId, view64});
    }
}

size_t EnumerateInstallations(RhapsodyInstallationList& list) {
    // Only the first call reads the registry. Later calls return the cached count even if the
    // registry has changed, and that includes a first scan that found nothing.
    if (!list.filled) {
        list.installations.clear();
        ScanRegistryView(list, false);
        // The 32-bit view is always scanned first, so its entries take the lower indices.
        if (IsOperatingSystem64Bit())
            ScanRegistryView(list, true);
        list.filled = true;
    }
    return list.installations.size();
}

std::string RhapsodyIniPath(const RhapsodyInstallation& installation) {
    // No separator is inserted: a userDirectory of "C:\U" gives "C:\Urhapsody.ini".
    return installation.userDirectory + "rhapsody.ini";
}

std::string PropertiesDirectory(const RhapsodyInstallation& installation) {
    return installation.userDirectory + "Share\\Properties\\";
}

std::string SiteCPropertiesPath(const RhapsodyInstallation& installation) {
    return PropertiesDirectory(installation) + "siteC.prp";
}

std::string SiteCppPropertiesPath(const RhapsodyInstallation& installation) {
    return PropertiesDirectory(installation) + "siteC++.prp";
}

std::string FactoryCPropertiesPath(const RhapsodyInstallation& installation) {
    return PropertiesDirectory(installation) + "factoryC.prp";
}

std::string FactoryCppPropertiesPath(const RhapsodyInstallation& installation) {
    return PropertiesDirectory(installation) + "factoryC++.prp";
}

std::string IdeDllTargetPath(const RhapsodyInstallation& installation) {
    return installation.userDirectory + "Share\\" + "DLLs\\" + "ZiRUZOVA.dll";
}

}  // namespace rhvtl
