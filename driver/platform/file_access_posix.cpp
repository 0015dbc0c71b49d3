#include <sys/stat.h>

#include "driver/platform/file_access.h"

namespace rhvtl {

// The driver's files belong to the user who runs it here; there is nobody to grant them to.
std::optional<std::vector<uint8_t>> InteractiveUserIdentity() {
    return std::nullopt;
}

AccessListOutcome ChangeFileAccessList(
    const std::string& path, bool createWhenMissing,
    const std::function<std::optional<FileAccessList>(const FileAccessList&)>&) {
    // Nothing runs here with more rights than the user's own, so nothing can be led astray.
    if (createWhenMissing && CreateEmptyFileIfMissing(path))
        return AccessListOutcome{AccessListChange::Failed, {}, 0};
    return AccessListOutcome{AccessListChange::NotNeeded, {}, 0};
}

std::unique_ptr<AppendFile> OpenAppendFileWhereMeant(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return nullptr;
    return OpenAppendFile(path);
}

}  // namespace rhvtl
