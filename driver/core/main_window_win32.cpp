// The main window: the version selector, then the two status panes and the log.

#include "driver/core/main_window_win32.h"

#include <chrono>
#include <span>
#include <string>

#include "driver/breakpoints/breakpoints_window_win32.h"
#include "driver/check/setup_check_dialog_win32.h"
#include "driver/core/check_setup.h"
#include "driver/core/driver_start.h"
#include "driver/core/log_list_win32.h"
#include "driver/core/main_window.h"
#include "driver/install/helpers_dialog_win32.h"
#include "driver/install/ide_dll_dialog_win32.h"
#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "driver/platform/user_files.h"
#include "driver/report/log_file.h"
#include "driver/report/report.h"
#include "driver/report/report_queue.h"
#include "driver/resources/resource.h"
#include "driver/settings/parameters_dialog_win32.h"
#include "driver/settings/settings.h"

namespace rhvtl {

namespace {

constexpr int kSelectorGroup[] = {IDC_VERSION_FRAME, IDC_VERSION_LIST, IDC_SELECT,
                                  IDC_VERSION_CAPTION};
constexpr int kStatusGroup[] = {IDC_RHAPSODY_LOGO,  IDC_DEBUGGER_LOGO, IDC_RHAPSODY_FRAME,
                                IDC_DEBUGGER_FRAME, IDC_RHAPSODY_PANE, IDC_DEBUGGER_PANE};

void ShowInWindowLogOnly(const std::string& line);

// RhVTLDriver.log, written by a thread of its own from the first line on. It tells the window's
// log when it cannot be written, or is not beside RhVTLDriver.ini; the file has that news at its
// own place already. The lines still queued when the window closes are waited for a short
// while, not for a disk that hangs.
LogFileWriter& TheLogFile() {
    static LogFileWriter writer(DriverLogStorage(), ShowInWindowLogOnly);
    return writer;
}
constexpr std::chrono::milliseconds kLogFileFlushAtClose{1000};
constexpr std::chrono::milliseconds kUserFileWriteWaitAtExit{5000};

// The window's thread takes what the workers reported when this message arrives.
constexpr UINT kReportMessage = WM_APP + 1;

// Lines and pane texts wait in a queue of their own for the window's thread, which is told by a
// posted message: no worker waits for the window (which may itself wait for a lock the worker
// holds, or be held up by a modal loop), and the window reads only texts it owns. A message
// sent with a time limit would be carried out by the window later all the same, reading a text
// its sender had already freed.
class WindowReport final : public DriverReport {
public:
    void Log(const std::string& line) override {
        TheLogFile().Append(line);
        ShowOnly(line);
    }
    static void ShowOnly(const std::string& line) { Tell(Queue().AddLine(line)); }
    void SetRhapsodyPane(const std::string& text) override {
        Tell(Queue().SetRhapsodyPane(text));
    }
    void SetDebuggerPane(const std::string& text) override {
        Tell(Queue().SetDebuggerPane(text));
    }

