// The Parameters dialog: moves the settings between the controls and the portable fields.

#include "driver/settings/parameters_dialog_win32.h"

#include <string>
#include <vector>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "driver/resources/resource.h"
#include "driver/settings/parameters.h"

namespace rhvtl {

namespace {

// The control of each text field, in the fields' order.
constexpr int kTextControls[kParameterTextCount] = {
    IDC_PARAM_IDE_PORT,          IDC_PARAM_HELPERS_PORT,         IDC_PARAM_API_PORT,
    IDC_PARAM_PACKET_LENGTH,     IDC_PARAM_ANIMATION_PORT,       IDC_PARAM_TO_RHAPSODY_CHANNEL,
    IDC_PARAM_TO_TARGET_CHANNEL, IDC_PARAM_ANIMATION_FDX_BUFFER, IDC_PARAM_FDX_POOLING,
    IDC_PARAM_TC_CHANNEL,        IDC_PARAM_TC_FDX_BUFFER,        IDC_PARAM_TC_PORT,
};

// The control of each check box, in the boxes' order.
constexpr int kCheckControls[kParameterCheckCount] = {
    IDC_PARAM_DISABLE_VERSION_CHECK,
    IDC_PARAM_TC_ENABLE,
    IDC_PARAM_TC_FDX,
};

// Set while the dialog is open, so that the main window opens no second copy.
HWND& OpenDialog() {
    // Set by OnInitDialog and cleared by ShowParametersDialog once the modal loop returns.
    static HWND window = nullptr;
    return window;
}

// Asked afresh on each read and each save, so both use whatever installation is selected at that
// moment.
const RhapsodyInstallation* SelectedInstallation() {
    return GetRhapsodyInstallationList().Selected();
}

ParameterFields ReadControls(HWND dialog) {
    ParameterFields fields;
    for (size_t i = 0; i < kParameterTextCount; ++i) {
        // One slot past the capacity holds the terminator. GetDlgItemTextW truncates to this
        // buffer, and EM_LIMITTEXT keeps typed text within it.
        std::vector<wchar_t> text(kParameterTextCapacity + 1, L'\0');
        GetDlgItemTextW(dialog, kTextControls[i], text.data(), static_cast<int>(text.size()));
        fields.texts[i] = text.data();
    }
    // Only BST_CHECKED counts as ticked.
    for (size_t i = 0; i < kParameterCheckCount; ++i)
        fields.checks[i] = IsDlgButtonChecked(dialog, kCheckControls[i]) == BST_CHECKED;
    return fields;
}

void ShowFields(HWND dialog, const ParameterFields& fields) {
    for (size_t i = 0; i < kParameterTextCount; ++i)
        SetDlgItemTextW(dialog, kTextControls[i], fields.texts[i].c_str());
    for (size_t i = 0; i < kParameterCheckCount; ++i)
        CheckDlgButton(dialog, kCheckControls[i], fields.checks[i] ? BST_CHECKED : BST_UNCHECKED);
}

void ShowError(HWND dialog, const std::string& text) {
    MessageBoxW(dialog, Widen(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

void OnInitDialog(HWND dialog) {
    // Recorded before the fields are filled, so a second ShowParametersDialog call made while this
    // one is open returns at once.
    OpenDialog() = dialog;
    // Limits typing to kParameterTextCapacity, the same size ReadControls reads back.
    for (int id : kTextControls)
        SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, kParameterTextCapacity, 0);
    ShowFields(dialog, ReadParameterFields(DriverSettingsPath(), SelectedInstallation()));
}

// Only the fields change; nothing is written until OK.
void OnLoadDefaults(HWND dialog) {
    // Reads the controls first so that the typed animation port survives the reset.
    ShowFields(dialog, DefaultParameterFields(ReadControls(dialog)));
}

void OnOk(HWND dialog) {
    const ParameterFields fields = ReadControls(dialog);
    // Checks before saving, so nothing is written while any field fails.
    if (std::optional<ParameterProblem> problem = CheckParameterFields(fields)) {
        ShowError(dialog, problem->message);
        // problem->field indexes kTextControls, which lists the controls in ParameterText order.
        const HWND field = GetDlgItem(dialog, kTextControls[static_cast<size_t>(problem->field)]);
        // Through the dialog manager, so that the default button and the selection follow.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        return;
    }
    // A save failure keeps the dialog open with the user's values, so OK can be pressed again.
    if (std::optional<std::string> problem =
            SaveParameterFields(fields, DriverSettingsPath(), SelectedInstallation())) {
        ShowError(dialog, *problem);
        return;
    }
    EndDialog(dialog, IDOK);
}

void OnCommand(HWND dialog, int id, int notification) {
    // Only button clicks matter; notifications from the edit controls also arrive through
    // WM_COMMAND and are ignored.
    if (notification != BN_CLICKED)
        return;
    switch (id) {
        case IDC_PARAM_LOAD_DEFAULTS:
            OnLoadDefaults(dialog);
            break;
        case IDOK:
            OnOk(dialog);
            break;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            break;
        default:
            break;
    }
}

INT_PTR CALLBACK ParametersDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            return TRUE;
        case WM_COMMAND:
            // Returns TRUE for every command, whether handled or not.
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

void ShowParametersDialog(HWND parent) {
    // A request while the dialog is already open does nothing rather than opening another.
    if (OpenDialog() != nullptr)
        return;
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PARAMETERS), parent,
                        ParametersDialogProc, 0);
    // Cleared after the modal loop ends, however the dialog was closed.
    OpenDialog() = nullptr;
    // Only IDOK means the save succeeded, because OnOk ends the dialog that way only after
    // SaveParameterFields returns nothing.
    if (result == IDOK) {
        MessageBoxW(parent, L"New parameters will take effect at next driver run.", L"Information",
                    MB_OK | MB_ICONINFORMATION);
    }
}

}  // namespace rhvtl
