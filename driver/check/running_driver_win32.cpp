#include <windows.h>

#include <iterator>
#include <string>

#include "driver/check/running_driver.h"
#include "driver/platform/text.h"
#include "driver/report/report.h"
#include "driver/resources/resource.h"

namespace rhvtl {

namespace {

// The main window's caption and the class every dialog window has.
constexpr const wchar_t* kMainWindowTitle = L"Rhapsody and VANTREL Integration Driver";
constexpr const wchar_t* kDialogClass = L"#32770";

std::wstring TextOf(HWND window) {
    wchar_t text[64] = {};
    // The text the window keeps; for another process's window no message is sent.
    GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return text;
}

std::wstring Trimmed(std::wstring text) {
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

}  // namespace

RunningDriverFacts FindRunningDriver() {
    RunningDriverFacts facts;
    for (HWND window = FindWindowExW(nullptr, nullptr, kDialogClass, kMainWindowTitle);
         window != nullptr;
         window = FindWindowExW(nullptr, window, kDialogClass, kMainWindowTitle)) {
        facts.found = true;
        // The status panes replace the version selector once Select was pressed.
        const HWND pane = GetDlgItem(window, IDC_DEBUGGER_PANE);
        if (pane == nullptr || !IsWindowVisible(pane))
            continue;
        facts.serving = true;
        if (Trimmed(TextOf(pane)) == Trimmed(Widen(kDebuggerPaneConnected)))
            facts.debuggerConnected = true;
    }
    return facts;
}

}  // namespace rhvtl
