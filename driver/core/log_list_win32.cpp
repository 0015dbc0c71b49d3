/*
 * Serves the main window's log list box: a context menu, opened by mouse or keyboard, offers Copy,
 * Copy all and Clear, and Ctrl+C copies the selection. Every copy gathers indexes, reads each line
 * through list box messages and hands the joined text to the clipboard in one call; Clear empties
 * only the control.
 */
#include "driver/core/log_list_win32.h"

#include <string>
#include <vector>

#include "driver/platform/clipboard_win32.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/resources/resource.h"

namespace rhvtl {

namespace {

HWND LogList(HWND dialog) {
    return GetDlgItem(dialog, IDC_LOG);
}

// LB_GETTEXTLEN counts characters without the terminator, so one more is allocated for the null
// that LB_GETTEXT writes; the string is then cut to the copied count, and a failure on either
// message gives an empty line.
std::wstring LineAt(HWND list, int index) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR)
        return L"";
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<size_t>(copied));
    return text;
}

std::vector<int> SelectedIndexes(HWND list) {
    const LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    // A single-selection list box answers LB_GETSELCOUNT with LB_ERR, so that case, like no
    // selection at all, yields no indexes.
    if (count == LB_ERR || count <= 0)
        return {};
    std::vector<int> indexes(static_cast<size_t>(count));
    const LRESULT got = SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                     reinterpret_cast<LPARAM>(indexes.data()));
    indexes.resize(got == LB_ERR ? 0 : static_cast<size_t>(got));
    return indexes;
}

std::vector<int> AllIndexes(HWND list) {
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    std::vector<int> indexes;
    for (int i = 0; count != LB_ERR && i < count; ++i)
        indexes.push_back(i);
    return indexes;
}

// The lines, each ended by CR LF as a text editor pastes them.
void CopyLines(HWND dialog, const std::vector<int>& indexes) {
    // With nothing to copy the clipboard keeps what it held instead of being emptied.
    if (indexes.empty())
        return;
    const HWND list = LogList(dialog);
    std::wstring text;
    for (int index : indexes)
        text += LineAt(list, index) + L"\r\n";
    CopyTextToClipboard(dialog, text);
}

}  // namespace

void ShowLogListMenu(HWND dialog, LPARAM screenPoint) {
    const HWND list = LogList(dialog);
    // The words go through short so that a point on a monitor left of or above the primary one
    // stays negative: x = -1270 arrives as 64266 in the low word and is read back as -1270.
    POINT point{static_cast<short>(LOWORD(screenPoint)), static_cast<short>(HIWORD(screenPoint))};
    if (point.x == -1 && point.y == -1) {
        RECT corner{};
        GetWindowRect(list, &corner);
        point = {corner.left, corner.top};
    }
    ScopedMenu menu(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_LOG_MENU)));
    if (!menu)
        return;
    const HMENU popup = GetSubMenu(menu.get(), 0);
    // Copy needs a selection, while Copy all and Clear need only some line in the list.
    const bool anySelected = !SelectedIndexes(list).empty();
    const bool anyLine = SendMessageW(list, LB_GETCOUNT, 0, 0) > 0;
    EnableMenuItem(popup, ID_LOG_COPY, MF_BYCOMMAND | (anySelected ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(popup, ID_LOG_COPY_ALL, MF_BYCOMMAND | (anyLine ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(popup, ID_LOG_CLEAR, MF_BYCOMMAND | (anyLine ? MF_ENABLED : MF_GRAYED));
    // Without TPM_RETURNCMD the chosen item reaches the dialog as a WM_COMMAND carrying the item's
    // id, the id OnLogListCommand expects.
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, point.x, point.y, 0, dialog, nullptr);
}

bool OnLogListCommand(HWND dialog, int id) {
    switch (id) {
        case ID_LOG_COPY:
            CopyLines(dialog, SelectedIndexes(LogList(dialog)));
            return true;
        case ID_LOG_COPY_ALL:
            CopyLines(dialog, AllIndexes(LogList(dialog)));
            return true;
        case ID_LOG_CLEAR:
            SendMessageW(LogList(dialog), LB_RESETCONTENT, 0, 0);
            return true;
        default:
            return false;
    }
}

bool CopyLogSelectionOnCtrlC(HWND dialog, const MSG& message) {
    // GetKeyState has its high bit set, making the value negative, while Ctrl is down; the key
    // must have been pressed in the list itself, so Ctrl+C elsewhere in the dialog is passed on.
    if (message.message != WM_KEYDOWN || message.wParam != 'C' || message.hwnd != LogList(dialog) ||
        GetKeyState(VK_CONTROL) >= 0) {
        return false;
    }
    CopyLines(dialog, SelectedIndexes(LogList(dialog)));
    return true;
}

}  // namespace rhvtl