    // On the window's thread: shows everything reported since the last time.
    static void Deliver(HWND dialog) {
        ReportQueue::Taken taken = Queue().Take();
        const HWND log = GetDlgItem(dialog, IDC_LOG);
        for (const std::string& line : taken.lines) {
            const std::wstring text = Widen(line);
            SendMessageW(log, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        if (taken.rhapsodyPane)
            SetDlgItemTextW(dialog, IDC_RHAPSODY_PANE, Widen(*taken.rhapsodyPane).c_str());
        if (taken.debuggerPane)
            SetDlgItemTextW(dialog, IDC_DEBUGGER_PANE, Widen(*taken.debuggerPane).c_str());
    }

private:
    static ReportQueue& Queue() {
        static ReportQueue queue;
        return queue;
    }
    static void Tell(bool needed) {
        if (!needed)
            return;
        const HWND window = GetMainWindow().window.load();
        if (window == nullptr || !PostMessageW(window, kReportMessage, 0, 0))
            Queue().TellingFailed();
    }
};

void ShowInWindowLogOnly(const std::string& line) {
    WindowReport::ShowOnly(line);
}

WindowReport& TheWindowReport() {
    static WindowReport report;
    return report;
}

void ShowGroup(HWND dialog, std::span<const int> ids, int show) {
    for (int id : ids)
        ShowWindow(GetDlgItem(dialog, id), show);
}

void FillVersionSelector(HWND dialog) {
    RhapsodyInstallationList& list = GetRhapsodyInstallationList();
    EnumerateInstallations(list);
    SendDlgItemMessageW(dialog, IDC_VERSION_LIST, CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : VersionSelectorEntries(list)) {
        std::wstring text = Widen(entry);
        SendDlgItemMessageW(dialog, IDC_VERSION_LIST, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(text.c_str()));
    }
    int index = RememberedVersionIndex(DriverSettingsPath(), list.installations.size());
    SendDlgItemMessageW(dialog, IDC_VERSION_LIST, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void OnInitDialog(HWND dialog) {
    GetMainWindow().window.store(dialog);
    SetDriverReport(&TheWindowReport());
    ShowGroup(dialog, kStatusGroup, SW_HIDE);
    ShowGroup(dialog, kSelectorGroup, SW_SHOW);
    FillVersionSelector(dialog);
}

void OnShown(HWND dialog) {
    WindowPosition position = ReadWindowPosition(DriverSettingsPath());
    SetWindowPos(dialog, nullptr, position.x, position.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnSelect(HWND dialog) {
    LRESULT index = SendDlgItemMessageW(dialog, IDC_VERSION_LIST, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) {
        MessageBoxW(dialog, L"Error reading combobox selection", L"Error", MB_OK | MB_ICONERROR);
        PostQuitMessage(0);
        return;
    }
    bool notStarted = SelectRhapsodyVersion(static_cast<int>(index), GetRhapsodyInstallationList(),
                                            GetDriverSettings(), DriverSettingsPath(),
                                            GetDriverReport(), [] { StartDriver(); });
    if (notStarted)
        return;
    ShowGroup(dialog, kStatusGroup, SW_SHOW);
    ShowGroup(dialog, kSelectorGroup, SW_HIDE);
}

// The check takes up to a second or two (VANTREL is given one to answer); the window says it
// is busy meanwhile.
void OnCheckSetup(HWND dialog) {
    const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const std::vector<CheckLine> lines = RunSetupCheck();
    SetCursor(previous);
    ShowSetupCheckDialog(dialog, GetMainWindow().instance, lines);
}

// The window's normal placement is what the next start restores, also when it is minimised.
// The breakpoint list is saved while the window can still take the line that says it failed.
void OnClose(HWND dialog) {
    StopBreakpointWork();
    SaveDriverStateAtExit();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (GetWindowPlacement(dialog, &placement)) {
        SaveWindowPosition(DriverSettingsPath(),
                           {placement.rcNormalPosition.left, placement.rcNormalPosition.top});
    }
    PostQuitMessage(0);
}

void OnCommand(HWND dialog, int id, int notification) {
    // Menu items notify with 0, as buttons clicked do.
    if (notification != BN_CLICKED)
        return;
    if (OnLogListCommand(dialog, id))
        return;
    switch (id) {
        case IDC_SELECT:
            OnSelect(dialog);
            break;
        case IDC_IDE_DLL_CPP:
            ShowIdeDllDialog(IdeDllMode::Cpp, dialog, GetMainWindow().instance);
            break;
        case IDC_IDE_DLL_C:
            ShowIdeDllDialog(IdeDllMode::C, dialog, GetMainWindow().instance);
            break;
        case IDC_HELPERS:
            ShowHelpersDialog(dialog);
            break;
        case IDC_INTEGRATION_PARAMETERS:
            ShowParametersDialog(dialog);
            break;
        case IDC_BREAKPOINTS:
            ShowBreakpointsWindow(dialog);
            break;
        case IDC_CHECK_SETUP:
            OnCheckSetup(dialog);
            break;
        // Enter presses the default button; the window has nothing to confirm.
        case IDOK:
        default:
            break;
    }
}

INT_PTR CALLBACK MainWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            return TRUE;
        case WM_SHOWWINDOW:
            if (wParam)
                OnShown(dialog);
            return FALSE;
        case WM_COMMAND:
            OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) != GetDlgItem(dialog, IDC_LOG))
                return FALSE;
            ShowLogListMenu(dialog, lParam);
            return TRUE;
        case WM_CLOSE:
            OnClose(dialog);
            return TRUE;
        case kReportMessage:
            WindowReport::Deliver(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

MainWindowRecord& GetMainWindow() {
    static MainWindowRecord record;
    return record;
}

int RunMainWindow(const std::vector<std::string>& firstLines) {
    MainWindowRecord& record = GetMainWindow();
    record.instance = GetModuleHandleW(nullptr);
    HWND dialog = CreateDialogParamW(record.instance, MAKEINTRESOURCEW(IDD_MAIN_WINDOW), nullptr,
                                     MainWindowProc, 0);
    if (dialog == nullptr)
        return kExitMainWindowFailed;
    EnableWindow(dialog, TRUE);
    ShowWindow(dialog, SW_SHOW);
    SetFocus(dialog);
    DriverReport& report = GetDriverReport();
    report.SetRhapsodyPane(kRhapsodyPaneNotConnected);
    report.SetDebuggerPane(kDebuggerPaneNotConnected);
    SetDlgItemTextW(dialog, IDC_VERSION_LABEL, Widen(kVersionLabel).c_str());
    for (const std::string& line : firstLines)
        report.Log(line);

    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1)
            return kExitMainWindowFailed;
        if (CopyLogSelectionOnCtrlC(dialog, message))
            continue;
        if (IsDialogMessageW(dialog, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Nobody serves the window any more: workers' lines are dropped from now on rather than
    // wait for a thread that no longer reads its messages.
    SetDriverReport(nullptr);
    TheLogFile().Flush(kLogFileFlushAtClose);
    record.window.store(nullptr);
    DestroyWindow(dialog);
    // The process ends on return: a worker's write of a user's file is let finish, so that
    // no file is left half-written, but a stuck one does not hold the exit for long.
    WaitForUserFileWrites(kUserFileWriteWaitAtExit);
    return static_cast<int>(message.wParam);
}

}  // namespace rhvtl
