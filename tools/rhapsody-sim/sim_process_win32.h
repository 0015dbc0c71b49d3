#pragma once
// rhapsody-sim.exe as a child process of a test: started with a model file, steered through its
// control object, asked to quit and waited for when it goes.

#include <windows.h>

#include <cstdint>
#include <string>

#include "driver/platform/com_ptr_win32.h"
#include "driver/platform/scoped_handle_win32.h"

namespace rhapsody_sim {

class SimProcess {
public:
    // Starts rhapsody-sim.exe from beside this program with the model file and options, and
    // waits until its control object is registered (30 s at most).
    explicit SimProcess(const std::string& modelPath,
                        const std::wstring& options = L"--lifetime 300");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The simulator runs and answers on its control object.
    bool ready() const { return static_cast<bool>(control_); }

    // Selects the element with that full path name in the simulated Rhapsody.
    bool Select(const std::string& fullPath);
    // The text a member of the control object answers, such as "calls".
    std::string Text(const wchar_t* member);
    // The number a member answers, such as "animationConnected"; -1 without an answer.
    int32_t Number(const wchar_t* member);
    std::string Calls() { return Text(L"calls"); }
    void ClearCalls();
    bool Call(const wchar_t* member, const std::string& text);
    bool Call(const wchar_t* member, int32_t number);
    // Ends the simulator, as a user closes Rhapsody; true when it ended in time.
    bool Quit();

private:
    rhvtl::KernelHandle process_;
    rhvtl::ComPtr<IDispatch> control_;
    bool comEntered_ = false;
};

}  // namespace rhapsody_sim
