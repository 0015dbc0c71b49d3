#pragma once
// The driver's own folder in the user's profile, %LOCALAPPDATA%\RhVTLDriver. A standard user
// may not create files beside RhVTLDriver.ini or rhapsody.ini when they sit under Program
// Files; what the driver must keep for itself (backups of files it rewrote in place, its log)
// goes here instead, where the user always may write.

#include <optional>
#include <string>
#include <string_view>

namespace rhvtl {

// The folder %LOCALAPPDATA%\RhVTLDriver, or the folder `below` inside it (for example
// "backup"), created with its parents when missing. Nothing when LOCALAPPDATA is not set or
// the folder cannot be created.
std::optional<std::string> UserDataFolder(std::string_view below = {});

}  // namespace rhvtl
