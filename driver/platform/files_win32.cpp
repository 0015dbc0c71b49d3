#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "driver/platform/append_file_win32.h"
#include "driver/platform/files.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"

namespace rhvtl {

const char* const kLineEnd = "\r\n";
const char kPathSeparator = '\\';

namespace {

class Win32AppendFile final : public AppendFile {
public:
    explicit Win32AppendFile(KernelHandle file) : file_(std::move(file)) {}

    bool Write(std::string_view bytes) override {
        size_t done = 0;
        while (file_ && done < bytes.size()) {
            DWORD written = 0;
            // FALSE on failure, a full disk among others.
            if (!WriteFile(file_.get(), bytes.data() + done,
                           static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
                written == 0) {
                return true;
            }
            done += written;
        }
        return !file_;
    }

    bool Close() override {
        if (!file_)
            return true;
        // Data the system still holds can fail to reach the disk; say so now, not never.
        const bool flushed = FlushFileBuffers(file_.get()) != 0;
        // Nonzero on success.
        const bool closed = CloseHandle(file_.Release()) != 0;
        return !closed || !flushed;
    }

private:
    KernelHandle file_;
};

// CreateFileW returns INVALID_HANDLE_VALUE, not null, when it fails.
HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition) {
    HANDLE handle = CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path) {
    KernelHandle file(OpenFile(path, GENERIC_READ, OPEN_EXISTING));
    if (!file)
        return std::nullopt;
    std::string bytes;
    // Room for the whole file at once: a factory file has megabytes.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
        bytes.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        // Nonzero on success; zero bytes read at the end of the file.
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr))
            return std::nullopt;
        if (read == 0)
            return bytes;
        bytes.append(buffer, read);
    }
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string TemporaryPathBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".rhvtl-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++) + ".tmp";
}

namespace {

// Writes every piece in chunks the call takes; true on failure.
bool WriteAll(HANDLE file, std::span<const std::string_view> pieces) {
    for (std::string_view bytes : pieces) {
        for (size_t written = 0; written < bytes.size();) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1 << 20));
            DWORD count = 0;
            // FALSE on failure, a full disk among others.
            if (!WriteFile(file, bytes.data() + written, chunk, &count, nullptr) || count == 0)
                return true;
            written += count;
        }
    }
    return false;
}

}  // namespace

NewFileOutcome SystemWriteNewFile(const std::string& path,
                                  std::span<const std::string_view> pieces, bool onlyIfAbsent) {
    bool failed = false;
    {
        KernelHandle file(OpenFile(path, GENERIC_WRITE, onlyIfAbsent ? CREATE_NEW : CREATE_ALWAYS));
        if (!file) {
            // A standard user beside a granted file under Program Files: the folder refuses.
            return GetLastError() == ERROR_ACCESS_DENIED ? NewFileOutcome::Refused
                                                         : NewFileOutcome::Failed;
        }
        failed = WriteAll(file.get(), pieces);
        failed = !FlushFileBuffers(file.get()) || failed;
    }
    if (failed)
        DeleteFileW(Widen(path).c_str());
    return failed ? NewFileOutcome::Failed : NewFileOutcome::Written;
}

bool SystemOverwriteFile(const std::string& path, std::span<const std::string_view> pieces) {
    // OPEN_EXISTING: only a file that is there is written over, from its start.
    KernelHandle file(OpenFile(path, GENERIC_WRITE, OPEN_EXISTING));
    if (!file)
        return true;
    bool failed = WriteAll(file.get(), pieces);
    // The end goes where the new content ends; nonzero on success.
    failed = failed || !SetEndOfFile(file.get());
    return !FlushFileBuffers(file.get()) || failed;
}

bool FileHolds(const std::string& path, std::string_view bytes) {
    KernelHandle file(OpenFile(path, GENERIC_READ, OPEN_EXISTING));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) ||
        static_cast<uint64_t>(size.QuadPart) != bytes.size())
        return false;
    char buffer[64 * 1024];
    size_t compared = 0;
    for (;;) {
        DWORD read = 0;
        // Nonzero on success; zero bytes read at the end of the file.
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr))
            return false;
        if (read == 0)
            return compared == bytes.size();
        if (read > bytes.size() - compared ||
            std::memcmp(buffer, bytes.data() + compared, read) != 0)
            return false;
        compared += read;
    }
}

ReplaceStepOutcome SystemReplaceStep(const std::string& path, const std::string& replacement) {
    const std::wstring target = Widen(path);
    const std::wstring source = Widen(replacement);
    // A folder in the file's place is never replaced: Wine's ReplaceFileW would move the
    // file over it, and the user's folder would be gone.
    if (FolderExists(path))
        return ReplaceStepOutcome::Failed;
    // ReplaceFileW needs the replaced file to exist; a new file has no rights to keep.
    if (!FileExists(path))
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                   ? ReplaceStepOutcome::Replaced
                   : ReplaceStepOutcome::Failed;
    // Gives the replacement the replaced file's access list, attributes and creation time.
    // Nonzero on success.
    if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr))
        return ReplaceStepOutcome::Replaced;
    // Without a backup name these two mean the replaced file is no longer at its name (gone,
    // or under a name not told) while the replacement is still under its own.
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        return ReplaceStepOutcome::FailedWithTargetGone;
    return ReplaceStepOutcome::Failed;
}

bool RenameFile(const std::string& from, const std::string& to, bool onlyIfAbsent) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (onlyIfAbsent ? 0 : MOVEFILE_REPLACE_EXISTING);
    // Nonzero on success.
    return !MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), flags);
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    // The last argument false lets the copy overwrite; nonzero on success.
    return !CopyFileW(Widen(from).c_str(), Widen(to).c_str(), FALSE);
}

bool RemoveFile(const std::string& path) {
    return !DeleteFileW(Widen(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolderPath(const std::string& path) {
    const std::wstring wide = Widen(NativeSeparators(path));
    // Each prefix ending before a separator names a folder above. Some cannot be created ("C:",
    // the "\\server\share" of a network path, a folder the user may only pass through); what
    // counts is that the whole path is a folder in the end.
    for (size_t end = wide.find(L'\\', 1);; end = wide.find(L'\\', end + 1)) {
        CreateDirectoryW(wide.substr(0, end).c_str(), nullptr);
        if (end == std::wstring::npos)
            break;
    }
    return !FolderExists(path);
}

bool CreateEmptyFileIfMissing(const std::string& path) {
    // CREATE_NEW fails on any existing name, a link whose target is gone too.
    HANDLE created = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS;
    }
    KernelHandle file(created);
    return false;
}

std::optional<std::string> CurrentFolder() {
    // Returns the length without terminator, or the size needed (with it) when the buffer is
    // too small, or zero on failure.
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return std::nullopt;
    std::wstring path(needed, L'\0');
    DWORD length = GetCurrentDirectoryW(needed, path.data());
    if (length == 0 || length >= needed)
        return std::nullopt;
    path.resize(length);
    return Narrow(path);
}

bool CopyFileIfAbsent(const std::string& from, const std::string& to) {
    // bFailIfExists TRUE: an existing file is never replaced. Nonzero on success.
    return CopyFileW(Widen(from).c_str(), Widen(to).c_str(), TRUE) != 0;
}

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end of the file.
    KernelHandle file(OpenFile(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS));
    // A device name such as CON or a pipe opens as well; only a disk file keeps the results.
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK)
        return nullptr;
    return AppendFileOnHandle(std::move(file));
}

std::unique_ptr<AppendFile> AppendFileOnHandle(KernelHandle file) {
    return std::make_unique<Win32AppendFile>(std::move(file));
}

}  // namespace rhvtl
