#pragma once
// The program keeps its texts narrow, in the system code page, because that is what
// rhapsody.ini, the debugger's command lines and the driver's own files hold. Texts become
// UTF-16 only at window, COM and wide INI calls, through these two functions.

#include <string>
#include <string_view>

namespace rhvtl {

std::wstring Widen(std::string_view narrow);

// A character without a narrow form becomes '?', as the profile and registry readers expect.
std::string Narrow(std::wstring_view wide);

}  // namespace rhvtl
