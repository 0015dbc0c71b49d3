#pragma once
// Looks at the driver's main window from outside, as a user would: its selector, its log and
// its panes, and presses its buttons.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rhvtl::e2e {

inline constexpr const wchar_t* kMainWindowTitle = L"Rhapsody and VANTREL Integration Driver";

// Control ids of the main window, as the driver's resources have them.
enum MainWindowControl : int {
    kLogList = 1004,
    kRhapsodyPane = 1010,
    kDebuggerPane = 1011,
    kRhapsodyFrame = 1036,
    kVersionLabel = 1037,
    kVersionFrame = 1060,
    kVersionList = 1061,
    kSelectButton = 1062,
};

// The process's visible top-level window with this title (a dialog, a message box).
std::optional<HWND> WaitForTitledWindow(DWORD processId, const std::wstring& title,
                                        std::chrono::milliseconds timeout);

// The process's top-level window with the main window's title, once it is visible.
std::optional<HWND> WaitForMainWindow(DWORD processId, std::chrono::milliseconds timeout);

std::wstring ControlText(HWND dialog, int id);
bool ControlVisible(HWND dialog, int id);

std::vector<std::wstring> ComboBoxEntries(HWND dialog, int id);
int ComboBoxSelection(HWND dialog, int id);
std::vector<std::wstring> ListBoxLines(HWND dialog, int id);

// Waits until the log holds at least count lines and returns all of them.
std::vector<std::wstring> WaitForLogLines(HWND dialog, size_t count,
                                          std::chrono::milliseconds timeout);

// Waits until a control shows the text; false when it does not in time.
bool WaitForControlText(HWND dialog, int id, const std::wstring& text,
                        std::chrono::milliseconds timeout);

// A click on a push button, delivered as the button notifies its dialog.
void ClickButton(HWND dialog, int id);

// Saves what the screen shows of the window as a 24-bit BMP file. Returns true on failure.
bool SaveWindowPicture(HWND window, const std::wstring& path);

}  // namespace rhvtl::e2e
