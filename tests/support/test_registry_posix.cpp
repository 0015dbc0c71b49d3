/*
 * Native registry: values go into an INI file named by the process id in the temporary folder,
 * published in RHVTL_REGISTRY_FILE until the destructor unsets it and deletes the file.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "tests/support/test_registry.h"

namespace rhvtl::test {

TestRegistry::TestRegistry() {
    file_ = (std::filesystem::temp_directory_path() /
             ("rhvtl-registry-" + std::to_string(getpid()) + ".ini"))
                .string();
    // Removes a file left under the same process id, so each TestRegistry starts empty.
    std::remove(file_.c_str());
    setenv("RHVTL_REGISTRY_FILE", file_.c_str(), 1);
}

TestRegistry::~TestRegistry() {
    unsetenv("RHVTL_REGISTRY_FILE");
    std::remove(file_.c_str());
}

void TestRegistry::SetString(RegistryView view, const std::wstring& key, const std::wstring& name,
                             const std::wstring& value) {
    // The view picks the section prefix: Bits64 and key SOFTWARE\X give section HKLM64\SOFTWARE\X.
    const std::string section =
        (view == RegistryView::Bits64 ? "HKLM64\\" : "HKLM32\\") + Narrow(key);
    WriteIniString(section, Narrow(name), Narrow(value), file_);
}

}  // namespace rhvtl::test
