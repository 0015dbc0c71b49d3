// The Helpers dialog: one installation at a time, its ten debugger helpers as check boxes.

#include "driver/install/helpers_dialog_win32.h"

#include <cstdint>
#include <optional>
#include <string>

#include "driver/install/helpers_visibility.h"
#include "driver/install/installations.h"
#include "driver/platform/text.h"
#include "driver/resources/resource.h"

namespace rhvtl {

namespace {

// The check box of each helper, in the state's order (the helper commands 1 to 10).
constexpr int kHelperCheckBoxes[kDebuggerHelperCount] = {IDC_HELPER_SHOW,
                                                         IDC_HELPER_GO,
                                                         IDC_HELPER_BREAK,
                                                         IDC_HELPER_SET_BREAKPOINT,
                                                         IDC_HELPER_CLEAR_BREAKPOINT,
                                                         IDC_HELPER_CLEAR_ALL,
                                                         IDC_HELPER_ENABLE_BREAKPOINT,
                                                         IDC_HELPER_DISABLE_BREAKPOINT,
                                                         IDC_HELPER_ENABLE_ALL,
                                                         IDC_HELPER_DISABLE_ALL};

// Shared by the dialog's handlers. `window` is set at WM_INITDIALOG and cleared when the modal
// loop returns, so it is non-null only while the dialog is open. `state` holds the selected
// installation's flags, which the check boxes mirror.
struct HelpersDialog {
    HWND window = nullptr;
    HelperVisibilityState state;
};

// A function-local static, so every handler and ShowHelpersDialog reach the same instance.
HelpersDialog& TheDialog() {
    static HelpersDialog dialog;
    return dialog;
}

void ShowError(HWND dialog, const std::string& text) {
    MessageBoxW(dialog, Widen(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

// The combo box index is also the index into the installation list, because OnInitDialog adds the
// names in list order. With no selection this gives nothing, which the callers turn into SIZE_MAX.
std::optional<size_t> SelectedInstallation(HWND dialog) {
    LRESULT index = SendDlgItemMessageW(dialog, IDC_HELPERS_INSTALLATION, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return std::nullopt;
    return static_cast<size_t>(index);
}

// Copies `state` into the boxes, pairing state.helpers[k] with kHelperCheckBoxes[k].
void ShowFlags(HWND dialog) {
    const HelperVisibilityState& state = TheDialog().state;
    for (size_t k = 0; k < kDebuggerHelperCount; ++k) {
        CheckDlgButton(dialog, kHelperCheckBoxes[k],
                       state.helpers[k].visible ? BST_CHECKED : BST_UNCHECKED);
    }
}

// After a failed load the boxes keep what they showed; Save then refuses to write.
void LoadSelected(HWND dialog) {
    std::optional<std::string> problem =
        LoadHelperVisibility(TheDialog().state, GetRhapsodyInstallationList(),
                             SelectedInstallation(dialog).value_or(SIZE_MAX));
    if (problem) {
        ShowError(dialog, *problem);
        return;
    }
    ShowFlags(dialog);
}

// Fills the combo box and selects the first item but loads nothing; the first load happens at
// WM_SHOWWINDOW. If no installations are found, the dialog closes at once as if cancelled.
void OnInitDialog(HWND dialog) {
    TheDialog().window = dialog;
    RhapsodyInstallationList& list = GetRhapsodyInstallationList();
    if (EnumerateInstallations(list) == 0) {
        ShowError(dialog, "Error detecting installed Rhapsody versions");
        EndDialog(dialog, IDCANCEL);
        return;
    }
    for (const RhapsodyInstallation& installation : list.installations) {
        std::wstring name = Widen(installation.displayName);
        SendDlgItemMessageW(dialog, IDC_HELPERS_INSTALLATION, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(name.c_str()));
    }
    SendDlgItemMessageW(dialog, IDC_HELPERS_INSTALLATION, CB_SETCURSEL, 0, 0);
}

// Updates `state` only. An id that is not a helper box matches nothing and changes nothing.
void OnCheckBox(HWND dialog, int id) {
    for (size_t k = 0; k < kDebuggerHelperCount; ++k) {
        if (kHelperCheckBoxes[k] == id)
            TheDialog().state.helpers[k].visible = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
    }
}

// Changes `state` first, then redraws all ten boxes from it.
void SetAll(HWND dialog, bool visible) {
    for (HelperVisibility& helper : TheDialog().state.helpers)
        helper.visible = visible;
    ShowFlags(dialog);
}

// Saves for the selected installation and leaves the dialog open; only Cancel or closing the
// window ends it.
void OnSave(HWND dialog) {
    std::optional<std::string> problem =
        SaveHelperVisibility(TheDialog().state, GetRhapsodyInstallationList(),
                             SelectedInstallation(dialog).value_or(SIZE_MAX));
    if (problem)
        ShowError(dialog, *problem);
}

// For the combo box only a selection change matters. Every other control acts only on a click.
void OnCommand(HWND dialog, int id, int notification) {
    if (id == IDC_HELPERS_INSTALLATION) {
        if (notification == CBN_SELCHANGE)
            LoadSelected(dialog);
        return;
    }
    if (notification != BN_CLICKED)
        return;
    switch (id) {
        case IDC_HELPERS_SET_ALL:
            SetAll(dialog, true);
            break;
        case IDC_HELPERS_CLEAR_ALL:
            SetAll(dialog, false);
            break;
        case IDOK:
            OnSave(dialog);
            break;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            break;
        default:
            OnCheckBox(dialog, id);
            break;
    }
}

// WM_SHOWWINDOW loads the installation selected at init once the dialog becomes visible. Returning
// FALSE leaves that message to the default handling.
INT_PTR CALLBACK HelpersDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            return TRUE;
        case WM_SHOWWINDOW:
            if (wParam)
                LoadSelected(dialog);
            return FALSE;
        case WM_COMMAND:
            OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// Returns at once if the dialog is already open, so a second one is never stacked. `window` is
// cleared after DialogBoxParamW returns, so the next call can open the dialog again.
void ShowHelpersDialog(HWND parent) {
    HelpersDialog& dialog = TheDialog();
    if (dialog.window != nullptr)
        return;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_HELPERS), parent,
                    HelpersDialogProc, 0);
    dialog.window = nullptr;
}

}  // namespace rhvtl
