/*
 * Expands %LOCALAPPDATA%, appends RhVTLDriver and the optional subfolder, and creates the whole
 * path. It returns nothing when the variable is missing, empty or left unexpanded, or when the
 * folder cannot be created.
 */
#include "driver/platform/user_data_folder.h"

#include "driver/platform/environment.h"
#include "driver/platform/files.h"

namespace rhvtl {

std::optional<std::string> UserDataFolder(std::string_view below) {
    const std::optional<std::string> localAppData = ExpandEnvironmentText("%LOCALAPPDATA%");
    // An undefined name is kept as written, percent signs included.
    if (!localAppData || localAppData->empty() || localAppData->find('%') != std::string::npos)
        return std::nullopt;
    std::string folder = JoinPath(*localAppData, "RhVTLDriver");
    if (!below.empty())
        folder = JoinPath(folder, below);
    // A true answer from CreateFolderPath is treated as failure.
    if (CreateFolderPath(folder))
        return std::nullopt;
    return folder;
}

}  // namespace rhvtl
