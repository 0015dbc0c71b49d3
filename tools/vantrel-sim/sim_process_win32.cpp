#include "tools/vantrel-sim/sim_process.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

#include "driver/platform/scoped_handle_win32.h"
#include "driver/platform/text.h"

namespace vantrel_sim {
namespace {

constexpr auto kStartWait = std::chrono::seconds(20);
constexpr DWORD kExitWaitMs = 5000;

HANDLE AsHandle(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

intptr_t FromHandle(HANDLE handle) {
    return reinterpret_cast<intptr_t>(handle);
}

void CloseIfOpen(intptr_t& handle) {
    if (handle != -1)
        CloseHandle(AsHandle(handle));
    handle = -1;
}

// Quotes one argument for the child's command line; the arguments here are paths and numbers,
// which hold no quotes of their own.
std::wstring Quoted(const std::string& argument) {
    return L"\"" + rhvtl::Widen(argument) + L"\"";
}

}  // namespace

const char* SimExecutable() {
    static const std::string path = [] {
        wchar_t buffer[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        std::wstring program(buffer, length);
        return rhvtl::Narrow(program.substr(0, program.find_last_of(L"\\/") + 1) +
                             L"vantrel-sim.exe");
    }();
    return path.c_str();
}

std::string SimProcess::Start(const std::vector<std::string>& options) {
    Stop();
    // The child's ends are inherited; this side's ends are not, so that no other process
    // started later keeps the simulator's input open.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    rhvtl::KernelHandle childInput, input, output, childOutput;
    if (!CreatePipe(childInput.Receive(), input.Receive(), &inherit, 0) ||
        !CreatePipe(output.Receive(), childOutput.Receive(), &inherit, 0)) {
        return "no pipe";
    }
    SetHandleInformation(input.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = Quoted(SimExecutable()) + L" --port 0 --exit-on-stdin-eof";
    for (const std::string& option : options)
        commandLine += L" " + Quoted(option);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.get();
    startup.hStdOutput = childOutput.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
    // The child holds its own ends now; this side's copies would keep its input open.
    childInput.Reset();
    childOutput.Reset();
    if (!started)
        return std::string("cannot start ") + SimExecutable();
    // Only the process is waited for; its thread is not needed.
    const rhvtl::KernelHandle thread(child.hThread);
    child_ = FromHandle(child.hProcess);
    input_ = FromHandle(input.Release());
    output_ = FromHandle(output.Release());

    // An anonymous pipe cannot be read with a timeout: look before each read.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (line.find('\n') == std::string::npos) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(AsHandle(output_), nullptr, 0, nullptr, &waiting, nullptr)) {
            Stop();
            return "vantrel-sim ended: " + line;
        }
        if (waiting == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                return "vantrel-sim did not report its port";
            }
            Sleep(10);
            continue;
        }
        char buffer[128];
        DWORD got = 0;
        if (!ReadFile(AsHandle(output_), buffer, sizeof(buffer), &got, nullptr) || got == 0) {
            Stop();
            return "vantrel-sim ended: " + line;
        }
        line.append(buffer, got);
    }
    unsigned port = 0;
    if (std::sscanf(line.c_str(), "vantrel-sim listening on udp port %u", &port) != 1) {
        Stop();
        return "unexpected first line: " + line;
    }
    port_ = static_cast<uint16_t>(port);
    return {};
}

void SimProcess::Stop() {
    CloseIfOpen(input_);
    if (child_ != -1) {
        if (WaitForSingleObject(AsHandle(child_), kExitWaitMs) != WAIT_OBJECT_0) {
            TerminateProcess(AsHandle(child_), 1);
            WaitForSingleObject(AsHandle(child_), kExitWaitMs);
        }
    }
    CloseIfOpen(child_);
    CloseIfOpen(output_);
    port_ = 0;
}

}  // namespace vantrel_sim
