/*
 * The Windows form of the scoped variable, in wide text through Widen and Narrow: the constructor
 * keeps any earlier value before setting the new one, and the destructor restores it or deletes
 * the variable.
 */
#include <windows.h>

#include <vector>

#include "driver/platform/text.h"
#include "tests/support/environment_variable.h"

namespace rhvtl::test {

// The process environment block, which ExpandEnvironmentStringsW reads.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::string& name,
                                                     const std::string& value)
    : name_(name) {
    const std::wstring wideName = Widen(name);
    // With no buffer the call returns the length needed, counting the terminating null, so zero
    // means no such variable and previous_ stays empty.
    DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed > 0) {
        std::vector<wchar_t> buffer(needed);
        DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), needed);
        previous_ = Narrow(std::wstring_view(buffer.data(), length));
    }
    SetEnvironmentVariableW(wideName.c_str(), Widen(value).c_str());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    const std::wstring wideName = Widen(name_);
    // A null value deletes the variable, so a name absent before the test is absent after it.
    SetEnvironmentVariableW(wideName.c_str(), previous_ ? Widen(*previous_).c_str() : nullptr);
}

}  // namespace rhvtl::test
