#pragma once
// One owner for every kind of Win32 handle: a kernel object, a registry key, memory from
// LocalAlloc or GlobalAlloc, a SID, a GDI object, a menu. Each kind is a traits type that names the
// handle type, the value that means "none" and the call that closes it; the owner closes exactly
// once and is never copied.

#include <windows.h>

#include <utility>

namespace rhvtl {

template <typename Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ~ScopedHandle() { Reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return Traits::IsValid(handle_); }

    // For out-parameters: closes what was held and hands out the slot.
    Handle* Receive() {
        Reset();
        return &handle_;
    }
    // Gives the handle up without closing it.
    Handle Release() { return std::exchange(handle_, Traits::None()); }
    void Reset(Handle handle = Traits::None()) {
        Handle old = std::exchange(handle_, handle);
        if (Traits::IsValid(old))
            Traits::Close(old);
    }

private:
    Handle handle_ = Traits::None();
};

// Kernel objects: processes, threads, pipes, events. Creation calls answer failure with
// either NULL or INVALID_HANDLE_VALUE, so neither is closed.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) {
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    }
    static void Close(Handle handle) { CloseHandle(handle); }
};

struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { RegCloseKey(handle); }
};

// Memory that a system call allocated with LocalAlloc for its caller to free.
struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { LocalFree(handle); }
};

// Memory from GlobalAlloc, such as text on its way to the clipboard.
struct GlobalMemoryTraits {
    using Handle = HGLOBAL;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { GlobalFree(handle); }
};

// A SID from AllocateAndInitializeSid.
struct SidTraits {
    using Handle = PSID;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { FreeSid(handle); }
};

struct GdiObjectTraits {
    using Handle = HGDIOBJ;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { DeleteObject(handle); }
};

struct MenuTraits {
    using Handle = HMENU;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { DestroyMenu(handle); }
};

using KernelHandle = ScopedHandle<KernelHandleTraits>;
using ScopedRegistryKey = ScopedHandle<RegistryKeyTraits>;
using LocalMemory = ScopedHandle<LocalMemoryTraits>;
using GlobalMemory = ScopedHandle<GlobalMemoryTraits>;
using ScopedSid = ScopedHandle<SidTraits>;
using ScopedGdiObject = ScopedHandle<GdiObjectTraits>;
using ScopedMenu = ScopedHandle<MenuTraits>;

}  // namespace rhvtl
