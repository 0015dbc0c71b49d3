/*
 * Starts the simulator executable found beside this program with a model path and options, then
 * drives it by member name through its control object's IDispatch. The constructor polls the
 * running object table for the control class for up to 30 seconds, stopping early if the process
 * exits. Every helper goes through CallControl, so when no control object was found, Select and
 * Call return false, Text gives "(no answer)" and Number gives -1. Quit, which the destructor also
 * runs, asks the simulator to quit, waits up to 15 seconds and then terminates it.
 */
#include "tools/rhapsody-sim/sim_process_win32.h"

#include <objbase.h>
#include <oleauto.h>

#include <chrono>
#include <vector>

#include "driver/platform/com_values_win32.h"
#include "driver/platform/text.h"
#include "tools/rhapsody-sim/sim_ids.h"

namespace rhapsody_sim {

namespace {

// Keeps the running program's path up to and including its last separator. With no separator, npos
// + 1 wraps to 0 and only name is returned.
std::wstring BesideThisProgram(const wchar_t* name) {
    std::vector<wchar_t> buffer(MAX_PATH * 4);
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// Calls a member of the simulator's control object by name, with one argument or none.
bool CallControl(IDispatch* control, const wchar_t* member, VARIANT* argument,
                 rhvtl::Variant& result) {
    if (control == nullptr)
        return false;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = 0;
    if (FAILED(control->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) {
        return false;
    }
    // Builds at most one positional argument and no named ones.
    DISPPARAMS parameters{argument, nullptr, argument != nullptr ? 1u : 0u, 0};
    // Both flags are passed so that members defined as properties and as methods are each
    // accepted.
    return SUCCEEDED(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                     DISPATCH_METHOD | DISPATCH_PROPERTYGET, &parameters,
                                     result.Receive(), nullptr, nullptr));
}

}  // namespace

SimProcess::SimProcess(const std::string& modelPath, const std::wstring& options) {
    // Balanced in the destructor; a thread that already entered keeps its apartment.
    comEntered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // The program and model paths are quoted so that spaces survive; options are appended as
    // given.
    std::wstring commandLine = L"\"" + BesideThisProgram(L"rhapsody-sim.exe") + L"\" \"" +
                               rhvtl::Widen(modelPath) + L"\" " + options;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // If the process cannot start, process_ stays empty, Quit returns true at once and every
    // control call fails.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return;
    }
    process_.Reset(info.hProcess);
    rhvtl::KernelHandle thread(info.hThread);
    CLSID controlClass{};
    CLSIDFromString(const_cast<LPOLESTR>(kControlClassId), &controlClass);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 50 ms, giving up early if the process has ended. On timeout control_ stays
    // empty.
    while (std::chrono::steady_clock::now() < deadline) {
        rhvtl::ComPtr<IUnknown> running;
        if (SUCCEEDED(GetActiveObject(controlClass, nullptr, running.Receive())) &&
            SUCCEEDED(running->QueryInterface(IID_IDispatch, control_.ReceiveVoid()))) {
            return;
        }
        if (WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0)
            return;
    }
}

SimProcess::~SimProcess() {
    Quit();
    if (comEntered_)
        CoUninitialize();
}

// Succeeds only when the control answered the number 1, which it does when the path named an
// element.
bool SimProcess::Select(const std::string& fullPath) {
    rhvtl::Variant path(rhvtl::Widen(fullPath));
    rhvtl::Variant result;
    return CallControl(control_.get(), L"select", path.get(), result) &&
           result.value().vt == VT_I4 && result.value().lVal == 1;
}

std::string SimProcess::Text(const wchar_t* member) {
    rhvtl::Variant result;
    if (!CallControl(control_.get(), member, nullptr, result) || result.value().vt != VT_BSTR) {
        return "(no answer)";
    }
    return rhvtl::Narrow(
        std::wstring_view(result.value().bstrVal, SysStringLen(result.value().bstrVal)));
}

int32_t SimProcess::Number(const wchar_t* member) {
    rhvtl::Variant result;
    if (!CallControl(control_.get(), member, nullptr, result) || result.value().vt != VT_I4)
        return -1;
    return result.value().lVal;
}

void SimProcess::ClearCalls() {
    rhvtl::Variant result;
    CallControl(control_.get(), L"clearCalls", nullptr, result);
}

bool SimProcess::Call(const wchar_t* member, const std::string& text) {
    rhvtl::Variant argument(rhvtl::Widen(text));
    rhvtl::Variant result;
    return CallControl(control_.get(), member, argument.get(), result);
}

bool SimProcess::Call(const wchar_t* member, int32_t number) {
    rhvtl::Variant argument(number);
    rhvtl::Variant result;
    return CallControl(control_.get(), member, argument.get(), result);
}

// Resetting process_ at the end makes a second call, such as the destructor's, return true without
// waiting.
bool SimProcess::Quit() {
    if (!process_)
        return true;
    if (control_) {
        rhvtl::Variant result;
        CallControl(control_.get(), L"quit", nullptr, result);
        control_.Reset();
    }
    const bool ended = WaitForSingleObject(process_.get(), 15000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process_.get(), 1);
    process_.Reset();
    return ended;
}

}  // namespace rhapsody_sim
