#pragma once
// Rhapsody installations seeded into the registry for one test and removed afterwards: the
// real registry of the Wine prefix in the Windows build, the registry file in the native one.

#include <string>
#include <vector>

#include "driver/platform/registry.h"

namespace rhvtl::test {

class TestRegistry {
public:
    TestRegistry();
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    // Sets a string value below HKEY_LOCAL_MACHINE in one view, creating the key.
    void SetString(RegistryView view, const std::wstring& key, const std::wstring& name,
                   const std::wstring& value);

    // A Rhapsody release registered the way its installer does.
    void AddRhapsody(RegistryView view, const std::wstring& version,
                     const std::wstring& installationDirectory, const std::wstring& userDirectory) {
        const std::wstring key = L"SOFTWARE\\Telelogic\\Rhapsody\\" + version;
        SetString(view, key, L"InstallationDirectory", installationDirectory);
        SetString(view, key, L"UserDirectory", userDirectory);
    }

private:
    struct CreatedKey {
        RegistryView view;
        std::wstring key;
    };
    std::vector<CreatedKey> created_;
    std::string file_;
};

}  // namespace rhvtl::test
