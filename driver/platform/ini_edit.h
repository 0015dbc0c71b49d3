#pragma once
// Several profile-function writes to one INI file made as one change. Rhapsody reads
// rhapsody.ini at its start; an install that stopped after half of its keys would leave menu
// items without commands. The writes therefore go to a copy beside the file, and the copy
// takes the file's place only when every write succeeded.

#include <functional>
#include <string>

namespace rhvtl {

// Runs `edit` on a copy of the file (an empty one when the file does not exist); `edit`
// returns true when a write failed. The copy then replaces the file, keeping the file's access
// list and attributes, unless a write failed or the bytes did not change. Returns true on
// failure; the file is then as it was.
bool EditIniFileAsWhole(const std::string& path,
                        const std::function<bool(const std::string& copyPath)>& edit);

}  // namespace rhvtl
