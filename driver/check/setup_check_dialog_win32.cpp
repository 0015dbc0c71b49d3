/*
 * Shows the setup check's lines in a modal dialog with an owner-drawn list box.
 * ShowSetupCheckDialog passes a DialogState that points at the caller's lines through
 * DialogBoxParamW. The procedure stores that pointer in DWLP_USER on WM_INITDIALOG and reads it
 * back there for later messages. OnInitDialog fills the list with the formatted lines, keeps each
 * line's status as the item's data and sets the scroll width from the widest text. DrawLine paints
 * a coloured circle from that status before the text, and Copy rebuilds the clipboard text from
 * the lines rather than from the list.
 */
#include "driver/check/setup_check_dialog_win32.h"

#include <algorithm>
#include <string>

#include "driver/platform/clipboard_win32.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"
#include "driver/resources/resource.h"

namespace rhvtl {

namespace {

// Holds only a pointer to the caller's vector. It lives on ShowSetupCheckDialog's stack, which
// lasts because DialogBoxParamW returns only once the dialog has ended.
struct DialogState {
    const std::vector<CheckLine>* lines = nullptr;
};

COLORREF MarkColour(CheckStatus status) {
    switch (status) {
        case CheckStatus::Ok:
            return RGB(0, 160, 0);
        case CheckStatus::Warn:
            return RGB(230, 180, 0);
        case CheckStatus::Fail:
            return RGB(210, 0, 0);
    }
    // Reached only for a value outside the three statuses, for example item data that did not come
    // from OnInitDialog.
    return RGB(0, 0, 0);
}

void OnInitDialog(HWND dialog, const std::vector<CheckLine>& lines) {
    const HWND list = GetDlgItem(dialog, IDC_SETUP_CHECK_LIST);
    // Each item keeps its verdict for the mark; its text is the line as the file has it.
    int widest = 0;
    const HDC context = GetDC(list);
    // Measures in the list's own font rather than the device context's default, so the widths
    // match what the list draws; the previous object is put back before the context is released.
    const HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    for (const CheckLine& line : lines) {
        const std::wstring text = Widen(FormatCheckLine(line));
        // Uses the index LB_ADDSTRING returns rather than a counter, so the status lands on the
        // item that actually holds this text.
        const LRESULT index =
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index),
                     static_cast<LPARAM>(line.status));
        SIZE size{};
        GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(context, previous);
    ReleaseDC(list, context);
    // Lines are long; the list scrolls sideways rather than cut the fix off.
    const int markRoom = GetSystemMetrics(SM_CYMENU);
    SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + markRoom + 8), 0);
}

void DrawLine(const DRAWITEMSTRUCT& item) {
    // The list sends an item ID of -1 when it has no items, and there is no line to paint then.
    if (item.itemID == static_cast<UINT>(-1))
        return;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem,
             GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const LRESULT length = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
    // Allows one extra character for the terminator LB_GETTEXT writes, then trims it off; on
    // LB_ERR the text stays empty and only the mark is drawn.
    std::wstring text(length == LB_ERR ? 0 : static_cast<size_t>(length) + 1, L'\0');
    if (!text.empty()) {
        SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID,
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
    }
    const int height = item.rcItem.bottom - item.rcItem.top;
    // The circle is the item height less 6 pixels, but at least 4; a 20-pixel item gives a
    // 14-pixel circle, offset 3 pixels from the top.
    const int diameter = std::max(4, height - 6);
    RECT mark{item.rcItem.left + 3, item.rcItem.top + (height - diameter) / 2, 0, 0};
    mark.right = mark.left + diameter;
    mark.bottom = mark.top + diameter;
    // The item data is the CheckStatus that OnInitDialog stored. The old brush is selected back
    // before this scope ends, so the brush is no longer in the context when it is deleted.
    ScopedGdiObject brush(CreateSolidBrush(MarkColour(static_cast<CheckStatus>(item.itemData))));
    const HGDIOBJ oldBrush = SelectObject(item.hDC, brush.get());
    const HGDIOBJ oldPen = SelectObject(item.hDC, GetStockObject(NULL_PEN));
    // With no pen, the fill stops one pixel short of the right and bottom edges; the +1 keeps the
    // circle the full diameter.
    Ellipse(item.hDC, mark.left, mark.top, mark.right + 1, mark.bottom + 1);
    SelectObject(item.hDC, oldPen);
    SelectObject(item.hDC, oldBrush);

    RECT textPlace = item.rcItem;
    textPlace.left = mark.right + 6;
    // Transparent, so the highlight or window colour filled above shows behind the text.
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &textPlace,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if ((item.itemState & ODS_FOCUS) != 0)
        DrawFocusRect(item.hDC, &item.rcItem);
}

void OnCopy(HWND dialog, const std::vector<CheckLine>& lines) {
    std::wstring text;
    for (const CheckLine& line : lines)
        text += Widen(FormatCheckLine(line)) + L"\r\n";
    CopyTextToClipboard(dialog, text);
}

INT_PTR CALLBACK SetupCheckDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores it, so messages that arrive earlier must not use it.
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            // Reads lParam directly, because state was read before SetWindowLongPtrW stored the
            // pointer.
            OnInitDialog(dialog, *reinterpret_cast<DialogState*>(lParam)->lines);
            return TRUE;
        case WM_DRAWITEM:
            if (wParam != IDC_SETUP_CHECK_LIST)
                return FALSE;
            DrawLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_COMMAND:
            // Esc and Enter arrive as IDCANCEL and IDOK with a notification code of zero, the same
            // value as BN_CLICKED, so they pass this test.
            if (HIWORD(wParam) != BN_CLICKED || state == nullptr)
                return FALSE;
            if (LOWORD(wParam) == IDC_SETUP_CHECK_COPY) {
                OnCopy(dialog, *state->lines);
            } else if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
                EndDialog(dialog, 0);
            }
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// Blocks until EndDialog; the lines must outlive the call, since the dialog keeps only a pointer
// to them.
void ShowSetupCheckDialog(HWND owner, HINSTANCE instance, const std::vector<CheckLine>& lines) {
    DialogState state{&lines};
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETUP_CHECK), owner, SetupCheckDialogProc,
                    reinterpret_cast<LPARAM>(&state));
}

}  // namespace rhvtl
