#include <windows.h>

#include "tests/support/host_quirks.h"

namespace rhvtl::test {
namespace {

bool RunningUnderWine() {
    // Wine's ntdll exports wine_get_version; Windows' does not.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool HostNormalisesProfileFiles() {
    return RunningUnderWine();
}

bool HostKeepsUndefinedEnvironmentNamesWhole() {
    return RunningUnderWine();
}

}  // namespace rhvtl::test
