#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver/platform/files.h"

// POSIX keeps a file's owner and mode on its name's new file only if we carry them over; a
// rename over the old name is atomic.
namespace rhvtl {

std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return content.str();
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

std::string TemporaryPathBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".rhvtl-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (descriptor < 0)
        return true;
    bool failed = false;
    for (size_t written = 0; written < bytes.size() && !failed;) {
        ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        failed = count <= 0;
        if (!failed)
            written += static_cast<size_t>(count);
    }
    failed = fsync(descriptor) != 0 || failed;
    failed = close(descriptor) != 0 || failed;
    if (failed)
        unlink(path.c_str());
    return failed;
}

bool ReplaceFileWith(const std::string& path, const std::string& replacement) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0)
        chmod(replacement.c_str(), status.st_mode & 07777);
    return std::rename(replacement.c_str(), path.c_str()) != 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    std::optional<std::string> bytes = ReadFileBytes(from);
    if (!bytes)
        return true;
    return WriteNewFile(to, *bytes);
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) != 0 && errno != ENOENT;
}

}  // namespace rhvtl
