#include <windows.h>
// aclapi.h needs the base types of windows.h first.
#include <aclapi.h>

#include "driver/platform/append_file_win32.h"
#include "driver/platform/file_access.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"

namespace rhvtl {

namespace {

// The shell process is opened only to read its token: query information and read control.
constexpr DWORD kShellProcessAccess = PROCESS_QUERY_INFORMATION | READ_CONTROL;

}  // namespace

std::optional<std::vector<uint8_t>> InteractiveUserIdentity() {
    HWND shell = GetShellWindow();
    if (shell == nullptr)
        return std::nullopt;
    DWORD processId = 0;
    GetWindowThreadProcessId(shell, &processId);
    if (processId == 0)
        return std::nullopt;
    KernelHandle process(OpenProcess(kShellProcessAccess, FALSE, processId));
    if (!process)
        return std::nullopt;
    KernelHandle tokenOwner;
    // Both calls return zero on failure.
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, tokenOwner.Receive()))
        return std::nullopt;
    const HANDLE token = tokenOwner.get();
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    if (needed < sizeof(TOKEN_USER))
        return std::nullopt;
    // The record holds a pointer into itself; the vector's storage is aligned for it.
    std::vector<uint8_t> record(needed);
    if (!GetTokenInformation(token, TokenUser, record.data(), needed, &needed))
        return std::nullopt;
    PSID sid = reinterpret_cast<const TOKEN_USER*>(record.data())->User.Sid;
    if (!IsValidSid(sid))
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

