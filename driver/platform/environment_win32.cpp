#include <windows.h>

#include <vector>

#include "driver/platform/environment.h"
#include "driver/platform/text.h"

namespace rhvtl {

std::optional<std::string> ExpandEnvironmentText(std::string_view text) {
    const std::wstring source = Widen(text);
    std::vector<wchar_t> buffer(source.size() + 1 + MAX_PATH);
    // ExpandEnvironmentStringsW returns the characters needed with the terminator, 0 on
    // failure; a result larger than the buffer means that it did not fit.
    for (;;) {
        DWORD needed = ExpandEnvironmentStringsW(source.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
        if (needed == 0)
            return std::nullopt;
        if (needed <= buffer.size())
            return Narrow(std::wstring_view(buffer.data(), needed - 1));
        buffer.resize(needed);
    }
}

}  // namespace rhvtl
