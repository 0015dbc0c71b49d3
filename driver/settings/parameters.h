#pragma once
// What the Parameters dialog shows, checks and saves, apart from the dialog itself: the
// fields as texts and ticks, filled from RhVTLDriver.ini and the selected installation's
// rhapsody.ini, the defaults, the checks with their messages, and the save into both files.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace rhvtl {

struct RhapsodyInstallation;

// The dialog's text fields.
enum class ParameterText : size_t {
    IdePort,
    HelpersPort,
    ApiPort,
    PacketLength,
    AnimationPort,
    ToRhapsodyChannel,
    ToTargetChannel,
    FdxBufferLength,
    FdxPooling,
    TestConductorChannel,
    TestConductorBufferLength,
    TestConductorPort,
};
inline constexpr size_t kParameterTextCount = 12;

// The dialog's check boxes.
enum class ParameterCheck : size_t {
    DisableVersionCheck,
    EnableTestConductor,
    EnableFdx,
};
inline constexpr size_t kParameterCheckCount = 3;

// A field holds at most this many characters, as the dialog reads them.
inline constexpr size_t kParameterTextCapacity = 255;

struct ParameterFields {
    std::array<std::wstring, kParameterTextCount> texts;
    std::array<bool, kParameterCheckCount> checks{};

    std::wstring& operator[](ParameterText field) { return texts[static_cast<size_t>(field)]; }
    const std::wstring& operator[](ParameterText field) const {
        return texts[static_cast<size_t>(field)];
    }
    bool& operator[](ParameterCheck box) { return checks[static_cast<size_t>(box)]; }
    bool operator[](ParameterCheck box) const { return checks[static_cast<size_t>(box)]; }
    bool operator==(const ParameterFields&) const = default;
};

// The fields as the stored values fill them: a value that is missing, not a number or out of
// the range a field shows leaves the field empty. The animation port comes from the selected
// installation's rhapsody.ini, and stays empty while none is selected.
ParameterFields ReadParameterFields(const std::string& settingsPath,
                                    const RhapsodyInstallation* selected);

// "Load default values": every field but the animation port, which keeps its text.
ParameterFields DefaultParameterFields(const ParameterFields& current);

// The first check the fields fail: what the user is told, and the field that gets the focus.
struct ParameterProblem {
    std::string message;
    ParameterText field;
    bool operator==(const ParameterProblem&) const = default;
};

// Checks the fields in the dialog's fixed order; nothing when every field is acceptable.
// Besides the checks users know, it refuses values the driver cannot work with: port 0, the
// driver listening twice on one port, a packet length the debugger's link cannot carry,
// buffers too small for one animation header or one test result, and a driver loop that
// never pauses or hardly ever runs.
std::optional<ParameterProblem> CheckParameterFields(const ParameterFields& fields);

// Writes the fields, each text as it stands: RhVTLDriver.ini as one change, then the animation
// port into the selected installation's rhapsody.ini (nothing there while none is selected).
// A file whose content would not change is left untouched. Returns what to tell the user when
// a file could not be written, naming it; RhVTLDriver.ini failing leaves both files as they
// were.
std::optional<std::string> SaveParameterFields(const ParameterFields& fields,
                                               const std::string& settingsPath,
                                               const RhapsodyInstallation* selected);

}  // namespace rhvtl
