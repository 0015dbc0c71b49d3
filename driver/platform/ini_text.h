#pragma once
// How the profile functions read the text of an INI file, shared by both sides of the INI
// seam: blanks, quotes, names and "key=value" entries.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "driver/platform/ini.h"

namespace rhvtl::ini_text {

std::string_view Trim(std::string_view text);

// One pair of matching quotes around a value is not part of it.
std::string_view Unquote(std::string_view value);

// The entry a "key=value" line holds: the trimmed key and the trimmed, unquoted value. Nothing
// for a line without "=".
std::optional<IniEntry> ParseEntry(std::string_view line);

// Gathers a section's entries in file order; of two same keys the first wins.
class SectionEntries {
public:
    void Add(IniEntry entry);
    std::vector<IniEntry> Take() { return std::move(entries_); }

private:
    std::vector<IniEntry> entries_;
    std::unordered_set<std::string> keys_;  // in lower case
};

}  // namespace rhvtl::ini_text
