#include "driver/platform/file_access.h"

namespace rhvtl {

// The driver's files belong to the user who runs it here; there is nobody to grant them to.
std::optional<std::vector<uint8_t>> InteractiveUserIdentity() {
    return std::nullopt;
}

AccessListChange ChangeFileAccessList(
    const std::string&,
    const std::function<std::optional<FileAccessList>(const FileAccessList&)>&) {
    return AccessListChange::NotNeeded;
}

}  // namespace rhvtl
