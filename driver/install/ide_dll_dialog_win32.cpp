/*
 * Runs the modal Windows dialog that lists the installations in a combo box and shows one row per
 * environment of the selected one: a check box, its name, and an edit box for its IDE interface
 * DLL. All state lives in one function-static IdeDllDialogState, and ShowIdeDllDialog returns at
 * once while a dialog is open. WM_INITDIALOG fills the combo box and posts kLoadAfterShown. Its
 * handler, like a selection change, builds a new IdeDllEnvironments and recreates the rows. Check
 * box clicks go to Toggle and OK to Save. Cancel or closing destroys the rows and ends the dialog.
 */
#include "driver/install/ide_dll_dialog_win32.h"

#include <memory>
#include <string>
#include <vector>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "driver/resources/resource.h"

namespace rhvtl {

namespace {

// Posted from WM_INITDIALOG; WM_APP and above are the application's own message range.
constexpr UINT kLoadAfterShown = WM_APP + 1;

// Row controls, in pixels. The name label ends where the edit box begins.
constexpr int kBoxLeft = 10;
constexpr int kBoxWidth = 20;
// Each control starts where the one before it ends: 10 + 20 = 30 and 30 + 160 = 190.
constexpr int kLabelLeft = 30;
constexpr int kLabelWidth = 160;
constexpr int kEditLeft = 190;
constexpr int kEditWidth = 228;
// All three controls of a row share this height; the row's top comes from
// IdeDllEnvironments::RowTop.
constexpr int kRowHeight = 15;

struct RowControls {
    HWND box = nullptr;
    HWND label = nullptr;
    HWND edit = nullptr;
};

// environments is null until the first load and is reset when the dialog ends; rows holds one
// entry per row built from it.
struct IdeDllDialogState {
    HWND window = nullptr;
    IdeDllMode mode = IdeDllMode::Cpp;
    HINSTANCE instance = nullptr;
    std::unique_ptr<IdeDllEnvironments> environments;
    std::vector<RowControls> rows;
};

IdeDllDialogState& State() {
    // Function-static so the dialog procedure, which gets no pointer to it, reaches the same
    // state.
    static IdeDllDialogState state;
    return state;
}

void ShowError(HWND dialog, const std::string& text) {
    MessageBoxW(dialog, Widen(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

void RemoveRows() {
    // Child windows are destroyed before rows are rebuilt, so control ids are not used twice.
    for (const RowControls& row : State().rows) {
        DestroyWindow(row.box);
        DestroyWindow(row.label);
        DestroyWindow(row.edit);
    }
    State().rows.clear();
}

HWND CreateRowControl(HWND dialog, const wchar_t* windowClass, const std::string& text, DWORD style,
                      DWORD extendedStyle, int x, int y, int width, int id, HFONT font) {
    // For a child window the id is passed as its HMENU; a row's ids are each base id plus the row
    // index.
    HWND control = CreateWindowExW(extendedStyle, windowClass, Widen(text).c_str(),
                                   WS_CHILD | WS_VISIBLE | style, x, y, width, kRowHeight, dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   State().instance, nullptr);
    // The caption's font is used so that the rows match the dialog's text.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void ShowRow(size_t row) {
    const IdeDllEnvironments& environments = *State().environments;
    const RowControls& controls = State().rows[row];
    const bool ticked = environments.Ticked(row);
    SetWindowTextW(controls.edit, Widen(environments.Row(row).ideInterfaceDll).c_str());
    SendMessageW(controls.box, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
    // A ticked row's edit box is disabled, while its text still shows the DLL.
    EnableWindow(controls.edit, !ticked);
}

// Moves a control of the dialog to a new top, keeping its left edge and size.
void MoveToTop(HWND dialog, int id, int top) {
    HWND control = GetDlgItem(dialog, id);
    RECT rect{};
    GetWindowRect(control, &rect);
    // Converts the screen rectangle to dialog client coordinates, treating RECT as two POINTs,
    // which SetWindowPos expects for a child.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    SetWindowPos(control, nullptr, rect.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void BuildRows(HWND dialog) {
    IdeDllEnvironments& environments = *State().environments;
    SetDlgItemTextW(dialog, IDC_IDE_DLL_CAPTION, Widen(environments.SelectLabel()).c_str());
    auto font =
        reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_IDE_DLL_CAPTION, WM_GETFONT, 0, 0));
    RemoveRows();
    for (size_t row = 0; row < environments.RowCount(); ++row) {
        const int y = IdeDllEnvironments::RowTop(row);
        const int index = static_cast<int>(row);
        RowControls controls;
        controls.box =
            CreateRowControl(dialog, L"BUTTON", "", BS_CHECKBOX | WS_TABSTOP, 0, kBoxLeft, y,
                             kBoxWidth, IDC_IDE_DLL_FIRST_BOX + index, font);
        controls.label = CreateRowControl(dialog, L"STATIC", environments.Row(row).name,
                                          SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, 0, kLabelLeft, y,
                                          kLabelWidth, IDC_IDE_DLL_FIRST_NAME + index, font);
        controls.edit =
            CreateRowControl(dialog, L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                             kEditLeft, y, kEditWidth, IDC_IDE_DLL_FIRST_EDIT + index, font);
        State().rows.push_back(controls);
        ShowRow(row);
    }
    const int bottom = environments.RowsBottom();
    RECT rect{};
    GetWindowRect(dialog, &rect);
    // The height becomes the rows' bottom plus a fixed margin; the width is kept.
    SetWindowPos(dialog, nullptr, 0, 0, rect.right - rect.left, bottom + kDialogHeightBelowRows,
                 SWP_NOMOVE | SWP_NOZORDER);
    MoveToTop(dialog, IDOK, bottom + kButtonsBelowRows);
    MoveToTop(dialog, IDCANCEL, bottom + kButtonsBelowRows);
    // The whole dialog is repainted, since its controls and size changed.
    InvalidateRect(dialog, nullptr, TRUE);
}

void LoadSelectedInstallation(HWND dialog) {
    LRESULT selected = SendDlgItemMessageW(dialog, IDC_IDE_DLL_INSTALLATIONS, CB_GETCURSEL, 0, 0);
    const RhapsodyInstallationList& list = GetRhapsodyInstallationList();
    // No selection or an index past the list does nothing, keeping the current rows.
    if (selected == CB_ERR || static_cast<size_t>(selected) >= list.installations.size())
        return;
    IdeDllDialogState& state = State();
    RemoveRows();
    state.environments = std::make_unique<IdeDllEnvironments>(state.mode, DriverSettingsPath());
    // Each message from Load gets its own box before the rows are built.
    for (const std::string& message : state.environments->Load(
             list.installations[static_cast<size_t>(selected)], list.installations.size()))
        ShowError(dialog, message);
    BuildRows(dialog);
}

bool OnInitDialog(HWND dialog) {
    State().window = dialog;
    RhapsodyInstallationList& list = GetRhapsodyInstallationList();
    // Without installations the dialog closes at once. Returning true lets Windows set the default
    // focus.
    if (EnumerateInstallations(list) == 0) {
        ShowError(dialog, "Error detecting installed Rhapsody versions");
        EndDialog(dialog, IDCANCEL);
        return true;
    }
    for (const RhapsodyInstallation& installation : list.installations) {
        SendDlgItemMessageW(dialog, IDC_IDE_DLL_INSTALLATIONS, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Widen(installation.displayName).c_str()));
    }
    // The first installation is selected, and kLoadAfterShown loads it.
    SendDlgItemMessageW(dialog, IDC_IDE_DLL_INSTALLATIONS, CB_SETCURSEL, 0, 0);
    // The files are read once the dialog is on the screen, so that their messages appear
    // over it.
    PostMessageW(dialog, kLoadAfterShown, 0, 0);
    return true;
}

void OnRowClicked(HWND dialog, size_t row) {
    IdeDllEnvironments* environments = State().environments.get();
    // Clicks before the first load or for rows no longer present are ignored.
    if (environments == nullptr || row >= State().rows.size())
        return;
    if (std::optional<std::string> error = environments->Toggle(row))
        ShowError(dialog, *error);
    // The row is shown again even after an error, so the check box reflects the state Toggle left.
    ShowRow(row);
}

void OnSave(HWND dialog) {
    if (State().environments == nullptr)
        return;
    // On success, the dialog stays open.
    if (std::optional<std::string> error = State().environments->Save()) {
        // A failed Save may have read the files again: the rows show what they hold now.
        BuildRows(dialog);
        ShowError(dialog, *error);
    }
}

void Close(HWND dialog) {
    RemoveRows();
    State().environments.reset();
    EndDialog(dialog, IDCANCEL);
}

// FALSE for unhandled messages leaves them to the default dialog handling.
INT_PTR CALLBACK IdeDllDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog(dialog);
        case kLoadAfterShown:
            LoadSelectedInstallation(dialog);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int notification = HIWORD(wParam);
            if (id == IDC_IDE_DLL_INSTALLATIONS && notification == CBN_SELCHANGE) {
                LoadSelectedInstallation(dialog);
            } else if (notification == BN_CLICKED && id >= IDC_IDE_DLL_FIRST_BOX &&
                       id < IDC_IDE_DLL_FIRST_NAME) {
                OnRowClicked(dialog, static_cast<size_t>(id - IDC_IDE_DLL_FIRST_BOX));
            } else if (id == IDOK && notification == BN_CLICKED) {
                OnSave(dialog);
            } else if (id == IDCANCEL) {
                Close(dialog);
            }
            return TRUE;
        }
        case WM_CLOSE:
            Close(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void ShowIdeDllDialog(IdeDllMode mode, HWND owner, HINSTANCE instance) {
    IdeDllDialogState& state = State();
    // A second call while the dialog is open returns without showing another one.
    if (state.window != nullptr)
        return;
    state.mode = mode;
    state.instance = instance;
    // DialogBoxParamW blocks until EndDialog. The state is cleared afterwards so that the next
    // call starts empty.
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_IDE_DLL), owner, IdeDllDialogProc, 0);
    state.window = nullptr;
    RemoveRows();
    state.environments.reset();
}

}  // namespace rhvtl
