/*
 * Starts rhapsody-sim.exe from the driver executable's folder with a model file and a 300 s
 * lifetime, and keeps its process handle. The simulator counts as serving once its control object
 * is registered as active, which is polled every 50 ms for up to 30 s. Quit calls the object's
 * quit method by name through IDispatch, waits 15 s and otherwise terminates the process. COM is
 * initialized in the constructor and uninitialized in the destructor after Quit, so the object has
 * to end on the thread that made it.
 */
#include "tests/e2e/rhapsody_sim_process_win32.h"

#include <objbase.h>
#include <oleauto.h>

#include <chrono>

#include "driver/platform/com_ptr_win32.h"
#include "driver/platform/text.h"
#include "tests/e2e/driver_process_win32.h"
#include "tools/rhapsody-sim/sim_ids.h"

namespace rhvtl::e2e {

namespace {

// The simulator's control object, through which a test ends it.
ComPtr<IDispatch> ControlObject() {
    // Empty when the class id does not parse or no object is registered as active, so callers can
    // test the result as a bool.
    ComPtr<IDispatch> control;
    CLSID controlClass{};
    if (FAILED(
            CLSIDFromString(const_cast<LPOLESTR>(rhapsody_sim::kControlClassId), &controlClass))) {
        return control;
    }
    ComPtr<IUnknown> running;
    if (SUCCEEDED(GetActiveObject(controlClass, nullptr, running.Receive()))) {
        // A failed QueryInterface leaves control empty, which counts as not serving.
        running->QueryInterface(IID_IDispatch, control.ReceiveVoid());
    }
    return control;
}

}  // namespace

RhapsodySimProcess::RhapsodySimProcess(const std::string& modelPath) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring program = DriverExecutable();
    // Keeps the driver's path up to and including its last slash or backslash:
    // C:\bin\RhVTLDriver.exe gives C:\bin\rhapsody-sim.exe; with no separator, npos + 1 is 0 and
    // the bare name is used.
    std::wstring commandLine = L"\"" + program.substr(0, program.find_last_of(L"\\/") + 1) +
                               L"rhapsody-sim.exe\" \"" + Widen(modelPath) + L"\" --lifetime 300";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        // process_ stays null, so serving() is false and Quit returns true at once.
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ControlObject()) {
            serving_ = true;
            return;
        }
        // The 50 ms wait spaces out the polls and ends the loop early if the simulator exits
        // before serving.
        if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0)
            return;
    }
}

bool RhapsodySimProcess::Quit() {
    // Never started or already quit, so the destructor's second call does nothing.
    if (process_ == nullptr)
        return true;
    if (ComPtr<IDispatch> control = ControlObject()) {
        LPOLESTR name = const_cast<LPOLESTR>(L"quit");
        DISPID id = 0;
        if (SUCCEEDED(control->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                            nullptr, nullptr);
        }
    }
    // Whether quit was asked or not, the process gets 15 s to end; if it does not, it is
    // terminated with code 1 and false is returned.
    const bool ended = WaitForSingleObject(process_, 15000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process_, 1);
    CloseHandle(process_);
    // Nulled so that a later Quit returns at once.
    process_ = nullptr;
    return ended;
}

RhapsodySimProcess::~RhapsodySimProcess() {
    // Quit comes before CoUninitialize because the control object it calls is reached through COM.
    Quit();
    CoUninitialize();
}

}  // namespace rhvtl::e2e
