#pragma once
// The driver's configuration: RhVTLDriver.ini in the working folder, and Rhapsody's animation
// port from the selected installation's rhapsody.ini.

#include <cstdint>
#include <string>

namespace rhvtl {

struct RhapsodyInstallation;

struct DriverSettings {
    uint32_t IDEToDriverPort = 0;
    uint32_t HelpersToDriverPort = 0;
    uint32_t APIPort = 0;
    uint32_t PacketLength = 0;
    uint32_t FDXBufferLength = 0;
    uint32_t FDXPooling = 0;
    std::string RhapsodyToTargetChannelName;
    std::string TargetToRhapsodyChannelName;
    uint32_t DisableVersionCheck = 0;
    // When the target stops at a breakpoint of the list, Rhapsody shows its element.
    uint32_t FollowTargetInModel = 1;
    uint32_t EnableTestConductor = 0;
    uint8_t EnableFDX = 0;
    uint32_t TestConductorPort = 0;
    std::string TestConductorFdxChannelName;
    uint32_t TestConductorFdxBufferLength = 0;
    // 0 while no installation is selected; no reader uses it then.
    uint32_t AnimationPortNumber = 0;
};

// The one record of the process, read by every thread once the driver runs.
DriverSettings& GetDriverSettings();

// Where a load stopped, so that the user can be told which key to fix.
struct SettingsLoadFailure {
    std::string file;
    std::string section;
    std::string key;
    std::string reason;  // "is missing", "is not a number", "is out of range", "is empty"

    std::string Describe() const;  // e.g. "[Vantrel] APIPort in .\RhVTLDriver.ini is missing"
};

// Reads the whole configuration in its fixed order and stops at the first key that is missing
// or invalid. Numbers and flags are taken over only when every key loaded; channel names read
// before a failing key have already replaced the old ones. Returns 0 on success, 1 on failure.
int LoadDriverSettings(DriverSettings& settings, const std::string& settingsPath,
                       const RhapsodyInstallation* selected,
                       SettingsLoadFailure* failure = nullptr);

// The settings value as a number: blanks skipped, an optional sign (a minus negates modulo
// 2^32), digits up to the first non-digit, more than 32 bits hold read as the largest number.
// Nothing when no digit stands there.
bool ParseSettingsNumber(const std::string& text, uint32_t& value);

}  // namespace rhvtl
