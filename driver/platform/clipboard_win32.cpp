#include "driver/platform/clipboard_win32.h"

#include <cstring>

#include "driver/platform/scoped_handle_win32.h"

namespace rhvtl {

namespace {

// The clipboard is open for one window while this lives. Another program (a clipboard manager,
// a remote desktop, a paste in progress) may hold it for a moment, so the opening is tried a few
// times before the copy is given up.
class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner) {
        constexpr int kTries = 20;
        constexpr DWORD kPauseMs = 10;
        for (int i = 0; i < kTries && !opened_; ++i) {
            opened_ = OpenClipboard(owner) != 0;
            if (!opened_)
                Sleep(kPauseMs);
        }
    }
    ~OpenedClipboard() {
        if (opened_)
            CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    bool opened() const { return opened_; }

private:
    bool opened_ = false;
};

}  // namespace

void CopyTextToClipboard(HWND owner, const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory)
        return;
    void* target = GlobalLock(memory.get());
    if (target == nullptr)
        return;
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(memory.get());
    OpenedClipboard clipboard(owner);
    // On success the clipboard owns the memory.
    if (clipboard.opened() && EmptyClipboard() &&
        SetClipboardData(CF_UNICODETEXT, memory.get()) != nullptr) {
        memory.Release();
        return;
    }
    MessageBeep(MB_ICONWARNING);
}

}  // namespace rhvtl
