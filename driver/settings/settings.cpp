/*
 * Loads the driver's configuration into a DriverSettings record through a reader that reads keys
 * one after another and, after the first missing or invalid key, answers nothing more while
 * keeping that first failure. Numbers go through ParseSettingsNumber and a range check, and names
 * must be present and not empty. The animation port is read from the selected installation's
 * rhapsody.ini by pointing the same reader at that file for one key. LoadDriverSettings gathers
 * every value first and copies numbers into the record only when all of them loaded, while channel
 * names go in as soon as each is read.
 */
#include "driver/settings/settings.h"

#include <algorithm>
#include <optional>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/text.h"

namespace rhvtl {

namespace {

constexpr uint32_t kMaxPort = 65535;
constexpr uint32_t kMaxBufferLength = 67108864;  // 64 MiB
constexpr uint32_t kMinTestConductorPort = 1024;
constexpr size_t kValueCapacity = 256;
// The default every INI read returns for an absent key or file, so text equal to it counts as
// missing; a file that literally holds -1 also reads as missing.
constexpr const char* kMissing = "-1";

// Reads keys in order and remembers the first one that fails.
class SettingsReader {
public:
    // failure may be null; the reader then still stops at the first bad key and only failed()
    // tells of it.
    SettingsReader(const std::string& path, SettingsLoadFailure* failure)
        : path_(path), failure_(failure) {}

    bool failed() const { return failed_; }

    // A number within [low, high] from the driver's file.
    std::optional<uint32_t> Number(const char* section, const char* key, uint32_t low = 0,
                                   uint32_t high = UINT32_MAX) {
        return CheckNumber(section, key, Narrow(ReadWide(section, key)), low, high);
    }

    // A key that files written before it existed do not have: missing gives the default.
    std::optional<uint32_t> OptionalNumber(const char* section, const char* key, uint32_t missing,
                                           uint32_t low, uint32_t high) {
        // The failed_ guard keeps an absent optional key from giving its default after an earlier
        // failure, so nothing is answered once a key has failed; e.g. FollowTargetInModel absent
        // in a good file gives 1.
        std::string text = Narrow(ReadWide(section, key));
        if (!failed_ && text == kMissing)
            return missing;
        return CheckNumber(section, key, text, low, high);
    }

    // The animation port lives in the selected installation's rhapsody.ini.
    std::optional<uint32_t> RhapsodyNumber(const std::string& rhapsodyIni, const char* section,
                                           const char* key, uint32_t high) {
        // path_ is swapped so that a failure here names rhapsody.ini as its file, and restored so
        // that later keys name the driver's file again.
        const std::string saved = path_;
        path_ = rhapsodyIni;
        std::optional<uint32_t> value = CheckNumber(
            section, key, ReadIniString(section, key, kMissing, kValueCapacity, rhapsodyIni), 0,
            high);
        path_ = saved;
        return value;
    }

    std::optional<std::string> Name(const char* section, const char* key) {
        if (failed_)
            return std::nullopt;
        // The sentinel and the empty check are done on the wide text before narrowing, so the "-1"
        // default and an empty value are told apart.
        std::wstring value = ReadWide(section, key);
        if (value == L"-1")
            return Fail(section, key, "is missing"), std::nullopt;
        if (value.empty())
            return Fail(section, key, "is empty"), std::nullopt;
        return Narrow(value);
    }

private:
    std::wstring ReadWide(const char* section, const char* key) {
        // An absent key and an absent file both yield the L"-1" default, so a missing file fails
        // as "is missing" on its first key.
        return ReadIniStringW(Widen(section), Widen(key), L"-1", kValueCapacity, path_);
    }

    // Checks in order: earlier failure, missing, not a number, out of range. E.g. "65536" with
    // high 65535 fails with "is out of range (0 to 65535)".
    std::optional<uint32_t> CheckNumber(const char* section, const char* key,
                                        const std::string& text, uint32_t low, uint32_t high) {
        if (failed_)
            return std::nullopt;
        if (text == kMissing)
            return Fail(section, key, "is missing"), std::nullopt;
        uint32_t value = 0;
        if (!ParseSettingsNumber(text, value)) {
            return Fail(section, key, "is not a number"), std::nullopt;
        }
        if (value < low || value > high) {
            return Fail(section, key,
                        "is out of range (" + std::to_string(low) + " to " + std::to_string(high) +
                            ")"),
                   std::nullopt;
        }
        return value;
    }

    // Only the first failure is stored, because every caller of Fail checks failed_ before calling
    // it.
    void Fail(const char* section, const char* key, std::string reason) {
        failed_ = true;
        if (failure_ != nullptr)
            *failure_ = {path_, section, key, std::move(reason)};
    }