namespace {

// Both calls answer the length they need, terminator included, when the buffer is too small,
// the length written without it on success, and 0 on failure.
template <typename Call>
std::optional<std::wstring> GrowingPathCall(Call call) {
    std::wstring text(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
        if (length == 0)
            return std::nullopt;
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
    return std::nullopt;
}

// The full path the system opens for `path` (relative parts and "." and ".." resolved as
// the open resolves them), with short (8.3) names made long as the file system reports them.
// Only the names of the entries change: a link on the way stays a name of this path.
std::optional<std::wstring> MeantPath(const std::wstring& path) {
    std::optional<std::wstring> full = GrowingPathCall([&](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
    });
    if (!full)
        return std::nullopt;
    std::optional<std::wstring> longer = GrowingPathCall([&](wchar_t* buffer, DWORD size) {
        return GetLongPathNameW(full->c_str(), buffer, size);
    });
    return longer ? longer : full;
}

std::optional<std::wstring> OpenedPath(HANDLE file) {
    return GrowingPathCall([&](wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(file, buffer, size,
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
}

// Paths are compared in UTF-8, which keeps every character: in the system code page two
// different names could both become "?". Nothing when the text is not valid UTF-16.
std::optional<std::string> ComparableText(const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         nullptr);
    if (size <= 0)
        return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                        text.data(), size, nullptr, nullptr);
    return text;
}

// "\\?\C:\x" as "C:\x" and "\\?\UNC\server\x" as "\\server\x", for the log.
std::wstring PathAsUsersWriteIt(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\"))
        return path.substr(4);
    return path;
}

struct OpenedWhereMeant {
    KernelHandle file;
    AccessListOutcome outcome;  // Failed or a refusal when file is not held
};

// Opens the file itself, not what a link at its name points to (OPEN_REPARSE_POINT; BACKUP
// lets a folder be opened too), then holds it only when it is the file the path names.
OpenedWhereMeant OpenWhereMeant(const std::string& path, DWORD access, bool createWhenMissing) {
    OpenedWhereMeant opened;
    const std::wstring wide = Widen(path);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD kItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    KernelHandle file(
        CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kItself, nullptr));
    bool created = false;
    if (!file && createWhenMissing && GetLastError() == ERROR_FILE_NOT_FOUND) {
        // CREATE_NEW fails on any name already there, a link among them. DELETE lets a file
        // made in the wrong place be taken away again.
        file.Reset(CreateFileW(wide.c_str(), access | DELETE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        created = static_cast<bool>(file);
    }
    if (!file) {
        opened.outcome.systemError = GetLastError();
        return opened;
    }
    auto refuse = [&](AccessListChange why) {
        opened.outcome.change = why;
        if (created) {
            FILE_DISPOSITION_INFO gone{TRUE};
            SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone, sizeof(gone));
        }
        return std::move(opened);
    };

    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) {
        opened.outcome.systemError = GetLastError();
        return refuse(AccessListChange::Failed);
    }
    const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return refuse(AccessListChange::RefusedLink);
    if (!folder && information.nNumberOfLinks > 1)
        return refuse(AccessListChange::RefusedSeveralNames);
    const std::optional<std::wstring> meant = MeantPath(wide);
    const std::optional<std::wstring> reached = OpenedPath(file.get());
    if (!meant || !reached) {
        opened.outcome.systemError = GetLastError();
        return refuse(AccessListChange::Failed);
    }
    const std::optional<std::string> meantText = ComparableText(*meant);
    const std::optional<std::string> reachedText = ComparableText(*reached);
    if (!meantText || !reachedText || !SameFilePath(*meantText, *reachedText)) {
        opened.outcome.reached = Narrow(PathAsUsersWriteIt(*reached));
        return refuse(AccessListChange::RefusedElsewhere);
    }
    opened.file = std::move(file);
    return opened;
}

}  // namespace

AccessListOutcome ChangeFileAccessList(
    const std::string& path, bool createWhenMissing,
    const std::function<std::optional<FileAccessList>(const FileAccessList&)>& change) {
    // Reading and writing the list needs READ_CONTROL and WRITE_DAC.
    OpenedWhereMeant opened = OpenWhereMeant(path, READ_CONTROL | WRITE_DAC, createWhenMissing);
    if (!opened.file)
        return opened.outcome;
    const HANDLE file = opened.file.get();
    AccessListOutcome failed;

    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // ERROR_SUCCESS on success, else the error itself; the list points into the descriptor,
    // which LocalFree frees.
    const DWORD read = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &list, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        failed.systemError = read;
        return failed;
    }
    LocalMemory descriptorOwner(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD descriptorRevision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &descriptorRevision)) {
        failed.systemError = GetLastError();
        return failed;
    }
    FileAccessList current;
    current.control = control;
    current.present = (control & SE_DACL_PRESENT) != 0 && list != nullptr;
    if (current.present) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(list);
        current.bytes.assign(bytes, bytes + list->AclSize);
    }

    std::optional<FileAccessList> replacement = change(current);
    if (!replacement)
        return AccessListOutcome{AccessListChange::LeftAsItWas, {}, 0};
    // The vector's storage is aligned as an access list must be.
    std::vector<uint8_t> bytes = replacement->bytes;
    auto* newList = reinterpret_cast<PACL>(bytes.data());
    SECURITY_DESCRIPTOR newDescriptor;
    const SECURITY_DESCRIPTOR_CONTROL carried =
        kControlAutoInheritRequired | kControlAutoInherited | kControlProtected;
    // Each returns zero on failure.
    if (bytes.size() < sizeof(ACL) || !IsValidAcl(newList) ||
        !InitializeSecurityDescriptor(&newDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&newDescriptor, TRUE, newList, FALSE) ||
        !SetSecurityDescriptorControl(&newDescriptor, carried, replacement->control & carried) ||
        !SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, &newDescriptor)) {
        failed.systemError = GetLastError();
        return failed;
    }
    return AccessListOutcome{AccessListChange::Written, {}, 0};
}

std::unique_ptr<AppendFile> OpenAppendFileWhereMeant(const std::string& path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end of the file.
    OpenedWhereMeant opened = OpenWhereMeant(path, FILE_APPEND_DATA | SYNCHRONIZE, true);
    if (!opened.file || GetFileType(opened.file.get()) != FILE_TYPE_DISK)
        return nullptr;
    return AppendFileOnHandle(std::move(opened.file));
}

namespace {

WriteAccess WriteAccessOfError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return WriteAccess::Denied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return WriteAccess::Missing;
        default:
            return WriteAccess::Unknown;
    }
}

}  // namespace

WriteAccess FileWriteAccess(const std::string& path) {
    // Every sharing mode: Rhapsody or a running driver may hold the file open meanwhile.
    KernelHandle file(CreateFileW(Widen(path).c_str(), FILE_WRITE_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return WriteAccessOfError(GetLastError());
    return WriteAccess::Allowed;
}

WriteAccess FolderNewFileAccess(const std::string& folder) {
    // The system removes the file when its handle closes, also when this process dies first.
    const std::string probe = TemporaryPathBeside(JoinPath(folder, "RhVTLDriver-check"));
    KernelHandle file(CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file)
        return WriteAccessOfError(GetLastError());
    return WriteAccess::Allowed;
}

}  // namespace rhvtl
