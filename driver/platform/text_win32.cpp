/*
 * Converts through the system's ANSI code page (CP_ACP) in two calls each: the first call, with no
 * buffer, asks how many characters the result needs, and the second writes into a string of
 * exactly that size.
 */
#include "driver/platform/text.h"

#include <windows.h>

namespace rhvtl {

std::wstring Widen(std::string_view narrow) {
    // An empty text is answered at once, without asking the system for a size.
    if (narrow.empty()) {
        return {};
    }
    // MultiByteToWideChar returns the number of wide characters written, 0 on failure.
    int size =
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(),
                        size);
    return wide;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, "?", nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), size,
                        "?", nullptr);
    return narrow;
}

}  // namespace rhvtl
