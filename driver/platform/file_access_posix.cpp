#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

namespace {

WriteAccess WriteAccessOfErrno(int error) {
    if (error == EACCES || error == EPERM || error == EROFS)
        return WriteAccess::Denied;
    return error == ENOENT ? WriteAccess::Missing : WriteAccess::Unknown;
}

}  // namespace

WriteAccess FileWriteAccess(const std::string& path) {
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return WriteAccessOfErrno(errno);
    close(file);
    return WriteAccess::Allowed;
}

WriteAccess FolderNewFileAccess(const std::string& folder) {
    const std::string probe = TemporaryPathBeside(JoinPath(folder, "RhVTLDriver-check"));
    const int file = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0)
        return WriteAccessOfErrno(errno);
    close(file);
    unlink(probe.c_str());
    return WriteAccess::Allowed;
}

}  // namespace rhvtl
