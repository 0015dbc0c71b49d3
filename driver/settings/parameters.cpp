/*
 * Turns the Parameters dialog's fields to and from the two settings files, and checks them. Two
 * tables map each text field and check box to its section and key in RhVTLDriver.ini. Reading
 * walks those tables to fill ParameterFields, shaping each stored value through FieldText. Saving
 * walks them again while holding the settings file lock. The animation port alone lives in the
 * selected installation's rhapsody.ini. CheckParameterFields runs a fixed sequence of rules
 * through FieldChecks, which keeps only the first failure, so the dialog can show one message and
 * focus one field.
 */
#include "driver/settings/parameters.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/ini_edit.h"
#include "driver/platform/text.h"
#include "driver/settings/settings.h"
#include "driver/settings/settings_file_lock.h"

namespace rhvtl {

namespace {

// Upper bound for every port field, both when a stored value is shown and when a typed one is
// checked.
constexpr uint32_t kMaxPort = 65535;
// Lowest Test Conductor port accepted on read and on check; a stored 1023 shows as an empty field
// and a typed one is refused.
constexpr uint32_t kMinTestConductorPort = 1024;
// Largest accepted FDX buffer length, shared by the animation and Test Conductor buffers.
constexpr uint32_t kMaxBufferLength = 67108864;  // 64 MiB
// What the debugger's link carries: a control packet is 16 bytes, a UDP datagram at most
// 65507.
constexpr uint32_t kMinPacketLength = 16;
constexpr uint32_t kMaxPacketLength = 65507;
// One animation message needs its 6-byte length header and at least one byte.
constexpr uint32_t kMinFdxBufferLength = 7;
// One test result record from the target.
constexpr uint32_t kMinTestConductorBufferLength = 24;
// Upper bound of the FDX pooling interval; 0 is refused separately, which gives the 1-10000 range
// the message states.
constexpr uint32_t kMaxFdxPooling = 10000;

// Buffer size handed to the profile read functions for each stored value.
constexpr size_t kValueCapacity = 256;
// The default a read returns for an absent key; FieldText turns it into an empty field before any
// parsing.
constexpr const wchar_t* kMissing = L"-1";

// Where rhapsody.ini keeps the animation port; it is read and written with the narrow-character
// functions, unlike the wide ones used for RhVTLDriver.ini.
constexpr const char* kAnimationPortSection = "General";
constexpr const char* kAnimationPortKey = "AnimationPortNumber";

// How a stored value becomes a field's text.
enum class Fill { Port, TestConductorPort, Number, Name };

// One text field's place in RhVTLDriver.ini, and the range rule FieldText applies when that field
// is read.
struct StoredText {
    ParameterText field;
    const char* section;
    const char* key;
    Fill fill;
};

// The keys of RhVTLDriver.ini behind the text fields, in the order they are saved.
constexpr StoredText kStoredTexts[] = {
    {ParameterText::HelpersPort, "Helpers", "HelpersToDriverPort", Fill::Port},
    {ParameterText::IdePort, "IDE", "IDEToDriverPort", Fill::Port},
    {ParameterText::ApiPort, "Vantrel", "APIPort", Fill::Port},
    {ParameterText::PacketLength, "Vantrel", "PacketLength", Fill::Number},
    {ParameterText::FdxBufferLength, "Animation", "FDXBufferLength", Fill::Number},
    {ParameterText::FdxPooling, "Animation", "FDXPooling", Fill::Number},
    {ParameterText::ToTargetChannel, "Animation", "RhapsodyToTargetChannelName", Fill::Name},
    {ParameterText::ToRhapsodyChannel, "Animation", "TargetToRhapsodyChannelName", Fill::Name},
    {ParameterText::TestConductorPort, "TestConductor", "TestConductorPort",
     Fill::TestConductorPort},
    {ParameterText::TestConductorBufferLength, "TestConductor", "TestConductorFdxBufferLength",
     Fill::Number},
    {ParameterText::TestConductorChannel, "TestConductor", "TestConductorFdxChannelName",
     Fill::Name},
};

// One check box's place in RhVTLDriver.ini; it is ticked only when the stored value parses as
// exactly 1, and it is saved as 1 or 0.
struct StoredCheck {
    ParameterCheck box;
    const char* section;
    const char* key;
};

// Saved between the first kTextsBeforeAnimationPort texts and the rest, so these keys land between
// the animation texts and the Test Conductor texts.
constexpr StoredCheck kStoredChecks[] = {
    {ParameterCheck::DisableVersionCheck, "General", "DisableVersionCheck"},
    {ParameterCheck::EnableTestConductor, "TestConductor", "EnableTestConductor"},
    {ParameterCheck::EnableFdx, "TestConductor", "EnableFDX"},
};

// The texts saved before the animation port; the rest of the file's keys come after it.
constexpr size_t kTextsBeforeAnimationPort = 8;

// Reads through the wide profile function after widening the section and key; an absent key yields
// kMissing.
std::wstring ReadStored(const char* section, const char* key, const std::string& path) {
    return ReadIniStringW(Widen(section), Widen(key), kMissing, kValueCapacity, path);
}

// Nothing when ParseSettingsNumber refuses the text; that function's own rules decide what counts
// as a number.
std::optional<uint32_t> Number(const std::wstring& text) {
    uint32_t value = 0;
    if (!ParseSettingsNumber(Narrow(text), value))
        return std::nullopt;
    return value;
}

// Shapes a stored value for display. kMissing gives an empty field and a name passes unchanged. A
// number must parse and fall within its fill's range. Example: a Port value of "65536" exceeds
// 65535 and gives ""; a TestConductorPort value of "1023" falls below 1024 and gives "". A Number
// fill accepts any parsed value.
std::wstring FieldText(const std::wstring& stored, Fill fill) {
    // Checked before parsing, so a missing key leaves the field empty instead of showing whatever
    // the parser makes of -1.
    if (stored == kMissing)
        return {};
    if (fill == Fill::Name)
        return stored;
    std::optional<uint32_t> value = Number(stored);
    if (!value)
        return {};
    const uint32_t low = fill == Fill::TestConductorPort ? kMinTestConductorPort : 0;
    const uint32_t high = fill == Fill::Number ? UINT32_MAX : kMaxPort;
    if (*value < low || *value > high)
        return {};
    // The field shows the parsed number, not the stored text, so any extra formatting the parser
    // accepted never reaches the dialog.
    return std::to_wstring(*value);
}

// True for empty text too, because all_of over no characters holds; only spaces and tabs count as
// blank.
bool Blank(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c == L' ' || c == L'\t'; });
}

