#include <windows.h>
// shellapi.h renames ShellExecute to ShellExecuteW; it comes before the shell automation headers
// so that IShellDispatch2's method carries the same name where it is declared and called.
#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include "driver/platform/com_ptr_win32.h"
#include "driver/platform/com_values_win32.h"
#include "driver/platform/process.h"
#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"

namespace rhvtl {

namespace {

// Paths of up to 260 characters and the terminator, as the driver has always accepted.
constexpr DWORD kPathCapacity = MAX_PATH + 1;

}  // namespace

std::vector<std::string> CommandLineArguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr)
        return arguments;
    LocalMemory owner(wide);
    for (int i = 0; i < count; ++i)
        arguments.push_back(Narrow(wide[i]));
    return arguments;
}

std::optional<bool> IsProcessElevated() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    ScopedSid administrators;
    // Built-in Administrators: S-1-5-32-544. Both calls return zero on failure.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  administrators.Receive())) {
        administrators.Release();
        return std::nullopt;
    }
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators.get(), &member))
        return std::nullopt;
    return member != FALSE;
}

bool RunSelfElevatedAndWait(std::string_view parameters) {
    std::optional<std::string> self = OwnExecutablePath();
    if (!self)
        return true;
    std::wstring file = Widen(*self);
    std::wstring arguments = Widen(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_HIDE;
    // FALSE when the start failed or the user refused the elevation prompt.
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr)
        return true;
    KernelHandle process(info.hProcess);
    WaitForSingleObject(process.get(), INFINITE);
    return false;
}

bool RunSelfDeelevated(std::string_view parameters, std::string_view workingFolder) {
    std::optional<std::string> self = OwnExecutablePath();
    if (!self)
        return true;
    // Once per process; later calls answer S_FALSE, which is fine.
    static const HRESULT initialised = CoInitialize(nullptr);
    if (FAILED(initialised))
        return true;

    // The desktop's shell view hands out the shell's own automation object; a process started
    // through it is a child of the shell and carries the desktop user's unelevated token.
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.ReceiveVoid()))) {
        return true;
    }
    Variant desktopLocation(CSIDL_DESKTOP);
    Variant empty;
    long windowHandle = 0;
    ComPtr<IDispatch> desktop;
    if (windows->FindWindowSW(desktopLocation.get(), empty.get(), SWC_DESKTOP, &windowHandle,
                              SWFO_NEEDDISPATCH, desktop.Receive()) != S_OK ||
        !desktop) {
        return true;
    }
    ComPtr<IServiceProvider> provider;
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, provider.ReceiveVoid())))
        return true;
    ComPtr<IShellBrowser> browser;
    if (FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                      browser.ReceiveVoid()))) {
        return true;
    }
    ComPtr<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.Receive())))
        return true;
    ComPtr<IDispatch> background;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.ReceiveVoid()))) {
        return true;
    }
    ComPtr<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.ReceiveVoid()))) {
        return true;
    }
    ComPtr<IDispatch> application;
    if (FAILED(folderView->get_Application(application.Receive())))
        return true;
    ComPtr<IShellDispatch2> shell;
    if (FAILED(application->QueryInterface(IID_IShellDispatch2, shell.ReceiveVoid())))
        return true;

    Bstr file(Widen(*self));
    Variant arguments(Widen(parameters));
    Variant folder(Widen(workingFolder));
    Variant verb(std::wstring_view(L""));
    Variant show(SW_SHOWNORMAL);
    return FAILED(shell->ShellExecute(file.get(), arguments.value(), folder.value(), verb.value(),
                                      show.value()));
}

std::optional<std::string> OwnExecutablePath() {
    wchar_t path[kPathCapacity];
    // Returns the length without terminator; a full buffer means the path was cut.
    DWORD length = GetModuleFileNameW(nullptr, path, kPathCapacity);
    if (length == 0 || length >= kPathCapacity)
        return std::nullopt;
    return Narrow(std::wstring_view(path, length));
}

void WriteToConsole(std::string_view text) {
    // A GUI program gets no console of its own; a script's redirection still reaches it.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        GetFileType(output) != FILE_TYPE_CHAR && GetFileType(output) != FILE_TYPE_UNKNOWN) {
        DWORD written = 0;
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const bool own = !AttachConsole(ATTACH_PARENT_PROCESS);
    if (own && !AllocConsole())
        return;
    // The console's own buffers, whatever the standard handles were set to.
    auto openConsole = [](const wchar_t* name) {
        return KernelHandle(CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    };
    KernelHandle console = openConsole(L"CONOUT$");
    if (!console)
        return;
    std::wstring wide = Widen(text);
    if (own)
        wide += L"\r\nPress a key to close this window.";
    DWORD written = 0;
    WriteConsoleW(console.get(), wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    if (!own)
        return;
    KernelHandle input = openConsole(L"CONIN$");
    if (!input)
        return;
    constexpr DWORD kReadingTimeMs = 5 * 60 * 1000;
    FlushConsoleInputBuffer(input.get());
    const ULONGLONG until = GetTickCount64() + kReadingTimeMs;
    for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
        if (WaitForSingleObject(input.get(), static_cast<DWORD>(until - now)) != WAIT_OBJECT_0)
            return;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input.get(), &record, 1, &read))
            return;
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}

void ShowErrorBox(std::string_view text, std::string_view caption) {
    MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace rhvtl
