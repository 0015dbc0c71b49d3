#pragma once
// Starts RhVTLDriver.exe the way a user or Rhapsody does, and looks at what it shows.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "driver/platform/scoped_handle_win32.h"

namespace rhvtl::e2e {

// The driver executable beside this test program.
std::wstring DriverExecutable();

class DriverProcess {
public:
    // Starts the driver with these arguments in the given working folder.
    DriverProcess(const std::wstring& arguments, const std::wstring& workingFolder);
    // Watches a driver process that something else started.
    explicit DriverProcess(DWORD processId);
    ~DriverProcess();  // a driver still running is terminated
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    bool started() const { return static_cast<bool>(process_); }
    DWORD id() const { return id_; }

    // The exit code, or nothing if the process did not end in time.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout);

private:
    KernelHandle process_;
    DWORD id_ = 0;
};

// What a run of the driver from a script came to: its exit code (nothing when it did not end
// in time) and what it printed.
struct ScriptRun {
    std::optional<DWORD> exitCode;
    std::string printed;
};

// Runs the driver with these arguments in the folder as a script does, its standard output
// redirected to outputFile, and waits for it to end.
ScriptRun RunDriverAsScript(const std::wstring& arguments, const std::wstring& workingFolder,
                            const std::string& outputFile);

// A dialog (message box or dialog box) that a process shows, as the user sees it.
struct ShownDialog {
    HWND window = nullptr;
    DWORD processId = 0;
    std::wstring caption;
    std::wstring text;  // the message of a message box
};

// Waits until the process shows a top-level dialog; nothing if none appears in time.
std::optional<ShownDialog> WaitForDialog(DWORD processId, std::chrono::milliseconds timeout);

// The same for any running RhVTLDriver.exe, such as the copy that a start relaunched.
std::optional<ShownDialog> WaitForDriverDialog(std::chrono::milliseconds timeout);

// Presses the dialog's OK button, as a user would.
void PressOk(const ShownDialog& dialog);

// A loopback port nobody listens on now, for a server of the driver to take; 0 when none.
uint16_t FreeTcpPort();

}  // namespace rhvtl::e2e
