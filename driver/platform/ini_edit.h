#pragma once
// Several profile-function writes to one INI file made as one change. Rhapsody reads
// rhapsody.ini at its start; an install that stopped after half of its keys would leave menu
// items without commands. The writes therefore go to a copy (beside the file where its folder
// takes new files, else in the driver's folder in the user's profile), and the copy's bytes
// become the file's only when every write succeeded, written as every user's file is.

#include <functional>
#include <string>

namespace rhvtl {

// Runs `edit` on a copy of the file (an empty one when the file does not exist); `edit`
// returns true when a write failed. The copy's bytes then go into the file, keeping the file's
// access list and attributes, unless a write failed or the bytes did not change. Returns true
// on failure; the file is then as it was, and `message`, when given and known, says more.
bool EditIniFileAsWhole(const std::string& path,
                        const std::function<bool(const std::string& copyPath)>& edit,
                        std::string* message = nullptr);

}  // namespace rhvtl
