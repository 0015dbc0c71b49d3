#include "driver/platform/registry.h"

#include <windows.h>

#include <vector>

#include "driver/platform/scoped_handle_win32.h"

namespace rhvtl {

struct RegistryKey::Handle {
    ScopedRegistryKey key;
};

RegistryKey::RegistryKey(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

std::optional<RegistryKey> RegistryKey::OpenMachineKey(std::wstring_view path, RegistryView view) {
    auto handle = std::make_unique<Handle>();
    REGSAM access = KEY_READ | (view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    // ERROR_SUCCESS (0) when the key opened.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::wstring(path).c_str(), 0, access,
                      handle->key.Receive()) != ERROR_SUCCESS) {
        handle->key.Release();
        return std::nullopt;
    }
    return RegistryKey(std::move(handle));
}

std::optional<std::wstring> RegistryKey::ReadString(std::wstring_view name,
                                                    size_t bufferBytes) const {
    std::vector<wchar_t> buffer(bufferBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(bufferBytes);
    // ERROR_MORE_DATA when the value does not fit the buffer: that counts as a failed read.
    LONG result = RegQueryValueExW(handle_->key.get(), std::wstring(name).c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // The stored value need not carry its terminator; the extra element above guarantees one.
    size_t characters = size / sizeof(wchar_t);
    std::wstring value(buffer.data(), characters);
    if (size_t end = value.find(L'\0'); end != std::wstring::npos)
        value.resize(end);
    return value;
}

bool IsOperatingSystem64Bit() {
    wchar_t folder[MAX_PATH];
    // Zero when the system has no WOW64 folder, that is, on a 32-bit Windows.
    return GetSystemWow64DirectoryW(folder, MAX_PATH) != 0;
}

bool WriteUserNumber(std::wstring_view path, std::wstring_view name, uint32_t value) {
    ScopedRegistryKey key;
    // ERROR_SUCCESS (0) when the key was opened or made.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
        key.Release();
        return true;
    }
    const DWORD number = value;
    return RegSetValueExW(key.get(), std::wstring(name).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), sizeof(number)) != ERROR_SUCCESS;
}

std::optional<uint32_t> ReadUserNumber(std::wstring_view path, std::wstring_view name) {
    DWORD number = 0;
    DWORD size = sizeof(number);
    if (RegGetValueW(HKEY_CURRENT_USER, std::wstring(path).c_str(), std::wstring(name).c_str(),
                     RRF_RT_REG_DWORD, nullptr, &number, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return number;
}

}  // namespace rhvtl
