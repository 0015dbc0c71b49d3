#pragma once
// Expansion of environment-variable references in texts that name files, such as the
// %OMROOT% that Rhapsody's own files use for its installation.

#include <optional>
#include <string>
#include <string_view>

namespace rhvtl {

// Every %NAME% replaced by the variable's value from the process environment; a name that is
// not defined stays as written, percent signs included. Nothing when the expansion fails.
std::optional<std::string> ExpandEnvironmentText(std::string_view text);

}  // namespace rhvtl
