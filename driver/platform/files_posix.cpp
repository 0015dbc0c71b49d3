/*
 * Implements the file steps declared in files.h with POSIX calls. Descriptors are opened with
 * O_CLOEXEC, reads and writes are retried on EINTR, and whole-file writes are flushed with fsync
 * before the descriptor is closed. New content is written completely to its own file and then
 * renamed over the target, after the target's permission bits are copied onto it, so the target's
 * name reaches either the old file or the whole new one. PosixAppendFile owns one descriptor and
 * backs both OpenAppendFile and the copy loop of CopyFileIfAbsent; once Close has given the
 * descriptor up, every Write reports failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/platform/files.h"

// POSIX keeps a file's owner and mode on its name's new file only if we carry them over; a
// rename over the old name is atomic.
namespace rhvtl {

const char* const kLineEnd = "\n";
const char kPathSeparator = '/';

namespace {

class PosixAppendFile final : public AppendFile {
public:
    explicit PosixAppendFile(int descriptor) : descriptor_(descriptor) {}
    // This closes again only if Close was never called, and its result is dropped, so a caller
    // that must know the bytes reached the file calls Close itself.
    ~PosixAppendFile() override { Close(); }

    // Loops because write may take only part of the bytes; a write of zero bytes counts as failure
    // so the loop cannot spin. For example, 10 bytes taken as 6 and then 4 leave done at 10 and
    // return false.
    bool Write(std::string_view bytes) override {
        size_t done = 0;
        while (descriptor_ >= 0 && done < bytes.size()) {
            const ssize_t written = write(descriptor_, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return true;
            done += static_cast<size_t>(written);
        }
        // Reached once every byte is written, or at once after Close: an empty Write to an open
        // file succeeds, and any Write after Close fails.
        return descriptor_ < 0;
    }

    bool Close() override {
        if (descriptor_ < 0)
            return true;
        const int descriptor = descriptor_;
        // The descriptor is cleared before close, so a second Close or the destructor never closes
        // a number the process may since have given to another file.
        descriptor_ = -1;
        return close(descriptor) != 0;
    }

private:
    int descriptor_;
};

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    // Read at once into a buffer of the file's size: a factory file has megabytes.
    struct stat status {};
    std::string bytes;
    // One byte beyond the size lets the read that finds the end fit without a resize; an empty
    // file, or one whose size is unknown, starts with an empty buffer and grows.
    if (fstat(descriptor, &status) == 0 && status.st_size > 0)
        bytes.resize(static_cast<size_t>(status.st_size) + 1);
    size_t used = 0;
    for (;;) {
        // Growth is double plus 4096: from empty, the first read gets room for 4096 bytes, then
        // the buffer grows to 12288.
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        const ssize_t got = read(descriptor, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(descriptor);
            return std::nullopt;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    close(descriptor);
    // Drops the spare byte and any unused growth.
    bytes.resize(used);
    return bytes;
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

std::string TemporaryPathBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps other processes' names apart and the counter keeps this process's calls
    // apart; for example, /a/x.ini gives /a/x.ini.rhvtl-<pid>-0.tmp and then -1.tmp, always in the
    // same folder.
    return path + ".rhvtl-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

namespace {

// Writes every piece; true on failure.
bool WriteAll(int descriptor, std::span<const std::string_view> pieces) {
    for (std::string_view bytes : pieces) {
        for (size_t written = 0; written < bytes.size();) {
            const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
            if (count < 0 && errno == EINTR)
                continue;
            // A zero count is treated as failure, as in PosixAppendFile::Write; an empty piece
            // skips the inner loop.
            if (count <= 0)
                return true;
            written += static_cast<size_t>(count);
        }
    }
    return false;
}

}  // namespace

NewFileOutcome SystemWriteNewFile(const std::string& path,
                                  std::span<const std::string_view> pieces, bool onlyIfAbsent) {
    // O_EXCL makes an existing name fail, which is how onlyIfAbsent counts it as Failed; otherwise
    // O_TRUNC empties an existing file first. Mode 0666 is narrowed by the process's umask.
    const int descriptor = open(path.c_str(),
                                O_WRONLY | O_CREAT | O_CLOEXEC | (onlyIfAbsent ? O_EXCL : O_TRUNC),
                                0666);
    if (descriptor < 0)
        return errno == EACCES || errno == EPERM ? NewFileOutcome::Refused
                                                 : NewFileOutcome::Failed;
    bool failed = WriteAll(descriptor, pieces);
    // fsync is evaluated before `failed`, and close likewise, so both always run even after a
    // failed write and the descriptor is never left open.
    failed = fsync(descriptor) != 0 || failed;
    failed = close(descriptor) != 0 || failed;
    if (failed)
        unlink(path.c_str());
    return failed ? NewFileOutcome::Failed : NewFileOutcome::Written;
}

bool SystemOverwriteFile(const std::string& path, std::span<const std::string_view> pieces) {
    // No O_CREAT: only a file that is there is written over.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return true;
    size_t size = 0;
    for (std::string_view bytes : pieces)
        size += bytes.size();
    bool failed = WriteAll(descriptor, pieces);
    // ftruncate is skipped after a failed write; otherwise it cuts off what the old, longer
    // content left past the new end. For example, 20 old bytes overwritten by 5 leave a 5-byte
    // file.
    failed = failed || ftruncate(descriptor, static_cast<off_t>(size)) != 0;
    failed = fsync(descriptor) != 0 || failed;
    return close(descriptor) != 0 || failed;
}

bool FileHolds(const std::string& path, std::string_view bytes) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    // Size and type are checked before any read: a length mismatch, or anything other than a
    // regular file such as a folder, fails without reading.
    bool same = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<uint64_t>(status.st_size) == bytes.size();
    char buffer[64 * 1024];
    size_t compared = 0;
    while (same) {
        const ssize_t got = read(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file or a read error: the file matches only when a clean end comes after
            // exactly bytes.size() bytes, which also catches a file that shrank after fstat.
            same = got == 0 && compared == bytes.size();
            break;
        }
        const size_t count = static_cast<size_t>(got);
        // A read running past the expected bytes, as when the file grew after fstat, fails before
        // memcmp could read beyond the view.
        same = count <= bytes.size() - compared &&
               std::memcmp(buffer, bytes.data() + compared, count) == 0;
        compared += count;
    }
    close(descriptor);
    return same;
}

ReplaceStepOutcome SystemReplaceStep(const std::string& path, const std::string& replacement) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0)
        chmod(replacement.c_str(), status.st_mode & 07777);
    // This step reports only Replaced or Failed.
    return std::rename(replacement.c_str(), path.c_str()) == 0 ? ReplaceStepOutcome::Replaced
                                                                : ReplaceStepOutcome::Failed;
}

bool RenameFile(const std::string& from, const std::string& to, bool onlyIfAbsent) {
    if (!onlyIfAbsent)
        return std::rename(from.c_str(), to.c_str()) != 0;
    // A second name that cannot take an existing one's place, then the first name goes.
    if (link(from.c_str(), to.c_str()) != 0)
        return true;
    unlink(from.c_str());
    return false;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    std::optional<std::string> bytes = ReadFileBytes(from);
    if (!bytes)
        return true;
    return WriteNewFile(to, *bytes);
}

bool RemoveFile(const std::string& path) {
    // ENOENT counts as removed, so removing the same path twice succeeds both times.
    return unlink(path.c_str()) != 0 && errno != ENOENT;
}

bool FolderExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CreateFolderPath(const std::string& path) {
    // Folders above that exist already, or that the user may only pass through, refuse mkdir;
    // what counts is that the whole path is a folder in the end.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        // Each prefix up to a '/' is tried, with the search starting at index 1 so a leading '/'
        // yields no empty name: for /a/b it tries /a, then /a/b. mkdir failures are ignored here.
        mkdir(path.substr(0, end).c_str(), 0777);
        if (end == std::string::npos)
            break;
    }
    // Success is decided only by this final check.
    return !FolderExists(path);
}

bool CreateEmptyFileIfMissing(const std::string& path) {
    // O_EXCL fails on any existing name, a dangling link too.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (descriptor < 0)
        return errno != EEXIST;
    return close(descriptor) != 0;
}

std::optional<std::string> CurrentFolder() {
    char path[4096];
    // Null when the folder is gone or its path is longer than the buffer.
    if (getcwd(path, sizeof(path)) == nullptr)
        return std::nullopt;
    return std::string(path);
}

bool CopyFileIfAbsent(const std::string& from, const std::string& to) {
    const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    // O_EXCL: a file that appeared meanwhile is not replaced.
    const int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (target < 0) {
        close(source);
        return false;
    }
    // The descriptor is handed to PosixAppendFile, whose Write loops over partial writes and whose
    // Close reports a failed close.
    PosixAppendFile out(target);
    bool copied = true;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(source, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (out.Write(std::string_view(buffer, static_cast<size_t>(got)))) {
            copied = false;
            break;
        }
    }
    close(source);
    // Close always runs, so the target is closed before the unlink below; no fsync is made on this
    // path.
    copied = !out.Close() && copied;
    // A half-copied source file would compile into a broken test application.
    if (!copied)
        unlink(to.c_str());
    return copied;
}

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path) {
    // Without O_NONBLOCK a pipe with no reader would hold the open forever.
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    // Only regular files are kept. F_SETFL replaces the status flags with O_APPEND alone, clearing
    // O_NONBLOCK so later writes block as usual.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(descriptor, F_SETFL, O_APPEND) != 0) {
        close(descriptor);
        return nullptr;
    }
    return std::make_unique<PosixAppendFile>(descriptor);
}

}  // namespace rhvtl
