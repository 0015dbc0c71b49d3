#pragma once
// Owner of one kernel handle (process, file): closed exactly once, never leaked on an early
// return. Null means none; callers turn INVALID_HANDLE_VALUE into null before handing it over.

#include <windows.h>

namespace rhvtl {

struct HandleOwner {
    HANDLE handle = nullptr;

    HandleOwner() = default;
    explicit HandleOwner(HANDLE owned) : handle(owned) {}
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    ~HandleOwner() {
        if (handle != nullptr)
            CloseHandle(handle);
    }
};

}  // namespace rhvtl
