#pragma once
// Read-only access to HKEY_LOCAL_MACHINE with an explicit 32-bit or 64-bit registry view: a
// 32-bit and a 64-bit Rhapsody register under the same key name in different views; and the
// numbers the driver keeps for the user below HKEY_CURRENT_USER.
//
// On POSIX the "registry" is a profile-format text file named by RHVTL_REGISTRY_FILE, whose
// sections are "<view>\<key path>" with view HKLM32 or HKLM64, e.g.
//   [HKLM64\SOFTWARE\Telelogic\Rhapsody\8.4]
//   UserDirectory=C:\Rhapsody\8.4\ (with its trailing backslash)
// and whose [System] Is64Bit=0 makes the system a 32-bit one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rhvtl {

enum class RegistryView { Bits32, Bits64 };

class RegistryKey {
public:
    // Opens a key below HKEY_LOCAL_MACHINE for reading; nothing when it does not open.
    static std::optional<RegistryKey> OpenMachineKey(std::wstring_view path, RegistryView view);

    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;
    ~RegistryKey();

    // A string value read into a buffer of bufferBytes bytes (UTF-16 with its terminator);
    // nothing when the value is missing, not a string, or does not fit.
    std::optional<std::wstring> ReadString(std::wstring_view name, size_t bufferBytes) const;

private:
    struct Handle;
    explicit RegistryKey(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// True when the operating system is a 64-bit one, so that a 64-bit registry view exists.
bool IsOperatingSystem64Bit();

// Writes a number (REG_DWORD) into a key below HKEY_CURRENT_USER, making the key when it is
// missing; a standard user may. True on failure. On POSIX the section is "HKCU\<key path>",
// and without a registry file nothing is kept.
bool WriteUserNumber(std::wstring_view path, std::wstring_view name, uint32_t value);

// Reads such a number; nothing when it is missing or not a number.
std::optional<uint32_t> ReadUserNumber(std::wstring_view path, std::wstring_view name);

}  // namespace rhvtl