    // The file named in a failure; it differs from the driver's file only while RhapsodyNumber
    // runs.
    std::string path_;
    SettingsLoadFailure* failure_;
    bool failed_ = false;
};

}  // namespace

DriverSettings& GetDriverSettings() {
    // A function-local static, built on first call; C++11 makes that first construction
    // thread-safe.
    static DriverSettings settings;
    return settings;
}

std::string SettingsLoadFailure::Describe() const {
    // E.g. section "Vantrel", key "APIPort", file "a.ini", reason "is missing" give "[Vantrel]
    // APIPort in a.ini is missing".
    return "[" + section + "] " + key + " in " + file + " " + reason;
}

bool ParseSettingsNumber(const std::string& text, uint32_t& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    // Too many digits stand for the largest number rather than wrapping round to a small,
    // plausible one: 4294987296 must not become port 20000. With a minus sign too the largest
    // number stays as it is, since negating it would give 1 and "-99999999999" would be port 1.
    uint64_t number = 0;
    bool overflow = false;
    // Reading stops at the first non-digit, so " 20000 trailing text" gives 20000 and "-1x" gives
    // 1 before the sign.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10u + static_cast<uint64_t>(text[i] - '0');
        // Clamping at each digit keeps number at most UINT32_MAX before the next multiply, so
        // number * 10 + 9 always fits in 64 bits however many digits follow.
        if (number > UINT32_MAX) {
            number = UINT32_MAX;
            overflow = true;
        }
    }
    if (overflow) {
        value = UINT32_MAX;
        return true;
    }
    // Negation is modulo 2^32: "-5" gives 4294967291 and "-4294967295" gives 1.
    value = negative ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    return true;
}

int LoadDriverSettings(DriverSettings& settings, const std::string& settingsPath,
                       const RhapsodyInstallation* selected, SettingsLoadFailure* failure) {
    // All keys are read in their fixed order, whatever fails, so the reader alone decides which
    // key is reported.
    SettingsReader read(settingsPath, failure);

    // The order is the one users have always seen fail first; keep it.
    auto helpersPort = read.Number("Helpers", "HelpersToDriverPort", 0, kMaxPort);
    auto idePort = read.Number("IDE", "IDEToDriverPort", 0, kMaxPort);
    auto apiPort = read.Number("Vantrel", "APIPort", 0, kMaxPort);
    auto packetLength = read.Number("Vantrel", "PacketLength");
    auto fdxBufferLength = read.Number("Animation", "FDXBufferLength", 0, kMaxBufferLength);
    auto fdxPooling = read.Number("Animation", "FDXPooling");
    // Names are stored as soon as they are read, so a key that fails later leaves earlier names
    // already replaced.
    if (auto name = read.Name("Animation", "RhapsodyToTargetChannelName")) {
        settings.RhapsodyToTargetChannelName = *name;
    }
    if (auto name = read.Name("Animation", "TargetToRhapsodyChannelName")) {
        settings.TargetToRhapsodyChannelName = *name;
    }
    std::optional<uint32_t> animationPort;
    // With no installation selected rhapsody.ini is not read at all, and animationPort stays
    // empty.
    if (selected != nullptr) {
        animationPort = read.RhapsodyNumber(RhapsodyIniPath(*selected), "General",
                                            "AnimationPortNumber", kMaxPort);
    }
    auto disableVersionCheck = read.Number("General", "DisableVersionCheck", 0, 1);
    auto followTarget = read.OptionalNumber("General", "FollowTargetInModel", 1, 0, 1);
    auto enableTestConductor = read.Number("TestConductor", "EnableTestConductor", 0, 1);
    auto enableFdx = read.Number("TestConductor", "EnableFDX", 0, 1);
    auto testConductorPort =
        read.Number("TestConductor", "TestConductorPort", kMinTestConductorPort, kMaxPort);
    if (auto name = read.Name("TestConductor", "TestConductorFdxChannelName")) {
        settings.TestConductorFdxChannelName = *name;
    }
    auto testConductorBuffer =
        read.Number("TestConductor", "TestConductorFdxBufferLength", 0, kMaxBufferLength);
    // Every number optional holds a value unless the reader failed, so the dereferences below are
    // reached only with values present.
    if (read.failed())
        return 1;

    settings.HelpersToDriverPort = *helpersPort;
    settings.IDEToDriverPort = *idePort;
    settings.APIPort = *apiPort;
    settings.PacketLength = *packetLength;
    settings.FDXBufferLength = *fdxBufferLength;
    settings.FDXPooling = *fdxPooling;
    // value_or(0) is reached only when no installation was selected; a failed read has already
    // returned 1.
    settings.AnimationPortNumber = animationPort.value_or(0);
    settings.DisableVersionCheck = *disableVersionCheck;
    settings.FollowTargetInModel = *followTarget;
    settings.EnableTestConductor = *enableTestConductor;
    // The 0 to 1 range read above makes this narrowing to uint8_t lossless.
    settings.EnableFDX = static_cast<uint8_t>(*enableFdx);
    settings.TestConductorPort = *testConductorPort;
    settings.TestConductorFdxBufferLength = *testConductorBuffer;
    return 0;
}

}  // namespace rhvtl
