#include <windows.h>
// aclapi.h needs the base types of windows.h first.
#include <aclapi.h>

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

AccessListChange ChangeFileAccessList(
    const std::string& path,
    const std::function<std::optional<FileAccessList>(const FileAccessList&)>& change) {
    // OPEN_REPARSE_POINT opens a link itself rather than what it points to; BACKUP_SEMANTICS
    // lets a folder be opened. Reading and writing the list needs READ_CONTROL and WRITE_DAC.
    HANDLE opened =
        CreateFileW(Widen(path).c_str(), READ_CONTROL | WRITE_DAC,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return AccessListChange::Failed;
    KernelHandle file(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return AccessListChange::Failed;
    // A file with a second name elsewhere, perhaps in a folder the user cannot change, would
    // take the grant there too.
    const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (!folder && information.nNumberOfLinks > 1)) {
        return AccessListChange::Refused;
    }

    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // ERROR_SUCCESS on success; the list points into the descriptor, which LocalFree frees.
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        return AccessListChange::Failed;
    }
    LocalMemory descriptorOwner(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD descriptorRevision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &descriptorRevision))
        return AccessListChange::Failed;
    FileAccessList current;
    current.control = control;
    current.present = (control & SE_DACL_PRESENT) != 0 && list != nullptr;
    if (current.present) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(list);
        current.bytes.assign(bytes, bytes + list->AclSize);
    }

    std::optional<FileAccessList> replacement = change(current);
    if (!replacement)
        return AccessListChange::LeftAsItWas;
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
        !SetKernelObjectSecurity(file.get(), DACL_SECURITY_INFORMATION, &newDescriptor)) {
        return AccessListChange::Failed;
    }
    return AccessListChange::Written;
}

}  // namespace rhvtl
