/*
 * Writes REG_SZ values below HKEY_LOCAL_MACHINE in the chosen 32- or 64-bit view and records each
 * key the calls created, so the destructor deletes only those.
 */
#include <windows.h>

#include "tests/support/test_registry.h"

#include "driver/platform/scoped_handle_win32.h"

namespace rhvtl::test {

namespace {

REGSAM ViewFlag(RegistryView view) {
    return view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

}  // namespace

TestRegistry::TestRegistry() = default;

TestRegistry::~TestRegistry() {
    // Newest first, so a created key is deleted before a created key above it.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, it->key.c_str(), ViewFlag(it->view), 0);
    }
}

void TestRegistry::SetString(RegistryView view, const std::wstring& key, const std::wstring& name,
                             const std::wstring& value) {
    ScopedRegistryKey handle;
    DWORD disposition = 0;
    // On failure nothing is recorded or written.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view),
                        nullptr, handle.Receive(), &disposition) != ERROR_SUCCESS) {
        handle.Release();
        return;
    }
    // A key that already existed is not recorded and so is kept after the test.
    if (disposition == REG_CREATED_NEW_KEY)
        created_.push_back({view, key});
    // The byte count includes the terminating null, so the stored string ends with one.
    RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace rhvtl::test
