/*
 * Reads and writes the visibility flags of the driver's debugger helpers in one installation's ini
 * [Helpers] section. LoadHelperVisibility reads numberOfElements and then the whole section once.
 * It matches each in-range argumentsN value to a debugger helper by its switch and takes that
 * helper's entry number and isVisibleN flag. It records the installation in the state only when
 * every helper is found. SaveHelperVisibility refuses unless that recorded index is the one asked
 * for, then writes each found helper's isVisible flag to the file's copy inside
 * EditIniFileAsWhole.
 */
#include "driver/install/helpers_visibility.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/install/helper_commands.h"
#include "driver/install/helpers_registration.h"
#include "driver/platform/ini.h"
#include "driver/platform/ini_edit.h"

namespace rhvtl {

namespace {

constexpr const char* kReinstall = " Please reinstall driver to fix this error.";

std::string SectionCorrupted() {
    return std::string("Helpers section is corrupted in rhapsody.ini.") + kReinstall;
}

std::string HelperCorrupted(size_t k) {
    // The helper is named by its label in kHelperCommands, the same order as the state's helpers.
    return "\"" + std::string(kHelperCommands[k].label) +
           "\" helper is corrupted in rhapsody.ini." + kReinstall;
}

std::string Lower(std::string_view text) {
    // Keys are stored lowered, so the lookup key built from "isvisible" below matches any case
    // used in the file.
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::optional<size_t> DebuggerHelperOfSwitch(std::string_view switchText) {
    // Only the first kDebuggerHelperCount commands count, and a switch must match exactly, case
    // included.
    for (size_t k = 0; k < kDebuggerHelperCount; ++k) {
        if (kHelperCommands[k].switchText == switchText)
            return k;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LoadHelperVisibility(HelperVisibilityState& state,
                                                const RhapsodyInstallationList& list,
                                                size_t index) {
    // Cleared first, so any failure below leaves no loaded installation and a later save is
    // refused.
    state.loadedInstallation.reset();
    if (index >= list.installations.size())
        return "Could not find any installed Rhapsody";
    const std::string path = RhapsodyIniPath(list.installations[index]);

    // A missing section or key yields no number and is reported as a corrupted section, as is "-3"
    // or anything above the signed 32-bit range.
    const std::optional<int64_t> count =
        ReadLeadingNumber(ReadIniString(kHelpersSection, kNumberOfElementsKey, "", 256, path));
    if (!count || *count < 0 || *count > std::numeric_limits<int32_t>::max())
        return SectionCorrupted();

    // One read of the section serves every entry: numberOfElements may be damaged and huge.
    std::unordered_map<std::string, std::string> values;
    std::vector<std::pair<uint32_t, std::string>> arguments;
    for (IniEntry& entry : ReadIniSection(kHelpersSection, path)) {
        std::optional<uint32_t> number = EntryNumberOfKey(entry.key, "arguments");
        // Entries numbered outside 1 to count are ignored: with numberOfElements=1, arguments2 is
        // not read.
        if (number && *number >= 1 && *number <= *count)
            arguments.emplace_back(*number, entry.value);
        // emplace keeps the first value of a key that appears twice in the section.
        values.emplace(Lower(entry.key), std::move(entry.value));
    }
    // Sorting by entry number makes the loop below visit entries in ascending order, so a later
    // entry overwrites an earlier one.
    std::sort(arguments.begin(), arguments.end());

    // A previous load may have left found set.
    for (HelperVisibility& helper : state.helpers)
        helper.found = false;
    // A later entry with the same switch stands for the helper.
    for (const auto& [number, switchText] : arguments) {
        std::optional<size_t> k = DebuggerHelperOfSwitch(switchText);
        if (!k)
            continue;
        auto visible = values.find("isvisible" + std::to_string(number));
        // A missing or non-numeric isVisible, such as "yes", makes the helper corrupted; any
        // nonzero number means visible.
        std::optional<int64_t> flag =
            visible == values.end() ? std::nullopt : ReadLeadingNumber(visible->second);
        if (!flag)
            return HelperCorrupted(*k);
        state.helpers[*k] = {true, number, *flag != 0};
    }
    // The first missing helper in command order is the one reported.
    for (size_t k = 0; k < kDebuggerHelperCount; ++k) {
        if (!state.helpers[k].found)
            return HelperCorrupted(k);
    }
    state.loadedInstallation = index;
    return std::nullopt;
}

std::optional<std::string> SaveHelperVisibility(const HelperVisibilityState& state,
                                                const RhapsodyInstallationList& list,
                                                size_t index) {
    if (!state.loadedInstallation || *state.loadedInstallation != index ||
        index >= list.installations.size()) {
        return std::string(
            "The helpers of this Rhapsody installation could not be loaded. Nothing was saved.");
    }
    const std::string path = RhapsodyIniPath(list.installations[index]);
    // A true result from WriteIniString ends the loop and is passed back as failed; helpers not
    // found are skipped.
    const bool failed = EditIniFileAsWhole(path, [&](const std::string& copy) {
        for (const HelperVisibility& helper : state.helpers) {
            if (helper.found &&
                WriteIniString(kHelpersSection, "isVisible" + std::to_string(helper.index),
                               helper.visible ? "1" : "0", copy)) {
                return true;
            }
        }
        return false;
    });
    // The message names the file, so the user knows which one could not be written.
    if (failed)
        return "Could not write " + path + ". The helpers were not changed.";
    return std::nullopt;
}

}  // namespace rhvtl
