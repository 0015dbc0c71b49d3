#pragma once
// How the profile functions read the text of an INI file, shared by both sides of the INI
// seam: blanks, quotes, names and "key=value" entries.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "driver/platform/ini.h"

namespace rhvtl::ini_text {

std::string_view Trim(std::string_view text);

// One pair of matching quotes around a value is not part of it.
std::string_view Unquote(std::string_view value);

// Gathers a section's entries from its lines in file order, as reading each key alone finds
// them: of two same keys the first wins, and a key without "=" has no value but still hides
// a later one of the same name.
class SectionEntries {
public:
    void AddLine(std::string_view line);
    std::vector<IniEntry> Take() { return std::move(entries_); }

private:
    std::vector<IniEntry> entries_;
    std::unordered_set<std::string> keys_;  // in lower case
};

}  // namespace rhvtl::ini_text