// Walks the checks in order and keeps the first that fails.
class FieldChecks {
public:
    // Keeps a reference, so the fields must outlive these checks.
    explicit FieldChecks(const ParameterFields& fields) : fields_(fields) {}

    const std::optional<ParameterProblem>& problem() const { return problem_; }

    // The field's number, or nothing once any check has failed.
    std::optional<uint32_t> Number(ParameterText field, const std::string& invalid) {
        // Once a rule has failed, every later number check yields nothing, which also skips each
        // range rule guarded by its result.
        if (problem_)
            return std::nullopt;
        std::optional<uint32_t> value = rhvtl::Number(fields_[field]);
        if (!value)
            Fail(field, invalid);
        return value;
    }

    // Records the message only when no earlier rule has failed and this rule refuses.
    void Refuse(bool refused, ParameterText field, const std::string& message) {
        if (!problem_ && refused)
            Fail(field, message);
    }

    void NotBlank(ParameterText field, const std::string& message) {
        Refuse(Blank(fields_[field]), field, message);
    }

private:
    void Fail(ParameterText field, const std::string& message) {
        problem_ = ParameterProblem{message, field};
    }

    const ParameterFields& fields_;
    std::optional<ParameterProblem> problem_;
};

// A port of the driver or of a peer: a number from 1 to 65535.
std::optional<uint32_t> CheckPort(FieldChecks& check, ParameterText field,
                                  const std::string& name) {
    std::optional<uint32_t> port = check.Number(field, name + " is invalid.");
    if (!port)
        return std::nullopt;
    // Range is refused before zero. The port is still returned when refused; any rule that
    // compares it afterwards does nothing, because a problem is already kept.
    check.Refuse(*port > kMaxPort, field, name + " is out of range (0-65535).");
    check.Refuse(*port == 0, field, name + " must not be 0.");
    return port;
}

const char* const kIdePortName = "IDE DLL to driver port";
const char* const kHelpersPortName = "Rhapsody Helpers (local menu) to driver port";

}  // namespace

