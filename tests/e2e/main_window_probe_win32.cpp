/*
 * Finds the driver's windows by owning process and visible title, then reads or drives their
 * controls from the test process with window messages. WaitForMainWindow comes first, since the
 * other helpers take the dialog handle it returns. The waiting helpers poll through
 * test::Eventually every 50 ms and leave the final check to the caller. SaveWindowPicture copies
 * the window's on-screen pixels into a 24-bit BMP file.
 */
#include "tests/e2e/main_window_probe_win32.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/eventually.h"

namespace rhvtl::e2e {

namespace {

// The driver's window thread answers within a few of these.
constexpr std::chrono::milliseconds kProbeStep{50};

// Carries the process and title into the EnumWindows callback and the first match back out; title
// is a reference, so a search lives only inside one poll.
struct TitleSearch {
    DWORD processId;
    const std::wstring& title;
    HWND found;
};

BOOL CALLBACK FindTitled(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TitleSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Windows of other processes and hidden ones are skipped; returning FALSE stops the
    // enumeration at the first match.
    if (owner != search->processId || !IsWindowVisible(window))
        return TRUE;
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    if (title != search->title)
        return TRUE;
    search->found = window;
    return FALSE;
}

// Reads one item of a list or combo box; the system carries the text across processes.
std::wstring ItemText(HWND control, UINT lengthMessage, UINT textMessage, int index) {
    LRESULT length = SendMessageW(control, lengthMessage, static_cast<WPARAM>(index), 0);
    // A bad index gives LB_ERR or CB_ERR, which are negative, and so empty text.
    if (length < 0)
        return {};
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(control, textMessage, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

}  // namespace

std::optional<HWND> WaitForMainWindow(DWORD processId, std::chrono::milliseconds timeout) {
    return WaitForTitledWindow(processId, kMainWindowTitle, timeout);
}

std::optional<HWND> WaitForTitledWindow(DWORD processId, const std::wstring& title,
                                        std::chrono::milliseconds timeout) {
    std::optional<HWND> found;
    test::Eventually(
        [&] {
            TitleSearch search{processId, title, nullptr};
            EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&search));
            // Once found is set it stays set, and it is what the function returns; on timeout it
            // is empty.
            if (search.found != nullptr)
                found = search.found;
            return found.has_value();
        },
        timeout, kProbeStep);
    return found;
}

std::wstring ControlText(HWND dialog, int id) {
    wchar_t text[256] = {};
    // Longer texts are cut to 255 characters; a missing control leaves the zeroed buffer, so the
    // result is an empty string.
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

bool ControlVisible(HWND dialog, int id) {
    return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE;
}

std::vector<std::wstring> ComboBoxEntries(HWND dialog, int id) {
    HWND combo = GetDlgItem(dialog, id);
    std::vector<std::wstring> entries;
    LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
        entries.push_back(ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, i));
    return entries;
}

int ComboBoxSelection(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

std::vector<std::wstring> ListBoxLines(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    std::vector<std::wstring> lines;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
        lines.push_back(ItemText(list, LB_GETTEXTLEN, LB_GETTEXT, i));
    return lines;
}

std::vector<std::wstring> WaitForLogLines(HWND dialog, size_t count,
                                          std::chrono::milliseconds timeout) {
    test::Eventually(
        [&] {
            LRESULT lines = SendDlgItemMessageW(dialog, kLogList, LB_GETCOUNT, 0, 0);
            // The lines >= 0 test comes first because LB_ERR cast to size_t would be huge and pass
            // any count.
            return lines >= 0 && static_cast<size_t>(lines) >= count;
        },
        timeout, kProbeStep);
    // Read even on timeout, so the result may hold fewer than count lines; callers check its size.
    return ListBoxLines(dialog, kLogList);
}

bool WaitForControlText(HWND dialog, int id, const std::wstring& text,
                        std::chrono::milliseconds timeout) {
    return test::Eventually([&] { return ControlText(dialog, id) == text; }, timeout, kProbeStep);
}

void ClickButton(HWND dialog, int id) {
    // Posted, so this returns before the dialog acts; lParam carries the button's handle as a real
    // click does, and callers wait for the effect with the polling helpers.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

namespace {

// The screen's pixels of one rectangle, copied into a bitmap of our own.
class ScreenCapture {
public:
    explicit ScreenCapture(const RECT& rect)
        : screen_(GetDC(nullptr)),
          memory_(CreateCompatibleDC(screen_)),
          bitmap_(CreateCompatibleBitmap(screen_, rect.right - rect.left, rect.bottom - rect.top)) {
        HGDIOBJ old = SelectObject(memory_, bitmap_);
        BitBlt(memory_, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen_, rect.left,
               rect.top, SRCCOPY);
        // The old object goes back so that the bitmap is no longer selected into a device context
        // when GetDIBits reads it.
        SelectObject(memory_, old);
    }
    ~ScreenCapture() {
        DeleteObject(bitmap_);
        DeleteDC(memory_);
        ReleaseDC(nullptr, screen_);
    }
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Bottom-up rows of 24-bit pixels, each padded to four bytes.
    bool Pixels(BITMAPINFOHEADER& info, std::vector<char>& pixels) const {
        // GetDIBits returns the number of scan lines copied; anything but the full height counts
        // as failure, so true means no pixels.
        return GetDIBits(memory_, bitmap_, 0, static_cast<UINT>(info.biHeight), pixels.data(),
                         reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != info.biHeight;
    }

private:
    HDC screen_;
    HDC memory_;
    HBITMAP bitmap_;
};

}  // namespace

bool SaveWindowPicture(HWND window, const std::wstring& path) {
    RECT rect{};
    // A result of true means the picture was not written, here and at every later return.
    if (!GetWindowRect(window, &rect))
        return true;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = rect.right - rect.left;
    info.biHeight = rect.bottom - rect.top;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows round up to four bytes: a width of 101 needs 303 bytes and is stored in 306.
    const DWORD rowBytes = ((static_cast<DWORD>(info.biWidth) * 3 + 3) / 4) * 4;
    std::vector<char> pixels(static_cast<size_t>(rowBytes) * static_cast<size_t>(info.biHeight));
    if (ScreenCapture(rect).Pixels(info, pixels))
        return true;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // At 24 bits there is no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return !out.good();
}

}  // namespace rhvtl::e2e
