#pragma once
// INI files with the semantics of the Windows private-profile functions: section and key
// names match case-insensitively, the first matching section and key win, values are
// trimmed and lose one pair of surrounding quotes, a missing key yields the default, and a
// long value is cut to the capacity. Writing replaces a value in place, appends a new key
// after the last entry of its section and a new section at the end of the file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rhvtl {

struct IniEntry {
    std::string key;
    std::string value;
    bool operator==(const IniEntry&) const = default;
};

// capacity counts characters including the terminator, as the profile functions do:
// the result holds at most capacity - 1 characters.
std::string ReadIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t capacity, const std::string& path);

// Creates the file, section and key as needed. Returns true on failure.
bool WriteIniString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& path);

// Removes one key with its line. Returns true on failure.
bool DeleteIniKey(std::string_view section, std::string_view key, const std::string& path);

// Whole sections, for lists of many keys: one pass over the file instead of one per key.
// The entries of the first section of that name in file order, each key once (its first
// entry) and each value as ReadIniString reads it, uncut. Empty without the file or section.
std::vector<IniEntry> ReadIniSection(std::string_view section, const std::string& path);
// Replaces every entry of the section with these; creates the file and the section as needed.
// Returns true on failure.
bool WriteIniSection(std::string_view section, const std::vector<IniEntry>& entries,
                     const std::string& path);

// Whether the profile functions take two section or key names as the same: ASCII letters
// regardless of case.
bool SameIniName(std::string_view a, std::string_view b);

// The wide forms used for the driver's own settings file.
std::wstring ReadIniStringW(std::wstring_view section, std::wstring_view key,
                            std::wstring_view defaultValue, size_t capacity,
                            const std::string& path);
bool WriteIniStringW(std::wstring_view section, std::wstring_view key, std::wstring_view value,
                     const std::string& path);

// The driver's settings file: RhVTLDriver.ini in the current working folder.
const std::string& DriverSettingsPath();

}  // namespace rhvtl