ParameterFields ReadParameterFields(const std::string& settingsPath,
                                    const RhapsodyInstallation* selected) {
    ParameterFields fields;
    for (const StoredText& stored : kStoredTexts) {
        fields[stored.field] =
            FieldText(ReadStored(stored.section, stored.key, settingsPath), stored.fill);
    }
    for (const StoredCheck& stored : kStoredChecks) {
        std::optional<uint32_t> value =
            Number(ReadStored(stored.section, stored.key, settingsPath));
        // Only a stored 1 ticks a box. A 2, a word or a missing key leave it unticked, since an
        // empty optional and any other number compare unequal to 1.
        fields[stored.box] = value == 1u;
    }
    // Without a selected installation the animation port is never read and keeps the empty text of
    // a fresh ParameterFields.
    if (selected != nullptr) {
        // The "-1" default is widened to match kMissing, so an absent key leaves the field empty
        // like the others.
        const std::string port = ReadIniString(kAnimationPortSection, kAnimationPortKey, "-1",
                                               kValueCapacity, RhapsodyIniPath(*selected));
        fields[ParameterText::AnimationPort] = FieldText(Widen(port), Fill::Port);
    }
    return fields;
}

ParameterFields DefaultParameterFields(const ParameterFields& current) {
    ParameterFields defaults;
    defaults[ParameterText::IdePort] = L"20005";
    defaults[ParameterText::HelpersPort] = L"20006";
    defaults[ParameterText::ApiPort] = L"20000";
    defaults[ParameterText::PacketLength] = L"1024";
    // The only value carried over from current; every other text and each check box gets a fixed
    // default.
    defaults[ParameterText::AnimationPort] = current[ParameterText::AnimationPort];
    defaults[ParameterText::ToRhapsodyChannel] = L"fdxToRhapsody";
    defaults[ParameterText::ToTargetChannel] = L"fdxToTarget";
    defaults[ParameterText::FdxBufferLength] = L"10240";
    defaults[ParameterText::FdxPooling] = L"10";
    defaults[ParameterText::TestConductorChannel] = L"fdxToTestConductor";
    defaults[ParameterText::TestConductorBufferLength] = L"10240";
    defaults[ParameterText::TestConductorPort] = L"6789";
    defaults[ParameterCheck::DisableVersionCheck] = false;
    defaults[ParameterCheck::EnableTestConductor] = false;
    defaults[ParameterCheck::EnableFdx] = true;
    return defaults;
}

// The rules run in the dialog's order, not the file's: the IDE, Helpers and API ports, packet
// length, animation port, Test Conductor port, the two channel names, FDX buffer and pooling, then
// the Test Conductor channel and buffer.
std::optional<ParameterProblem> CheckParameterFields(const ParameterFields& fields) {
    FieldChecks check(fields);
    const std::optional<uint32_t> idePort = CheckPort(check, ParameterText::IdePort, kIdePortName);
    const std::optional<uint32_t> helpersPort =
        CheckPort(check, ParameterText::HelpersPort, kHelpersPortName);
    // Compares the two optionals; when the IDE port has already failed, its problem is kept and
    // this rule does nothing.
    check.Refuse(helpersPort && helpersPort == idePort, ParameterText::HelpersPort,
                 std::string(kHelpersPortName) + " must differ from " + kIdePortName + ".");
    CheckPort(check, ParameterText::ApiPort, "VANTREL API port");

    if (auto length =
            check.Number(ParameterText::PacketLength, "VANTREL API packet length is invalid.")) {
        check.Refuse(*length < kMinPacketLength || *length > kMaxPacketLength,
                     ParameterText::PacketLength,
                     "VANTREL API packet length is out of range (16-65507).");
    }
    CheckPort(check, ParameterText::AnimationPort, "Rhapsody animation port");

    // Skipped entirely when an earlier rule failed, because Number then returns nothing.
    if (auto port =
            check.Number(ParameterText::TestConductorPort, "Test Conductor port is invalid.")) {
        check.Refuse(*port < kMinTestConductorPort || *port > kMaxPort,
                     ParameterText::TestConductorPort,
                     "Test conductor port is out of range (1024-65535).");
        // The IDE DLL's port may be the same: a run serves either it or the Test Conductor
        // port, never both.
        check.Refuse(*port == helpersPort, ParameterText::TestConductorPort,
                     std::string("Test Conductor port must differ from ") + kHelpersPortName + ".");
    }

    // A name is refused only when blank; leading blanks stay part of the name.
    check.NotBlank(ParameterText::ToRhapsodyChannel,
                   "To Rhapsody FDX Channel name must be specified.");
    check.NotBlank(ParameterText::ToTargetChannel, "To Target FDX Channel name must be specified.");

    if (auto length = check.Number(ParameterText::FdxBufferLength,
                                   "Animation FDX buffer length is invalid.")) {
        check.Refuse(*length > kMaxBufferLength, ParameterText::FdxBufferLength,
                     "Animation FDX buffer length is out of range (67 108 864).");
        check.Refuse(*length < kMinFdxBufferLength, ParameterText::FdxBufferLength,
                     "Animation FDX buffer length must be at least 7 bytes.");
    }
    if (auto interval =
            check.Number(ParameterText::FdxPooling, "Animation FDX pooling interval is invalid.")) {
        // Zero is refused with the same message as a value that is too large.
        check.Refuse(*interval == 0 || *interval > kMaxFdxPooling, ParameterText::FdxPooling,
                     "Animation FDX pooling interval is out of range (1-10000).");
    }

    check.NotBlank(ParameterText::TestConductorChannel,
                   "Test Conductor FDX Channel name must be specified.");
    if (auto length = check.Number(ParameterText::TestConductorBufferLength,
                                   "Test Conductor FDX buffer length is invalid.")) {
        check.Refuse(*length > kMaxBufferLength, ParameterText::TestConductorBufferLength,
                     "Test Conductor FDX buffer length is out of range (67 108 864 ).");
        check.Refuse(*length < kMinTestConductorBufferLength,
                     ParameterText::TestConductorBufferLength,
                     "Test Conductor FDX buffer length must be at least 24 bytes.");
    }
    return check.problem();
}

