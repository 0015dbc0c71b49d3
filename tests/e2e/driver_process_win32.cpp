/*
 * Starts RhVTLDriver.exe from the test program's own folder and inspects what it leaves on screen
 * or prints. DriverProcess holds the driver's process handle. It gets that handle either from
 * CreateProcessW or from OpenProcess on an id, and it terminates a driver that is still running
 * when it is destroyed. RunDriverAsScript sends the driver's output to a file and waits up to 30
 * seconds, then reads the file back. WaitForDialog polls every 50 ms, and on each pass it
 * enumerates top-level windows through FindDialog with a shared DialogSearch.
 */
#include "tests/e2e/driver_process_win32.h"

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/platform/sockets.h"
#include "driver/platform/text.h"
#include "tests/support/eventually.h"

namespace rhvtl::e2e {

namespace {

// A message box keeps its text in a static control with this id.
constexpr int kMessageBoxTextId = 0xFFFF;

// The buffer is sized from a length queried first, plus one for the terminator, and the returned
// string stops at the first null.
std::wstring WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    return text.data();
}

// The file name of a process's executable, lower case.
std::wstring ProgramName(DWORD processId) {
    // Returns empty when the process cannot be opened or its image name cannot be queried.
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return {};
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    std::wstring name;
    if (QueryFullProcessImageNameW(process.get(), 0, path, &length)) {
        name.assign(path, length);
        // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is
        // kept.
        name = name.substr(name.find_last_of(L"\\/") + 1);
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(towlower(c));
    }
    return name;
}

// processId is the input; found and owner stay null and 0 until FindDialog matches a window.
struct DialogSearch {
    DWORD processId;  // 0: any driver process
    HWND found;
    DWORD owner;
};

// Returning FALSE stops EnumWindows at the first match. Only visible windows of class "#32770",
// which message boxes share, are considered.
BOOL CALLBACK FindDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (!IsWindowVisible(window) || std::wstring(className) != L"#32770")
        return TRUE;
    bool wanted = search->processId != 0 ? owner == search->processId
                                         : ProgramName(owner) == L"rhvtldriver.exe";
    if (!wanted)
        return TRUE;
    search->found = window;
    search->owner = owner;
    return FALSE;
}

}  // namespace

std::wstring DriverExecutable() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, length);
    // The test program's own file name is replaced by the driver's, so the driver must sit in the
    // same folder.
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"RhVTLDriver.exe";
}

DriverProcess::DriverProcess(const std::wstring& arguments, const std::wstring& workingFolder) {
    // The quotes keep a driver path with spaces as one argument.
    std::wstring commandLine = L"\"" + DriverExecutable() + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingFolder.c_str(), &startup, &info)) {
        // On failure process_ stays empty, so started() is false and id() is 0.
        return;
    }
    // Wrapping the thread handle closes it at scope end; only the process handle is kept.
    KernelHandle thread(info.hThread);
    process_.Reset(info.hProcess);
    id_ = info.dwProcessId;
}

DriverProcess::DriverProcess(DWORD processId)
    : process_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                           FALSE, processId)),
      id_(processId) {}

DriverProcess::~DriverProcess() {
    // A zero timeout only asks whether the process is still running; a running one is ended with
    // code 99.
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 5000);
    }
}

std::optional<DWORD> DriverProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!process_ ||
        WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

std::optional<ShownDialog> WaitForDialog(DWORD processId, std::chrono::milliseconds timeout) {
    DialogSearch search{processId, nullptr, 0};
    if (!test::Eventually(
            [&] {
                EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            timeout, std::chrono::milliseconds(50))) {
        return std::nullopt;
    }
    ShownDialog dialog;
    dialog.window = search.found;
    dialog.processId = search.owner;
    dialog.caption = WindowText(search.found);
    // Only message boxes have this control, so a plain dialog box keeps empty text.
    if (HWND text = GetDlgItem(search.found, kMessageBoxTextId))
        dialog.text = WindowText(text);
    return dialog;
}

std::optional<ShownDialog> WaitForDriverDialog(std::chrono::milliseconds timeout) {
    return WaitForDialog(0, timeout);
}

void PressOk(const ShownDialog& dialog) {
    PostMessageW(dialog.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

ScriptRun RunDriverAsScript(const std::wstring& arguments, const std::wstring& workingFolder,
                            const std::string& outputFile) {
    ScriptRun run;
    {
        // The handle is inheritable and CreateProcessW passes TRUE, so the child writes into this
        // file.
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        KernelHandle output(CreateFileW(Widen(outputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        &inherit, CREATE_ALWAYS, 0, nullptr));
        if (!output)
            return run;
        std::wstring commandLine = L"\"" + DriverExecutable() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            workingFolder.c_str(), &startup, &info)) {
            return run;
        }
        KernelHandle thread(info.hThread);
        KernelHandle process(info.hProcess);
        DWORD code = 0;
        // On timeout the driver is terminated and exitCode stays empty. The inner block closes
        // every handle before the file is read back.
        if (WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.get(), &code)) {
            run.exitCode = code;
        } else {
            TerminateProcess(process.get(), 99);
        }
    }
    std::ifstream file(std::filesystem::path(Widen(outputFile)), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    run.printed = bytes.str();
    return run;
}

uint16_t FreeTcpPort() {
    TcpSocket probe;
    uint16_t port = 0;
    // Listening on port 0 lets the system choose the port. When Listen fails, port stays 0.
    if (probe.Listen(kLoopbackAddress, 0) == SocketError::None)
        probe.LocalPort(&port);
    return port;
}

}  // namespace rhvtl::e2e