// Every write goes to `copy`, the path the whole-file editor hands its callback. A true return,
// from a write or from a callback, means failure and stops the remaining writes.
std::optional<std::string> SaveParameterFields(const ParameterFields& fields,
                                               const std::string& settingsPath,
                                               const RhapsodyInstallation* selected) {
    // Writes the kStoredTexts entries from `from` up to but not including `to` into path,
    // returning true at the first write that fails.
    auto writeTexts = [&fields](const std::string& path, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const StoredText& stored = kStoredTexts[i];
            if (WriteIniStringW(Widen(stored.section), Widen(stored.key), fields[stored.field],
                                path)) {
                return true;
            }
        }
        return false;
    };
    // Another part of the driver may be writing the file; this save reads it once that is done.
    std::lock_guard<std::mutex> hold(SettingsFileLock());
    // The keys go into the file in the order users have always seen them added.
    const bool settingsFailed = EditIniFileAsWhole(settingsPath, [&](const std::string& copy) {
        // Writes the first eight table entries, then the boxes, then the three Test Conductor
        // texts, matching the key order of a freshly written file.
        if (writeTexts(copy, 0, kTextsBeforeAnimationPort))
            return true;
        for (const StoredCheck& stored : kStoredChecks) {
            if (WriteIniStringW(Widen(stored.section), Widen(stored.key),
                                fields[stored.box] ? L"1" : L"0", copy)) {
                return true;
            }
        }
        return writeTexts(copy, kTextsBeforeAnimationPort, std::size(kStoredTexts));
    });
    // Returns before rhapsody.ini is touched, so a failed driver settings save changes neither
    // file.
    if (settingsFailed) {
        return "The parameters could not be saved to " + settingsPath +
               ". Nothing has been changed.";
    }
    // With no selected installation there is nowhere to put the animation port; the driver
    // settings are already saved.
    if (selected == nullptr)
        return std::nullopt;
    // The settings file lock is still held here, so the second file is edited within the same
    // locked save.
    const std::string rhapsodyIni = RhapsodyIniPath(*selected);
    // Written as typed; this function does not check the value.
    const std::string port = Narrow(fields[ParameterText::AnimationPort]);
    if (EditIniFileAsWhole(rhapsodyIni, [&](const std::string& copy) {
            return WriteIniString(kAnimationPortSection, kAnimationPortKey, port, copy);
        })) {
        // The driver settings are already written by this point, so the message names the file
        // that kept its old value.
        return "The Rhapsody animation port could not be saved to " + rhapsodyIni +
               ". The other parameters have been saved to " + settingsPath + ".";
    }
    return std::nullopt;
}

}  // namespace rhvtl
